// The Linux backend itself, with the system's calls swapped for scripted
// ones wherever the real system cannot be made to fail on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "e2e/scratch_folder.h"
#include "platform/platform.h"
#include "platform/system_call_table.h"
#include "platform/system_calls.h"

namespace {

namespace fs = std::filesystem;

// What one call of a scripted system call gives: a result, or -1 with an
// errno.
struct Outcome {
    long Result;
    int Errno = 0;
};

Outcome Fails(int Errno) { return {-1, Errno}; }

// The outcomes of a scripted call, one a call; past the end, the last again.
struct Script {
    std::vector<Outcome> Outcomes;
    std::size_t Calls = 0;

    long Next() {
        const Outcome& Given = Outcomes[std::min(Calls++, Outcomes.size() - 1)];
        errno = Given.Errno;
        return Given.Result;
    }
};

Script Transfers;  // read or write
Script Waits;      // poll
std::vector<pollfd> Waited;
std::vector<std::string> Written;

ssize_t ScriptedRead(int, void* Buffer, std::size_t Size) {
    const long Result = Transfers.Next();
    std::memset(Buffer, 'r', std::min(Size, static_cast<std::size_t>(std::max(Result, 0L))));
    return Result;
}

ssize_t ScriptedWrite(int, const void* Bytes, std::size_t Size) {
    const long Result = Transfers.Next();
    if (Result >= 0) {
        Written.emplace_back(static_cast<const char*>(Bytes),
                             std::min(Size, static_cast<std::size_t>(Result)));
    }
    return Result;
}

int ScriptedPoll(pollfd* Entries, nfds_t, int) {
    Waited.push_back(*Entries);
    return static_cast<int>(Waits.Next());
}

// Swaps the system's Name call for Replacement, which must have its type.
template <typename Function>
void Replace(std::string_view Name, Function*, std::type_identity_t<Function*> Replacement) {
    ASSERT_TRUE(Platform::ReplaceSystemCall(Name, reinterpret_cast<Platform::SystemCall>(Replacement)));
}

// Every call the system's own again after each test, and argv[0] as it was.
class Backend : public testing::Test {
protected:
    void SetUp() override {
        SystemsOwnCalls();
        Transfers = {};
        Waits = {};
        Waited.clear();
        Written.clear();
    }
    void TearDown() override {
        PutTheSystemsCallsBack();
        program_invocation_name = Argument0;
    }

