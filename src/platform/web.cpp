// The web backend: the program runs as WebAssembly in a page, and the page's
// console (web_page.html) is its terminal. The page gives each module it
// starts a console as Module.page: read(room) waits for what is typed and
// hands over at most room bytes of it, write(stream, bytes) takes bytes to
// show, end(status) ends the run. What is written shows once the program
// waits for input or ends. A read waits through Asyncify. Failure
// codes are the Windows system codes the failure report speaks, and texts
// are UTF-8, which the page shows.
#include <algorithm>
#include <climits>

#include <emscripten.h>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/utf8.h"

// The page's side of each call, in JavaScript. A console that throws counts
// as failed: the call gives -1.
// clang-format off
EM_ASYNC_JS(int, PageRead, (unsigned char* Buffer, int Room), {
    try {
        const Bytes = await Module["page"]["read"](Room);
        const Count = Math.min(Bytes.length, Room);
        HEAPU8.set(Bytes.subarray(0, Count), Buffer);
        return Count;
    } catch (Failure) {
        return -1;
    }
});
EM_JS(int, PageWrite, (int Stream, const unsigned char* Bytes, int Size), {
    try {
        Module["page"]["write"](Stream, HEAPU8.slice(Bytes, Bytes + Size));
        return Size;
    } catch (Failure) {
        return -1;
    }
});
EM_JS(double, PageClock, (), {
    try {
        return performance.now();
    } catch (Failure) {
        return -1;
    }
});
EM_JS(double, PageDate, (), {
    return Date.now();
});
EM_ASYNC_JS(void, PageEnd, (int Status), {
    Module["page"]["end"](Status);
    await new Promise(() => {});
});
// clang-format on

// Every call the backend makes to the page.
// clang-format off
#define COLUMN_MINIMA_SYSTEM_CALLS(Call) \
    Call(PageRead) \
    Call(PageWrite) \
    Call(PageClock) \
    Call(PageDate) \
    Call(PageEnd)
// clang-format on

namespace Platform {

COLUMN_MINIMA_SYSTEM_CALL_TABLE(COLUMN_MINIMA_SYSTEM_CALLS)

namespace {

// ERROR_GEN_FAILURE: a device attached to the system is not functioning,
// the code the Linux backend gives a failure it has no nearer code for.
constexpr std::int32_t ConsoleFailed = 31;

std::int32_t LastError = 0;

// The name a report gives the module: a page's address can be anything.
constexpr std::u16string_view ModuleName = u"column-minima";

// The most the page is handed in one call; a longer write goes in pieces.
constexpr std::size_t LargestPiece = 65536;

// The console in the page: its streams are the three numbers a program
// starts with.
constexpr Handle InputStream = 0;
constexpr Handle OutputStream = 1;
constexpr Handle ErrorStream = 2;

}  // namespace

// The page needs nothing set up; no failure is told yet.
void StartUp() { LastError = 0; }

Handle StandardHandle(StandardStream Stream) {
    return Stream == StandardStream::Input    ? InputStream
           : Stream == StandardStream::Output ? OutputStream
                                              : ErrorStream;
}

// The page's console is a terminal: each statement is written at once.
DeviceType DeviceTypeOf(Handle /*Stream*/) { return DeviceType::Character; }

bool ReadBytes(Handle /*Stream*/, std::span<unsigned char> Buffer, std::size_t& BytesRead) {
    const int Count =
        SYSTEM(PageRead)(Buffer.data(), static_cast<int>(std::min<std::size_t>(Buffer.size(), INT_MAX)));
    if (Count < 0) {
        LastError = ConsoleFailed;
        return false;
    }
    BytesRead = static_cast<std::size_t>(Count);
    return true;
}

bool WriteBytes(Handle Stream, std::span<const unsigned char> Bytes) {
    while (!Bytes.empty()) {
        const std::size_t Piece = std::min(Bytes.size(), LargestPiece);
        if (SYSTEM(PageWrite)(static_cast<int>(Stream), Bytes.data(), static_cast<int>(Piece)) < 0) {
            LastError = ConsoleFailed;
            return false;
        }
        Bytes = Bytes.subspan(Piece);
    }
    return true;
}

std::int32_t LastErrorCode() { return LastError; }

std::ptrdiff_t ConvertText(std::u16string_view Text, TextEncoding /*Encoding*/, std::span<char> Out) {
    return static_cast<std::ptrdiff_t>(EncodeUtf8(Text, Out, false));
}

std::size_t ProgramFileName(std::span<char16_t> Out) {
    const std::size_t Length = std::min(ModuleName.size(), Out.size());
    std::copy_n(ModuleName.begin(), Length, Out.begin());
    return Length;
}

// The build gives every check of the page its place (app/check_place.h),
// so no code address is told; a WebAssembly module has no load address.
std::uintptr_t ProgramLoadAddress() { return 0; }

// Microseconds since the page was opened; false where the page cannot tell.
bool HighResolutionCounter(std::uint64_t& Reading) {
    const double Milliseconds = SYSTEM(PageClock)();
    if (!(Milliseconds >= 0)) {
        return false;
    }
    Reading = static_cast<std::uint64_t>(Milliseconds * 1000);
    return true;
}

// The page has no uptime: the time of day in milliseconds, wrapped at 32
// bits, serves the seed as well.
std::uint32_t MillisecondsSinceStart() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(SYSTEM(PageDate)()));
}

// The page shows the status and takes no more input for the run; its end
// never returns, and should it, it is told again.
void EndProcess(int ExitStatus) {
    for (;;) {
        SYSTEM(PageEnd)(ExitStatus);
    }
}

}  // namespace Platform
