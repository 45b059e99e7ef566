// What the documents say of the program, held equal to the program: the
// texts and their meanings, the sessions and examples, the number examples,
// the failure reports and their codes, and the version, as README.md, both
// manual pages and the Windows readme restate them. The program's side comes
// from the program itself, its procedures run against the fake system, never
// from the tests' own copy of its texts: a text changed in src/ fails here,
// and the failure names every document line still to change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/failure_report.h"
#include "console/dimension_entry.h"
#include "console/input.h"
#include "support/fake_platform.h"
#include "support/test_run.h"

namespace {

const std::string Source = COLUMN_MINIMA_SOURCE_DIR;
const std::string Build = COLUMN_MINIMA_BINARY_DIR;
const std::string Readme = "README.md";
const std::string EnglishPage = "docs/column-minima.1.in";
const std::string CzechPage = "docs/column-minima.cs.1.in";
const std::string WindowsReadme = "packaging/windows/README.txt.in";
const std::vector<std::string> AllDocuments = {Readme, EnglishPage, CzechPage, WindowsReadme};

// One line of a document, roff's escapes resolved, and where it stands.
struct DocumentLine {
    std::string File;
    int Number = 0;
    std::string Text;
};

std::string Where(const DocumentLine& Line) { return Line.File + ":" + std::to_string(Line.Number); }

std::string ReplacedAll(std::string Text, const std::string& From, const std::string& Replacement) {
    for (std::size_t At = Text.find(From); At != std::string::npos;
         At = Text.find(From, At + Replacement.size())) {
        Text.replace(At, From.size(), Replacement);
    }
    return Text;
}

// A line as a reader sees it: roff's quotes, dashes, spaces and font changes
// resolved (they stand in the manual pages only).
std::string AsRead(std::string Line) {
    static const std::array<std::pair<const char*, const char*>, 11> Escapes = {{{"\\(Bq", "\""},
                                                                                 {"\\(lq", "\""},
                                                                                 {"\\(en", "-"},
                                                                                 {"\\fB", ""},
                                                                                 {"\\fP", ""},
                                                                                 {"\\fI", ""},
                                                                                 {"\\fR", ""},
                                                                                 {"\\&", ""},
                                                                                 {"\\ ", " "},
                                                                                 {"\\-", "-"},
                                                                                 {"\\e", "\\"}}};
    for (const auto& [From, To] : Escapes) {
        Line = ReplacedAll(Line, From, To);
    }
    return Line;
}

std::vector<DocumentLine> ReadDocument(const std::string& File) {
    std::ifstream Stream(Source + "/" + File);
    EXPECT_TRUE(Stream.good()) << "cannot read " << File;
    std::vector<DocumentLine> Lines;
    int Number = 0;
    for (std::string Line; std::getline(Stream, Line);) {
        Lines.push_back({File, ++Number, AsRead(Line)});
    }
    return Lines;
}

std::string Trimmed(const std::string& Text) {
    const std::size_t First = Text.find_first_not_of(' ');
    return First == std::string::npos ? "" : Text.substr(First, Text.find_last_not_of(' ') - First + 1);
}

// Where a document shows something in a block of lines: the block starts
// after the first line that matches Marker (or after the first line behind
// it that matches Open, when one is given) and ends before the next line
// that matches Close. Empty lines at either end are left out, and so is the
// block's indent.
struct BlockPlace {
    std::string File;
    std::string Marker;
    std::string Open;
    std::string Close;
    std::size_t Indent = 0;
};

std::vector<DocumentLine> Block(const BlockPlace& Place) {
    const std::vector<DocumentLine> Lines = ReadDocument(Place.File);
    auto Line = std::find_if(Lines.begin(), Lines.end(), [&](const DocumentLine& Each) {
        return std::regex_search(Each.Text, std::regex(Place.Marker));
    });
    if (Line != Lines.end() && !Place.Open.empty()) {
        Line = std::find_if(Line + 1, Lines.end(), [&](const DocumentLine& Each) {
            return std::regex_search(Each.Text, std::regex(Place.Open));
        });
    }
    EXPECT_NE(Line, Lines.end()) << Place.File << " has no line that matches " << Place.Marker << " "
                                 << Place.Open;
    std::vector<DocumentLine> Result;
    if (Line == Lines.end()) {
        return Result;
    }
    for (++Line; Line != Lines.end() && !std::regex_search(Line->Text, std::regex(Place.Close)); ++Line) {
        if (!Result.empty() || !Trimmed(Line->Text).empty()) {
            Result.push_back(*Line);
            Result.back().Text = Result.back().Text.substr(std::min(Place.Indent, Line->Text.size()));
        }
    }
    while (!Result.empty() && Trimmed(Result.back().Text).empty()) {
        Result.pop_back();
    }
    EXPECT_FALSE(Result.empty()) << Place.File << ": the block after " << Place.Marker << " is empty";
    return Result;
}

// What the documents say that the program does not: each place, and every
// document line that still says a stale text.
class Documents : public testing::Test {
protected:
    // A document's line says Documented where the program says Program.
    // Stale texts are looked for in every line of every document.
    void Differs(const DocumentLine& Line, const std::string& What, const std::string& Documented,
                 const std::string& Program, bool LookForTheTextElsewhere = true) {
        ADD_FAILURE() << Where(Line) << ": " << What << ": the document says \"" << Documented
                      << "\", the program \"" << Program << "\"";
        if (LookForTheTextElsewhere && !Trimmed(Documented).empty()) {
            StaleTexts.insert(Trimmed(Documented));
        }
    }
    void Compare(const DocumentLine& Line, const std::string& What, const std::string& Documented,
                 const std::string& Program, bool LookForTheTextElsewhere = true) {
        if (Documented != Program) {
            Differs(Line, What, Documented, Program, LookForTheTextElsewhere);
        }
    }

