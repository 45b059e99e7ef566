// A folder of a test's own under the system's temporary folder, made empty
// before the test and removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

class ScratchFolder : public testing::Test {
protected:
    void SetUp() override {
        static int Made = 0;
        Folder = std::filesystem::temp_directory_path() /
                 ("column-minima-" + std::to_string(getpid()) + "-" + std::to_string(++Made));
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::filesystem::path Folder;
};
