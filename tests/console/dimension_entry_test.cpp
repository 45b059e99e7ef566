/*
 * Checks ReadDimension, the prompt-and-read loop that takes a value from 1 to 100, against
 * scripted input. The first suite feeds entries that end in an accepted value; the second feeds
 * input that ends or fails, where the run itself must end. EndedWithin tells the two apart: it
 * gives no value when the call returns and the exit status when the run ended inside it. The
 * output is compared as a whole, so the number of refusals is checked along with the value. The
 * fake console and the pending error code are shared state that each fixture resets first.
 */
#include "console/dimension_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console_error.h"
#include "console/input.h"
#include "console/output.h"
#include "support/dialogue.h"
#include "support/test_run.h"

namespace {

const std::string& Prompt = RowPrompt;
const std::string& Message = WrongEntry;

// Every refusal adds the message and a new prompt with nothing between them: Rejected(0) is the
// prompt alone, Rejected(2) is prompt, message, prompt, message, prompt.
std::string Rejected(int Times) {
    std::string Output = Prompt;
    for (int Time = 0; Time < Times; ++Time) {
        Output += Message + Prompt;
    }
    return Output;
}

struct EntryCase {
    std::string Name;
    std::vector<std::string> Input;
    std::int32_t Accepted;
    // Counts refused entries, not lines: blank lines are skipped without a message, so they add
    // nothing here.
    int Rejections;
};

void PrintTo(const EntryCase& Case, std::ostream* Out) { *Out << Case.Name; }

class DimensionEntry : public testing::TestWithParam<EntryCase> {
protected:
    void SetUp() override { StartFreshRun(); }
};

TEST_P(DimensionEntry, AcceptsOnlyOneToHundred) {
    Fake::SetInput(GetParam().Input);
    // Outside 1 to 100, so a Target that was never assigned cannot pass for an accepted entry.
    std::int32_t Target = -99;
    ASSERT_EQ(EndedWithin([&] { ReadDimension(Target, u"Pocet radku"); }), std::nullopt);
    // On a pipe the prompt may still be in the output buffer; without the flush the comparison
    // below would miss it.
    FlushOutput();
    EXPECT_EQ(Target, GetParam().Accepted);
    EXPECT_EQ(StandardOutputBytes(), Rejected(GetParam().Rejections));
    EXPECT_EQ(PendingConsoleError, 0);
    EXPECT_EQ(StandardErrorBytes(), "");
}

// A token is at most 32 bytes. FortyDigits is too large within its first 32, and the other 8 go
// with the line, so it costs one refusal, not two. ThirtyOneZeros takes 31 zeros and the 5, giving
// 5; the last 0 is dropped. -$FFFFFFFF is the pattern of -1 negated, so it is accepted as 1.
INSTANTIATE_TEST_SUITE_P(Entries, DimensionEntry, testing::Values(
    EntryCase{"Seven", {"7\n"}, 7, 0},
    EntryCase{"Bounds", {"0\n", "101\n", "-5\n", "1\n"}, 1, 3},
    EntryCase{"Hundred", {"100\n"}, 100, 0},
    EntryCase{"Blanks", {" \t7 \t\r\n"}, 7, 0},
    EntryCase{"Plus", {"+7\n"}, 7, 0},
    EntryCase{"LeadingZeros", {"007\n"}, 7, 0},
    EntryCase{"NotNumbers", {"abc\n", "5x\n", "7.0\n", "1e2\n", "12,34\n", "3\n"}, 3, 5},
    EntryCase{"TwoOnALine", {"12 34\n"}, 12, 0},
    EntryCase{"EmptyLinesAreSkipped", {"\n", "   \t\n", "9\n"}, 9, 0},
    EntryCase{"Dollar", {"$64\n"}, 100, 0},
    EntryCase{"LowerX", {"x64\n"}, 100, 0},
    EntryCase{"ZeroX", {"0x64\n"}, 100, 0},
    EntryCase{"ZeroUpperX", {"0X64\n"}, 100, 0},
    EntryCase{"HexTooLarge", {"$65\n", "2\n"}, 2, 1},
    EntryCase{"NegatedPattern", {"-$FFFFFFFF\n"}, 1, 0},
    EntryCase{"FortyDigits", {"1" + std::string(39, '0') + "\n", "4\n"}, 4, 1},
    EntryCase{"ThirtyOneZeros", {std::string(31, '0') + "50\n"}, 5, 0},
    EntryCase{"NoLineEnd", {"5"}, 5, 0},
    EntryCase{"LoneCr", {"5\r7\n"}, 5, 0}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(DimensionEntry, RestOfTheLineIsNeverTheNextEntry) {
    // The 34 goes with its line. A lone CR ends the token 5 but not the line, so the 7 is dropped
    // too and 6 comes next.
    Fake::SetInput({"12 34\n", "5\r7\n", "6\n"});
    std::int32_t Rows = 0;
    std::int32_t Columns = 0;
    ReadDimension(Rows, u"Pocet radku");
    ReadDimension(Columns, u"Pocet sloupcu");
    EXPECT_EQ(Rows, 12);
    EXPECT_EQ(Columns, 5);
    EXPECT_EQ(ReadInteger(), 6);
}

TEST_F(DimensionEntry, ReadFailureInsideATokenIsAWrongEntry) {
    Fake::SetInput({"4", "2\n", "9\n"});
    // Output handle and type (the prompt stays in the buffer of a pipe),
    // input handle, the read of "4", then the failing read.
    Fake::FailOperation({5, 5});
    std::int32_t Target = 0;
    ASSERT_EQ(EndedWithin([&] { ReadDimension(Target, u"Pocet radku"); }), std::nullopt);
    FlushOutput();
    EXPECT_EQ(Target, 9);  // "2\n" went with the rest of the line
    EXPECT_EQ(StandardOutputBytes(), Rejected(1));
}

TEST_F(DimensionEntry, PromptIsOnTheConsoleBeforeInputIsRead) {
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Fake::SetInput({"abc\n", "7\n"});
    std::int32_t Target = 0;
    ReadDimension(Target, u"Pocet radku");
    EXPECT_EQ(Fake::Writes(Platform::StandardStream::Output),
              (std::vector<std::string>{Prompt, Message, Prompt}));
    const std::vector<Fake::Operation> Operations = Fake::Operations();
    ASSERT_GE(Operations.size(), 4u);
    EXPECT_EQ(Operations[2], Fake::Operation::Write);  // handle, type, prompt
    EXPECT_EQ(Operations[4], Fake::Operation::Read);   // input handle, then the read
}

struct EndCase {
    std::string Name;
    std::vector<std::string> Input;
    std::optional<Fake::Failure> Failure;
    bool InputMissing;
    int Rejections;
    // The text of the final report; it hides the file's own Message, which is the wrong-entry
    // text.
    std::string Message;
};

void PrintTo(const EndCase& Case, std::ostream* Out) { *Out << Case.Name; }

class DimensionEntryEnd : public testing::TestWithParam<EndCase> {
protected:
    void SetUp() override { StartFreshRun(); }
};

// Input that ends or keeps failing can never give an entry: the run ends
// with the report rather than asking for ever.
TEST_P(DimensionEntryEnd, EndsTheRunWithTheReport) {
    Fake::SetInput(GetParam().Input);
    if (GetParam().Failure) {
        Fake::FailOperation(*GetParam().Failure);
    }
    if (GetParam().InputMissing) {
        Fake::SetMissing(Platform::StandardStream::Input);
    }
    std::int32_t Target = 0;
    EXPECT_EQ(EndedWithin([&] { ReadDimension(Target, u"Pocet radku"); }), 1);
    // There is no flush here: ending the run must itself deliver a prompt still held in the
    // buffer.
    EXPECT_EQ(StandardOutputBytes(), Rejected(GetParam().Rejections));
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport(GetParam().Message));
}

// Operation 4 is the first read, after the output handle, its device type and the input handle.
// Code 109 there counts as end of input, while 5 and 1 are reported as failures.
INSTANTIATE_TEST_SUITE_P(Ends, DimensionEntryEnd, testing::Values(
    EndCase{"NoInput", {}, {}, false, 0, "Read beyond end of file"},
    EndCase{"OnlyBlankLines", {"\n", "  \n"}, {}, false, 0, "Read beyond end of file"},
    EndCase{"EndAfterAWrongEntry", {"0\n"}, {}, false, 1, "Read beyond end of file"},
    EndCase{"CtrlZ", {"\x1A" "5\n"}, {}, false, 0, "Read beyond end of file"},
    EndCase{"BrokenPipe", {"5\n"}, Fake::Failure{4, 109}, false, 0, "Read beyond end of file"},
    EndCase{"InputMissing", {"5\n"}, {}, true, 0, "I/O error 104"},
    EndCase{"ReadFails", {"5\n"}, Fake::Failure{4, 5}, false, 0, "File access denied"},
    EndCase{"ReadFailsWithOtherCode", {"5\n"}, Fake::Failure{4, 1}, false, 0, "I/O error 1"}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
