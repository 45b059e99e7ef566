// The Win32 backend. Failure codes are the system's own, and texts go out in
// the ANSI code page (the dialogue) or the OEM code page (the report).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "platform/system_calls.h"

#if defined(COLUMN_MINIMA_COVERAGE)
extern "C" void __gcov_dump();
#endif

// Every system call the backend makes but the last one (ExitProcess).
// clang-format off
#define COLUMN_MINIMA_SYSTEM_CALLS(Call) \
    Call(GetACP) \
    Call(SetErrorMode) \
    Call(GetStdHandle) \
    Call(GetFileType) \
    Call(GetLastError) \
    Call(SetLastError) \
    Call(ReadFile) \
    Call(WriteFile) \
    Call(Sleep) \
    Call(WideCharToMultiByte) \
    Call(GetModuleFileNameW) \
    Call(GetModuleHandleW) \
    Call(QueryPerformanceCounter) \
    Call(GetTickCount)
// clang-format on

namespace Platform {

COLUMN_MINIMA_SYSTEM_CALL_TABLE(COLUMN_MINIMA_SYSTEM_CALLS)

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 texts are UTF-16");

// The code of the last failed call, taken right after it, so that nothing
// in between can overwrite it.
DWORD LastError = NO_ERROR;

// The ANSI code page as the system reports it when the run starts; the
// dialogue is written in it for the whole run.
UINT DialogueCodePage = CP_ACP;

// Room for the longest path the system can report.
constexpr DWORD LongestPath = 32768;
wchar_t ModulePath[LongestPath];

// The program keeps a handle as an integer; the system takes it back as the
// pointer it was.
HANDLE SystemHandle(Handle Stream) {
    return reinterpret_cast<HANDLE>(Stream);  // NOLINT(performance-no-int-to-ptr): it was a pointer
}

// A count the system calls can take in one go.
DWORD ChunkSize(std::size_t Size) { return static_cast<DWORD>(std::min<std::size_t>(Size, MAXDWORD)); }

}  // namespace

void StartUp() {
    DialogueCodePage = SYSTEM(GetACP)();
    // A failing device is reported as a code, never by a message box.
    SYSTEM(SetErrorMode)(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

Handle StandardHandle(StandardStream Stream) {
    const DWORD Number = Stream == StandardStream::Input    ? STD_INPUT_HANDLE
                         : Stream == StandardStream::Output ? STD_OUTPUT_HANDLE
                                                            : STD_ERROR_HANDLE;
    HANDLE Result = SYSTEM(GetStdHandle)(Number);
    // A process started without the stream gets NULL, a failed call gives
    // INVALID_HANDLE_VALUE: neither can be read or written.
    if (Result == nullptr || Result == INVALID_HANDLE_VALUE) {
        LastError = Result == nullptr ? ERROR_INVALID_HANDLE : SYSTEM(GetLastError)();
        return NoHandle;
    }
    return reinterpret_cast<Handle>(Result);
}

DeviceType DeviceTypeOf(Handle Stream) {
    SYSTEM(SetLastError)(NO_ERROR);
    const DWORD Type = SYSTEM(GetFileType)(SystemHandle(Stream));
    if (Type == FILE_TYPE_UNKNOWN) {
        // With an error code the call failed (an invalid handle); without
        // one the handle is valid but of no type the system can name.
        // Either way nothing tells how output should be delivered to it, so
        // both count as undetermined.
        LastError = SYSTEM(GetLastError)();
        return DeviceType::Undetermined;
    }
    return (Type & ~static_cast<DWORD>(FILE_TYPE_REMOTE)) == FILE_TYPE_CHAR ? DeviceType::Character
                                                                            : DeviceType::Other;
}

bool ReadBytes(Handle Stream, std::span<unsigned char> Buffer, std::size_t& BytesRead) {
    DWORD Count = 0;
    if (!SYSTEM(ReadFile)(SystemHandle(Stream), Buffer.data(), ChunkSize(Buffer.size()), &Count, nullptr)) {
        // ERROR_BROKEN_PIPE goes up like any other code: the caller takes
        // it as the end of input.
        LastError = SYSTEM(GetLastError)();
        return false;
    }
    BytesRead = Count;
    return true;
}

bool WriteBytes(Handle Stream, std::span<const unsigned char> Bytes) {
    while (!Bytes.empty()) {
        DWORD Count = 0;
        if (!SYSTEM(WriteFile)(SystemHandle(Stream), Bytes.data(), ChunkSize(Bytes.size()), &Count,
                               nullptr)) {
            LastError = SYSTEM(GetLastError)();
            return false;
        }
        if (Count == 0) {
            // A pipe in no-wait mode takes nothing while it is full: wait
            // for its reader as a blocking pipe would.
            SYSTEM(Sleep)(1);
        }
        Bytes = Bytes.subspan(std::min<std::size_t>(Count, Bytes.size()));
    }
    return true;
}

std::int32_t LastErrorCode() { return static_cast<std::int32_t>(LastError); }

std::ptrdiff_t ConvertText(std::u16string_view Text, TextEncoding Encoding, std::span<char> Out) {
    if (Text.empty()) {
        return 0;  // the system refuses an empty source
    }
    // No flags and no default character of our own: a character the code
    // page lacks becomes whatever the system makes of it.
    const int Count = SYSTEM(WideCharToMultiByte)(
        Encoding == TextEncoding::Dialogue ? DialogueCodePage : CP_OEMCP, 0,
        reinterpret_cast<const wchar_t*>(Text.data()), static_cast<int>(Text.size()), Out.data(),
        static_cast<int>(std::min<std::size_t>(Out.size(), INT_MAX)), nullptr, nullptr);
    if (Count == 0) {
        LastError = SYSTEM(GetLastError)();
        return -1;
    }
    return Count;
}

std::size_t ProgramFileName(std::span<char16_t> Out) {
    const DWORD Length = SYSTEM(GetModuleFileNameW)(nullptr, ModulePath, LongestPath);
    if (Length == 0 || Length >= LongestPath) {
        return 0;
    }
    std::wstring_view Name(ModulePath, Length);
    if (const std::size_t Separator = Name.find_last_of(L"\\/"); Separator != std::wstring_view::npos) {
        Name.remove_prefix(Separator + 1);
    }
    const std::size_t Stored = std::min(Name.size(), Out.size());
    std::copy_n(Name.begin(), Stored, Out.begin());
    return Stored;
}

std::uintptr_t ProgramLoadAddress() {
    return reinterpret_cast<std::uintptr_t>(SYSTEM(GetModuleHandleW)(nullptr));
}

bool HighResolutionCounter(std::uint64_t& Reading) {
    LARGE_INTEGER Counter;
    if (!SYSTEM(QueryPerformanceCounter)(&Counter)) {
        return false;
    }
    Reading = static_cast<std::uint64_t>(Counter.QuadPart);
    return true;
}

std::uint32_t MillisecondsSinceStart() { return SYSTEM(GetTickCount)(); }

void EndProcess(int ExitStatus) {
#if defined(COLUMN_MINIMA_COVERAGE)
    __gcov_dump();
#endif
    ExitProcess(static_cast<UINT>(ExitStatus));  // GCOVR_EXCL_LINE: counted after the coverage data is out
}

}  // namespace Platform
