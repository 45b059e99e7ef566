#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

#include "e2e/program_runner.h"
#include "support/shell_command.h"

namespace {

// The program keeps all of its data in fixed storage: a whole run, the
// largest matrix included, makes no heap allocation at all, and memcheck
// finds nothing wrong in it.
TEST(Memory, LargestRunAllocatesNothingAndIsClean) {
    if (RunsUnderLauncher()) {
        GTEST_SKIP() << "memcheck watches only programs of this machine that run natively";
    }
    if (ProgramInstrumentation() == Instrumentation::Coverage) {
        GTEST_SKIP() << "a coverage build's program allocates as it writes its counts";
    }
    if (ProgramInstrumentation() == Instrumentation::Sanitizers) {
        GTEST_SKIP() << "memcheck cannot watch a sanitized program";
    }
    if (RunCommand("valgrind --version > /dev/null 2>&1").Status != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const std::string Base = "/tmp/column-minima-memcheck-" + std::to_string(getpid());
    std::ofstream(Base + ".in") << "100\n100\n\n\n";
    const std::string Command = "valgrind --error-exitcode=99 --log-file=" + Base + ".log " +
                                ProgramUnderTest() + " < " + Base + ".in > /dev/null";
    EXPECT_EQ(RunCommand(Command).Status, 0);
    std::stringstream Log;
    Log << std::ifstream(Base + ".log").rdbuf();
    std::remove((Base + ".in").c_str());
    std::remove((Base + ".log").c_str());
    EXPECT_TRUE(std::regex_search(Log.str(), std::regex("total heap usage: 0 allocs"))) << Log.str();
    EXPECT_TRUE(std::regex_search(Log.str(), std::regex("ERROR SUMMARY: 0 errors"))) << Log.str();
}

}  // namespace
