// Standard input that no user would type, and standard output that the
// system stops taking part way. Every run ends in bounded time and output:
// with status 0 and the whole exercise, or with exactly one report and
// status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>

#include "e2e/program_runner.h"
#include "support/dialogue.h"

namespace {

using namespace std::string_literals;

const std::string& Message = WrongEntry;
const std::string& Both = BothPrompts;
const std::string EndOfInput = "Read beyond end of file";
constexpr std::size_t OutputBlock = 128;

std::regex ReportOf(const std::string& Text) { return ReportPattern(Text, ProgramFileName()); }

// Fixed input, both from a pipe and from a file: the exact dialogue, then
// the listing of the size entered, or the report.
struct FixedCase {
    std::string Name;
    std::string Input;
    std::string Dialogue;
    std::size_t Rows = 0;  // 0 when the run ends in the dialogue
    std::size_t Columns = 0;
    std::string Report;  // "" for a complete run
};

void PrintTo(const FixedCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FixedInput : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedInput, EndsAsTheRulesSay) {
    const FixedCase& Case = GetParam();
    for (const InputKind In : {InputKind::Pipe, InputKind::File}) {
        SCOPED_TRACE(In == InputKind::Pipe ? "input from a pipe" : "input from a file");
        const RunResult Run = RunProgram({.Input = Case.Input, .In = In, .OutputLimit = 1 << 20});
        ASSERT_FALSE(Run.TimedOut);
        ASSERT_FALSE(Run.OutputCapped);
        if (Case.Report.empty()) {
            EXPECT_EQ(Run.ExitStatus, 0);
            EXPECT_EQ(Run.Error, "");
            ASSERT_EQ(Run.Output.substr(0, Case.Dialogue.size()), Case.Dialogue);
            EXPECT_TRUE(IsExercise(Run.Output.substr(Case.Dialogue.size()), Case.Rows, Case.Columns));
        } else {
            EXPECT_EQ(Run.ExitStatus, 1);
            EXPECT_EQ(Run.Output, Case.Dialogue);
            EXPECT_TRUE(std::regex_match(Run.Error, ReportOf(Case.Report))) << Run.Error;
        }
    }
}

// "1234567890" over and over; the first 32 bytes are far beyond 32 bits.
std::string Digits(std::size_t Count) {
    std::string Text;
    Text.reserve(Count);
    for (std::size_t Index = 0; Index < Count; ++Index) {
        Text += static_cast<char>('0' + (Index + 1) % 10);
    }
    return Text;
}

INSTANTIATE_TEST_SUITE_P(Bytes, FixedInput, testing::Values(
    // The token is the first 32 digits, no number; the line discard drops the
    // rest up to the end of input, and the next pass finds no token.
    FixedCase{"MillionDigitsWithNoLineEnd", Digits(1000000), RowPrompt + Message + RowPrompt, 0, 0, EndOfInput},
    FixedCase{"MillionDigitsThenEntries", Digits(1000000) + "\n2\n3\n", RowPrompt + Message + Both, 2, 3},
    // NUL separates like a blank, so 9 is dropped behind the row count 3;
    // 0xFF is a token byte that no number holds, before or behind a digit.
    FixedCase{"NulSeparatesFFSpoils", "\0" "3\0" "9\n4\xFF\n\xFF" "4\n\0\n4\n"s,
              Both + Message + ColumnPrompt + Message + ColumnPrompt, 3, 4},
    // 0x1A ends the token 4; the 0 behind it is never read (else 40 columns).
    FixedCase{"CtrlZEndsAToken", "3\n4\x1A" "0\n\n\n", Both, 3, 4},
    // 0x1A in the middle of the row line: the discard stops there, and the
    // column entry meets end of input with the 5 behind it unread.
    FixedCase{"CtrlZInTheMiddleOfALine", "3 \x1A" "\n5\n", Both, 0, 0, EndOfInput}),
    [](const auto& Info) { return Info.param.Name; });

// Reproducible random bytes: the engine's output is fixed by the language.
std::string RandomBytes(std::uint32_t Seed, std::size_t Count, const std::string& Alphabet) {
    std::mt19937 Generator(Seed);
    std::string Bytes(Count, '\0');
    for (char& Byte : Bytes) {
        Byte = Alphabet[Generator() % Alphabet.size()];
    }
    return Bytes;
}

std::string AllBytesBut(const std::string& Left) {
    std::string Alphabet;
    for (int Byte = 0; Byte < 256; ++Byte) {
        if (Left.find(static_cast<char>(Byte)) == std::string::npos) {
            Alphabet += static_cast<char>(Byte);
        }
    }
    return Alphabet;
}

// The dimension dialogue read back from the output: the row prompt, each
// message with the prompt again, the same for the columns, then the rest.
struct DialogueRead {
    std::size_t Messages = 0;
    std::string Dialogue;
    std::string Rest;
};

testing::AssertionResult ReadDialogue(const std::string& Output, DialogueRead& Read) {
    std::size_t Position = 0;
    const auto Take = [&](const std::string& Text) {
        if (Output.compare(Position, Text.size(), Text) != 0) {
            return false;
        }
        Position += Text.size();
        return true;
    };
    if (!Take(RowPrompt)) {
        return testing::AssertionFailure() << "no row prompt first: " << Output.substr(0, 40);
    }
    for (const std::string* Prompt : {&RowPrompt, &ColumnPrompt}) {
        while (Take(Message + *Prompt)) {
            ++Read.Messages;
        }
        if (Prompt == &RowPrompt && !Take(ColumnPrompt)) {
            break;
        }
    }
    Read.Dialogue = Output.substr(0, Position);
    Read.Rest = Output.substr(Position);
    return testing::AssertionSuccess();
}

// The size of a listing read from its first row and its line count.
testing::AssertionResult IsSomeListing(const std::string& Text) {
    const std::string& Header = MatrixHeader;
    const std::size_t FirstRowEnd = Text.find("\r\n", Header.size());
    const std::size_t VectorStart = Text.find(VectorHeader);
    if (Text.compare(0, Header.size(), Header) != 0 || FirstRowEnd == std::string::npos ||
        VectorStart == std::string::npos) {
        return testing::AssertionFailure() << "no listing: " << Text.substr(0, 60);
    }
    const std::size_t Columns = (FirstRowEnd - Header.size()) / 4;
    std::size_t Rows = 0;
    for (std::size_t Line = Header.size(); Line < VectorStart; Line = Text.find("\r\n", Line) + 2) {
        ++Rows;
    }
    if (Rows < 1 || Rows > 100 || Columns < 1 || Columns > 100) {
        return testing::AssertionFailure() << Rows << " x " << Columns << " listed";
    }
    return IsExercise(Text, Rows, Columns);
}

struct RandomCase {
    std::string Name;
    std::uint32_t Seed;
    std::size_t Size;
    std::string Alphabet;
    bool NumberPossible = true;  // false: no byte can start a number
};

void PrintTo(const RandomCase& Case, std::ostream* Out) { *Out << Case.Name; }

class RandomInput : public testing::TestWithParam<RandomCase> {};

// Whatever the bytes, each rejected entry costs at least one line of input,
// the run ends with the listing or with one report at end of input, and a
// pipe and a file that hold the same bytes give the same dialogue.
TEST_P(RandomInput, EndsWithTheListingOrOneReport) {
    const RandomCase& Case = GetParam();
    const std::string Input = RandomBytes(Case.Seed, Case.Size, Case.Alphabet);
    const std::string Readable = Input.substr(0, Input.find('\x1A'));
    const auto Lines = static_cast<std::size_t>(std::count(Readable.begin(), Readable.end(), '\n'));
    const std::size_t Bound =
        (Lines + 3) * (ColumnPrompt.size() + Message.size()) + ListingShape(100, 100).size();

    std::string FirstDialogue;
    int FirstStatus = -1;
    for (const InputKind In : {InputKind::File, InputKind::Pipe}) {
        SCOPED_TRACE(In == InputKind::Pipe ? "input from a pipe" : "input from a file");
        const RunResult Run = RunProgram({.Input = Input, .In = In, .OutputLimit = Bound});
        ASSERT_FALSE(Run.TimedOut);
        ASSERT_FALSE(Run.OutputCapped) << "more than " << Bound << " bytes for " << Lines << " lines";
        DialogueRead Read;
        ASSERT_TRUE(ReadDialogue(Run.Output, Read));
        // The last rejected entry may have met end of input without a line end.
        EXPECT_LE(Read.Messages, Lines + 1);
        if (Run.ExitStatus == 0) {
            EXPECT_TRUE(Case.NumberPossible) << "a run with no digit in its input ended well";
            EXPECT_EQ(Run.Error, "");
            EXPECT_TRUE(IsSomeListing(Read.Rest));
        } else {
            // Input from a pipe or a file never fails to read, so only its end
            // can stop the entry, right after a prompt.
            EXPECT_EQ(Run.ExitStatus, 1);
            EXPECT_EQ(Read.Rest, "");
            EXPECT_TRUE(std::regex_match(Run.Error, ReportOf(EndOfInput))) << Run.Error;
        }
        if (FirstStatus == -1) {
            FirstDialogue = Read.Dialogue;
            FirstStatus = Run.ExitStatus;
        } else {
            EXPECT_EQ(Read.Dialogue, FirstDialogue);
            EXPECT_EQ(Run.ExitStatus, FirstStatus);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeded, RandomInput, testing::Values(
    // 0x1A comes within the first hundred bytes here, and ends the input.
    RandomCase{"AllBytes4K", 1, 4096, AllBytesBut("")},
    // Without 0x1A every byte is read, through to the end of the file.
    RandomCase{"AllBytesButCtrlZ1M", 3, 1 << 20, AllBytesBut("\x1A")},
    RandomCase{"NoDigitsNoCtrlZ1M", 5, 1 << 20, AllBytesBut("0123456789\x1A"), false},
    RandomCase{"NumberBytes64K", 4, 1 << 16, "0123456789+-$xX \t\r\n"}),
    [](const auto& Info) { return Info.param.Name; });

// Standard output a file under a size limit during a 100 x 100 run, whose
// complete output is 40,677 bytes: 317 full blocks and 101 bytes at the end.
struct LimitCase {
    std::string Name;
    long Limit;
    int ExitStatus;
};

void PrintTo(const LimitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class OutputFileLimit : public testing::TestWithParam<LimitCase> {
protected:
    void SetUp() override {
        if (RunsWindowsProgram()) {
            GTEST_SKIP() << "the limit falls on Wine's own files too, and Wine fails on them first";
        }
        if (ProgramInstrumentation() == Instrumentation::Coverage) {
            GTEST_SKIP() << "the limit falls on a coverage build's counts too, and the program says so on "
                            "standard error";
        }
    }
};

// The file holds exactly the first Limit bytes of a complete run: the blocks
// before the failure, and of the block that crosses the limit the part the
// system took before refusing the rest (a short write). The refusal is
// EFBIG, reported as 223.
TEST_P(OutputFileLimit, OutputStopsAtTheLimitWithOneReport) {
    const LimitCase& Case = GetParam();
    const std::string Complete = Both + ListingShape(100, 100);
    ASSERT_EQ(Complete.size(), 317 * OutputBlock + 101);
    const RunResult Run =
        RunProgram({.Input = "100\n100\n\n\n", .Out = OutputKind::File, .FileSizeLimit = Case.Limit});
    ASSERT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitStatus, Case.ExitStatus);
    EXPECT_EQ(Run.Output.size(),
              std::min<std::size_t>(static_cast<std::size_t>(Case.Limit), Complete.size()));
    EXPECT_TRUE(FollowsShape(Run.Output, Complete));
    if (Case.ExitStatus == 0) {
        EXPECT_EQ(Run.Error, "");
    } else {
        EXPECT_TRUE(std::regex_match(Run.Error, ReportOf("I/O error 223"))) << Run.Error;
    }
}

INSTANTIATE_TEST_SUITE_P(Output, OutputFileLimit, testing::Values(
    LimitCase{"MidListingOnABlockBoundary", 8 * OutputBlock, 1},
    LimitCase{"MidListingInsideABlock", 1000, 1},
    // Every full block fits; only the final delivery at the end of the run
    // is refused, and that lost output is reported too.
    LimitCase{"OnlyTheLastDelivery", 317 * OutputBlock, 1},
    LimitCase{"LastDeliveryPartlyFits", 317 * OutputBlock + 100, 1},
    LimitCase{"WholeRunJustFits", 317 * OutputBlock + 101, 0}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
