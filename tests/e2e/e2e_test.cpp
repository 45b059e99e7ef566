#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/dialogue.h"

namespace {

const std::string& Message = WrongEntry;
const std::string& Both = BothPrompts;

// The Windows program is run through a launcher (Wine); a few expectations
// differ there and are written beside the case.
bool RunsUnderLauncher() {
    const char* Launcher = std::getenv("COLUMN_MINIMA_LAUNCHER");
    return Launcher != nullptr && *Launcher != '\0';
}

// The report of the program under test.
std::regex ReportOf(const std::string& Text) { return ReportPattern(Text, ProgramFileName()); }

std::string OffsetIn(const std::string& Report) {
    std::smatch Match;
    return std::regex_search(Report, Match, std::regex(" at ([0-9A-F]{8})\\.")) ? Match[1].str() : "";
}

void ExpectExercise(const std::string& Listed, std::size_t Rows, std::size_t Columns) {
    EXPECT_TRUE(IsExercise(Listed, Rows, Columns));
}

struct DialogueCase {
    std::string Name;
    std::string Input;
    std::string Dialogue;  // everything before the listing
    std::size_t Rows;
    std::size_t Columns;
};

void PrintTo(const DialogueCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Dialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, RunsTheWholeExercise) {
    for (const InputKind In : {InputKind::Pipe, InputKind::File}) {
        const RunResult Run = RunProgram({.Input = GetParam().Input, .In = In});
        ASSERT_FALSE(Run.TimedOut);
        EXPECT_EQ(Run.ExitStatus, 0);
        EXPECT_EQ(Run.Error, "");
        ASSERT_EQ(Run.Output.substr(0, GetParam().Dialogue.size()), GetParam().Dialogue);
        ExpectExercise(Run.Output.substr(GetParam().Dialogue.size()), GetParam().Rows,
                       GetParam().Columns);
    }
}


INSTANTIATE_TEST_SUITE_P(Entries, Dialogue, testing::Values(
    DialogueCase{"Typical", "3\n4\n\n\n", Both, 3, 4},
    DialogueCase{"WrongEntriesAskedAgain", "abc\n0\n7\n5\n",
                 RowPrompt + Message + RowPrompt + Message + Both, 7, 5},
    DialogueCase{"Bounds", "101\n-5\n1\n100\n", RowPrompt + Message + RowPrompt + Message + Both, 1, 100},
    DialogueCase{"NotNumbers", "5x\n7.0\n1e2\n12,34\n2\n2\n",
                 RowPrompt + Message + RowPrompt + Message + RowPrompt + Message + RowPrompt + Message + Both,
                 2, 2},
    DialogueCase{"BlanksSignsAndZeros", " \t+7 \t\n007\n", Both, 7, 7},
    DialogueCase{"TwoNumbersOnALine", "12 34\n3\n", Both, 12, 3},
    DialogueCase{"EmptyLinesSkipped", "\n   \n2\n\t\n2\n", Both, 2, 2},
    DialogueCase{"FortyDigits", "1" + std::string(39, '1') + "\n2\n2\n", RowPrompt + Message + Both, 2, 2},
    DialogueCase{"ThirtyOneZerosFiveZero", std::string(31, '0') + "50\n1\n", Both, 5, 1},
    DialogueCase{"DollarAndX", "$64\nx64\n", Both, 100, 100},
    DialogueCase{"ZeroX", "0x64\n0X64\n", Both, 100, 100},
    DialogueCase{"HexOutOfRangeThenNegatedPattern", "$65\n-$FFFFFFFF\n1\n", RowPrompt + Message + Both, 1, 1},
    DialogueCase{"NoLineEndAtTheEnd", "3\n5", Both, 3, 5},
    DialogueCase{"LoneCrEndsNothing", "5\r7\n2\n", Both, 5, 2},
    DialogueCase{"CrLfLines", "2\r\n3\r\n\r\n\r\n", Both, 2, 3},
    DialogueCase{"PauseDropsAWholeLine", "2\n2\nabc 1 2\nxyz\n", Both, 2, 2}),
    [](const auto& Info) { return Info.param.Name; });

struct StreamCase {
    std::string Name;
    InputKind In;
    OutputKind Out;
    std::string Input;
    int ExitStatus;
    std::string Output;  // exact standard output, when it is fixed
    std::string Report;  // the report's message, "" for none
    std::string WineReport = "";  // the message under Wine where it differs
};

void PrintTo(const StreamCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, EndAsSpecified) {
    const StreamCase& Case = GetParam();
    const RunResult Run = RunProgram({.Input = Case.Input, .In = Case.In, .Out = Case.Out});
    ASSERT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitStatus, Case.ExitStatus);
    EXPECT_EQ(Run.Output, Case.Output);
    const std::string& Report =
        RunsUnderLauncher() && !Case.WineReport.empty() ? Case.WineReport : Case.Report;
    if (Report.empty()) {
        EXPECT_EQ(Run.Error, "");
    } else {
        EXPECT_TRUE(std::regex_match(Run.Error, ReportOf(Report))) << Run.Error;
    }
}

