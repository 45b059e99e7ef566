// The Linux backend: /proc tells which file runs and which paths the system
// made. Failure codes are translated to the Windows system codes the failure
// report speaks, and texts are UTF-8.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/utf8.h"

// The linker's own name for the program's first byte, reserved as it must be.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" char __executable_start;
#if defined(COLUMN_MINIMA_COVERAGE)
extern "C" void __gcov_dump();
#endif

// Every system call the backend makes but the last one (_exit).
// clang-format off
#define COLUMN_MINIMA_SYSTEM_CALLS(Call) \
    Call(read) \
    Call(write) \
    Call(poll) \
    Call(fcntl) \
    Call(fstat) \
    Call(fstatfs) \
    Call(stat) \
    Call(lstat) \
    Call(open) \
    Call(close) \
    Call(readlink) \
    Call(getauxval) \
    Call(signal) \
    Call(clock_gettime)
// clang-format on

namespace Platform {

COLUMN_MINIMA_SYSTEM_CALL_TABLE(COLUMN_MINIMA_SYSTEM_CALLS)

namespace {

int LastErrno = 0;

// The links /dev has for the standard streams, made by the system.
constexpr std::array<const char*, 3> SystemStreamLinks{"/dev/stdin", "/dev/stdout", "/dev/stderr"};

// Linux gives one code for both names of a call that would block.
static_assert(EAGAIN == EWOULDBLOCK);

// The one place where interrupted and would-block calls are retried. An
// interrupted call, or wait, is made again; a stream inherited in
// non-blocking mode is waited on until it is ready, so that it behaves as a
// blocking one.
template <typename Transfer>
ssize_t RetryCall(int Descriptor, short Events, Transfer MakeCall) {
    pollfd Ready{Descriptor, Events, 0};
    bool Waiting = false;
    for (;;) {
        const ssize_t Result = Waiting ? SYSTEM(poll)(&Ready, 1, -1) : MakeCall();
        if (Result >= 0) {
            if (!Waiting) {
                return Result;
            }
            Waiting = false;
        } else if (errno == EAGAIN && !Waiting) {
            Waiting = true;
        } else if (errno != EINTR) {
            LastErrno = errno;
            return -1;
        }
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
    const auto Put = [&](std::uint32_t Unit) { Out[Length++] = static_cast<char16_t>(Unit); };
    while (!Bytes.empty() && Length < Out.size()) {
        std::uint32_t Point = 0;
        const std::size_t Taken = DecodeUtf8(Bytes, Point);
        if (Taken == 0) {
            Put(0xDC00 + static_cast<unsigned char>(Bytes.front()));
            Bytes.remove_prefix(1);
            continue;
        }
        if (Point >= 0x10000) {
            if (Length + 2 > Out.size()) {
                break;  // a cut name ends with whole characters
            }
            Put(0xD800 + ((Point - 0x10000) >> 10));
            Put(0xDC00 + ((Point - 0x10000) & 0x3FF));
        } else {
            Put(Point);
        }
        Bytes.remove_prefix(Taken);
    }
    return Length;
}

bool SameFile(const struct stat& One, const struct stat& Other) {
    return One.st_dev == Other.st_dev && One.st_ino == Other.st_ino;
}

// Whether Path leads to the file Running tells of.
bool LeadsTo(const char* Path, const struct stat& Running) {
    struct stat Named;
    return SYSTEM(stat)(Path, &Named) == 0 && SameFile(Named, Running);
}

// The entry Path leads to, its last part not followed; where that entry is
// gone, as a deleted program's is, the folder that held it. -1 where
// neither can be opened.
int OpenEntry(const char* Path) {
    const int Entry = SYSTEM(open)(Path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (Entry >= 0 || errno != ENOENT) {
        return Entry;
    }
    const std::string_view Whole(Path);
    const std::size_t Slash = Whole.rfind('/');
    const std::string_view Folder =
        Slash == std::string_view::npos ? "." : Whole.substr(0, std::max<std::size_t>(Slash, 1));
    std::array<char, 4096> Named;
    if (Folder.size() >= Named.size()) {
        return -1;
    }
    *std::copy(Folder.begin(), Folder.end(), Named.begin()) = '\0';
    return SYSTEM(open)(Named.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether a user or a program made Path, rather than the system: the entry
// it leads to, its last part not followed, lies outside /proc (a process's
// links to its files, its descriptors and its program) and is not the
// system's own link for a standard stream in /dev. How the path is spelt
// decides nothing. A path that cannot be looked at names nothing.
bool MadeByAUser(const char* Path) {
    const int Entry = OpenEntry(Path);
    if (Entry < 0) {
        return false;
    }
    struct statfs Volume;
    struct stat Found;
    const bool Looked = SYSTEM(fstatfs)(Entry, &Volume) == 0 && SYSTEM(fstat)(Entry, &Found) == 0;
    SYSTEM(close)(Entry);
    if (!Looked || Volume.f_type == PROC_SUPER_MAGIC) {
        return false;
    }
    return std::none_of(SystemStreamLinks.begin(), SystemStreamLinks.end(), [&](const char* Link) {
        struct stat System;
        return SYSTEM(lstat)(Link, &System) == 0 && SameFile(System, Found);
    });
}

// The file the system runs for this process, opened through /proc whatever
// the length of its path; false where there is no /proc.
bool RunningFile(struct stat& Running) {
    // With standard input closed, this may well be descriptor 0.
    const int Program = SYSTEM(open)("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (Program < 0) {
        return false;
    }
    const bool Known = SYSTEM(fstat)(Program, &Running) == 0;
    SYSTEM(close)(Program);
    return Known;
}

// The path of the file the system runs for this process, as /proc tells it
// without a descriptor; empty where it cannot, as in a folder deeper than
// the room. Once the file is deleted the system marks its path; the mark is
// taken off unless the path with it still leads to the running file (where
// that file is told), whose real name then ends so.
std::string_view RunningFilePath(std::span<char> Room, const struct stat* Running) {
    const ssize_t Length = SYSTEM(readlink)("/proc/self/exe", Room.data(), Room.size());
    if (Length <= 0 || static_cast<std::size_t>(Length) >= Room.size()) {
        return {};
    }
    Room[static_cast<std::size_t>(Length)] = '\0';
    std::string_view Path(Room.data(), static_cast<std::size_t>(Length));
    constexpr std::string_view DeletedMark = " (deleted)";
    if (Path.ends_with(DeletedMark) && !(Running != nullptr && LeadsTo(Room.data(), *Running))) {
        Path.remove_suffix(DeletedMark.size());
    }
    return Path;
}

// The path that names the program. A path it was started by names it when it
// leads to the program's file itself and a user or a program made it, so
// that a program started through a symbolic link is named by the link: the
// executed path, or else argv[0], which is also what a script's interpreter
// is started by. Otherwise the name is that of the file the system runs.
std::string_view ProgramPath(std::span<char> Room) {
    // The system hands over the executed path's address as a number.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* Executed = reinterpret_cast<const char*>(SYSTEM(getauxval)(AT_EXECFN));
    struct stat Running;
    if (!RunningFile(Running)) {
        // Where the system refuses the program an open (by a policy, or with
        // no descriptor left), /proc still tells the running file's path,
        // though not which path leads to it: a link's name is lost. Without
        // /proc nothing can be checked: the executed path is the best name
        // there is, where a user made it.
        const std::string_view Path = RunningFilePath(Room, nullptr);
        if (!Path.empty()) {
            return Path;
        }
        return Executed != nullptr && MadeByAUser(Executed) ? Executed : "";
    }
    // argv[0] is read where the C library keeps it, not from the command line.
    // Only a path that leads to the running file is asked who made it, so
    // that a gone entry's folder speaks only where nothing can be checked.
    const std::array<const char*, 2> Candidates{Executed, program_invocation_name};
    const auto* const Named = std::find_if(Candidates.begin(), Candidates.end(), [&](const char* Candidate) {
        return Candidate != nullptr && LeadsTo(Candidate, Running) && MadeByAUser(Candidate);
    });
    return Named != Candidates.end() ? std::string_view(*Named) : RunningFilePath(Room, &Running);
}

}  // namespace

void StartUp() {
    SYSTEM(signal)(SIGPIPE, SIG_IGN);
    SYSTEM(signal)(SIGXFSZ, SIG_IGN);
}

Handle StandardHandle(StandardStream Stream) {
    const int Number = Stream == StandardStream::Input    ? STDIN_FILENO
                       : Stream == StandardStream::Output ? STDOUT_FILENO
                                                          : STDERR_FILENO;
    if (SYSTEM(fcntl)(Number, F_GETFD) == -1) {
        LastErrno = errno;
        return NoHandle;
    }
    return Number;
}

DeviceType DeviceTypeOf(Handle Stream) {
    struct stat Status;
    if (SYSTEM(fstat)(Descriptor(Stream), &Status) != 0) {
        LastErrno = errno;
        return DeviceType::Undetermined;
    }
    return S_ISCHR(Status.st_mode) ? DeviceType::Character : DeviceType::Other;
}

bool ReadBytes(Handle Stream, std::span<unsigned char> Buffer, std::size_t& BytesRead) {
    const int Number = Descriptor(Stream);
    const ssize_t Result =
        RetryCall(Number, POLLIN, [&] { return SYSTEM(read)(Number, Buffer.data(), Buffer.size()); });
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
            RetryCall(Number, POLLOUT, [&] { return SYSTEM(write)(Number, Bytes.data(), Bytes.size()); });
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
        Length += EncodeUtf8({Text.data() + Length, Text.size() - Length}, Out.subspan(Length), true);
    }
    return static_cast<std::ptrdiff_t>(Length);
}

std::size_t ProgramFileName(std::span<char16_t> Out) {
    char Room[4096];
    std::string_view Name = ProgramPath(Room);
    if (const std::size_t Slash = Name.rfind('/'); Slash != std::string_view::npos) {
        Name.remove_prefix(Slash + 1);
    }
    return DecodeFileName(Name, Out);
}

std::uintptr_t ProgramLoadAddress() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

bool HighResolutionCounter(std::uint64_t& Reading) {
    timespec Now;
    if (SYSTEM(clock_gettime)(CLOCK_MONOTONIC, &Now) != 0) {
        return false;
    }
    Reading = static_cast<std::uint64_t>(Now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(Now.tv_nsec);
    return true;
}

std::uint32_t MillisecondsSinceStart() {
    timespec Now{};
    SYSTEM(clock_gettime)(CLOCK_BOOTTIME, &Now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(Now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(Now.tv_nsec) / 1000000u);
}

void EndProcess(int ExitStatus) {
#if defined(COLUMN_MINIMA_COVERAGE)
    __gcov_dump();
#endif
    _exit(ExitStatus);  // GCOVR_EXCL_LINE: counted only after the coverage data is written
}

}  // namespace Platform
