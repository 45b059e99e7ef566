"""The page's rows: each opens the page from its file, types as a person
types, and waits on what the page shows, each wait bounded; it fails with
what the screen held. Each row runs in each of three engines, each Debian's
own package, so that nothing is downloaded: chromium (headless, through
chromedriver and python3-selenium), WebKitGTK (its MiniBrowser through
WebKitWebDriver, on an Xvfb display) and firefox-esr (headless, through its
own WebDriver BiDi and python3-websockets); page.py tells what a row may do.
The rows of one engine a run, every row or those named, in turn:

    /usr/bin/python3 page_test.py ENGINE PAGE [ROW...]
    /usr/bin/python3 page_test.py --list ENGINE
    /usr/bin/python3 page_test.py --rows

The rows share one browser, each in a fresh tab of its own; a row in
another language, or after a row that failed, starts a fresh browser. The
outcome of each row is printed and, where GTEST_OUTPUT names a file (as
GoogleTest reads it, xml:PATH), written there in GoogleTest's report, after
each row, so that a run cut short keeps the rows it ran; --list writes the
rows there as GoogleTest lists its cases, so that a row the run did not
report counts as failed; --rows prints their names for the build. The exit
status is 1 when a row failed, 77 (a skip, as ctest's SKIP_RETURN_CODE reads
it) when every row skipped, else 0.

COLUMN_MINIMA_PAGE, where set, names the page in place of PAGE: the
release's, for instance. COLUMN_MINIMA_CHECK_PLACES names the list of the
places the build gave the checks, which the build writes beside its page.
A row that its engine cannot do skips with the reason.

The accessibility rows run axe-core, the one file the tests take from
outside Debian's archive: the npm package pinned in tests/web/package.json
and package-lock.json, which the build installs with `npm ci`
(COLUMN_MINIMA_AXE names its axe.min.js)."""

import contextlib
import json
import os
import re
import signal
import socket
import sys
import threading
import time
import traceback
from xml.etree import ElementTree

from page import ENDED, PATIENCE, Failure, Keys, Skip

# Each engine's page, imported only where the row runs: listing the rows
# (--rows, as the build does) needs no browser.
ENGINES = {
    "chromium": ("selenium_pages", "ChromiumPage"),
    "webkit": ("selenium_pages", "WebKitPage"),
    "firefox": ("firefox_page", "FirefoxPage"),
}

ROW_PROMPT = "Zadej Pocet radku: "
COLUMN_PROMPT = "Zadej Pocet sloupcu: "
REFUSAL = "Chyba - znova"
MATRIX_HEADER = "Matice A"
# The page's own words that rows read, in each of its languages.
RUN_MARK = {"en-US": "Run %d", "cs": "Běh %d"}
NOT_STARTED = {"en-US": "The run could not start.", "cs": "Běh se nepodařilo spustit."}
STOPPED = {"en-US": "The run stopped.", "cs": "Běh se zastavil."}
# What the page says of a start or a run that failed, in words of its own.
NO_WEBASSEMBLY = {"en-US": "The program could not start: this browser runs no WebAssembly. "
                           "Open the page in a browser that does."}
NOT_LOADED = {"en-US": "The program could not start: the browser could not load its WebAssembly module."}
FAILED = {"en-US": "The program stopped: its WebAssembly module failed while running. What it wrote stays above."}
# The colour of standard error, which a failure to start shares.
REPORT_COLOUR = "rgb(255, 138, 128)"
VECTOR_HEADER = "Vektor Sloupcova minima"

# A skip's exit status, as ctest's SKIP_RETURN_CODE reads it.
SKIPPED = 77


def check(condition, message):
    if not condition:
        raise Failure(message)


def matrix_rows(screen, rows, columns):
    """The values of the listed matrix, row by row, each line checked."""
    start = screen.index(MATRIX_HEADER + "\n") + len(MATRIX_HEADER) + 1
    lines = screen[start:].split("\n")[:rows]
    matrix = []
    for line in lines:
        check(re.fullmatch(r"( [ \d]\d,)" + "{%d}" % columns, line) is not None, "a matrix line: %r" % line)
        values = [int(value) for value in line.split(",")[:-1]]
        check(all(1 <= value <= 50 for value in values), "a value outside 1 to 50: %r" % line)
        matrix.append(values)
    return matrix


def listed_minima(screen, columns):
    start = screen.index(VECTOR_HEADER + "\n") + len(VECTOR_HEADER) + 1
    line = screen[start:].split("\n")[0]
    check(re.fullmatch(r"( {1,3}\d{1,2})" + "{%d}" % columns, line) is not None, "the minima: %r" % line)
    return [int(value) for value in line.split()]


def run_to_the_matrix(page, rows, columns):
    page.wait_for_text(ROW_PROMPT)
    page.enter(str(rows))
    page.wait_for_text(COLUMN_PROMPT)
    page.enter(str(columns))
    page.wait("the matrix's %d lines" % rows,
              lambda: MATRIX_HEADER in page.screen()
              and page.screen().split(MATRIX_HEADER + "\n")[1].count("\n") >= rows)
    return matrix_rows(page.screen(), rows, columns)


def expect_minima_of(page, matrix):
    page.wait_for_text(VECTOR_HEADER)
    page.wait("the minima's line end", lambda: page.screen().split(VECTOR_HEADER + "\n")[1].endswith("\n"))
    minima = [min(column) for column in zip(*matrix)]
    check(listed_minima(page.screen(), len(minima)) == minima, "minima of %r" % matrix)


