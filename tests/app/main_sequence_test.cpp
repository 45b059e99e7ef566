/*
 * Runs the whole program against a faked console. Each test scripts the input pieces, may change
 * the output device or remove a stream, calls RunWholeProgram, and then compares the exit status
 * with the bytes and operations the fake recorded. The input order is row count, column count,
 * then two pauses. The prompts must match byte for byte, and the output after them goes to
 * IsExercise with the dimensions entered. The fake's state outlives a test, so the fixture resets
 * it first, and it must be set up before the run.
 */
#include "app/main_sequence.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/dialogue.h"
#include "support/test_run.h"

namespace {

using Platform::StandardStream;

const std::string& Message = WrongEntry;

class MainSequenceTest : public testing::Test {
protected:
    void SetUp() override { StartFreshRun(); }
};

TEST_F(MainSequenceTest, WholeExerciseOnAPipe) {
    Fake::SetInput({"3\n", "4\n", "\n", "\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    const std::string Output = StandardOutputBytes();
    EXPECT_EQ(Output.substr(0, RowPrompt.size() + ColumnPrompt.size()), RowPrompt + ColumnPrompt);
    EXPECT_TRUE(IsExercise(Output.substr(BothPrompts.size()), 3, 4));
    EXPECT_EQ(StandardErrorBytes(), "");
    // Redirected: every write but the last is a full block.
    const std::vector<std::string>& Writes = Fake::Writes(StandardStream::Output);
    // Write + 1 < size() leaves out the last write, which may be a partial block, and does not
    // wrap on an empty log as size() - 1 would.
    for (std::size_t Write = 0; Write + 1 < Writes.size(); ++Write) {
        EXPECT_EQ(Writes[Write].size(), 128u);
    }
}

TEST_F(MainSequenceTest, WrongEntriesAreAskedAgainOnTheSameLineWhenRedirected) {
    // abc is no number and 0 is below the range, so two refusals come before 7 and 5. Nothing is
    // left for the pauses; they meet end of input and the run still ends with 0.
    Fake::SetInput({"abc\n0\n7\n5\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    const std::string Output = StandardOutputBytes();
    const std::string Dialogue = RowPrompt + Message + RowPrompt + Message + RowPrompt + ColumnPrompt;
    EXPECT_EQ(Output.substr(0, Dialogue.size()), Dialogue);
    EXPECT_TRUE(IsExercise(Output.substr(Dialogue.size()), 7, 5));
}

TEST_F(MainSequenceTest, OnAConsoleEveryStatementIsItsOwnWrite) {
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Fake::SetInput({"2\n", "3\n", "\n", "\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    // Two prompts; header, six values, two line ends; header, three entries, line end.
    EXPECT_EQ(Fake::Writes(StandardStream::Output).size(), 2u + 9u + 5u);
    EXPECT_TRUE(IsExercise(StandardOutputBytes().substr(BothPrompts.size()), 2, 3));
}

TEST_F(MainSequenceTest, InputEndingAfterTheDimensionsStillRunsToTheEnd) {
    Fake::SetInput({"2\n2"});
    EXPECT_EQ(RunWholeProgram(), 0);
    EXPECT_TRUE(IsExercise(StandardOutputBytes().substr(BothPrompts.size()), 2, 2));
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
