/*
 * Checks the exact bytes that PrintMatrix and PrintVector send to standard output, run against a
 * fake system that supplies input and records writes. The fixture resets that shared state before
 * each test, so the tests don't depend on their order. On the default output the bytes are held in
 * a buffer, so tests that compare a finished listing there call FlushOutput first; on a character
 * device each statement arrives as its own write. PrintMatrix ends with a pause that reads input,
 * PrintVector reads nothing, and the last tests cover failures and end of input around that pause.
 */
#include "console/listings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console_error.h"
#include "console/input.h"
#include "console/output.h"
#include "support/test_run.h"

namespace {

class ListingTest : public testing::Test {
protected:
    void SetUp() override {
        StartFreshRun();
        // The pause of one PrintMatrix call uses up the first line; the second shows where reading
        // resumes.
        Fake::SetInput({"abc 5\n", "7\n"});
    }
    // A matrix whose cells outside the rectangle in use are loud, so that
    // reading one would show.
    static Matrix Loud() {
        Matrix Source;
        for (auto& Row : Source) {
            Row.fill(-99999);
        }
        return Source;
    }
};

TEST_F(ListingTest, MatrixWorkedExampleIs38BytesThenThePause) {
    Matrix Source = Loud();
    const std::int32_t Values[2][3] = {{7, 23, 50}, {1, 12, 9}};
    for (std::int32_t Row = 1; Row <= 2; ++Row) {
        for (std::int32_t Column = 1; Column <= 3; ++Column) {
            // Cell counts rows and columns from 1, the table from 0: Cell(Source, 2, 1) gets
            // Values[1][0], which is 1.
            Cell(Source, Row, Column) = Values[Row - 1][Column - 1];
        }
    }
    // nullopt means the call returned normally; a run that ended inside it would give its exit
    // code instead.
    ASSERT_EQ(EndedWithin([&] { PrintMatrix(Source, 2, 3, u"A"); }), std::nullopt);
    FlushOutput();
    const std::string Expected =
        "Matice A\r\n"
        "  7, 23, 50,\r\n"
        "  1, 12,  9,\r\n";
    // The header takes 10 bytes; each row takes three 4-byte cells and a line end, 14. So 10 + 14
    // + 14 = 38.
    EXPECT_EQ(Expected.size(), 38u);
    EXPECT_EQ(StandardOutputBytes(), Expected);
    // The pause dropped the whole line "abc 5": the next entry is 7.
    EXPECT_EQ(ReadInteger(), 7);
}

struct MatrixCase {
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
    // digits.
    std::string Name;
    std::vector<std::vector<std::int32_t>> Values;
    // Passed to PrintMatrix as it stands, apart from the size of Values, so that zero and negative
    // counts can be tried.
    std::int32_t Rows;
    std::int32_t Columns;
    std::u16string DisplayName;
    std::string Bytes;
};

void PrintTo(const MatrixCase& Case, std::ostream* Out) { *Out << Case.Name; }

class MatrixListing : public ListingTest, public testing::WithParamInterface<MatrixCase> {};

TEST_P(MatrixListing, ListsExactlyTheRectangleInUse) {
    Matrix Source = Loud();
    for (std::size_t Row = 0; Row < GetParam().Values.size(); ++Row) {
        for (std::size_t Column = 0; Column < GetParam().Values[Row].size(); ++Column) {
            Source[Row][Column] = GetParam().Values[Row][Column];
        }
    }
    PrintMatrix(Source, GetParam().Rows, GetParam().Columns, GetParam().DisplayName);
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), GetParam().Bytes);
}

// Without rows only the header is written, but two rows of no columns still give two line ends. A
// number wider than three places is written whole: 1234 takes four. The lowest value is spelled as
// a subtraction because 2147483648 doesn't fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Shapes, MatrixListing, testing::Values(
    MatrixCase{"OneByOne", {{5}}, 1, 1, u"A", "Matice A\r\n  5,\r\n"},
    MatrixCase{"WideAndNegative", {{1234, -7, -2147483647 - 1}}, 1, 3, u"A",
               "Matice A\r\n1234, -7,-2147483648,\r\n"},
    MatrixCase{"NoRows", {}, 0, 3, u"A", "Matice A\r\n"},
    MatrixCase{"NegativeRows", {}, -2, 3, u"A", "Matice A\r\n"},
    MatrixCase{"NoColumns", {}, 2, 0, u"A", "Matice A\r\n\r\n\r\n"},
    MatrixCase{"EmptyName", {{1}}, 1, 1, u"", "Matice \r\n  1,\r\n"}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(ListingTest, MatrixOnAConsoleIsOneWritePerStatement) {
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Matrix Source{};
    Cell(Source, 1, 1) = 4;
    Cell(Source, 1, 2) = 40;
    PrintMatrix(Source, 1, 2, u"A");
    EXPECT_EQ(Fake::Writes(Platform::StandardStream::Output),
              (std::vector<std::string>{"Matice A\r\n", "  4,", " 40,", "\r\n"}));
}

