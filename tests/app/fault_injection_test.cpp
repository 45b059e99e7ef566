// Every console operation of a complete run failed in turn. The run with
// nothing failing is recorded once per device kind; what each failed run
// must leave behind is worked out from that record and from where the
// failed operation stands in it.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/dialogue.h"
#include "support/test_run.h"

namespace {

using Fake::Operation;
using Platform::DeviceType;
using Platform::StandardStream;

constexpr std::int32_t AccessDenied = 5;
constexpr std::int32_t DiskFull = 112;
constexpr std::int32_t PipeClosing = 232;
constexpr std::int32_t BrokenPipe = 109;  // on a read: end of input
constexpr std::int32_t ReadBeyondEnd = 100;
constexpr std::int32_t InputCannotOpen = 104;
constexpr std::int32_t OutputCannotOpen = 105;

// What a read of the script serves, and so what its failure means.
enum class ReadRole {
    EntryStart,   // the first read of a dimension entry, before any token byte
    InsideToken,  // a read that continues a token already begun
    Pause,
};

struct ScriptedRead {
    std::string Piece;
    ReadRole Role;
    // Written before the run ends, should input end at this read: the
    // token taken so far may be an entry by itself.
    std::string IfInputEndsHere;
};

// A wrong row entry, 200, whose second and third digits come in a read of
// their own; then 5 rows, 6 columns and both pauses. A failure inside the
// token leaves "2", a valid entry were the failure not counted.
// clang-format off
const std::vector<ScriptedRead> Script = {
    {"2", ReadRole::EntryStart, ""},
    {"00\n", ReadRole::InsideToken, ColumnPrompt},
    {"5\n", ReadRole::EntryStart, ""},
    {"6\n", ReadRole::EntryStart, ""},
    {"\n", ReadRole::Pause, ""},
    {"\n", ReadRole::Pause, ""},
};
// clang-format on

std::vector<std::string> ScriptPieces() {
    std::vector<std::string> Pieces;
    for (const ScriptedRead& Read : Script) {
        Pieces.push_back(Read.Piece);
    }
    return Pieces;
}

std::string MessageFor(std::int32_t Code) {
    switch (Code) {
        case AccessDenied: return "File access denied";
        case ReadBeyondEnd: return "Read beyond end of file";
        default: return "I/O error " + std::to_string(Code);
    }
}

const char* NameOf(Operation Kind) {
    switch (Kind) {
        case Operation::StandardHandle: return "handle query";
        case Operation::DeviceType: return "device-type query";
        case Operation::Read: return "read";
        case Operation::Write: return "write";
    }
    return "?";
}

struct RecordedRun {
    std::vector<Operation> Operations;
    std::vector<std::string> Writes;
};

RecordedRun RunScript(DeviceType Output, std::optional<Fake::Failure> Failure, int& Status) {
    StartFreshRun();
    Fake::SetOutputDevice(Output);
    Fake::SetInput(ScriptPieces());
    if (Failure) {
        Fake::FailOperation(*Failure);
    }
    Status = RunWholeProgram();
    return {Fake::Operations(), Fake::Writes(StandardStream::Output)};
}

// The appends a statement of this program is made of, by their lengths:
// a leading word of a prompt or header, a trailing ": ", "," or line end,
// and what stands between (a name, a message, or a whole integer field,
// whose padding and digits are one append).
std::vector<std::size_t> AppendLengths(const std::string& Statement) {
    std::vector<std::size_t> Lengths;
    std::string_view Rest = Statement;
    for (const std::string_view Word : {"Zadej ", "Matice ", "Vektor "}) {
        if (Rest.starts_with(Word)) {
            Lengths.push_back(Word.size());
            Rest.remove_prefix(Word.size());
        }
    }
    std::size_t Tail = 0;
    for (const std::string_view End : {"\r\n", ": ", ","}) {
        if (Rest.ends_with(End)) {
            Tail = End.size();
            break;
        }
    }
    if (Rest.size() > Tail) {
        Lengths.push_back(Rest.size() - Tail);
    }
    if (Tail > 0) {
        Lengths.push_back(Tail);
    }
    return Lengths;
}

// The failure-free dialogue, laid out: every statement and append as a
// range of the byte stream, and where each read was made.
struct Dialogue {
    std::string Stream;
    std::vector<std::size_t> StatementEnds;
    std::vector<std::size_t> AppendEnds;
    std::size_t FirstAppendEnd = 0;
    std::size_t InputHandlePosition = 0;
    std::vector<std::size_t> ReadPositions;

