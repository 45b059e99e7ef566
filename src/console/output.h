// Standard output: texts, characters and integers become bytes in a
// 128-byte buffer. On a character device every statement is handed over as
// it ends; redirected, output leaves in 128-byte blocks and at the end.
// A failure is recorded as a pending console error, never acted on here.
#pragma once

#include <cstdint>
#include <string_view>

void WriteText(std::u16string_view Text);
void WriteChar(char16_t Character);
// Right-aligned in a field of Width characters; never cut.
void WriteInteger(std::int32_t Value, std::int32_t Width);
// CR LF, then the statement ends.
void WriteLineEnd();
void EndOutputStatement();
// Hands over whatever the buffer holds, whatever the device.
void FlushOutput();

// Forgets the channel, as at program start, so a test can begin a new run.
void ResetConsoleOutput();
