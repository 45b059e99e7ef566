// The program on a pseudo-terminal, a character device as a user's console
// is: every statement must be on the screen as soon as it ends, and Enter
// at each pause must move the run on.
//
// The terminal keeps its usual modes (line editing, Enter sent as CR and
// read as LF, LF written as CR LF) except for echo, which is switched off in
// the child so that the screen holds only what the program writes. Each LF
// the program writes thus shows as CR LF: its CR LF line end as CR CR LF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "e2e/program_runner.h"
#include "e2e/screen_reader.h"
#include "support/child_process.h"
#include "support/dialogue.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the terminal shows for bytes the program writes.
std::string OnScreen(std::string_view Written) {
    std::string Shown;
    for (const char Byte : Written) {
        if (Byte == '\n') {
            Shown += '\r';
        }
        Shown += Byte;
    }
    return Shown;
}

// How long the program may take to show what it must, however busy the
// machine: a passing run waits only as long as the program takes.
constexpr auto Patience = 30000ms;

// The terminal's size, for a screen that holds a whole small run.
constexpr int TerminalRows = 50;
constexpr int TerminalColumns = 200;

class TerminalSession {
public:
    explicit TerminalSession(const std::string& Program) {
        // Through the launcher, if any.
        const std::vector<std::string> Command = StartCommand(DefaultLauncher(), Program);
        winsize Size{};
        Size.ws_row = TerminalRows;
        Size.ws_col = TerminalColumns;
        int Own = -1;  // the program's side
        if (openpty(&Terminal, &Own, nullptr, nullptr, &Size) != 0) {
            StartError = std::strerror(errno);
            return;
        }
        fcntl(Terminal, F_SETFD, FD_CLOEXEC);
        fcntl(Own, F_SETFD, FD_CLOEXEC);
        Child.emplace(Launch{.Executed = Command.front(),
                             .Arguments = Command,
                             .Descriptors = {{0, Own}, {1, Own}, {2, Own}},
                             .ControllingTerminal = Own,
                             .Prepare = [] {
                                 termios Modes;
                                 tcgetattr(STDIN_FILENO, &Modes);
                                 Modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                                 return tcsetattr(STDIN_FILENO, TCSANOW, &Modes) == 0;
                             }});
        // Only the program holds its side: the terminal hangs up as it ends.
        close(Own);
    }

    ~TerminalSession() {
        Child.reset();
        if (Terminal >= 0) {
            close(Terminal);
        }
    }

    bool Started() const { return Child.has_value() && Terminal >= 0; }

    void Type(std::string_view Keys) {
        while (!Keys.empty()) {
            const ssize_t Count = write(Terminal, Keys.data(), Keys.size());
            if (Count < 0 && errno != EINTR) {
                ADD_FAILURE() << "cannot type: " << std::strerror(errno);
                return;
            }
            Keys.remove_prefix(Count > 0 ? static_cast<std::size_t>(Count) : 0);
        }
    }

    // Reads what the screen shows until it holds Count bytes, or Limit has
    // passed, or the terminal is closed; false unless it got that far.
    bool ShowsAtLeast(std::size_t Count, std::chrono::milliseconds Limit = Patience) {
        const auto Deadline = Clock::now() + Limit;
        while (Screen.size() < Count && ReadSome(Deadline)) {
        }
        return Screen.size() >= Count;
    }

    // Watches the screen for a while, to see that nothing more comes.
    void Watch(std::chrono::milliseconds Period) {
        const auto Deadline = Clock::now() + Period;
        while (ReadSome(Deadline)) {
        }
    }

    bool StillRunning() {
        if (const std::optional<int> Status = Child ? Child->Status() : std::nullopt; Status) {
            ExitStatus = *Status;
        }
        return ExitStatus == NotEnded;
    }

    // The exit status once the program has ended, waiting at most Limit.
    int EndsWithin(std::chrono::milliseconds Limit) {
        const auto Deadline = Clock::now() + Limit;
        while (StillRunning() && Clock::now() < Deadline) {
            ReadSome(std::min(Deadline, Clock::now() + 20ms));
        }
        Watch(50ms);  // anything left on the screen
        return ExitStatus;
    }