def start_a_new_run(page):
    """Enter once the run has ended: a new run below the earlier ones."""
    before = len(page.runs())
    page.enter()
    page.wait("a new run", lambda: page.screen() == ROW_PROMPT and page.status() == "")
    check(len(page.runs()) == min(before + 1, 10), "%d runs after %d" % (len(page.runs()), before))


def expect_a_whole_pasted_run(page, rows, columns, typed, pasted=True):
    """A run whose lines were all pasted at its first prompt: the paste
    echoed at once, as a terminal echoes it, and then the whole dialogue.
    Or, not pasted, the same lines typed, each where the run waits for it."""
    page.wait_for_status(0)
    screen = page.screen()
    lines = typed.split("\n")
    head = (ROW_PROMPT + typed + COLUMN_PROMPT if pasted
            else ROW_PROMPT + lines[0] + "\n" + COLUMN_PROMPT + lines[1] + "\n") + MATRIX_HEADER + "\n"
    check(screen.startswith(head), "the run: %r" % screen)
    matrix = matrix_rows(screen, rows, columns)
    minima = [min(column) for column in zip(*matrix)]
    pause = "" if pasted else "\n"
    check(screen == head + "".join(line + "\n" for line in screen[len(head):].split("\n")[:rows]) + pause
          + VECTOR_HEADER + "\n" + "".join("%4d" % value for value in minima) + "\n" + pause,
          "the run: %r" % screen)


# The rows, by the name ctest gives each.

def zero_is_refused(page):
    page.wait_for_text(ROW_PROMPT)
    # A click on the console gives the input line the focus back.
    page.script("document.activeElement.blur()")
    page.click("console")
    check(page.script("return document.activeElement.id") == "line", "the click left the focus elsewhere")
    # A digit typed and taken back with Backspace is never handed over.
    page.type("9", Keys.BACKSPACE)
    page.enter("0")
    page.wait_for_text(ROW_PROMPT, 2)
    check(page.screen() == ROW_PROMPT + "0\n" + REFUSAL + "\n" + ROW_PROMPT, repr(page.screen()))
    # A browser that prefers a language the page does not speak gets its
    # English words.
    check(page.script("return document.documentElement.lang") == "en", "the page's language for German")


zero_is_refused.language = "de"


def three_by_five(page):
    matrix = run_to_the_matrix(page, 3, 5)
    check(len(matrix) == 3 and all(len(row) == 5 for row in matrix), repr(matrix))
    page.enter()
    expect_minima_of(page, matrix)


def shows_each_text_before_it_waits(page):
    page.wait_for_text(ROW_PROMPT)
    check(page.screen() == ROW_PROMPT, "before anything is typed: %r" % page.screen())
    run_to_the_matrix(page, 3, 5)
    check(VECTOR_HEADER not in page.screen() and page.status() == "", "past the pause: " + page.screen())
    page.enter()
    page.wait_for_text(VECTOR_HEADER)
    expect_minima_of(page, matrix_rows(page.screen(), 3, 5))
    check(page.status() == "", "past the last pause: " + page.status())


def pauses_end_with_status_zero(page):
    run_to_the_matrix(page, 3, 5)
    page.enter()
    page.wait_for_text(VECTOR_HEADER)
    page.enter()
    page.wait_for_status(0)
    check(page.errors() == "", "standard error: %r" % page.errors())
    # The run takes no more input: the input line is gone with it.
    check(not page.displayed("line"), "the input line is still there")


def place_the_build_gave(page, source, after):
    """The place the build gave the check in source that stands on the line
    after the line holding after, as a report shows it: the source's number
    from the list the build wrote (COLUMN_MINIMA_CHECK_PLACES, else
    check_places.txt beside the page), then the line."""
    default = os.path.join(os.path.dirname(page.url[len("file://"):]), "check_places.txt")
    with open(os.environ.get("COLUMN_MINIMA_CHECK_PLACES", default), encoding="utf-8") as listed:
        numbers = {path: int(number) for number, path in (line.split() for line in listed)}
    check(source in numbers, "the build numbered no %s" % source)
    with open(os.path.join(os.path.dirname(__file__), "..", "..", source), encoding="utf-8") as text:
        lines = text.read().split("\n")
    checks = [index + 2 for index, line in enumerate(lines[:-1])
              if after in line and lines[index + 1].strip() == "CheckConsoleError();"]
    check(len(checks) == 1, "%s holds %d checks after %r" % (source, len(checks), after))
    return "%04d%04d" % (numbers[source], checks[0])


def end_of_input_at_a_prompt(page):
    page.wait_for_text(ROW_PROMPT)
    page.end_input()
    page.wait_for_status(1)
    report = re.fullmatch(r"Exception EInOutError in module column-minima at ([0-9A-F]{8})\.\n"
                          r"Read beyond end of file\.\n\n", page.errors())
    check(report is not None, "the report: %r" % page.errors())
    # The report is English in a Czech dialogue, and says so, in a colour of
    # its own.
    check(page.script(
        "return Array.from(document.querySelectorAll('#console .error'))"
        ".every(Piece => Piece.lang === 'en' && getComputedStyle(Piece).color === %s)" % json.dumps(REPORT_COLOUR)),
        "the report is not marked English in its colour")
    # The digits are the place the build gave the check that found the end.
    place = place_the_build_gave(page, "src/console/dimension_entry.cpp", "ReadBeyondEndOfFile);")
    check(report.group(1) == place, "the digits %s, not the check's place %s" % (report.group(1), place))


