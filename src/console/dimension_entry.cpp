#include "console/dimension_entry.h"

#include "app/console_error.h"
#include "app/failure_report.h"
#include "app/program_data.h"
#include "console/input.h"
#include "console/output.h"

void ReadDimension(std::int32_t& Target, std::u16string_view Name) {
    for (;;) {
        WriteText(u"Zadej ");
        WriteText(Name);
        WriteText(u": ");
        EndOutputStatement();
        CheckConsoleError();

        Target = ReadInteger();
        const bool TookToken = ReadIntegerTookToken();
        DiscardLine();
        const std::int32_t Code = TakeConsoleError();

        // With no token, input has ended or keeps failing: asking again
        // would only loop, so the run ends here with what stopped it.
        if (!TookToken) {
            RecordConsoleError(Code != 0 ? Code : ReadBeyondEndOfFile);
            CheckConsoleError();
        }
        if (Code == 0 && Target >= 1 && Target <= MaxDimension) {
            return;
        }
        WriteText(u"Chyba - znova");
        WriteLineEnd();
        CheckConsoleError();
    }
}
