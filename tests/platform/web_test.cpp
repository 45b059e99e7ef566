// The web backend itself, built natively: the page's calls, written in
// JavaScript in the page's build, are C functions here, replaced one by one
// so that each answer the page can give reaches the code that meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/system_call_table.h"
#include "platform/system_calls.h"

// The page's calls as the backend declares them. Unreplaced, a call is a
// fault of the test.
extern "C" int PageRead(unsigned char* /*Buffer*/, int /*Room*/) {
    ADD_FAILURE() << "the page's read, unreplaced";
    return -1;
}
extern "C" int PageWrite(int /*Stream*/, const unsigned char* /*Bytes*/, int /*Size*/) {
    ADD_FAILURE() << "the page's write, unreplaced";
    return -1;
}
extern "C" double PageClock() { return 1.0; }
extern "C" double PageDate() { return 2.0; }
extern "C" void PageEnd(int /*Status*/) { ADD_FAILURE() << "the page's end, unreplaced"; }

namespace {

using Platform::DeviceType;
using Platform::StandardStream;

// What the replacements are told to do, and what they were asked.
struct Script {
    std::string Input;  // PageRead hands over what fits and keeps the rest
    int ReadGives = 0;  // -1: the read fails; otherwise the bytes of Input it takes
    std::vector<int> ReadRooms;
    std::vector<int> WriteStreams;
    std::vector<int> WriteSizes;
    int FailingWrite = -1;  // the write, counted from 0, that fails
    std::string Written;
    double Clock = 0;
    double Date = 0;
    std::vector<int> Ends;
};

Script Plan;
std::jmp_buf LeaveEndProcess;

int PlannedRead(unsigned char* Buffer, int Room) {
    Plan.ReadRooms.push_back(Room);
    if (Plan.ReadGives < 0) {
        return -1;
    }
    const int Count = std::min({Plan.ReadGives, Room, static_cast<int>(Plan.Input.size())});
    Plan.Input.copy(reinterpret_cast<char*>(Buffer), static_cast<std::size_t>(Count));
    Plan.Input.erase(0, static_cast<std::size_t>(Count));
    return Count;
}

int PlannedWrite(int Stream, const unsigned char* Bytes, int Size) {
    const int Call = static_cast<int>(Plan.WriteSizes.size());
    Plan.WriteStreams.push_back(Stream);
    Plan.WriteSizes.push_back(Size);
    if (Call == Plan.FailingWrite) {
        return -1;
    }
    Plan.Written.append(reinterpret_cast<const char*>(Bytes), static_cast<std::size_t>(Size));
    return Size;
}

double PlannedClock() { return Plan.Clock; }
double PlannedDate() { return Plan.Date; }

// The page's end shows the status and never returns; this one returns once,
// to see the backend tell it again, and then leaves the backend for good.
void PlannedEnd(int Status) {
    Plan.Ends.push_back(Status);
    if (Plan.Ends.size() == 2) {
        std::longjmp(LeaveEndProcess, 1);
    }
}

// Every call the page's own again after each test, whatever it replaced.
class WebBackend : public testing::Test {
protected:
    void SetUp() override {
        SystemsOwnCalls();
        Plan = Script{};
        Platform::StartUp();
    }

    void TearDown() override { PutTheSystemsCallsBack(); }

