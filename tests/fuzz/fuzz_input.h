// What the fuzz targets share: how the fuzzer's bytes become the pieces that
// the fake system hands over, and a check that stops the run with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Split 0 hands the whole input over as one piece (read 128 bytes at a
// time); any other value cuts it into pieces of 1 to Split bytes, their
// lengths rolled from Split, as a terminal or a pipe might hand them over.
inline std::vector<std::string> SplitIntoPieces(std::string_view Input, std::uint8_t Split) {
    std::vector<std::string> Pieces;
    std::uint32_t Roll = Split;
    while (!Input.empty()) {
        std::size_t Length = Input.size();
        if (Split != 0) {
            Roll = Roll * 1103515245u + 12345u;
            Length = 1 + (Roll >> 16) % Split;
        }
        Length = Length < Input.size() ? Length : Input.size();
        Pieces.emplace_back(Input.substr(0, Length));
        Input.remove_prefix(Length);
    }
    return Pieces;
}

// A broken rule is a crash to the fuzzer, which keeps the input that did it.
#define REQUIRE(Condition, ...)                                                           \
    do {                                                                                  \
        if (!(Condition)) {                                                               \
            std::fprintf(stderr, "broken: %s (%s:%d)\n", #Condition, __FILE__, __LINE__); \
            std::fprintf(stderr, __VA_ARGS__);                                            \
            std::fprintf(stderr, "\n");                                                   \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)