def the_button_ends_input_in_every_run(page):
    for run in (1, 2):
        page.wait_for_text(ROW_PROMPT)
        page.click("end")
        page.wait_for_status(1)
        check("Read beyond end of file." in page.errors(), "run %d, the report: %r" % (run, page.errors()))
        # The report is English in a page whose words are Czech, and says so.
        languages = page.script("const Parts = document.querySelectorAll('#console .part');"
                                "return [document.documentElement.lang].concat(Array.from("
                                "Parts[Parts.length - 1].querySelectorAll('.error'), Piece => Piece.lang))")
        check(languages[0] == "cs" and len(languages) > 1 and set(languages[1:]) == {"en"},
              "the page's language and the report's: %r" % languages)
        if run == 1:
            start_a_new_run(page)


# In Czech, where the report's English stands apart.
the_button_ends_input_in_every_run.language = "cs"


def a_piece_ended_within_a_line_goes_without_its_line_end(page):
    page.wait_for_text(ROW_PROMPT)
    page.type("1")
    page.end_input()
    page.enter("0")
    page.wait_for_text(COLUMN_PROMPT)
    page.enter("2")
    page.wait_for_text(MATRIX_HEADER)
    matrix_rows(page.screen(), 10, 2)


# The program reads its input 128 bytes at a time. Lines whose bytes that
# matter (a digit of the entry, the line end) stand on a read's last place,
# the 128th byte and the 256th; a line of exactly 128 bytes, its line end
# last, leaves nothing behind it. Each run typed or pasted, or both: the
# lines for rows and columns, and the matrix they give.
READ = 128
LINES_ACROSS_READS = [
    # 300 blanks and a number: three reads, and nothing cut.
    (" " * 300 + "4", "2", 4, 2, ("typed",)),
    # A line of 128 bytes, its line end the first read's last byte; the
    # columns' digit the first read's last byte, its line end the second's.
    (" " * (READ - 2) + "4", " " * (READ - 1) + "3" + " " * (READ - 1), 4, 3, ("typed", "pasted")),
    # A line of 128 bytes again; the columns' digit the second read's last
    # byte.
    (" " * (READ - 2) + "2", " " * (2 * READ - 1) + "5", 2, 5, ("pasted",)),
]


def a_long_line_is_handed_over_whole(page):
    for number, (rows_line, columns_line, rows, columns, ways) in enumerate(LINES_ACROSS_READS):
        for way in ways:
            if number or way == "pasted":
                start_a_new_run(page)
            page.wait_for_text(ROW_PROMPT)
            if way == "typed":
                page.enter(rows_line)
                page.wait_for_text(COLUMN_PROMPT)
                page.enter(columns_line)
                page.wait_for_text(MATRIX_HEADER)
                page.enter()
                page.wait_for_text(VECTOR_HEADER)
                page.enter()
            else:
                page.paste(rows_line + "\n" + columns_line + "\n\n\n")
            # Whatever the program was handed shows in what it asks and
            # lists: a byte lost, doubled or made up, or an end of input
            # made up, and the run differs.
            expect_a_whole_pasted_run(page, rows, columns, rows_line + "\n" + columns_line + "\n\n\n",
                                      way == "pasted")


def hundred_by_hundred(page):
    matrix = run_to_the_matrix(page, 100, 100)
    check(len(matrix) == 100, "%d lines" % len(matrix))
    # A 400-character line stays one line, and the console scrolls sideways.
    check(page.script("const Console = document.getElementById('console');"
                      "return Console.scrollWidth > Console.clientWidth"), "no sideways scroll")
    page.enter()
    expect_minima_of(page, matrix)


def the_end_of_a_long_run_is_in_view(page):
    # A whole 100 by 100 run pasted at once: the run ends without a wait,
    # and its last line is still in the console's visible part.
    page.wait_for_text(ROW_PROMPT)
    page.paste("100\n100\n\n\n")
    page.wait_for_status(0)
    view = page.script("""
        const Console = document.getElementById('console');
        const Parts = Console.querySelectorAll('.part');
        const Texts = document.createTreeWalker(Parts[Parts.length - 1], NodeFilter.SHOW_TEXT);
        let Last = null;
        while (Texts.nextNode()) if (Texts.currentNode.data.trim() !== '') Last = Texts.currentNode;
        const Start = Last.data.trimEnd().lastIndexOf('\\n') + 1;
        const Character = document.createRange();
        Character.setStart(Last, Start);
        Character.setEnd(Last, Start + 1);
        const Box = Character.getBoundingClientRect();
        const Frame = Console.getBoundingClientRect();
        const Top = Frame.top + Console.clientTop, Left = Frame.left + Console.clientLeft;
        return [Character.toString(), Box.top >= Top && Box.bottom <= Top + Console.clientHeight
                && Box.left >= Left && Box.right <= Left + Console.clientWidth,
                Console.scrollHeight > Console.clientHeight];""")
    check(view[2], "the run fits the console: nothing to scroll")
    check(view[1], "the last line, from %r, is out of the console's view" % view[0])


