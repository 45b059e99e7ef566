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

// In the child: puts Descriptor at Target, or closes Target for -1.
void Place(int Descriptor, int Target) {
    if (Descriptor < 0) {
        close(Target);
    } else if (dup2(Descriptor, Target) < 0) {
        _exit(126);
    }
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
    const pid_t Child = fork();
    if (Child == 0) {
        _exit(HideProc() ? 0 : 1);
    }
    int Status = 0;
    return Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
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

RunResult RunProgram(const RunRequest& Request) {
    const std::string Program = Request.Program.empty() ? ProgramUnderTest() : Request.Program;
    const std::string Launcher = Request.Launcher.value_or(DefaultLauncher());
    // A start through a descriptor hands the program the descriptor at
    // ProgramDescriptor, opened here and placed there in the child.
    int ProgramFile = -1;
    std::string Executed = Program;
    std::string Argument0 = Request.Argument0;
    if (Request.Start != StartKind::ByPath) {
        if (!Launcher.empty()) {
            throw std::runtime_error("a start through a descriptor takes no launcher");
        }
        ProgramFile = open(Program.c_str(), O_RDONLY | O_CLOEXEC);
        if (ProgramFile < 0) {
            throw std::runtime_error("cannot open the program " + Program);
        }
        Executed = Request.DescriptorPath.empty() ? "/dev/fd/" + std::to_string(Request.ProgramDescriptor)
                                                  : Request.DescriptorPath;
    }

    Pipe InputPipe;
    Pipe OutputPipe;
    Pipe ErrorPipe = MakePipe();
    std::string InputFile;
    std::string OutputFile;
    int ChildInput = -1;
    int ChildOutput = -1;

    switch (Request.In) {
        case InputKind::Pipe:
        case InputKind::NonBlockingPipe:
            InputPipe = MakePipe();
            ChildInput = InputPipe.Read;
            break;
        case InputKind::File:
            InputFile = TemporaryFile(Request.Input);
            ChildInput = open(InputFile.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        case InputKind::DevNull: ChildInput = open("/dev/null", O_RDONLY | O_CLOEXEC); break;
        case InputKind::Directory: ChildInput = open("/tmp", O_RDONLY | O_CLOEXEC); break;
        case InputKind::WriteOnlyFile:
            InputFile = TemporaryFile(Request.Input);
            ChildInput = open(InputFile.c_str(), O_WRONLY | O_CLOEXEC);
            break;
        case InputKind::Closed: break;
    }
    switch (Request.Out) {
        case OutputKind::Pipe:
        case OutputKind::NonBlockingPipe:
        case OutputKind::PipeWithNoReader:
            OutputPipe = MakePipe();
            ChildOutput = OutputPipe.Write;
            break;
        case OutputKind::File:
        case OutputKind::ReadOnlyFile:
            OutputFile = TemporaryFile("");
            ChildOutput = open(OutputFile.c_str(),
                               (Request.Out == OutputKind::File ? O_WRONLY | O_TRUNC : O_RDONLY) | O_CLOEXEC);
            break;
        case OutputKind::DevNull: ChildOutput = open("/dev/null", O_WRONLY | O_CLOEXEC); break;
        case OutputKind::DevFull: ChildOutput = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
        case OutputKind::WriteSealedFile:
            ChildOutput = memfd_create("column-minima-output", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            if (ChildOutput < 0 || fcntl(ChildOutput, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
                throw std::runtime_error("sealed memory file");
            }
            break;
        case OutputKind::HungUpTerminal: ChildOutput = HungUpTerminal(); break;
        case OutputKind::Closed: break;
    }
    if (Request.Out == OutputKind::PipeWithNoReader) {
        CloseIfOpen(OutputPipe.Read);
    }
    if (Request.In == InputKind::NonBlockingPipe) {
        fcntl(ChildInput, F_SETFL, O_NONBLOCK);
    }
    if (Request.Out == OutputKind::NonBlockingPipe) {
        fcntl(ChildOutput, F_SETFL, O_NONBLOCK);
    }
    if (Request.OutputPipeSize > 0 && fcntl(ChildOutput, F_SETPIPE_SZ, Request.OutputPipeSize) < 0) {
        throw std::runtime_error("pipe size");
    }

    // The launcher's words and the program, made ready before the child
    // exists.
    std::vector<std::string> LauncherWords = StartCommand(Launcher, Program);
    std::vector<char*> LauncherCommand;
    for (std::string& Word : LauncherWords) {
        LauncherCommand.push_back(Word.data());
    }
    LauncherCommand.push_back(nullptr);

    const pid_t Child = fork();
    if (Child == 0) {
        // Descriptors above 2 are close-on-exec, so the program sees only its
        // three standard streams, each as the request says.
        Place(ChildInput, 0);
        Place(ChildOutput, 1);
        Place(ErrorPipe.Write, 2);
        signal(SIGPIPE, SIG_DFL);
        if ((Request.WithoutProc && !HideProc()) ||
            (Request.WorkingFolder >= 0 && fchdir(Request.WorkingFolder) != 0)) {
            _exit(126);
        }
        if (Request.OutputWriteErrno != 0 && !RefuseOutputWrites(Request.OutputWriteErrno)) {
            _exit(126);
        }
        if (Request.FileSizeLimit > 0) {
            const rlimit Limit{static_cast<rlim_t>(Request.FileSizeLimit),
                               static_cast<rlim_t>(Request.FileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &Limit);
        }
        if (ProgramFile >= 0) {
            if (dup2(ProgramFile, Request.ProgramDescriptor) < 0 ||
                fcntl(Request.ProgramDescriptor, F_SETFD, Request.DescriptorStaysOpen ? 0 : FD_CLOEXEC) !=
                    0) {
                _exit(126);
            }
            // {pid} in the path stands for the program's own process.
            char Path[8192];
            const std::size_t Own = Executed.find("{pid}");
            if (Own != std::string::npos) {
                std::snprintf(Path, sizeof Path, "%s%d%s", Executed.substr(0, Own).c_str(), getpid(),
                              Executed.substr(Own + 5).c_str());
                Executed = Path;
            }
            char* const Arguments[] = {Argument0.empty() ? Executed.data() : Argument0.data(), nullptr};
            if (Request.Start == StartKind::ByDescriptor) {
                fexecve(Request.ProgramDescriptor, Arguments, environ);
            } else {
                execv(Executed.c_str(), Arguments);
            }
        } else if (!Launcher.empty()) {
            execvp(LauncherCommand[0], LauncherCommand.data());
        } else {
            execlp(Program.c_str(), Argument0.empty() ? Program.c_str() : Argument0.c_str(),
                   static_cast<char*>(nullptr));
        }
        _exit(127);
    }

    // The parent keeps only its own ends.
    CloseIfOpen(ProgramFile);
    if (ChildInput != InputPipe.Read) {
        CloseIfOpen(ChildInput);
    }
    CloseIfOpen(InputPipe.Read);
    if (ChildOutput != OutputPipe.Write) {
        CloseIfOpen(ChildOutput);
    }
    CloseIfOpen(OutputPipe.Write);
    CloseIfOpen(ErrorPipe.Write);

    if (Request.OnStart) {
        Request.OnStart(Child);
    }

    RunResult Result;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Request.TimeoutSeconds);
    const auto InputTime =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Request.InputDelayMilliseconds);
    const auto OutputTime =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(Request.OutputDelayMilliseconds);
    std::size_t InputSent = 0;
    // Once all input is written its pipe is closed, or held open until the
    // program has ended.
    int HeldInput = -1;
    const auto InputWritten = [&] {
        if (Request.KeepInputOpen) {
            std::swap(HeldInput, InputPipe.Write);
        } else {
            CloseIfOpen(InputPipe.Write);
        }
    };
    if (InputPipe.Write >= 0) {
        fcntl(InputPipe.Write, F_SETFL, O_NONBLOCK);
        if (Request.Input.empty() && Request.InputDelayMilliseconds == 0) {
            InputWritten();
        }
    }
    signal(SIGPIPE, SIG_IGN);

    while (OutputPipe.Read >= 0 || ErrorPipe.Read >= 0 || InputPipe.Write >= 0) {
        const auto Now = std::chrono::steady_clock::now();
        if (Now > Deadline) {
            Result.TimedOut = true;
            kill(Child, SIGKILL);
            break;
        }
        std::vector<pollfd> Watched;
        const bool InputDue = Now >= InputTime;
        if (InputPipe.Write >= 0 && InputDue) {
            Watched.push_back({InputPipe.Write, POLLOUT, 0});
        }
        if (OutputPipe.Read >= 0 && Now >= OutputTime) {
            Watched.push_back({OutputPipe.Read, POLLIN, 0});
        }
        if (ErrorPipe.Read >= 0) {
            Watched.push_back({ErrorPipe.Read, POLLIN, 0});
        }
        poll(Watched.data(), Watched.size(), 20);
        for (const pollfd& Entry : Watched) {
            if (Entry.revents == 0) {
                continue;
            }
            if (Entry.fd == InputPipe.Write) {
                const ssize_t Count = write(InputPipe.Write, Request.Input.data() + InputSent,
                                            Request.Input.size() - InputSent);
                if (Count > 0) {
                    InputSent += static_cast<std::size_t>(Count);
                }
                if (Count < 0 && errno != EAGAIN) {
                    InputSent = Request.Input.size();  // the program stopped reading
                }
                if (InputSent == Request.Input.size()) {
                    InputWritten();
                }
                continue;
            }
            char Block[65536];
            const ssize_t Count = read(Entry.fd, Block, sizeof Block);
            if (Count <= 0) {
                CloseIfOpen(Entry.fd == OutputPipe.Read ? OutputPipe.Read : ErrorPipe.Read);
                continue;
            }
            (Entry.fd == OutputPipe.Read ? Result.Output : Result.Error)
                .append(Block, static_cast<std::size_t>(Count));
        }
        if (Request.OutputLimit > 0 && Result.Output.size() + Result.Error.size() > Request.OutputLimit) {
            Result.OutputCapped = true;
            kill(Child, SIGKILL);
            break;
        }
    }
    CloseIfOpen(InputPipe.Write);
    CloseIfOpen(HeldInput);
    CloseIfOpen(OutputPipe.Read);
    CloseIfOpen(ErrorPipe.Read);

    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    Result.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    if (!OutputFile.empty()) {
        Result.Output = ReadWholeFile(OutputFile);
        unlink(OutputFile.c_str());
    }
    if (!InputFile.empty()) {
        unlink(InputFile.c_str());
    }
    return Result;
}
