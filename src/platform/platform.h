// The program's only door to the operating system. Each backend (linux.cpp,
// windows.cpp, web.cpp) implements these few operations; the unit tests link
// a fake in their place. Nothing here names a type of any one system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Platform {

// An open standard stream as the system names it. Opaque to the program.
using Handle = std::intptr_t;
inline constexpr Handle NoHandle = -1;

enum class StandardStream { Input, Output, Error };

enum class DeviceType {
    Undetermined,  // the system could not tell
    Character,     // a console or terminal, or a device such as /dev/null
    Other,         // a disk file, a pipe, a socket
};

// Which code page a text is converted to: the dialogue uses the system's
// ANSI code page, the failure report its OEM code page (both UTF-8 on Linux).
enum class TextEncoding { Dialogue, Report };

// Called once before anything else, so that a write to a vanished reader or
// past a size limit fails with a code rather than ending the process.
void StartUp();

// The standard stream's handle, or NoHandle when the process has none.
Handle StandardHandle(StandardStream Stream);

DeviceType DeviceTypeOf(Handle Stream);

// Reads at most Buffer.size() bytes. True with the count (0 at end of file),
// false on failure with LastErrorCode() telling why. Interrupted calls are
// retried, and a non-blocking stream is waited on, so this behaves as a
// blocking read everywhere.
bool ReadBytes(Handle Stream, std::span<unsigned char> Buffer, std::size_t& BytesRead);

// Hands every byte to the system or fails; LastErrorCode() tells why.
bool WriteBytes(Handle Stream, std::span<const unsigned char> Bytes);

// The code of the last failed operation above, as a Windows system error
// code on every platform (5 access denied, 112 disk full, 232 broken pipe...)
// so that one failure gives one report everywhere.
std::int32_t LastErrorCode();

// Converts UTF-16 to the encoding's bytes. The caller passes a piece that
// does not split a surrogate pair and room for MaxBytesPerUnit bytes per
// unit. Returns the byte count, or -1 with LastErrorCode() on failure.
inline constexpr std::size_t MaxBytesPerUnit = 4;
std::ptrdiff_t ConvertText(std::u16string_view Text, TextEncoding Encoding, std::span<char> Out);

// The executable's file name without its directory, as UTF-16; cut to the
// room given. Returns the number of units stored.
std::size_t ProgramFileName(std::span<char16_t> Out);

// The address the executable was loaded at, so that a code address can be
// told as an offset that is the same from run to run.
std::uintptr_t ProgramLoadAddress();

// A high-resolution counter reading; false where the counter cannot be read.
bool HighResolutionCounter(std::uint64_t& Reading);

// Milliseconds since a fixed time, wrapping at 32 bits: since the system
// started, or in the page since 1970 (the time of day).
std::uint32_t MillisecondsSinceStart();

[[noreturn]] void EndProcess(int ExitStatus);

// Each backend makes its system calls through a table (system_calls.h), so
// that a test of the backend can put a function of its own in the place of
// one call, by the call's name, and see the backend meet that call's
// failure. The replacement has the system call's own type, cast to this
// one; null puts the system's call back. False for a name the backend does
// not have.
using SystemCall = void (*)();
bool ReplaceSystemCall(std::string_view Name, SystemCall Replacement);

}  // namespace Platform
