// The shapes of the program's data. The data itself belongs to the main
// sequence; everything else receives it by reference.
#pragma once

#include <array>
#include <cstdint>

inline constexpr std::int32_t MaxDimension = 100;

// Stored row by row; a row is always MaxDimension elements long, whatever
// the column count in use.
using Matrix = std::array<std::array<std::int32_t, MaxDimension>, MaxDimension>;
using Vector = std::array<std::int32_t, MaxDimension>;

// Rows, columns and entries are numbered from 1.
inline std::int32_t& Cell(Matrix& Target, std::int32_t Row, std::int32_t Column) {
    return Target[Row - 1][Column - 1];
}
inline std::int32_t Cell(const Matrix& Source, std::int32_t Row, std::int32_t Column) {
    return Source[Row - 1][Column - 1];
}
inline std::int32_t& Entry(Vector& Target, std::int32_t Index) { return Target[Index - 1]; }
inline std::int32_t Entry(const Vector& Source, std::int32_t Index) { return Source[Index - 1]; }