    // Puts Replacement in the place of the page's call of that name; the
    // page's own function is passed too, so that the compiler holds the
    // replacement to its type.
    template <typename Function>
    void Replace(std::string_view Name, Function /*Page*/, Function Replacement) {
        ASSERT_TRUE(Platform::ReplaceSystemCall(Name, reinterpret_cast<Platform::SystemCall>(Replacement)))
            << Name;
    }
};

TEST_F(WebBackend, ReplacesEachCallByItsNameAlone) {
    EXPECT_TRUE(EachCallIsReplacedByItsNameAlone(reinterpret_cast<Platform::SystemCall>(&PlannedDate)));
}

TEST_F(WebBackend, NamesNoCallItDoesNotMakeThroughItsTable) {
    const auto Any = reinterpret_cast<Platform::SystemCall>(&PlannedDate);
    EXPECT_FALSE(Platform::ReplaceSystemCall("", Any));
    EXPECT_FALSE(Platform::ReplaceSystemCall("pageread", Any));
    EXPECT_FALSE(Platform::ReplaceSystemCall("read", Any));
}

TEST_F(WebBackend, NullPutsThePagesCallBack) {
    Plan.Date = 7;
    ASSERT_NO_FATAL_FAILURE(Replace("PageDate", PageDate, PlannedDate));
    ASSERT_EQ(Platform::MillisecondsSinceStart(), 7u);
    ASSERT_TRUE(Platform::ReplaceSystemCall("PageDate", nullptr));
    EXPECT_EQ(Platform::MillisecondsSinceStart(), 2u);
}

// The page is one console: three streams, each a character device, so that
// every statement shows at once.
TEST_F(WebBackend, StreamsAreTheConsolesThreeAndEachACharacterDevice) {
    const Platform::Handle Input = Platform::StandardHandle(StandardStream::Input);
    const Platform::Handle Output = Platform::StandardHandle(StandardStream::Output);
    const Platform::Handle Error = Platform::StandardHandle(StandardStream::Error);
    EXPECT_EQ(std::vector<Platform::Handle>({Input, Output, Error}),
              std::vector<Platform::Handle>({0, 1, 2}));
    for (const Platform::Handle Stream : {Input, Output, Error}) {
        EXPECT_EQ(Platform::DeviceTypeOf(Stream), DeviceType::Character) << Stream;
    }
}

// A read asks the page for the buffer's room, as an int, and takes the
// count the page gives; splitting a line across reads is the page's own
// part (its rows show it).
struct ReadCase {
    std::string Name;
    std::size_t BufferSize;  // what the buffer claims; past 256, only its first 256 bytes are there
    std::string Input;
    int ReadGives;
    int Room;  // what the page is asked for
    std::string Taken;
};

void PrintTo(const ReadCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ReadBytes : public WebBackend, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadBytes, AsksForTheRoomAndTakesTheCountGiven) {
    const ReadCase& Case = GetParam();
    Plan.Input = Case.Input;
    Plan.ReadGives = Case.ReadGives;
    ASSERT_NO_FATAL_FAILURE(Replace("PageRead", PageRead, PlannedRead));
    std::array<unsigned char, 256> Storage{};
    std::size_t Count = 99;
    ASSERT_TRUE(Platform::ReadBytes(0, std::span(Storage.data(), Case.BufferSize), Count));
    EXPECT_EQ(Plan.ReadRooms, std::vector<int>{Case.Room});
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Storage.data()), std::min(Count, Storage.size())),
              Case.Taken);
    EXPECT_EQ(Count, Case.Taken.size());
}

const std::string LongLine = std::string(200, ' ') + "7\n";

// The buffers past 256 bytes are never filled past their first bytes: the
// page gives less.
INSTANTIATE_TEST_SUITE_P(Reads, ReadBytes, testing::Values(
    ReadCase{"BufferFull", 128, LongLine, INT_MAX, 128, LongLine.substr(0, 128)},
    ReadCase{"LessThanTheRoom", 128, "7\n", INT_MAX, 128, "7\n"},
    ReadCase{"FewerThanItHas", 128, LongLine, 5, 128, LongLine.substr(0, 5)},
    ReadCase{"OneByteRoom", 1, "7\n", INT_MAX, 1, "7"},
    ReadCase{"RoomOfIntMax", std::size_t{INT_MAX}, "7\n", INT_MAX, INT_MAX, "7\n"},
    ReadCase{"RoomCappedAtIntMax", std::size_t{INT_MAX} + 1, "7\n", INT_MAX, INT_MAX, "7\n"}),
    [](const auto& Info) { return Info.param.Name; });

// StartUp forgets a failure told before it, so that each failure's code is
// its own.
TEST_F(WebBackend, StartUpForgetsAnEarlierFailure) {
    Plan.ReadGives = -1;
    ASSERT_NO_FATAL_FAILURE(Replace("PageRead", PageRead, PlannedRead));
    std::array<unsigned char, 8> Buffer{};
    std::size_t Count = 0;
    ASSERT_FALSE(Platform::ReadBytes(0, Buffer, Count));
    ASSERT_EQ(Platform::LastErrorCode(), 31);
    Platform::StartUp();
    EXPECT_EQ(Platform::LastErrorCode(), 0);
}

