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

// How many bytes an append may put straight into the buffer, past what it
// holds, without filling it: none while standard output is not open. Such
// an append is only a copy; a longer one goes through AppendBytes.
std::size_t SpareRoom() { return StandardOutput.IsOpen ? OutputBufferSize - 1 - StandardOutput.Held : 0; }

char* FreeSpace() { return reinterpret_cast<char*>(StandardOutput.Buffer.data() + StandardOutput.Held); }

// Memory ran out while text was converted, or the text has no bytes in the
// code page: the first ends the run at once, the second appends nothing.
void ConversionFailed(const void* Site) {
    const std::int32_t Code = Platform::LastErrorCode();
    constexpr std::int32_t NotEnoughMemory = 8;
    constexpr std::int32_t OutOfMemory = 14;
    if (Code == NotEnoughMemory || Code == OutOfMemory) {
        ReportOutOfMemory(Site);
    }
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
        // A piece that surely fits is converted straight into the buffer (a
        // listing's commas, one a statement), any other into a stack buffer
        // and appended from there.
        const bool StraightIn = Units * Platform::MaxBytesPerUnit <= SpareRoom();
        std::array<char, PieceUnits * Platform::MaxBytesPerUnit> Bytes;
        const std::ptrdiff_t Count =
            Platform::ConvertText(std::u16string_view(Text.data(), Units), Platform::TextEncoding::Dialogue,
                                  StraightIn ? std::span<char>(FreeSpace(), SpareRoom()) : Bytes);
        if (Count < 0) {
            ConversionFailed(__builtin_return_address(0));
            return;
        }
        if (StraightIn) {
            StandardOutput.Held += static_cast<std::size_t>(Count);
        } else if (!AppendBytes({reinterpret_cast<const unsigned char*>(Bytes.data()),
                                 static_cast<std::size_t>(Count)})) {
            return;
        }
        Text.remove_prefix(Units);
    }
}

// One character a statement, as in a listing: converted straight into the
// buffer when it surely fits.
void WriteChar(char16_t Character) {
    const std::size_t Room = SpareRoom();
    if (Room < Platform::MaxBytesPerUnit) {
        WriteText({&Character, 1});
        return;
    }
    const std::ptrdiff_t Count =
        Platform::ConvertText({&Character, 1}, Platform::TextEncoding::Dialogue, {FreeSpace(), Room});
    if (Count < 0) {
        ConversionFailed(__builtin_return_address(0));
        return;
    }
    StandardOutput.Held += static_cast<std::size_t>(Count);
}

void WriteInteger(std::int32_t Value, std::int32_t Width) {
    // The magnitude in unsigned arithmetic, so that the most negative value
    // needs no case of its own.
    const bool Negative = Value < 0;
    const std::uint32_t Magnitude =
        Negative ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
    std::size_t Length = Negative ? 2 : 1;
    for (std::uint32_t Rest = Magnitude; Rest >= 10; Rest /= 10) {
        ++Length;
    }
    const std::int64_t Padding = std::int64_t{Width} - static_cast<std::int64_t>(Length);

    // A field as short as a listing's is put together in one go: a fixed run
    // of spaces, and the digits over its end, right to left. Where the buffer
    // surely has room, it is put together right there.
    constexpr std::size_t ShortField = 16;
    const std::size_t FieldLength = Length + static_cast<std::size_t>(std::max<std::int64_t>(Padding, 0));
    if (FieldLength <= ShortField) {
        std::array<char, ShortField> Composed;
        const bool StraightIn = SpareRoom() >= ShortField;
        char* const Field = StraightIn ? FreeSpace() : Composed.data();
        std::memcpy(Field, "                ", ShortField);
        char* Place = Field + FieldLength;
        std::uint32_t Rest = Magnitude;
        do {
            *--Place = static_cast<char>('0' + Rest % 10);
            Rest /= 10;
        } while (Rest != 0);
        if (Negative) {
            *--Place = '-';
        }
        if (StraightIn) {
            StandardOutput.Held += FieldLength;
        } else {
            AppendAscii({Composed.data(), FieldLength});
        }
        return;
    }

    // There is no upper limit on the width: pad in blocks, then the text.
    constexpr std::string_view Spaces = "                                ";
    for (std::int64_t Left = Padding; Left > 0; Left -= static_cast<std::int64_t>(Spaces.size())) {
        const auto Block =
            static_cast<std::size_t>(std::min<std::int64_t>(Left, static_cast<std::int64_t>(Spaces.size())));
        if (!AppendAscii(std::string_view(Spaces.data(), Block))) {
            return;
        }
    }
    std::array<char, 12> Text;
    const auto [End, Ignored] = std::to_chars(Text.data(), Text.data() + Text.size(), Value);
    AppendAscii({Text.data(), static_cast<std::size_t>(End - Text.data())});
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
