#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/program_runner.h"
#include "e2e/scratch_folder.h"
#include "support/child_process.h"
#include "support/code_places.h"
#include "support/dialogue.h"
#include "support/shell_command.h"

namespace {

// Whether the machine lacks what Fact names (tools/test.sh's machine table,
// as in tests/expected_skips.txt): as the test command decided it once for
// the run (COLUMN_MINIMA_MACHINE, the facts that hold), so that a skip and
// its listing judge alike; run alone, Decide says.
template <typename Decision>
bool MachineLacks(const std::string& Fact, Decision Decide) {
    const char* Facts = std::getenv("COLUMN_MINIMA_MACHINE");
    return Facts == nullptr ? Decide()
                            : (" " + std::string(Facts) + " ").find(" " + Fact + " ") != std::string::npos;
}

const std::string& Message = WrongEntry;
const std::string& Both = BothPrompts;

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
        ExpectExercise(Run.Output.substr(GetParam().Dialogue.size()), GetParam().Rows, GetParam().Columns);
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
    std::string Output;           // exact standard output, when it is fixed
    std::string Report;           // the report's message, "" for none
    std::string WineReport = "";  // the message under Wine where it differs
};

void PrintTo(const StreamCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, EndAsSpecified) {
    const StreamCase& Case = GetParam();
    if (Case.Out == OutputKind::HungUpTerminal && RunsWindowsProgram()) {
        GTEST_SKIP()
            << "a pseudo-terminal is a Linux device; a Windows program under Wine has a console of its own";
    }
    const RunResult Run = RunProgram({.Input = Case.Input, .In = Case.In, .Out = Case.Out});
    ASSERT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitStatus, Case.ExitStatus);
    EXPECT_EQ(Run.Output, Case.Output);
    const std::string& Report =
        RunsWindowsProgram() && !Case.WineReport.empty() ? Case.WineReport : Case.Report;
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
    // A terminal hung up before the program starts fails with an I/O error.
    StreamCase{"OutputTerminalHungUp", InputKind::Pipe, OutputKind::HungUpTerminal, "3\n3\n", 1, "",
               "I/O error 1117"},
    StreamCase{"OutputDevNull", InputKind::Pipe, OutputKind::DevNull, "3\n3\n\n\n", 0, "", ""},
    // Streams open the wrong way round: an invalid handle for reading, or
    // for writing.
    StreamCase{"InputOpenOnlyForWriting", InputKind::WriteOnlyFile, OutputKind::Pipe, "3\n3\n", 1, RowPrompt,
               "I/O error 6"},
    StreamCase{"OutputOpenOnlyForReading", InputKind::Pipe, OutputKind::ReadOnlyFile, "3\n3\n", 1, "",
               "I/O error 6"}),
    [](const auto& Info) { return Info.param.Name; });

struct RefusalCase {
    std::string Name;
    OutputKind Out;
    int WriteErrno;  // what the system refuses each write with; 0: the file's own refusal
};

void PrintTo(const RefusalCase& Case, std::ostream* Out) { *Out << Case.Name; }

class RefusedOutput : public testing::TestWithParam<RefusalCase> {};

// An output that refuses writes, whatever the reason the system gives,
// ends the run at the first write with "File access denied.".
TEST_P(RefusedOutput, IsFileAccessDenied) {
    if (GetParam().WriteErrno != 0 && RunsWindowsProgram()) {
        GTEST_SKIP() << "Wine writes a program's output through a descriptor of its own, which the refusal "
                        "of descriptor 1 does not reach";
    }
    const RunResult Run =
        RunProgram({.Input = "3\n3\n\n\n", .Out = GetParam().Out, .OutputWriteErrno = GetParam().WriteErrno});
    ASSERT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitStatus, 1);
    EXPECT_EQ(Run.Output, "");
    EXPECT_TRUE(std::regex_match(Run.Error, ReportOf("File access denied"))) << Run.Error;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RefusedOutput, testing::Values(
    RefusalCase{"WriteSealedMemoryFile", OutputKind::WriteSealedFile, 0},
    RefusalCase{"OperationNotPermitted", OutputKind::Pipe, EPERM},
    RefusalCase{"PermissionDenied", OutputKind::Pipe, EACCES}),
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

