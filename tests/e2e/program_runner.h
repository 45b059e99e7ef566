// Runs the built program as a user would: standard input and output on
// pipes, files, devices or closed, and collects what it wrote.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// WriteOnlyFile and ReadOnlyFile are streams opened the wrong way round, as
// "column-minima 0>file" and "column-minima 1<file" open them.
enum class InputKind { Pipe, NonBlockingPipe, File, DevNull, Closed, Directory, WriteOnlyFile };
enum class OutputKind {
    Pipe,
    NonBlockingPipe,
    File,
    DevNull,
    DevFull,
    Closed,
    PipeWithNoReader,
    ReadOnlyFile,
    WriteSealedFile,  // a memory file sealed against writing: every write is refused
    HungUpTerminal    // a terminal whose other side was closed before the program starts
};

// How the system is asked to start the program: by its path, or through a
// descriptor open on its file, named by a path (/dev/fd/N, /proc/self/fd/N,
// a link to one) or handed over whole (fexecve).
enum class StartKind { ByPath, ByDescriptorPath, ByDescriptor };

struct RunRequest {
    std::string Input;
    InputKind In = InputKind::Pipe;
    OutputKind Out = OutputKind::Pipe;
    // The program's path, or a name to look up on PATH; empty for the
    // program under test.
    std::string Program;
    // The program's argv[0], when it is not the path it is started by; a
    // launcher gives the program one of its own.
    std::string Argument0;
    // What starts the program (Wine, for a Windows program; an emulator, for
    // a program of another machine); by default the launcher
    // COLUMN_MINIMA_LAUNCHER names, if any. Empty for none. Its arguments
    // follow its name, each after a space.
    std::optional<std::string> Launcher;
    // Other than ByPath, the system itself must start the program: no
    // launcher. Its file is open at ProgramDescriptor in the program, which
    // is started by DescriptorPath ("/dev/fd/10" unless told; {pid} in it
    // stands for the program's own process) or by the descriptor itself. The
    // descriptor is closed as the program starts unless it is to stay open
    // in the program.
    StartKind Start = StartKind::ByPath;
    int ProgramDescriptor = 10;
    std::string DescriptorPath;
    bool DescriptorStaysOpen = false;
    // A descriptor of the folder the program starts in; -1 for the test's.
    int WorkingFolder = -1;
    // The program runs in a mount namespace of its own with no /proc
    // mounted; see ProcCanBeHidden.
    bool WithoutProc = false;
    // A size limit for files the program writes, in bytes; 0 for none.
    long FileSizeLimit = 0;
    // Input is held back until InputDue, if given, says it is due: so that
    // the program meets an empty pipe.
    std::function<bool()> InputDue;
    // An output pipe of this many bytes (0 for the system's default), read
    // only once OutputDue, if given, says so: so that the program meets a
    // full pipe.
    int OutputPipeSize = 0;
    std::function<bool()> OutputDue;
    // Every write to standard output fails with this errno (0 for none),
    // as the system refuses it.
    int OutputWriteErrno = 0;
    // The input pipe stays open once the input is written, until the program
    // ends: the program never meets the end of its input.
    bool KeepInputOpen = false;
    // Called with the program's process as soon as it is started, before any
    // input is written or the input pipe closed.
    std::function<void(pid_t)> OnStart;
    int TimeoutSeconds = 60;
    // The run is stopped once standard output and error together pass this
    // many bytes on their pipes; 0 for no cap.
    std::size_t OutputLimit = 0;
};

struct RunResult {
    int ExitStatus = -1;  // -1 when the program did not exit normally
    bool TimedOut = false;
    bool OutputCapped = false;  // stopped at RunRequest::OutputLimit
    std::string Output;         // standard output, whatever it was
    std::string Error;
};

RunResult RunProgram(const RunRequest& Request);

// The launcher COLUMN_MINIMA_LAUNCHER names ("" for none): Wine, for the
// Windows program, or an emulator such as qemu-aarch64, for a program of
// another machine (with QEMU_LD_PREFIX naming that machine's libraries).
std::string DefaultLauncher();
bool RunsUnderLauncher();
// The command that starts Program through Launcher: the launcher's words,
// split at spaces, then the program.
std::vector<std::string> StartCommand(const std::string& Launcher, const std::string& Program);
// The program under test is a Windows program, run under Wine. A few
// expectations differ there; the tests say so beside the case.
bool RunsWindowsProgram();

// Every byte of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& Path);

// Whether this process may hide /proc from a program it starts (in a mount
// namespace of the program's own).
bool ProcCanBeHidden();

// The program under test, and the file name its failure report names:
// the program COLUMN_MINIMA_PROGRAM names, or with the variable unset the
// program of the build these tests belong to. Throws, failing the case,
// when that names no file.
std::string ProgramUnderTest();
std::string ProgramFileName();
// COLUMN_MINIMA_PROGRAM is unset: the tests run the program of their build.
bool TestsTheProgramOfThisBuild();

// What the build adds to the program of this build, when that is the program
// under test: a coverage build's program allocates and writes its counts as
// it ends, and a sanitized program's runtime reads its path in /proc. A few
// runs cannot hold for them.
enum class Instrumentation { None, Coverage, Sanitizers };
Instrumentation ProgramInstrumentation();