    char* const Argument0 = program_invocation_name;
};

TEST_F(Backend, ReplacesEachCallByItsNameAlone) {
    EXPECT_TRUE(EachCallIsReplacedByItsNameAlone(reinterpret_cast<Platform::SystemCall>(&ScriptedPoll)));
}

TEST_F(Backend, ReplacesOnlyTheCallsItMakes) {
    EXPECT_FALSE(Platform::ReplaceSystemCall("_exit", nullptr));
    EXPECT_FALSE(Platform::ReplaceSystemCall("", nullptr));
    // A replaced call is the system's own again once replaced by nothing.
    Transfers.Outcomes = {Fails(EIO)};
    ASSERT_NO_FATAL_FAILURE(Replace("read", read, ScriptedRead));
    int Ends[2];
    ASSERT_EQ(pipe(Ends), 0);
    ASSERT_EQ(write(Ends[1], "abc", 3), 3);
    unsigned char Buffer[8];
    std::size_t Count = 0;
    EXPECT_FALSE(Platform::ReadBytes(Ends[0], Buffer, Count));
    ASSERT_TRUE(Platform::ReplaceSystemCall("read", nullptr));
    EXPECT_TRUE(Platform::ReadBytes(Ends[0], Buffer, Count));
    EXPECT_EQ(Count, 3u);
    close(Ends[0]);
    close(Ends[1]);
}

struct RetryCase {
    std::string Name;
    std::vector<Outcome> Transfers;  // the read's or write's outcomes
    std::vector<Outcome> Waits;      // poll's
    bool Done;                       // all five bytes moved
    std::size_t WaitCount;
    std::int32_t Code = 0;  // LastErrorCode() when not done
};

void PrintTo(const RetryCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Retries : public Backend, public testing::WithParamInterface<RetryCase> {};

// A read and a write behave as blocking calls on any stream: interrupted
// calls are made again, a stream that would block is waited on for the
// right event, and any other failure ends the call with its code.
TEST_P(Retries, ReadAndWriteAsBlockingCalls) {
    const RetryCase& Case = GetParam();
    constexpr Platform::Handle Stream = 7;
    for (const int Event : {POLLIN, POLLOUT}) {
        SCOPED_TRACE(Event == POLLIN ? "read" : "write");
        SetUp();
        Transfers.Outcomes = Case.Transfers;
        Waits.Outcomes = Case.Waits;
        ASSERT_NO_FATAL_FAILURE(Replace("read", read, ScriptedRead));
        ASSERT_NO_FATAL_FAILURE(Replace("write", write, ScriptedWrite));
        ASSERT_NO_FATAL_FAILURE(Replace("poll", poll, ScriptedPoll));
        unsigned char Buffer[5] = {'a', 'b', 'c', 'd', 'e'};
        std::size_t Count = 0;
        const bool Done = Event == POLLIN ? Platform::ReadBytes(Stream, Buffer, Count)
                                          : Platform::WriteBytes(Stream, Buffer);
        EXPECT_EQ(Done, Case.Done);
        if (Done && Event == POLLIN) {
            EXPECT_EQ(Count, 5u);
            EXPECT_EQ(std::string(Buffer, Buffer + 5), "rrrrr");
        }
        if (Done && Event == POLLOUT) {
            EXPECT_EQ(Written, std::vector<std::string>{"abcde"});
        }
        if (!Done) {
            EXPECT_EQ(Platform::LastErrorCode(), Case.Code);
        }
        ASSERT_EQ(Waited.size(), Case.WaitCount);
        for (const pollfd& Entry : Waited) {
            EXPECT_EQ(Entry.fd, Stream);
            EXPECT_EQ(Entry.events, Event);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, Retries, testing::Values(
    RetryCase{"AtOnce", {{5}}, {}, true, 0},
    RetryCase{"Interrupted", {Fails(EINTR), Fails(EINTR), {5}}, {}, true, 0},
    RetryCase{"WouldBlock", {Fails(EAGAIN), {5}}, {{1}}, true, 1},
    RetryCase{"WouldBlockTwice", {Fails(EAGAIN), Fails(EAGAIN), {5}}, {{1}}, true, 2},
    RetryCase{"WaitInterrupted", {Fails(EAGAIN), {5}}, {Fails(EINTR), {1}}, true, 2},
    RetryCase{"WaitFails", {Fails(EAGAIN)}, {Fails(ENOMEM)}, false, 1, 8},
    // poll's own EAGAIN (no memory for the wait) is not waited on again.
    RetryCase{"WaitWouldBlock", {Fails(EAGAIN)}, {Fails(EAGAIN)}, false, 1, 31},
    RetryCase{"Fails", {Fails(EIO)}, {}, false, 0, 1117},
    RetryCase{"FailsAfterInterruption", {Fails(EINTR), Fails(EPIPE)}, {}, false, 0, 232}),
    [](const auto& Info) { return Info.param.Name; });

TEST_F(Backend, EndOfInputIsAReadOfNothing) {
    Transfers.Outcomes = {{0}};
    ASSERT_NO_FATAL_FAILURE(Replace("read", read, ScriptedRead));
    unsigned char Buffer[5];
    std::size_t Count = 99;
    EXPECT_TRUE(Platform::ReadBytes(0, Buffer, Count));
    EXPECT_EQ(Count, 0u);
}

TEST_F(Backend, WriteHandsOverTheRestAfterAShortWrite) {
    Transfers.Outcomes = {{2}, Fails(EINTR), {1}, {2}};
    ASSERT_NO_FATAL_FAILURE(Replace("write", write, ScriptedWrite));
    const unsigned char Bytes[] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_TRUE(Platform::WriteBytes(1, Bytes));
    EXPECT_EQ(Written, (std::vector<std::string>{"ab", "c", "de"}));
}

struct CodeCase {
    std::string Name;
    int Errno;
    std::int32_t Code;
};

void PrintTo(const CodeCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ErrorCode : public Backend, public testing::WithParamInterface<CodeCase> {};

// Each errno the console can meet is told by its Windows system code.
TEST_P(ErrorCode, IsTheNearestWindowsCode) {
    Transfers.Outcomes = {Fails(GetParam().Errno)};
    ASSERT_NO_FATAL_FAILURE(Replace("write", write, ScriptedWrite));
    const unsigned char Byte = 'x';
    ASSERT_FALSE(Platform::WriteBytes(1, {&Byte, 1}));
    EXPECT_EQ(Platform::LastErrorCode(), GetParam().Code);
}

INSTANTIATE_TEST_SUITE_P(Errnos, ErrorCode, testing::Values(
    CodeCase{"EACCES", EACCES, 5}, CodeCase{"EPERM", EPERM, 5}, CodeCase{"ENOENT", ENOENT, 2},
    CodeCase{"EMFILE", EMFILE, 4}, CodeCase{"ENFILE", ENFILE, 4}, CodeCase{"EBADF", EBADF, 6},
    CodeCase{"ENOSPC", ENOSPC, 112}, CodeCase{"EDQUOT", EDQUOT, 112}, CodeCase{"EPIPE", EPIPE, 232},
    CodeCase{"EFBIG", EFBIG, 223}, CodeCase{"EIO", EIO, 1117}, CodeCase{"EISDIR", EISDIR, 1},
    CodeCase{"ENOMEM", ENOMEM, 8}, CodeCase{"EINVAL", EINVAL, 87}, CodeCase{"EROFS", EROFS, 19},
    CodeCase{"ENOTDIR", ENOTDIR, 267}, CodeCase{"ENAMETOOLONG", ENAMETOOLONG, 206},
    CodeCase{"EBUSY", EBUSY, 170}, CodeCase{"ESPIPE", ESPIPE, 25}, CodeCase{"ENXIO", ENXIO, 21},
    CodeCase{"ENODEV", ENODEV, 21}, CodeCase{"ECONNRESET", ECONNRESET, 10054},
    CodeCase{"ETIMEDOUT", ETIMEDOUT, 1460}, CodeCase{"EOPNOTSUPP", EOPNOTSUPP, 50},
    // Anything else: a device attached to the system is not functioning.
    CodeCase{"EXDEV", EXDEV, 31}, CodeCase{"ELOOP", ELOOP, 31}),
    [](const auto& Info) { return Info.param.Name; });

int ClosedDescriptor(int, int, ...) {
    errno = EBADF;
    return -1;
}

TEST_F(Backend, StandardHandlesAreTheirDescriptorsWhileOpen) {
    EXPECT_EQ(Platform::StandardHandle(Platform::StandardStream::Input), 0);
    EXPECT_EQ(Platform::StandardHandle(Platform::StandardStream::Output), 1);
    EXPECT_EQ(Platform::StandardHandle(Platform::StandardStream::Error), 2);
    ASSERT_NO_FATAL_FAILURE(Replace("fcntl", fcntl, ClosedDescriptor));
    EXPECT_EQ(Platform::StandardHandle(Platform::StandardStream::Output), Platform::NoHandle);
    EXPECT_EQ(Platform::LastErrorCode(), 6);
}

TEST_F(Backend, DeviceTypeOfEachKindOfStream) {
    int Ends[2];
    ASSERT_EQ(pipe(Ends), 0);
    const int Null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Null, 0);
    EXPECT_EQ(Platform::DeviceTypeOf(Null), Platform::DeviceType::Character);
    EXPECT_EQ(Platform::DeviceTypeOf(Ends[0]), Platform::DeviceType::Other);
    close(Null);
    // A descriptor no longer open cannot be told.
    EXPECT_EQ(Platform::DeviceTypeOf(Null), Platform::DeviceType::Undetermined);
    EXPECT_EQ(Platform::LastErrorCode(), 6);
    close(Ends[0]);
    close(Ends[1]);
}

timespec Reading;
clockid_t ClockRead;

int ScriptedClock(clockid_t Clock, timespec* Now) noexcept {
    ClockRead = Clock;
    *Now = Reading;
    return 0;
}

int BrokenClock(clockid_t, timespec*) noexcept {
    errno = EINVAL;
    return -1;
}

TEST_F(Backend, CounterIsTheMonotonicClockInNanoseconds) {
    Reading = {3, 5};
    ASSERT_NO_FATAL_FAILURE(Replace("clock_gettime", clock_gettime, ScriptedClock));
    std::uint64_t Count = 0;
    ASSERT_TRUE(Platform::HighResolutionCounter(Count));
    EXPECT_EQ(Count, 3000000005u);
    EXPECT_EQ(ClockRead, CLOCK_MONOTONIC);
    ASSERT_NO_FATAL_FAILURE(Replace("clock_gettime", clock_gettime, BrokenClock));
    EXPECT_FALSE(Platform::HighResolutionCounter(Count));
}

// The time since the system started, its time asleep included, as
// milliseconds that wrap at 32 bits.
TEST_F(Backend, MillisecondsSinceStartWrapAt32Bits) {
    ASSERT_NO_FATAL_FAILURE(Replace("clock_gettime", clock_gettime, ScriptedClock));
    const std::pair<timespec, std::uint32_t> Readings[] = {
        {{4294967, 295999999}, 4294967295u},  // the last count before the wrap
        {{4294967, 296000000}, 0u},
        {{4294968, 999999999}, 1703u},  // 1,703 ms past the wrap
    };
    for (const auto& [Clock, Milliseconds] : Readings) {
        Reading = Clock;
        ClockRead = -1;
        EXPECT_EQ(Platform::MillisecondsSinceStart(), Milliseconds) << Clock.tv_sec << " s";
        EXPECT_EQ(ClockRead, CLOCK_BOOTTIME);
    }
}

struct TextCase {
    std::string Name;
    std::u16string Text;
    std::string Bytes;
};

void PrintTo(const TextCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Conversion : public testing::TestWithParam<TextCase> {};

// UTF-8 of every length; a lone surrogate that stands for a byte of a file
// name that was not UTF-8 is that byte again, any other U+FFFD.
TEST_P(Conversion, IsUtf8) {
    char Out[64];
    const std::ptrdiff_t Length = Platform::ConvertText(GetParam().Text, Platform::TextEncoding::Report, Out);
    ASSERT_GE(Length, 0);
    EXPECT_EQ(std::string(Out, static_cast<std::size_t>(Length)), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(Texts, Conversion, testing::Values(
    TextCase{"Ascii", u"Chyba - znova", "Chyba - znova"},
    TextCase{"EachLength", u"a\u00E9\u20AC\U0001F600z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
    TextCase{"LastOfEachLength", u"\u007F\u07FF\uFFFF\U0010FFFF", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
    TextCase{"HighSurrogateAtTheEnd", u"\u00E9\xD83D", "\xC3\xA9\xEF\xBF\xBD"},
    TextCase{"HighSurrogateBeforeAscii", u"\u00E9\xD83Dz", "\xC3\xA9\xEF\xBF\xBDz"},
    TextCase{"HighSurrogateBeforeAnotherCharacter", u"\u00E9\xD83D\uE000", "\xC3\xA9\xEF\xBF\xBD\xEE\x80\x80"},
    TextCase{"LoneLowSurrogate", u"\u00E9\xDC00\xDFFF", "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"},
    TextCase{"BytesOfAFileName", u"\u00E9\xDC80\xDCFF", "\xC3\xA9\x80\xFF"}),
    [](const auto& Info) { return Info.param.Name; });

// The program's name, told by scripted system calls: the path executed, the
// path the system gives for the running file, and which paths lead to it.
const char* Executed = nullptr;
std::string RunningPath = "/opt/bin/matice";

unsigned long ScriptedExecuted(unsigned long) noexcept { return reinterpret_cast<unsigned long>(Executed); }

ssize_t ScriptedRunningPath(const char*, char* Room, std::size_t Size) noexcept {
    std::memcpy(Room, RunningPath.data(), std::min(Size, RunningPath.size()));
    return static_cast<ssize_t>(RunningPath.size());
}

ssize_t FailedReadlink(const char*, char*, std::size_t) noexcept {
    errno = ENAMETOOLONG;
    return -1;
}

std::u16string ProgramName(std::size_t Room = 260) {
    std::vector<char16_t> Out(Room);
    return {Out.data(), Platform::ProgramFileName(Out)};
}

std::u16string Utf16(std::string_view Ascii) { return {Ascii.begin(), Ascii.end()}; }

// A file system entry, as stat tells it.
struct Entry {
    dev_t Device;
    ino_t Inode;
};

constexpr Entry RunningEntry{8, 1000};
constexpr std::array<Entry, 3> StreamLinks{{{5, 20}, {5, 21}, {5, 22}}};  // /dev/stdin, stdout, stderr
constexpr long Ext4 = 0xEF53;

// The executed path, told by scripted calls: the entry it leads to with its
// last part not followed, on which file system, and what it leads to
// followed; where /proc/self/exe leads is the running file.
struct PathCase {
    std::string Name;
    std::string Path;
    std::string Named;  // the name the report gives
    // Of its entry, or of its folder where the entry is gone; -1 where it
    // cannot be told.
    long FileSystem = Ext4;
    Entry Itself = {8, 2000};       // {0, 0} where the entry cannot be told
    Entry Followed = RunningEntry;  // {0, 0} where the path leads nowhere
    int Missing = 0;                // why the entry cannot be opened, if it cannot
    std::string Folder = "";        // the folder that held an entry gone
    bool StreamLinks = true;        // /dev has its links for the standard streams
    bool Proc = true;               // /proc tells the running file
    // Where /proc is there: why the running file cannot be opened, if it
    // cannot, and why its path cannot be read, if it cannot.
    int Refused = 0;
    int Unread = 0;
};

void PrintTo(const PathCase& Case, std::ostream* Out) { *Out << Case.Name; }

const PathCase* Scripted = nullptr;
bool EntryOpened = false;  // the path's entry, or its folder
constexpr int RunningDescriptor = 100;
constexpr int EntryDescriptor = 101;

void Tell(const Entry& Found, struct stat* Status) {
    *Status = {};
    Status->st_dev = Found.Device;
    Status->st_ino = Found.Inode;
}

int ScriptedOpen(const char* Path, int Flags, ...) {
    const std::string_view Opened(Path);
    if (Opened == "/proc/self/exe") {
        if (Scripted->Proc && Scripted->Refused == 0) {
            return RunningDescriptor;
        }
        errno = Scripted->Proc ? Scripted->Refused : ENOENT;
        return -1;
    }
    EntryOpened = EntryOpened || Opened == Scripted->Path || Opened == Scripted->Folder;
    if (Opened == Scripted->Path && Scripted->Missing != 0) {
        errno = Scripted->Missing;
        return -1;
    }
    if (Opened == Scripted->Path || (Opened == Scripted->Folder && (Flags & O_DIRECTORY) != 0)) {
        return EntryDescriptor;
    }
    errno = ENOENT;
    return -1;
}

int ScriptedFstat(int Descriptor, struct stat* Status) noexcept {
    const Entry& Found = Descriptor == RunningDescriptor ? RunningEntry : Scripted->Itself;
    if (Found.Inode == 0) {
        errno = EACCES;
        return -1;
    }
    Tell(Found, Status);
    return 0;
}

int ScriptedFstatfs(int, struct statfs* Volume) noexcept {
    if (Scripted->FileSystem < 0) {
        errno = ENOSYS;
        return -1;
    }
    *Volume = {};
    Volume->f_type = static_cast<decltype(Volume->f_type)>(Scripted->FileSystem);
    return 0;
}

int ScriptedLstat(const char* Path, struct stat* Status) noexcept {
    const std::string_view Links[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    const auto* const Link = std::find(std::begin(Links), std::end(Links), Path);
    if (Link == std::end(Links) || !Scripted->StreamLinks) {
        errno = ENOENT;
        return -1;
    }
    Tell(StreamLinks[static_cast<std::size_t>(Link - std::begin(Links))], Status);
    return 0;
}

int ScriptedStat(const char*, struct stat* Status) noexcept {
    if (Scripted->Followed.Inode == 0) {
        errno = ENOENT;
        return -1;
    }
    Tell(Scripted->Followed, Status);
    return 0;
}

int ScriptedClose(int) { return 0; }

ssize_t ScriptedProcLink(const char* Path, char* Room, std::size_t Size) noexcept {
    if (!Scripted->Proc || Scripted->Unread != 0) {
        errno = Scripted->Proc ? Scripted->Unread : ENOENT;
        return -1;
    }
    return ScriptedRunningPath(Path, Room, Size);
}

class ExecutedPath : public Backend, public testing::WithParamInterface<PathCase> {};

// The executed path names the program where a user or a program made it and
// it leads to the running file itself, however it is spelt; without /proc,
// where a user made it. Where the running file cannot be opened, the path
// /proc gives for it names it. Who made a path is asked only where it leads
// to the running file, or where that cannot be told.
TEST_P(ExecutedPath, NamesTheProgramWhereAUserMadeIt) {
    Scripted = &GetParam();
    EntryOpened = false;
    Executed = GetParam().Path.c_str();
    program_invocation_name = nullptr;
    RunningPath = "/opt/bin/matice";
    ASSERT_NO_FATAL_FAILURE(Replace("getauxval", getauxval, ScriptedExecuted));
    ASSERT_NO_FATAL_FAILURE(Replace("open", open, ScriptedOpen));
    ASSERT_NO_FATAL_FAILURE(Replace("fstat", fstat, ScriptedFstat));
    ASSERT_NO_FATAL_FAILURE(Replace("fstatfs", fstatfs, ScriptedFstatfs));
    ASSERT_NO_FATAL_FAILURE(Replace("lstat", lstat, ScriptedLstat));
    ASSERT_NO_FATAL_FAILURE(Replace("stat", stat, ScriptedStat));
    ASSERT_NO_FATAL_FAILURE(Replace("close", close, ScriptedClose));
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, ScriptedProcLink));
    EXPECT_EQ(ProgramName(), Utf16(GetParam().Named));
    const bool Checked = GetParam().Proc && GetParam().Refused == 0;
    const bool LeadsThere =
        GetParam().Followed.Device == RunningEntry.Device && GetParam().Followed.Inode == RunningEntry.Inode;
    if (Checked && !LeadsThere) {
        EXPECT_FALSE(EntryOpened) << "a path that does not lead to the running file was asked who made it";
    }
}

const std::string TooLong = "/" + std::string(4100, 'd');  // longer than a path can be

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, ExecutedPath, testing::Values(
    // A user's or a program's path, whatever it looks like.
    PathCase{.Name = "UsersLink", .Path = "/home/u/cm-link", .Named = "cm-link"},
    PathCase{.Name = "ProgramsOwnPath", .Path = "/usr/bin/column-minima", .Named = "column-minima"},
    PathCase{.Name = "ThroughProcSelfCwd", .Path = "/proc/self/cwd/cm-link", .Named = "cm-link"},
    PathCase{.Name = "SpeltAsADescriptor", .Path = "/home/u/dev/fd/10", .Named = "10"},
    PathCase{.Name = "Relative", .Path = "cm", .Named = "cm"},
    PathCase{.Name = "LikeAStreamLinkOnAnotherDevice", .Path = "/home/u/stdin", .Named = "stdin",
             .Itself = {6, 20}},
    PathCase{.Name = "NoStreamLinksInDev", .Path = "/home/u/cm-link", .Named = "cm-link", .StreamLinks = false},
    // The system's paths: in /proc, or a standard stream's link in /dev.
    PathCase{.Name = "DescriptorsLink", .Path = "/proc/self/fd/3", .Named = "matice",
             .FileSystem = PROC_SUPER_MAGIC},
    PathCase{.Name = "AnotherRunsProgram", .Path = "/proc/4321/exe", .Named = "matice",
             .FileSystem = PROC_SUPER_MAGIC},
    PathCase{.Name = "DevFdSpeltOtherwise", .Path = "/dev//fd/10", .Named = "matice",
             .FileSystem = PROC_SUPER_MAGIC},
    PathCase{.Name = "DevStdin", .Path = "//dev/stdin", .Named = "matice", .Itself = StreamLinks[0]},
    PathCase{.Name = "DevStdout", .Path = "/dev/stdout", .Named = "matice", .Itself = StreamLinks[1]},
    PathCase{.Name = "DevStderr", .Path = "/dev/./stderr", .Named = "matice", .Itself = StreamLinks[2]},
    // Paths that do not lead to the running file, or cannot be looked at.
    PathCase{.Name = "LeadsElsewhere", .Path = "/home/u/other", .Named = "matice", .Followed = {8, 3000}},
    PathCase{.Name = "SameInodeOnAnotherDevice", .Path = "/mnt/u/cm", .Named = "matice",
             .Followed = {9, 1000}},
    PathCase{.Name = "CannotBeOpened", .Path = "/home/u/cm", .Named = "matice", .Missing = EACCES},
    PathCase{.Name = "FileSystemCannotBeTold", .Path = "/home/u/cm", .Named = "matice", .FileSystem = -1},
    PathCase{.Name = "EntryCannotBeTold", .Path = "/home/u/cm", .Named = "matice", .Itself = {0, 0}},
    PathCase{.Name = "GoneFromAUsersFolder", .Path = "/home/u/cm", .Named = "matice", .Followed = {0, 0},
             .Missing = ENOENT, .Folder = "/home/u"},
    // Opens refused, by a policy or with no descriptor left: /proc tells
    // the running file's path without one, and a link's name is lost.
    PathCase{.Name = "OpensRefused", .Path = "/home/u/cm-link", .Named = "matice", .Missing = EACCES,
             .Refused = EACCES},
    PathCase{.Name = "NoDescriptorLeft", .Path = "/home/u/cm-link", .Named = "matice", .Missing = EMFILE,
             .Refused = EMFILE},
    PathCase{.Name = "OnlyTheRunningFileRefused", .Path = "/home/u/cm-link", .Named = "matice",
             .Refused = EACCES},
    // Nor can /proc tell its path: a user's executed path where it can be
    // looked at, else nothing.
    PathCase{.Name = "OpensRefusedAndNoPath", .Path = "/home/u/cm-link", .Named = "", .Missing = EACCES,
             .Refused = EACCES, .Unread = EACCES},
    PathCase{.Name = "RunningFileRefusedAndNoPath", .Path = "/home/u/cm-link", .Named = "cm-link",
             .Refused = EACCES, .Unread = ENAMETOOLONG},
    // Without /proc, the executed path unchecked where a user made it, also
    // where it is gone, as a deleted program's is: its folder tells.
    PathCase{.Name = "UsersLinkWithoutProc", .Path = "/home/u/cm-link", .Named = "cm-link",
             .Followed = {8, 3000}, .Proc = false},
    PathCase{.Name = "DevStdinWithoutProc", .Path = "/dev/stdin", .Named = "", .Itself = StreamLinks[0],
             .Proc = false},
    PathCase{.Name = "GoneFromAUsersFolderWithoutProc", .Path = "/home/u/cm", .Named = "cm",
             .Followed = {0, 0}, .Missing = ENOENT, .Folder = "/home/u", .Proc = false},
    PathCase{.Name = "GoneFromTheWorkingFolderWithoutProc", .Path = "cm", .Named = "cm", .Followed = {0, 0},
             .Missing = ENOENT, .Folder = ".", .Proc = false},
    PathCase{.Name = "GoneFromTheRootWithoutProc", .Path = "/cm", .Named = "cm", .Followed = {0, 0},
             .Missing = ENOENT, .Folder = "/", .Proc = false},
    PathCase{.Name = "GoneWithItsFolderWithoutProc", .Path = "/gone/cm", .Named = "", .Followed = {0, 0},
             .Missing = ENOENT, .Proc = false},
    PathCase{.Name = "GoneFromProcWithoutTheRunningFile", .Path = "/proc/self/fd/10", .Named = "",
             .FileSystem = PROC_SUPER_MAGIC, .Followed = {0, 0}, .Missing = ENOENT, .Folder = "/proc/self/fd",
             .Proc = false},
    PathCase{.Name = "GoneFromAFolderTooLongWithoutProc", .Path = TooLong + "/cm", .Named = "",
             .Followed = {0, 0}, .Missing = ENOENT, .Folder = TooLong, .Proc = false}),
    [](const auto& Info) { return Info.param.Name; });
// clang-format on

// Real files: links to this test program, and a file that is not it.
class Candidates : public ScratchFolder {
protected:
    void SetUp() override {
        SystemsOwnCalls();
        ScratchFolder::SetUp();
        Executed = nullptr;
        ASSERT_NO_FATAL_FAILURE(Replace("getauxval", getauxval, ScriptedExecuted));
        char Own[4096];
        const ssize_t Length = readlink("/proc/self/exe", Own, sizeof Own - 1);
        ASSERT_GT(Length, 0);
        Own[Length] = '\0';
        OwnName = fs::path(Own).filename().string();
        fs::create_symlink(Own, Folder / "cm-link");
        fs::create_symlink(Own, Folder / "cm-second");
        fs::create_symlink(Own, Folder / "cm (deleted)");
        fs::create_symlink("/proc/self/exe", Folder / "cm-exe-link");
        std::ofstream(Folder / "script") << "#!" << Own << "\n";
        Link = (Folder / "cm-link").string();
        Second = (Folder / "cm-second").string();
        ExeLink = (Folder / "cm-exe-link").string();
        Script = (Folder / "script").string();
        Marked = (Folder / "cm (deleted)").string();
        Gone = (Folder / "gone (deleted)").string();
        Argument0 = program_invocation_name;
    }
    void TearDown() override {
        PutTheSystemsCallsBack();
        program_invocation_name = Argument0;
        ScratchFolder::TearDown();
    }

    // The executed path and argv[0] as given.
    void Started(const std::string& Path, std::string* Argument) {
        ExecutedPath = Path;
        Executed = ExecutedPath.c_str();
        program_invocation_name = Argument != nullptr ? Argument->data() : nullptr;
    }

    std::string OwnName, Link, Second, ExeLink, Script, Marked, Gone, ExecutedPath;
    char* Argument0 = nullptr;
};

TEST_F(Candidates, TheExecutedPathThenArgv0ThenTheRunningFile) {
    std::string Other = Script;
    Started(Link, &Other);
    EXPECT_EQ(ProgramName(), u"cm-link");
    // A script's interpreter is started by the script's path and its own
    // argv[0].
    Started(Script, &Link);
    EXPECT_EQ(ProgramName(), u"cm-link");
    Started(Script, &Other);
    EXPECT_EQ(ProgramName(), Utf16(OwnName));
    Started(Script, nullptr);
    EXPECT_EQ(ProgramName(), Utf16(OwnName));
    // A file of another file system.
    std::string Device = "/dev/null";
    Started(Script, &Device);
    EXPECT_EQ(ProgramName(), Utf16(OwnName));
    // An argv[0] that is a descriptor's path is no name either.
    std::string Descriptor = "//dev/stdin";
    Started("/dev/fd/10", &Descriptor);
    EXPECT_EQ(ProgramName(), Utf16(OwnName));
    // Two links to the file: the executed one names it.
    Started(Link, &Second);
    EXPECT_EQ(ProgramName(), u"cm-link");
    Started(Second, &Link);
    EXPECT_EQ(ProgramName(), u"cm-second");
}

// The system's link to a process's program names nothing, however it is
// spelt.
TEST_F(Candidates, ProcsLinkToTheProgramNamesNothing) {
    for (const char* Path :
         {"/proc/self/exe", "//proc/self/./exe", "/proc/self/../self/exe", "/proc/thread-self/exe"}) {
        Started(Path, nullptr);
        EXPECT_EQ(ProgramName(), Utf16(OwnName)) << Path;
    }
}

// Whether /proc/self/exe leads where it opens: not so under qemu-user, which
// opens the program it runs for it but looks the path up as its own.
bool ProcLeadsWhereItOpens() {
    struct stat Looked;
    struct stat Opened;
    const int Running = open("/proc/self/exe", O_PATH | O_CLOEXEC);
    const bool Same = Running >= 0 && fstat(Running, &Opened) == 0 && stat("/proc/self/exe", &Looked) == 0 &&
                      Looked.st_dev == Opened.st_dev && Looked.st_ino == Opened.st_ino;
    close(Running);
    return Same;
}

// A user's link to that link is a link as any other.
TEST_F(Candidates, UsersLinkToProcsLinkToTheProgramNamesIt) {
    if (!ProcLeadsWhereItOpens()) {
        GTEST_SKIP() << "an emulator opens the program for /proc/self/exe but looks the path up as its own";
    }
    Started(ExeLink, nullptr);
    EXPECT_EQ(ProgramName(), u"cm-exe-link");
}

TEST_F(Candidates, RunningFileOpenedAsStandardInput) {
    const int Input = dup(0);
    ASSERT_GE(Input, 0);
    close(0);
    Started(Link, nullptr);
    const std::u16string Name = ProgramName();
    const bool LeftOpen = fcntl(0, F_GETFD) != -1;
    dup2(Input, 0);
    close(Input);
    EXPECT_EQ(Name, u"cm-link");
    EXPECT_FALSE(LeftOpen) << "the running file was not closed";
}

// No /proc: its paths, and those that lead through it, cannot be opened or
// read.
bool ThroughProc(std::string_view Path) { return Path.starts_with("/proc/") || Path.starts_with("/dev/fd/"); }

int OpenWithoutProc(const char* Path, int Flags, ...) {
    if (ThroughProc(Path)) {
        errno = ENOENT;
        return -1;
    }
    return open(Path, Flags);
}

ssize_t ReadlinkWithoutProc(const char* Path, char* Room, std::size_t Size) noexcept {
    if (ThroughProc(Path)) {
        errno = ENOENT;
        return -1;
    }
    return readlink(Path, Room, Size);
}

// Every open refused, with the errno Refusal.
int Refusal = EACCES;

int OpenRefused(const char*, int, ...) {
    errno = Refusal;
    return -1;
}

// The running file, the first file asked for, cannot be told.
bool RunningFileUntold = false;

int FstatFailingFirst(int Descriptor, struct stat* Status) noexcept {
    if (std::exchange(RunningFileUntold, false)) {
        errno = EACCES;
        return -1;
    }
    return fstat(Descriptor, Status);
}

// Without /proc nothing leads anywhere that can be checked: the executed
// path names the program where a user made it, and argv[0] never does.
TEST_F(Candidates, WithoutProcAUsersExecutedPathNamesIt) {
    ASSERT_NO_FATAL_FAILURE(Replace("open", open, OpenWithoutProc));
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, ReadlinkWithoutProc));
    Started(Link, nullptr);
    EXPECT_EQ(ProgramName(), u"cm-link");
    std::string Argument = Link;
    Started(Script, &Argument);
    EXPECT_EQ(ProgramName(), u"script");
    Started("/dev/fd/10", &Argument);
    EXPECT_EQ(ProgramName(), u"");
    // A deleted program's path still names it: its folder is a user's.
    Started((Folder / "cm-deleted").string(), nullptr);
    EXPECT_EQ(ProgramName(), u"cm-deleted");
    Started("/nowhere/cm-link", nullptr);
    EXPECT_EQ(ProgramName(), u"");
    Executed = nullptr;  // the system gave no executed path
    EXPECT_EQ(ProgramName(), u"");
}

// Every open refused, as a security policy or a process with no descriptor
// left refuses it: /proc still tells the running file's path without one,
// and a link's name is lost. Where it cannot tell that path either, nothing
// names the program.
TEST_F(Candidates, RefusedOpensNameTheRunningFile) {
    for (const int Errno : {EACCES, EMFILE}) {
        SCOPED_TRACE(Errno);
        Refusal = Errno;
        ASSERT_NO_FATAL_FAILURE(Replace("open", open, OpenRefused));
        ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, nullptr));
        std::string Argument = Link;
        Started(Link, &Argument);
        EXPECT_EQ(ProgramName(), Utf16(OwnName));
        ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, FailedReadlink));
        EXPECT_EQ(ProgramName(), u"");
    }
    // An opened running file that cannot be told is no better.
    ASSERT_NO_FATAL_FAILURE(Replace("open", open, nullptr));
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, nullptr));
    ASSERT_NO_FATAL_FAILURE(Replace("fstat", fstat, FstatFailingFirst));
    RunningFileUntold = true;
    Started(Link, nullptr);
    EXPECT_EQ(ProgramName(), Utf16(OwnName));
}

