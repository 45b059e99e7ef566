// Shell commands a test runs (binutils, dpkg, tar), started as every other
// program the tests start (support/child_process.h): ended whole once their
// time is up.
#pragma once

#include <chrono>
#include <string>

// What a command writes to its standard output, and its exit status: -1 when
// it did not exit, or had not ended within its time.
struct CommandResult {
    int Status = -1;
    std::string Output;
};

// Runs Command with sh -c; its standard input and error are the test's.
CommandResult RunCommand(const std::string& Command, std::chrono::seconds Limit = std::chrono::seconds(900));
