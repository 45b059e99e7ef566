/*
 * Prepares, runs and reads out a program run inside the test process, where global state would
 * otherwise carry over between cases.
 */
#include "support/test_run.h"

#include <regex>

#include "app/console_error.h"
#include "app/main_sequence.h"
#include "console/input.h"
#include "console/output.h"

void StartFreshRun() {
    Fake::Reset();
    ResetConsoleInput();
    ResetConsoleOutput();
    PendingConsoleError = 0;
}

std::string StandardOutputBytes() { return Fake::Written(Platform::StandardStream::Output); }
std::string StandardErrorBytes() { return Fake::Written(Platform::StandardStream::Error); }

int RunWholeProgram() {
    const std::optional<int> Status = EndedWithin([] {
        RunMainSequence();
        EndRun();
    });
    // -1 stands for a run that returned without reaching EndProcess.
    return Status.value_or(-1);
}

std::string ExpectedReport(const std::string& Message, const std::string& Kind) {
    return "Exception " + Kind + " in module column-minima at XXXXXXXX.\r\n" + Message + ".\r\n\r\n";
}

std::string MaskedReport(std::string Report) {
    static const std::regex Offset(" at [0-9A-F]{8}\\.\r\n");
    // Only the first offset is masked, and only eight uppercase hexadecimal digits match, so a
    // malformed offset still differs from ExpectedReport.
    return std::regex_replace(Report, Offset, " at XXXXXXXX.\r\n", std::regex_constants::format_first_only);
}
