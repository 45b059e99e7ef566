/*
 * Follows a recorded console error from RecordConsoleError through CheckConsoleError or EndRun to
 * the exit status and the bytes left on the fake standard streams. EndedWithin runs the step under
 * test and gives the status it ended with, or nullopt if it returned. The fake numbers the
 * operations of a run, so a test that makes one fail depends on the exact calls before it. Reports
 * are compared with their place masked, except where the place itself is under test.
 */
#include "app/failure_report.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "app/console_error.h"
#include "app/main_sequence.h"
#include "console/output.h"
#include "support/case_names.h"
#include "support/test_run.h"

namespace {

using Platform::StandardStream;

class FailureReportTest : public testing::Test {
protected:
    void SetUp() override { StartFreshRun(); }
};

struct MessageCase {
    // Without the full stop that follows it in the report.
    std::int32_t Code;
    std::string Message;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its code.
void PrintTo(const MessageCase& Case, std::ostream* Out) { *Out << "code " << Case.Code; }

class FailureMessage : public FailureReportTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(FailureMessage, ReportEndsTheRunWithStatusOne) {
    RecordConsoleError(GetParam().Code);
    EXPECT_EQ(EndedWithin([] { CheckConsoleError(); }), 1);
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport(GetParam().Message));
    // The code is cleared by the time the run ends, so it cannot be reported twice.
    EXPECT_EQ(PendingConsoleError, 0);
}

// Codes without a text of their own fall back to their signed decimal number, as 104 and 105 do
// between the named 101 and 106. The lowest value is written as a subtraction because 2147483648
// does not fit a 32-bit int.
INSTANTIATE_TEST_SUITE_P(Table, FailureMessage, testing::Values(
    MessageCase{2, "File not found"}, MessageCase{3, "Invalid file name"},
    MessageCase{4, "Too many open files"}, MessageCase{5, "File access denied"},
    MessageCase{100, "Read beyond end of file"}, MessageCase{101, "Disk full"},
    MessageCase{106, "Invalid numeric input"}, MessageCase{104, "I/O error 104"},
    MessageCase{105, "I/O error 105"}, MessageCase{112, "I/O error 112"},
    MessageCase{232, "I/O error 232"}, MessageCase{1, "I/O error 1"},
    MessageCase{-2147483647 - 1, "I/O error -2147483648"}),
    [](const auto& Info) { return "Code" + NumberName(Info.param.Code); });

TEST_F(FailureReportTest, ReportIsOneWriteThenTheLineEndInASecond) {
    RecordConsoleError(105);
    EndedWithin([] { CheckConsoleError(); });
    const std::vector<std::string>& Writes = Fake::Writes(StandardStream::Error);
    // Fatal, because the lines below index both writes.
    ASSERT_EQ(Writes.size(), 2u);
    EXPECT_TRUE(std::regex_match(Writes[0], std::regex("Exception EInOutError in module column-minima "
                                                       "at [0-9A-F]{8}\\.\r\nI/O error 105\\.\r\n")))
        << Writes[0];
    EXPECT_EQ(Writes[1], "\r\n");
}

TEST_F(FailureReportTest, NothingPendingReturnsAndWritesNothing) {
    // nullopt means that the check returned to its caller.
    EXPECT_EQ(EndedWithin([] { CheckConsoleError(); }), std::nullopt);
    EXPECT_EQ(Fake::OperationCount(), 0);
    EXPECT_TRUE(Fake::Writes(StandardStream::Error).empty());
}

TEST_F(FailureReportTest, HeldOutputIsDeliveredAheadOfTheReport) {
    WriteText(u"Zadej Pocet radku: ");  // held: the output is a pipe
    RecordConsoleError(5);
    EndedWithin([] { CheckConsoleError(); });
    EXPECT_EQ(StandardOutputBytes(), "Zadej Pocet radku: ");
    EXPECT_EQ(Fake::WriteOrder(), (std::vector<StandardStream>{StandardStream::Output, StandardStream::Error,
                                                               StandardStream::Error}));
}

TEST_F(FailureReportTest, FailedDeliveryIsTheOneFailureReported) {
    WriteText(u"held");
    RecordConsoleError(106);
    // The failed delivery's 232 takes the place of the recorded 106, which appears nowhere in the
    // report.
    Fake::FailOperation({3, 232});  // handle, type, then the delivery
    EXPECT_EQ(EndedWithin([] { CheckConsoleError(); }), 1);
    EXPECT_EQ(StandardOutputBytes(), "");
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport("I/O error 232"));
}

