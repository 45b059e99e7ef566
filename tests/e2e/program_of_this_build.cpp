// Started by hand with COLUMN_MINIMA_PROGRAM unset, the suite runs the
// program built beside it, and says so before its first test, so that no one
// takes its verdict for another program's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/program_runner.h"

namespace {

class ProgramOfThisBuild : public testing::Environment {
public:
    void SetUp() override {
        if (TestsTheProgramOfThisBuild()) {
            std::printf("COLUMN_MINIMA_PROGRAM is not set: testing the program of this build, %s\n",
                        COLUMN_MINIMA_BUILT_PROGRAM);
            std::fflush(stdout);
        }
    }
};

// GoogleTest owns the environment and runs it before the first test.
testing::Environment* const Announcement = testing::AddGlobalTestEnvironment(new ProgramOfThisBuild);

}  // namespace