TEST_F(Candidates, RunningFilesPathMarkedDeletedOnlyWhenItIs) {
    Started("/dev/fd/10", nullptr);
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, ScriptedRunningPath));
    // The file's real name ends as the mark does: the path leads to it.
    RunningPath = Marked;
    EXPECT_EQ(ProgramName(), u"cm (deleted)");
    RunningPath = Gone;
    EXPECT_EQ(ProgramName(), u"gone");
    RunningPath = "/opt/bin/gone (deleted) (deleted)";
    EXPECT_EQ(ProgramName(), u"gone (deleted)");
    // Where the running file cannot be opened, it cannot be told whether the
    // path with the mark leads to it: the mark is the system's.
    Refusal = EACCES;
    ASSERT_NO_FATAL_FAILURE(Replace("open", open, OpenRefused));
    RunningPath = Marked;
    EXPECT_EQ(ProgramName(), u"cm");
}

TEST_F(Candidates, NoNameWhereTheSystemGivesNoPath) {
    Started("/dev/fd/10", nullptr);
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, FailedReadlink));
    EXPECT_EQ(ProgramName(), u"");
    // A path that fills the room may have been cut.
    RunningPath = "/" + std::string(4095, 'p');
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, ScriptedRunningPath));
    EXPECT_EQ(ProgramName(), u"");
    RunningPath = "/" + std::string(4094, 'p');
    EXPECT_EQ(ProgramName(), Utf16(std::string(4094, 'p')).substr(0, 260));
}

