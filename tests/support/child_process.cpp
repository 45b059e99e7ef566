#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long a killed group may take to be gone.
constexpr auto EndPatience = 10s;

// In the child: each descriptor as the plan says. The sources are first
// moved above every target, so that placing one never overwrites another's
// source.
void PlaceDescriptors(const std::vector<Placement>& Plan) {
    int Above = 3;
    for (const Placement& Entry : Plan) {
        Above = std::max(Above, Entry.Target + 1);
    }
    std::vector<int> Moved;
    for (const Placement& Entry : Plan) {
        Moved.push_back(Entry.Source < 0 ? -1 : fcntl(Entry.Source, F_DUPFD_CLOEXEC, Above));
        if (Entry.Source >= 0 && Moved.back() < 0) {
            _exit(126);
        }
    }
    for (std::size_t Index = 0; Index < Plan.size(); ++Index) {
        const Placement& Entry = Plan[Index];
        if (Moved[Index] < 0) {
            close(Entry.Target);
        } else if (dup2(Moved[Index], Entry.Target) < 0 ||
                   fcntl(Entry.Target, F_SETFD, Entry.CloseOnStart ? FD_CLOEXEC : 0) != 0) {
            _exit(126);
        }
    }
}

// In the child: a group of its own, or a session with the terminal, and
// killed with the test should the test itself be killed.
void Detach(const Launch& Plan, pid_t Parent) {
    if (Plan.ControllingTerminal >= 0) {
        if (setsid() < 0 || ioctl(Plan.ControllingTerminal, TIOCSCTTY, 0) != 0) {
            _exit(126);
        }
    } else if (setpgid(0, 0) != 0) {
        _exit(126);
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != Parent) {
        _exit(126);
    }
    // The tests ignore SIGPIPE; the program gets the default.
    signal(SIGPIPE, SIG_DFL);
    sigset_t None;
    sigemptyset(&None);
    sigprocmask(SIG_SETMASK, &None, nullptr);
}

[[noreturn]] void Start(const Launch& Plan, std::vector<char*>& Arguments, pid_t Parent) {
    Detach(Plan, Parent);
    PlaceDescriptors(Plan.Descriptors);
    if (Plan.Prepare && !Plan.Prepare()) {
        _exit(126);
    }
    std::string Executed = Plan.Executed;
    if (const std::size_t Own = Executed.find("{pid}"); Own != std::string::npos) {
        Executed.replace(Own, 5, std::to_string(getpid()));
    }
    if (Plan.ExecutedDescriptor >= 0) {
        fexecve(Plan.ExecutedDescriptor, Arguments.data(), environ);
    } else {
        execvp(Executed.c_str(), Arguments.data());
    }
    _exit(127);
}

// Whether a process of Group still runs (one that has ended but is not yet
// reaped does not).
bool GroupRuns(pid_t Group) {
    DIR* Processes = opendir("/proc");
    bool Runs = false;
    while (const dirent* Entry = Processes != nullptr && !Runs ? readdir(Processes) : nullptr) {
        std::ifstream Stat(std::string("/proc/") + Entry->d_name + "/stat");
        std::string Line;
        if (!std::getline(Stat, Line) || Line.rfind(')') == std::string::npos) {
            continue;
        }
        // After the name: state, parent, group.
        char State = 'X';
        long ParentId = 0;
        long GroupId = 0;
        Runs = std::sscanf(Line.c_str() + Line.rfind(')') + 1, " %c %ld %ld", &State, &ParentId, &GroupId) ==
                   3 &&
               GroupId == Group && State != 'Z' && State != 'X';
    }
    if (Processes != nullptr) {
        closedir(Processes);
    }
    return Runs;
}

}  // namespace

Deadline In(std::chrono::milliseconds Time) { return std::chrono::steady_clock::now() + Time; }

ChildProcess::ChildProcess(const Launch& Plan) {
    std::vector<std::string> Words = Plan.Arguments;
    std::vector<char*> Arguments;
    for (std::string& Word : Words) {
        Arguments.push_back(Word.data());
    }
    Arguments.push_back(nullptr);
    // Closed by the start, as it is close-on-exec, or by the child's end.
    int Started[2];
    if (pipe2(Started, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for a child");
    }
    const pid_t Parent = getpid();
    Process = fork();
    if (Process == 0) {
        close(Started[0]);
        Start(Plan, Arguments, Parent);
    }
    close(Started[1]);
    if (Process < 0) {
        close(Started[0]);
        throw std::runtime_error("no child");
    }
    // A start that takes longer is left to the caller's own deadline.
    pollfd Entry{Started[0], POLLIN, 0};
    int Ready = 0;
    while ((Ready = poll(&Entry, 1, 60000)) < 0 && errno == EINTR) {
    }
    char Byte;
    while (Ready > 0 && read(Started[0], &Byte, 1) < 0 && errno == EINTR) {
    }
    close(Started[0]);
}

ChildProcess::~ChildProcess() { End(); }

std::optional<int> ChildProcess::Status() {
    siginfo_t Info{};
    // Not reaped yet, so that the group's number stays the group's.
    if (!Ended && waitid(P_PID, static_cast<id_t>(Process), &Info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        Info.si_pid == Process) {
        Ended = Info.si_code == CLD_EXITED ? Info.si_status : EndedBySignal;
    }
    return Ended;
}

bool ChildProcess::WaitUntil(Deadline Limit) {
    for (auto Pause = 1ms; !Status() && std::chrono::steady_clock::now() < Limit;
         Pause = std::min(Pause * 2, 20ms)) {
        std::this_thread::sleep_for(Pause);
    }
    return Ended.has_value();
}

bool ChildProcess::End() {
    if (Process <= 0 || Reaped) {
        return true;
    }
    killpg(Process, SIGKILL);
    const Deadline Limit = In(EndPatience);
    WaitUntil(Limit);
    bool Gone = Ended.has_value();
    if (Gone) {
        waitpid(Process, nullptr, WNOHANG);
        Reaped = true;
    }
    for (auto Pause = 1ms; (Gone = !GroupRuns(Process)) == false && std::chrono::steady_clock::now() < Limit;
         Pause = std::min(Pause * 2, 50ms)) {
        std::this_thread::sleep_for(Pause);
    }
    return Gone && Reaped;
}