// Wine opens its working directory at the lowest free descriptor, so a
// closed standard stream reaches the Windows program as a directory: reading
// it fails with 1 (invalid function), writing with 6 (invalid handle), and
// output opens as a disk file and fails only when delivered. A pipe with no
// reader is 233 there (no process on the other end), 232 on Windows.

INSTANTIATE_TEST_SUITE_P(Faults, Streams, testing::Values(
    StreamCase{"InputDevNullOutputFile", InputKind::DevNull, OutputKind::File, "", 1, RowPrompt,
               "Read beyond end of file"},
    StreamCase{"EmptyInputPipe", InputKind::Pipe, OutputKind::Pipe, "", 1, RowPrompt,
               "Read beyond end of file"},
    StreamCase{"InputEndsAtTheColumns", InputKind::Pipe, OutputKind::Pipe, "5", 1, Both,
               "Read beyond end of file"},
    StreamCase{"InputEndsAfterWrongEntry", InputKind::File, OutputKind::File, "0\n", 1,
               RowPrompt + Message + RowPrompt, "Read beyond end of file"},
    StreamCase{"CtrlZEndsInput", InputKind::Pipe, OutputKind::Pipe, "\x1A" "5\n5\n", 1, RowPrompt,
               "Read beyond end of file"},
    StreamCase{"InputClosed", InputKind::Closed, OutputKind::Pipe, "", 1, RowPrompt, "I/O error 104",
               "I/O error 1"},
    StreamCase{"InputIsADirectory", InputKind::Directory, OutputKind::Pipe, "", 1, RowPrompt,
               "I/O error 1"},
    StreamCase{"OutputClosed", InputKind::Pipe, OutputKind::Closed, "3\n3\n", 1, "", "I/O error 105",
               "I/O error 6"},
    StreamCase{"OutputDevFull", InputKind::Pipe, OutputKind::DevFull, "3\n3\n", 1, "", "I/O error 112"},
    StreamCase{"OutputWithNoReader", InputKind::Pipe, OutputKind::PipeWithNoReader, "3\n3\n", 1, "",
               "I/O error 232", "I/O error 233"},
    StreamCase{"OutputDevNull", InputKind::Pipe, OutputKind::DevNull, "3\n3\n\n\n", 0, "", ""}),
    [](const auto& Info) { return Info.param.Name; });

TEST(Streams, OutputFileHoldsTheWholeDialogue) {
    const RunResult Run = RunProgram({.Input = "x\n4\n6\n\n\n", .Out = OutputKind::File});
    ASSERT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitStatus, 0);
    EXPECT_EQ(Run.Error, "");
    const std::string Dialogue = RowPrompt + Message + RowPrompt + ColumnPrompt;
    ASSERT_EQ(Run.Output.substr(0, Dialogue.size()), Dialogue);
    ExpectExercise(Run.Output.substr(Dialogue.size()), 4, 6);
}

TEST(Streams, NonBlockingPipesBehaveAsBlockingOnes) {
    // Input arrives late and the output fills the pipe: the program waits.
    const RunResult Run = RunProgram({.Input = "100\n100\n\n\n",
                                      .In = InputKind::NonBlockingPipe,
                                      .Out = OutputKind::NonBlockingPipe,
                                      .InputDelayMilliseconds = 300});
    EXPECT_EQ(Run.ExitStatus, 0);
    EXPECT_EQ(Run.Error, "");
    ASSERT_EQ(Run.Output.substr(0, Both.size()), Both);
    ExpectExercise(Run.Output.substr(Both.size()), 100, 100);
}

TEST(Streams, TwoRunsListDifferentMatrices) {
    const RunResult First = RunProgram({.Input = "10\n10\n"});
    const RunResult Second = RunProgram({.Input = "10\n10\n"});
    EXPECT_EQ(First.ExitStatus, 0);
    EXPECT_EQ(Second.ExitStatus, 0);
    EXPECT_NE(First.Output, Second.Output);
}

TEST(Report, SameFailureNamesTheSamePlaceAndAnotherAnother) {
    const RunResult First = RunProgram({.In = InputKind::DevNull, .Out = OutputKind::Closed});
    const RunResult Again = RunProgram({.In = InputKind::DevNull, .Out = OutputKind::Closed});
    // Under Wine the closed output above fails only when it is delivered, at
    // the end of input, where the run below fails on Linux; a pipe with no
    // reader fails later, at the end of the run.
    const RunResult Elsewhere = RunProgram(RunsUnderLauncher()
                                               ? RunRequest{.Input = "3\n3\n", .Out = OutputKind::PipeWithNoReader}
                                               : RunRequest{.In = InputKind::DevNull});
    ASSERT_FALSE(OffsetIn(First.Error).empty());
    EXPECT_EQ(OffsetIn(Again.Error), OffsetIn(First.Error));
    EXPECT_NE(OffsetIn(Elsewhere.Error), OffsetIn(First.Error));
}

