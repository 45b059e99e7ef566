// The release as users get it, made by tools/release.sh before this runs:
// the Debian packages for amd64, arm64 and armhf, the source package, the
// Windows zip, the page, the source tarball and their checksums. The
// programs are read with binutils and Debian's pefile, and run: natively,
// under qemu-user or under Wine. The installed package is autopkgtest's
// (debian/tests), its reproducibility reprotest's
// (release/debian_checks.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "e2e/program_runner.h"
#include "e2e/scratch_folder.h"
#include "support/dialogue.h"
#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

const fs::path Source = COLUMN_MINIMA_SOURCE_DIR;
const fs::path Builds = Source / "build";
const fs::path Packages = Builds / "packages";
const fs::path DebianBuilds = Builds / "debian";
const std::string Version = COLUMN_MINIMA_VERSION;
const std::string DebianVersion = COLUMN_MINIMA_DEBIAN_VERSION;
const std::string WindowsZipName = "column-minima-" + Version + "-win64.zip";
const std::string SourceTarballName = "column-minima-" + Version + ".tar.gz";
const std::string WebPageName = "column-minima-" + Version + "-web.html";
const fs::path WindowsProgram = Builds / "windows-release/column-minima.exe";

std::string DebName(const std::string& Architecture) {
    return "column-minima_" + DebianVersion + "_" + Architecture + ".deb";
}
const std::string DscName = "column-minima_" + DebianVersion + ".dsc";
const std::string DebianTarballName = "column-minima_" + DebianVersion + ".debian.tar.xz";

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::istringstream Stream(Text);
    for (std::string Line; std::getline(Stream, Line);) {
        Result.push_back(Line);
    }
    return Result;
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

TEST(ReleaseFiles, ChecksumsCoverEveryFileAndVerify) {
    const std::set<std::string> Expected{DebName("amd64"),  DebName("arm64"),  DebName("armhf"),
                                         DscName,           DebianTarballName, WindowsZipName,
                                         SourceTarballName, WebPageName,       "SHA256SUMS"};
    std::set<std::string> Present;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Packages)) {
        Present.insert(Entry.path().filename().string());
    }
    EXPECT_EQ(Present, Expected);
    std::set<std::string> Listed;
    for (const std::string& Line : Lines(ReadWholeFile(Packages / "SHA256SUMS"))) {
        std::smatch Match;
        ASSERT_TRUE(std::regex_match(Line, Match, std::regex("[0-9a-f]{64}  (.+)"))) << Line;
        Listed.insert(Match[1].str());
    }
    Listed.insert("SHA256SUMS");
    EXPECT_EQ(Listed, Expected);
    const CommandResult Check =
        RunCommand("cd '" + Packages.string() + "' && sha256sum --check --strict SHA256SUMS");
    EXPECT_EQ(Check.Status, 0) << Check.Output;
}

// The source package is the release's source tarball, as its .orig.tar.gz,
// with the Debian tarball beside it: format 3.0 (quilt).
TEST(SourcePackage, TakesTheSourceTarballAsItsOriginal) {
    const std::string Dsc = ReadWholeFile(Packages / DscName);
    EXPECT_TRUE(Dsc.starts_with("Format: 3.0 (quilt)\n")) << Dsc;
    EXPECT_TRUE(Contains(Dsc, "\nVersion: " + DebianVersion + "\n")) << Dsc;
    const auto Checksum = [](const fs::path& File) {
        return RunCommand("sha256sum '" + File.string() + "'").Output.substr(0, 64);
    };
    for (const auto& [Listed, File] :
         {std::pair{"column-minima_" + Version + ".orig.tar.gz", SourceTarballName},
          std::pair{DebianTarballName, DebianTarballName}}) {
        const std::string Entry = Checksum(Packages / File) + " " +
                                  std::to_string(fs::file_size(Packages / File)) + " " + Listed + "\n";
        EXPECT_TRUE(Contains(Dsc, "\n " + Entry)) << Entry << Dsc;
    }
}

