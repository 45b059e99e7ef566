// A check's place, as a failure report names it in eight hexadecimal digits.
//
// Natively it is the return address of the check's call, told as an offset
// from where the program was loaded, which the program's line tables lead
// back to. A page has no code address that every browser engine tells, so
// where the build numbers the program's sources (cmake/check_places.cmake,
// the web build) each check carries the place the build gives it: its
// source's number in the first four digits and its line in the last four,
// each read as a decimal number. Such a place is never 0, and no two checks
// share one.
#pragma once

#include <cstdint>

struct CheckPlace {
    std::uint32_t Number;  // 0: the return address names the check
};

inline constexpr CheckPlace NoPlace{0};

namespace CheckPlaces {

// Value's decimal digits as hexadecimal ones: 25 becomes 0x25.
constexpr std::uint32_t DecimalAsHexadecimal(std::uint32_t Value) {
    std::uint32_t Digits = 0;
    for (int Shift = 0; Value != 0; Shift += 4, Value /= 10) {
        Digits |= (Value % 10) << Shift;
    }
    return Digits;
}

// A source's number and a line, each up to 9999 (no source of the program
// comes near that many lines). Given as a default argument, it takes the
// line of the call that argument is for.
constexpr CheckPlace Numbered(std::uint32_t Source, std::uint32_t Line = __builtin_LINE()) {
    return {DecimalAsHexadecimal(Source) << 16 | DecimalAsHexadecimal(Line)};
}

}  // namespace CheckPlaces

// The place of the call a default argument of this stands in, and what
// a check reads of its own return address.
#if defined(COLUMN_MINIMA_SOURCE_NUMBER)
static_assert(COLUMN_MINIMA_SOURCE_NUMBER >= 1 && COLUMN_MINIMA_SOURCE_NUMBER <= 9999);
#define COLUMN_MINIMA_HERE CheckPlaces::Numbered(COLUMN_MINIMA_SOURCE_NUMBER)
#define COLUMN_MINIMA_RETURN_ADDRESS nullptr
#else
#define COLUMN_MINIMA_HERE NoPlace
#define COLUMN_MINIMA_RETURN_ADDRESS __builtin_return_address(0)
#endif