    std::string Screen;
    std::string StartError;  // why no terminal could be had
    static constexpr int NotEnded = -2;

private:
    // One read of whatever the terminal has, waiting until Deadline; false
    // when the time is up or the program's side is gone.
    bool ReadSome(Clock::time_point Deadline) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        if (Left <= 0ms) {
            return false;
        }
        pollfd Entry{Terminal, POLLIN, 0};
        const int Ready = poll(&Entry, 1, static_cast<int>(Left.count()));
        if (Ready <= 0) {
            return Ready < 0 && errno == EINTR;
        }
        char Block[4096];
        const ssize_t Count = read(Terminal, Block, sizeof Block);
        if (Count <= 0) {
            return false;  // EIO once the program has closed its side
        }
        Screen.append(Block, static_cast<std::size_t>(Count));
        return true;
    }

    std::optional<ChildProcess> Child;
    int Terminal = -1;
    int ExitStatus = NotEnded;
};

// The two parts of the listing as the screen shows them, values left open.
std::string MatrixShape(std::size_t Rows, std::size_t Columns) {
    const std::string Listing = ListingShape(Rows, Columns);
    return OnScreen(Listing.substr(0, Listing.find("Vektor ")));
}

std::string VectorShape(std::size_t Columns) {
    const std::string Listing = ListingShape(1, Columns);
    return OnScreen(Listing.substr(Listing.find("Vektor ")));
}

testing::AssertionResult ShowsShape(const std::string& Text, const std::string& Shape) {
    if (Text.size() != Shape.size()) {
        return testing::AssertionFailure() << Text.size() << " bytes where " << Shape.size() << " belong";
    }
    return FollowsShape(Text, Shape);
}

class OnATerminal : public testing::Test {
protected:
    void SetUp() override {
        if (RunsWindowsProgram()) {
            GTEST_SKIP() << "Wine's console draws a screen on the terminal rather than passing the bytes "
                            "through (OnAWindowsConsole reads that screen), and ends input with Ctrl-Z and "
                            "Enter, not Ctrl-D";
        }
    }
};

class Terminal : public OnATerminal, public testing::WithParamInterface<std::pair<int, int>> {};

// How long the program is watched at a wait to see that nothing more comes.
// On a busy machine this only makes the watch less sharp, never wrong.
constexpr auto Quiet = 300ms;