// The amd64 package built here, outside sbuild's clean chroot, is the
// released one to the byte.
TEST(SourcePackage, BuildsTheSameAmd64PackageHereAsInSbuildsChroot) {
    const std::string Here = ReadWholeFile(DebianBuilds / DebName("amd64"));
    ASSERT_FALSE(Here.empty());
    EXPECT_TRUE(Here == ReadWholeFile(Packages / DebName("amd64")))
        << "diffoscope " << (DebianBuilds / DebName("amd64")) << " " << (Packages / DebName("amd64"));
}

// debian/copyright holds the licence's terms, after its copyright line,
// as the format asks: indented, an empty line written as a full stop.
TEST(SourcePackage, CopyrightHoldsTheLicenceWordForWord) {
    const std::string Licence = ReadWholeFile(Source / "LICENSE");
    const std::size_t Terms = Licence.find("\n\n", Licence.find("Copyright"));
    ASSERT_NE(Terms, std::string::npos);
    std::string Wanted;
    for (const std::string& Line : Lines(Licence.substr(Terms + 2))) {
        Wanted += " " + (Line.empty() ? "." : Line) + "\n";
    }
    const std::string Copyright = ReadWholeFile(Source / "debian/copyright");
    EXPECT_TRUE(Copyright.ends_with("License: Expat\n" + Wanted)) << Copyright;
}

// The sources in one folder named for the version: every file the project
// tracks and nothing else, owned by root, all of the same time, the newest
// changelog entry's.
TEST(SourceTarball, HoldsTheSourcesUnderOneFolder) {
    const CommandResult Listing = RunCommand("tar --list --verbose --numeric-owner --utc --gzip --file '" +
                                             (Packages / SourceTarballName).string() + "'");
    ASSERT_EQ(Listing.Status, 0);
    const std::string Epoch =
        Lines(RunCommand("cmake -P '" + (Source / "cmake/changelog.cmake").string() + "' | cut -d' ' -f2")
                  .Output)
            .at(0);
    const std::string Time = RunCommand("date --utc --date @" + Epoch + " '+%Y-%m-%d %H:%M'").Output;
    ASSERT_FALSE(Time.empty());
    const std::string Folder = "column-minima-" + Version + "/";
    std::vector<std::string> Files;
    static const std::regex Entry(R"(-[rwx-]{9} 0/0 +\d+ (\d{4}-\d\d-\d\d \d\d:\d\d) (.+))");
    for (const std::string& Line : Lines(Listing.Output)) {
        std::smatch Match;
        ASSERT_TRUE(std::regex_match(Line, Match, Entry)) << "not a file of root's: " << Line;
        EXPECT_EQ(Match[1].str() + "\n", Time) << Line;
        const std::string Name = Match[2].str();
        ASSERT_TRUE(Name.starts_with(Folder)) << Name;
        Files.push_back(Name.substr(Folder.size()));
    }
    EXPECT_TRUE(std::none_of(Files.begin(), Files.end(),
                             [](const std::string& File) { return File.starts_with(".git/"); }));
    EXPECT_EQ(Files, Lines(RunCommand("cd '" + Source.string() +
                                      "' && git -c safe.directory=\"$PWD\" ls-files | LC_ALL=C sort")
                               .Output));
}

// A Linux program for each machine it is released for.
struct MachineCase {
    std::string Architecture;  // Debian's name for the machine
    std::string ElfMachine;    // what readelf calls the machine
    std::string Emulator;      // what runs it here, "" for nothing
    std::string LibraryRoot;   // where the emulator finds its C library
    std::string Binutils;      // the prefix of binutils for the machine
    // The C library's functions the program tells a file's status and the
    // time by: on a 32-bit machine those of 64-bit sizes, inode numbers and
    // times, which a 64-bit machine's own are.
    std::set<std::string> StatusCalls;
};

