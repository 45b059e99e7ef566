// The release as users get it: the hardened Linux program and the stripped
// Windows program (presets release and windows-release), each built a
// second time from a copy of the sources elsewhere, the Debian package and
// the Windows zip. tools/test.sh makes all of these before it runs this.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "e2e/program_runner.h"
#include "e2e/scratch_folder.h"
#include "release/pe_image.h"
#include "support/code_places.h"
#include "support/dialogue.h"

namespace {

namespace fs = std::filesystem;

const fs::path Source = COLUMN_MINIMA_SOURCE_DIR;
const fs::path Builds = Source / "build";
// The copy of the sources built a second time, with its own build folders.
const fs::path SecondBuilds = Builds / "second" / "build";
const fs::path LinuxProgram = "release/column-minima";
const fs::path WindowsProgram = "windows-release/column-minima.exe";
const std::string Version = COLUMN_MINIMA_VERSION;
const fs::path DebPackage = Builds / "packages" / ("column-minima_" + Version + "_amd64.deb");
const fs::path WindowsZip = Builds / "packages" / ("column-minima-" + Version + "-win64.zip");

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

// The exercise run through the program at Program, as a user would type it:
// the prompts and a complete 3 x 4 listing, status 0, nothing on standard
// error.
void ExpectTheExercise(const std::string& Program, const std::string& Launcher = "") {
    const RunResult Run = RunProgram({.Input = "3\n4\n\n\n", .Program = Program, .Launcher = Launcher});
    ASSERT_FALSE(Run.TimedOut);
    EXPECT_EQ(Run.ExitStatus, 0);
    EXPECT_EQ(Run.Error, "");
    ASSERT_EQ(Run.Output.substr(0, BothPrompts.size()), BothPrompts);
    EXPECT_TRUE(IsExercise(Run.Output.substr(BothPrompts.size()), 3, 4));
}

TEST(WindowsProgram, CarriesTheProjectVersion) {
    const std::optional<PeImage::Image> Image = PeImage::ReadFile(Builds / WindowsProgram);
    ASSERT_TRUE(Image);
    ASSERT_TRUE(Image->Version);
    std::array<std::uint16_t, 4> Expected{};
    std::istringstream Parts(Version);
    char Dot = 0;
    Parts >> Expected[0] >> Dot >> Expected[1] >> Dot >> Expected[2];
    EXPECT_EQ(Image->Version->FileVersion, Expected);
    EXPECT_EQ(Image->Version->ProductVersion, Expected);
    const std::map<std::string, std::string>& Strings = Image->Version->Strings;
    const std::pair<std::string, std::string> Wanted[] = {
        {"FileVersion", Version},
        {"ProductVersion", Version},
        {"ProductName", "column-minima"},
        {"InternalName", "column-minima"},
        {"OriginalFilename", "column-minima.exe"},
    };
    for (const auto& [Key, Value] : Wanted) {
        EXPECT_EQ(Strings.contains(Key) ? Strings.at(Key) : "(none)", Value) << Key;
    }
    EXPECT_TRUE(Strings.contains("FileDescription") && !Strings.at("FileDescription").empty());
}

TEST(WindowsProgram, EmbedsItsManifest) {
    const std::optional<PeImage::Image> Image = PeImage::ReadFile(Builds / WindowsProgram);
    ASSERT_TRUE(Image);
    ASSERT_TRUE(Image->Manifest);
    const std::string& Manifest = *Image->Manifest;
    EXPECT_TRUE(std::regex_search(Manifest, std::regex(R"(<requestedExecutionLevel\s+level="asInvoker")")));
    // Windows 7, 8, 8.1, and 10 and 11.
    for (const char* System :
         {"35138b9a-5d96-4fbd-8e2d-a2440225f93a", "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
          "1f676c76-80e1-4239-95bb-83d0f6d0da78", "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"}) {
        EXPECT_TRUE(Contains(Manifest, std::string("<supportedOS Id=\"{") + System + "}\"/>")) << System;
    }
    // The program speaks the system's ANSI and OEM code pages.
    EXPECT_FALSE(Contains(Manifest, "activeCodePage"));
}

// Randomised addresses (64-bit wide), no execution of data, the stack
// protector linked in, a console program, stripped, no time stamp.
TEST(WindowsProgram, IsHardenedAndStripped) {
    const std::optional<PeImage::Image> Image = PeImage::ReadFile(Builds / WindowsProgram);
    ASSERT_TRUE(Image);
    EXPECT_EQ(Image->Machine, PeImage::MachineAmd64);
    EXPECT_EQ(Image->Subsystem, PeImage::SubsystemWindowsConsole);
    for (const std::uint16_t Flag :
         {PeImage::DynamicBase, PeImage::HighEntropyVirtualAddresses, PeImage::NxCompatible}) {
        EXPECT_EQ(Image->DllCharacteristics & Flag, Flag) << std::hex << "flag 0x" << Flag;
    }
    // What the protector says when it finds a smashed stack is there only
    // when the program's code calls it.
    EXPECT_TRUE(Contains(ReadWholeFile(Builds / WindowsProgram), "stack smashing detected"));
    EXPECT_EQ(Image->TimeDateStamp, 0u);
    EXPECT_FALSE(Image->HasDebugDirectory);
    for (const std::string& Section : Image->SectionNames) {
        EXPECT_FALSE(Section.starts_with(".debug")) << Section;
    }
    // Only DLLs that come with every Windows.
    for (const std::string& Dll : Image->ImportedDlls) {
        EXPECT_TRUE(std::regex_match(Dll, std::regex("(KERNEL32|ADVAPI32|msvcrt)\\.dll", std::regex::icase)))
            << Dll;
    }
}

// Built as Debian hardens its packages: a position-independent executable
// whose relocations are resolved at start and then made read-only, and
// whose code calls the stack protector.
TEST(LinuxProgram, IsHardened) {
    const std::string Program = (Builds / LinuxProgram).string();
    const CommandResult Headers =
        RunCommand("readelf -W --file-header --program-headers --dynamic " + Program);
    ASSERT_EQ(Headers.Status, 0);
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(Type:\s+DYN )")));
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(\(FLAGS_1\)\s+Flags:.*\bPIE\b)")));
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(\(FLAGS\)\s+BIND_NOW)")));
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(\n\s+GNU_RELRO\s)")));
    const CommandResult Symbols = RunCommand("objdump --dynamic-syms " + Program);
    ASSERT_EQ(Symbols.Status, 0);
    EXPECT_TRUE(std::regex_search(Symbols.Output, std::regex(R"(\s__stack_chk_fail\b)")));
}

struct BuildCase {
    std::string Name;
    fs::path Program;
};

void PrintTo(const BuildCase& Case, std::ostream* Out) { *Out << Case.Name; }

class Reproducible : public testing::TestWithParam<BuildCase> {};

// Two clean builds from two places give the same bytes, and neither holds
// the path it was built at.
TEST_P(Reproducible, TwoBuildsGiveTheSameBytes) {
    const std::string First = ReadWholeFile(Builds / GetParam().Program);
    const std::string Second = ReadWholeFile(SecondBuilds / GetParam().Program);
    ASSERT_FALSE(First.empty());
    EXPECT_EQ(First.size(), Second.size());
    EXPECT_TRUE(First == Second) << "the two builds differ";
    for (const fs::path& Place : {Source, SecondBuilds.parent_path()}) {
        EXPECT_FALSE(Contains(First, Place.string()) || Contains(Second, Place.string())) << Place;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Reproducible, testing::Values(
    BuildCase{"Linux", LinuxProgram},
    BuildCase{"Windows", WindowsProgram}),
    [](const auto& Info) { return Info.param.Name; });

TEST(DebianPackage, HoldsTheProgramItsManualAndCopyright) {
    const CommandResult Listing = RunCommand("dpkg-deb --contents " + DebPackage.string());
    ASSERT_EQ(Listing.Status, 0);
    for (const char* File : {"./usr/bin/column-minima", "./usr/share/man/man1/column-minima.1.gz",
                             "./usr/share/doc/column-minima/copyright"}) {
        EXPECT_TRUE(Contains(Listing.Output, std::string(" ") + File + "\n")) << File;
    }
    const CommandResult Fields = RunCommand("dpkg-deb --field " + DebPackage.string());
    ASSERT_EQ(Fields.Status, 0);
    EXPECT_TRUE(Contains(Fields.Output, "Package: column-minima\n"));
    EXPECT_TRUE(Contains(Fields.Output, "Version: " + Version + "\n"));
    EXPECT_TRUE(Contains(Fields.Output, "Architecture: amd64\n"));
    EXPECT_TRUE(Contains(Fields.Output, std::string("Maintainer: ") + COLUMN_MINIMA_MAINTAINER + "\n"));
    // Found by dpkg-shlibdeps from what the program links.
    EXPECT_TRUE(std::regex_search(Fields.Output, std::regex(R"(\nDepends: libc6 \(>= [0-9.]+\)\n)")))
        << Fields.Output;
}

using PackageTest = ScratchFolder;

TEST_F(PackageTest, ProgramFromTheDebianPackageRunsTheExercise) {
    ASSERT_EQ(RunCommand("dpkg-deb --extract " + DebPackage.string() + " " + Folder.string()).Status, 0);
    ExpectTheExercise((Folder / "usr/bin/column-minima").string());
}

TEST_F(PackageTest, ZipHoldsTheProgramLicenceAndReadme) {
    ASSERT_EQ(RunCommand("unzip -q " + WindowsZip.string() + " -d " + Folder.string()).Status, 0);
    const fs::path Unpacked = Folder / ("column-minima-" + Version + "-win64");
    std::vector<std::string> Files;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Unpacked)) {
        Files.push_back(Entry.path().filename().string());
    }
    std::sort(Files.begin(), Files.end());
    EXPECT_EQ(Files, (std::vector<std::string>{"LICENSE", "README.txt", "column-minima.exe"}));
    EXPECT_EQ(ReadWholeFile(Unpacked / "LICENSE"), ReadWholeFile(Source / "LICENSE"));
    // The program as built: stripping it again would give it a time stamp.
    EXPECT_TRUE(ReadWholeFile(Unpacked / "column-minima.exe") == ReadWholeFile(Builds / WindowsProgram));
    // Every line of the readme ends with CR LF.
    const std::string Readme = ReadWholeFile(Unpacked / "README.txt");
    ASSERT_FALSE(Readme.empty());
    EXPECT_TRUE(Readme.ends_with("\r\n"));
    for (std::size_t At = Readme.find('\n'); At != std::string::npos; At = Readme.find('\n', At + 1)) {
        ASSERT_TRUE(At > 0 && Readme[At - 1] == '\r') << "a bare LF at byte " << At;
    }
    EXPECT_TRUE(Contains(Readme, Version));
}

