#pragma once

#include <cstdint>
#include <string_view>

// Asks for one dimension under Name until an entry from 1 to MaxDimension
// is given, answering every other entry with the wrong-entry message. Input
// that ends, or fails, before an entry ends the run with the failure report.
void ReadDimension(std::int32_t& Target, std::u16string_view Name);