TEST_P(Terminal, ShowsEachStatementAtOnceAndEnterMovesOn) {
    const auto [Rows, Columns] = GetParam();
    TerminalSession Session(ProgramUnderTest());
    ASSERT_TRUE(Session.Started()) << "no pseudo-terminal: " << Session.StartError;

    // Nothing typed yet: the prompt is on the screen, and the program waits.
    ASSERT_TRUE(Session.ShowsAtLeast(RowPrompt.size())) << Session.Screen;
    Session.Watch(Quiet);
    EXPECT_EQ(Session.Screen, RowPrompt);
    EXPECT_TRUE(Session.StillRunning());

    // A wrong entry: the message and the prompt again, before more is typed.
    std::string Expected = RowPrompt + OnScreen(WrongEntry) + RowPrompt;
    Session.Type("abc\r");
    ASSERT_TRUE(Session.ShowsAtLeast(Expected.size())) << Session.Screen;
    Session.Watch(Quiet);
    EXPECT_EQ(Session.Screen, Expected);

    Expected += ColumnPrompt;
    Session.Type(std::to_string(Rows) + "\r");
    ASSERT_TRUE(Session.ShowsAtLeast(Expected.size())) << Session.Screen;
    Session.Watch(Quiet);
    EXPECT_EQ(Session.Screen, Expected);

    // The whole matrix listing is on the screen while the first pause waits;
    // after Enter, the vector listing while the final pause waits.
    const std::pair<std::string, std::string> Steps[] = {
        {std::to_string(Columns) + "\r",
         MatrixShape(static_cast<std::size_t>(Rows), static_cast<std::size_t>(Columns))},
        {"\r", VectorShape(static_cast<std::size_t>(Columns))},
    };
    for (const auto& [Typed, Shape] : Steps) {
        Session.Type(Typed);
        ASSERT_TRUE(Session.ShowsAtLeast(Expected.size() + Shape.size()))
            << Session.Screen.substr(Expected.size());
        Session.Watch(Quiet);
        EXPECT_TRUE(ShowsShape(Session.Screen.substr(Expected.size()), Shape));
        EXPECT_TRUE(Session.StillRunning());
        Expected = Session.Screen;
    }

    // Enter again: the run ends, with nothing more written.
    Session.Type("\r");
    EXPECT_EQ(Session.EndsWithin(Patience), 0);
    EXPECT_EQ(Session.Screen, Expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, Terminal, testing::Values(std::pair{3, 4}, std::pair{100, 100}),
    [](const auto& Info) {
        return std::to_string(Info.param.first) + "x" + std::to_string(Info.param.second);
    });
// clang-format on

// The end-of-file key at the row prompt is end of input: the entry cannot
// get a number any more, so the run ends with the report on the screen.
TEST_F(OnATerminal, EndOfFileKeyAtThePromptEndsTheRun) {
    TerminalSession Session(ProgramUnderTest());
    ASSERT_TRUE(Session.Started()) << "no pseudo-terminal: " << Session.StartError;
    ASSERT_TRUE(Session.ShowsAtLeast(RowPrompt.size())) << Session.Screen;
    Session.Type("\x04");
    EXPECT_EQ(Session.EndsWithin(Patience), 1);
    const std::regex Report(RowPrompt + "Exception EInOutError in module " + RegexEscaped(ProgramFileName()) +
                            " at [0-9A-F]{8}\\.\r\r\nRead beyond end of file\\.\r\r\n\r\r\n");
    EXPECT_TRUE(std::regex_match(Session.Screen, Report)) << Session.Screen;
}

// Under Wine a Windows program's console draws a screen on the terminal
// rather than passing the program's bytes through, and echoes what is typed
// itself: what counts is what the screen shows, the dialogue as a user sees
// it, entries included.
class OnAWindowsConsole : public testing::Test {
protected:
    void SetUp() override {
        if (!RunsWindowsProgram()) {
            GTEST_SKIP()
                << "a Linux program's bytes reach the terminal as they are: the Terminal tests compare "
                   "them";
        }
    }
};

// A Windows console's CR LF line ends as the ends of the screen's rows.
std::string AsRows(std::string Text) {
    for (std::size_t End; (End = Text.find("\r\n")) != std::string::npos;) {
        Text.replace(End, 2, "\n");
    }
    return Text;
}

// Wine starts a console of its own, and a separate process reads the screen.
constexpr auto ScreenPatience = 60000ms;

// Reads the terminal until its screen shows Shape whole, or the time is up,
// or the terminal is closed.
testing::AssertionResult ScreenReaches(TerminalSession& Session, ScreenReader& Reader,
                                       const std::string& Shape) {
    const auto Deadline = Clock::now() + ScreenPatience;
    std::string Shown = Reader.Text(Session.Screen);
    while (!ShowsShape(Shown, Shape)) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now());
        if (Left <= 0ms || !Session.ShowsAtLeast(Session.Screen.size() + 1, Left)) {
            return testing::AssertionFailure() << ShowsShape(Shown, Shape).message() << "; the screen shows\n"
                                               << Shown << "\nwhere it should show\n"
                                               << Shape;
        }
        Shown = Reader.Text(Session.Screen);
    }
    return testing::AssertionSuccess();
}

TEST_F(OnAWindowsConsole, ShowsEachStatementAtOnceAndEnterMovesOn) {
    const std::string Listing = AsRows(ListingShape(3, 4));
    const std::size_t VectorStart = Listing.find("Vektor ");
    // What is typed at each wait, and what the screen then shows below what
    // it showed: the echo of the entry, and the program's statement up to
    // its next wait.
    const std::pair<std::string, std::string> Steps[] = {
        {"", RowPrompt},
        {"abc\r", "abc\n" + AsRows(WrongEntry) + RowPrompt},
        {"3\r", "3\n" + ColumnPrompt},
        {"4\r", "4\n" + Listing.substr(0, VectorStart)},
        {"\r", "\n" + Listing.substr(VectorStart)},
    };
    // The emulator first, so that it holds nothing of the terminal.
    ScreenReader Reader(TerminalRows, TerminalColumns);
    TerminalSession Session(ProgramUnderTest());
    ASSERT_TRUE(Session.Started()) << "no pseudo-terminal: " << Session.StartError;
    std::string Expected;
    for (const auto& [Typed, Statement] : Steps) {
        Session.Type(Typed);
        Expected += Statement;
        // Nothing more is typed: the statement must be on the screen while
        // the program waits.
        ASSERT_TRUE(ScreenReaches(Session, Reader, Expected))
            << "after typing " << testing::PrintToString(Typed);
        Session.Watch(Quiet);
        EXPECT_TRUE(ShowsShape(Reader.Text(Session.Screen), Expected));
        EXPECT_TRUE(Session.StillRunning());
    }

    // Enter at the last pause ends the run, with nothing more on the screen
    // than its echo.
    Session.Type("\r");
    EXPECT_EQ(Session.EndsWithin(ScreenPatience), 0);
    EXPECT_TRUE(ScreenReaches(Session, Reader, Expected + "\n"));
}

}  // namespace