TEST_F(WebBackend, NothingHandedOverIsTheEndOfInput) {
    Plan.ReadGives = 0;
    ASSERT_NO_FATAL_FAILURE(Replace("PageRead", PageRead, PlannedRead));
    std::array<unsigned char, 128> Buffer{};
    std::size_t Count = 99;
    EXPECT_TRUE(Platform::ReadBytes(0, Buffer, Count));
    EXPECT_EQ(Count, 0u);
}

// A console that fails is the Windows code the other backends give a
// device that does not work.
TEST_F(WebBackend, FailedReadIsADeviceThatDoesNotWork) {
    Plan.ReadGives = -1;
    ASSERT_NO_FATAL_FAILURE(Replace("PageRead", PageRead, PlannedRead));
    std::array<unsigned char, 128> Buffer{};
    std::size_t Count = 99;
    ASSERT_EQ(Platform::LastErrorCode(), 0);
    EXPECT_FALSE(Platform::ReadBytes(0, Buffer, Count));
    EXPECT_EQ(Count, 99u);
    EXPECT_EQ(Platform::LastErrorCode(), 31);
}

// A write as the page is handed it: whole up to 64 KiB, in pieces beyond,
// stopping at the first piece that fails.
struct WriteCase {
    std::string Name;
    std::size_t Size;
    int FailingWrite;
    std::vector<int> Pieces;  // what the page was handed, in order
    bool Succeeds;
};

