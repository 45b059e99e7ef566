#include "app/failure_report.h"

#include <array>
#include <charconv>
#include <string_view>

#include "app/console_error.h"
#include "console/output.h"
#include "platform/platform.h"

namespace {

// A report is three short fixed parts, a message and the program's file
// name, which the systems cap at 255 units; this holds all of them.
constexpr std::size_t ReportCapacity = 512;
constexpr std::size_t FileNameCapacity = 260;

// A UTF-16 text put together in fixed storage; what does not fit is cut.
struct ReportText {
    std::array<char16_t, ReportCapacity> Units{};
    std::size_t Length = 0;

    void Append(std::u16string_view Text) {
        for (const char16_t Unit : Text) {
            if (Length == Units.size()) {  // GCOVR_EXCL_BR_LINE: the longest report (343 units) fits
                return;                    // GCOVR_EXCL_LINE: so never full; kept as a guard
            }
            Units[Length++] = Unit;
        }
    }
    std::u16string_view View() const { return {Units.data(), Length}; }
};

// The place the build gave the check, or else the offset of its return
// address from where the program was loaded: eight upper-case hexadecimal
// digits with leading zeros.
struct ReportSite {
    CheckPlace Place;
    const void* ReturnAddress;
};

void AppendPlace(ReportText& Text, ReportSite Site) {
    const std::uint32_t Figure =
        Site.Place.Number != 0
            ? Site.Place.Number
            : static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Site.ReturnAddress) -
                                         Platform::ProgramLoadAddress());
    constexpr std::string_view Digits = "0123456789ABCDEF";
    for (int Shift = 28; Shift >= 0; Shift -= 4) {
        const char16_t Unit = Digits[(Figure >> Shift) & 0xF];
        Text.Append({&Unit, 1});
    }
}

[[noreturn]] void WriteReportAndEnd(std::u16string_view Kind, std::u16string_view Message, ReportSite Site) {
    std::array<char16_t, FileNameCapacity> FileName{};
    const std::size_t FileNameLength = Platform::ProgramFileName(FileName);

    ReportText Text;
    Text.Append(u"Exception ");
    Text.Append(Kind);
    Text.Append(u" in module ");
    Text.Append({FileName.data(), FileNameLength});
    Text.Append(u" at ");
    AppendPlace(Text, Site);
    Text.Append(u".\r\n");
    // No message ends with a full stop of its own: the report adds it.
    Text.Append(Message);
    Text.Append(u".\r\n");

    std::array<char, ReportCapacity * Platform::MaxBytesPerUnit> Bytes;
    const std::ptrdiff_t ByteCount =
        Platform::ConvertText(Text.View(), Platform::TextEncoding::Report, Bytes);

    // Standard error is not buffered, and nothing is left to do if these
    // writes fail: the exit status tells the failure all the same.
    const Platform::Handle Error = Platform::StandardHandle(Platform::StandardStream::Error);
    if (Error != Platform::NoHandle) {
        if (ByteCount > 0) {
            Platform::WriteBytes(Error, {reinterpret_cast<const unsigned char*>(Bytes.data()),
                                         static_cast<std::size_t>(ByteCount)});
        }
        constexpr std::array<unsigned char, 2> LineEnd{'\r', '\n'};
        Platform::WriteBytes(Error, LineEnd);
    }
    Platform::EndProcess(1);
}

[[noreturn]] void ReportCodeAndEnd(std::int32_t Code, ReportSite Site) {
    std::array<char16_t, 32> Message;
    const std::size_t Length = ConsoleFailureMessage(Code, Message);
    WriteReportAndEnd(u"EInOutError", {Message.data(), Length}, Site);
}

// What the output held reaches its reader ahead of the report. Should that
// delivery fail, its failure is the one reported.
void DeliverHeldOutput(ReportSite Site) {
    FlushOutput();
    if (const std::int32_t DeliveryFailure = TakeConsoleError(); DeliveryFailure != 0) {
        ReportCodeAndEnd(DeliveryFailure, Site);
    }
}

}  // namespace

std::size_t ConsoleFailureMessage(std::int32_t Code, std::span<char16_t> Out) {
    std::u16string_view Fixed;
    switch (Code) {
        case 2: Fixed = u"File not found"; break;
        case 3: Fixed = u"Invalid file name"; break;
        case 4: Fixed = u"Too many open files"; break;
        case 5: Fixed = u"File access denied"; break;
        case ReadBeyondEndOfFile: Fixed = u"Read beyond end of file"; break;
        case 101: Fixed = u"Disk full"; break;
        case 106: Fixed = u"Invalid numeric input"; break;
        default: break;
    }
    std::size_t Length = 0;
    const auto Put = [&](char16_t Unit) {
        if (Length < Out.size()) {
            Out[Length++] = Unit;
        }
    };
    if (!Fixed.empty()) {
        for (const char16_t Unit : Fixed) {
            Put(Unit);
        }
        return Length;
    }
    for (const char16_t Unit : std::u16string_view(u"I/O error ")) {
        Put(Unit);
    }
    std::array<char, 12> Digits;
    const auto [End, Ignored] = std::to_chars(Digits.data(), Digits.data() + Digits.size(), Code);
    for (const char* Digit = Digits.data(); Digit != End; ++Digit) {
        Put(static_cast<char16_t>(*Digit));
    }
    return Length;
}

void ReportConsoleFailure(CheckPlace Place, const void* ReturnAddress) {
    const ReportSite Site{Place, ReturnAddress};
    const std::int32_t Code = TakeConsoleError();
    DeliverHeldOutput(Site);
    ReportCodeAndEnd(Code, Site);
}

void ReportOutOfMemory(CheckPlace Place, const void* ReturnAddress) {
    const ReportSite Site{Place, ReturnAddress};
    // A console code still pending is not what ended the run: only a failure
    // of the delivery may take the report's place.
    TakeConsoleError();
    DeliverHeldOutput(Site);
    WriteReportAndEnd(u"EOutOfMemory", u"Out of memory", Site);
}
