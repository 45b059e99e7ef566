#include "e2e/program_runner.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"

namespace {

struct Pipe {
    int Read = -1;
    int Write = -1;
};

Pipe MakePipe() {
    int Ends[2];
    if (pipe2(Ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    return {Ends[0], Ends[1]};
}

void CloseIfOpen(int& Descriptor) {
    if (Descriptor >= 0) {
        close(Descriptor);
        Descriptor = -1;
    }
}

std::string TemporaryFile(const std::string& Contents) {
    char Name[] = "/tmp/column-minima-e2e-XXXXXX";
    const int Descriptor = mkstemp(Name);
    if (Descriptor < 0 ||
        write(Descriptor, Contents.data(), Contents.size()) != static_cast<ssize_t>(Contents.size())) {
        throw std::runtime_error("temporary file");
    }
    close(Descriptor);
    return Name;
}

// In the child: from now on the system refuses every write to descriptor 1
// with Errno, whatever file it is, through a system-call filter that the
// program inherits. False when the filter cannot be set.
bool RefuseOutputWrites(int Errno) {
#if defined(__x86_64__)
    constexpr std::uint32_t ThisMachine = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t ThisMachine = AUDIT_ARCH_AARCH64;
#else
#error "which system calls to refuse is told for x86-64 and arm64 only"
#endif
    // The low half of the descriptor argument.
    constexpr std::size_t Descriptor =
        offsetof(seccomp_data, args[0]) + (std::endian::native == std::endian::big ? 4 : 0);
    sock_filter Filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ThisMachine, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, Descriptor),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(Errno) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog Program{static_cast<unsigned short>(std::size(Filter)), Filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &Program) == 0;
}

// In the child: from now on this process and what it starts have a mount
// namespace of their own, with no /proc. False where that is not allowed.
bool HideProc() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    // Each /proc mounted over another, until none is left.
    while (umount2("/proc", MNT_DETACH) == 0) {
    }
    return access("/proc/self", F_OK) != 0;
}

// A terminal for writing, already hung up: its other side is closed.
int HungUpTerminal() {
    char Name[64];
    const int Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0 ||
        ptsname_r(Master, Name, sizeof Name) != 0) {
        throw std::runtime_error("pseudo-terminal");
    }
    const int Terminal = open(Name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    close(Master);
    if (Terminal < 0) {
        throw std::runtime_error("pseudo-terminal");
    }
    return Terminal;
}

// The words of a command line, split at spaces.
std::vector<std::string> Words(const std::string& Line) {
    std::vector<std::string> Split;
    for (std::size_t Start = 0; Start < Line.size();) {
        const std::size_t End = std::min(Line.find(' ', Start), Line.size());
        if (End > Start) {
            Split.push_back(Line.substr(Start, End - Start));
        }
        Start = End + 1;
    }
    return Split;
}

}  // namespace

std::string ReadWholeFile(const std::string& Path) {
    std::string Contents;
    const int Descriptor = open(Path.c_str(), O_RDONLY);
    char Block[65536];
    ssize_t Count = 0;
    while (Descriptor >= 0 && (Count = read(Descriptor, Block, sizeof Block)) > 0) {
        Contents.append(Block, static_cast<std::size_t>(Count));
    }
    if (Descriptor >= 0) {
        close(Descriptor);
    }
    return Contents;
}

std::string DefaultLauncher() {
    const char* Launcher = std::getenv("COLUMN_MINIMA_LAUNCHER");
    return Launcher != nullptr ? Launcher : "";
}

bool ProcCanBeHidden() {
    ChildProcess Child({.Executed = "true", .Arguments = {"true"}, .Prepare = HideProc});
    return Child.WaitUntil(In(std::chrono::seconds(30))) && Child.Status() == 0;
}

bool RunsUnderLauncher() { return !DefaultLauncher().empty(); }

std::vector<std::string> StartCommand(const std::string& Launcher, const std::string& Program) {
    std::vector<std::string> Command = Words(Launcher);
    Command.push_back(Program);
    return Command;
}

namespace {

// The program the variable names, or the program of this build.
std::string ChosenProgram() {
    const char* Chosen = std::getenv("COLUMN_MINIMA_PROGRAM");
    return Chosen != nullptr ? Chosen : COLUMN_MINIMA_BUILT_PROGRAM;
}

}  // namespace

