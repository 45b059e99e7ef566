#include "app/main_sequence.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_run.h"

namespace {

using Platform::StandardStream;

const std::string RowPrompt = "Zadej Pocet radku: ";
const std::string ColumnPrompt = "Zadej Pocet sloupcu: ";
const std::string Message = "Chyba - znova\r\n";

// The listing parsed back: the matrix and the vector as they were written.
struct Listing {
    std::vector<std::vector<int>> Rows;
    std::vector<int> Minima;
};

Listing ParseListing(const std::string& Output) {
    Listing Parsed;
    const std::size_t MatrixStart = Output.find("Matice A\r\n");
    const std::size_t VectorStart = Output.find("Vektor Sloupcova minima\r\n");
    EXPECT_NE(MatrixStart, std::string::npos);
    EXPECT_NE(VectorStart, std::string::npos);
    if (MatrixStart == std::string::npos || VectorStart == std::string::npos) {
        return Parsed;
    }
    static const std::regex Row("((?: [ 1-5][0-9],)+)\r\n");
    const std::string Matrix = Output.substr(MatrixStart + 10, VectorStart - MatrixStart - 10);
    for (std::sregex_iterator Line(Matrix.begin(), Matrix.end(), Row), End; Line != End; ++Line) {
        std::vector<int> Values;
        const std::string Fields = (*Line)[1];
        for (std::size_t Field = 0; Field < Fields.size(); Field += 4) {
            Values.push_back(std::stoi(Fields.substr(Field, 3)));
        }
        Parsed.Rows.push_back(Values);
    }
    const std::string Vector = Output.substr(VectorStart + 25);
    EXPECT_EQ(Vector.size() % 4, 2u);
    for (std::size_t Field = 0; Field + 4 <= Vector.size(); Field += 4) {
        Parsed.Minima.push_back(std::stoi(Vector.substr(Field, 4)));
    }
    return Parsed;
}

void ExpectConsistent(const Listing& Parsed, std::size_t Rows, std::size_t Columns) {
    ASSERT_EQ(Parsed.Rows.size(), Rows);
    ASSERT_EQ(Parsed.Minima.size(), Columns);
    for (std::size_t Column = 0; Column < Columns; ++Column) {
        int Minimum = 51;
        for (const std::vector<int>& Row : Parsed.Rows) {
            ASSERT_EQ(Row.size(), Columns);
            ASSERT_GE(Row[Column], 1);
            ASSERT_LE(Row[Column], 50);
            Minimum = std::min(Minimum, Row[Column]);
        }
        EXPECT_EQ(Parsed.Minima[Column], Minimum);
    }
}

class MainSequenceTest : public testing::Test {
protected:
    void SetUp() override { StartFreshRun(); }
};

TEST_F(MainSequenceTest, WholeExerciseOnAPipe) {
    Fake::SetInput({"3\n", "4\n", "\n", "\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    const std::string Output = StandardOutputBytes();
    EXPECT_EQ(Output.substr(0, RowPrompt.size() + ColumnPrompt.size()), RowPrompt + ColumnPrompt);
    const std::string Expected = RowPrompt + ColumnPrompt + "Matice A\r\n" +
                                 std::string(3 * 18, '?') + "Vektor Sloupcova minima\r\n" +
                                 std::string(18, '?');
    EXPECT_EQ(Output.size(), Expected.size());
    ExpectConsistent(ParseListing(Output), 3, 4);
    EXPECT_EQ(StandardErrorBytes(), "");
    // Redirected: every write but the last is a full block.
    const std::vector<std::string>& Writes = Fake::Writes(StandardStream::Output);
    for (std::size_t Write = 0; Write + 1 < Writes.size(); ++Write) {
        EXPECT_EQ(Writes[Write].size(), 128u);
    }
}

TEST_F(MainSequenceTest, WrongEntriesAreAskedAgainOnTheSameLineWhenRedirected) {
    Fake::SetInput({"abc\n0\n7\n5\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    const std::string Output = StandardOutputBytes();
    const std::string Dialogue = RowPrompt + Message + RowPrompt + Message + RowPrompt + ColumnPrompt;
    EXPECT_EQ(Output.substr(0, Dialogue.size()), Dialogue);
    EXPECT_EQ(Output.substr(Dialogue.size(), 10), "Matice A\r\n");
    ExpectConsistent(ParseListing(Output), 7, 5);
}

TEST_F(MainSequenceTest, OnAConsoleEveryStatementIsItsOwnWrite) {
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Fake::SetInput({"2\n", "3\n", "\n", "\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    // Two prompts; header, six values, two line ends; header, three entries, line end.
    EXPECT_EQ(Fake::Writes(StandardStream::Output).size(), 2u + 9u + 5u);
    ExpectConsistent(ParseListing(StandardOutputBytes()), 2, 3);
}

TEST_F(MainSequenceTest, InputEndingAfterTheDimensionsStillRunsToTheEnd) {
    Fake::SetInput({"2\n2"});
    EXPECT_EQ(RunWholeProgram(), 0);
    ExpectConsistent(ParseListing(StandardOutputBytes()), 2, 2);
    EXPECT_EQ(StandardErrorBytes(), "");
}

TEST_F(MainSequenceTest, EachPauseDropsOneWholeLine) {
    Fake::SetInput({"2\n", "2\n", "abc 17\n", "x\n", "never read\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    EXPECT_EQ(Fake::PiecesServed(), 4u);
}

TEST_F(MainSequenceTest, NoStandardOutputEndsAtTheFirstPromptBeforeAnyRead) {
    Fake::SetMissing(StandardStream::Output);
    Fake::SetInput({"3\n", "3\n"});
    EXPECT_EQ(RunWholeProgram(), 1);
    EXPECT_EQ(Fake::ReadCount(), 0);
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport("I/O error 105"));
}

TEST_F(MainSequenceTest, NoInputAtAllEndsWithOnlyTheFirstPrompt) {
    EXPECT_EQ(RunWholeProgram(), 1);
    EXPECT_EQ(StandardOutputBytes(), RowPrompt);
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport("Read beyond end of file"));
}

}  // namespace
