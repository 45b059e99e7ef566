// Every program a test starts, started one way: each of its descriptors as
// a plan says, in a process group of its own (a session, on a terminal), and
// ended with everything it started, never waited on without a deadline. A
// program a launcher (strace, an emulator) runs is in the same group.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

using Deadline = std::chrono::steady_clock::time_point;

// What the child's descriptor Target is: Source, a descriptor of this
// process (a pipe's end, a file, a terminal, /dev/null), or closed for -1.
// Target stays open across the start unless CloseOnStart. A descriptor the
// plan does not name is the child's only if it was opened without
// close-on-exec, as the tests open none.
struct Placement {
    int Target;
    int Source;
    bool CloseOnStart = false;
};

struct Launch {
    // The file started: a path, or a name looked up on PATH; "{pid}" in it
    // stands for the child's own process.
    std::string Executed;
    // argv, argv[0] first.
    std::vector<std::string> Arguments;
    std::vector<Placement> Descriptors;
    // Started through this descriptor of the child (fexecve) rather than by
    // Executed, if not -1.
    int ExecutedDescriptor = -1;
    // A terminal's own side, made the controlling terminal of a session of
    // the child's own, if not -1.
    int ControllingTerminal = -1;
    // Done in the child once its descriptors are placed, just before the
    // start; false ends the child with status 126.
    std::function<bool()> Prepare;
};

// The exit status of a process that was ended by a signal.
constexpr int EndedBySignal = -1;

class ChildProcess {
public:
    // Returns once the child has started its program or failed to (status
    // 127 for a file that could not be started); throws when no child could
    // be made.
    explicit ChildProcess(const Launch& Plan);
    // Ends the whole group, as End does.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Id() const { return Process; }
    // The exit status (EndedBySignal for a signal), once the child has
    // ended; nothing while it runs. Never waits.
    std::optional<int> Status();
    // Waits until the child ends or Limit passes; true when it ended.
    bool WaitUntil(Deadline Limit);
    // Kills every process of the group, and waits (a few seconds at most)
    // for the child. False when something of the group outlived that.
    bool End();

private:
    pid_t Process = -1;
    std::optional<int> Ended;
    bool Reaped = false;
};

// Deadline from now.
Deadline In(std::chrono::milliseconds Time);
