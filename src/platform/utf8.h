// UTF-8 from the program's UTF-16 texts, for the backends whose system
// speaks UTF-8: Linux and the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Platform {

// UTF-8 from UTF-16; a lone surrogate becomes U+FFFD. Where ByteEscapes is
// set, a lone surrogate from U+DC80 to U+DCFF stands for an undecodable byte
// of a file name (see the Linux backend's ProgramFileName) and becomes that
// byte again.
inline std::size_t EncodeUtf8(std::u16string_view Text, std::span<char> Out, bool ByteEscapes) {
    std::size_t Length = 0;
    const auto Put = [&](std::uint32_t Byte) { Out[Length++] = static_cast<char>(Byte); };
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        std::uint32_t Point = Text[Index];
        if (Point >= 0xD800 && Point <= 0xDBFF && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 &&
            Text[Index + 1] <= 0xDFFF) {
            Point = 0x10000 + ((Point - 0xD800) << 10) + (Text[Index + 1] - 0xDC00);
            ++Index;
        } else if (ByteEscapes && Point >= 0xDC80 && Point <= 0xDCFF) {
            Put(Point - 0xDC00);
            continue;
        } else if (Point >= 0xD800 && Point <= 0xDFFF) {
            Point = 0xFFFD;
        }
        if (Point < 0x80) {
            Put(Point);
        } else if (Point < 0x800) {
            Put(0xC0 | (Point >> 6));
            Put(0x80 | (Point & 0x3F));
        } else if (Point < 0x10000) {
            Put(0xE0 | (Point >> 12));
            Put(0x80 | ((Point >> 6) & 0x3F));
            Put(0x80 | (Point & 0x3F));
        } else {
            Put(0xF0 | (Point >> 18));
            Put(0x80 | ((Point >> 12) & 0x3F));
            Put(0x80 | ((Point >> 6) & 0x3F));
            Put(0x80 | (Point & 0x3F));
        }
    }
    return Length;
}

}  // namespace Platform