TEST_F(PackageTest, ProgramFromTheZipRunsTheExercise) {
    const char* Wine = std::getenv("COLUMN_MINIMA_WINE");
    if (Wine == nullptr) {
        GTEST_SKIP() << "COLUMN_MINIMA_WINE names no Wine to run a Windows program with";
    }
    ASSERT_EQ(RunCommand("unzip -q " + WindowsZip.string() + " -d " + Folder.string()).Status, 0);
    ExpectTheExercise((Folder / ("column-minima-" + Version + "-win64") / "column-minima.exe").string(),
                      Wine);
}

// Installed with dpkg, the program runs from PATH under its own name, and
// removing the package takes it away again.
TEST(DebianPackage, InstallsRunsFromPathAndIsRemoved) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "installing a package needs root";
    }
    if (RunCommand("dpkg-query --show --showformat='${Status}' column-minima 2>/dev/null").Output ==
        "install ok installed") {
        GTEST_SKIP() << "column-minima is installed on this machine already; it is left as it is";
    }
    ASSERT_EQ(RunCommand("dpkg --install " + DebPackage.string() + " 2>&1").Status, 0);
    const std::string Found = RunCommand("command -v column-minima").Output;
    EXPECT_EQ(Found, "/usr/bin/column-minima\n");
    ExpectTheExercise("column-minima");
    EXPECT_TRUE(fs::exists("/usr/share/man/man1/column-minima.1.gz"));
    EXPECT_EQ(RunCommand("dpkg --remove column-minima 2>&1").Status, 0);
    EXPECT_FALSE(fs::exists("/usr/bin/column-minima"));
}

}  // namespace
