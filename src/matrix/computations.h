#pragma once

#include <cstdint>

#include "app/program_data.h"

// Reseeds the generator from the clock, then fills rows 1..RowCount and
// columns 1..ColumnCount, row by row, with values from 1 to 50. No other
// cell is written.
void FillRandom(Matrix& Target, std::int32_t RowCount, std::int32_t ColumnCount);

// Entry j of Minima receives the smallest value in column j, rows
// 1..RowCount. Entries beyond ColumnCount are left as they are.
void ColumnMinima(const Matrix& Source, std::int32_t RowCount, std::int32_t ColumnCount, Vector& Minima);
