// What a terminal's screen shows for the bytes a program wrote to it, read
// with a terminal emulator (pyte, Debian's python3-pyte): for a program whose
// console draws a screen on the terminal (Wine's, which hides and shows the
// cursor around each write, moves it over a trailing space and ends a line
// with CR CR LF) rather than passing its bytes through.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "support/child_process.h"

// One emulated screen, kept by one emulator process for its whole life, so
// that reading the screen again after each few bytes costs no start.
class ScreenReader {
public:
    ScreenReader(int Rows, int Columns);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The screen once Written, everything written to the terminal so far,
    // has reached it: its rows joined by LF, from the top down to the
    // cursor's row or the last row that holds anything, whichever is lower.
    // Trailing blanks are left out, except on the cursor's row up to the
    // cursor, so that with the cursor below the text, the text ends where
    // the next character goes. Throws when the emulator does not answer.
    std::string Text(std::string_view Written);

private:
    std::unique_ptr<ChildProcess> Emulator;
    std::FILE* ToEmulator = nullptr;
    std::FILE* FromEmulator = nullptr;
    std::size_t Fed = 0;  // how much of what was written the emulator has
};
