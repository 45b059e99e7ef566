// Whole runs of the program on arbitrary standard input, now and then with
// one console operation failing: a run never crashes or hangs, ends with
// status 0 or 1, writes one report exactly when it ends with 1, lists only
// a matrix of 1 to 100 rows and columns, and answers no more wrong entries
// than there were lines. Without a failure, the dialogue must be exactly the
// one the plain restatement of the reader's rules gives.
//
// Input: byte 0 bit 0 puts standard output on a console rather than a pipe,
// bit 1 fails operation number byte 2 with the code byte 3 chooses; byte 1
// cuts the input into pieces; the rest is standard input.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/reference_reader.h"
#include "support/dialogue_texts.h"
#include "support/test_run.h"

namespace {

using Platform::StandardStream;

const std::string& Message = WrongEntry;

constexpr std::array<std::int32_t, 6> Codes = {5, 112, 232, 109, 1, 6};

std::size_t Occurrences(std::string_view Text, std::string_view Wanted) {
    std::size_t Count = 0;
    for (std::size_t At = Text.find(Wanted); At != std::string_view::npos; At = Text.find(Wanted, At + 1)) {
        ++Count;
    }
    return Count;
}

int FieldValue(std::string_view Field) {
    int Value = 0;
    for (const char Character : Field) {
        REQUIRE(Character == ' ' || (Character >= '0' && Character <= '9'), "field '%.*s'",
                static_cast<int>(Field.size()), Field.data());
        Value = Character == ' ' ? Value : Value * 10 + (Character - '0');
    }
    return Value;
}

// The listing that ends a complete run: its shape, its values and that the
// vector holds the column minima. Returns the rows and columns listed.
std::pair<std::size_t, std::size_t> CheckListing(std::string_view Listing) {
    REQUIRE(Listing.starts_with(MatrixHeader), "no matrix header");
    Listing.remove_prefix(MatrixHeader.size());
    std::vector<std::vector<int>> Rows;
    while (!Listing.starts_with(VectorHeader)) {
        const std::size_t End = Listing.find("\r\n");
        REQUIRE(End != std::string_view::npos && End > 0 && End % 4 == 0, "bad row");
        Rows.emplace_back();
        for (std::size_t Field = 0; Field < End; Field += 4) {
            REQUIRE(Listing[Field + 3] == ',', "no comma");
            Rows.back().push_back(FieldValue(Listing.substr(Field, 3)));
        }
        REQUIRE(Rows.back().size() == Rows.front().size(), "ragged rows");
        Listing.remove_prefix(End + 2);
    }
    Listing.remove_prefix(VectorHeader.size());
    const std::size_t Columns = Rows.empty() ? 0 : Rows.front().size();
    REQUIRE(Rows.size() >= 1 && Rows.size() <= 100 && Columns >= 1 && Columns <= 100, "%zu x %zu listed",
            Rows.size(), Columns);
    REQUIRE(Listing.size() == Columns * 4 + 2 && Listing.ends_with("\r\n"), "bad vector line");
    for (std::size_t Column = 0; Column < Columns; ++Column) {
        int Minimum = 51;
        for (const std::vector<int>& Row : Rows) {
            REQUIRE(Row[Column] >= 1 && Row[Column] <= 50, "value %d", Row[Column]);
            Minimum = std::min(Minimum, Row[Column]);
        }
        REQUIRE(FieldValue(Listing.substr(Column * 4, 4)) == Minimum, "minimum of column %zu", Column + 1);
    }
    return {Rows.size(), Columns};
}

// The dialogue of the dimension entry by the plain rules: the prompts and
// messages written, and the two counts, or none when input ends first.
struct Entered {
    std::string Dialogue;
    bool Complete = false;
    std::size_t Rows = 0;
    std::size_t Columns = 0;
};

Entered EnterDimensions(std::string_view Stream) {
    Reference::Input In(Stream);
    Entered Result;
    std::array<std::size_t*, 2> Targets = {&Result.Rows, &Result.Columns};
    const std::array<const std::string*, 2> Prompts = {&RowPrompt, &ColumnPrompt};
    for (std::size_t Which = 0; Which < 2; ++Which) {
        for (;;) {
            Result.Dialogue += *Prompts[Which];
            const Reference::ReadOutcome Outcome = Reference::ReadInteger(In);
            Reference::DiscardLine(In);
            if (!Outcome.TookToken) {
                return Result;
            }
            if (Outcome.Number && *Outcome.Number >= 1 && *Outcome.Number <= 100) {
                *Targets[Which] = static_cast<std::size_t>(*Outcome.Number);
                break;
            }
            Result.Dialogue += Message;
        }
    }
    Result.Complete = true;
    return Result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size < 4) {
        return 0;
    }
    const bool Console = (Data[0] & 1u) != 0;
    const bool Failing = (Data[0] & 2u) != 0;
    const std::string_view Stream(reinterpret_cast<const char*>(Data + 4), Size - 4);

