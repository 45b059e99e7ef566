/*
 * Scans column by column, counting from 1, and keeps a running minimum.
 */
#include "matrix/computations.h"

void ColumnMinima(const Matrix& Source, std::int32_t RowCount, std::int32_t ColumnCount, Vector& Minima) {
    for (std::int32_t Column = 1; Column <= ColumnCount; ++Column) {
        // Row 1 is read unconditionally, so RowCount must be at least 1.
        std::int32_t Minimum = Cell(Source, 1, Column);
        for (std::int32_t Row = 2; Row <= RowCount; ++Row) {
            if (Cell(Source, Row, Column) < Minimum) {
                Minimum = Cell(Source, Row, Column);
            }
        }
        Entry(Minima, Column) = Minimum;
    }
}
