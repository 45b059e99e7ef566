// The place in the sources that a failure report's eight digits name, read
// from a program's own line tables with binutils (addr2line, nm, objdump),
// so that a test can tell which check found a failure.
#pragma once

#include <string>
#include <vector>

// One place: the source file as the build names it (src/console/listings.cpp),
// the line, the text of that line and the procedure it stands in.
struct SourcePlace {
    std::string File;
    int Line = 0;
    std::string Text;
    std::string Function;
};

// Whether Program, an ELF or PE file, carries line tables.
bool HasLineInformation(const std::string& Program);

// The places that Digits, a report's offset of a return address from where
// the program was loaded, name in Program: the place of the call that
// address returns to, innermost first, then each place it was inlined into.
// Empty when the line tables know no such address.
std::vector<SourcePlace> SourcePlacesOf(const std::string& Program, const std::string& Digits);

// Digits from a report: its eight hexadecimal digits, or "" when it has none.
std::string ReportDigits(const std::string& Report);
