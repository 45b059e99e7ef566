#include "console/output.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "app/console_error.h"
#include "support/case_names.h"
#include "support/code_places.h"
#include "support/test_run.h"

namespace {

using Platform::DeviceType;
using Platform::StandardStream;

class OutputTest : public testing::Test {
protected:
    void SetUp() override { StartFreshRun(); }
    static const std::vector<std::string>& OutputWrites() { return Fake::Writes(StandardStream::Output); }
};

struct FieldCase {
    std::int32_t Value;
    std::int32_t Width;
    std::string Bytes;
};

void PrintTo(const FieldCase& Case, std::ostream* Out) { *Out << Case.Value << " in " << Case.Width; }

class IntegerField : public OutputTest, public testing::WithParamInterface<FieldCase> {};

// Between two marks, so that a stray byte on either side of the field shows.
TEST_P(IntegerField, RightAlignedAndNeverCut) {
    WriteText(u"[");
    WriteInteger(GetParam().Value, GetParam().Width);
    WriteText(u"]");
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), "[" + GetParam().Bytes + "]");
}

// Widths from 17 up, past the 32 spaces padding is written in at a time.
std::vector<FieldCase> WideFields() {
    std::vector<FieldCase> Cases;
    for (const std::int32_t Width : {17, 20, 31, 32, 33, 64, 65}) {
        for (const auto& [Value, Text] :
             {std::pair<std::int32_t, std::string>{7, "7"}, {-5, "-5"}, {-2147483647 - 1, "-2147483648"}}) {
            Cases.push_back(
                {Value, Width, std::string(static_cast<std::size_t>(Width) - Text.size(), ' ') + Text});
        }
    }
    return Cases;
}

std::string FieldName(const testing::TestParamInfo<FieldCase>& Info) {
    return NumberName(Info.param.Value) + "In" + NumberName(Info.param.Width);
}

INSTANTIATE_TEST_SUITE_P(Fields, IntegerField, testing::Values(
    FieldCase{50, 3, " 50"}, FieldCase{7, 3, "  7"}, FieldCase{0, 3, "  0"},
    FieldCase{1234, 3, "1234"}, FieldCase{-7, 3, " -7"}, FieldCase{-5, 4, "  -5"},
    FieldCase{10, 1, "10"}, FieldCase{1000, 3, "1000"}, FieldCase{100, 4, " 100"},
    FieldCase{1000000000, 10, "1000000000"}, FieldCase{-1000000000, 3, "-1000000000"},
    FieldCase{-2147483647 - 1, 3, "-2147483648"}, FieldCase{2147483647, 11, " 2147483647"},
    FieldCase{12, 0, "12"}, FieldCase{12, -4, "12"}, FieldCase{-3, -2147483647 - 1, "-3"},
    FieldCase{9, 200, std::string(199, ' ') + "9"}),
    FieldName);

INSTANTIATE_TEST_SUITE_P(WideFields, IntegerField, testing::ValuesIn(WideFields()), FieldName);

// A field that reaches the end of the buffer: a buffer that becomes exactly
// full is handed over at once, in one write of 128 bytes, wherever in the
// field its end falls.
struct BufferEndCase {
    std::string Name;
    std::size_t HeldBefore;
    std::int32_t Value;
    std::int32_t Width;
    std::vector<std::size_t> WritesAtOnce;  // the sizes handed over by the field itself
};