def the_matrix_is_copied_as_shown(page):
    # The matrix's lines selected with the pointer, from the first
    # character of the first to the last of the last: the click that ends
    # the selection leaves it be (the input line takes the focus only from a
    # click that selects nothing), and a copy of it is the matrix as shown.
    matrix = run_to_the_matrix(page, 3, 5)
    start, end, shown = page.script("""
        const Parts = document.querySelectorAll('#console .part');
        const Texts = document.createTreeWalker(Parts[Parts.length - 1], NodeFilter.SHOW_TEXT);
        while (Texts.nextNode() && !Texts.currentNode.data.includes(%s));
        const Text = Texts.currentNode, Begin = Text.data.indexOf(%s) + %d;
        const End = Text.data.split('\\n').slice(0, Text.data.slice(0, Begin).split('\\n').length - 1 + 3)
          .join('\\n').length;
        const Point = (At, Side) => {
          const Character = document.createRange();
          Character.setStart(Text, At);
          Character.setEnd(Text, At + 1);
          const Box = Character.getBoundingClientRect();
          return [Math.round(Side ? Box.right - 2 : Box.left + 2), Math.round((Box.top + Box.bottom) / 2)];
        };
        return [Point(Begin, false), Point(End - 1, true), Text.data.slice(Begin, End)];""" % (
        json.dumps(MATRIX_HEADER + "\n"), json.dumps(MATRIX_HEADER + "\n"), len(MATRIX_HEADER) + 1))
    check(matrix_rows(MATRIX_HEADER + "\n" + shown, 3, 5) == matrix and shown.count("\n") == 2, "shown: %r" % shown)
    page.drag(start, end)
    check(page.script("return window.getSelection().toString()") == shown,
          "selected: %r" % page.script("return window.getSelection().toString()"))
    check(page.script("return document.activeElement.id") != "line", "the click took the focus to the input line")
    page.copy_key()
    copied = page.clipboard()
    check(copied.replace("\r\n", "\n") == shown, "copied: %r, not %r" % (copied, shown))
    # A click that selects nothing gives the input line the focus, and the
    # run goes on.
    page.click("console")
    check(page.script("return document.activeElement.id") == "line", "the click left the focus elsewhere")
    page.enter()
    expect_minima_of(page, matrix)


def a_new_run_draws_a_new_matrix(page):
    first = run_to_the_matrix(page, 3, 5)
    page.enter()
    page.wait_for_text(VECTOR_HEADER)
    first_run = page.screen()
    page.enter()
    page.wait_for_status(0)
    start_a_new_run(page)
    second = run_to_the_matrix(page, 3, 5)
    check(second != first, "the same matrix twice: %r" % first)
    # The first run stays whole above the mark where the second begins.
    runs = page.runs()
    check([mark for mark, _ in runs] == ["", RUN_MARK[page.language] % 2], "the marks: %r" % runs)
    check(runs[0][1].startswith(first_run) and matrix_rows(runs[0][1], 3, 5) == first
          and listed_minima(runs[0][1], 5) == [min(column) for column in zip(*first)],
          "the first run: %r" % runs[0][1])
    check(runs[1][1].startswith(ROW_PROMPT), "the second run: %r" % runs[1][1])


# In Czech, the page's words for a run's mark and its end.
a_new_run_draws_a_new_matrix.language = "cs"


def the_console_keeps_the_last_ten_runs(page):
    for run in range(1, 12):
        if run > 1:
            start_a_new_run(page)
        # Pasted once the prompt shows: what is typed ahead shows before it.
        page.wait_for_text(ROW_PROMPT)
        page.paste("1\n1\n\n\n")
        expect_a_whole_pasted_run(page, 1, 1, "1\n1\n\n\n")
    runs = page.runs()
    check([mark for mark, _ in runs] == [RUN_MARK[page.language] % run for run in range(2, 12)],
          "the marks: %r" % [mark for mark, _ in runs])
    check(all(part.startswith(ROW_PROMPT) and part.endswith(VECTOR_HEADER + "\n" + part[-5:])
              for _, part in runs), "the runs: %r" % runs)


def pasted_runs(page, ways):
    """Both prompts and both pauses answered by one paste (or drop) each
    run, whatever ends its lines, as on a terminal."""
    for number, (put, line_end) in enumerate(ways):
        if number:
            start_a_new_run(page)
        page.wait_for_text(ROW_PROMPT)
        put(line_end.join(("3", "4", "", "", "")))
        expect_a_whole_pasted_run(page, 3, 4, "3\n4\n\n\n")


def a_paste_is_typed_lines(page):
    # Text dropped is the same, whatever its line ends.
    pasted_runs(page, ((page.paste, "\n"), (page.drop, "\r\n"), (page.drop, "\r")))


def a_paste_of_cr_line_ends_is_typed_lines(page):
    pasted_runs(page, ((page.paste, "\r\n"), (page.paste, "\r")))


def editing_keys_keep_their_meaning(page):
    page.wait_for_text(ROW_PROMPT)
    page.type("12 34", Keys.CONTROL + Keys.BACKSPACE)
    check(page.line() == "12 ", "Ctrl+Backspace left %r" % page.line())
    # Ctrl+Alt+D is no Ctrl+D: on a Czech keyboard it is AltGr+D, which
    # types đ. Nothing is handed over.
    page.type(Keys.CONTROL + Keys.ALT + "d")
    check(page.screen() == ROW_PROMPT and page.line().startswith("12 "),
          "after Ctrl+Alt+D the screen %r, the line %r" % (page.screen(), page.line()))
    # The line widens as it is typed: all of it stays in view.
    width = page.script("return document.getElementById('line').offsetWidth")
    page.type("5" * 40)
    check(page.script("const Line = document.getElementById('line');"
                      "return Line.offsetWidth > %d && Line.scrollWidth <= Line.clientWidth" % width),
          "43 characters in a line %d pixels wide, scrolled" % width)
    page.type(Keys.CONTROL + "a", "7")
    check(page.line() == "7", "Ctrl+A and 7 left %r" % page.line())
    # Ctrl+V at the start of the line: the pasted line goes before the 7,
    # and the 7 stays for editing.
    page.put_on_clipboard("3\n")
    page.type(Keys.HOME, Keys.CONTROL + "v")
    page.wait_for_text(COLUMN_PROMPT)
    check(page.line() == "7", "after the paste the line holds %r" % page.line())
    check(page.script("return document.getElementById('line').selectionStart") == 0, "the caret moved")
    page.enter()
    page.wait_for_text(MATRIX_HEADER)
    check(page.screen().startswith(ROW_PROMPT + "3\n" + COLUMN_PROMPT + "7\n"), repr(page.screen()))
    matrix_rows(page.screen(), 3, 7)


