#pragma once

// The whole exercise, once: both dimensions, the matrix and its listing,
// the column minima and theirs, and the final pause. Returns only after a
// complete run; a console failure ends the run inside.
void RunMainSequence();

// Delivers what output still holds and ends the process with status 0, or
// with the failure report and status 1 should that delivery fail.
[[noreturn]] void EndRun();
