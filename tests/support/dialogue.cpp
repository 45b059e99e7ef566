/*
 * Builds templates of the program's expected output and holds real output against them.
 * ListingShape lays out a listing in fixed-width fields, FollowsShape compares text with such a
 * template byte by byte, and IsExercise uses both before it reads numbers from computed offsets.
 * The header texts contain neither '#' nor '0', which leaves those two characters free to serve as
 * placeholders.
 */
#include "support/dialogue.h"

#include <algorithm>

std::string RegexEscaped(const std::string& Text) {
    static const std::regex Special(R"([.^$|()\[\]{}*+?\\])");
    // "$&" puts the matched character back behind a backslash: "a.b" becomes "a\.b".
    return std::regex_replace(Text, Special, R"(\$&)");
}

std::regex ReportPattern(const std::string& Message, const std::string& FileName) {
    return std::regex("Exception EInOutError in module " + RegexEscaped(FileName) + " at [0-9A-F]{8}\\.\r\n" +
                      RegexEscaped(Message) + "\\.\r\n\r\n");
}

std::string ListingShape(std::size_t Rows, std::size_t Columns) {
    std::string Shape = MatrixHeader;
    for (std::size_t Row = 0; Row < Rows; ++Row) {
        for (std::size_t Column = 0; Column < Columns; ++Column) {
            Shape += " #0,";
        }
        Shape += "\r\n";
    }
    Shape += VectorHeader;
    for (std::size_t Column = 0; Column < Columns; ++Column) {
        Shape += "  #0";
    }
    return Shape + "\r\n";
}

testing::AssertionResult FollowsShape(const std::string& Text, const std::string& Shape) {
    // Checked first so that Shape[Index] stays in range below; shorter text, even empty, passes as
    // a prefix.
    if (Text.size() > Shape.size()) {
        return testing::AssertionFailure()
               << Text.size() << " bytes, more than the " << Shape.size() << " of a complete run";
    }
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        const char Expected = Shape[Index];
        const char Got = Text[Index];
        const bool Fits = Expected == '#'   ? Got == ' ' || (Got >= '1' && Got <= '5')
                          : Expected == '0' ? Got >= '0' && Got <= '9'
                                            : Got == Expected;
        if (!Fits) {
            return testing::AssertionFailure()
                   << "byte " << Index << " is '" << Got << "' where the shape has '" << Expected << "': ..."
                   << Text.substr(Index < 40 ? 0 : Index - 40, 80);
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult IsExercise(const std::string& Text, std::size_t Rows, std::size_t Columns) {
    const std::string Shape = ListingShape(Rows, Columns);
    // FollowsShape accepts a prefix, so equal length has to be required here; the fixed offsets
    // below depend on it too.
    if (Text.size() != Shape.size()) {
        return testing::AssertionFailure() << Text.size() << " bytes where a " << Rows << " x " << Columns
                                           << " listing has " << Shape.size();
    }
    if (testing::AssertionResult Fits = FollowsShape(Text, Shape); !Fits) {
        return Fits;
    }
    // Every field sits at a fixed place once the shape fits.
    const std::size_t RowLength = 4 * Columns + 2;
    // With 2 rows of 3 columns a row takes 14 bytes, so the vector starts at 10 + 28 + 25 = 63.
    const std::size_t VectorStart = MatrixHeader.size() + Rows * RowLength + VectorHeader.size();
    for (std::size_t Column = 0; Column < Columns; ++Column) {
        int Minimum = 51;
        for (std::size_t Row = 0; Row < Rows; ++Row) {
            // Three characters leave out the comma; std::stoi skips leading spaces, so "  7" reads
            // as 7.
            Minimum = std::min(Minimum,
                               std::stoi(Text.substr(MatrixHeader.size() + Row * RowLength + 4 * Column, 3)));
        }
        const int Listed = std::stoi(Text.substr(VectorStart + 4 * Column, 4));
        if (Listed != Minimum) {
            return testing::AssertionFailure() << "column " << Column + 1 << " has minimum " << Minimum
                                               << " but the vector lists " << Listed;
        }
    }
    return testing::AssertionSuccess();
}
