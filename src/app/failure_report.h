// The failure report on standard error, and the end of a failed run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "app/check_place.h"

inline constexpr std::int32_t ReadBeyondEndOfFile = 100;

// Takes the pending console code, delivers the output still held, writes
// the report naming the place and ends the run with status 1. The place is
// Place where the build gave one, else ReturnAddress, the return address of
// the check's call. Should the delivery fail, the report speaks of that
// failure instead: only one is ever written.
[[noreturn]] void ReportConsoleFailure(CheckPlace Place, const void* ReturnAddress);

// Memory ran out while text was converted for output: reported at once,
// without waiting for a check.
[[noreturn]] void ReportOutOfMemory(CheckPlace Place, const void* ReturnAddress);

// The second line of a report for a console failure code, without its full
// stop: a fixed message, or one that gives the code. Returns the units stored.
std::size_t ConsoleFailureMessage(std::int32_t Code, std::span<char16_t> Out);
