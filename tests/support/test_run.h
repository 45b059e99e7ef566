// Helpers for running the program's procedures against the fake platform.
#pragma once

#include <optional>
#include <string>

#include "support/fake_platform.h"

// A fresh process: the fake system reset, the console channels closed,
// nothing pending.
void StartFreshRun();

// Runs Body; the exit status when the run ended inside it, else nothing.
template <typename Body>
std::optional<int> EndedWithin(Body&& Run) {
    try {
        Run();
    } catch (const Fake::ProcessEnded& Ended) {
        return Ended.Status;
    }
    return std::nullopt;
}

std::string StandardOutputBytes();
std::string StandardErrorBytes();

// The whole program from its entry to its end; returns the exit status.
int RunWholeProgram();

// The report for a console failure with this message, except that the
// eight digits of the code offset are replaced by "XXXXXXXX".
std::string ExpectedReport(const std::string& Message, const std::string& Kind = "EInOutError");

// The report with its code offset blanked out as in ExpectedReport.
std::string MaskedReport(std::string Report);