void PrintTo(const WriteCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WriteBytes : public WebBackend, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteBytes, HandsThePageEveryByteOrFails) {
    const WriteCase& Case = GetParam();
    Plan.FailingWrite = Case.FailingWrite;
    ASSERT_NO_FATAL_FAILURE(Replace("PageWrite", PageWrite, PlannedWrite));
    std::string Bytes(Case.Size, '\0');
    for (std::size_t Index = 0; Index < Bytes.size(); ++Index) {
        Bytes[Index] = static_cast<char>('a' + Index % 26);
    }
    ASSERT_EQ(Platform::LastErrorCode(), 0);
    EXPECT_EQ(Platform::WriteBytes(2, {reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size()}),
              Case.Succeeds);
    EXPECT_EQ(Plan.WriteSizes, Case.Pieces);
    EXPECT_EQ(Plan.WriteStreams, std::vector<int>(Case.Pieces.size(), 2));
    if (Case.Succeeds) {
        EXPECT_TRUE(Plan.Written == Bytes);
    } else {
        EXPECT_EQ(Platform::LastErrorCode(), 31);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteBytes, testing::Values(
    WriteCase{"Nothing", 0, -1, {}, true},
    WriteCase{"AStatement", 23, -1, {23}, true},
    WriteCase{"JustOnePiece", 65536, -1, {65536}, true},
    WriteCase{"TwoPieces", 70000, -1, {65536, 4464}, true},
    WriteCase{"FirstPieceFails", 70000, 0, {65536}, false},
    WriteCase{"SecondPieceFails", 70000, 1, {65536, 4464}, false}),
    [](const auto& Info) { return Info.param.Name; });

// Texts go out as UTF-8, which the page shows, in the dialogue and in the
// report alike; a lone surrogate becomes U+FFFD.
struct TextCase {
    std::string Name;
    std::u16string Text;
    std::string Bytes;
};

void PrintTo(const TextCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ConvertText : public WebBackend, public testing::WithParamInterface<TextCase> {};

TEST_P(ConvertText, IsUtf8ForBothEncodings) {
    for (const auto Encoding : {Platform::TextEncoding::Dialogue, Platform::TextEncoding::Report}) {
        std::vector<char> Out(GetParam().Text.size() * Platform::MaxBytesPerUnit);
        const std::ptrdiff_t Count = Platform::ConvertText(GetParam().Text, Encoding, Out);
        ASSERT_GE(Count, 0);
        EXPECT_EQ(std::string(Out.data(), static_cast<std::size_t>(Count)), GetParam().Bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ConvertText, testing::Values(
    TextCase{"Empty", u"", ""},
    TextCase{"Ascii", u"Zadej Pocet radku: ", "Zadej Pocet radku: "},
    TextCase{"TwoBytes", u"\u00e9", "\xc3\xa9"},
    TextCase{"ThreeBytes", u"\u20ac", "\xe2\x82\xac"},
    TextCase{"LastBeforeSurrogates", u"\ud7ff", "\xed\x9f\xbf"},
    TextCase{"FirstAfterSurrogates", u"\ue000", "\xee\x80\x80"},
    TextCase{"SurrogatePair", u"\U0001F600", "\xf0\x9f\x98\x80"},
    TextCase{"HighSurrogateLast", std::u16string(u"a") + char16_t{0xD83D}, "a\xef\xbf\xbd"},
    TextCase{"HighSurrogateBeforeAscii", std::u16string{char16_t{0xD83D}, u'a'}, "\xef\xbf\xbd" "a"},
    TextCase{"HighSurrogateBeforeAnotherHigh", std::u16string{char16_t{0xDBFF}, char16_t{0xDBFF}},
             "\xef\xbf\xbd\xef\xbf\xbd"},
    TextCase{"HighSurrogateBeforePastSurrogates", std::u16string{char16_t{0xD800}, char16_t{0xE000}},
             "\xef\xbf\xbd\xee\x80\x80"},
    TextCase{"LowSurrogateAlone", std::u16string{char16_t{0xDC00}}, "\xef\xbf\xbd"},
    TextCase{"LastLowSurrogateAlone", std::u16string{char16_t{0xDFFF}}, "\xef\xbf\xbd"}),
    [](const auto& Info) { return Info.param.Name; });

// The module's name is fixed: a page's address can be anything.
TEST_F(WebBackend, ProgramFileNameIsFixedAndCutToTheRoom) {
    std::array<char16_t, 260> Room{};
    EXPECT_EQ(std::u16string_view(Room.data(), Platform::ProgramFileName(Room)), u"column-minima");
    EXPECT_EQ(std::u16string_view(Room.data(), Platform::ProgramFileName(std::span(Room).first(6))),
              u"column");
    EXPECT_EQ(Platform::ProgramFileName(std::span(Room).first(0)), 0u);
}

// A code address in WebAssembly is an offset in the module already.
TEST_F(WebBackend, LoadAddressIsTheModulesStart) { EXPECT_EQ(Platform::ProgramLoadAddress(), 0u); }

// performance.now(), in milliseconds since the page opened, read in
// microseconds; a page where it fails says so.
struct ClockCase {
    std::string Name;
    double Milliseconds;
    bool Read;
    std::uint64_t Reading;
};

void PrintTo(const ClockCase& Case, std::ostream* Out) { *Out << Case.Name; }

class HighResolutionCounter : public WebBackend, public testing::WithParamInterface<ClockCase> {};

TEST_P(HighResolutionCounter, IsThePagesClockInMicroseconds) {
    Plan.Clock = GetParam().Milliseconds;
    ASSERT_NO_FATAL_FAILURE(Replace("PageClock", PageClock, PlannedClock));
    std::uint64_t Reading = 12345;
    EXPECT_EQ(Platform::HighResolutionCounter(Reading), GetParam().Read);
    EXPECT_EQ(Reading, GetParam().Reading);
}

INSTANTIATE_TEST_SUITE_P(Clocks, HighResolutionCounter, testing::Values(
    ClockCase{"Opening", 0, true, 0},
    ClockCase{"AFractionOfAMillisecond", 1234.5, true, 1234500},
    ClockCase{"AWeekLater", 604800000.0, true, 604800000000},
    ClockCase{"Failed", -1, false, 12345},
    ClockCase{"NotANumber", std::nan(""), false, 12345}),
    [](const auto& Info) { return Info.param.Name; });

// Date.now(), in milliseconds since 1970, wrapped at 32 bits.
TEST_F(WebBackend, MillisecondsAreTheDateWrappingAt32Bits) {
    Plan.Date = 1797450000123.0;
    ASSERT_NO_FATAL_FAILURE(Replace("PageDate", PageDate, PlannedDate));
    EXPECT_EQ(Platform::MillisecondsSinceStart(), static_cast<std::uint32_t>(1797450000123u % 4294967296u));
}

TEST_F(WebBackend, EndTellsThePageTheStatusAndNeverReturns) {
    ASSERT_NO_FATAL_FAILURE(Replace("PageEnd", PageEnd, PlannedEnd));
    if (setjmp(LeaveEndProcess) == 0) {
        Platform::EndProcess(1);
    }
    EXPECT_EQ(Plan.Ends, (std::vector<int>{1, 1}));
}

}  // namespace
