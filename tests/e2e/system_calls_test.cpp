// What the program asks of the system, seen from outside: the writes it
// makes to each kind of output, and how far it reads a shared input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/program_runner.h"
#include "e2e/scratch_folder.h"
#include "support/dialogue.h"
#include "support/shell_command.h"

namespace {

namespace fs = std::filesystem;

constexpr long OutputBlock = 128;
constexpr long InputBlock = 128;

// The program as a shell command, through its launcher where it has one.
std::string ProgramCommand() {
    return RunsUnderLauncher() ? DefaultLauncher() + " " + ProgramUnderTest() : ProgramUnderTest();
}

enum class Target { CharacterDevice, File, Pipe };

struct WriteCase {
    std::string Name;
    Target Output;
};

void PrintTo(const WriteCase& Case, std::ostream* Out) { *Out << Case.Name; }

class WriteCount : public ScratchFolder, public testing::WithParamInterface<WriteCase> {
protected:
    void SetUp() override {
        if (RunCommand("strace -V > /dev/null 2>&1").Status != 0) {
            GTEST_SKIP() << "strace is not installed";
        }
        ScratchFolder::SetUp();
    }

    // Runs the program on Input with its standard output on Output, traced,
    // and returns the sizes of the writes that reached that output, in
    // order. Every thread is traced to a file of its own, so no call is ever
    // split over two lines, however the threads of a launcher interleave.
    // Writes are told by the file they reach (-y), since under a launcher
    // the output goes through a descriptor of the emulator's own.
    std::vector<long> TracedWrites(const std::string& Input, Target Output) {
        std::ofstream(Folder / "in") << Input;
        const std::string Trace = "strace -ff -y -o " + (Folder / "trace").string() +
                                  " -e trace=write -e signal=none " + ProgramCommand() + " < " +
                                  (Folder / "in").string();
        std::string OutputPath = (Folder / "out").string();
        std::string Command;
        switch (Output) {
            case Target::CharacterDevice:
                OutputPath = "/dev/null";
                Command = Trace + " > /dev/null";
                break;
            case Target::File: Command = Trace + " > " + OutputPath; break;
            case Target::Pipe:
                // A named pipe, so that the trace can tell it by its path.
                EXPECT_EQ(mkfifo(OutputPath.c_str(), 0600), 0);
                Command = "cat " + OutputPath + " > " + (Folder / "received").string() + " & " + Trace +
                          " > " + OutputPath + "; Status=$?; wait; exit $Status";
                break;
        }
        EXPECT_EQ(RunCommand(Command).Status, 0) << Command;

        std::vector<fs::path> Traces;
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder)) {
            if (Entry.path().filename().string().starts_with("trace.")) {
                Traces.push_back(Entry.path());
            }
        }
        std::sort(Traces.begin(), Traces.end());
        const std::regex Write(R"((?:^|\s)write\(\d+<)" + RegexEscaped(OutputPath) +
                               R"(>, .*\)\s+=\s+(-?\d+))");
        std::vector<long> Sizes;
        for (const fs::path& Path : Traces) {
            std::ifstream Lines(Path);
            for (std::string Line; std::getline(Lines, Line);) {
                std::smatch Match;
                if (std::regex_search(Line, Match, Write)) {
                    Sizes.push_back(std::stol(Match[1]));
                }
            }
        }
        return Sizes;
    }
};

// Where two lists of write sizes first differ.
testing::AssertionResult SameWrites(const std::vector<long>& Got, const std::vector<long>& Expected) {
    for (std::size_t Index = 0; Index < std::max(Got.size(), Expected.size()); ++Index) {
        if (Index >= Got.size() || Index >= Expected.size() || Got[Index] != Expected[Index]) {
            const auto Show = [Index](const std::vector<long>& Sizes) {
                return Index < Sizes.size() ? std::to_string(Sizes[Index]) : std::string("none");
            };
            return testing::AssertionFailure()
                   << Got.size() << " writes where " << Expected.size() << " belong; write " << Index + 1
                   << " is " << Show(Got) << " bytes where " << Show(Expected) << " belong";
        }
    }
    return testing::AssertionSuccess();
}

// A 100 x 100 run: on a character device every statement is one write (two
// prompts; the header, 10,000 values and 100 line ends; the header, 100
// entries and the line end). Redirected to a file or a pipe, the same 40,677
// bytes leave in full blocks of 128 and the rest at the end.
TEST_P(WriteCount, EveryWriteIsAStatementOnADeviceElseAFullBlock) {
    std::vector<long> Expected;
    if (GetParam().Output == Target::CharacterDevice) {
        Expected = {19, 21, 10};
        for (int Row = 0; Row < 100; ++Row) {
            Expected.insert(Expected.end(), 100, 4);
            Expected.push_back(2);
        }
        Expected.push_back(25);
        Expected.insert(Expected.end(), 100, 4);
        Expected.push_back(2);
    } else {
        const long Total = static_cast<long>(BothPrompts.size() + ListingShape(100, 100).size());
        Expected.assign(static_cast<std::size_t>(Total / OutputBlock), OutputBlock);
        Expected.push_back(Total % OutputBlock);
    }
    EXPECT_TRUE(SameWrites(TracedWrites("100\n100\n\n\n", GetParam().Output), Expected));

    if (GetParam().Output != Target::CharacterDevice) {
        const std::string Output =
            ReadWholeFile(Folder / (GetParam().Output == Target::File ? "out" : "received"));
        ASSERT_EQ(Output.substr(0, BothPrompts.size()), BothPrompts);
        EXPECT_TRUE(IsExercise(Output.substr(BothPrompts.size()), 100, 100));
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteCount, testing::Values(
    WriteCase{"DevNull", Target::CharacterDevice},
    WriteCase{"File", Target::File},
    WriteCase{"Pipe", Target::Pipe}),
    [](const auto& Info) { return Info.param.Name; });

struct SharedInputCase {
    std::string Name;
    std::string Dialogue;  // every line the run takes: both entries and both pauses
};

void PrintTo(const SharedInputCase& Case, std::ostream* Out) { *Out << Case.Name; }

class SharedInput : public ScratchFolder, public testing::WithParamInterface<SharedInputCase> {};

// Every read of standard input asks for 128 bytes. On an input file that
// programs share, the one that runs next finds the file where the last
// block read ended, not where the dialogue's last line ended.
TEST_P(SharedInput, NextProgramStartsWhereTheLastBlockEnded) {
    std::string Input = GetParam().Dialogue;
    for (int Line = 0; Input.size() < 1000; ++Line) {
        Input += "line " + std::to_string(Line) + " for the next program\n";
    }
    std::ofstream(Folder / "in", std::ios::binary) << Input;
    const std::string Rest = (Folder / "rest").string();
    EXPECT_EQ(RunCommand("{ " + ProgramCommand() + " > /dev/null; Status=$?; cat > " + Rest +
                         "; exit $Status; } < " + (Folder / "in").string())
                  .Status,
              0);
    const std::size_t Blocks = (GetParam().Dialogue.size() + InputBlock - 1) / InputBlock;
    EXPECT_EQ(ReadWholeFile(Rest), Input.substr(Blocks * InputBlock));
}

INSTANTIATE_TEST_SUITE_P(Dialogues, SharedInput, testing::Values(
    SharedInputCase{"WithinOneBlock", "3\n4\n\n\n"},
    SharedInputCase{"EndingOnTheBlockBoundary", std::string(121, ' ') + "3\n4\n\n\n"},
    SharedInputCase{"OverTwoBlocks", std::string(150, ' ') + "3\n4\nabc\n\n"}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
