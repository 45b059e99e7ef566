// ReadInteger and DiscardLine over arbitrary bytes, handed over in arbitrary
// pieces, checked step by step against the plain restatement of their rules.
//
// Input: byte 0 chooses the operations (bit i of it for step i, cycling: 1
// ReadInteger, 0 DiscardLine), byte 1 how the rest is cut into pieces, and
// the rest is standard input.
#include <cstddef>
#include <cstdint>

#include "app/console_error.h"
#include "console/input.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/reference_reader.h"
#include "support/test_run.h"

namespace {

constexpr std::int32_t InvalidNumericInput = 106;

// Where the input holds 0x1A: the index of the piece it stands in.
std::size_t PieceHolding(const std::vector<std::string>& Pieces, std::size_t Offset) {
    for (std::size_t Index = 0; Index < Pieces.size(); ++Index) {
        if (Offset < Pieces[Index].size()) {
            return Index;
        }
        Offset -= Pieces[Index].size();
    }
    return Pieces.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 2) {
        return 0;
    }
    const std::uint8_t Pattern = Data[0];
    const std::string_view Stream(reinterpret_cast<const char*>(Data + 2), Size - 2);
    const std::vector<std::string> Pieces = SplitIntoPieces(Stream, Data[1]);

    StartFreshRun();
    Fake::SetInput(Pieces);
    Reference::Input Expected(Stream);

    // Every step takes at least one byte until input ends; the last steps
    // find it ended and must not read again.
    const std::size_t Steps = Stream.size() + 3;
    for (std::size_t Step = 0; Step < Steps; ++Step) {
        const bool EndMetBefore = Expected.EndMet;
        const int ReadsBefore = Fake::ReadCount();
        if ((Pattern >> (Step % 8)) & 1u) {
            const std::size_t At = Expected.Position;
            const std::int32_t Value = ReadInteger();
            const bool TookToken = ReadIntegerTookToken();
            const std::int32_t Code = TakeConsoleError();
            const Reference::ReadOutcome Outcome = Reference::ReadInteger(Expected);
            REQUIRE(TookToken == Outcome.TookToken, "step %zu at byte %zu", Step, At);
            if (!Outcome.TookToken) {
                REQUIRE(Value == 0 && Code == 0, "step %zu: %d, code %d", Step, Value, Code);
            } else if (Outcome.Number) {
                REQUIRE(Code == 0 && Value == *Outcome.Number, "step %zu at byte %zu: %d, code %d, not %d",
                        Step, At, Value, Code, *Outcome.Number);
            } else {
                REQUIRE(Code == InvalidNumericInput, "step %zu at byte %zu: %d, code %d", Step, At, Value,
                        Code);
            }
        } else {
            DiscardLine();
            REQUIRE(TakeConsoleError() == 0, "step %zu", Step);
            Reference::DiscardLine(Expected);
        }
        REQUIRE(!EndMetBefore || Fake::ReadCount() == ReadsBefore,
                "step %zu read again after input had ended", Step);
    }
    REQUIRE(Expected.EndMet, "%zu steps left input unread", Steps);
    // No read follows the one that brought 0x1A; without it, everything is read.
    const std::size_t Stop = Stream.find('\x1A');
    if (Stop == std::string_view::npos) {
        REQUIRE(Fake::PiecesServed() == Pieces.size(), "pieces served %zu of %zu", Fake::PiecesServed(),
                Pieces.size());
    } else {
        REQUIRE(Fake::PiecesServed() <= PieceHolding(Pieces, Stop) + 1,
                "a read followed the one that brought 0x1A");
    }
    return 0;
}
