#include "app/console_error.h"

#include "app/failure_report.h"

std::int32_t PendingConsoleError = 0;

void RecordConsoleError(std::int32_t Code) { PendingConsoleError = Code; }

std::int32_t TakeConsoleError() {
    const std::int32_t Code = PendingConsoleError;
    PendingConsoleError = 0;
    return Code;
}

// Kept out of line so that its return address is the place of the check.
[[gnu::noinline]] void CheckConsoleError(CheckPlace Place) {
    if (PendingConsoleError == 0) {
        return;
    }
    ReportConsoleFailure(Place, COLUMN_MINIMA_RETURN_ADDRESS);
}
