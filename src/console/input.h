// Standard input, read as a byte stream through a 128-byte buffer, whatever
// the device. A failed read is recorded as a pending console error; end of
// input (no more bytes, a closed pipe, or the byte 0x1A) is no failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Skips separators and reads one token of at most 32 bytes. Returns its
// value; 0 at end of input before any token byte. A token that is not a
// number records 106.
std::int32_t ReadInteger();

// Whether the last ReadInteger took a token byte, so that its 0 can be told
// from the 0 of input that had ended or failed before any token.
bool ReadIntegerTookToken();

// Drops bytes through the next LF, or up to end of input. Also the pause.
void DiscardLine();

// The number syntax: one optional sign, then decimal digits, or a prefix
// ($ x X 0x 0X) and hexadecimal digits. Empty when the token is no number.
std::optional<std::int32_t> ParseInteger(std::span<const unsigned char> Token);

// Forgets the buffer and end of input, as at program start, so a test can
// begin a new run.
void ResetConsoleInput();