void PrintTo(const BufferEndCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FieldAtTheBufferEnd : public OutputTest, public testing::WithParamInterface<BufferEndCase> {};

TEST_P(FieldAtTheBufferEnd, FullBufferLeavesAtOnce) {
    const BufferEndCase& Case = GetParam();
    const std::string Before(Case.HeldBefore, 'a');
    WriteText(std::u16string(Before.begin(), Before.end()));
    ASSERT_TRUE(OutputWrites().empty());
    WriteInteger(Case.Value, Case.Width);
    std::vector<std::size_t> Sizes;
    for (const std::string& Write : OutputWrites()) {
        Sizes.push_back(Write.size());
    }
    EXPECT_EQ(Sizes, Case.WritesAtOnce);
    FlushOutput();
    const std::string Digits = std::to_string(Case.Value);
    EXPECT_EQ(StandardOutputBytes(),
              Before + std::string(static_cast<std::size_t>(Case.Width) - Digits.size(), ' ') + Digits);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldAtTheBufferEnd, testing::Values(
    BufferEndCase{"FillsOnTheLastDigit", 100, 7, 28, {128}},
    BufferEndCase{"OneByteShort", 123, -5, 4, {}},
    BufferEndCase{"FillsOnTheSign", 126, -5, 3, {128}},
    BufferEndCase{"FillsOnThePadding", 90, 12, 40, {128}},
    BufferEndCase{"FillsInTheDigits", 126, 1234, 4, {128}},
    BufferEndCase{"WiderThanTheBuffer", 10, 3, 300, {128, 128}}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(OutputTest, CharacterDeviceGetsOneWritePerStatement) {
    Fake::SetOutputDevice(DeviceType::Character);
    WriteText(u"Zadej ");
    WriteText(u"Pocet radku");
    WriteText(u": ");
    EndOutputStatement();
    WriteInteger(7, 3);
    WriteChar(u',');
    EndOutputStatement();
    WriteLineEnd();
    EndOutputStatement();  // nothing held: no empty write
    EXPECT_EQ(OutputWrites(), (std::vector<std::string>{"Zadej Pocet radku: ", "  7,", "\r\n"}));
}

TEST_F(OutputTest, RedirectedOutputLeavesIn128ByteBlocksAndTheRestAtTheEnd) {
    for (int Statement = 0; Statement < 100; ++Statement) {
        WriteInteger(Statement, 3);
        WriteChar(u',');
        EndOutputStatement();
    }
    ASSERT_EQ(OutputWrites().size(), 3u);  // 400 bytes: three full blocks so far
    for (const std::string& Write : OutputWrites()) {
        EXPECT_EQ(Write.size(), 128u);
    }
    FlushOutput();
    ASSERT_EQ(OutputWrites().size(), 4u);
    EXPECT_EQ(OutputWrites().back().size(), 16u);
    EXPECT_EQ(StandardOutputBytes().substr(0, 12), "  0,  1,  2,");
    EXPECT_EQ(PendingConsoleError, 0);
}

TEST_F(OutputTest, AppendLongerThanTheBufferGoesOutInFullBlocks) {
    Fake::SetOutputDevice(DeviceType::Character);
    WriteInteger(1, 300);
    EndOutputStatement();
    const std::vector<std::size_t> Sizes{128, 128, 44};
    ASSERT_EQ(OutputWrites().size(), Sizes.size());
    for (std::size_t Index = 0; Index < Sizes.size(); ++Index) {
        EXPECT_EQ(OutputWrites()[Index].size(), Sizes[Index]);
    }
}

TEST_F(OutputTest, BufferThatBecomesExactlyFullIsWrittenAtOnce) {
    WriteText(std::u16string(128, u'a'));
    EXPECT_EQ(OutputWrites().size(), 1u);
}

TEST_F(OutputTest, EmptyTextAppendsNothing) {
    Fake::SetOutputDevice(DeviceType::Character);
    WriteText(u"");
    EndOutputStatement();
    EXPECT_TRUE(OutputWrites().empty());
}

// Text is converted 64 units at a time. A character beyond the basic plane
// is two units, and the two must reach the same conversion wherever the
// piece boundary falls: split, each half would come out as a character of
// its own (here "??" instead of "?").
class PairAtPieceBoundary : public OutputTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(PairAtPieceBoundary, ComesOutAsOneCharacter) {
    const std::size_t Before = GetParam();
    WriteText(std::u16string(Before, u'a') + u"\U0001F600" + std::u16string(70, u'b'));
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), std::string(Before, 'a') + "?" + std::string(70, 'b'));
}

INSTANTIATE_TEST_SUITE_P(Positions, PairAtPieceBoundary, testing::Values(62, 63, 64),
    [](const auto& Info) {
        return Info.param == 63 ? std::string("Straddling") : Info.param == 62 ? "EndingTheFirstPiece"
                                                                                : "StartingTheSecondPiece";
    });

TEST_F(OutputTest, FlushOfNeverOpenedOutputDoesNothing) {
    FlushOutput();
    EXPECT_EQ(Fake::OperationCount(), 0);
    EXPECT_EQ(PendingConsoleError, 0);
}

TEST_F(OutputTest, OutputThatCannotOpenRecords105AndEveryAppendTriesAgain) {
    Fake::SetMissing(StandardStream::Output);
    WriteText(u"Zadej ");
    WriteText(u"Pocet radku");
    EndOutputStatement();
    EXPECT_EQ(TakeConsoleError(), 105);
    EXPECT_EQ(Fake::OperationCount(), 2);  // one handle request per append
    EXPECT_TRUE(OutputWrites().empty());
}

TEST_F(OutputTest, UndeterminedDeviceTypeIsOutputThatCannotOpen) {
    Fake::FailOperation({2, 1});  // the device-type query
    WriteText(u"x");
    EXPECT_EQ(TakeConsoleError(), 105);
    WriteText(u"y");  // opening is tried again, and now succeeds
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), "y");
}

TEST_F(OutputTest, FailedWriteLosesTheBufferAndTheRestOfTheAppend) {
    WriteText(std::u16string(100, u'a'));
    Fake::FailOperation({3, 112});         // handle, type, then the first write
    WriteText(std::u16string(200, u'b'));  // fills the buffer: the write fails
    EXPECT_EQ(PendingConsoleError, 112);
    FlushOutput();
    EXPECT_TRUE(OutputWrites().empty());  // nothing held after the failure
    WriteText(u"c");
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), "c");
}

TEST_F(OutputTest, FailedStatementEndIsRecordedAndTheBufferEmptied) {
    Fake::SetOutputDevice(DeviceType::Character);
    WriteText(u"lost");
    Fake::FailOperation({3, 232});
    EndOutputStatement();
    EXPECT_EQ(TakeConsoleError(), 232);
    WriteText(u"kept");
    EndOutputStatement();
    EXPECT_EQ(OutputWrites(), std::vector<std::string>{"kept"});
}

