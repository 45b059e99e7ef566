/*
 * Checks the random matrix filling, the generator behind it and the column minima search. The
 * generator's state is shared by the whole process: FillRandom reseeds it from the clock, and the
 * tests then seed it with the value they expect and draw again to replay the same sequence. Order
 * therefore matters, since each extra or missing draw shifts all later ones. The minima tests use
 * fixed tables instead, and a marker value shows which cells or entries a call left alone.
 */
#include "matrix/computations.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "matrix/random.h"
#include "support/test_run.h"

namespace {

// Outside 1 to 50 and equal to no expected minimum, so a stray write cannot pass for an untouched
// cell.
constexpr std::int32_t Untouched = -7;

Matrix FilledWith(std::int32_t Value) {
    Matrix Target;
    for (auto& Row : Target) {
        Row.fill(Value);
    }
    return Target;
}

// FillRandom depends on the fake clock, so these tests begin with a fresh run; the generator tests
// below seed directly and need none.
class FillRandomTest : public testing::Test {
protected:
    void SetUp() override { StartFreshRun(); }
};

TEST_F(FillRandomTest, WholeMatrixHoldsOneToFiftyWithBothEnds) {
    Matrix Target = FilledWith(Untouched);
    FillRandom(Target, MaxDimension, MaxDimension);
    // Indexed by the value itself, 1 to 50; slot 0 stays unused. The range assertions must come
    // before the increment, or a bad value would index outside the array.
    std::array<int, 51> Seen{};
    for (const auto& Row : Target) {
        for (const std::int32_t Value : Row) {
            ASSERT_GE(Value, 1);
            ASSERT_LE(Value, 50);
            ++Seen[static_cast<std::size_t>(Value)];
        }
    }
    EXPECT_GT(Seen[1], 0);
    EXPECT_GT(Seen[50], 0);
}

TEST_F(FillRandomTest, DrawsGoRowByRowFromAGeneratorSeededByTheClock) {
    Fake::SetClock(0xABCDEF0123456789u, 0);
    Matrix Target = FilledWith(Untouched);
    FillRandom(Target, 3, 4);

    // Seeding again restarts the sequence, so the draws below repeat those FillRandom made, in its
    // order.
    SeedGenerator(0x23456789u);  // the low 32 bits of the counter
    for (std::int32_t Row = 1; Row <= 3; ++Row) {
        for (std::int32_t Column = 1; Column <= 4; ++Column) {
            EXPECT_EQ(Cell(Target, Row, Column), static_cast<std::int32_t>(DrawBelow(50) + 1));
        }
    }
    // Nothing outside the rectangle changes.
    for (std::int32_t Row = 1; Row <= MaxDimension; ++Row) {
        for (std::int32_t Column = 1; Column <= MaxDimension; ++Column) {
            if (Row > 3 || Column > 4) {
                ASSERT_EQ(Cell(Target, Row, Column), Untouched) << Row << "," << Column;
            }
        }
    }
}

TEST_F(FillRandomTest, MillisecondsSeedWhenTheCounterCannotBeRead) {
    Fake::SetClock(std::nullopt, 424242);
    Matrix Target{};
    FillRandom(Target, 1, 5);
    SeedGenerator(424242);
    for (std::int32_t Column = 1; Column <= 5; ++Column) {
        EXPECT_EQ(Cell(Target, 1, Column), static_cast<std::int32_t>(DrawBelow(50) + 1));
    }
}

TEST_F(FillRandomTest, EmptyCountsStillReseedButWriteNothing) {
    Fake::SetClock(99, 0);
    // Moves the generator off the state that seed 99 gives, so a call that failed to reseed would
    // show.
    SeedGenerator(1);
    DrawBelow(50);
    Matrix Target = FilledWith(Untouched);
    FillRandom(Target, 0, 5);
    FillRandom(Target, 5, -1);
    EXPECT_EQ(Target, FilledWith(Untouched));
    // Must be drawn before the reseed below. It equals the first draw after seed 99 only if the
    // empty fills consumed none, and the wide bound makes a chance match very unlikely.
    const std::uint32_t Next = DrawBelow(1u << 31);
    SeedGenerator(99);
    EXPECT_EQ(Next, DrawBelow(1u << 31));
}

TEST_F(FillRandomTest, DifferentClockReadingsGiveDifferentMatrices) {
    Matrix First{};
    Matrix Second{};
    Fake::SetClock(1000, 0);
    FillRandom(First, 10, 10);
    Fake::SetClock(1001, 0);  // a moment later
    FillRandom(Second, 10, 10);
    EXPECT_NE(First, Second);
}

// Each of the bound's values must be about equally likely: a chi-square test
// over many draws, at a threshold a sound generator fails about once in a
// million runs (49 degrees of freedom).
TEST(GeneratorTest, DrawsAreUniformOverTheBound) {
    SeedGenerator(2024);
    constexpr int Draws = 500000;
    std::array<int, 50> Counts{};
    for (int Draw = 0; Draw < Draws; ++Draw) {
        const std::uint32_t Value = DrawBelow(50);
        ASSERT_LT(Value, 50u);
        ++Counts[Value];
    }
    // 500,000 draws over 50 values, so 10,000 each.
    const double Expected = Draws / 50.0;
    double ChiSquare = 0;
    for (const int Count : Counts) {
        ChiSquare += (Count - Expected) * (Count - Expected) / Expected;
    }
    EXPECT_LT(ChiSquare, 107.0);
}

// With a bound of three quarters of 2^32, a plain multiply would map two
// generator outputs to every value divisible by three and one to the rest;
// the rejection step must even that out.
TEST(GeneratorTest, LargeBoundsStayUniform) {
    SeedGenerator(77);
    constexpr int Draws = 300000;
    std::array<int, 3> Classes{};
    for (int Draw = 0; Draw < Draws; ++Draw) {
        // The bound is 3 * 2^30, so each remainder covers 2^30 values and should get 100,000
        // draws. The skewed mapping would give remainder 0 about 150,000, far outside the
        // tolerance of 3,000.
        ++Classes[DrawBelow(0xC0000000u) % 3];
    }
    for (const int Count : Classes) {
        EXPECT_NEAR(Count, Draws / 3, Draws / 100);
    }
}

TEST(GeneratorTest, BoundOfOneAlwaysGivesZeroAndLargeBoundsStayBelow) {
    SeedGenerator(5);
    for (int Draw = 0; Draw < 1000; ++Draw) {
        ASSERT_EQ(DrawBelow(1), 0u);
        ASSERT_LT(DrawBelow(0x80000001u), 0x80000001u);
    }
}

struct MinimaCase {
    std::string Name;
    std::vector<std::vector<std::int32_t>> Values;  // the rectangle in use
    std::int32_t Rows;
    std::int32_t Columns;
    std::vector<std::int32_t> Minima;  // the leading entries afterwards
};

// GoogleTest finds this by argument lookup and shows the name in place of the raw bytes.
void PrintTo(const MinimaCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ColumnMinimaTest : public testing::TestWithParam<MinimaCase> {};

TEST_P(ColumnMinimaTest, EachEntryIsItsColumnsMinimum) {
    // Zero outside the rectangle, smaller than every value in it, as in the program.
    Matrix Source{};
    for (std::size_t Row = 0; Row < GetParam().Values.size(); ++Row) {
        for (std::size_t Column = 0; Column < GetParam().Values[Row].size(); ++Column) {
            Source[Row][Column] = GetParam().Values[Row][Column];
        }
    }
    Vector Minima;
    Minima.fill(Untouched);
    ColumnMinima(Source, GetParam().Rows, GetParam().Columns, Minima);
    for (std::size_t Index = 0; Index < Minima.size(); ++Index) {
        // Entries past the listed minima must still hold the marker, which catches writes beyond
        // the column count.
        const std::int32_t Expected = Index < GetParam().Minima.size() ? GetParam().Minima[Index] : Untouched;
        EXPECT_EQ(Minima[Index], Expected) << "entry " << Index + 1;
    }
}

// With zero rows, the result is row one, not an untouched vector. -2147483647 - 1 spells the
// smallest 32-bit value without a literal too big for int.
INSTANTIATE_TEST_SUITE_P(Cases, ColumnMinimaTest, testing::Values(
    MinimaCase{"OneRow", {{4, 9, 1}}, 1, 3, {4, 9, 1}},
    MinimaCase{"OneColumn", {{8}, {3}, {5}}, 3, 1, {3}},
    MinimaCase{"MinimumInTheLastRow", {{5, 5}, {6, 7}, {2, 1}}, 3, 2, {2, 1}},
    MinimaCase{"AllEqual", {{4}, {4}, {4}}, 3, 1, {4}},
    MinimaCase{"Signed", {{3}, {-5}, {2}}, 3, 1, {-5}},
    MinimaCase{"ExtremeValues", {{2147483647, -2147483647 - 1}, {0, 0}}, 2, 2, {0, -2147483647 - 1}},
    MinimaCase{"NoColumns", {{1}}, 1, 0, {}},
    MinimaCase{"NoRowsTakesRowOne", {{6, 7}}, 0, 2, {6, 7}}),
    [](const auto& Info) { return Info.param.Name; });

TEST(ColumnMinimaFullTest, WholeMatrixColumnByColumn) {
    Matrix Source{};
    // 37 and 100 share no factor, so each column has its minimum in a different row: column 1 in
    // row 38, column 100 in row 1. The other cells hold at least 1001, above any column number.
    for (std::int32_t Row = 1; Row <= MaxDimension; ++Row) {
        for (std::int32_t Column = 1; Column <= MaxDimension; ++Column) {
            // Column j holds its minimum, j, in row (j * 37) mod 100 + 1.
            Cell(Source, Row, Column) = Row == (Column * 37) % MaxDimension + 1 ? Column : 1000 + Row;
        }
    }
    Vector Minima{};
    ColumnMinima(Source, MaxDimension, MaxDimension, Minima);
    for (std::int32_t Column = 1; Column <= MaxDimension; ++Column) {
        ASSERT_EQ(Entry(Minima, Column), Column);
    }
}

}  // namespace
