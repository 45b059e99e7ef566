// A scripted stand-in for the operating system, linked into the unit tests
// in place of a real backend. It serves input in chosen pieces, records every
// write as it is handed over, counts console operations and can fail any one
// of them with a chosen code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Fake {

// EndProcess throws this, so a test sees how the run ended.
struct ProcessEnded {
    int Status;
};

enum class Operation { StandardHandle, DeviceType, Read, Write };

struct Failure {
    int OperationNumber;  // counting console operations from 1
    std::int32_t Code;
};

// Back to a fresh process: every stream open, output a pipe (buffered
// delivery), no input (end of file), no failure planned.
void Reset();

// Each read hands over at most one piece (and at most what was asked for),
// as a terminal hands over one line at a time. After the last piece, reads
// return end of file.
void SetInput(std::vector<std::string> Pieces);
void SetOutputDevice(Platform::DeviceType Type);
void SetMissing(Platform::StandardStream Stream);
void FailOperation(Failure Planned);
void SetClock(std::optional<std::uint64_t> Counter, std::uint32_t Milliseconds);
// Conversion of text of this encoding fails with Code from now on.
void FailConversion(std::int32_t Code, Platform::TextEncoding Encoding = Platform::TextEncoding::Dialogue);

int OperationCount();
std::vector<Operation> Operations();
// Every write handed to the stream, in order.
const std::vector<std::string>& Writes(Platform::StandardStream Stream);
std::string Written(Platform::StandardStream Stream);
int ReadCount();
// Which stream each write went to, in the order they were made.
std::vector<Platform::StandardStream> WriteOrder();
// How many input pieces have been handed over whole.
std::size_t PiecesServed();

}  // namespace Fake
