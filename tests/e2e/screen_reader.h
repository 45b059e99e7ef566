// What a terminal's screen shows for the bytes a program wrote to it, read
// with a terminal emulator (pyte, Debian's python3-pyte): for a program whose
// console draws a screen on the terminal (Wine's, which hides and shows the
// cursor around each write, moves it over a trailing space and ends a line
// with CR CR LF) rather than passing its bytes through.
#pragma once

#include <string>
#include <string_view>

// The screen's rows joined by LF, from the top down to the cursor's row or
// the last row that holds anything, whichever is lower. Trailing blanks are
// left out, except on the cursor's row up to the cursor, so that with the
// cursor below the text, the text ends where the next character goes.
// Throws when the emulator cannot run.
std::string ScreenText(std::string_view Written, int Rows, int Columns);
