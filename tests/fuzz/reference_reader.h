// The reader's rules written out as plainly as they can be, to check the
// program's reader against. It shares nothing with src/console/input.cpp:
// the whole input is known up front, and each rule is one loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Reference {

struct Input {
    // Nothing from the first 0x1A on is ever taken.
    explicit Input(std::string_view All) : Bytes(All.substr(0, All.find('\x1A'))) {}

    std::string Bytes;
    std::size_t Position = 0;
    bool EndMet = false;  // an operation has looked past the last byte

    bool AtEnd() {
        if (Position < Bytes.size()) {
            return false;
        }
        EndMet = true;
        return true;
    }
    unsigned char Next() const { return static_cast<unsigned char>(Bytes[Position]); }
};

inline bool IsSeparator(unsigned char Byte) { return Byte <= 0x20; }

inline int DigitValue(char Character) {
    if (Character >= '0' && Character <= '9') return Character - '0';
    if (Character >= 'a' && Character <= 'f') return Character - 'a' + 10;
    if (Character >= 'A' && Character <= 'F') return Character - 'A' + 10;
    return 99;
}

// One sign at most, then decimal digits, or $ x X 0x 0X and hexadecimal
// digits. Decimal must fit 32 bits signed; hexadecimal is a 32-bit pattern,
// negated modulo 2^32.
inline std::optional<std::int32_t> NumberValue(std::string_view Token) {
    bool Negative = false;
    if (!Token.empty() && (Token[0] == '-' || Token[0] == '+')) {
        Negative = Token[0] == '-';
        Token.remove_prefix(1);
    }
    int Base = 10;
    if (Token.starts_with("0x") || Token.starts_with("0X")) {
        Base = 16;
        Token.remove_prefix(2);
    } else if (Token.starts_with("$") || Token.starts_with("x") || Token.starts_with("X")) {
        Base = 16;
        Token.remove_prefix(1);
    }
    if (Token.empty()) {
        return std::nullopt;
    }
    // Anything past 2^40 is out of range either way; stop growing there.
    constexpr std::uint64_t Ceiling = std::uint64_t{1} << 40;
    std::uint64_t Magnitude = 0;
    for (const char Character : Token) {
        if (DigitValue(Character) >= Base) {
            return std::nullopt;
        }
        Magnitude =
            Magnitude * static_cast<std::uint64_t>(Base) + static_cast<std::uint64_t>(DigitValue(Character));
        if (Magnitude > Ceiling) {
            Magnitude = Ceiling;
        }
    }
    if (Base == 16) {
        if (Magnitude > 0xFFFFFFFFu) {
            return std::nullopt;
        }
        std::uint32_t Pattern = static_cast<std::uint32_t>(Magnitude);
        if (Negative) {
            Pattern = 0u - Pattern;
        }
        return static_cast<std::int32_t>(Pattern);
    }
    const std::int64_t Value =
        Negative ? -static_cast<std::int64_t>(Magnitude) : static_cast<std::int64_t>(Magnitude);
    if (Value < -2147483648LL || Value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(Value);
}

struct ReadOutcome {
    bool TookToken = false;
    std::optional<std::int32_t> Number;  // empty: no token, or not a number
};

// Separators skipped, then a token of at most 32 bytes, which ends before
// a separator or at end of input.
inline ReadOutcome ReadInteger(Input& In) {
    while (!In.AtEnd() && IsSeparator(In.Next())) {
        ++In.Position;
    }
    if (In.AtEnd()) {
        return {};
    }
    std::string Token;
    while (Token.size() < 32 && !In.AtEnd() && !IsSeparator(In.Next())) {
        Token += static_cast<char>(In.Next());
        ++In.Position;
    }
    return {true, NumberValue(Token)};
}

// Through the first LF, or to end of input.
inline void DiscardLine(Input& In) {
    while (!In.AtEnd()) {
        if (In.Bytes[In.Position++] == '\n') {
            return;
        }
    }
}

}  // namespace Reference