def odd_pasted_text_has_a_clear_outcome(page):
    # Each paste answered before the next. A lone surrogate arrives as
    # U+FFFD, no number, whether the clipboard made it so or the page did
    # (dropped text keeps it): it echoes so too. 0x04 hands over what is
    # before it without a line end, as Ctrl+D does; 100,000 nines are one
    # word too many for a number; 0x1A ends the input as in a file, here at a
    # prompt, where the run fails.
    page.wait_for_text(ROW_PROMPT)
    page.paste("\ud800\n")
    page.wait_for_text(ROW_PROMPT, 2)
    page.drop("\udc00\n")
    page.wait_for_text(ROW_PROMPT, 3)
    echoed = page.script("const Parts = document.querySelectorAll('#console .part');"
                         "return Parts[Parts.length - 1].textContent.split('\\n').filter(Line => Line.startsWith(%s))"
                         ".map(Line => Array.from(Line.slice(%d), Character => Character.codePointAt(0)))"
                         % (json.dumps(ROW_PROMPT), len(ROW_PROMPT)))
    check(echoed[:2] == [[0xFFFD], [0xFFFD]], "echoed: %r" % echoed)
    page.paste(" 3\x04")
    page.paste("\n")
    page.wait_for_text(COLUMN_PROMPT)
    page.paste("9" * 100000 + "\n")
    page.wait_for_text(COLUMN_PROMPT, 2)
    page.paste("\x1a\n")
    page.wait_for_status(1)
    check(page.screen() == (ROW_PROMPT + "\ufffd\n" + REFUSAL + "\n") * 2 + ROW_PROMPT + " 3\n" + COLUMN_PROMPT
          + "9" * 100000 + "\n" + REFUSAL + "\n" + COLUMN_PROMPT + "^Z\n" + page.errors(),
          "the run: %r" % page.screen()[-400:])
    check("Read beyond end of file." in page.errors(), "the report: %r" % page.errors())


def a_pasted_nul_is_a_blank(page):
    # NUL is a blank to the program, and echoes as ^@.
    page.wait_for_text(ROW_PROMPT)
    page.paste("\x00 3\n")
    page.wait_for_text(COLUMN_PROMPT)
    check(page.screen() == ROW_PROMPT + "^@ 3\n" + COLUMN_PROMPT, "the run: %r" % page.screen())


def a_held_enter_starts_no_run(page):
    # Enter held at the matrix's pause: its presses answer both pauses, the
    # run ends, and the rest of them start nothing, whether the browser
    # marks them as repeats or not. A press after the key is let go does.
    for hold in (page.hold_enter, page.hold_enter_repeating):
        runs = len(page.runs())
        matrix = run_to_the_matrix(page, 3, 5)
        hold(8)
        page.wait_for_status(0)
        expect_minima_of(page, matrix)
        check(len(page.runs()) == runs and page.status() == ENDED[page.language] % 0,
              "%s: %d runs, the status %r" % (hold.__name__, len(page.runs()), page.status()))
        start_a_new_run(page)
    # Two Enters at once after the end: one new run, the second Enter an
    # empty line typed ahead for it, wherever the module's start has got to.
    page.paste("1\n1\n\n\n")
    page.wait_for_status(0)
    runs = len(page.runs())
    page.type(Keys.ENTER + Keys.ENTER)
    page.wait_for_text(ROW_PROMPT)
    check(len(page.runs()) == runs + 1 and page.screen() in (ROW_PROMPT + "\n", "\n" + ROW_PROMPT),
          "%d runs after %d, the screen %r" % (len(page.runs()), runs, page.screen()))


# Scripts a row runs before any of the page's own.
WITHOUT_WEBASSEMBLY = "delete window.WebAssembly;"
# The module instantiated without the page's imports: a link error.
UNLINKED = ("const Instantiate = WebAssembly.instantiate;"
            "WebAssembly.instantiate = (Module) => Instantiate.call(WebAssembly, Module, { a: {} });")
# The module's memory kept where the row can reach it.
MEMORY_KEPT = ("const Instantiate = WebAssembly.instantiate;"
               "WebAssembly.instantiate = (...Arguments) => Instantiate.apply(WebAssembly, Arguments).then("
               "Result => { window.ModuleMemory = Object.values(Result.instance.exports)"
               ".find(Export => Export instanceof WebAssembly.Memory); return Result; });")


