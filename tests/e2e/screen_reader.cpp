/*
 * Turns the bytes a program wrote to a terminal into the text its screen shows, by way of a Python
 * child process and two pipes. The constructor starts the child with the screen's size, and each
 * later request sends it only the bytes it has not had, then blocks for one answer. The child
 * keeps the screen between requests, so callers must pass the whole output each time, with its
 * earlier part unchanged.
 */
#include "e2e/screen_reader.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Debian's own Python, which the Debian package of the emulator is for.
constexpr const char* Python = "/usr/bin/python3";

// Takes each request, a byte count on a line and that many more bytes the
// terminal got, and answers with the screen's text the same way.
constexpr const char* EmulatorScript = R"(
import sys, pyte
rows, columns = int(sys.argv[1]), int(sys.argv[2])
screen = pyte.Screen(columns, rows)
stream = pyte.ByteStream(screen)
requests, answers = sys.stdin.buffer, sys.stdout.buffer
for count in requests:
    stream.feed(requests.read(int(count)))
    lines = [line.rstrip() for line in screen.display]
    row, column = screen.cursor.y, screen.cursor.x
    lines[row] = lines[row].ljust(column)
    while len(lines) > row + 1 and not lines[-1]:
        lines.pop()
    text = "\n".join(lines).encode()
    answers.write(b"%d\n" % len(text) + text)
    answers.flush()
)";

std::runtime_error Failure(const std::string& What) {
    return std::runtime_error("no screen from the terminal emulator (" + std::string(Python) +
                              " with package python3-pyte): " + What);
}

}  // namespace

ScreenReader::ScreenReader(int Rows, int Columns) {
    int Requests[2];
    int Answers[2];
    if (pipe2(Requests, O_CLOEXEC) != 0) {
        throw Failure(std::strerror(errno));
    }
    if (pipe2(Answers, O_CLOEXEC) != 0) {
        // Closing the first pipe may overwrite errno, so the reason is saved first.
        const int Error = errno;
        close(Requests[0]);
        close(Requests[1]);
        throw Failure(std::strerror(Error));
    }
    try {
        Emulator = std::make_unique<ChildProcess>(
            Launch{.Executed = Python,
                   .Arguments = {Python, "-c", EmulatorScript, std::to_string(Rows), std::to_string(Columns)},
                   .Descriptors = {{0, Requests[0]}, {1, Answers[1]}, {2, 2}}});
    } catch (const std::runtime_error& Error) {
        // The destructor does not run when a constructor throws, so all four ends are closed here.
        for (const int Descriptor : {Requests[0], Requests[1], Answers[0], Answers[1]}) {
            close(Descriptor);
        }
        throw Failure(Error.what());
    }
    // If the answers' write end stayed open here, a read after the emulator's death would wait
    // forever instead of meeting end of file.
    close(Requests[0]);
    close(Answers[1]);
    ToEmulator = fdopen(Requests[1], "w");
    FromEmulator = fdopen(Answers[0], "r");
}

ScreenReader::~ScreenReader() {
    // The end of its requests ends the emulator.
    for (std::FILE* Stream : {ToEmulator, FromEmulator}) {
        if (Stream != nullptr) {
            std::fclose(Stream);
        }
    }
    if (Emulator) {
        Emulator->WaitUntil(In(std::chrono::seconds(10)));
    }
}

std::string ScreenReader::Text(std::string_view Written) {
    if (ToEmulator == nullptr || FromEmulator == nullptr) {
        throw Failure("no pipes to it");
    }
    // With 5 bytes fed and 8 written, the last 3 go out. With nothing new, a count of 0 still
    // fetches the screen.
    const std::string_view Unfed = Written.substr(std::min(Fed, Written.size()));
    // A gone emulator must fail the request, not end the tests.
    const sighandler_t OldHandler = std::signal(SIGPIPE, SIG_IGN);
    // Without the flush the request could stay in the stream's buffer while the read below waits
    // for its answer.
    const bool Sent = std::fprintf(ToEmulator, "%zu\n", Unfed.size()) > 0 &&
                      std::fwrite(Unfed.data(), 1, Unfed.size(), ToEmulator) == Unfed.size() &&
                      std::fflush(ToEmulator) == 0;
    std::signal(SIGPIPE, OldHandler);
    if (!Sent) {
        throw Failure("it took no more bytes");
    }
    Fed = Written.size();
    char Count[32];
    if (std::fgets(Count, sizeof Count, FromEmulator) == nullptr) {
        throw Failure("it gave no answer");
    }
    // For the answer "5\nhello", fgets has taken the count and its LF, so exactly 5 bytes remain
    // to read; a blank screen answers 0.
    std::string Screen(std::strtoul(Count, nullptr, 10), '\0');
    if (std::fread(Screen.data(), 1, Screen.size(), FromEmulator) != Screen.size()) {
        throw Failure("its answer was cut short");
    }
    return Screen;
}
