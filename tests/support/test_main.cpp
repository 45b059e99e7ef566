// Every test program's start: GoogleTest's own, but for the status it ends
// with. A run whose every case skipped ends with 77, which ctest takes for a
// skip (SKIP_RETURN_CODE), so that a skip stands only where the program also
// ends cleanly: a sanitizer's report or a failing destructor as it ends
// gives a status of its own, a failure. A run in which no case ran fails.
#include <gtest/gtest.h>

#include <cstdio>

int main(int Count, char** Arguments) {
    testing::InitGoogleTest(&Count, Arguments);
    const int Failed = RUN_ALL_TESTS();
    const testing::UnitTest& Run = *testing::UnitTest::GetInstance();
    if (Failed != 0 || GTEST_FLAG_GET(list_tests)) {
        return Failed;
    }
    if (Run.test_to_run_count() == 0) {
        std::fputs("no case ran\n", stderr);
        return 1;
    }
    return Run.skipped_test_count() == Run.test_to_run_count() ? 77 : 0;
}
