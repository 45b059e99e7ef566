// Reads what the release tests check in the Windows build of the program:
// the headers, imported DLLs, sections and the version and manifest
// resources of a 64-bit (PE32+) executable. Runs on any host and reads only
// the given bytes: every offset the file names is checked against them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace PeImage {

// The version resource.
struct VersionInfo {
    // Major, minor, build, revision, as the fixed part holds them.
    std::array<std::uint16_t, 4> FileVersion{};
    std::array<std::uint16_t, 4> ProductVersion{};
    // Key and value of every string in the first string table, in UTF-8.
    std::map<std::string, std::string> Strings;
};

struct Image {
    std::uint16_t Machine = 0;  // 0x8664 for x86-64
    std::uint32_t TimeDateStamp = 0;
    std::uint16_t DllCharacteristics = 0;
    std::uint16_t Subsystem = 0;  // 3 for a console program
    // Names as the import directory spells them, in its order.
    std::vector<std::string> ImportedDlls;
    // In section table order; a long name ("/4") is looked up in the string
    // table when the file has one.
    std::vector<std::string> SectionNames;
    // Empty when the file has no version resource.
    std::optional<VersionInfo> Version;
    // The bytes of the first manifest resource, as stored.
    std::optional<std::string> Manifest;
    // Whether the debug data directory has a non-zero size.
    bool HasDebugDirectory = false;
};

// Bits of Image::DllCharacteristics.
inline constexpr std::uint16_t HighEntropyVirtualAddresses = 0x0020;
inline constexpr std::uint16_t DynamicBase = 0x0040;
inline constexpr std::uint16_t ForceIntegrity = 0x0080;
inline constexpr std::uint16_t NxCompatible = 0x0100;
inline constexpr std::uint16_t NoIsolation = 0x0200;
inline constexpr std::uint16_t NoStructuredExceptionHandling = 0x0400;
inline constexpr std::uint16_t NoBind = 0x0800;
inline constexpr std::uint16_t AppContainer = 0x1000;
inline constexpr std::uint16_t WdmDriver = 0x2000;
inline constexpr std::uint16_t ControlFlowGuard = 0x4000;
inline constexpr std::uint16_t TerminalServerAware = 0x8000;

inline constexpr std::uint16_t MachineAmd64 = 0x8664;
inline constexpr std::uint16_t SubsystemWindowsConsole = 3;

// Empty when the bytes are no PE32+ image, or when anything the reader
// follows (headers, section table, import directory, resource tree, version
// resource) is cut short or points outside the file. Problem then says what.
std::optional<Image> Read(std::span<const unsigned char> Bytes, std::string& Problem);
std::optional<Image> Read(std::span<const unsigned char> Bytes);

// Read on the whole file; also empty when the file cannot be read.
std::optional<Image> ReadFile(const std::string& Path, std::string& Problem);
std::optional<Image> ReadFile(const std::string& Path);

}  // namespace PeImage