    StartFreshRun();
    Fake::SetOutputDevice(Console ? Platform::DeviceType::Character : Platform::DeviceType::Other);
    Fake::SetInput(SplitIntoPieces(Stream, Data[1]));
    if (Failing) {
        Fake::FailOperation({Data[2] + 1, Codes[Data[3] % Codes.size()]});
    }
    const int Status = RunWholeProgram();

    const std::string Output = StandardOutputBytes();
    const std::vector<std::string>& Reports = Fake::Writes(StandardStream::Error);
    REQUIRE(Status == 0 || Status == 1, "status %d", Status);
    if (Status == 0) {
        REQUIRE(Reports.empty(), "a report after a complete run");
    } else if (Reports.empty()) {
        // Standard error could not be had, so the report is lost: its handle
        // query is the last operation of a run that reports.
        const std::vector<Fake::Operation> Operations = Fake::Operations();
        REQUIRE(Failing && Operations.size() == static_cast<std::size_t>(Data[2] + 1) &&
                    Operations.back() == Fake::Operation::StandardHandle,
                "status 1 without a report");
    } else {
        REQUIRE(Reports.size() == 2 && Reports[1] == "\r\n", "%zu writes to standard error", Reports.size());
        const std::string Report = MaskedReport(Reports[0]);
        const std::string Head = "Exception EInOutError in module column-minima at XXXXXXXX.\r\n";
        REQUIRE(Report.starts_with(Head) && Report.ends_with(".\r\n") && Report.size() > Head.size() + 3,
                "report '%s'", Report.c_str());
        REQUIRE(Fake::WriteOrder().back() == StandardStream::Error, "output after the report");
    }
    // Every wrong entry took a line of input with it (one more when a read
    // failed inside a token).
    const std::size_t Lines = static_cast<std::size_t>(std::count(Stream.begin(), Stream.end(), '\n'));
    REQUIRE(Occurrences(Output, Message) <= Lines + 2, "%zu messages for %zu lines",
            Occurrences(Output, Message), Lines);

    const Entered Expected = EnterDimensions(Stream);
    const std::size_t ListingStart = Output.find(MatrixHeader);
    if (Status == 0) {
        REQUIRE(ListingStart != std::string::npos, "a complete run without a listing");
        const auto [Rows, Columns] = CheckListing(std::string_view(Output).substr(ListingStart));
        if (!Failing) {
            REQUIRE(Expected.Complete && Output.substr(0, ListingStart) == Expected.Dialogue &&
                        Rows == Expected.Rows && Columns == Expected.Columns,
                    "dialogue differs: %zu x %zu listed, %zu x %zu entered", Rows, Columns, Expected.Rows,
                    Expected.Columns);
        }
    } else if (!Failing) {
        // Nothing fails here but the input's end during the entry.
        REQUIRE(!Expected.Complete && Output == Expected.Dialogue, "dialogue differs");
        REQUIRE(MaskedReport(Reports[0]).find("\r\nRead beyond end of file.\r\n") != std::string::npos,
                "not the report for the end of input");
    }
    return 0;
}
