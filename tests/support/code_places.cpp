#include "support/code_places.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "support/shell_command.h"

namespace {

// The address the image's offsets count from: a PE file's image base, or an
// ELF file's first byte, where the linker puts __executable_start.
std::uint64_t LoadAddress(const std::string& Program) {
    std::smatch Match;
    const std::string Headers = RunCommand("objdump -p '" + Program + "' 2>/dev/null").Output;
    if (std::regex_search(Headers, Match, std::regex(R"(\nImageBase\s+([0-9a-fA-F]+))"))) {
        return std::stoull(Match[1].str(), nullptr, 16);
    }
    const std::string Symbols = RunCommand("nm '" + Program + "' 2>/dev/null").Output;
    if (std::regex_search(Symbols, Match, std::regex(R"((?:^|\n)([0-9a-fA-F]+) \w __executable_start\n)"))) {
        return std::stoull(Match[1].str(), nullptr, 16);
    }
    return 0;
}

// The text of a line of the sources, and the procedure it stands in: the
// nearest definition above it, which starts at the beginning of a line.
void ReadSource(SourcePlace& Place) {
    std::ifstream Source(std::string(COLUMN_MINIMA_SOURCE_DIR) + "/" + Place.File);
    static const std::regex Definition(R"(^[A-Za-z][\w:<>,&* \[\]]* \**&?(\w+)\(.*)");
    std::string Text;
    for (int Number = 1; Number <= Place.Line && std::getline(Source, Text); ++Number) {
        std::smatch Match;
        if (std::regex_match(Text, Match, Definition)) {
            Place.Function = Match[1].str();
        }
    }
    Place.Text = Text;
}

}  // namespace

bool HasLineInformation(const std::string& Program) {
    return RunCommand("objdump -h '" + Program + "' 2>/dev/null").Output.find(" .debug_line ") !=
           std::string::npos;
}

std::vector<SourcePlace> SourcePlacesOf(const std::string& Program, const std::string& Digits) {
    // A return address follows its call: the call itself is a byte earlier.
    const std::uint64_t Address = LoadAddress(Program) + std::stoull(Digits, nullptr, 16) - 1;
    std::ostringstream Command;
    Command << "addr2line --inlines -e '" << Program << "' 0x" << std::hex << Address;
    std::istringstream Lines(RunCommand(Command.str()).Output);
    std::vector<SourcePlace> Places;
    static const std::regex Place(R"(^(.+):(\d+)(?: \(discriminator \d+\))?$)");
    for (std::string Text; std::getline(Lines, Text);) {
        std::smatch Match;
        if (!std::regex_match(Text, Match, Place)) {
            continue;  // "??:0" or "??:?": a place the tables do not know
        }
        // The file from the top of the sources: the tables may put the
        // build folder in front of it.
        std::string File = Match[1].str();
        if (const std::size_t Sources = File.find("src/"); Sources != std::string::npos) {
            File.erase(0, Sources);
        }
        SourcePlace Found{.File = File, .Line = std::stoi(Match[2].str())};
        ReadSource(Found);
        Places.push_back(Found);
    }
    return Places;
}

std::string ReportDigits(const std::string& Report) {
    std::smatch Match;
    return std::regex_search(Report, Match, std::regex(" at ([0-9A-F]{8})\\.")) ? Match[1].str() : "";
}
