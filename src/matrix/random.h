// The program's one pseudo-random generator: a 64-bit permuted congruential
// generator with 32-bit output. Small, fast and statistically sound.
#pragma once

#include <cstdint>

// Spreads a 32-bit seed over the whole state, so that nearby seeds (clock
// readings a moment apart) start unrelated sequences.
void SeedGenerator(std::uint32_t Seed);

// A value from 0 to Bound - 1 (Bound >= 1), every value equally likely.
std::uint32_t DrawBelow(std::uint32_t Bound);
