/*
 * Runs a command through the shell and collects its output over a pipe, with one deadline covering
 * both the reading and the wait for its exit. The Windows variant runs nothing and returns the
 * default result.
 */
#include "support/shell_command.h"

#if defined(_WIN32)

// A Windows test program runs under Wine, which cannot start the commands:
// they are this machine's own programs.
CommandResult RunCommand(const std::string&, std::chrono::seconds) { return {}; }

#else

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/child_process.h"

CommandResult RunCommand(const std::string& Command, std::chrono::seconds Limit) {
    const Deadline End = In(Limit);
    int Output[2];
    if (pipe2(Output, O_CLOEXEC) != 0) {
        return {};
    }
    ChildProcess Shell({.Executed = "/bin/sh",
                        .Arguments = {"sh", "-c", Command},
                        .Descriptors = {{0, 0}, {1, Output[1]}, {2, 2}}});
    // Otherwise this process would hold a write end open and read would never report the end of
    // output.
    close(Output[1]);
    CommandResult Result;
    pollfd Entry{Output[0], POLLIN, 0};
    for (;;) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(End - std::chrono::steady_clock::now());
        // Recomputed each round, so an interrupted poll does not extend the limit. Time running
        // out gives 0, which ends the loop like end of file and keeps the output so far.
        const int Ready = Left.count() > 0 ? poll(&Entry, 1, static_cast<int>(Left.count())) : 0;
        char Block[4096];
        const ssize_t Count = Ready > 0 ? read(Output[0], Block, sizeof Block) : Ready;
        if (Count > 0) {
            Result.Output.append(Block, static_cast<std::size_t>(Count));
        } else if (Count == 0 || errno != EINTR) {
            break;  // the end of its output, or of its time
        }
    }
    close(Output[0]);
    if (Shell.WaitUntil(End)) {
        Result.Status = Shell.Status().value_or(-1);
    }
    return Result;
}

#endif