bool RunsWindowsProgram() { return ChosenProgram().ends_with(".exe"); }

std::string ProgramUnderTest() {
    const std::string Program = ChosenProgram();
    // A variable that names no program fails the case: a suite that ran
    // nothing must not pass for one that tested a program.
    if (Program.empty() || !std::filesystem::is_regular_file(Program)) {
        throw std::runtime_error("COLUMN_MINIMA_PROGRAM names no program: '" + Program + "'");
    }
    return Program;
}

bool TestsTheProgramOfThisBuild() { return std::getenv("COLUMN_MINIMA_PROGRAM") == nullptr; }

// The tests are built as the program of their build is.
#if defined(__SANITIZE_ADDRESS__)  // GCC's word for it
#define SANITIZED_BUILD
#elif defined(__has_feature)  // clang's
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD
#endif
#endif
Instrumentation ProgramInstrumentation() {
    if (!TestsTheProgramOfThisBuild()) {
        return Instrumentation::None;
    }
#if defined(COLUMN_MINIMA_COVERAGE)
    return Instrumentation::Coverage;
#elif defined(SANITIZED_BUILD)
    return Instrumentation::Sanitizers;
#else
    return Instrumentation::None;
#endif
}

std::string ProgramFileName() {
    const std::string Program = ProgramUnderTest();
    return Program.substr(Program.rfind('/') + 1);
}

namespace {

// The run's descriptors: the program's ends, this side's, and the files the
// run made; all closed, and the files removed, with the run.
struct RunStreams {
    Pipe Input;
    Pipe Output;
    Pipe Error = MakePipe();
    int ChildInput = -1;
    int ChildOutput = -1;
    int ProgramFile = -1;
    int HeldInput = -1;  // the input pipe, all input written, held open
    std::string InputFile;
    std::string OutputFile;