def expect_a_failure(page, status, words, offered):
    """A run that could not start or stopped: the message in the report's
    colour and the page's language, the status, no input line, and a new
    run where one can work."""
    page.wait("the status %r" % status[page.language], lambda: page.status() != "")
    check(page.status() == status[page.language], "the status: %r" % page.status())
    failure = page.script(
        "const Parts = document.querySelectorAll('#console .part');"
        "return Array.from(Parts[Parts.length - 1].querySelectorAll('.failure'),"
        " Piece => [Piece.textContent, Piece.lang, getComputedStyle(Piece).color])")
    check(len(failure) == 1 and failure[0][0].strip("\n") == words[page.language] and failure[0][1] == page.script(
        "return document.documentElement.lang") and failure[0][2] == REPORT_COLOUR, "the message: %r" % failure)
    check(not page.displayed("line"), "the input line is still there")
    check(page.displayed("again") == offered, "a new run offered: %s" % offered)
    check(page.script("return document.activeElement.id") == ("again" if offered else ""), "the focus")
    # A key typed now goes nowhere it would be kept without an answer.
    screen = page.screen()
    page.type("5")
    check(page.screen() == screen, "typed after the failure: %r" % page.screen())


def a_browser_without_webassembly_is_told(page):
    page.open_with(WITHOUT_WEBASSEMBLY)
    expect_a_failure(page, NOT_STARTED, NO_WEBASSEMBLY, False)
    check(page.screen().startswith("The program could not start"), repr(page.screen()))


def a_module_that_fails_to_load_is_told(page):
    page.open_with(UNLINKED)
    expect_a_failure(page, NOT_STARTED, NOT_LOADED, True)


def a_trap_stops_the_run_and_is_told(page):
    # The module's memory wiped while the program waits: as it goes on, it
    # traps. What it wrote before stays; a new run is a new module.
    page.open_with(MEMORY_KEPT)
    page.wait_for_text(ROW_PROMPT)
    page.script("new Uint8Array(window.ModuleMemory.buffer).fill(0)")
    # A piece without its line end: the message starts a line of its own.
    page.type("3")
    page.end_input()
    expect_a_failure(page, STOPPED, FAILED, True)
    check(page.screen().startswith(ROW_PROMPT + "3\n"), repr(page.screen()))
    start_a_new_run(page)
    run_to_the_matrix(page, 2, 2)


def a_page_without_a_fine_clock_still_draws(page):
    # Where the clock a random fill seeds from fails (it throws), the fill
    # takes the time of day instead.
    page.open_with("Performance.prototype.now = () => { throw new Error('no clock'); };")
    three_by_five(page)


def asks_for_nothing_elsewhere(page):
    three_by_five(page)
    page.enter()
    page.wait_for_status(0)
    requested = page.requests()
    elsewhere = [url for url in requested if url != page.url and not url.startswith(("data:", "blob:"))]
    check(elsewhere == [], "requests: %r" % elsewhere)