void PrintTo(const MachineCase& Case, std::ostream* Out) { *Out << Case.Architecture; }

// A 64-bit machine's own calls, and a 32-bit machine's calls of 64 bits.
const std::set<std::string> LongStatusCalls{"stat", "fstat", "lstat", "fstatfs", "clock_gettime"};
const std::set<std::string> StatusCalls64{"__stat64_time64", "__fstat64_time64", "__lstat64_time64",
                                          "fstatfs64", "__clock_gettime64"};

const std::vector<MachineCase> Machines = {
    {"amd64", "Advanced Micro Devices X86-64", "", "", "", LongStatusCalls},
    {"arm64", "AArch64", "qemu-aarch64", "/usr/aarch64-linux-gnu", "aarch64-linux-gnu-", LongStatusCalls},
    {"armhf", "ARM", "qemu-arm", "/usr/arm-linux-gnueabihf", "arm-linux-gnueabihf-", StatusCalls64},
};

// The program as its package holds it, unpacked into the scratch folder.
class LinuxRelease : public ScratchFolder, public testing::WithParamInterface<MachineCase> {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ASSERT_EQ(RunCommand("dpkg-deb --extract " + Package().string() + " " + Unpacked().string()).Status,
                  0);
    }
    fs::path Unpacked() const { return Folder / GetParam().Architecture; }
    fs::path Program() const { return Unpacked() / "usr/bin/column-minima"; }
    fs::path Package() const { return Packages / DebName(GetParam().Architecture); }
    // Runs the program extracted from the package, under its emulator.
    void ExpectTheExerciseFrom(const fs::path& Executable) {
        if (!GetParam().LibraryRoot.empty()) {
            setenv("QEMU_LD_PREFIX", GetParam().LibraryRoot.c_str(), 1);
        }
        ExpectTheExercise(Executable.string(), GetParam().Emulator);
    }
};

// Hardened, for the right machine: a
// position-independent executable whose relocations are resolved at start
// and then made read-only, with the stack protector, holding no path of the
// machine it was built on.
TEST_P(LinuxRelease, IsHardenedForItsMachine) {
    const std::string Executable = Program().string();
    const CommandResult Headers =
        RunCommand("readelf -W --file-header --program-headers --dynamic " + Executable);
    ASSERT_EQ(Headers.Status, 0);
    EXPECT_TRUE(
        Contains(Headers.Output, "Machine:                           " + GetParam().ElfMachine + "\n"))
        << Headers.Output.substr(0, 800);
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(Type:\s+DYN )")));
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(\(FLAGS_1\)\s+Flags:.*\bPIE\b)")));
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(\(FLAGS\)\s+BIND_NOW)")));
    EXPECT_TRUE(std::regex_search(Headers.Output, std::regex(R"(\n\s+GNU_RELRO\s)")));
    const CommandResult Symbols = RunCommand("readelf -W --dyn-syms " + Executable);
    ASSERT_EQ(Symbols.Status, 0);
    EXPECT_TRUE(std::regex_search(Symbols.Output, std::regex(R"(\s__stack_chk_fail\b)")));
    EXPECT_FALSE(Contains(ReadWholeFile(Executable), Source.string()));
}

// The program's code stays small, and nothing in it can throw: it needs no
// C++ runtime library and no part of the exception machinery.
TEST_P(LinuxRelease, StaysInItsSizeBudgetAndCarriesNoExceptionRuntime) {
    const std::string Executable = Program().string();
    const CommandResult Size = RunCommand(GetParam().Binutils + "size " + Executable);
    ASSERT_EQ(Size.Status, 0) << Size.Output;
    std::smatch Match;
    ASSERT_TRUE(std::regex_search(Size.Output, Match, std::regex(R"(\n\s*([0-9]+)\s)"))) << Size.Output;
    constexpr long TextBudget = 24 * 1024;
    EXPECT_LE(std::stol(Match[1].str()), TextBudget)
        << "text of " << Executable << ": " << Match[1].str() << " bytes, past the budget of " << TextBudget;

    const CommandResult Dynamic = RunCommand("readelf -W --dynamic --dyn-syms " + Executable);
    ASSERT_EQ(Dynamic.Status, 0);
    EXPECT_FALSE(Contains(Dynamic.Output, "libstdc++")) << Dynamic.Output;
    EXPECT_FALSE(
        std::regex_search(Dynamic.Output, std::regex(R"(\sUND\s+(__cxa_throw|_ZSt[0-9]+__throw_\w+)\b)")))
        << Dynamic.Output;
}

