/*
 * Implements the Platform functions on top of one global record, System, which the Fake functions
 * script beforehand and read out afterwards. A test resets the record, sets input, devices and
 * failures, runs the code under test, then looks at the logged operations and writes. Handle
 * requests, device queries, reads and writes other than those to standard error pass through
 * CountAndCheck, which logs them and decides whether the planned failure strikes. The state
 * outlives a test case unless Reset is called.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <array>

#if defined(_WIN32)
extern "C" char __ImageBase;  // provided by the linker
#else
extern "C" char __executable_start;  // provided by the linker
#endif

namespace Fake {
namespace {

struct FakeSystem {
    std::vector<std::string> InputPieces;
    // Between reads these two mark the next byte to serve: the piece, and how much of it has
    // already gone out.
    std::size_t NextPiece = 0;
    std::size_t PieceOffset = 0;
    Platform::DeviceType OutputDevice = Platform::DeviceType::Other;
    std::array<bool, 3> Missing{};
    std::optional<Failure> Planned;
    std::vector<Operation> Log;
    std::array<std::vector<std::string>, 3> Written;
    // Kept beside Written because the lists per stream cannot show how writes to different streams
    // interleave.
    std::vector<Platform::StandardStream> WriteOrder;
    std::int32_t LastError = 0;
    std::optional<std::uint64_t> Counter = 0x12345678u;
    std::uint32_t Milliseconds = 1000;
    std::int32_t ConversionFailure = 0;
    Platform::TextEncoding FailingEncoding = Platform::TextEncoding::Dialogue;
    int Reads = 0;
};

FakeSystem System;

std::size_t Index(Platform::StandardStream Stream) { return static_cast<std::size_t>(Stream); }

// Counts the operation; true when it is the one planned to fail.
bool CountAndCheck(Operation Kind) {
    // Logged before the comparison, so numbers count from 1: with OperationNumber 3 the third call
    // finds a log of size 3 and fails. The log only grows until Reset, so a plan strikes at most
    // once.
    System.Log.push_back(Kind);
    if (System.Planned && System.Planned->OperationNumber == static_cast<int>(System.Log.size())) {
        System.LastError = System.Planned->Code;
        return true;
    }
    return false;
}

}  // namespace

void Reset() { System = FakeSystem{}; }
// Leaves the reading position alone, so it belongs after Reset and before the first read.
void SetInput(std::vector<std::string> Pieces) { System.InputPieces = std::move(Pieces); }
void SetOutputDevice(Platform::DeviceType Type) { System.OutputDevice = Type; }
void SetMissing(Platform::StandardStream Stream) { System.Missing[Index(Stream)] = true; }
void FailOperation(Failure Planned) { System.Planned = Planned; }
void SetClock(std::optional<std::uint64_t> Counter, std::uint32_t Milliseconds) {
    System.Counter = Counter;
    System.Milliseconds = Milliseconds;
}
void FailConversion(std::int32_t Code, Platform::TextEncoding Encoding) {
    System.ConversionFailure = Code;
    System.FailingEncoding = Encoding;
}

int OperationCount() { return static_cast<int>(System.Log.size()); }
std::vector<Operation> Operations() { return System.Log; }
// Refers to the live record: later writes show up in it and Reset empties it.
const std::vector<std::string>& Writes(Platform::StandardStream Stream) {
    return System.Written[Index(Stream)];
}
std::string Written(Platform::StandardStream Stream) {
    std::string All;
    for (const std::string& Write : Writes(Stream)) {
        All += Write;
    }
    return All;
}
int ReadCount() { return System.Reads; }
std::vector<Platform::StandardStream> WriteOrder() { return System.WriteOrder; }
std::size_t PiecesServed() { return System.NextPiece; }

}  // namespace Fake

namespace Platform {

void StartUp() {}

Handle StandardHandle(StandardStream Stream) {
    // CountAndCheck stands first so that a request for a missing stream is counted too. A missing
    // stream leaves LastError as it was, unlike a planned failure.
    if (Fake::CountAndCheck(Fake::Operation::StandardHandle) || Fake::System.Missing[Fake::Index(Stream)]) {
        return NoHandle;
    }
    return static_cast<Handle>(Stream);
}

DeviceType DeviceTypeOf(Handle Stream) {
    if (Fake::CountAndCheck(Fake::Operation::DeviceType)) {
        return DeviceType::Undetermined;
    }
    return Stream == static_cast<Handle>(StandardStream::Output) ? Fake::System.OutputDevice
                                                                 : DeviceType::Other;
}

bool ReadBytes(Handle, std::span<unsigned char> Buffer, std::size_t& BytesRead) {
    // Counted ahead of the failure check, so ReadCount includes a read that fails.
    ++Fake::System.Reads;
    if (Fake::CountAndCheck(Fake::Operation::Read)) {
        return false;
    }
    auto& System = Fake::System;
    BytesRead = 0;
    if (System.NextPiece < System.InputPieces.size()) {
        const std::string& Piece = System.InputPieces[System.NextPiece];
        // A piece longer than the buffer is split: "abcde" read two bytes at a time gives 2, 2 and
        // 1. An empty piece gives 0 bytes once, which looks like end of file, and the read after
        // it goes on to the next piece.
        BytesRead = std::min(Buffer.size(), Piece.size() - System.PieceOffset);
        std::copy_n(Piece.begin() + static_cast<std::ptrdiff_t>(System.PieceOffset), BytesRead,
                    Buffer.begin());
        System.PieceOffset += BytesRead;
        // Moving on as soon as the last byte is out lets PiecesServed count the piece without
        // waiting for another read.
        if (System.PieceOffset == Piece.size()) {
            ++System.NextPiece;
            System.PieceOffset = 0;
        }
    }
    return true;
}

bool WriteBytes(Handle Stream, std::span<const unsigned char> Bytes) {
    // Standard error is not a console operation: the report is written to it
    // after the failure, and a test reads it from here.
    if (Stream != static_cast<Handle>(StandardStream::Error) && Fake::CountAndCheck(Fake::Operation::Write)) {
        return false;
    }
    // The handle is the stream's own number and serves directly as the index, so it must come from
    // an open stream. A write that failed above leaves no record.
    Fake::System.Written[static_cast<std::size_t>(Stream)].emplace_back(Bytes.begin(), Bytes.end());
    Fake::System.WriteOrder.push_back(static_cast<StandardStream>(Stream));
    return true;
}

std::int32_t LastErrorCode() { return Fake::System.LastError; }

// Plain ASCII is all the program writes; any other character shows as one
// "?", a surrogate pair included, and so does each half of a split pair.
std::ptrdiff_t ConvertText(std::u16string_view Text, TextEncoding Encoding, std::span<char> Out) {
    // Unlike a planned operation failure this one is not counted and repeats on each conversion of
    // that encoding; code 0 means none is set.
    if (Encoding == Fake::System.FailingEncoding && Fake::System.ConversionFailure != 0) {
        Fake::System.LastError = Fake::System.ConversionFailure;
        return -1;
    }
    const auto IsHigh = [](char16_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; };
    const auto IsLow = [](char16_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; };
    std::size_t Length = 0;
    for (std::size_t Index = 0; Index < Text.size(); ++Index) {
        // Stepping onto the low half makes the pair yield one "?": "a", a pair and "b" are four
        // units but give the three bytes "a?b". Out needs room for the result, which is never
        // longer than Text.
        if (IsHigh(Text[Index]) && Index + 1 < Text.size() && IsLow(Text[Index + 1])) {
            ++Index;
        }
        Out[Length++] = Text[Index] < 0x80 ? static_cast<char>(Text[Index]) : '?';
    }
    return static_cast<std::ptrdiff_t>(Length);
}

std::size_t ProgramFileName(std::span<char16_t> Out) {
    constexpr std::u16string_view Name = u"column-minima";
    const std::size_t Length = std::min(Out.size(), Name.size());
    std::copy_n(Name.begin(), Length, Out.begin());
    // The count of units copied, cut to fit Out; no terminating zero is added.
    return Length;
}

// Where the test program itself was loaded, so that the digits of a report
// can be read in its line tables.
std::uintptr_t ProgramLoadAddress() {
#if defined(_WIN32)
    return reinterpret_cast<std::uintptr_t>(&__ImageBase);
#else
    return reinterpret_cast<std::uintptr_t>(&__executable_start);
#endif
}

bool HighResolutionCounter(std::uint64_t& Reading) {
    if (!Fake::System.Counter) {
        return false;
    }
    Reading = *Fake::System.Counter;
    return true;
}

std::uint32_t MillisecondsSinceStart() { return Fake::System.Milliseconds; }

// Throwing unwinds to EndedWithin, so nothing after the call runs; a noexcept function in between
// would terminate the test program.
void EndProcess(int ExitStatus) { throw Fake::ProcessEnded{ExitStatus}; }

}  // namespace Platform
