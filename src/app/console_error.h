// The one pending console failure. Console operations record a code here and
// carry on; CheckConsoleError, after every output statement and pause, is the
// one place that acts on it.
#pragma once

#include <cstdint>

#include "app/check_place.h"

// 0 when no failure is pending. A later failure replaces an earlier one.
extern std::int32_t PendingConsoleError;

void RecordConsoleError(std::int32_t Code);

// Returns the pending code and clears it.
std::int32_t TakeConsoleError();

// Returns at once when nothing is pending; otherwise delivers the output
// still held, reports the failure on standard error and ends the run with
// status 1. The report names the place of the check that found the failure:
// the place of each call, given where it stands (check_place.h).
void CheckConsoleError(CheckPlace Place = COLUMN_MINIMA_HERE);