    void TearDown() override {
        for (const std::string& Stale : StaleTexts) {
            ADD_FAILURE() << "every document line that still says \"" << Stale
                          << "\":" << LinesThatSay(Stale);
        }
    }

private:
    static std::string LinesThatSay(const std::string& Text) {
        std::string Places;
        for (const std::string& File : AllDocuments) {
            for (const DocumentLine& Line : ReadDocument(File)) {
                if (Line.Text.find(Text) != std::string::npos) {
                    Places += "\n  " + Where(Line) + ": " + Line.Text;
                }
            }
        }
        return Places;
    }

    std::set<std::string> StaleTexts;
};

// The dialogue's texts as the program writes them on a console, a write for
// each statement: a wrong entry, then a 1 x 1 matrix.
struct DialogueTexts {
    std::string RowPrompt;
    std::string ColumnPrompt;
    std::string WrongEntry;  // the message without its line end
    std::string MatrixHeader;
    std::string VectorHeader;
};

std::string WithoutLineEnd(const std::string& Text) {
    return Text.ends_with("\r\n") ? Text.substr(0, Text.size() - 2) : Text;
}

DialogueTexts ProgramTexts() {
    StartFreshRun();
    Fake::SetOutputDevice(Platform::DeviceType::Character);
    Fake::SetInput({"0\n", "1\n", "1\n", "\n", "\n"});
    EXPECT_EQ(RunWholeProgram(), 0);
    // Row prompt, message, row prompt, column prompt, matrix header, value,
    // line end, vector header, value, line end.
    const std::vector<std::string>& Writes = Fake::Writes(Platform::StandardStream::Output);
    EXPECT_EQ(Writes.size(), 10u);
    if (Writes.size() < 8) {
        return {};
    }
    return {Writes[0], Writes[3], WithoutLineEnd(Writes[1]), WithoutLineEnd(Writes[4]),
            WithoutLineEnd(Writes[7])};
}

// The screen of a run: on a console, what the program writes with what the
// user types echoed where it is read; redirected, the output alone. Lines
// end with LF.
std::vector<std::string> Screen(const std::vector<std::string>& Typed, bool OnAConsole) {
    StartFreshRun();
    if (OnAConsole) {
        Fake::SetOutputDevice(Platform::DeviceType::Character);
    }
    Fake::SetInput(Typed);
    EXPECT_EQ(RunWholeProgram(), 0);
    std::string Shown;
    std::size_t Write = 0;
    std::size_t Piece = 0;
    const std::vector<std::string>& Writes = Fake::Writes(Platform::StandardStream::Output);
    for (const Fake::Operation Operation : Fake::Operations()) {
        if (Operation == Fake::Operation::Write && Write < Writes.size()) {
            Shown += Writes[Write++];
        } else if (Operation == Fake::Operation::Read && OnAConsole && Piece < Typed.size()) {
            Shown += Typed[Piece++];
        }
    }
    while (Write < Writes.size()) {
        Shown += Writes[Write++];
    }
    std::vector<std::string> Lines;
    std::istringstream Stream(ReplacedAll(Shown, "\r\n", "\n"));
    for (std::string Line; std::getline(Stream, Line);) {
        Lines.push_back(Line);
    }
    while (!Lines.empty() && Lines.back().empty()) {
        Lines.pop_back();
    }
    return Lines;
}

// A line of values, whose digits are random: its shape, digits as blanks.
bool IsValueLine(const std::string& Line) {
    return std::regex_match(Line, std::regex("[ 0-9,]*[0-9][ 0-9,]*"));
}
std::string Shape(std::string Line) {
    std::replace_if(
        Line.begin(), Line.end(), [](char Byte) { return Byte >= '0' && Byte <= '9'; }, ' ');
    return Line;
}

TEST_F(Documents, TellWhatTheProgramsTextsMean) {
    const DialogueTexts Texts = ProgramTexts();
    const std::vector<std::string> Program = {Trimmed(Texts.RowPrompt), Trimmed(Texts.ColumnPrompt),
                                              Texts.WrongEntry, Texts.MatrixHeader, Texts.VectorHeader};
    struct Table {
        BlockPlace Place;
        std::regex Kept;  // the lines of the table's rows
        std::regex Row;   // its first group is the text
    };
    const Table Tables[] = {
        {{Readme, R"(^\| Text \| Meaning \|$)", "", "^$"},
         std::regex(R"(\| [^-].*)"),
         std::regex(R"(\| `(.+)` \| .+ \|)")},
        {{EnglishPage, "they mean:$", "", R"(^\.El$)"},
         std::regex(R"(\.It .*)"),
         std::regex(R"#(\.It Ql "?(.*?)"?)#")},
        {{WindowsReadme, "They mean:$", "", R"(^\S)", 4},
         std::regex(".*"),
         std::regex(R"((.*?\S) {2,}\S.*)")},
    };
    for (const Table& Each : Tables) {
        std::vector<DocumentLine> Rows;
        for (const DocumentLine& Line : Block(Each.Place)) {
            if (std::regex_match(Line.Text, Each.Kept)) {
                Rows.push_back(Line);
            }
        }
        EXPECT_EQ(Rows.size(), Program.size()) << Each.Place.File << ": the texts and their meanings";
        for (std::size_t Index = 0; Index < std::min(Rows.size(), Program.size()); ++Index) {
            std::smatch Match;
            if (!std::regex_match(Rows[Index].Text, Match, Each.Row)) {
                ADD_FAILURE() << Where(Rows[Index]) << ": no text and meaning: " << Rows[Index].Text;
                continue;
            }
            Compare(Rows[Index], "the program's text", Trimmed(Match[1].str()), Program[Index]);
        }
    }
}

// A session or an example run, line for line; the random values only by
// their shape.
struct SessionCase {
    std::string Name;
    BlockPlace Place;
    std::vector<std::string> Typed;
    bool OnAConsole;
};

TEST_F(Documents, ShowSessionsAsTheProgramRunsThem) {
    const std::vector<std::string> TypedOnAConsole = {"0\n", "3\n", "5\n", "\n", "\n"};
    const std::vector<std::string> Redirected = {"3\n4\n\n\n"};
    const SessionCase Cases[] = {
        {"README's session", {Readme, "^## A session$", "^```$", "^```$"}, TypedOnAConsole, true},
        {"the Windows readme's session",
         {WindowsReadme, "^A session$", ":$", R"(^\S)", 4},
         TypedOnAConsole,
         true},
        {"the English example",
         {EnglishPage, "out.txt then holds", R"(^\.Bd )", R"(^\.Ed$)"},
         Redirected,
         false},
        {"the Czech example",
         {CzechPage, "out.txt pak obsahuje", R"(^\.nf$)", R"(^\.fi$)"},
         Redirected,
         false},
    };
    for (const SessionCase& Case : Cases) {
        const std::vector<DocumentLine> Shown = Block(Case.Place);
        const std::vector<std::string> Program = Screen(Case.Typed, Case.OnAConsole);
        EXPECT_EQ(Shown.size(), Program.size()) << Case.Name << " at " << Case.Place.File << " has "
                                                << Shown.size() << " lines, the program's " << Program.size();
        for (std::size_t Index = 0; Index < std::min(Shown.size(), Program.size()); ++Index) {
            if (IsValueLine(Program[Index])) {
                Compare(Shown[Index], Case.Name + "'s values", Shape(Shown[Index].Text),
                        Shape(Program[Index]), false);
            } else {
                Compare(Shown[Index], Case.Name, Shown[Index].Text, Program[Index], false);
            }
        }
    }
}

// What the dimension entry makes of Entry typed on a line of its own: the
// value it accepts, or the message it answers with.
std::string Judgement(const std::string& Entry, const DialogueTexts& Texts) {
    StartFreshRun();
    Fake::SetInput({Entry + "\n"});
    std::int32_t Target = 0;
    if (!EndedWithin([&] { ReadDimension(Target, u"Pocet radku"); })) {
        return std::to_string(Target);
    }
    const std::string Output = StandardOutputBytes();
    const std::size_t End = Output.find("\r\n");
    return Output.starts_with(Texts.RowPrompt) && End != std::string::npos
               ? Output.substr(Texts.RowPrompt.size(), End - Texts.RowPrompt.size())
               : "(ended with " + Output + ")";
}

// A row of a table of number examples: the entries, and what the program
// takes them as. A Markdown row quotes each entry; a plain row gives them a
// comma and a space apart, then two spaces or more before the value.
struct Example {
    std::vector<std::string> Entries;
    std::string Value;
};

std::optional<Example> ReadExample(const std::string& Row, bool Markdown) {
    std::smatch Match;
    Example Read;
    if (Markdown) {
        if (!std::regex_match(Row, Match, std::regex(R"(\| (.+) \| `?(.+?)`? \|)"))) {
            return std::nullopt;
        }
        const std::string Cell = Match[1].str();
        const std::regex Quoted("`([^`]+)`");
        for (auto Span = std::sregex_iterator(Cell.begin(), Cell.end(), Quoted);
             Span != std::sregex_iterator(); ++Span) {
            Read.Entries.push_back((*Span)[1].str());
        }
    } else {
        if (!std::regex_match(Row, Match, std::regex(R"((.*?\S) {2,}(\S.*))"))) {
            return std::nullopt;
        }
        std::string Cell = Match[1].str() + ", ";
        for (std::size_t Comma = Cell.find(", "); Comma != std::string::npos; Comma = Cell.find(", ")) {
            Read.Entries.push_back(Cell.substr(0, Comma));
            Cell.erase(0, Comma + 2);
        }
    }
    Read.Value = Match[2].str();
    return Read;
}

TEST_F(Documents, GiveTheNumberExamplesTheProgramsValues) {
    const DialogueTexts Texts = ProgramTexts();
    struct Table {
        BlockPlace Place;
        bool Markdown;
    };
    const Table Tables[] = {
        {{Readme, R"(^  \| Entry \| Taken as \|$)", "", "^$", 2}, true},
        {{EnglishPage, "^For example:$", R"(^\.Bd )", R"(^\.Ed$)"}, false},
        {{CzechPage, "^Například:$", R"(^\.nf$)", R"(^\.fi$)"}, false},
        {{WindowsReadme, "For example:$", "", R"(^\S)", 4}, false},
    };
    for (const Table& Each : Tables) {
        std::vector<DocumentLine> Rows = Block(Each.Place);
        // A plain table's heading, a Markdown table's rule.
        const int Heading = Rows.empty() || Each.Markdown ? 0 : Rows.front().Number;
        std::erase_if(
            Rows, [&](const DocumentLine& Row) { return Row.Number == Heading || Row.Text == "|---|---|"; });
        int Examples = 0;
        for (const DocumentLine& Row : Rows) {
            const std::optional<Example> Read = ReadExample(Row.Text, Each.Markdown);
            if (!Read) {
                ADD_FAILURE() << Where(Row) << ": no example: " << Row.Text;
                continue;
            }
            // The entries the program takes otherwise, by what it makes of them.
            std::map<std::string, std::string> Otherwise;
            for (const std::string& Entry : Read->Entries) {
                ++Examples;
                if (const std::string Program = Judgement(Entry, Texts); Program != Read->Value) {
                    Otherwise[Program] += (Otherwise[Program].empty() ? "" : ", ") + Entry;
                }
            }
            for (const auto& [Program, Taken] : Otherwise) {
                // A stale message is looked for elsewhere; a number is not.
                Differs(Row, "what the program makes of " + Taken, Read->Value, Program,
                        !std::regex_match(Read->Value, std::regex("-?[0-9]+")));
            }
        }
        EXPECT_GE(Examples, 10) << Each.Place.File << ": the number examples";
    }
}

// The inline examples of a value, as "`$FFFFFFFF` is -1" in README and
// its like in the other documents, where a sentence may run over lines.
TEST_F(Documents, GiveEveryTokensValueAsTheProgramReadsIt) {
    const std::regex Claim(R"([`"]?(-?\$[0-9A-F]+)[`"]? (?:is|je) (-?[0-9]+))");
    int Claims = 0;
    for (const std::string& File : AllDocuments) {
        // The lines as one text, each line's words a space apart; a manual
        // page names a token in a line of its own.
        const std::vector<DocumentLine> Lines = ReadDocument(File);
        std::string Text;
        std::vector<std::size_t> Starts;
        for (const DocumentLine& Line : Lines) {
            Starts.push_back(Text.size());
            const std::string Words = Line.Text.starts_with(".Ql ") ? Line.Text.substr(4) : Line.Text;
            Text += std::regex_replace(Words, std::regex(R"(\s+)"), " ") + " ";
        }
        for (auto Each = std::sregex_iterator(Text.begin(), Text.end(), Claim);
             Each != std::sregex_iterator(); ++Each) {
            ++Claims;
            const auto Line =
                std::upper_bound(Starts.begin(), Starts.end(), static_cast<std::size_t>(Each->position(1))) -
                Starts.begin() - 1;
            const std::string Token = (*Each)[1].str();
            const std::optional<std::int32_t> Value =
                ParseInteger({reinterpret_cast<const unsigned char*>(Token.data()), Token.size()});
            Compare(Lines[static_cast<std::size_t>(Line)], "the value of " + Token, (*Each)[2].str(),
                    Value ? std::to_string(*Value) : "no number", false);
        }
    }
    EXPECT_GE(Claims, 8) << "each document tells what $FFFFFFFF and -$FFFFFFFF are";
}

// The reports a document shows: the first two lines of each, the code place
// and the program's file name aside.
struct ReportCase {
    BlockPlace Place;
    void (*Cause)();
};

std::string Masked(const std::string& Line) {
    return std::regex_replace(Line, std::regex(R"( in module \S+ at [0-9A-FX]{8}\.)"),
                              " in module M at XXXXXXXX.");
}

std::vector<std::string> ReportLines() {
    std::vector<std::string> Lines;
    std::istringstream Stream(ReplacedAll(StandardErrorBytes(), "\r\n", "\n"));
    for (std::string Line; std::getline(Stream, Line);) {
        Lines.push_back(Line);
    }
    return Lines;
}

TEST_F(Documents, ShowTheReportsTheProgramWrites) {
    const auto InputEndsAtThePrompt = [] { Fake::SetInput({}); };
    const auto NoStandardOutput = [] { Fake::SetMissing(Platform::StandardStream::Output); };
    const ReportCase Cases[] = {
        {{Readme, "^- A failure writes a report", "^  ```$", "^  ```$", 2}, InputEndsAtThePrompt},
        {{EnglishPage, R"(^\.Sh DIAGNOSTICS$)", R"(^\.Bd )", R"(^\.Ed$)"}, NoStandardOutput},
        {{CzechPage, R"(^\.SH DIAGNOSTIKA$)", R"(^\.nf$)", R"(^\.fi$)"}, NoStandardOutput},
        {{WindowsReadme, "^Failures$", ":$", R"(^\S)", 4}, NoStandardOutput},
    };
    for (const ReportCase& Case : Cases) {
        StartFreshRun();
        Case.Cause();
        EXPECT_EQ(RunWholeProgram(), 1);
        const std::vector<std::string> Program = ReportLines();
        const std::vector<DocumentLine> Shown = Block(Case.Place);
        ASSERT_GE(Program.size(), 2u);
        ASSERT_GE(Shown.size(), 2u) << Case.Place.File;
        Compare(Shown[0], "the report's first line", Masked(Shown[0].Text), Masked(Program[0]), false);
        Compare(Shown[1], "the report's message", Shown[1].Text, Program[1]);
    }
}

// A document's list of failure reports, an entry for each message, with the
// lines that tell its cause.
struct ListedFailure {
    DocumentLine Line;
    std::string Message;
    std::string Cause;
};

struct FailureList {
    std::string File;
    std::string From;   // the heading the list stands under
    std::regex Entry;   // its first group is the message
    std::regex Ending;  // the line after the list
};

std::vector<ListedFailure> Listed(const FailureList& List) {
    std::vector<ListedFailure> Entries;
    bool Reached = false;
    for (const DocumentLine& Line : ReadDocument(List.File)) {
        std::smatch Match;
        if (!Reached) {
            Reached = Line.Text == List.From;
        } else if (std::regex_match(Line.Text, Match, List.Entry)) {
            Entries.push_back({Line, Match[1].str(), Line.Text});
        } else if (!Entries.empty() && std::regex_search(Line.Text, List.Ending)) {
            break;
        } else if (!Entries.empty()) {
            Entries.back().Cause += " " + Line.Text;
        }
    }
    for (ListedFailure& Each : Entries) {
        Each.Cause = std::regex_replace(Each.Cause, std::regex(R"(\s+)"), " ");
    }
    return Entries;
}

const FailureList Lists[] = {
    {EnglishPage, ".Sh DIAGNOSTICS", std::regex(R"#(\.It Ql "(.+)")#"), std::regex(R"(^\.El$)")},
    {CzechPage, ".SH DIAGNOSTIKA", std::regex(R"(\.B (.+\.))"), std::regex(R"(^\.PP$)")},
    {WindowsReadme, "Failures", std::regex(R"( {4}((?:I/O error \S+|[A-Z][a-z ]+)\.) {2,}\S.*)"),
     std::regex(R"(^\S)")},
};

// Both manual pages and the Windows readme list the same failures, in the
// same order.
TEST_F(Documents, ListTheSameFailures) {
    const std::vector<ListedFailure> English = Listed(Lists[0]);
    ASSERT_GE(English.size(), 10u);
    EXPECT_EQ(English.front().Message, "I/O error 105.");
    EXPECT_EQ(English.back().Message, "I/O error N.");
    for (const FailureList& Other : {Lists[1], Lists[2]}) {
        const std::vector<ListedFailure> Entries = Listed(Other);
        EXPECT_EQ(Entries.size(), English.size()) << Other.File;
        for (std::size_t Index = 0; Index < std::min(Entries.size(), English.size()); ++Index) {
            EXPECT_EQ(Entries[Index].Message, English[Index].Message)
                << Where(Entries[Index].Line) << " against " << Where(English[Index].Line);
        }
    }
}

std::string MessageFor(std::int32_t Code) {
    std::array<char16_t, 32> Units;
    const std::size_t Length = ConsoleFailureMessage(Code, Units);
    return std::string(Units.begin(), Units.begin() + static_cast<std::ptrdiff_t>(Length)) + ".";
}

std::string OutOfMemoryMessage() {
    StartFreshRun();
    constexpr std::int32_t NotEnoughMemory = 8;  // the system's code
    Fake::FailConversion(NotEnoughMemory);
    EXPECT_EQ(RunWholeProgram(), 1);
    const std::vector<std::string> Lines = ReportLines();
    return Lines.size() >= 2 ? Lines[1] : "(no report)";
}

// Each listed message is the program's for the code the entry gives: in the
// message, or as "(code N)" in its cause; an entry with no code is the
// report of memory run out. A message named for a code in passing is the
// program's too.
TEST_F(Documents, ListTheProgramsMessageForEachCode) {
    const std::regex Numbered(R"(I/O error ([0-9]+)\.)");
    const std::regex CodeOfTheCause(R"(\((?:code|kód) ([0-9]+)\))");
    const std::regex InPassing(R"#("([A-Z][A-Za-z ]+\.)" (?:for code|pro kód) ([0-9]+))#");
    const std::string OutOfMemory = OutOfMemoryMessage();
    for (const FailureList& List : Lists) {
        for (const ListedFailure& Entry : Listed(List)) {
            std::smatch Match;
            if (std::regex_match(Entry.Message, Match, Numbered) ||
                (Entry.Message != "I/O error N." && std::regex_search(Entry.Cause, Match, CodeOfTheCause))) {
                Compare(Entry.Line, "the message for code " + Match[1].str(), Entry.Message,
                        MessageFor(std::stoi(Match[1].str())));
            } else if (Entry.Message == "I/O error N.") {
                Compare(Entry.Line, "the message for a code of no message of its own", Entry.Message,
                        std::regex_replace(MessageFor(12345), std::regex("12345"), "N"));
            } else {
                Compare(Entry.Line, "the message when memory runs out", Entry.Message, OutOfMemory);
            }
            const std::string& Cause = Entry.Cause;
            for (auto Each = std::sregex_iterator(Cause.begin(), Cause.end(), InPassing);
                 Each != std::sregex_iterator(); ++Each) {
                Compare(Entry.Line, "the message for code " + (*Each)[2].str(), (*Each)[1].str(),
                        MessageFor(std::stoi((*Each)[2].str())));
            }
        }
    }
}

// README names the release's files by the version debian/changelog gives.
TEST_F(Documents, NameTheProjectsVersion) {
    int Named = 0;
    for (const DocumentLine& Line : ReadDocument(Readme)) {
        // Three numbers with dots between, as in column-minima_1.0.0-1_amd64.deb.
        const std::regex Version(R"((^|[^0-9.])([0-9]+\.[0-9]+\.[0-9]+)(?![0-9]))");
        for (auto Each = std::sregex_iterator(Line.Text.begin(), Line.Text.end(), Version);
             Each != std::sregex_iterator(); ++Each) {
            ++Named;
            Compare(Line, "the version, debian/changelog's", (*Each)[2].str(), COLUMN_MINIMA_VERSION, false);
        }
    }
    EXPECT_GE(Named, 5);
}

std::string FirstLineOf(const std::string& Path, const std::regex& Wanted) {
    std::ifstream Stream(Path);
    EXPECT_TRUE(Stream.good()) << "cannot read " << Path;
    for (std::string Line; std::getline(Stream, Line);) {
        if (std::regex_search(Line, Wanted)) {
            return Line;
        }
    }
    return "(no such line in " + Path + ")";
}

// The manual pages as this build configured them carry the release's date,
// the newest changelog entry's, and the version.
TEST_F(Documents, DateTheManualPagesByTheRelease) {
    const std::string Signature = FirstLineOf(Source + "/debian/changelog", std::regex("^ -- "));
    std::smatch Date;
    ASSERT_TRUE(std::regex_search(Signature, Date, std::regex(R"(  \w+, ([0-9]+) (\w+) ([0-9]{4}) )")))
        << Signature;
    const std::array<std::string, 12> Months = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
    const auto* const Month = std::find_if(Months.begin(), Months.end(), [&](const std::string& Name) {
        return Name.starts_with(Date[2].str());
    });
    ASSERT_NE(Month, Months.end()) << Signature;
    const int Day = std::stoi(Date[1].str());
    const std::string Number = std::to_string(Month - Months.begin() + 101).substr(1);
    EXPECT_EQ(FirstLineOf(Build + "/column-minima.1", std::regex(R"(^\.Dd )")),
              ".Dd " + *Month + " " + std::to_string(Day) + ", " + Date[3].str());
    EXPECT_EQ(FirstLineOf(Build + "/column-minima.cs.1", std::regex(R"(^\.TH )")),
              ".TH COLUMN-MINIMA 1 " + Date[3].str() + "-" + Number + "-" +
                  std::to_string(Day + 100).substr(1) + " \"column-minima " + COLUMN_MINIMA_VERSION +
                  "\" \"Příkazy pro uživatele\"");
}

}  // namespace