TEST(Report, NamesTheProgramByItsFileName) {
    namespace fs = std::filesystem;
    const fs::path Folder = fs::temp_directory_path() / ("column-minima-name-" + std::to_string(getpid()));
    fs::create_directories(Folder);
    // UTF-8, and a byte that is not UTF-8, each reported as the system gave
    // it. Under Wine the report is in the OEM code page (437 in the C
    // locale), whose best fit for the letter is a plain z; a name that is not
    // UTF-8 has no Windows counterpart.
    struct NameCase {
        std::string Name;
        std::string WineName;  // the copy under Wine, "" for none
        std::string WineReported;
    };
    const NameCase Names[] = {
        {"matice-\xC5\xBE", "matice-\xC5\xBE.exe", "matice-z.exe"},
        {"bad-\xFF-name", "", ""},
    };
    const std::string Failure = RunsUnderLauncher() ? "I/O error 6" : "I/O error 105";
    for (const NameCase& Case : Names) {
        const std::string& Name = RunsUnderLauncher() ? Case.WineName : Case.Name;
        const std::string& Reported = RunsUnderLauncher() ? Case.WineReported : Case.Name;
        if (Name.empty()) {
            continue;
        }
        const fs::path Copy = Folder / Name;
        fs::copy_file(ProgramUnderTest(), Copy, fs::copy_options::overwrite_existing);
        const RunResult Run = RunProgram({.Out = OutputKind::Closed, .Program = Copy.string()});
        EXPECT_EQ(Run.ExitStatus, 1);
        EXPECT_TRUE(std::regex_match(Run.Error, ReportPattern(Failure, Reported))) << Run.Error;
    }
    fs::remove_all(Folder);
}

// The writes the program hands to the system, seen from outside with strace.
// They are told by the file they reach (-y), since under a launcher the
// output goes through a descriptor of the emulator's own.
std::vector<long> OutputWriteSizes(const std::string& Input, const std::string& OutputPath) {
    const std::string Log = "/tmp/column-minima-strace-" + std::to_string(getpid());
    const std::string InputPath = Log + ".in";
    std::ofstream(InputPath) << Input;
    const char* Launcher = std::getenv("COLUMN_MINIMA_LAUNCHER");
    const std::string Command = "strace -f -y -o " + Log + " -e trace=write -e signal=none " +
                                (RunsUnderLauncher() ? std::string(Launcher) + " " : "") +
                                ProgramUnderTest() + " < " + InputPath + " > " + OutputPath;
    EXPECT_EQ(std::system(Command.c_str()), 0);
    std::ifstream Trace(Log);
    std::vector<long> Sizes;
    const std::regex Write(R"((?:^|\s)write\(\d+<)" + RegexEscaped(OutputPath) + R"(>, .*\)\s+=\s+(-?\d+))");
    for (std::string Line; std::getline(Trace, Line);) {
        std::smatch Match;
        if (std::regex_search(Line, Match, Write)) {
            Sizes.push_back(std::stol(Match[1]));
        }
    }
    std::remove(Log.c_str());
    std::remove(InputPath.c_str());
    return Sizes;
}

class WriteCount : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("strace -V > /dev/null 2>&1") != 0) {
            GTEST_SKIP() << "strace is not installed";
        }
    }
};

TEST_F(WriteCount, OnACharacterDeviceEveryStatementIsOneWrite) {
    const std::vector<long> Sizes = OutputWriteSizes("100\n100\n\n\n", "/dev/null");
    // Two prompts; header, 10,000 values, 100 line ends; header, 100 entries, line end.
    EXPECT_EQ(Sizes.size(), 2u + 10101u + 102u);
}

TEST_F(WriteCount, RedirectedEveryWriteButTheLastIsOneFullBlock) {
    const std::string Path = "/tmp/column-minima-out-" + std::to_string(getpid());
    const std::vector<long> Sizes = OutputWriteSizes("100\n100\n\n\n", Path);
    std::ifstream File(Path, std::ios::binary);
    const std::string Output((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::remove(Path.c_str());
    // Prompts 40, matrix 10 + 40,200, vector 25 + 402.
    const std::size_t Total = 40 + 40210 + 427;
    ASSERT_EQ(Output.size(), Total);
    ASSERT_EQ(Sizes.size(), (Total + 127) / 128);
    for (std::size_t Write = 0; Write + 1 < Sizes.size(); ++Write) {
        ASSERT_EQ(Sizes[Write], 128);
    }
    EXPECT_EQ(Sizes.back(), static_cast<long>(Total % 128));
    ExpectExercise(Output.substr(Both.size()), 100, 100);
}

}  // namespace