// A file dated past 2038, or numbered past 2^32, is told as any other: the
// program calls no function of the C library that fails on it.
TEST_P(LinuxRelease, TellsFilesAndTimeIn64Bits) {
    const CommandResult Symbols = RunCommand("readelf -W --dyn-syms " + Program().string());
    ASSERT_EQ(Symbols.Status, 0);
    std::set<std::string> Called;
    const std::regex Undefined(R"(\sUND\s+(\w*(stat|clock_gettime)\w*)@)");
    for (auto Match = std::sregex_iterator(Symbols.Output.begin(), Symbols.Output.end(), Undefined);
         Match != std::sregex_iterator(); ++Match) {
        Called.insert((*Match)[1].str());
    }
    EXPECT_EQ(Called, GetParam().StatusCalls) << Symbols.Output;
}

TEST_P(LinuxRelease, PackageIsNamedForItsMachineAndDependsOnWhatItLinks) {
    const CommandResult Fields = RunCommand("dpkg-deb --field " + Package().string());
    ASSERT_EQ(Fields.Status, 0);
    const std::string Wanted[] = {"Package: column-minima", "Version: " + DebianVersion,
                                  "Architecture: " + GetParam().Architecture,
                                  std::string("Maintainer: ") + COLUMN_MINIMA_MAINTAINER};
    for (const std::string& Field : Wanted) {
        EXPECT_TRUE(Contains(Fields.Output, Field + "\n")) << Field;
    }
    // Found by dpkg-shlibdeps from the program's symbols: the C library
    // first, and each library with the least version the program needs.
    EXPECT_TRUE(std::regex_search(
        Fields.Output, std::regex(R"(\nDepends: libc6 \(>= [0-9.]+\)(, [a-z0-9.+-]+ \(>= [0-9.]+\))*\n)")))
        << Fields.Output;
}

// Every package holds the same files, and all but the program are the same
// bytes as the amd64 package's: the manual page, the copyright and the
// changelog. Its program is the one built for its machine, stripped, and
// runs the exercise.
TEST_P(LinuxRelease, PackageHoldsTheSameFilesAndAProgramThatRuns) {
    const fs::path Reference = Folder / "reference";
    ASSERT_EQ(
        RunCommand("dpkg-deb --extract " + (Packages / DebName("amd64")).string() + " " + Reference.string())
            .Status,
        0);
    const auto FilesIn = [](const fs::path& Top) {
        std::map<std::string, fs::path> Files;
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Top)) {
            if (Entry.is_regular_file()) {
                Files[fs::relative(Entry.path(), Top).string()] = Entry.path();
            }
        }
        return Files;
    };
    const std::map<std::string, fs::path> Files = FilesIn(Unpacked());
    const std::map<std::string, fs::path> ReferenceFiles = FilesIn(Reference);
    ASSERT_EQ(Files.size(), ReferenceFiles.size());
    for (const auto& [Name, Path] : ReferenceFiles) {
        ASSERT_TRUE(Files.contains(Name)) << Name;
        if (Name != "usr/bin/column-minima") {
            EXPECT_TRUE(ReadWholeFile(Files.at(Name)) == ReadWholeFile(Path)) << Name << " differs";
        }
    }
    const std::string Executable = Files.at("usr/bin/column-minima").string();
    const CommandResult Sections = RunCommand("readelf -W --section-headers " + Executable);
    ASSERT_EQ(Sections.Status, 0);
    EXPECT_FALSE(Contains(Sections.Output, " .symtab ")) << "not stripped";
    ExpectTheExerciseFrom(Executable);
}

