// Parts of test names made from the values a case holds, so that a failure
// line says which case failed.
#pragma once

#include <cstdint>
#include <string>

// -7 as Minus7: test names hold letters, digits and underscores only.
inline std::string NumberName(std::int64_t Value) {
    return Value < 0 ? "Minus" + std::to_string(0u - static_cast<std::uint64_t>(Value))
                     : std::to_string(Value);
}
