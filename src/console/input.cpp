#include "console/input.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/console_error.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t InputBufferSize = 128;
constexpr std::size_t MaxTokenLength = 32;
constexpr std::int32_t CannotOpenInput = 104;
constexpr std::int32_t InvalidNumericInput = 106;
constexpr std::int32_t BrokenPipe = 109;
constexpr unsigned char EndOfInputByte = 0x1A;
constexpr unsigned char LineFeed = 0x0A;

struct InputChannel {
    Platform::Handle Handle = Platform::NoHandle;
    std::array<unsigned char, InputBufferSize> Buffer{};
    std::size_t Position = 0;
    std::size_t Held = 0;
    bool InputEnded = false;  // once met, for the rest of the run
    bool LastReadTookToken = false;
};

InputChannel StandardInput;

// Bytes up to 0x20 separate tokens. 0x1A never comes here: PeekByte ends
// the input at it.
bool IsSeparator(unsigned char Byte) { return Byte <= 0x20; }

// Refills an empty buffer with one read. False at end of input, or after a
// failure, which is recorded and lasts only for the operation under way.
bool Refill() {
    if (StandardInput.Handle == Platform::NoHandle) {
        StandardInput.Handle = Platform::StandardHandle(Platform::StandardStream::Input);
        if (StandardInput.Handle == Platform::NoHandle) {
            RecordConsoleError(CannotOpenInput);
            return false;
        }
    }
    std::size_t Count = 0;
    if (!Platform::ReadBytes(StandardInput.Handle, StandardInput.Buffer, Count)) {
        const std::int32_t Code = Platform::LastErrorCode();
        if (Code == BrokenPipe) {
            StandardInput.InputEnded = true;
        } else {
            RecordConsoleError(Code);
        }
        return false;
    }
    if (Count == 0) {
        StandardInput.InputEnded = true;
        return false;
    }
    StandardInput.Position = 0;
    StandardInput.Held = Count;
    return true;
}

// The next byte, left in place; false when input has ended or failed. The
// byte 0x1A is never taken, so what follows it in its block is never used,
// and no block after it is read.
bool PeekByte(unsigned char& Byte) {
    if (StandardInput.InputEnded) {
        return false;
    }
    if (StandardInput.Position == StandardInput.Held && !Refill()) {
        return false;
    }
    Byte = StandardInput.Buffer[StandardInput.Position];
    if (Byte == EndOfInputByte) {
        StandardInput.InputEnded = true;
        return false;
    }
    return true;
}

void TakeByte() { ++StandardInput.Position; }

}  // namespace

std::optional<std::int32_t> ParseInteger(std::span<const unsigned char> Token) {
    const char* First = reinterpret_cast<const char*>(Token.data());
    const char* const Last = First + Token.size();
    bool Negative = false;
    if (First != Last && (*First == '-' || *First == '+')) {
        Negative = *First == '-';
        ++First;
    }
    int Base = 10;
    const std::string_view Rest(First, static_cast<std::size_t>(Last - First));
    // Compared by hand rather than with starts_with, whose range check a
    // whole-program build of the Windows program keeps, and with it the
    // library's exception machinery.
    const auto StartsWith = [&](std::string_view Prefix) {
        return Rest.size() >= Prefix.size() && std::equal(Prefix.begin(), Prefix.end(), Rest.begin());
    };
    if (StartsWith("0x") || StartsWith("0X")) {
        Base = 16;
        First += 2;
    } else if (StartsWith("$") || StartsWith("x") || StartsWith("X")) {
        Base = 16;
        First += 1;
    }
    // Unsigned parsing takes digits only: no sign, no prefix, no other byte,
    // and at least one digit. It also rejects a magnitude beyond 32 bits,
    // which is a ninth significant hexadecimal digit.
    std::uint32_t Magnitude = 0;
    const auto [End, Error] = std::from_chars(First, Last, Magnitude, Base);
    if (Error != std::errc() || End != Last) {
        return std::nullopt;
    }
    if (Base == 16) {
        // A 32-bit pattern read in two's complement; "-" negates modulo 2^32.
        return static_cast<std::int32_t>(Negative ? 0u - Magnitude : Magnitude);
    }
    constexpr std::uint32_t Largest = 2147483647u;
    if (Magnitude > Largest + (Negative ? 1u : 0u)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(Negative ? 0u - Magnitude : Magnitude);
}

std::int32_t ReadInteger() {
    StandardInput.LastReadTookToken = false;
    unsigned char Byte = 0;
    for (;;) {
        if (!PeekByte(Byte)) {
            return 0;
        }
        if (!IsSeparator(Byte)) {
            break;
        }
        TakeByte();
    }
    // The byte that ends the token is not taken: a line end stays for
    // DiscardLine, and a 33rd byte is dropped with the rest of the line.
    std::array<unsigned char, MaxTokenLength> Token;
    std::size_t Length = 0;
    while (Length < MaxTokenLength && PeekByte(Byte) && !IsSeparator(Byte)) {
        Token[Length++] = Byte;
        TakeByte();
    }
    StandardInput.LastReadTookToken = true;
    const std::optional<std::int32_t> Value = ParseInteger({Token.data(), Length});
    if (!Value) {
        RecordConsoleError(InvalidNumericInput);
        return 0;
    }
    return *Value;
}

bool ReadIntegerTookToken() { return StandardInput.LastReadTookToken; }

void DiscardLine() {
    unsigned char Byte = 0;
    while (PeekByte(Byte)) {
        TakeByte();
        if (Byte == LineFeed) {
            return;
        }
    }
}

void ResetConsoleInput() { StandardInput = InputChannel{}; }
