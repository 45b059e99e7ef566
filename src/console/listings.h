// The two listings of the exercise, each statement checked as it ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/program_data.h"

// A header line, then one line per row with every value in a field of
// three followed by a comma; then waits for Enter.
void PrintMatrix(const Matrix& Source, std::int32_t RowCount, std::int32_t ColumnCount,
                 std::u16string_view Name);

// A header line, then the entries side by side in fields of four.
void PrintVector(const Vector& Source, std::u16string_view Name, std::int32_t Count);
