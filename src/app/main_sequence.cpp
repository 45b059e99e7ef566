#include "app/main_sequence.h"

#include "app/console_error.h"
#include "app/program_data.h"
#include "console/dimension_entry.h"
#include "console/input.h"
#include "console/listings.h"
#include "console/output.h"
#include "matrix/computations.h"
#include "platform/platform.h"

namespace {

// The program's data, zero at start and alive for the whole run.
Matrix MatrixA;
Vector MinimaVector;
std::int32_t RowCount;
std::int32_t ColumnCount;

}  // namespace

void RunMainSequence() {
    ReadDimension(RowCount, u"Pocet radku");
    ReadDimension(ColumnCount, u"Pocet sloupcu");
    FillRandom(MatrixA, RowCount, ColumnCount);
    PrintMatrix(MatrixA, RowCount, ColumnCount, u"A");
    ColumnMinima(MatrixA, RowCount, ColumnCount, MinimaVector);
    PrintVector(MinimaVector, u"Sloupcova minima", ColumnCount);
    DiscardLine();
    CheckConsoleError();
}

void EndRun() {
    // Output lost at the last delivery is a failure like any other.
    FlushOutput();
    CheckConsoleError();
    Platform::EndProcess(0);
}