TEST_F(OutputTest, FailedFlushIsRecorded) {
    WriteText(u"abc");
    Fake::FailOperation({3, 5});
    FlushOutput();
    EXPECT_EQ(TakeConsoleError(), 5);
    FlushOutput();  // nothing left to deliver
    EXPECT_EQ(PendingConsoleError, 0);
}

// Memory running out while text is converted ends the run at once, with the
// held output delivered first. Only a failure of that delivery takes the
// report's place, never a console code that was pending before.
struct OutOfMemoryCase {
    std::string Name;
    std::int32_t ConversionCode;
    std::int32_t PendingBefore;    // 0 for none
    std::int32_t DeliveryFailure;  // 0: the held output is delivered
    std::string Output;
    std::string Report;
    char16_t Character = 0;  // the failing write is WriteChar with it; 0: WriteText
};

void PrintTo(const OutOfMemoryCase& Case, std::ostream* Out) { *Out << Case.Name; }

class OutOfMemory : public OutputTest, public testing::WithParamInterface<OutOfMemoryCase> {};

TEST_P(OutOfMemory, EndsTheRunAtOnce) {
    const OutOfMemoryCase& Case = GetParam();
    WriteText(u"held");  // handle and type, then held: the output is a pipe
    if (Case.PendingBefore != 0) {
        RecordConsoleError(Case.PendingBefore);
    }
    if (Case.DeliveryFailure != 0) {
        Fake::FailOperation({3, Case.DeliveryFailure});
    }
    Fake::FailConversion(Case.ConversionCode);
    EXPECT_EQ(EndedWithin([&] { Case.Character != 0 ? WriteChar(Case.Character) : WriteText(u"more"); }), 1);
    EXPECT_EQ(StandardOutputBytes(), Case.Output);
    EXPECT_EQ(MaskedReport(StandardErrorBytes()), Case.Report);
}

INSTANTIATE_TEST_SUITE_P(Conversion, OutOfMemory, testing::Values(
    OutOfMemoryCase{"NotEnoughMemory", 8, 0, 0, "held", ExpectedReport("Out of memory", "EOutOfMemory")},
    OutOfMemoryCase{"OutOfMemory", 14, 0, 0, "held", ExpectedReport("Out of memory", "EOutOfMemory")},
    OutOfMemoryCase{"ConsoleCodePending", 8, 112, 0, "held", ExpectedReport("Out of memory", "EOutOfMemory")},
    OutOfMemoryCase{"DeliveryFails", 8, 0, 232, "", ExpectedReport("I/O error 232")},
    OutOfMemoryCase{"DeliveryFailsWithACodePending", 14, 5, 112, "", ExpectedReport("I/O error 112")},
    OutOfMemoryCase{"ForOneCharacter", 8, 0, 0, "held", ExpectedReport("Out of memory", "EOutOfMemory"), u','}),
    [](const auto& Info) { return Info.param.Name; });

// The report's digits name the conversion in the output module that met the
// failure, wherever the compiler has put it and whoever asked for the text.
TEST_F(OutputTest, OutOfMemoryNamesTheConversionThatMetIt) {
#if defined(_WIN32)
    GTEST_SKIP() << "the line tables are read with Linux tools";
#else
    std::array<char, 4096> Path{};
    const ssize_t Length = readlink("/proc/self/exe", Path.data(), Path.size() - 1);
    ASSERT_GT(Length, 0);
    const std::string Self(Path.data(), static_cast<std::size_t>(Length));
    if (!HasLineInformation(Self)) {
        GTEST_SKIP() << "the tests are built without line tables";
    }
    const std::pair<std::string, std::function<void()>> Writes[] = {
        {"text", [] { WriteText(u"Zadej "); }},
        {"character", [] { WriteChar(u','); }},
    };
    for (const auto& [Name, Write] : Writes) {
        StartFreshRun();
        Fake::FailConversion(8);
        EXPECT_EQ(EndedWithin(Write), 1) << Name;
        const std::vector<SourcePlace> Places = SourcePlacesOf(Self, ReportDigits(StandardErrorBytes()));
        ASSERT_FALSE(Places.empty()) << Name << ": " << StandardErrorBytes();
        EXPECT_EQ(Places.front().File, "src/console/output.cpp") << Name;
        EXPECT_NE(Places.front().Text.find("ConversionFailed();"), std::string::npos)
            << Name << ": " << Places.front().File << ":" << Places.front().Line << ": "
            << Places.front().Text;
    }
#endif
}

TEST_F(OutputTest, OtherConversionFailureAppendsNothing) {
    WriteText(u"held");
    Fake::FailConversion(1113);  // no mapping for the text
    EXPECT_EQ(EndedWithin([] {
                  WriteText(u"x");
                  WriteChar(u'y');
              }),
              std::nullopt);
    FlushOutput();
    EXPECT_EQ(StandardOutputBytes(), "held");
    EXPECT_EQ(PendingConsoleError, 0);
}

}  // namespace