    // The end of the statement, or of the append, that holds byte Position.
    static std::size_t EndHolding(const std::vector<std::size_t>& Ends, std::size_t Position) {
        for (const std::size_t End : Ends) {
            if (Position < End) {
                return End;
            }
        }
        return Ends.back();
    }
};

// On a console every statement is one write, so its write log is the list
// of statements.
Dialogue LayOut(const RecordedRun& Console) {
    Dialogue Laid;
    std::size_t ReadsSeen = 0;
    std::size_t WritesSeen = 0;
    for (std::size_t Index = 0; Index < Console.Operations.size(); ++Index) {
        const Operation Kind = Console.Operations[Index];
        if (Kind == Operation::Write) {
            const std::string& Statement = Console.Writes[WritesSeen++];
            std::size_t AppendEnd = Laid.Stream.size();
            for (const std::size_t Length : AppendLengths(Statement)) {
                AppendEnd += Length;
                Laid.AppendEnds.push_back(AppendEnd);
            }
            Laid.Stream += Statement;
            Laid.StatementEnds.push_back(Laid.Stream.size());
        } else if (Kind == Operation::Read) {
            Laid.ReadPositions.push_back(Laid.Stream.size());
            ++ReadsSeen;
        } else if (Kind == Operation::StandardHandle && ReadsSeen == 0 && WritesSeen > 0) {
            Laid.InputHandlePosition = Laid.Stream.size();
        }
    }
    Laid.FirstAppendEnd = Laid.AppendEnds.front();
    return Laid;
}

struct Expectation {
    int Status = 1;
    std::string Output;
    std::optional<std::int32_t> ReportedCode;  // none: no report
    // The reads the whole run makes, where the failure fixes them: a failed
    // write, or a failed pause, ends the run at the check that follows it,
    // before any more input is read.
    std::optional<int> Reads;
};

// What failing operation Number (from 1) of the run Recorded must give.
Expectation Expect(const RecordedRun& Recorded, const Dialogue& Laid, int Number, std::int32_t Code) {
    const auto Index = static_cast<std::size_t>(Number - 1);
    const std::vector<Operation>& Operations = Recorded.Operations;
    const Operation Kind = Operations[Index];
    const std::string& Stream = Laid.Stream;

    if (Kind == Operation::DeviceType ||
        (Kind == Operation::StandardHandle && Index + 1 < Operations.size() &&
         Operations[Index + 1] == Operation::DeviceType)) {
        // Standard output would not open for the first append, which is lost;
        // the next append opens it, and the rest of the statement gets through.
        const std::size_t End = Laid.StatementEnds.front();
        return {1, Stream.substr(Laid.FirstAppendEnd, End - Laid.FirstAppendEnd), OutputCannotOpen, 0};
    }
    if (Kind == Operation::StandardHandle) {
        return {1, Stream.substr(0, Laid.InputHandlePosition), InputCannotOpen};
    }

    std::size_t ReadsBefore = 0;
    std::size_t WritesBefore = 0;
    std::size_t WrittenBefore = 0;
    for (std::size_t Earlier = 0; Earlier < Index; ++Earlier) {
        if (Operations[Earlier] == Operation::Read) {
            ++ReadsBefore;
        } else if (Operations[Earlier] == Operation::Write) {
            WrittenBefore += Recorded.Writes[WritesBefore++].size();
        }
    }
    if (Kind == Operation::Read) {
        const ScriptedRead& Read = Script.at(ReadsBefore);
        const std::size_t Position = Laid.ReadPositions.at(ReadsBefore);
        const bool InputEnds = Code == BrokenPipe;
        switch (Read.Role) {
            case ReadRole::EntryStart:
                return {1, Stream.substr(0, Position), InputEnds ? ReadBeyondEnd : Code};
            case ReadRole::InsideToken:
                // A failed read is a wrong entry, like the whole token; at end of
                // input the token so far is judged as it stands.
                if (!InputEnds) {
                    return {0, Stream, std::nullopt};
                }
                return {1, Stream.substr(0, Position) + Read.IfInputEndsHere, ReadBeyondEnd};
            case ReadRole::Pause:
                if (InputEnds) {
                    return {0, Stream, std::nullopt};
                }
                return {1, Stream.substr(0, Position), Code, static_cast<int>(ReadsBefore) + 1};
        }
    }

    // A write: its bytes are lost, and so is the rest of the append that
    // filled the buffer; what the statement appends after that is held and
    // delivered ahead of the report.
    const std::size_t LastByte = WrittenBefore + Recorded.Writes[WritesBefore].size() - 1;
    const std::size_t AppendEnd = Dialogue::EndHolding(Laid.AppendEnds, LastByte);
    const std::size_t StatementEnd = Dialogue::EndHolding(Laid.StatementEnds, LastByte);
    return {1, Stream.substr(0, WrittenBefore) + Stream.substr(AppendEnd, StatementEnd - AppendEnd), Code,
            static_cast<int>(ReadsBefore)};
}

struct DeviceCase {
    std::string Name;
    DeviceType Output;
};

void PrintTo(const DeviceCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FaultInjection : public testing::TestWithParam<DeviceCase> {};

TEST_P(FaultInjection, EveryOperationFailedInTurnEndsSoundly) {
    int Status = -1;
    const RecordedRun Console = RunScript(DeviceType::Character, std::nullopt, Status);
    ASSERT_EQ(Status, 0);
    const RecordedRun Recorded = RunScript(GetParam().Output, std::nullopt, Status);
    ASSERT_EQ(Status, 0);
    ASSERT_EQ(StandardErrorBytes(), "");
    ASSERT_EQ(Fake::PiecesServed(), Script.size());

    const Dialogue Laid = LayOut(Console);
    ASSERT_EQ(Laid.ReadPositions.size(), Script.size());
    ASSERT_EQ(StandardOutputBytes(), Laid.Stream);

    int Runs = 0;
    const int Count = static_cast<int>(Recorded.Operations.size());
    for (int Number = 1; Number <= Count; ++Number) {
        const Operation Kind = Recorded.Operations[static_cast<std::size_t>(Number - 1)];
        for (const std::int32_t Code : {AccessDenied, DiskFull, PipeClosing, BrokenPipe}) {
            if (Code == BrokenPipe && Kind != Operation::Read) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "operation " << Number << " of " << Count << " ("
                                            << NameOf(Kind) << ") failing with code " << Code);
            const Expectation Expected = Expect(Recorded, Laid, Number, Code);
            RunScript(GetParam().Output, Fake::Failure{Number, Code}, Status);
            ++Runs;

            EXPECT_EQ(Status, Expected.Status);
            EXPECT_EQ(StandardOutputBytes(), Expected.Output);
            if (Expected.Reads) {
                EXPECT_EQ(Fake::ReadCount(), *Expected.Reads) << "input read after the run should have ended";
            }
            const std::vector<std::string>& Reports = Fake::Writes(StandardStream::Error);
            if (!Expected.ReportedCode) {
                EXPECT_TRUE(Reports.empty()) << StandardErrorBytes();
                continue;
            }
            ASSERT_EQ(Reports.size(), 2u) << StandardErrorBytes();
            EXPECT_EQ(MaskedReport(StandardErrorBytes()), ExpectedReport(MessageFor(*Expected.ReportedCode)));
            // The report comes last: nothing reaches standard output after it.
            const std::vector<StandardStream> Order = Fake::WriteOrder();
            EXPECT_EQ(Order.back(), StandardStream::Error);
            EXPECT_EQ(Order[Order.size() - 2], StandardStream::Error);
        }
    }
    std::cout << "[ figures  ] " << GetParam().Name << ": " << Count << " console operations, " << Runs
              << " runs each with one failing\n";
    RecordProperty("Operations", Count);
    RecordProperty("FailedRuns", Runs);
}

INSTANTIATE_TEST_SUITE_P(Devices, FaultInjection, testing::Values(
    DeviceCase{"PipeOrFile", DeviceType::Other},
    DeviceCase{"CharacterDevice", DeviceType::Character}),
    [](const auto& Info) { return Info.param.Name; });

}  // namespace