class Listener:
    """A listener on a free port of this machine's loopback address, which
    keeps whatever connects to it, and answers nothing."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.address = "http://127.0.0.1:%d/" % self.server.getsockname()[1]
        self.reached = []
        self.thread = threading.Thread(target=self.listen, daemon=True)
        self.thread.start()

    def listen(self):
        while True:
            try:
                connection, peer = self.server.accept()
            except OSError:
                return
            connection.settimeout(5)
            with contextlib.suppress(OSError):
                self.reached.append(connection.recv(200))
            connection.close()

    def close(self):
        # A shutdown wakes the accept that waits; a close alone would not.
        with contextlib.suppress(OSError):
            self.server.shutdown(socket.SHUT_RDWR)
        self.server.close()
        self.thread.join()


# Each way a page could reach another address, aimed at the row's listener
# (Address), and the directive of the page's policy that refuses it.
REACHES = [
    ("connect-src", "fetch(Address + 'fetch', { method: 'POST', body: 'x', mode: 'no-cors' }).catch(() => {})"),
    ("img-src", "new Image().src = Address + 'image'"),
    ("connect-src", "new WebSocket(Address.replace('http:', 'ws:') + 'socket')"),
    ("connect-src", "navigator.sendBeacon(Address + 'beacon', 'x')"),
    ("frame-src", "const Frame = document.createElement('iframe');"
     "Frame.src = Address + 'frame'; document.body.append(Frame); Added.push(Frame)"),
    ("style-src-elem", "const Sheet = document.createElement('link'); Sheet.rel = 'stylesheet';"
     "Sheet.href = Address + 'style'; document.head.append(Sheet); Added.push(Sheet)"),
    ("form-action", "const Form = document.createElement('form'); Form.method = 'post';"
     "Form.action = Address + 'form'; document.body.append(Form); Added.push(Form); Form.submit()"),
]


def nothing_leaves_the_page(page):
    # Each way tried in turn, each refused as it goes, by the directive that
    # refuses it; the run goes on, and a new run loads its module, with
    # nothing else refused.
    listener = Listener()
    try:
        page.wait_for_text(ROW_PROMPT)
        page.script("window.Refused = [];"
                    "document.addEventListener('securitypolicyviolation', Event => "
                    "window.Refused.push([Event.effectiveDirective, Event.blockedURI]))")
        try:
            tried = page.script("""
                const Address = %s, Added = [], Refused = [];
                for (const Reach of [%s]) {
                  const Before = window.Refused.length;
                  try { Reach(); } catch (Thrown) { }
                  const Given = Date.now() + 10000;
                  while (window.Refused.length === Before && Date.now() < Given)
                    await new Promise(Done => setTimeout(Done, 20));
                  Refused.push(window.Refused.slice(Before).map(Refusal => Refusal[0]));
                }
                Added.forEach(Element => Element.remove());
                return Refused;""" % (json.dumps(listener.address),
                                      ", ".join("() => { %s; }" % reach for _, reach in REACHES)))
        except Exception as thrown:  # a driver's own: the page was left
            tried = "the page is gone: %s" % thrown
        check(listener.reached == [], "the listener at %s was reached: %r" % (listener.address, listener.reached))
        check(tried == [[directive] for directive, _ in REACHES], "refused: %r" % (tried,))
        three_by_five(page)
        page.enter()
        page.wait_for_status(0)
        start_a_new_run(page)
        three_by_five(page)
    finally:
        listener.close()
    check(listener.reached == [], "the listener at %s was reached: %r" % (listener.address, listener.reached))
    refused = page.script("return window.Refused")
    host = listener.address[len("http://"):-1]
    check(len(refused) == len(REACHES) and all(host in uri for _, uri in refused), "refused: %r" % refused)


# The page's words that a row checks, in each language it speaks.
PAGE_WORDS = {
    "en-US": {"lang": "en", "title": "column minima", "console": "Console", "line": "Input line",
              "end": "End input (Ctrl+D)"},
    "cs": {"lang": "cs", "title": "minima sloupců", "console": "Konzole", "line": "Vstupní řádek",
           "end": "Ukončit vstup (Ctrl+D)"},
}


def fits_a_narrow_screen_and_the_keyboard(page):
    # A phone's 320 pixels in a browser that prefers Czech: the page is no
    # wider, the console scrolls within it, and the page's words are Czech
    # with the page marked so. The input has the focus as the page opens.
    page.set_window_size(320, 640)
    page.wait_for_text(ROW_PROMPT)
    check(page.script("return window.innerWidth") <= 320, "the window is wider")
    check(page.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          "the page is wider than the screen")
    check(page.script("return document.activeElement.id") == "line", "the input line has no focus")
    words = PAGE_WORDS[page.language]
    seen = page.script("""
        const Console = document.getElementById('console'), Line = document.getElementById('line');
        const Parts = Console.querySelectorAll('.part');
        return {lang: document.documentElement.lang, title: document.title,
                console: Console.getAttribute('aria-label'), line: Line.getAttribute('aria-label'),
                end: document.getElementById('end').textContent,
                dialogue: Parts[Parts.length - 1].lang, typing: Line.lang};""")
    check(seen["lang"] == words["lang"] and words["title"] in seen["title"]
          and all(seen[word] == words[word] for word in ("console", "line", "end"))
          and seen["dialogue"] == "cs" and seen["typing"] == words["lang"], "the page's words: %r" % seen)
    check(page.script("return document.querySelectorAll('canvas').length") == 0, "a canvas")
    page.enter("100")
    page.wait_for_text(COLUMN_PROMPT)
    page.enter("100")
    page.wait_for_text(MATRIX_HEADER)
    check(page.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          "the listing widens the page")


fits_a_narrow_screen_and_the_keyboard.language = "cs"


# axe-core's rules of WCAG 2.2 at levels A and AA, and its best practices.
AUDITED = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]


def audit(page, when):
    """axe-core's findings in the page as it stands, at a phone's width and
    at a desktop's: none."""
    axe = os.environ.get("COLUMN_MINIMA_AXE", "")
    check(os.path.isfile(axe), "no axe-core at %r: the build installs it with npm ci (COLUMN_MINIMA_AXE)" % axe)
    with open(axe, encoding="utf-8") as source:
        page.script(source.read() + "\nreturn typeof axe")
    findings = []
    for width, height in ((320, 640), (1280, 800)):
        page.set_window_size(width, height)
        found = json.loads(page.script(
            "await new Promise(Done => requestAnimationFrame(() => requestAnimationFrame(Done)));"
            "const Result = await axe.run(document, { runOnly: { type: 'tag', values: %s },"
            " resultTypes: ['violations'] });"
            "return JSON.stringify(Result.violations.map(Rule => [Rule.id, Rule.help,"
            " Rule.nodes.map(Node => Node.target.join(' ') + ': ' + Node.failureSummary)]))" % json.dumps(AUDITED)))
        findings += ["at %d px %s: %s (%s): %s" % (width, when, rule, help, "; ".join(nodes))
                     for rule, help, nodes in found]
    check(findings == [], "axe-core found:\n" + "\n".join(findings))


def no_audit_finding_on_load(page):
    page.wait_for_text(ROW_PROMPT)
    audit(page, "on load")


def no_audit_finding_after_a_run(page):
    three_by_five(page)
    page.enter()
    page.wait_for_status(0)
    audit(page, "after a run")


def no_audit_finding_after_a_failure(page):
    page.wait_for_text(ROW_PROMPT)
    page.end_input()
    page.wait_for_status(1)
    audit(page, "after a failure")


ROWS = {function.__name__.replace("_", "-"): function for function in (
    zero_is_refused, three_by_five, shows_each_text_before_it_waits, pauses_end_with_status_zero,
    end_of_input_at_a_prompt, the_button_ends_input_in_every_run,
    a_piece_ended_within_a_line_goes_without_its_line_end, a_long_line_is_handed_over_whole,
    hundred_by_hundred, the_end_of_a_long_run_is_in_view, the_matrix_is_copied_as_shown,
    a_new_run_draws_a_new_matrix,
    the_console_keeps_the_last_ten_runs, a_paste_is_typed_lines, a_paste_of_cr_line_ends_is_typed_lines,
    editing_keys_keep_their_meaning,
    odd_pasted_text_has_a_clear_outcome, a_pasted_nul_is_a_blank, a_held_enter_starts_no_run, a_browser_without_webassembly_is_told,
    a_module_that_fails_to_load_is_told, a_trap_stops_the_run_and_is_told,
    a_page_without_a_fine_clock_still_draws, asks_for_nothing_elsewhere, nothing_leaves_the_page,
    fits_a_narrow_screen_and_the_keyboard, no_audit_finding_on_load, no_audit_finding_after_a_run,
    no_audit_finding_after_a_failure)}