INSTANTIATE_TEST_SUITE_P(Machines, LinuxRelease, testing::ValuesIn(Machines),
                         [](const auto& Info) { return Info.param.Architecture; });

// The manual page in English, man's default, and in Czech for a Czech
// locale or man -L cs: each compressed with neither name nor time in its
// header, the Czech one in UTF-8 with its diacritics and Czech headings.
// The other packages hold the same bytes (LinuxRelease above).
TEST(DebianPackage, CarriesTheManualPageInEnglishAndCzech) {
    const std::string Package = (Packages / DebName("amd64")).string();
    const auto FileOfThePackage = [&](const std::string& Path) {
        const CommandResult Extracted =
            RunCommand("dpkg-deb --fsys-tarfile " + Package + " | tar -xO ." + Path);
        EXPECT_EQ(Extracted.Status, 0) << Path;
        return Extracted.Output;
    };
    for (const char* Page :
         {"/usr/share/man/man1/column-minima.1.gz", "/usr/share/man/cs/man1/column-minima.1.gz"}) {
        // Magic, method, flags (no file name), time (none).
        EXPECT_EQ(FileOfThePackage(Page).substr(0, 8), std::string("\x1f\x8b\x08\0\0\0\0\0", 8)) << Page;
    }
    const fs::path Compressed =
        fs::temp_directory_path() / ("column-minima-cs-" + std::to_string(getpid()) + ".gz");
    {
        std::ofstream(Compressed, std::ios::binary)
            << FileOfThePackage("/usr/share/man/cs/man1/column-minima.1.gz");
    }
    const CommandResult Czech = RunCommand("gzip -dc '" + Compressed.string() + "'");
    const CommandResult Encoding =
        RunCommand("gzip -dc '" + Compressed.string() + "' | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1");
    fs::remove(Compressed);
    ASSERT_EQ(Czech.Status, 0);
    EXPECT_EQ(Encoding.Status, 0) << "not UTF-8";
    EXPECT_TRUE(Contains(Czech.Output, "\n.TH COLUMN-MINIMA 1 ")) << Czech.Output.substr(0, 300);
    EXPECT_TRUE(Contains(Czech.Output, "\"column-minima " + Version + "\""));
    for (const char* Heading : {"\n.SH JMÉNO\n", "\n.SH POUŽITÍ\n", "\n.SH POPIS\n",
                                "\n.SH \"NÁVRATOVÁ HODNOTA\"\n", "\n.SH DIAGNOSTIKA\n"}) {
        EXPECT_TRUE(Contains(Czech.Output, Heading)) << Heading;
    }
}

// An install by hand, as the README gives it, undone by the README's own
// recipe: the files go, and so do the folders the install made, while a
// folder that was there before stays, empty as it is. Installed to a
// prefix, and staged under DESTDIR as a packager would.
struct InstallCase {
    std::string Name;
    bool Staged;  // DESTDIR names the scratch folder, the prefix is /usr/local
};

void PrintTo(const InstallCase& Case, std::ostream* Out) { *Out << Case.Name; }

class InstallByHand : public ScratchFolder, public testing::WithParamInterface<InstallCase> {
protected:
    // Every folder and file under Top, folders marked with a slash.
    static std::set<std::string> Tree(const fs::path& Top) {
        std::set<std::string> Entries;
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Top)) {
            Entries.insert(fs::relative(Entry.path(), Top).string() + (Entry.is_directory() ? "/" : ""));
        }
        return Entries;
    }
};

