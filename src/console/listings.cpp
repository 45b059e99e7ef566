/*
 * Sends both listings through the shared output buffer, checking after each statement so that a
 * recorded failure ends the run before more is written.
 */
#include "console/listings.h"

#include "app/console_error.h"
#include "console/input.h"
#include "console/output.h"

void PrintMatrix(const Matrix& Source, std::int32_t RowCount, std::int32_t ColumnCount,
                 std::u16string_view Name) {
    WriteText(u"Matice ");
    WriteText(Name);
    WriteLineEnd();
    CheckConsoleError();

    for (std::int32_t Row = 1; Row <= RowCount; ++Row) {
        for (std::int32_t Column = 1; Column <= ColumnCount; ++Column) {
            WriteInteger(Cell(Source, Row, Column), 3);
            WriteChar(u',');
            // A character device gets the value and its comma here in one piece, 7 as "  7,";
            // otherwise they wait in the buffer.
            EndOutputStatement();
            CheckConsoleError();
        }
        WriteLineEnd();
        CheckConsoleError();
    }

    // The pause returns at once when input has ended.
    DiscardLine();
    CheckConsoleError();
}

void PrintVector(const Vector& Source, std::u16string_view Name, std::int32_t Count) {
    WriteText(u"Vektor ");
    WriteText(Name);
    WriteLineEnd();
    CheckConsoleError();

    for (std::int32_t Index = 1; Index <= Count; ++Index) {
        // The width is the only gap between entries: four characters or more would touch the one
        // before.
        WriteInteger(Entry(Source, Index), 4);
        EndOutputStatement();
        CheckConsoleError();
    }

    WriteLineEnd();
    CheckConsoleError();
}