struct FileNameCase {
    std::string Name;
    std::string Bytes;
    std::u16string Units;
    std::size_t Room = 260;
};

void PrintTo(const FileNameCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FileName : public Backend, public testing::WithParamInterface<FileNameCase> {};

// A file name's UTF-8 as UTF-16; each byte that is not part of valid UTF-8
// as the lone surrogate 0xDC00 + byte; cut to the room, with whole
// characters.
TEST_P(FileName, IsDecodedByteForByte) {
    Executed = "/dev/fd/10";
    ASSERT_NO_FATAL_FAILURE(Replace("getauxval", getauxval, ScriptedExecuted));
    program_invocation_name = nullptr;
    RunningPath = "/opt/bin/" + GetParam().Bytes;
    ASSERT_NO_FATAL_FAILURE(Replace("readlink", readlink, ScriptedRunningPath));
    EXPECT_EQ(ProgramName(GetParam().Room), GetParam().Units);
}

INSTANTIATE_TEST_SUITE_P(Names, FileName, testing::Values(
    FileNameCase{"EachLength", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600"},
    FileNameCase{"EachLengthsEnds", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                 u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
    FileNameCase{"NoLeadByte", "a\x80\xC1z", u"a\xDC80\xDCC1z"},
    FileNameCase{"NeverALeadByte", "\xF5\xFF", u"\xDCF5\xDCFF"},
    FileNameCase{"NoContinuation", "\xC3(\xE2\x82(", u"\xDCC3(\xDCE2\xDC82("},
    FileNameCase{"Overlong", "\xE0\x80\xAF\xF0\x8F\xBF\xBF", u"\xDCE0\xDC80\xDCAF\xDCF0\xDC8F\xDCBF\xDCBF"},
    FileNameCase{"Surrogate", "\xED\xA0\x80\xED\xBF\xBF", u"\xDCED\xDCA0\xDC80\xDCED\xDCBF\xDCBF"},
    FileNameCase{"BeyondUnicode", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    FileNameCase{"CutAtTheEnd", "a\xF0\x9F\x98", u"a\xDCF0\xDC9F\xDC98"},
    FileNameCase{"CutToTheRoom", "abc", u"ab", 2},
    FileNameCase{"CutBeforeAPair", "ab\xF0\x9F\x98\x80", u"ab", 3},
    FileNameCase{"PairFitsTheRoom", "ab\xF0\x9F\x98\x80", u"ab\U0001F600", 4}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
