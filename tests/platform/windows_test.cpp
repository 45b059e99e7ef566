// The Win32 backend itself, with its system calls replaced one by one, so
// that each failure the system can give reaches the code that meets it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/system_call_table.h"

namespace {

using Platform::DeviceType;
using Platform::StandardStream;

// What the replacements are told to do, and what they were asked.
struct Script {
    // GetStdHandle, GetFileType
    std::intptr_t Handle = 0;
    // These defaults make an unplanned GetFileType answer FILE_TYPE_UNKNOWN with no error code,
    // which the device type tests expect to come out as Undetermined.
    DWORD FileType = FILE_TYPE_UNKNOWN;
    std::vector<DWORD> HandleNumbers;
    std::vector<HANDLE> Handles;
    // Every replacement that fails sets this code, and one that succeeds
    // leaves the system's code as it is.
    DWORD Error = NO_ERROR;
    // ReadFile, WriteFile
    std::string Input;
    DWORD ReadRoom = 0;
    // One answer of WriteFile. Takes is an upper bound: PlannedWrite accepts the smaller of it and
    // the size offered, so a step can ask for more than is left.
    struct WriteStep {
        BOOL Succeeds;
        DWORD Takes;
    };
    std::vector<WriteStep> WriteSteps;
    std::vector<std::size_t> WriteOffsets;
    std::vector<DWORD> WriteSizes;
    // Base for WriteOffsets. It has to point at the bytes under test before the write begins,
    // since PlannedWrite subtracts it from each pointer it is handed.
    const unsigned char* WriteStart = nullptr;
    std::string Written;
    std::vector<DWORD> Sleeps;
    // GetACP, SetErrorMode, WideCharToMultiByte
    UINT AnsiCodePage = 1252;
    std::vector<UINT> ErrorModes;
    std::vector<UINT> CodePages;
    std::vector<DWORD> ConversionFlags;
    std::u16string ConversionSource;
    int ConversionRoom = 0;
    // The byte count PlannedConversion writes and returns. It is not checked against the room, so
    // a test must keep it within its own output buffer.
    int Converted = 0;
    int Conversions = 0;
    // GetModuleFileNameW, GetModuleHandleW
    std::wstring ModulePath;
    bool ModulePathTooLong = false;
    std::vector<const void*> ModulesAsked;  // null: the program's own
    // QueryPerformanceCounter, GetTickCount
    bool CounterFails = false;
    LONGLONG Counter = 0;
    DWORD Ticks = 0;
};

// Global because the replacements must have the exact signatures of the system's functions, which
// leave no parameter through which a test could pass its plan. SetUp gives each test a fresh one.
Script Plan;

// Reports a failure as the system does, when the plan has one.
void Fail() { SetLastError(Plan.Error); }

HANDLE WINAPI PlannedStdHandle(DWORD Number) {
    Plan.HandleNumbers.push_back(Number);
    // The code is set even when the planned handle is 0. The InputMissing case thus leaves
    // ERROR_FILE_NOT_FOUND behind, and the test can tell whether the backend reports that stale
    // code or ERROR_INVALID_HANDLE.
    Fail();
    return reinterpret_cast<HANDLE>(Plan.Handle);
}

DWORD WINAPI PlannedFileType(HANDLE File) {
    Plan.Handles.push_back(File);
    // With no error planned, the last error code stays untouched, as it may with the real call.
    // DeviceTypeOf's test relies on this to see whether a code from before the call shines
    // through.
    if (Plan.Error != NO_ERROR) {
        Fail();
    }
    return Plan.FileType;
}

// Answers a read in one go: it either fails with the planned code or gives the start of
// Plan.Input, as much as fits. An overlapped request is refused, so the backend has to read
// synchronously to pass.
BOOL WINAPI PlannedRead(HANDLE File, LPVOID Buffer, DWORD Room, LPDWORD Count, LPOVERLAPPED Overlapped) {
    Plan.Handles.push_back(File);
    Plan.ReadRoom = Room;
    if (Plan.Error != NO_ERROR || Overlapped != nullptr) {
        Fail();
        return FALSE;
    }
    // std::string::copy stops at the shorter of the input and the room and adds no terminator. The
    // count below uses the same minimum: "3\r\n" into 16 bytes stores 3 and reports 3.
    Plan.Input.copy(static_cast<char*>(Buffer), Room);
    *Count = static_cast<DWORD>(std::min<std::size_t>(Plan.Input.size(), Room));
    return TRUE;
}

BOOL WINAPI PlannedWrite(HANDLE, LPCVOID Bytes, DWORD Size, LPDWORD Count, LPOVERLAPPED) {
    const auto* Start = static_cast<const unsigned char*>(Bytes);
    // Offset and size are recorded before the outcome is decided, so failed calls appear in the
    // lists too and the number of calls can be checked exactly.
    Plan.WriteOffsets.push_back(static_cast<std::size_t>(Start - Plan.WriteStart));
    Plan.WriteSizes.push_back(Size);
    // The sizes recorded so far serve as the step counter. This call's size is already in the
    // list, hence the minus one: the first call uses step 0.
    const std::size_t Call = Plan.WriteSizes.size() - 1;
    // A backend that goes on past the plan's steps is told it failed.
    const Script::WriteStep Step =
        Call < Plan.WriteSteps.size() ? Plan.WriteSteps[Call] : Script::WriteStep{};
    if (!Step.Succeeds) {
        Fail();
        return FALSE;
    }
    *Count = std::min(Step.Takes, Size);
    Plan.Written.append(reinterpret_cast<const char*>(Start), *Count);
    return TRUE;
}

// Records the wait without waiting, so the full pipe cases cost no time and the length of each
// wait can be checked.
void WINAPI PlannedSleep(DWORD Milliseconds) { Plan.Sleeps.push_back(Milliseconds); }

UINT WINAPI PlannedAnsiCodePage() { return Plan.AnsiCodePage; }

// Returns 0 as the previous mode and leaves the real error mode of the test process alone.
UINT WINAPI PlannedErrorMode(UINT Mode) {
    Plan.ErrorModes.push_back(Mode);
    return 0;
}

// Stands in for the conversion without converting: it records the request and writes letters from
// 'a' on. The tests can then tell which code page, flags and room were asked for, whatever code
// pages the machine has.
int WINAPI PlannedConversion(UINT CodePage, DWORD Flags, LPCWCH Source, int SourceUnits, LPSTR Out, int Room,
                             LPCCH DefaultCharacter, LPBOOL DefaultUsed) {
    ++Plan.Conversions;
    Plan.CodePages.push_back(CodePage);
    Plan.ConversionFlags.push_back(Flags);
    // The length is taken as an explicit unit count. The -1 that WideCharToMultiByte accepts for
    // terminated text would become a huge size here, so the backend must pass the real length.
    Plan.ConversionSource.assign(reinterpret_cast<const char16_t*>(Source),
                                 static_cast<std::size_t>(SourceUnits));
    Plan.ConversionRoom = Room;
    // A default character or a used-default flag counts as a failed call, which holds the backend
    // to passing null for both.
    if (Plan.Error != NO_ERROR || DefaultCharacter != nullptr || DefaultUsed != nullptr) {
        Fail();
        return 0;
    }
    // A plan of 5 gives "abcde", with no terminator after it.
    for (int Unit = 0; Unit < Plan.Converted; ++Unit) {
        Out[Unit] = static_cast<char>('a' + Unit);
    }
    return Plan.Converted;
}

// Has three outcomes, tried in this order: a path too long for the room, a failed call that
// returns 0, and a path that is stored and its length returned.
DWORD WINAPI PlannedModulePath(HMODULE Module, LPWSTR Path, DWORD Room) {
    Plan.ModulesAsked.push_back(Module);
    if (Plan.ModulePathTooLong) {
        // The system cuts the path to the room, ends it, and says so.
        std::fill_n(Path, Room - 1, L'x');
        // The return value equals the whole room, one more than the units before the terminator. A
        // complete path returns at most Room - 1, and that difference is how a caller recognises a
        // cut one.
        Path[Room - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return Room;
    }
    if (Plan.ModulePath.empty()) {
        Fail();
        return 0;
    }
    // One unit is kept back for the terminator, which the returned length leaves out: "cm.exe"
    // stores 7 units and returns 6.
    const std::size_t Length = Plan.ModulePath.copy(Path, Room - 1);
    Path[Length] = L'\0';
    return static_cast<DWORD>(Length);
}

HMODULE WINAPI PlannedModuleHandle(LPCWSTR Name) {
    Plan.ModulesAsked.push_back(Name);
    // A recognisable address that the tests compare and do not read from. The braces reject
    // narrowing, so this does not compile where std::intptr_t has only 32 bits.
    return reinterpret_cast<HMODULE>(std::intptr_t{0x140000000});
}

BOOL WINAPI PlannedCounter(LARGE_INTEGER* Reading) {
    // A failing counter leaves Reading unwritten and sets no error code, so a backend that used
    // the reading anyway would pass on a value nobody stored.
    if (Plan.CounterFails) {
        return FALSE;
    }
    Reading->QuadPart = Plan.Counter;
    return TRUE;
}

DWORD WINAPI PlannedTicks() { return Plan.Ticks; }

class WindowsBackend : public testing::Test {
protected:
    // Each test starts as a run does: the dialogue's code page is the
    // system's, not one a test before it planned.
    void SetUp() override {
        // The order matters. StartUp asks for the ANSI code page and keeps it, so a GetACP
        // replacement still in place at that point would make it keep a planned page instead of
        // the system's.
        SystemsOwnCalls();
        Plan = Script{};
        Platform::StartUp();
    }

    // GoogleTest runs this after a failed ASSERT in the test body as well, so a test that stops
    // early does not leave its replacements to the next one.
    void TearDown() override { PutTheSystemsCallsBack(); }

    // Puts Replacement in the place of the system's call of that name. The
    // system's own function is passed too, so that the compiler holds the
    // replacement to its type.
    template <typename Function>
    void Replace(std::string_view Name, Function /*System*/, Function Replacement) {
        // A fatal assertion leaves only the function it stands in. Callers therefore wrap Replace
        // in ASSERT_NO_FATAL_FAILURE; otherwise a test would go on against the real system call.
        ASSERT_TRUE(Platform::ReplaceSystemCall(Name, reinterpret_cast<Platform::SystemCall>(Replacement)))
            << Name;
    }
};

TEST_F(WindowsBackend, ReplacesEachCallByItsNameAlone) {
    EXPECT_TRUE(EachCallIsReplacedByItsNameAlone(reinterpret_cast<Platform::SystemCall>(&PlannedTicks)));
}

// Names are matched exactly. An empty name, one in the wrong case and one outside the table are
// each refused, and null, which otherwise restores a call, does not make an unknown name
// acceptable.
TEST_F(WindowsBackend, NamesNoCallItDoesNotMakeThroughItsTable) {
    EXPECT_FALSE(Platform::ReplaceSystemCall("", reinterpret_cast<Platform::SystemCall>(&PlannedTicks)));
    EXPECT_FALSE(
        Platform::ReplaceSystemCall("gettickcount", reinterpret_cast<Platform::SystemCall>(&PlannedTicks)));
    EXPECT_FALSE(Platform::ReplaceSystemCall("ExitProcess", nullptr));
}

TEST_F(WindowsBackend, NullPutsTheSystemsCallBack) {
    ASSERT_NO_FATAL_FAILURE(Replace("GetModuleHandleW", GetModuleHandleW, PlannedModuleHandle));
    // Confirms that the replacement was in force. Without this step the test would also pass if
    // replacing had done nothing at all.
    ASSERT_EQ(Platform::ProgramLoadAddress(), std::uintptr_t{0x140000000});
    ASSERT_TRUE(Platform::ReplaceSystemCall("GetModuleHandleW", nullptr));
    EXPECT_EQ(Platform::ProgramLoadAddress(), reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
}

TEST_F(WindowsBackend, StartUpTakesTheAnsiCodePageAndTurnsOffTheSystemsMessageBoxes) {
    Plan.AnsiCodePage = 1250;
    ASSERT_NO_FATAL_FAILURE(Replace("GetACP", GetACP, PlannedAnsiCodePage));
    ASSERT_NO_FATAL_FAILURE(Replace("SetErrorMode", SetErrorMode, PlannedErrorMode));
    ASSERT_NO_FATAL_FAILURE(Replace("WideCharToMultiByte", WideCharToMultiByte, PlannedConversion));
    // SetUp has already started the backend with the system's calls, so it has to start again for
    // the planned ones to be asked.
    Platform::StartUp();
    EXPECT_EQ(Plan.ErrorModes,
              std::vector<UINT>{SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX});
    // The code page is the one of the start, whatever the system says later.
    Plan.AnsiCodePage = 1252;
    std::array<char, 8> Out{};
    Platform::ConvertText(u"x", Platform::TextEncoding::Dialogue, Out);
    // The list must hold exactly one entry. 1252 here would mean that the backend asked GetACP
    // again at the conversion instead of keeping the 1250 from its start.
    EXPECT_EQ(Plan.CodePages, std::vector<UINT>{1250});
}

// A standard stream as GetStdHandle gives it.
struct HandleCase {
    std::string Name;
    StandardStream Stream;
    DWORD Number;             // the stream as the system numbers it
    std::intptr_t Given;      // what the system returns
    DWORD Error;              // the system's code
    Platform::Handle Result;  // what the backend returns
    std::int32_t Code;        // its code, for a stream it cannot give
};

// Takes SetUp, TearDown and Replace from WindowsBackend, so each case in the list below runs with
// its own fresh plan and calls.
class StandardHandle : public WindowsBackend, public testing::WithParamInterface<HandleCase> {};

TEST_P(StandardHandle, IsTheSystemsHandleOrNone) {
    const HandleCase& Case = GetParam();
    Plan.Handle = Case.Given;
    Plan.Error = Case.Error;
    ASSERT_NO_FATAL_FAILURE(Replace("GetStdHandle", GetStdHandle, PlannedStdHandle));
    EXPECT_EQ(Platform::StandardHandle(Case.Stream), Case.Result);
    EXPECT_EQ(Plan.HandleNumbers, std::vector<DWORD>{Case.Number});
    // The last error code has a meaning only after a failure, so cases that return a handle leave
    // Code at 0 and it is not compared.
    if (Case.Result == Platform::NoHandle) {
        EXPECT_EQ(Platform::LastErrorCode(), Case.Code);
    }
}

// A Given of -1 is INVALID_HANDLE_VALUE, the call's own sign of failure, and the system's code
// must then come through unchanged. A Given of 0 is no failure to the system, so there the backend
// must supply ERROR_INVALID_HANDLE itself.
INSTANTIATE_TEST_SUITE_P(Streams, StandardHandle, testing::Values(
    // Started without the stream: no handle, and no error code from the
    // system, whose last code may be anything.
    HandleCase{"InputMissing", StandardStream::Input, STD_INPUT_HANDLE, 0, ERROR_FILE_NOT_FOUND,
               Platform::NoHandle, ERROR_INVALID_HANDLE},
    HandleCase{"OutputCallFailed", StandardStream::Output, STD_OUTPUT_HANDLE, -1, ERROR_ACCESS_DENIED,
               Platform::NoHandle, ERROR_ACCESS_DENIED},
    HandleCase{"ErrorCallFailed", StandardStream::Error, STD_ERROR_HANDLE, -1, ERROR_INVALID_PARAMETER,
               Platform::NoHandle, ERROR_INVALID_PARAMETER},
    HandleCase{"InputOpen", StandardStream::Input, STD_INPUT_HANDLE, 0x54, NO_ERROR, 0x54, 0},
    HandleCase{"OutputOpen", StandardStream::Output, STD_OUTPUT_HANDLE, 0x58, NO_ERROR, 0x58, 0},
    HandleCase{"ErrorOpen", StandardStream::Error, STD_ERROR_HANDLE, 0x5c, NO_ERROR, 0x5c, 0}),
    [](const auto& Info) { return Info.param.Name; });

// A handle's type as GetFileType gives it.
struct TypeCase {
    std::string Name;
    DWORD Type;
    DWORD Error;  // the system's code, NO_ERROR when the call sets none
    DeviceType Result;
};

class DeviceTypeOf : public WindowsBackend, public testing::WithParamInterface<TypeCase> {};

TEST_P(DeviceTypeOf, TellsConsolesFromEverythingElse) {
    const TypeCase& Case = GetParam();
    Plan.FileType = Case.Type;
    Plan.Error = Case.Error;
    ASSERT_NO_FATAL_FAILURE(Replace("GetFileType", GetFileType, PlannedFileType));
    // A code left from an earlier call is no answer to this one.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(Platform::DeviceTypeOf(0x58), Case.Result);
    EXPECT_EQ(Plan.Handles, std::vector<HANDLE>{reinterpret_cast<HANDLE>(std::intptr_t{0x58})});
    // For NoTypeTheSystemKnows the expected code is NO_ERROR. The replacement sets nothing in that
    // case, so the ERROR_ACCESS_DENIED planted above must have been cleared by the backend before
    // it asked.
    if (Case.Result == DeviceType::Undetermined) {
        EXPECT_EQ(Platform::LastErrorCode(), static_cast<std::int32_t>(Case.Error));
    }
}

// FILE_TYPE_REMOTE is a flag added to the type, so the type has to be compared with that bit
// masked off. A plain comparison with FILE_TYPE_CHAR would miss the remote character device.
INSTANTIATE_TEST_SUITE_P(Types, DeviceTypeOf, testing::Values(
    TypeCase{"InvalidHandle", FILE_TYPE_UNKNOWN, ERROR_INVALID_HANDLE, DeviceType::Undetermined},
    TypeCase{"NoTypeTheSystemKnows", FILE_TYPE_UNKNOWN, NO_ERROR, DeviceType::Undetermined},
    TypeCase{"Console", FILE_TYPE_CHAR, NO_ERROR, DeviceType::Character},
    TypeCase{"RemoteCharacterDevice", FILE_TYPE_CHAR | FILE_TYPE_REMOTE, NO_ERROR, DeviceType::Character},
    TypeCase{"DiskFile", FILE_TYPE_DISK, NO_ERROR, DeviceType::Other},
    TypeCase{"RemoteDiskFile", FILE_TYPE_DISK | FILE_TYPE_REMOTE, NO_ERROR, DeviceType::Other},
    TypeCase{"Pipe", FILE_TYPE_PIPE, NO_ERROR, DeviceType::Other}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(WindowsBackend, ReadsWhatTheSystemGives) {
    Plan.Input = "3\r\n";
    ASSERT_NO_FATAL_FAILURE(Replace("ReadFile", ReadFile, PlannedRead));
    std::array<unsigned char, 16> Buffer{};
    // Starts at a value the read cannot produce, so a backend that forgot to store the count would
    // be noticed.
    std::size_t Count = 99;
    ASSERT_TRUE(Platform::ReadBytes(0x54, Buffer, Count));
    EXPECT_EQ(Count, 3u);
    EXPECT_EQ(std::string(Buffer.begin(), Buffer.begin() + 3), "3\r\n");
    // The whole buffer must be offered, even though the input fills only 3 of its 16 bytes.
    EXPECT_EQ(Plan.ReadRoom, Buffer.size());
    EXPECT_EQ(Plan.Handles, std::vector<HANDLE>{reinterpret_cast<HANDLE>(std::intptr_t{0x54})});
}

TEST_F(WindowsBackend, ReadFailsWithTheSystemsCode) {
    Plan.Error = ERROR_BROKEN_PIPE;
    ASSERT_NO_FATAL_FAILURE(Replace("ReadFile", ReadFile, PlannedRead));
    std::array<unsigned char, 16> Buffer{};
    std::size_t Count = 0;
    EXPECT_FALSE(Platform::ReadBytes(0x54, Buffer, Count));
    EXPECT_EQ(Platform::LastErrorCode(), ERROR_BROKEN_PIPE);
}

// A write as WriteFile takes it, step by step.
struct WriteCase {
    std::string Name;
    std::string Text;
    std::vector<Script::WriteStep> Steps;
    DWORD Error;        // the code of a failing step
    std::size_t Calls;  // how many times the backend calls WriteFile
    std::size_t Waits;  // and waits for the reader
};

class WriteBytes : public WindowsBackend, public testing::WithParamInterface<WriteCase> {};

// Plays the planned steps against one write, then checks the result, the bytes that arrived, where
// each call started and how often the backend waited.
TEST_P(WriteBytes, HandsOverEveryByteOrFails) {
    const WriteCase& Case = GetParam();
    Plan.WriteSteps = Case.Steps;
    Plan.Error = Case.Error;
    ASSERT_NO_FATAL_FAILURE(Replace("WriteFile", WriteFile, PlannedWrite));
    ASSERT_NO_FATAL_FAILURE(Replace("Sleep", Sleep, PlannedSleep));
    const std::span<const unsigned char> Bytes(reinterpret_cast<const unsigned char*>(Case.Text.data()),
                                               Case.Text.size());
    // Must come before WriteBytes, because PlannedWrite measures its offsets from here.
    Plan.WriteStart = Bytes.data();
    const bool Written = Platform::WriteBytes(0x58, Bytes);
    // The planned code doubles as the expected outcome: a case with an error must include a
    // failing step, and one without must let the whole text through.
    EXPECT_EQ(Written, Case.Error == NO_ERROR);
    if (Written) {
        EXPECT_EQ(Plan.Written, Case.Text);
    } else {
        EXPECT_EQ(Platform::LastErrorCode(), static_cast<std::int32_t>(Case.Error));
    }
    // Each call starts where the one before it stopped and offers the rest.
    ASSERT_EQ(Plan.WriteSizes.size(), Case.Calls);
    std::size_t Offset = 0;
    for (std::size_t Call = 0; Call < Case.Calls; ++Call) {
        EXPECT_EQ(Plan.WriteOffsets[Call], Offset) << "call " << Call;
        EXPECT_EQ(Plan.WriteSizes[Call], Case.Text.size() - Offset) << "call " << Call;
        // For InPieces, 15 bytes taken as 3, 1 and the rest, the calls must start at 0, 3 and 4
        // and offer 15, 12 and 11. For NoWaitPipeInPieces they start at 0, 5 and 5, because the
        // second call takes nothing.
        Offset += std::min<std::size_t>(Case.Steps[Call].Takes, Case.Text.size() - Offset);
    }
    // A wait of 0 ms would spin on a full pipe.
    EXPECT_EQ(Plan.Sleeps, std::vector<DWORD>(Case.Waits, 1));
}

// More than a test text can hold; PlannedWrite cuts it to the size offered, so such a step takes
// whatever is left.
constexpr DWORD All = MAXDWORD;

// A wait is expected only after a successful step that took nothing. A partial write is followed
// up at once, a failure ends the write without a retry, and an empty text must not reach
// WriteFile.
INSTANTIATE_TEST_SUITE_P(Writes, WriteBytes, testing::Values(
    WriteCase{"AllAtOnce", "Chyba - znova\r\n", {{TRUE, All}}, NO_ERROR, 1, 0},
    WriteCase{"InPieces", "Chyba - znova\r\n", {{TRUE, 3}, {TRUE, 1}, {TRUE, All}}, NO_ERROR, 3, 0},
    // A pipe in no-wait mode takes nothing while it is full.
    WriteCase{"FullNoWaitPipe", "Chyba - znova\r\n", {{TRUE, 0}, {TRUE, 0}, {TRUE, All}}, NO_ERROR, 3, 2},
    WriteCase{"NoWaitPipeInPieces", "Chyba - znova\r\n", {{TRUE, 5}, {TRUE, 0}, {TRUE, All}}, NO_ERROR, 3, 1},
    WriteCase{"DiskFull", "Chyba - znova\r\n", {{FALSE, 0}}, ERROR_DISK_FULL, 1, 0},
    WriteCase{"ReaderGoneAfterAPiece", "Chyba - znova\r\n", {{TRUE, 4}, {FALSE, 0}}, ERROR_NO_DATA, 2, 0},
    WriteCase{"Nothing", "", {}, NO_ERROR, 0, 0}),
    [](const auto& Info) { return Info.param.Name; });

// A text converted in the encoding's code page.
struct EncodingCase {
    std::string Name;
    Platform::TextEncoding Encoding;
    UINT CodePage;
};

class ConvertText : public WindowsBackend, public testing::WithParamInterface<EncodingCase> {};

TEST_P(ConvertText, UsesTheEncodingsCodePage) {
    const EncodingCase& Case = GetParam();
    // Differs from the plan's default of 1252, so a page taken from anywhere but this GetACP
    // answer shows up in the Dialogue case.
    Plan.AnsiCodePage = 1250;
    Plan.Converted = 5;
    ASSERT_NO_FATAL_FAILURE(Replace("GetACP", GetACP, PlannedAnsiCodePage));
    ASSERT_NO_FATAL_FAILURE(Replace("SetErrorMode", SetErrorMode, PlannedErrorMode));
    ASSERT_NO_FATAL_FAILURE(Replace("WideCharToMultiByte", WideCharToMultiByte, PlannedConversion));
    // Has to follow the replacements: the start made in SetUp took the machine's own code page.
    Platform::StartUp();
    std::array<char, 20> Out{};
    EXPECT_EQ(Platform::ConvertText(u"Chyba", Case.Encoding, Out), 5);
    // The letters come from PlannedConversion, not from "Chyba". They show that the system's
    // output reaches the caller's buffer as it is.
    EXPECT_EQ(std::string(Out.data(), 5), "abcde");
    EXPECT_EQ(Plan.CodePages, std::vector<UINT>{Case.CodePage});
    EXPECT_EQ(Plan.ConversionFlags, std::vector<DWORD>{0});
    EXPECT_EQ(Plan.ConversionSource, u"Chyba");
    EXPECT_EQ(Plan.ConversionRoom, 20);
}

// Report is expected to pass the constant CP_OEMCP itself and leave finding the actual page to the
// system, while Dialogue passes the number remembered from the start.
INSTANTIATE_TEST_SUITE_P(Encodings, ConvertText, testing::Values(
    EncodingCase{"DialogueInTheAnsiCodePage", Platform::TextEncoding::Dialogue, 1250},
    EncodingCase{"ReportInTheOemCodePage", Platform::TextEncoding::Report, CP_OEMCP}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(WindowsBackend, ConversionFailsWithTheSystemsCode) {
    Plan.Error = ERROR_INSUFFICIENT_BUFFER;
    ASSERT_NO_FATAL_FAILURE(Replace("WideCharToMultiByte", WideCharToMultiByte, PlannedConversion));
    std::array<char, 4> Out{};
    // The system signals failure with 0, but the backend returns -1, which keeps a failure apart
    // from the 0 bytes of an empty text.
    EXPECT_EQ(Platform::ConvertText(u"x", Platform::TextEncoding::Report, Out), -1);
    EXPECT_EQ(Platform::LastErrorCode(), ERROR_INSUFFICIENT_BUFFER);
}

// WideCharToMultiByte treats a source length of 0 as an invalid parameter, so the backend has to
// answer for empty text itself instead of reporting a failure.
TEST_F(WindowsBackend, EmptyTextIsNoBytesWithoutAskingTheSystem) {
    ASSERT_NO_FATAL_FAILURE(Replace("WideCharToMultiByte", WideCharToMultiByte, PlannedConversion));
    std::array<char, 4> Out{};
    EXPECT_EQ(Platform::ConvertText(u"", Platform::TextEncoding::Dialogue, Out), 0);
    EXPECT_EQ(Plan.Conversions, 0);
}

// Whatever code page a test before it planned.
TEST_F(WindowsBackend, DialogueIsInTheSystemsAnsiCodePage) {
    ASSERT_NO_FATAL_FAILURE(Replace("WideCharToMultiByte", WideCharToMultiByte, PlannedConversion));
    std::array<char, 8> Out{};
    Platform::ConvertText(u"x", Platform::TextEncoding::Dialogue, Out);
    // GetACP is called directly here and was not replaced, so the expected page is the one the
    // backend met when SetUp started it.
    EXPECT_EQ(Plan.CodePages, std::vector<UINT>{GetACP()});
}

TEST_F(WindowsBackend, SystemConvertsPlainText) {
    Platform::StartUp();
    // Room for the worst case of 13 units. The text is plain ASCII, so one byte per unit is
    // expected in both encodings.
    std::array<char, 13 * Platform::MaxBytesPerUnit> Out{};
    for (const Platform::TextEncoding Encoding :
         {Platform::TextEncoding::Dialogue, Platform::TextEncoding::Report}) {
        ASSERT_EQ(Platform::ConvertText(u"Chyba - znova", Encoding, Out), 13);
        EXPECT_EQ(std::string(Out.data(), 13), "Chyba - znova");
    }
}

// The program's path as GetModuleFileNameW gives it.
struct FileNameCase {
    std::string Name;
    std::wstring Path;  // empty: the call fails
    bool TooLong;       // the path does not fit the backend's room
    std::size_t Room;
    std::u16string Result;
};

class ProgramFileName : public WindowsBackend, public testing::WithParamInterface<FileNameCase> {};

TEST_P(ProgramFileName, IsTheLastPartOfThePath) {
    const FileNameCase& Case = GetParam();
    Plan.ModulePath = Case.Path;
    Plan.ModulePathTooLong = Case.TooLong;
    // Planned for each case but used only when the path is empty and not too long; a cut path sets
    // its own code in PlannedModulePath.
    Plan.Error = ERROR_NOT_ENOUGH_MEMORY;
    ASSERT_NO_FATAL_FAILURE(Replace("GetModuleFileNameW", GetModuleFileNameW, PlannedModulePath));
    std::array<char16_t, 64> Out;
    // The fill makes any store beyond the name visible, a terminator included. For CutToTheRoom,
    // "column" fills units 0 to 5 and unit 6 must still be '?'. Expected names must stay shorter
    // than 64 units, or the check at Out[Stored] would read outside the array.
    Out.fill(u'?');
    const std::size_t Stored = Platform::ProgramFileName(std::span(Out).first(Case.Room));
    EXPECT_EQ(std::u16string(Out.data(), Stored), Case.Result);
    EXPECT_EQ(Out[Stored], u'?') << "stored past the name";
    EXPECT_EQ(Plan.ModulesAsked, std::vector<const void*>{nullptr});
}

// Either kind of slash ends a folder, and the last one of both kinds counts, so mixed paths are
// tried in both orders. In the TooLong case the cut path is a run of x without a slash; a backend
// that missed the cut would return those as the name.
INSTANTIATE_TEST_SUITE_P(Paths, ProgramFileName, testing::Values(
    FileNameCase{"Backslashes", L"C:\\Program Files\\column-minima\\cm.exe", false, 64, u"cm.exe"},
    FileNameCase{"Slashes", L"C:/games/cm.exe", false, 64, u"cm.exe"},
    FileNameCase{"SlashThenBackslash", L"C:/games\\cm.exe", false, 64, u"cm.exe"},
    FileNameCase{"BackslashThenSlash", L"\\\\server\\share/cm.exe", false, 64, u"cm.exe"},
    FileNameCase{"NoFolder", L"cm.exe", false, 64, u"cm.exe"},
    FileNameCase{"CutToTheRoom", L"Z:\\tmp\\column-minima.exe", false, 6, u"column"},
    FileNameCase{"NoRoom", L"Z:\\tmp\\cm.exe", false, 0, u""},
    FileNameCase{"CallFails", L"", false, 64, u""},
    FileNameCase{"TooLong", L"", true, 64, u""}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(WindowsBackend, ProgramFileNameFromTheSystem) {
    std::array<char16_t, 64> Out{};
    const std::size_t Stored = Platform::ProgramFileName(Out);
    // Tied to the name of the built test program: renaming the executable makes this test fail.
    EXPECT_EQ(std::u16string(Out.data(), Stored), u"platform_tests.exe");
}

TEST_F(WindowsBackend, LoadAddressIsTheProgramsModule) {
    ASSERT_NO_FATAL_FAILURE(Replace("GetModuleHandleW", GetModuleHandleW, PlannedModuleHandle));
    EXPECT_EQ(Platform::ProgramLoadAddress(), std::uintptr_t{0x140000000});
    // A null name asks GetModuleHandleW for the program's own module, not for that of a library.
    EXPECT_EQ(Plan.ModulesAsked, std::vector<const void*>{nullptr});
}

TEST_F(WindowsBackend, CounterReading) {
    // Needs more than 32 bits: a reading cut to its low half would come back as 0x456789ab.
    Plan.Counter = 0x123456789ab;
    ASSERT_NO_FATAL_FAILURE(Replace("QueryPerformanceCounter", QueryPerformanceCounter, PlannedCounter));
    std::uint64_t Reading = 0;
    ASSERT_TRUE(Platform::HighResolutionCounter(Reading));
    EXPECT_EQ(Reading, 0x123456789abu);
}

TEST_F(WindowsBackend, CounterThatCannotBeReadLeavesTheReading) {
    Plan.CounterFails = true;
    ASSERT_NO_FATAL_FAILURE(Replace("QueryPerformanceCounter", QueryPerformanceCounter, PlannedCounter));
    // The replacement fails without writing, so anything but 7 afterwards would have been stored
    // by the backend itself.
    std::uint64_t Reading = 7;
    EXPECT_FALSE(Platform::HighResolutionCounter(Reading));
    EXPECT_EQ(Reading, 7u);
}

TEST_F(WindowsBackend, MillisecondsAreTheTickCountWrappingAt32Bits) {
    // Two milliseconds before the count wraps to 0. The value must come back unchanged, neither
    // widened past 32 bits nor turned negative.
    Plan.Ticks = 0xfffffffe;
    ASSERT_NO_FATAL_FAILURE(Replace("GetTickCount", GetTickCount, PlannedTicks));
    EXPECT_EQ(Platform::MillisecondsSinceStart(), 0xfffffffeu);
}

}  // namespace
