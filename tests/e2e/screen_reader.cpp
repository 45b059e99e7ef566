#include "e2e/screen_reader.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Debian's own Python, which the Debian package of the emulator is for.
constexpr const char* Python = "/usr/bin/python3";

constexpr const char* Emulator = R"(
import sys, pyte
rows, columns = int(sys.argv[1]), int(sys.argv[2])
screen = pyte.Screen(columns, rows)
pyte.ByteStream(screen).feed(sys.stdin.buffer.read())
lines = [line.rstrip() for line in screen.display]
row, column = screen.cursor.y, screen.cursor.x
lines[row] = lines[row].ljust(column)
while len(lines) > row + 1 and not lines[-1]:
    lines.pop()
sys.stdout.write("\n".join(lines))
)";

std::runtime_error Failure(const std::string& What) {
    return std::runtime_error("no screen from the terminal emulator: " + What);
}

}  // namespace

std::string ScreenText(std::string_view Written, int Rows, int Columns) {
    int Input[2];
    int Output[2];
    if (pipe2(Input, O_CLOEXEC) != 0 || pipe2(Output, O_CLOEXEC) != 0) {
        throw Failure(std::strerror(errno));
    }
    const std::string RowCount = std::to_string(Rows);
    const std::string ColumnCount = std::to_string(Columns);
    const pid_t Child = fork();
    if (Child < 0) {
        const int Error = errno;
        for (const int End : {Input[0], Input[1], Output[0], Output[1]}) {
            close(End);
        }
        throw Failure(std::strerror(Error));
    }
    if (Child == 0) {
        dup2(Input[0], STDIN_FILENO);
        dup2(Output[1], STDOUT_FILENO);
        execl(Python, Python, "-c", Emulator, RowCount.c_str(), ColumnCount.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(Input[0]);
    close(Output[1]);
    // The emulator reads all its input before it writes: no pipe fills up
    // on both sides at once.
    const sighandler_t OldHandler = signal(SIGPIPE, SIG_IGN);
    while (!Written.empty()) {
        const ssize_t Count = write(Input[1], Written.data(), Written.size());
        if (Count < 0 && errno == EINTR) {
            continue;
        }
        if (Count <= 0) {
            break;  // the emulator is gone; its status tells why
        }
        Written.remove_prefix(static_cast<std::size_t>(Count));
    }
    signal(SIGPIPE, OldHandler);
    close(Input[1]);
    std::string Text;
    char Block[4096];
    for (ssize_t Count; (Count = read(Output[0], Block, sizeof Block)) != 0;) {
        if (Count > 0) {
            Text.append(Block, static_cast<std::size_t>(Count));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(Output[0]);
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        throw Failure(std::string(Python) + " with pyte (package python3-pyte) did not run");
    }
    return Text;
}