TEST(Streams, FailedDeliveryEndsTheRunWithoutWaitingForEnter) {
    // Eight rows of one column: the carriage return of the vector's closing
    // line end fills the first 128-byte block, so its delivery is the run's
    // first write, and with no reader it fails. The run must end there, not
    // wait at the final pause for input that never comes.
    ASSERT_EQ(Both.size() + ListingShape(8, 1).size(), 128u + 1u);
    const RunResult Run = RunProgram({.Input = "8\n1\n\n",
                                      .Out = OutputKind::PipeWithNoReader,
                                      .KeepInputOpen = true,
                                      .TimeoutSeconds = 20});
    ASSERT_FALSE(Run.TimedOut) << "the run waited for input after its output had failed";
    EXPECT_EQ(Run.ExitStatus, 1);
    const std::string Failure = RunsWindowsProgram() ? "I/O error 233" : "I/O error 232";
    EXPECT_TRUE(std::regex_match(Run.Error, ReportOf(Failure))) << Run.Error;
}

// The pipe a process has at Descriptor, as the system names it
// ("pipe:[1234]"); "" for none.
std::string PipeAt(pid_t Process, int Descriptor) {
    std::error_code Error;
    const std::string Name = std::filesystem::read_symlink(
        "/proc/" + std::to_string(Process) + "/fd/" + std::to_string(Descriptor), Error);
    return Name.starts_with("pipe:") ? Name : "";
}