TEST_F(FailureReportTest, MissingStandardErrorStillEndsWithStatusOne) {
    Fake::SetMissing(StandardStream::Error);
    RecordConsoleError(5);
    EXPECT_EQ(EndedWithin([] { CheckConsoleError(); }), 1);
    EXPECT_EQ(StandardErrorBytes(), "");
}

TEST_F(FailureReportTest, ReportThatCannotBeConvertedLeavesItsLineEndAndStatusOne) {
    Fake::FailConversion(8, Platform::TextEncoding::Report);
    RecordConsoleError(5);
    EXPECT_EQ(EndedWithin([] { CheckConsoleError(); }), 1);
    // The line end is a write of its own, so it still arrives when the text before it is lost.
    EXPECT_EQ(Fake::Writes(StandardStream::Error), std::vector<std::string>{"\r\n"});
}

// The message is cut to the room it is given, whether fixed or a number.
TEST(ConsoleFailureMessageTest, IsCutToTheRoomGiven) {
    // Six units with no terminator: "File not found" is cut to "File n", and the returned count
    // alone tells the string where to stop.
    std::array<char16_t, 6> Room;
    EXPECT_EQ(std::u16string(Room.data(), ConsoleFailureMessage(2, Room)), u"File n");
    EXPECT_EQ(std::u16string(Room.data(), ConsoleFailureMessage(1117, Room)), u"I/O er");
    EXPECT_EQ(ConsoleFailureMessage(2, std::span<char16_t>(Room.data(), 0)), 0u);
}

std::string OffsetOf(const std::string& Report) {
    std::smatch Match;
    EXPECT_TRUE(std::regex_search(Report, Match, std::regex(" at ([0-9A-F]{8})\\.")));
    // The expectation above has already failed the test when the empty string is returned.
    return Match.size() > 1 ? Match[1].str() : "";
}

// Two different places that check; kept apart so that no optimisation can
// fold them into one.
[[gnu::noinline]] void CheckHere() { CheckConsoleError(); }
[[gnu::noinline]] void RecordAndCheckThere() {
    // Records the same 5 again, so the reports differ only in their place while this body differs
    // from CheckHere's.
    RecordConsoleError(5);
    CheckConsoleError();
}

std::string OffsetOfReportFrom(void (*Place)()) {
    // SetUp runs once per test, but a test calls this several times, and each report must be read
    // from empty streams.
    StartFreshRun();
    RecordConsoleError(5);
    EndedWithin(Place);
    return OffsetOf(StandardErrorBytes());
}

TEST_F(FailureReportTest, OffsetNamesThePlaceOfTheCheck) {
    const std::string First = OffsetOfReportFrom(CheckHere);
    EXPECT_EQ(OffsetOfReportFrom(CheckHere), First);            // the same check, the same figure
    EXPECT_NE(OffsetOfReportFrom(RecordAndCheckThere), First);  // another check, another figure
}

TEST_F(FailureReportTest, FailedLastDeliveryOfACompleteRunIsReported) {
    WriteText(u"end of the listing");
    // No code was recorded here: the failed delivery alone turns status 0 into 1.
    Fake::FailOperation({3, 112});
    EXPECT_EQ(EndedWithin([] { EndRun(); }), 1);
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport("I/O error 112"));
}

TEST_F(FailureReportTest, CompleteRunEndsWithStatusZeroAndAllOutput) {
    WriteText(u"last words");
    EXPECT_EQ(EndedWithin([] { EndRun(); }), 0);
    EXPECT_EQ(StandardOutputBytes(), "last words");
    EXPECT_EQ(StandardErrorBytes(), "");
}

}  // namespace
