#include "console/output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>

#include "app/console_error.h"
#include "app/failure_report.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t OutputBufferSize = 128;
constexpr std::int32_t CannotOpenOutput = 105;

struct OutputChannel {
    bool IsOpen = false;
    bool IsCharacterDevice = false;
    Platform::Handle Handle = Platform::NoHandle;
    std::array<unsigned char, OutputBufferSize> Buffer{};
    std::size_t Held = 0;
};

OutputChannel StandardOutput;

bool OpenStandardOutput() {
    StandardOutput.Held = 0;
    const Platform::Handle Handle = Platform::StandardHandle(Platform::StandardStream::Output);
    if (Handle == Platform::NoHandle) {
        RecordConsoleError(CannotOpenOutput);
        return false;
    }
    const Platform::DeviceType Type = Platform::DeviceTypeOf(Handle);
    if (Type == Platform::DeviceType::Undetermined) {
        RecordConsoleError(CannotOpenOutput);
        return false;
    }
    StandardOutput.Handle = Handle;
    StandardOutput.IsCharacterDevice = Type == Platform::DeviceType::Character;
    StandardOutput.IsOpen = true;
    return true;
}

// One write of everything held. The buffer is empty afterwards either way:
// the bytes of a failed write are lost, and the failure is recorded.
bool HandOver() {
    const std::span<const unsigned char> Held(StandardOutput.Buffer.data(), StandardOutput.Held);
    StandardOutput.Held = 0;
    if (!Platform::WriteBytes(StandardOutput.Handle, Held)) {
        RecordConsoleError(Platform::LastErrorCode());
        return false;
    }
    return true;
}

// False when the bytes could not all go: the channel would not open, or a
// write failed and the rest of the append was dropped.
bool AppendBytes(std::span<const unsigned char> Bytes) {
    if (!StandardOutput.IsOpen && !OpenStandardOutput()) {
        return false;
    }
    for (;;) {
        const std::size_t Room = OutputBufferSize - StandardOutput.Held;
        if (Bytes.size() < Room) {
            std::copy(Bytes.begin(), Bytes.end(), StandardOutput.Buffer.begin() + StandardOutput.Held);
            StandardOutput.Held += Bytes.size();
            return true;
        }
        // A buffer that becomes full is handed over at once.
        std::copy_n(Bytes.begin(), Room, StandardOutput.Buffer.begin() + StandardOutput.Held);
        StandardOutput.Held = OutputBufferSize;
        Bytes = Bytes.subspan(Room);
        if (!HandOver()) {
            return false;
        }
    }
}

bool AppendAscii(std::string_view Ascii) {
    return AppendBytes({reinterpret_cast<const unsigned char*>(Ascii.data()), Ascii.size()});
}

// Text is converted in pieces small enough for a stack buffer, never
// splitting a surrogate pair.
constexpr std::size_t PieceUnits = 64;

}  // namespace

void WriteText(std::u16string_view Text) {
    while (!Text.empty()) {
        std::size_t Units = std::min(Text.size(), PieceUnits);
        if (Units < Text.size() && Text[Units - 1] >= 0xD800 && Text[Units - 1] <= 0xDBFF) {
            --Units;
        }
        std::array<char, PieceUnits * Platform::MaxBytesPerUnit> Bytes;
        const std::ptrdiff_t Count =
            Platform::ConvertText(Text.substr(0, Units), Platform::TextEncoding::Dialogue, Bytes);
        if (Count < 0) {
            const std::int32_t Code = Platform::LastErrorCode();
            constexpr std::int32_t NotEnoughMemory = 8;
            constexpr std::int32_t OutOfMemory = 14;
            if (Code == NotEnoughMemory || Code == OutOfMemory) {
                ReportOutOfMemory(__builtin_return_address(0));
            }
            return;  // a text that yields no bytes appends nothing
        }
        if (!AppendBytes(
                {reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<std::size_t>(Count)})) {
            return;
        }
        Text.remove_prefix(Units);
    }
}

void WriteChar(char16_t Character) { WriteText({&Character, 1}); }

void WriteInteger(std::int32_t Value, std::int32_t Width) {
    std::array<char, 12> Digits;
    const auto [End, Ignored] = std::to_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    const auto Length = static_cast<std::int32_t>(End - Digits.data());

    // There is no upper limit on the width: pad in blocks.
    constexpr std::string_view Spaces = "                                ";
    for (std::int64_t Padding = std::int64_t{Width} - Length; Padding > 0;
         Padding -= static_cast<std::int64_t>(Spaces.size())) {
        const auto Block = static_cast<std::size_t>(
            std::min<std::int64_t>(Padding, static_cast<std::int64_t>(Spaces.size())));
        if (!AppendAscii(Spaces.substr(0, Block))) {
            return;
        }
    }
    AppendAscii({Digits.data(), static_cast<std::size_t>(Length)});
}

void WriteLineEnd() {
    AppendAscii("\r\n");
    EndOutputStatement();
}

void EndOutputStatement() {
    if (StandardOutput.IsOpen && StandardOutput.IsCharacterDevice && StandardOutput.Held > 0) {
        HandOver();
    }
}

void FlushOutput() {
    if (StandardOutput.IsOpen && StandardOutput.Held > 0) {
        HandOver();
    }
}

void ResetConsoleOutput() { StandardOutput = OutputChannel{}; }