// The commands of the README's uninstall recipe: every line of it that
// hands the install's lists to xargs.
std::string UninstallRecipe() {
    std::string Recipe;
    for (const std::string& Line : Lines(ReadWholeFile(Source / "README.md"))) {
        if (Contains(Line, "xargs ") && Contains(Line, "build/release/install_")) {
            Recipe += (Recipe.empty() ? "" : " && ") + Line;
        }
    }
    return Recipe;
}

TEST_P(InstallByHand, UninstallLeavesThePrefixAsItWas) {
    const fs::path Prefix = GetParam().Staged ? Folder / "usr/local" : Folder / "prefix";
    const std::string Environment =
        GetParam().Staged ? "export DESTDIR='" + Folder.string() + "'; " : "unset DESTDIR; ";
    const std::string InstalledPrefix = GetParam().Staged ? "/usr/local" : Prefix.string();
    // A folder of the prefix's own, empty, where the install puts a folder
    // of its own.
    ASSERT_TRUE(fs::create_directories(Prefix / "share/man"));
    const std::set<std::string> Before = Tree(Folder);

    const CommandResult Install =
        RunCommand("cd '" + Source.string() + "' && " + Environment +
                   "cmake --install build/release --strip --prefix '" + InstalledPrefix + "' 2>&1");
    ASSERT_EQ(Install.Status, 0) << Install.Output;
    for (const char* File :
         {"bin/column-minima", "share/man/man1/column-minima.1.gz", "share/man/cs/man1/column-minima.1.gz",
          "share/doc/column-minima/copyright", "share/doc/column-minima/changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(Prefix / File)) << File;
    }
    // The folders it made, each before the folder that holds it, named as
    // installed, without DESTDIR; not those that were there.
    std::vector<std::string> Made;
    for (const char* Relative : {"share/man/man1", "share/man/cs/man1", "share/man/cs",
                                 "share/doc/column-minima", "share/doc", "bin"}) {
        Made.push_back(InstalledPrefix + "/" + Relative);
    }
    EXPECT_EQ(Lines(ReadWholeFile(Builds / "release/install_folders.txt")), Made);
    ExpectTheExercise((Prefix / "bin/column-minima").string());

    const std::string Recipe = UninstallRecipe();
    ASSERT_TRUE(Contains(Recipe, "install_manifest.txt") && Contains(Recipe, "install_folders.txt"))
        << "the README gives no uninstall recipe: " << Recipe;
    const CommandResult Uninstall =
        RunCommand("cd '" + Source.string() + "' && " + Environment + Recipe + " 2>&1");
    EXPECT_EQ(Uninstall.Status, 0) << Recipe << "\n" << Uninstall.Output;
    EXPECT_EQ(Tree(Folder), Before);
}

INSTANTIATE_TEST_SUITE_P(Installs, InstallByHand,
                         testing::Values(InstallCase{"ToAPrefix", false}, InstallCase{"StagedUnderDestdir", true}),
                         [](const auto& Info) { return Info.param.Name; });

// The headers of the Windows program as binutils reads them.
TEST(WindowsProgram, IsHardenedAndStripped) {
    const CommandResult Headers = RunCommand("objdump --private-headers " + WindowsProgram.string());
    ASSERT_EQ(Headers.Status, 0);
    const std::string& Text = Headers.Output;
    EXPECT_TRUE(Contains(Text, "file format pei-x86-64")) << Text.substr(0, 200);
    EXPECT_TRUE(std::regex_search(Text, std::regex(R"(\nMagic\s+020b\s+\(PE32\+\))")));
    EXPECT_TRUE(std::regex_search(Text, std::regex(R"(\nSubsystem\s+00000003\s+\(Windows CUI\))")));
    // Randomised addresses, 64 bits wide, and no execution of data.
    for (const char* Flag : {"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"}) {
        EXPECT_TRUE(std::regex_search(Text, std::regex(std::string(R"(\n\t+)") + Flag + "\n"))) << Flag;
    }
    // No time stamp, so that two builds are the same file.
    EXPECT_TRUE(std::regex_search(Text, std::regex(R"(\nTime/Date\s+Thu Jan  1 00:00:00 1970\n)")));
    // Stripped: no debug directory, no symbols, no debug sections.
    EXPECT_TRUE(std::regex_search(Text, std::regex(R"(\nEntry 6 0+ 0+ Debug Directory)")));
    EXPECT_TRUE(Contains(Text, "\n\tsymbols stripped\n"));
    const CommandResult Sections = RunCommand("objdump --section-headers " + WindowsProgram.string());
    ASSERT_EQ(Sections.Status, 0);
    EXPECT_FALSE(Contains(Sections.Output, ".debug"));
    // Only DLLs that come with every Windows.
    std::smatch Match;
    std::string Rest = Text;
    int Dlls = 0;
    while (std::regex_search(Rest, Match, std::regex(R"(DLL Name: (\S+))"))) {
        EXPECT_TRUE(std::regex_match(Match[1].str(),
                                     std::regex("(KERNEL32|ADVAPI32|msvcrt)\\.dll", std::regex::icase)))
            << Match[1].str();
        ++Dlls;
        Rest = Match.suffix();
    }
    EXPECT_GT(Dlls, 0);
    // What the protector says when it finds a smashed stack is there only
    // when the program's code calls it.
    EXPECT_TRUE(Contains(ReadWholeFile(WindowsProgram), "stack smashing detected"));
    EXPECT_FALSE(Contains(ReadWholeFile(WindowsProgram), Source.string()));
}

// The .exe is linked statically, so whatever its code may throw brings the
// whole exception runtime in with it: nothing of it may be there.
TEST(WindowsProgram, StaysInItsSizeBudgetAndCarriesNoExceptionRuntime) {
    constexpr std::uintmax_t Budget = 64 * 1024;
    const std::uintmax_t Size = fs::file_size(WindowsProgram);
    EXPECT_LE(Size, Budget) << WindowsProgram << ": " << Size << " bytes, past the budget of " << Budget;
    const std::string Bytes = ReadWholeFile(WindowsProgram);
    for (const char* Mark : {"std::bad_alloc", "terminate called", "basic_string"}) {
        EXPECT_FALSE(Contains(Bytes, Mark)) << WindowsProgram << " holds \"" << Mark << "\"";
    }
}

// The version resource and the manifest as Debian's pefile reads them.
class WindowsResources : public testing::Test {
protected:
    void SetUp() override {
        const CommandResult Read =
            RunCommand("/usr/bin/python3 '" + (Source / "tests/release/pe_resources.py").string() + "' " +
                       WindowsProgram.string());
        ASSERT_EQ(Read.Status, 0) << Read.Output;
        const std::size_t ManifestStart = Read.Output.find("manifest\n");
        ASSERT_NE(ManifestStart, std::string::npos) << Read.Output;
        Manifest = Read.Output.substr(ManifestStart + 9);
        for (const std::string& Line : Lines(Read.Output.substr(0, ManifestStart))) {
            std::smatch Match;
            if (std::regex_match(Line, Match, std::regex("fixed (\\w+) (.+)"))) {
                Fixed[Match[1].str()] = Match[2].str();
            } else if (std::regex_match(Line, Match, std::regex("string (\\w+)\t(.*)"))) {
                Strings[Match[1].str()] = Match[2].str();
            }
        }
    }
    std::map<std::string, std::string> Fixed;
    std::map<std::string, std::string> Strings;
    std::string Manifest;
};

TEST_F(WindowsResources, CarryTheProjectVersion) {
    EXPECT_EQ(Fixed["FileVersion"], Version + ".0");
    EXPECT_EQ(Fixed["ProductVersion"], Version + ".0");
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
    EXPECT_FALSE(Strings["FileDescription"].empty());
}

TEST_F(WindowsResources, ManifestAsksForNoElevationAndNamesTheSystems) {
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

// One file holds the whole program, inlined: it asks no other address for
// anything, neither a script nor a style nor the WebAssembly, so that it
// runs opened from disk as from any static host. The browser rows
// (tests/web/page_test.py) run it.
TEST(WebPage, IsOneFileInItsBudgetAskingNothingElsewhere) {
    const fs::path Page = Packages / WebPageName;
    constexpr std::uintmax_t Budget = 256 * 1024;
    const std::uintmax_t Size = fs::file_size(Page);
    EXPECT_LE(Size, Budget) << Page << ": " << Size << " bytes, past the budget of " << Budget;
    const std::string Text = ReadWholeFile(Page);
    EXPECT_TRUE(Contains(Text, "data:application/octet-stream;base64,")) << "the program is not inlined";
    std::smatch Match;
    EXPECT_FALSE(std::regex_search(Text, Match, std::regex(R"([a-z]+://\S*)", std::regex::icase)))
        << Match[0];
    EXPECT_FALSE(std::regex_search(Text, Match, std::regex(R"(\b(src|href|action|srcset)\s*=\s*\S+)")))
        << Match[0];
}

using WindowsZip = ScratchFolder;

TEST_F(WindowsZip, HoldsTheProgramLicenceAndReadme) {
    ASSERT_EQ(
        RunCommand("unzip -q " + (Packages / WindowsZipName).string() + " -d " + Folder.string()).Status, 0);
    const fs::path Unpacked = Folder / ("column-minima-" + Version + "-win64");
    std::vector<std::string> Files;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Unpacked)) {
        Files.push_back(Entry.path().filename().string());
    }
    std::sort(Files.begin(), Files.end());
    EXPECT_EQ(Files, (std::vector<std::string>{"LICENSE", "README.txt", "column-minima.exe"}));
    // The program as built: stripping it again would give it a time stamp.
    EXPECT_TRUE(ReadWholeFile(Unpacked / "column-minima.exe") == ReadWholeFile(WindowsProgram));
    // Every line of the text files ends with CR LF, as Windows editors
    // expect; the licence is the project's, line for line.
    for (const char* Text : {"LICENSE", "README.txt"}) {
        const std::string Contents = ReadWholeFile(Unpacked / Text);
        ASSERT_FALSE(Contents.empty()) << Text;
        EXPECT_TRUE(Contents.ends_with("\r\n")) << Text;
        for (std::size_t At = Contents.find('\n'); At != std::string::npos;
             At = Contents.find('\n', At + 1)) {
            ASSERT_TRUE(At > 0 && Contents[At - 1] == '\r') << Text << ": a bare LF at byte " << At;
        }
    }
    std::string Licence = ReadWholeFile(Unpacked / "LICENSE");
    std::erase(Licence, '\r');
    EXPECT_EQ(Licence, ReadWholeFile(Source / "LICENSE"));
    const std::string Readme = ReadWholeFile(Unpacked / "README.txt");
    EXPECT_TRUE(Contains(Readme, Version));
    // Where the program is once unpacked, and what its Czech texts mean.
    EXPECT_TRUE(Contains(Readme, "column-minima-" + Version + "-win64, and in it\r\ncolumn-minima.exe"));
    for (const char* Meaning : {"Zadej Pocet radku:        Enter the number of rows:",
                                "Vektor Sloupcova minima   Vector: the column minima"}) {
        EXPECT_TRUE(Contains(Readme, Meaning)) << Meaning;
    }
}

TEST_F(WindowsZip, ProgramRunsTheExercise) {
    const char* Wine = std::getenv("COLUMN_MINIMA_WINE");
    if (Wine == nullptr) {
        GTEST_SKIP() << "COLUMN_MINIMA_WINE names no Wine to run a Windows program with";
    }
    ASSERT_EQ(
        RunCommand("unzip -q " + (Packages / WindowsZipName).string() + " -d " + Folder.string()).Status, 0);
    ExpectTheExercise((Folder / ("column-minima-" + Version + "-win64") / "column-minima.exe").string(),
                      Wine);
}

}  // namespace