# A row's own time limit. Its waits are bounded, each by PATIENCE; this
# bounds whatever else could hang, a driver that no longer answers.
ROW_LIMIT = 3 * PATIENCE


def row_took_too_long(signal_number, frame):
    raise Failure("the row took longer than %d s" % ROW_LIMIT)


def stopped(signal_number, frame):
    """Told to stop (ctest's time limit): the browser closes on the way
    out."""
    sys.exit(128 + signal_number)


def report_file(name):
    """Where GTEST_OUTPUT says a report goes: a folder's NAME.xml, a file,
    or nowhere."""
    output = os.environ.get("GTEST_OUTPUT", "")
    if not output.startswith("xml:"):
        return None
    path = output[len("xml:"):]
    path = path + name + ".xml" if path.endswith("/") else path
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    return path


# What XML 1.0 cannot hold (a screen dump may carry NUL, 0x04, 0x1A, a lone
# surrogate): written as a \x or \u escape, so that the report parses.
NOT_IN_XML = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\ud800-\udfff\ufffe\uffff]")


def xml_text(text):
    return NOT_IN_XML.sub(lambda found: "\\x%02x" % ord(found.group()) if ord(found.group()) < 0x100
                          else "\\u%04x" % ord(found.group()), text)


def write_xml(path, suite, cases):
    """GoogleTest's XML for one suite, which tools/test_results.py reads:
    cases are (attributes, child), the child (tag, message) or None;
    written whole or not at all."""
    root = ElementTree.Element("testsuites", tests=str(len(cases)))
    suite_element = ElementTree.SubElement(root, "testsuite", name=suite, tests=str(len(cases)))
    for attributes, child in cases:
        case = ElementTree.SubElement(suite_element, "testcase", attributes)
        if child:
            ElementTree.SubElement(case, child[0], message=xml_text(child[1]))
    ElementTree.indent(root)
    with open(path + ".part", "wb") as report:
        ElementTree.ElementTree(root).write(report, encoding="UTF-8", xml_declaration=True)
        report.write(b"\n")
    os.replace(path + ".part", path)


def write_report(path, suite, results):
    """The rows' outcomes in GoogleTest's XML."""
    write_xml(path, suite, [
        ({"name": row, "status": "run", "result": "skipped" if outcome == "skipped" else "completed",
          "time": "%.3f" % seconds, "classname": suite},
         None if outcome == "passed" else ("failure" if outcome == "failed" else "skipped", detail))
        for row, outcome, detail, seconds in results])


def write_list(path, suite):
    write_xml(path, suite, [({"name": row}, None) for row in ROWS])


def close_quietly(page):
    with contextlib.suppress(Exception):
        page.close()


def run_row(page, row):
    """The row on the page, and what the engine keeps of it whatever its
    outcome; the row's own failure is the one told."""
    try:
        ROWS[row](page)
    except BaseException:
        with contextlib.suppress(Exception):
            page.end_row(row)
        raise
    page.end_row(row)


def run_rows(engine, path, rows, report):
    """Each row in turn: its outcome, its detail and its time."""
    module, name = ENGINES[engine]
    engine_page = getattr(__import__(module), name)
    signal.signal(signal.SIGALRM, row_took_too_long)
    signal.signal(signal.SIGTERM, stopped)
    page = None
    results = []
    try:
        for row in rows:
            language = getattr(ROWS[row], "language", "en-US")
            started = time.monotonic()
            outcome, detail = "passed", ""
            signal.alarm(ROW_LIMIT)
            try:
                if page is not None and page.language != language:
                    page.close()
                    page = None
                if page is None:
                    page = engine_page(path, language)
                    page.start()
                else:
                    page.reopen()
                run_row(page, row)
            except Skip as reason:
                outcome, detail = "skipped", str(reason)
            except Failure as failure:
                outcome, detail = "failed", str(failure)
            except Exception:  # a driver's own: the row failed, saying where
                outcome, detail = "failed", traceback.format_exc().rstrip()
            finally:
                signal.alarm(0)
            # After a failure the browser is in no known state: the next row
            # starts a fresh one.
            if outcome == "failed" and page is not None:
                close_quietly(page)
                page = None
            print("%s: %s" % (row, {"passed": "passed", "skipped": "Skipped\n" + detail, "failed": detail}[outcome]),
                  flush=True)
            results.append((row, outcome, detail, time.monotonic() - started))
            if report:
                write_report(report, "page-" + engine, results)
    finally:
        if page is not None:
            close_quietly(page)
    return results


def main():
    if sys.argv[1:] == ["--rows"]:
        print(";".join(ROWS))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "--list" and sys.argv[2] in ENGINES:
        listing = report_file("page-%s-list" % sys.argv[2])
        if listing:
            write_list(listing, "page-" + sys.argv[2])
        print("\n".join(ROWS))
        return 0
    if len(sys.argv) < 3 or sys.argv[1] not in ENGINES or any(row not in ROWS for row in sys.argv[3:]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    engine, path, rows = sys.argv[1], sys.argv[2], sys.argv[3:] or list(ROWS)
    path = os.path.abspath(os.environ.get("COLUMN_MINIMA_PAGE", path))
    outcomes = [outcome for _, outcome, _, _ in run_rows(engine, path, rows, report_file("page-" + engine))]
    if "failed" in outcomes:
        return 1
    return SKIPPED if all(outcome == "skipped" for outcome in outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
