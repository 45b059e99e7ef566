/*
 * Seeds the shared generator once per call, then draws one value per cell, so the seed and the
 * counts fix the whole result.
 */
#include "matrix/computations.h"
#include "matrix/random.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t LargestValue = 50;

std::uint32_t ClockSeed() {
    std::uint64_t Reading = 0;
    if (Platform::HighResolutionCounter(Reading)) {
        // Keeps the low 32 bits, the part that changes fastest.
        return static_cast<std::uint32_t>(Reading);
    }
    return Platform::MillisecondsSinceStart();
}

}  // namespace

void FillRandom(Matrix& Target, std::int32_t RowCount, std::int32_t ColumnCount) {
    SeedGenerator(ClockSeed());
    for (std::int32_t Row = 1; Row <= RowCount; ++Row) {
        for (std::int32_t Column = 1; Column <= ColumnCount; ++Column) {
            // Draws 0 to 49, shifted to 1 to 50.
            Cell(Target, Row, Column) = static_cast<std::int32_t>(DrawBelow(LargestValue) + 1);
        }
    }
}
