#include "console/output.h"

#include <algorithm>
#include <array>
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
    std::array<char, OutputBufferSize> Buffer{};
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
    const std::span<const unsigned char> Held(
        reinterpret_cast<const unsigned char*>(StandardOutput.Buffer.data()), StandardOutput.Held);
    StandardOutput.Held = 0;
    if (!Platform::WriteBytes(StandardOutput.Handle, Held)) {
        RecordConsoleError(Platform::LastErrorCode());
        return false;
    }
    return true;
}

// Opens the channel where it is not open yet, then takes the bytes into
// the buffer, handing every buffer that becomes full to the system at once.
// False when the bytes could not all go: the channel would not open, or a
// write failed and the rest was dropped.
[[gnu::noinline]] bool AppendThroughFullBuffers(std::string_view Bytes) {
    if (!StandardOutput.IsOpen && !OpenStandardOutput()) {
        return false;
    }
    for (;;) {
        char* const Free = StandardOutput.Buffer.data() + StandardOutput.Held;
        const std::size_t Room = OutputBufferSize - StandardOutput.Held;
        if (Bytes.size() < Room) {
            std::copy(Bytes.begin(), Bytes.end(), Free);
            StandardOutput.Held += Bytes.size();
            return true;
        }
        std::copy_n(Bytes.begin(), Room, Free);
        StandardOutput.Held = OutputBufferSize;
        Bytes.remove_prefix(Room);
        if (!HandOver()) {
            return false;
        }
    }
}

// The one way into the buffer, for texts, characters and integer fields
// alike. The few bytes of a listing's field or comma that fit the buffer
// are copied on the spot; everything else takes the path above.
inline bool AppendBytes(std::string_view Bytes) {
    if (StandardOutput.IsOpen && Bytes.size() < OutputBufferSize - StandardOutput.Held) {
        for (const char Byte : Bytes) {
            StandardOutput.Buffer[StandardOutput.Held++] = Byte;
        }
        return true;
    }
    return AppendThroughFullBuffers(Bytes);
}

// Padding, 32 spaces at a time: a field has no upper limit on its width.
bool AppendSpaces(std::int64_t Count) {
    constexpr std::string_view Spaces = "                                ";
    while (Count > 0) {
        const std::string_view Block(Spaces.data(),
                                     static_cast<std::size_t>(std::min<std::int64_t>(Count, Spaces.size())));
        if (!AppendBytes(Block)) {
            return false;
        }
        Count -= static_cast<std::int64_t>(Block.size());
    }
    return true;
}

// Memory ran out while text was converted, or the text has no bytes in the
// code page: the first ends the run at once, the second appends nothing.
// Kept out of line so that its return address, which the report gives as
// the place of the failure where the build gives none, lies in the
// conversion's own code wherever the compiler has put that.
[[gnu::noinline]] void ConversionFailed(CheckPlace Place = COLUMN_MINIMA_HERE) {
    const std::int32_t Code = Platform::LastErrorCode();
    constexpr std::int32_t NotEnoughMemory = 8;
    constexpr std::int32_t OutOfMemory = 14;
    if (Code == NotEnoughMemory || Code == OutOfMemory) {
        ReportOutOfMemory(Place, COLUMN_MINIMA_RETURN_ADDRESS);
    }
}

// Converts a piece of text into Bytes and appends the result. False when
// the rest of the text is dropped.
bool AppendConverted(std::u16string_view Piece, std::span<char> Bytes) {
    const std::ptrdiff_t Count = Platform::ConvertText(Piece, Platform::TextEncoding::Dialogue, Bytes);
    if (Count < 0) {
        ConversionFailed();
        return false;
    }
    return AppendBytes({Bytes.data(), static_cast<std::size_t>(Count)});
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
        if (!AppendConverted({Text.data(), Units}, Bytes)) {
            return;
        }
        Text.remove_prefix(Units);
    }
}

void WriteChar(char16_t Character) {
    std::array<char, Platform::MaxBytesPerUnit> Bytes;
    AppendConverted({&Character, 1}, Bytes);
}

void WriteInteger(std::int32_t Value, std::int32_t Width) {
    // The digits of the magnitude right to left, in unsigned arithmetic so
    // that the most negative value needs no case of its own; then the sign.
    std::array<char, 11> Text;
    char* const End = Text.data() + Text.size();
    char* First = End;
    std::uint32_t Rest =
        Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
    do {
        *--First = static_cast<char>('0' + Rest % 10);
        Rest /= 10;
    } while (Rest != 0);
    if (Value < 0) {
        *--First = '-';
    }
    const auto Length = static_cast<std::size_t>(End - First);
    if (AppendSpaces(std::int64_t{Width} - static_cast<std::int64_t>(Length))) {
        AppendBytes({First, Length});
    }
}

void WriteLineEnd() {
    AppendBytes("\r\n");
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
