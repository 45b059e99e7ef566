// The POSIX backend. Failure codes are translated to the Windows system
// codes the failure report speaks, and texts are UTF-8.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#endif

#include "platform/platform.h"

// The linker's own name for the program's first byte, reserved as it must be.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" char __executable_start;
#if defined(COLUMN_MINIMA_COVERAGE)
extern "C" void __gcov_dump();
#endif

namespace Platform {
namespace {

int LastErrno = 0;

// Waits until a descriptor inherited in non-blocking mode is ready, so that
// it behaves as a blocking one. False when even waiting fails.
bool WaitUntilReady(int Descriptor, short Events) {
    pollfd Entry{Descriptor, Events, 0};
    for (;;) {
        if (poll(&Entry, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// The one place where interrupted and would-block calls are retried.
template <typename Call>
ssize_t RetryCall(int Descriptor, short Events, Call SystemCall) {
    for (;;) {
        const ssize_t Result = SystemCall();
        if (Result >= 0) {
            return Result;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(Descriptor, Events)) {
            continue;
        }
        LastErrno = errno;
        return -1;
    }
}

int Descriptor(Handle Stream) { return static_cast<int>(Stream); }

// The nearest Windows system code for each errno the console can meet.
std::int32_t WindowsCode(int Error) {
    switch (Error) {
        case EACCES:
        case EPERM: return 5;  // access denied
        case ENOENT: return 2;
        case EMFILE:
        case ENFILE: return 4;
        case EBADF: return 6;  // invalid handle
        case ENOSPC:
        case EDQUOT: return 112;   // disk full
        case EPIPE: return 232;    // the pipe is being closed
        case EFBIG: return 223;    // file too large
        case EIO: return 1117;     // I/O device error
        case EISDIR: return 1;     // invalid function
        case ENOMEM: return 8;     // not enough memory
        case EINVAL: return 87;    // invalid parameter
        case EROFS: return 19;     // write protected
        case ENOTDIR: return 267;  // directory name invalid
        case ENAMETOOLONG: return 206;
        case EBUSY: return 170;
        case ESPIPE: return 25;  // seek error
        case ENXIO:
        case ENODEV: return 21;  // device not ready
        case ECONNRESET: return 10054;
        case ETIMEDOUT: return 1460;
        case EOPNOTSUPP: return 50;  // not supported
        default: return 31;          // a device attached to the system is not functioning
    }
}

// UTF-8 from UTF-16. A lone surrogate that stands for an undecodable byte of
// a file name (see ProgramFileName) becomes that byte again; any other lone
// surrogate becomes U+FFFD.
std::size_t EncodeUtf8(std::u16string_view Text, std::span<char> Out) {
    std::size_t Length = 0;
    const auto Put = [&](std::uint32_t Byte) { Out[Length++] = static_cast<char>(Byte); };
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        std::uint32_t Point = Text[Index];
        if (Point >= 0xD800 && Point <= 0xDBFF && Index + 1 < Text.size() && Text[Index + 1] >= 0xDC00 &&
            Text[Index + 1] <= 0xDFFF) {
            Point = 0x10000 + ((Point - 0xD800) << 10) + (Text[Index + 1] - 0xDC00);
            ++Index;
        } else if (Point >= 0xDC80 && Point <= 0xDCFF) {
            Put(Point - 0xDC00);
            continue;
        } else if (Point >= 0xD800 && Point <= 0xDFFF) {
            Point = 0xFFFD;
        }
        if (Point < 0x80) {
            Put(Point);
        } else if (Point < 0x800) {
            Put(0xC0 | (Point >> 6));
            Put(0x80 | (Point & 0x3F));
        } else if (Point < 0x10000) {
            Put(0xE0 | (Point >> 12));
            Put(0x80 | ((Point >> 6) & 0x3F));
            Put(0x80 | (Point & 0x3F));
        } else {
            Put(0xF0 | (Point >> 18));
            Put(0x80 | ((Point >> 12) & 0x3F));
            Put(0x80 | ((Point >> 6) & 0x3F));
            Put(0x80 | (Point & 0x3F));
        }
    }
    return Length;
}

// The code point of the UTF-8 sequence that Bytes starts with, and the
// sequence's length; a length of 0 where Bytes does not start with UTF-8:
// a stray byte, a sequence cut short, an overlong form, a surrogate or a
// value beyond U+10FFFF.
std::size_t DecodeUtf8(std::string_view Bytes, std::uint32_t& Point) {
    const auto Lead = static_cast<unsigned char>(Bytes.front());
    if (Lead < 0x80) {
        Point = Lead;
        return 1;
    }
    const std::size_t Extra = Lead >= 0xC2 && Lead <= 0xDF   ? 1
                              : Lead >= 0xE0 && Lead <= 0xEF ? 2
                              : Lead >= 0xF0 && Lead <= 0xF4 ? 3
                                                             : 0;
    if (Extra == 0 || Extra >= Bytes.size()) {
        return 0;
    }
    Point = Lead & (0x3Fu >> Extra);
    for (std::size_t Next = 1; Next <= Extra; ++Next) {
        const auto Byte = static_cast<unsigned char>(Bytes[Next]);
        if ((Byte & 0xC0) != 0x80) {
            return 0;
        }
        Point = (Point << 6) | (Byte & 0x3Fu);
    }
    const std::uint32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
    const bool Valid = Point >= Smallest[Extra] && Point <= 0x10FFFF && !(Point >= 0xD800 && Point <= 0xDFFF);
    return Valid ? Extra + 1 : 0;
}

// UTF-16 from the bytes of a file name. A byte that is not part of valid
// UTF-8 is kept as the lone surrogate 0xDC00 + byte, so the name comes back
// out exactly as the system gave it.
std::size_t DecodeFileName(std::string_view Bytes, std::span<char16_t> Out) {
    std::size_t Length = 0;
    const auto Put = [&](std::uint32_t Unit) {
        if (Length < Out.size()) {
            Out[Length++] = static_cast<char16_t>(Unit);
        }
    };
    while (!Bytes.empty() && Length < Out.size()) {
        std::uint32_t Point = 0;
        const std::size_t Taken = DecodeUtf8(Bytes, Point);
        if (Taken == 0) {
            Put(0xDC00 + static_cast<unsigned char>(Bytes.front()));
            Bytes.remove_prefix(1);
            continue;
        }
        if (Point >= 0x10000) {
            Put(0xD800 + ((Point - 0x10000) >> 10));
            Put(0xDC00 + ((Point - 0x10000) & 0x3FF));
        } else {
            Put(Point);
        }
        Bytes.remove_prefix(Taken);
    }
    return Length;
}

// The path of the file the system runs for this process, without the mark
// the system adds once that file has been deleted; empty where the system
// does not tell.
std::string_view RunningFilePath(std::span<char> Room) {
    const ssize_t Length = readlink("/proc/self/exe", Room.data(), Room.size());
    if (Length <= 0 || static_cast<std::size_t>(Length) >= Room.size()) {
        return {};
    }
    std::string_view Path(Room.data(), static_cast<std::size_t>(Length));
    constexpr std::string_view DeletedMark = " (deleted)";
    if (Path.ends_with(DeletedMark)) {
        Path.remove_suffix(DeletedMark.size());
    }
    return Path;
}

#if defined(__linux__)
// Whether Path is the very file the system runs for this process.
bool IsRunningFile(const char* Path) {
    struct stat Named;
    struct stat Running;
    const int Program = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    const bool Same = Program >= 0 && fstat(Program, &Running) == 0 && stat(Path, &Named) == 0 &&
                      Named.st_dev == Running.st_dev && Named.st_ino == Running.st_ino;
    if (Program >= 0) {
        close(Program);
    }
    return Same;
}

// A descriptor's path (fexecve, /dev/fd/N, /proc/self/fd/N) names the
// program's file by a number, whether or not the descriptor is still open.
bool IsDescriptorPath(std::string_view Path) {
    return Path.starts_with("/dev/fd/") || Path.starts_with("/proc/");
}
#endif

}  // namespace

void StartUp() {
    // These fail only for a signal the system lacks, and both are standard.
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
    static_cast<void>(signal(SIGXFSZ, SIG_IGN));
}

Handle StandardHandle(StandardStream Stream) {
    const int Number = Stream == StandardStream::Input    ? STDIN_FILENO
                       : Stream == StandardStream::Output ? STDOUT_FILENO
                                                          : STDERR_FILENO;
    if (fcntl(Number, F_GETFD) == -1) {
        LastErrno = errno;
        return NoHandle;
    }
    return Number;
}

DeviceType DeviceTypeOf(Handle Stream) {
    struct stat Status;
    if (fstat(Descriptor(Stream), &Status) != 0) {
        LastErrno = errno;
        return DeviceType::Undetermined;
    }
    return S_ISCHR(Status.st_mode) ? DeviceType::Character : DeviceType::Other;
}

bool ReadBytes(Handle Stream, std::span<unsigned char> Buffer, std::size_t& BytesRead) {
    const int Number = Descriptor(Stream);
    const ssize_t Result =
        RetryCall(Number, POLLIN, [&] { return read(Number, Buffer.data(), Buffer.size()); });
    if (Result < 0) {
        return false;
    }
    BytesRead = static_cast<std::size_t>(Result);
    return true;
}

bool WriteBytes(Handle Stream, std::span<const unsigned char> Bytes) {
    const int Number = Descriptor(Stream);
    while (!Bytes.empty()) {
        const ssize_t Result =
            RetryCall(Number, POLLOUT, [&] { return write(Number, Bytes.data(), Bytes.size()); });
        if (Result < 0) {
            return false;
        }
        Bytes = Bytes.subspan(static_cast<std::size_t>(Result));
    }
    return true;
}

std::int32_t LastErrorCode() { return WindowsCode(LastErrno); }

std::ptrdiff_t ConvertText(std::u16string_view Text, TextEncoding /*Encoding*/, std::span<char> Out) {
    // ASCII, which all the program's own texts are, byte for byte.
    std::size_t Length = 0;
    while (Length < Text.size() && Text[Length] < 0x80) {
        Out[Length] = static_cast<char>(Text[Length]);
        ++Length;
    }
    if (Length < Text.size()) {
        Length += EncodeUtf8({Text.data() + Length, Text.size() - Length}, Out.subspan(Length));
    }
    return static_cast<std::ptrdiff_t>(Length);
}

// The name of the program's own file. The path it was executed by is that
// name when it leads to the program's file itself, so that a program started
// through a symbolic link is named by the link; a script's path, for a
// program started as the script's interpreter, or a descriptor's path is
// not. Otherwise the name is that of the file the system runs.
std::size_t ProgramFileName(std::span<char16_t> Out) {
    char Room[4096];
    std::string_view Name = RunningFilePath(Room);
#if defined(__linux__)
    // Where the system does not tell which file it runs, the executed path
    // is the best name there is. The system hands over its address as a
    // number.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (const auto* Executed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        Executed != nullptr && !IsDescriptorPath(Executed) && (Name.empty() || IsRunningFile(Executed))) {
        Name = Executed;
    }
#endif
    if (const std::size_t Slash = Name.rfind('/'); Slash != std::string_view::npos) {
        Name.remove_prefix(Slash + 1);
    }
    return DecodeFileName(Name, Out);
}

std::uintptr_t ProgramLoadAddress() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

bool HighResolutionCounter(std::uint64_t& Reading) {
    timespec Now;
    if (clock_gettime(CLOCK_MONOTONIC, &Now) != 0) {
        return false;
    }
    Reading = static_cast<std::uint64_t>(Now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(Now.tv_nsec);
    return true;
}

std::uint32_t MillisecondsSinceStart() {
    timespec Now{};
#if defined(CLOCK_BOOTTIME)
    clock_gettime(CLOCK_BOOTTIME, &Now);
#else
    clock_gettime(CLOCK_REALTIME, &Now);
#endif
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(Now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(Now.tv_nsec) / 1000000u);
}

void EndProcess(int ExitStatus) {
#if defined(COLUMN_MINIMA_COVERAGE)
    __gcov_dump();
#endif
    _exit(ExitStatus);
}

}  // namespace Platform