    RunStreams() = default;
    RunStreams(const RunStreams&) = delete;
    RunStreams& operator=(const RunStreams&) = delete;
    ~RunStreams() {
        for (int* Descriptor : {&Input.Read, &Input.Write, &Output.Read, &Output.Write, &Error.Read,
                                &Error.Write, &ChildInput, &ChildOutput, &ProgramFile, &HeldInput}) {
            CloseIfOpen(*Descriptor);
        }
        for (const std::string* File : {&InputFile, &OutputFile}) {
            if (!File->empty()) {
                unlink(File->c_str());
            }
        }
    }
};

// What the program's standard input is.
void OpenInput(const RunRequest& Request, RunStreams& Streams) {
    int& Input = Streams.ChildInput;
    switch (Request.In) {
        case InputKind::Pipe:
        case InputKind::NonBlockingPipe:
            Streams.Input = MakePipe();
            std::swap(Input, Streams.Input.Read);
            break;
        case InputKind::File:
        case InputKind::WriteOnlyFile:
            Streams.InputFile = TemporaryFile(Request.Input);
            Input = open(Streams.InputFile.c_str(),
                         (Request.In == InputKind::File ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            break;
        case InputKind::DevNull: Input = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
        case InputKind::Directory: Input = open("/tmp", O_RDONLY | O_CLOEXEC); break;
        case InputKind::Closed: break;
    }
    if (Request.In == InputKind::NonBlockingPipe) {
        fcntl(Input, F_SETFL, O_NONBLOCK);
    }
    if (Streams.Input.Write >= 0) {
        fcntl(Streams.Input.Write, F_SETFL, O_NONBLOCK);
    }
}

// What the program's standard output is.
void OpenOutput(const RunRequest& Request, RunStreams& Streams) {
    int& Output = Streams.ChildOutput;
    switch (Request.Out) {
        case OutputKind::Pipe:
        case OutputKind::NonBlockingPipe:
        case OutputKind::PipeWithNoReader:
            Streams.Output = MakePipe();
            std::swap(Output, Streams.Output.Write);
            break;
        case OutputKind::File:
        case OutputKind::ReadOnlyFile:
            Streams.OutputFile = TemporaryFile("");
            Output = open(Streams.OutputFile.c_str(),
                          (Request.Out == OutputKind::File ? O_WRONLY | O_TRUNC : O_RDONLY) | O_CLOEXEC);
            break;
        case OutputKind::DevNull: Output = open("/dev/null", O_WRONLY | O_CLOEXEC); break;
        case OutputKind::DevFull: Output = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
        case OutputKind::WriteSealedFile:
            Output = memfd_create("column-minima-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            if (Output < 0 || fcntl(Output, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
                throw std::runtime_error("sealed memory file");
            }
            break;
        case OutputKind::HungUpTerminal: Output = HungUpTerminal(); break;
        case OutputKind::Closed: break;
    }
    if (Request.Out == OutputKind::PipeWithNoReader) {
        CloseIfOpen(Streams.Output.Read);
    }
    if (Request.Out == OutputKind::NonBlockingPipe) {
        fcntl(Output, F_SETFL, O_NONBLOCK);
    }
    if (Request.OutputPipeSize > 0 && fcntl(Output, F_SETPIPE_SZ, Request.OutputPipeSize) < 0) {
        throw std::runtime_error("pipe size");
    }
}

// In the child, just before the start: the settings the request asks for.
bool PrepareRun(const RunRequest& Request) {
    if ((Request.WithoutProc && !HideProc()) ||
        (Request.WorkingFolder >= 0 && fchdir(Request.WorkingFolder) != 0) ||
        (Request.OutputWriteErrno != 0 && !RefuseOutputWrites(Request.OutputWriteErrno))) {
        return false;
    }
    if (Request.FileSizeLimit > 0) {
        const rlimit Limit{static_cast<rlim_t>(Request.FileSizeLimit),
                           static_cast<rlim_t>(Request.FileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &Limit);
    }
    return true;
}

// How the program is started: by its path, or through the launcher, or
// through a descriptor open on its file at ProgramDescriptor, placed there
// in the child (and closed as it starts unless it is to stay open).
Launch StartOf(const RunRequest& Request, RunStreams& Streams) {
    const std::string Program = Request.Program.empty() ? ProgramUnderTest() : Request.Program;
    const std::string Launcher = Request.Launcher.value_or(DefaultLauncher());
    Launch Plan{.Executed = Program, .Arguments = {Request.Argument0.empty() ? Program : Request.Argument0}};
    if (Request.Start != StartKind::ByPath) {
        if (!Launcher.empty()) {
            throw std::runtime_error("a start through a descriptor takes no launcher");
        }
        Streams.ProgramFile = open(Program.c_str(), O_RDONLY | O_CLOEXEC);
        if (Streams.ProgramFile < 0) {
            throw std::runtime_error("cannot open the program " + Program);
        }
        Plan.Descriptors.push_back(
            {Request.ProgramDescriptor, Streams.ProgramFile, !Request.DescriptorStaysOpen});
        Plan.Executed = Request.DescriptorPath.empty()
                            ? "/dev/fd/" + std::to_string(Request.ProgramDescriptor)
                            : Request.DescriptorPath;
        Plan.Arguments = {Request.Argument0.empty() ? Plan.Executed : Request.Argument0};
        Plan.ExecutedDescriptor = Request.Start == StartKind::ByDescriptor ? Request.ProgramDescriptor : -1;
    } else if (!Launcher.empty()) {
        Plan.Arguments = StartCommand(Launcher, Program);
        Plan.Executed = Plan.Arguments.front();
    }
    return Plan;
}

// This side of a run: the input written as it is due, output and error
// collected, until every pipe is closed, the time is up or the output passes
// its cap.
class Exchange {
public:
    Exchange(const RunRequest& Asked, RunStreams& Ends, RunResult& Got)
        : Request(Asked), Streams(Ends), Result(Got) {}

    void Run(Deadline Limit) {
        if (Streams.Input.Write >= 0 && Request.Input.empty() && !Request.InputDue) {
            InputWritten();
        }
        while (Streams.Output.Read >= 0 || Streams.Error.Read >= 0 || Streams.Input.Write >= 0) {
            if (std::chrono::steady_clock::now() > Limit) {
                Result.TimedOut = true;
                return;
            }
            // Once due, each stays due.
            InputDue = InputDue || !Request.InputDue || Request.InputDue();
            OutputDue = OutputDue || !Request.OutputDue || Request.OutputDue();
            std::vector<pollfd> Watched;
            if (Streams.Input.Write >= 0 && InputDue) {
                Watched.push_back({Streams.Input.Write, POLLOUT, 0});
            }
            if (Streams.Output.Read >= 0 && OutputDue) {
                Watched.push_back({Streams.Output.Read, POLLIN, 0});
            }
            if (Streams.Error.Read >= 0) {
                Watched.push_back({Streams.Error.Read, POLLIN, 0});
            }
            poll(Watched.data(), Watched.size(), 20);
            for (const pollfd& Entry : Watched) {
                if (Entry.revents != 0) {
                    Entry.fd == Streams.Input.Write ? WriteInput() : Collect(Entry.fd);
                }
            }
            if (Request.OutputLimit > 0 && Result.Output.size() + Result.Error.size() > Request.OutputLimit) {
                Result.OutputCapped = true;
                return;
            }
        }
    }

private:
    // Once all input is written its pipe is closed, or held open until the
    // program has ended.
    void InputWritten() {
        if (Request.KeepInputOpen) {
            std::swap(Streams.HeldInput, Streams.Input.Write);
        } else {
            CloseIfOpen(Streams.Input.Write);
        }
    }

    void WriteInput() {
        const ssize_t Count =
            write(Streams.Input.Write, Request.Input.data() + InputSent, Request.Input.size() - InputSent);
        if (Count > 0) {
            InputSent += static_cast<std::size_t>(Count);
        }
        if (Count < 0 && errno != EAGAIN) {
            InputSent = Request.Input.size();  // the program stopped reading
        }
        if (InputSent == Request.Input.size()) {
            InputWritten();
        }
    }

    void Collect(int Descriptor) {
        char Block[65536];
        const ssize_t Count = read(Descriptor, Block, sizeof Block);
        if (Count <= 0) {
            CloseIfOpen(Descriptor == Streams.Output.Read ? Streams.Output.Read : Streams.Error.Read);
            return;
        }
        (Descriptor == Streams.Output.Read ? Result.Output : Result.Error)
            .append(Block, static_cast<std::size_t>(Count));
    }

    const RunRequest& Request;
    RunStreams& Streams;
    RunResult& Result;
    std::size_t InputSent = 0;
    bool InputDue = false;
    bool OutputDue = false;
};

}  // namespace

RunResult RunProgram(const RunRequest& Request) {
    RunStreams Streams;
    OpenInput(Request, Streams);
    OpenOutput(Request, Streams);
    Launch Plan = StartOf(Request, Streams);
    // The program sees only its three standard streams, each as the request
    // says, and the descriptor it is started through.
    Plan.Descriptors.insert(Plan.Descriptors.begin(),
                            {{0, Streams.ChildInput}, {1, Streams.ChildOutput}, {2, Streams.Error.Write}});
    Plan.Prepare = [&Request] { return PrepareRun(Request); };
    signal(SIGPIPE, SIG_IGN);
    const Deadline Limit = In(std::chrono::seconds(Request.TimeoutSeconds));
    ChildProcess Child(Plan);
    // The parent keeps only its own ends.
    for (int* Descriptor :
         {&Streams.ChildInput, &Streams.ChildOutput, &Streams.Error.Write, &Streams.ProgramFile}) {
        CloseIfOpen(*Descriptor);
    }
    if (Request.OnStart) {
        Request.OnStart(Child.Id());
    }
    RunResult Result;
    Exchange(Request, Streams, Result).Run(Limit);
    CloseIfOpen(Streams.Input.Write);
    CloseIfOpen(Streams.HeldInput);
    CloseIfOpen(Streams.Output.Read);
    CloseIfOpen(Streams.Error.Read);
    if (!Result.OutputCapped && !Child.WaitUntil(Limit)) {
        Result.TimedOut = true;
    }
    const std::optional<int> Status = Child.Status();
    Result.ExitStatus = Status.value_or(EndedBySignal);
    // Whatever the run started ends with it.
    if (!Child.End()) {
        throw std::runtime_error("a process of the run outlived its end");
    }
    if (!Streams.OutputFile.empty()) {
        Result.Output = ReadWholeFile(Streams.OutputFile);
    }
    return Result;
}