// Whether the trace at Log records a Call ("read", "write") on Pipe that
// failed as it would have blocked: it found the pipe empty, or full.
bool WouldHaveBlocked(const std::string& Log, const std::string& Call, const std::string& Pipe) {
    std::ifstream Lines(Log);
    for (std::string Line; !Pipe.empty() && std::getline(Lines, Line);) {
        if (Line.find(" " + Call + "(") != std::string::npos &&
            Line.find("<" + Pipe + ">") != std::string::npos &&
            Line.find(") = -1 EAGAIN ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(Streams, NonBlockingPipesBehaveAsBlockingOnes) {
    if (MachineLacks("no-strace", [] { return RunCommand("strace -V > /dev/null 2>&1").Status != 0; })) {
        GTEST_SKIP() << "strace tells when the program meets the empty and the full pipe";
    }
    // The program's calls that found a pipe empty or full, told by the pipe
    // (-y), which a launcher reaches through descriptors of its own.
    const std::string Log = "/tmp/column-minima-calls-" + std::to_string(getpid());
    std::string Input;
    std::string Output;
    // Input arrives only once the program has found its pipe empty, and the
    // output pipe of one page is read only once the program has found it
    // full: the program waits for each, as for a blocking pipe.
    const RunResult Run =
        RunProgram({.Input = "100\n100\n\n\n",
                    .In = InputKind::NonBlockingPipe,
                    .Out = OutputKind::NonBlockingPipe,
                    .Launcher = "strace -f -qq -y -e trace=read,write -e status=failed -o " + Log + " " +
                                DefaultLauncher(),
                    .InputDue = [&] { return WouldHaveBlocked(Log, "read", Input); },
                    .OutputPipeSize = 4096,
                    .OutputDue = [&] { return WouldHaveBlocked(Log, "write", Output); },
                    .OnStart =
                        [&](pid_t Process) {
                            Input = PipeAt(Process, 0);
                            Output = PipeAt(Process, 1);
                        }});
    EXPECT_TRUE(WouldHaveBlocked(Log, "read", Input)) << "the program never found its input pipe empty";
    EXPECT_TRUE(WouldHaveBlocked(Log, "write", Output)) << "the program never found its output pipe full";
    std::remove(Log.c_str());
    ASSERT_FALSE(Run.TimedOut);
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
    const RunResult Elsewhere =
        RunProgram(RunsWindowsProgram() ? RunRequest{.Input = "3\n3\n", .Out = OutputKind::PipeWithNoReader}
                                        : RunRequest{.In = InputKind::DevNull});
    ASSERT_FALSE(OffsetIn(First.Error).empty());
    EXPECT_EQ(OffsetIn(Again.Error), OffsetIn(First.Error));
    EXPECT_NE(OffsetIn(Elsewhere.Error), OffsetIn(First.Error));
}

struct PlaceCase {
    std::string Name;
    RunRequest Request;
    std::string Function;  // the procedure whose check found the failure
    std::string File;
};

void PrintTo(const PlaceCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ReportPlace : public testing::TestWithParam<PlaceCase> {};

// The report's digits, read in the program's own line tables, lead to the
// check that found the failure, in the procedure that met it: also when
// output held back fails as it is delivered ahead of the report.
TEST_P(ReportPlace, DigitsNameTheCheckThatFoundTheFailure) {
    const std::string Program = ProgramUnderTest();
    if (!HasLineInformation(Program)) {
        GTEST_SKIP() << "the program under test is built without line tables";
    }
    const RunResult Run = RunProgram(GetParam().Request);
    ASSERT_FALSE(Run.TimedOut);
    ASSERT_EQ(Run.ExitStatus, 1);
    const std::string Digits = ReportDigits(Run.Error);
    ASSERT_FALSE(Digits.empty()) << Run.Error;
    const std::vector<SourcePlace> Places = SourcePlacesOf(Program, Digits);
    ASSERT_FALSE(Places.empty()) << "the digits " << Digits << " name no place in the program";
    const SourcePlace& Place = Places.front();
    EXPECT_EQ(Place.Function, GetParam().Function);
    EXPECT_EQ(Place.File, GetParam().File);
    EXPECT_NE(Place.Text.find("CheckConsoleError();"), std::string::npos)
        << Place.File << ":" << Place.Line << " is not a check: " << Place.Text;
}

INSTANTIATE_TEST_SUITE_P(Failures, ReportPlace, testing::Values(
    PlaceCase{"ClosedOutputAtThePrompt", {.In = InputKind::DevNull, .Out = OutputKind::Closed},
              "ReadDimension", "src/console/dimension_entry.cpp"},
    PlaceCase{"EndOfInputAtThePrompt", {.In = InputKind::DevNull}, "ReadDimension",
              "src/console/dimension_entry.cpp"},
    // The prompt is held in the buffer; its delivery before the report fails.
    PlaceCase{"EndOfInputAtThePromptDeliveryFails", {.In = InputKind::DevNull, .Out = OutputKind::PipeWithNoReader},
              "ReadDimension", "src/console/dimension_entry.cpp"},
    // The first 128-byte block fills in the first row of the matrix.
    PlaceCase{"BlockFailsInTheMatrixListing", {.Input = "100\n100\n", .Out = OutputKind::PipeWithNoReader},
              "PrintMatrix",
              "src/console/listings.cpp"}),
    [](const auto& Info) { return Info.param.Name; });

namespace fs = std::filesystem;

// Copies of the program in a folder of the test's own.
class ProgramCopies : public ScratchFolder {
protected:
    fs::path Copy(const std::string& Name) {
        const fs::path Path = Folder / Name;
        fs::copy_file(ProgramUnderTest(), Path, fs::copy_options::overwrite_existing);
        return Path;
    }
};

// How a test starts the program: by a path, possibly a link's, as a
// script's interpreter, through a descriptor open on its file in the program,
// named by a path or handed over whole, or by the path of a descriptor the
// test itself holds open.
enum class Start { ByPath, AsInterpreter, ByDescriptorPath, ByDescriptor, ByTestsDescriptorPath };

// Where the program's file lies and who runs it, when it is not a folder of
// the test's own and the test's user.
enum class Setting {
    Plain,
    DeepFolder,                // a folder whose path is longer than the system gives out
    WithoutProc,               // a mount namespace with no /proc
    ExecuteOnlyAsAnotherUser,  // mode 711, run by a user who may not read it
    OpensRefused,              // every open of its file refused, as a security policy may
};

struct NameCase {
    std::string Name;
    std::string File;       // the program's file
    std::string Reported;   // the name the report gives
    std::string Link = "";  // a symbolic link it is started through, "" for none
    Start How = Start::ByPath;
    bool DescriptorStaysOpen = false;
    // The path the program is started by, where it is neither its file's nor
    // its link's: a descriptor's path, where {pid}, {tid} and {fd} stand for
    // the test's process, thread and descriptor; or a path through /proc.
    std::string Path = "";
    int Descriptor = 10;          // where a start through a descriptor has the file open
    std::string LinkTarget = "";  // where the link leads, when not to the file
    InputKind In = InputKind::Pipe;
    std::string Failure = "";  // the report's message, when it is not the closed output's
    Setting Where = Setting::Plain;
    // Under Wine, the name the report gives, the file and the link named with
    // .exe; "" where Windows has no such name or start.
    std::string OnWindows = "";
    // Another run of the file waits meanwhile; {run} in a path stands for its
    // process.
    bool AnotherRun = false;
    // argv[0], a second link of this name to the file; "" for the path started.
    std::string Argument0 = "";
};

// A run of the program that waits at its first prompt until it is ended: its
// input held open, its output dropped.
class WaitingRun {
public:
    explicit WaitingRun(const std::string& Program) {
        int Input[2];
        const int Nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (Nowhere < 0 || pipe2(Input, O_CLOEXEC) != 0) {
            return;
        }
        Run.emplace(Launch{.Executed = Program,
                           .Arguments = {Program},
                           .Descriptors = {{0, Input[0]}, {1, Nowhere}, {2, Nowhere}}});
        Process = Run->Id();
        Held = Input[1];
        close(Input[0]);
        close(Nowhere);
    }
    ~WaitingRun() {
        // The end of its input ends it.
        close(Held);
        if (Run) {
            Run->WaitUntil(In(std::chrono::seconds(30)));
        }
    }
    WaitingRun(const WaitingRun&) = delete;
    WaitingRun& operator=(const WaitingRun&) = delete;

    pid_t Process = -1;

private:
    std::optional<ChildProcess> Run;
    int Held = -1;
};

void PrintTo(const NameCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Each of Names in place of its {name} in Text.
std::string Filled(std::string Text, const std::vector<std::pair<std::string, std::string>>& Names) {
    for (const auto& [Name, Value] : Names) {
        for (std::size_t At; (At = Text.find(Name)) != std::string::npos;) {
            Text.replace(At, Name.size(), Value);
        }
    }
    return Text;
}

// A folder under Top that is more than PATH_MAX deep, made one step at a
// time: its descriptor, which the caller closes.
int MakeDeepFolder(const fs::path& Top) {
    int Here = open(Top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int Depth = 0; Here >= 0 && Depth < 24; ++Depth) {
        const std::string Step(200, 'd');
        const int Next = mkdirat(Here, Step.c_str(), 0755) == 0
                             ? openat(Here, Step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(Here);
        Here = Next;
    }
    return Here;
}

// A file made in the folder Here with Contents and Mode.
bool MakeFile(int Here, const std::string& Name, const std::string& Contents, mode_t Mode) {
    const int File = openat(Here, Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, Mode);
    const bool Made =
        File >= 0 && write(File, Contents.data(), Contents.size()) == static_cast<ssize_t>(Contents.size()) &&
        fchmod(File, Mode) == 0;
    if (File >= 0) {
        close(File);
    }
    return Made;
}

// Why a case cannot run here: the program under test, its launcher, its
// build or this process cannot give it; "" where it can.
std::string WhyNotHere(const NameCase& Case) {
    const bool Launched = RunsUnderLauncher();
    if (Case.How != Start::ByPath && Launched) {
        return "only the system itself starts a program as an interpreter or through a descriptor";
    }
    if (Case.AnotherRun && Launched) {
        return "another run's /proc/<pid>/exe is the launcher, not the program";
    }
    if (!Case.Argument0.empty() && Launched) {
        return "a launcher gives the program an argv[0] of its own";
    }
    if (RunsWindowsProgram() && Case.OnWindows.empty()) {
        return "Windows has no such name or start: Utf8, Long and ThroughALink are the cases that run under "
               "Wine";
    }
    if (Case.Where == Setting::WithoutProc &&
        MachineLacks("no-mount-namespace", [] { return !ProcCanBeHidden(); })) {
        return "this process may not hide /proc in a mount namespace of its own";
    }
    if ((Case.Where == Setting::WithoutProc || Case.Where == Setting::DeepFolder) &&
        ProgramInstrumentation() == Instrumentation::Sanitizers) {
        return "a sanitized program's runtime cannot read the program's path there, and says so on standard "
               "error";
    }
    if (Case.Where == Setting::ExecuteOnlyAsAnotherUser) {
        if (Launched) {
            return "an emulator must read the program it runs";
        }
        if (ProgramInstrumentation() == Instrumentation::Coverage) {
            return "the other user may not write a coverage build's counts";
        }
        if (MachineLacks("not-root", [] { return geteuid() != 0; }) ||
            access("/usr/bin/setpriv", X_OK) != 0) {
            return "only root can run the program as another user here, with setpriv";
        }
    }
    if (Case.Where == Setting::OpensRefused) {
        if (Launched) {
            return "a launcher opens the program itself, and would be refused too";
        }
        if (MachineLacks("no-strace", [] { return RunCommand("strace -V > /dev/null 2>&1").Status != 0; })) {
            return "strace is not installed";
        }
    }
    return "";
}

// The program is made in a folder of the test's own, or deeper, and started
// there, in that folder.
class ReportName : public ScratchFolder, public testing::WithParamInterface<NameCase> {
protected:
    void TearDown() override {
        Other.reset();
        for (const int Descriptor : {Here, Held}) {
            if (Descriptor >= 0) {
                close(Descriptor);
            }
        }
        ScratchFolder::TearDown();
    }

    // Makes the program's file, its links and the run that waits beside
    // it, as Case says: the path it is then started by, and its folder's
    // name, as the program sees them, in In and Started.
    void MakeProgram(NameCase& Case) {
        Here = Case.Where == Setting::DeepFolder ? MakeDeepFolder(Folder)
                                                 : open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(Here, 0) << "no folder for the program";
        // A deep folder's paths are too long for the system: its files are
        // named from within.
        In = Case.Where == Setting::DeepFolder ? "./" : Folder.string() + "/";
        const mode_t Mode = Case.Where == Setting::ExecuteOnlyAsAnotherUser ? 0711 : 0755;
        ASSERT_TRUE(MakeFile(Here, Case.File, ReadWholeFile(ProgramUnderTest()), Mode));
        Started = In + Case.File;
        if (Case.AnotherRun) {
            Other.emplace(In + Case.File);
            ASSERT_GT(Other->Process, 0) << "no other run";
            Case.Path = Filled(Case.Path, {{"{run}", std::to_string(Other->Process)}});
            Case.LinkTarget = Filled(Case.LinkTarget, {{"{run}", std::to_string(Other->Process)}});
        }
        if (!Case.Link.empty()) {
            const std::string Target = Case.LinkTarget.empty() ? Case.File : Case.LinkTarget;
            ASSERT_EQ(symlinkat(Target.c_str(), Here, Case.Link.c_str()), 0);
            Started = In + Case.Link;
        }
        if (!Case.Argument0.empty()) {
            ASSERT_EQ(symlinkat(Case.File.c_str(), Here, Case.Argument0.c_str()), 0);
            Case.Argument0 = In + Case.Argument0;
        }
    }

    // The run Case asks for, of the program MakeProgram made.
    void MakeRequest(const NameCase& Case) {
        Request = {.In = Case.In,
                   .Out = OutputKind::Closed,
                   .Program = In + Case.File,
                   .Argument0 = Case.Argument0,
                   .ProgramDescriptor = Case.Descriptor,
                   .DescriptorPath = Case.Path.empty() ? Started : Case.Path,
                   .DescriptorStaysOpen = Case.DescriptorStaysOpen,
                   .WorkingFolder = Here,
                   .WithoutProc = Case.Where == Setting::WithoutProc};
        switch (Case.How) {
            case Start::ByPath: Request.Program = Case.Path.empty() ? Started : Case.Path; break;
            case Start::AsInterpreter:
                ASSERT_TRUE(MakeFile(Here, "script", "#!" + Started + "\n", 0755));
                Request.Program = In + "script";
                break;
            case Start::ByDescriptorPath: Request.Start = StartKind::ByDescriptorPath; break;
            case Start::ByDescriptor: Request.Start = StartKind::ByDescriptor; break;
            case Start::ByTestsDescriptorPath:
                Held = openat(Here, Case.File.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(Held, 0);
                Request.Program = Filled(Case.Path, {{"{pid}", std::to_string(getpid())},
                                                     {"{tid}", std::to_string(gettid())},
                                                     {"{fd}", std::to_string(Held)}});
                break;
        }
        if (Case.Where == Setting::ExecuteOnlyAsAnotherUser) {
            Request.Launcher = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        }
        if (Case.Where == Setting::OpensRefused) {
            // /proc/self/exe, and the path started, which strace takes with
            // the file it leads to.
            Request.Launcher =
                "strace -f --quiet=all -o /dev/null -e trace=open,openat "
                "-e inject=open,openat:error=EACCES -P /proc/self/exe -P " +
                Started;
        }
    }

    int Here = -1;
    int Held = -1;  // the test's own descriptor of the file, for a start by its path
    std::string In;
    std::string Started;
    std::optional<WaitingRun> Other;
    RunRequest Request;
};

// The report names the program's own file, byte for byte as the system
// names it, however long: by the last part of the path it was started
// under where that path leads to the file itself, else by the file's name.
TEST_P(ReportName, IsTheProgramsOwnFileName) {
    NameCase Case = GetParam();
    if (const std::string Reason = WhyNotHere(Case); !Reason.empty()) {
        GTEST_SKIP() << Reason;
    }
    if (RunsWindowsProgram()) {
        Case.File += ".exe";
        Case.Link += Case.Link.empty() ? "" : ".exe";
        Case.Reported = Case.OnWindows;
    }
    ASSERT_NO_FATAL_FAILURE(MakeProgram(Case));
    ASSERT_NO_FATAL_FAILURE(MakeRequest(Case));
    const RunResult Run = RunProgram(Request);
    EXPECT_EQ(Run.ExitStatus, 1);
    const std::string Failure = !Case.Failure.empty()  ? Case.Failure
                                : RunsWindowsProgram() ? "I/O error 6"
                                                       : "I/O error 105";
    EXPECT_TRUE(std::regex_match(Run.Error, ReportPattern(Failure, Case.Reported))) << Run.Error;
}

const std::string LongName = "column-minima-" + std::string(222, 'n');  // 236 characters

// Under Wine the report is in the OEM code page (437 in the C locale), whose
// best fit for the letter z with caron is a plain z.
// clang-format off
const std::vector<NameCase> NameCases = {
    // Every length of UTF-8 character, ASCII before and behind it, and
    // the first and last character of each length.
    {"TwoBytes", "matice-\xC3\xA9", "matice-\xC3\xA9"},
    {"TwoBytesFirst", "\xC3\xA9-matice", "\xC3\xA9-matice"},
    {"ThreeBytes", "matice-\xE2\x82\xAC-\xE3\x81\x82", "matice-\xE2\x82\xAC-\xE3\x81\x82"},
    {"FourBytes", "matice-\xF0\x9F\x98\x80-x", "matice-\xF0\x9F\x98\x80-x"},
    {"EachLengthsEnds", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    // Bytes that are not UTF-8 stay as they are, each one character, and
    // the bytes behind them are kept.
    {"LeadByteThenAscii", "bad-\xC3(-name", "bad-\xC3(-name"},
    {"NeverUtf8", "bad-\xFF-name", "bad-\xFF-name"},
    {"LoneContinuation", "bad-\x80-name", "bad-\x80-name"},
    {"Overlong", "bad-\xC0\xAF-\xE0\x80\xAF-name", "bad-\xC0\xAF-\xE0\x80\xAF-name"},
    {"Surrogate", "bad-\xED\xA0\x80-name", "bad-\xED\xA0\x80-name"},
    {"BeyondUnicode", "bad-\xF4\x90\x80\x80-name", "bad-\xF4\x90\x80\x80-name"},
    {"CutAtTheEnd", "bad-name-\xF0\x9F\x98", "bad-name-\xF0\x9F\x98"},
    {.Name = "Utf8", .File = "matice-\xC5\xBE", .Reported = "matice-\xC5\xBE", .OnWindows = "matice-z.exe"},
    {.Name = "Long", .File = LongName + "-bin", .Reported = LongName + "-bin",
     .OnWindows = LongName + "-bin.exe"},
    {.Name = "LongByDevFdPath", .File = LongName + "-bin", .Reported = LongName + "-bin",
     .How = Start::ByDescriptorPath, .Path = "/dev/fd/10"},
    // However it was started: a link by its own name, anything else by
    // the file's.
    {.Name = "ThroughALink", .File = "matice", .Reported = "matice-link", .Link = "matice-link",
     .OnWindows = "matice-link.exe"},
    {"AsAScriptsInterpreter", "matice", "matice", "", Start::AsInterpreter},
    {"AsAScriptsInterpreterThroughALink", "matice", "matice-link", "matice-link", Start::AsInterpreter},
    {.Name = "ByDescriptor", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptor, .Path = "/dev/fd/10"},
    {.Name = "ByDescriptorLeftOpen", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptor, .DescriptorStaysOpen = true, .Path = "/dev/fd/10"},
    // Every kind of descriptor path, the program's own or another
    // process's, open or closed in the program.
    {.Name = "ByDevFdPath", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .Path = "/dev/fd/10"},
    {.Name = "ByDevFdPathLeftOpen", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/dev/fd/10"},
    {.Name = "ByProcSelfFdPath", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .Path = "/proc/self/fd/10"},
    {.Name = "ByThreadSelfFdPathLeftOpen", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/proc/thread-self/fd/10"},
    {.Name = "ByDevStdin", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/dev/stdin", .Descriptor = 0},
    // Standard output is then the program's file, open for reading.
    {.Name = "ByDevStdout", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/dev/stdout", .Descriptor = 1,
     .Failure = "I/O error 6"},
    {.Name = "ByAnotherProcesssFdPath", .File = "matice", .Reported = "matice",
     .How = Start::ByTestsDescriptorPath, .Path = "/proc/{pid}/fd/{fd}"},
    {.Name = "ByAnotherProcesssThreadsFdPath", .File = "matice", .Reported = "matice",
     .How = Start::ByTestsDescriptorPath, .Path = "/proc/{pid}/task/{tid}/fd/{fd}"},
    // A real name that ends as the system marks a deleted file's path.
    {.Name = "EndingAsDeletedByDevFdPath", .File = "matice (deleted)", .Reported = "matice (deleted)",
     .How = Start::ByDescriptorPath, .Path = "/dev/fd/10"},
    // Any other path through /proc, and a user's own link to a
    // descriptor path, are links as any other.
    {.Name = "ThroughALinkByProcSelfCwd", .File = "matice", .Reported = "matice-link",
     .Link = "matice-link", .Path = "/proc/self/cwd/matice-link"},
    {.Name = "ThroughAUsersLinkToDevFdPath", .File = "matice", .Reported = "matice-fd-link",
     .Link = "matice-fd-link", .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true,
     .LinkTarget = "/dev/fd/10"},
    // With standard input closed, the running file may be opened as
    // descriptor 0.
    {.Name = "ThroughALinkWithInputClosed", .File = "matice", .Reported = "matice-link",
     .Link = "matice-link", .In = InputKind::Closed},
    {.Name = "AsAScriptsInterpreterThroughALinkWithInputClosed", .File = "matice",
     .Reported = "matice-link", .Link = "matice-link", .How = Start::AsInterpreter, .In = InputKind::Closed},
    {.Name = "ThroughALinkWithoutProc", .File = "matice", .Reported = "matice-link",
     .Link = "matice-link", .Where = Setting::WithoutProc},
    {.Name = "ThroughALinkInADeepFolder", .File = "matice", .Reported = "matice-link",
     .Link = "matice-link", .Where = Setting::DeepFolder},
    {.Name = "AsAScriptsInterpreterInADeepFolder", .File = "matice", .Reported = "matice",
     .How = Start::AsInterpreter, .Where = Setting::DeepFolder},
    {.Name = "ExecuteOnlyThroughALinkAsAnotherUser", .File = "matice", .Reported = "matice-link",
     .Link = "matice-link", .Where = Setting::ExecuteOnlyAsAnotherUser},
    // The running file is opened by path only: a user who may not read
    // it still learns which file runs, and the script's first line
    // names it.
    {.Name = "ExecuteOnlyAsAScriptsInterpreterThroughALinkAsAnotherUser", .File = "matice",
     .Reported = "matice-link", .Link = "matice-link", .How = Start::AsInterpreter,
     .Where = Setting::ExecuteOnlyAsAnotherUser},
    // Where the system refuses every open of the program's file, /proc
    // still tells its path: the link's name is lost, the file's is not.
    {.Name = "ThroughALinkWithOpensRefused", .File = "matice", .Reported = "matice", .Link = "matice-link",
     .Where = Setting::OpensRefused},
    // The system's paths name nothing, however they are spelt; a user's
    // link to one is a link as any other.
    {.Name = "ByAnotherRunsProgramLink", .File = "matice", .Reported = "matice",
     .Path = "/proc/{run}/exe", .AnotherRun = true},
    {.Name = "ThroughAUsersLinkToAnotherRunsProgramLink", .File = "matice", .Reported = "matice-exe-link",
     .Link = "matice-exe-link", .LinkTarget = "/proc/{run}/exe", .AnotherRun = true},
    {.Name = "ByDevFdPathAfterTwoSlashes", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "//dev/fd/10"},
    {.Name = "ByDevFdPathWithTwoSlashesInside", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/dev//fd/10"},
    {.Name = "ByDevFdPathThroughDot", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/dev/./fd/10"},
    {.Name = "ByProcSelfFdPathThroughDotDot", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/proc/self/../self/fd/10"},
    {.Name = "ByProcPidFdPathThroughDot", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "/proc/{pid}/./fd/10"},
    {.Name = "ByDevStdinAfterTwoSlashes", .File = "matice", .Reported = "matice",
     .How = Start::ByDescriptorPath, .DescriptorStaysOpen = true, .Path = "//dev/stdin", .Descriptor = 0},
    // Two links to the file: the one executed names it, not argv[0].
    {.Name = "ThroughALinkWithAnotherLinkAsArgv0", .File = "matice", .Reported = "matice-link",
     .Link = "matice-link", .Argument0 = "matice-second"},
    // Without /proc, the kernel's path for a descriptor names nothing.
    {.Name = "ByDescriptorWithoutProc", .File = "matice", .Reported = "", .How = Start::ByDescriptor,
     .Where = Setting::WithoutProc},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, ReportName, testing::ValuesIn(NameCases),
    [](const auto& Info) { return Info.param.Name; });

// A program file deleted while it runs is still named by its own name, with
// nothing the system adds to mark the deletion.
TEST_F(ProgramCopies, ReportNamesADeletedProgramByItsName) {
    if (RunsWindowsProgram()) {
        GTEST_SKIP() << "a running Windows program's file cannot be deleted";
    }
    const fs::path Program = Copy("matice-deleted");
    bool Mapped = false;
    const auto DeleteOnceRunning = [&](pid_t Child) {
        // The file can go once the child has loaded it (itself, or through
        // an emulator) rather than still being this test. The program waits
        // for its input meanwhile.
        const std::string Maps = "/proc/" + std::to_string(Child) + "/maps";
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(Mapped = ReadWholeFile(Maps).find(Program.string() + "\n") != std::string::npos) &&
               std::chrono::steady_clock::now() < Deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fs::remove(Program);
    };
    const RunResult Run = RunProgram({.Program = Program.string(), .OnStart = DeleteOnceRunning});
    EXPECT_TRUE(Mapped) << "the program was never seen loaded";
    EXPECT_FALSE(fs::exists(Program));
    EXPECT_EQ(Run.ExitStatus, 1);
    EXPECT_TRUE(std::regex_match(Run.Error, ReportPattern("Read beyond end of file", "matice-deleted")))
        << Run.Error;
}

// A program whose file is dated past 2038 is named as any other: its file's
// status is read in 64 bits on every machine. It is started through a link,
// whose name only that status can confirm: without it, /proc names the file.
TEST_F(ProgramCopies, ReportNamesAProgramDatedPast2038) {
    const std::string Suffix = RunsWindowsProgram() ? ".exe" : "";
    const fs::path Program = Copy("matice-2040" + Suffix);
    const fs::path Link = Folder / ("matice-2040-link" + Suffix);
    ASSERT_EQ(symlink(Program.filename().c_str(), Link.c_str()), 0);
    const timespec NewYear2040[2] = {{2208988800, 0}, {2208988800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Program.c_str(), NewYear2040, 0), 0);
    const RunResult Run = RunProgram({.Out = OutputKind::Closed, .Program = Link.string()});
    EXPECT_EQ(Run.ExitStatus, 1);
    const std::string Failure = RunsWindowsProgram() ? "I/O error 6" : "I/O error 105";
    EXPECT_TRUE(std::regex_match(Run.Error, ReportPattern(Failure, Link.filename().string()))) << Run.Error;
}

}  // namespace
