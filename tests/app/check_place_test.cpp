// The places a report gives where the build numbers the program's sources,
// as the web build does. This file is numbered the same way
// (tests/CMakeLists.txt), so its checks carry the places the build makes,
// and the list the build wrote tells this file's number.
#include "app/check_place.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "app/console_error.h"
#include "support/test_run.h"

namespace {

// The number the build's list gives this file; 0 when it names none.
int NumberOfThisSource() {
    std::ifstream List(COLUMN_MINIMA_CHECK_PLACES);
    int Number = 0;
    std::string Source;
    while (List >> Number >> Source) {
        if (Source == "app/check_place_test.cpp") {
            return Number;
        }
    }
    return 0;
}

// Source and line as the report shows them: four decimal digits each.
std::string Digits(int Source, int Line) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%04d%04d", Source, Line);
    return Text;
}

// Two checks of this file, on lines of their own.
constexpr int FirstCheckLine = __LINE__ + 1;
[[gnu::noinline]] void FirstCheck() { CheckConsoleError(); }
constexpr int SecondCheckLine = __LINE__ + 1;
[[gnu::noinline]] void SecondCheck() { CheckConsoleError(); }

std::string DigitsOfReportFrom(void (*Check)()) {
    StartFreshRun();
    RecordConsoleError(100);
    EXPECT_EQ(EndedWithin(Check), 1);
    std::smatch Match;
    const std::string Report = StandardErrorBytes();
    EXPECT_TRUE(std::regex_search(Report, Match, std::regex(" at ([0-9A-F]{8})\\.\r\n"))) << Report;
    return Match.size() > 1 ? Match[1].str() : "";
}

TEST(CheckPlaceTest, ReportGivesTheSourcesNumberAndTheLineOfTheCheck) {
    const int Source = NumberOfThisSource();
    ASSERT_GT(Source, 0) << "the list " COLUMN_MINIMA_CHECK_PLACES " names no app/check_place_test.cpp";
    const std::string First = DigitsOfReportFrom(FirstCheck);
    const std::string Second = DigitsOfReportFrom(SecondCheck);
    EXPECT_EQ(First, Digits(Source, FirstCheckLine));
    EXPECT_EQ(Second, Digits(Source, SecondCheckLine));
    EXPECT_NE(First, Second);
}

// Two checks differ in their source or in their line, and so do their places.
struct NumberedCase {
    int Source;
    int Line;
    std::uint32_t Place;
};

TEST(CheckPlaceTest, NumberedPlacesReadAsDecimalSourceAndLine) {
    constexpr NumberedCase Cases[] = {
        {1, 1, CheckPlaces::Numbered(1, 1).Number},
        {1, 2, CheckPlaces::Numbered(1, 2).Number},
        {2, 1, CheckPlaces::Numbered(2, 1).Number},
        {12, 340, CheckPlaces::Numbered(12, 340).Number},
        {9999, 9999, CheckPlaces::Numbered(9999, 9999).Number},
    };
    for (const NumberedCase& Case : Cases) {
        char Hexadecimal[16];
        std::snprintf(Hexadecimal, sizeof Hexadecimal, "%08X", static_cast<unsigned>(Case.Place));
        EXPECT_EQ(Hexadecimal, Digits(Case.Source, Case.Line)) << Case.Source << ":" << Case.Line;
    }
}

}  // namespace