TEST_F(ListingTest, VectorWorkedExampleIs39Bytes) {
    Vector Source;
    Source.fill(-99999);
    Entry(Source, 1) = 1;
    Entry(Source, 2) = 12;
    Entry(Source, 3) = 9;
    PrintVector(Source, u"Sloupcova minima", 3);
    FlushOutput();
    const std::string Expected = "Vektor Sloupcova minima\r\n   1  12   9\r\n";
    // The header takes 25 bytes; three entries, each four wide with no comma, and the line end
    // take 14.
    EXPECT_EQ(Expected.size(), 39u);
    EXPECT_EQ(StandardOutputBytes(), Expected);
    EXPECT_EQ(Fake::ReadCount(), 0);  // the listing has no pause
}

struct VectorCase {
    std::string Name;
    std::vector<std::int32_t> Values;
    std::int32_t Count;
    std::u16string DisplayName;
    std::string Bytes;
};

void PrintTo(const VectorCase& Case, std::ostream* Out) { *Out << Case.Name; }

class VectorListing : public ListingTest, public testing::WithParamInterface<VectorCase> {};

TEST_P(VectorListing, ListsTheLeadingEntries) {
    Vector Source;
    Source.fill(-99999);
    // The copy checks no bounds, so a case may not list more values than a Vector holds. Entries
    // after them stay -99999 and would show if listed.
    std::copy(GetParam().Values.begin(), GetParam().Values.end(), Source.begin());
    PrintVector(Source, GetParam().DisplayName, GetParam().Count);
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), GetParam().Bytes);
}

// Unlike a matrix without rows, a vector with a count of zero or less still writes the line end of
// its one row. 12345 overruns its four places, and the next entry keeps its own padding.
INSTANTIATE_TEST_SUITE_P(Shapes, VectorListing, testing::Values(
    VectorCase{"OneEntry", {7}, 1, u"V", "Vektor V\r\n   7\r\n"},
    VectorCase{"TwoDigits", {50, 7}, 2, u"V", "Vektor V\r\n  50   7\r\n"},
    VectorCase{"WideRunsIntoTheNext", {12345, 6}, 2, u"V", "Vektor V\r\n12345   6\r\n"},
    VectorCase{"Negative", {-5}, 1, u"V", "Vektor V\r\n  -5\r\n"},
    VectorCase{"NoEntries", {}, 0, u"V", "Vektor V\r\n\r\n"},
    VectorCase{"NegativeCount", {}, -1, u"V", "Vektor V\r\n\r\n"},
    VectorCase{"EmptyName", {3}, 1, u"", "Vektor \r\n   3\r\n"}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(ListingTest, VectorOnAConsoleIsOneWritePerStatement) {
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Vector Source{};
    Entry(Source, 1) = 3;
    Entry(Source, 2) = 30;
    PrintVector(Source, u"M", 2);
    EXPECT_EQ(Fake::Writes(Platform::StandardStream::Output),
              (std::vector<std::string>{"Vektor M\r\n", "   3", "  30", "\r\n"}));
}

TEST_F(ListingTest, FailedStatementStopsTheListingAndKeepsWhatWasWritten) {
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Matrix Source{};
    for (std::int32_t Column = 1; Column <= 3; ++Column) {
        Cell(Source, 1, Column) = Column;
    }
    Fake::FailOperation({5, 232});  // handle, type, header, first value, then the second
    EXPECT_EQ(EndedWithin([&] { PrintMatrix(Source, 1, 3, u"A"); }), 1);
    // The header and first value were delivered before the fifth operation failed; the third value
    // is never written.
    EXPECT_EQ(StandardOutputBytes(), "Matice A\r\n  1,");
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport("I/O error 232"));
    EXPECT_EQ(Fake::ReadCount(), 0);  // the pause never came
}

TEST_F(ListingTest, FailedReadAtThePauseEndsTheRun) {
    Matrix Source{};
    Cell(Source, 1, 1) = 1;
    // No write comes before the read, so the 16 bytes of the listing are still held when it fails.
    // They are delivered as the run ends, which is why no FlushOutput is needed here.
    Fake::FailOperation({4, 5});  // output handle and type, input handle, the read
    EXPECT_EQ(EndedWithin([&] { PrintMatrix(Source, 1, 1, u"A"); }), 1);
    EXPECT_EQ(StandardOutputBytes(), "Matice A\r\n  1,\r\n");
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport("File access denied"));
}

TEST_F(ListingTest, PauseAtEndOfInputReturnsAtOnce) {
    Fake::SetInput({});
    Matrix Source{};
    EXPECT_EQ(EndedWithin([&] { PrintMatrix(Source, 1, 1, u"A"); }), std::nullopt);
    // End of input at the pause is not an error: the run goes on and no code is left for a later
    // check to report.
    EXPECT_EQ(PendingConsoleError, 0);
}

}  // namespace
