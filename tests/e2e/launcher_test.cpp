// The harness itself: a run that overstays its time is ended with every
// process it started, however it started them, and is reported as timed
// out; none outlives the case.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "e2e/scratch_folder.h"
#include "support/shell_command.h"

namespace {

struct StrayCase {
    std::string Name;
    std::string Launcher;
    // A shell script, read by sh on its standard input; {pids} stands for
    // the file it adds the process number of each sleep it starts to.
    std::string Script;
};

void PrintTo(const StrayCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Strays : public ScratchFolder, public testing::WithParamInterface<StrayCase> {};

// Whether process Id still runs a sleep (an ended one that is not yet reaped
// does not).
bool SleepRuns(const std::string& Id) {
    std::ifstream Stat("/proc/" + Id + "/stat");
    std::string Line;
    return std::getline(Stat, Line) && Line.find(" (sleep) ") != std::string::npos &&
           Line.find(") Z ") == std::string::npos && Line.find(") X ") == std::string::npos;
}

TEST_P(Strays, TimedOutRunEndsWithAllItStarted) {
    if (GetParam().Launcher.starts_with("strace") && RunCommand("strace -V > /dev/null 2>&1").Status != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string Pids = (Folder / "pids").string();
    std::string Script = GetParam().Script;
    for (std::size_t At; (At = Script.find("{pids}")) != std::string::npos;) {
        Script.replace(At, 6, Pids);
    }
    const RunResult Run =
        RunProgram({.Input = Script, .Program = "sh", .Launcher = GetParam().Launcher, .TimeoutSeconds = 2});
    EXPECT_TRUE(Run.TimedOut);
    std::ifstream Started(Pids);
    std::vector<std::string> Sleeps;
    for (std::string Id; Started >> Id;) {
        Sleeps.push_back(Id);
    }
    ASSERT_FALSE(Sleeps.empty()) << "the script started no sleep";
    for (const std::string& Id : Sleeps) {
        EXPECT_FALSE(SleepRuns(Id)) << "the sleep " << Id << " outlived its run";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Strays, testing::Values(
    // strace lets the program it traces go on when it is killed itself.
    StrayCase{"TracedByALauncher", "strace -f -qq -o /dev/null", "echo $$ >> {pids}; exec sleep 1000\n"},
    StrayCase{"LeavingAChild", "", "sleep 1000 & echo $! >> {pids}; echo $$ >> {pids}; exec sleep 1000\n"},
    // Every pipe of the run is closed, but the program goes on.
    StrayCase{"ClosingItsStreams", "",
              "exec > /dev/null 2>&1; echo $$ >> {pids}; exec sleep 1000 < /dev/null\n"}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
