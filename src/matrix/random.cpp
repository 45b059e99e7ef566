/*
 * Holds one generator state for the whole program: SeedGenerator sets it, and each draw advances
 * it without a lock. DrawBelow scales the raw 32-bit outputs to a range.
 */
#include "matrix/random.h"

namespace {

struct GeneratorState {
    std::uint64_t State = 0;
    std::uint64_t Increment = 1;  // must be odd
};

GeneratorState Generator;

std::uint64_t MixBits(std::uint64_t Value) {
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9u;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBu;
    return Value ^ (Value >> 31);
}

std::uint32_t NextValue() {
    const std::uint64_t Old = Generator.State;
    Generator.State = Old * 6364136223846793005u + Generator.Increment;
    const auto XorShifted = static_cast<std::uint32_t>(((Old >> 18) ^ Old) >> 27);
    const auto Rotation = static_cast<std::uint32_t>(Old >> 59);
    // When Rotation is 0 the mask makes the left shift 0 as well; unmasked it would be 32, which
    // is undefined.
    return (XorShifted >> Rotation) | (XorShifted << ((0u - Rotation) & 31));
}

}  // namespace

void SeedGenerator(std::uint32_t Seed) {
    const std::uint64_t Mixed = MixBits(std::uint64_t{Seed} + 0x9E3779B97F4A7C15u);
    Generator.State = 0;
    // Bit 0 is forced on because only an odd increment gives the full period.
    Generator.Increment = (MixBits(Mixed) << 1) | 1u;
    NextValue();
    Generator.State += Mixed;
    NextValue();
}

// Multiply and reject the few low products that would favour some values
// (D. Lemire, "Fast random integer generation in an interval").
std::uint32_t DrawBelow(std::uint32_t Bound) {
    std::uint64_t Product = std::uint64_t{NextValue()} * Bound;
    auto Low = static_cast<std::uint32_t>(Product);
    if (Low < Bound) {
        // This is 2^32 mod Bound, 46 for a Bound of 50. It is below Bound, so a Low of Bound or
        // more skips the division.
        const std::uint32_t Threshold = (0u - Bound) % Bound;
        while (Low < Threshold) {
            Product = std::uint64_t{NextValue()} * Bound;
            Low = static_cast<std::uint32_t>(Product);
        }
    }
    return static_cast<std::uint32_t>(Product >> 32);
}
