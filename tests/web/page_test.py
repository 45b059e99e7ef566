"""The page's rows: each opens the page from its file in a fresh browser,
types as a person types, and waits on what the page shows, each wait
bounded; it fails with what the screen held. Each row runs in each of three
engines, each Debian's own package, so that nothing is downloaded: chromium
(headless, through chromedriver and python3-selenium), WebKitGTK (its
MiniBrowser through WebKitWebDriver, on an Xvfb display) and firefox-esr
(headless, through its own WebDriver BiDi and python3-websockets); page.py
tells what a row may do. One row in one engine a run:

    /usr/bin/python3 page_test.py ENGINE PAGE ROW

COLUMN_MINIMA_PAGE, where set, names the page in place of PAGE: the
release's, for instance. COLUMN_MINIMA_CHECK_PLACES names the list of the
places the build gave the checks, which the build writes beside its page.
A row that its engine cannot do skips with the reason (exit status 77).

The accessibility rows run axe-core, the one file the tests take from
outside Debian's archive: the npm package pinned in tests/web/package.json
and package-lock.json, which the build installs with `npm ci`
(COLUMN_MINIMA_AXE names its axe.min.js)."""

import json
import os
import re
import sys

from page import Failure, Keys, Skip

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


# The rows, by the name ctest gives each.

def zero_is_refused(page):
    page.wait_for_text(ROW_PROMPT)
    # A digit typed and taken back with Backspace is never handed over.
    page.type("9", Keys.BACKSPACE)
    page.enter("0")
    page.wait_for_text(ROW_PROMPT, 2)
    check(page.screen() == ROW_PROMPT + "0\n" + REFUSAL + "\n" + ROW_PROMPT, repr(page.screen()))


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
    # The digits are the place the build gave the check that found the end.
    place = place_the_build_gave(page, "src/console/dimension_entry.cpp", "ReadBeyondEndOfFile);")
    check(report.group(1) == place, "the digits %s, not the check's place %s" % (report.group(1), place))


def the_button_ends_input_too(page):
    page.wait_for_text(ROW_PROMPT)
    page.click("end")
    page.wait_for_status(1)
    check("Read beyond end of file." in page.errors(), "the report: %r" % page.errors())


def a_piece_ended_within_a_line_goes_without_its_line_end(page):
    page.wait_for_text(ROW_PROMPT)
    page.type("1")
    page.end_input()
    page.enter("0")
    page.wait_for_text(COLUMN_PROMPT)
    page.enter("2")
    page.wait_for_text(MATRIX_HEADER)
    matrix_rows(page.screen(), 10, 2)


def a_long_line_is_handed_over_whole(page):
    # 300 blanks and a number: three reads of 128 bytes, and nothing cut.
    page.wait_for_text(ROW_PROMPT)
    page.enter(" " * 300 + "4")
    page.wait_for_text(COLUMN_PROMPT)
    check(REFUSAL not in page.screen(), repr(page.screen()))
    page.enter("2")
    page.wait_for_text(MATRIX_HEADER)
    matrix_rows(page.screen(), 4, 2)


def hundred_by_hundred(page):
    matrix = run_to_the_matrix(page, 100, 100)
    check(len(matrix) == 100, "%d lines" % len(matrix))
    # A 400-character line stays one line, and the console scrolls sideways.
    check(page.script("const Console = document.getElementById('console');"
                      "return Console.scrollWidth > Console.clientWidth"), "no sideways scroll")
    page.enter()
    expect_minima_of(page, matrix)


def a_new_run_draws_a_new_matrix(page):
    first = run_to_the_matrix(page, 3, 5)
    page.enter()
    page.wait_for_text(VECTOR_HEADER)
    page.enter()
    page.wait_for_status(0)
    page.enter()
    page.wait("a new run", lambda: page.screen() == ROW_PROMPT and page.status() == "")
    second = run_to_the_matrix(page, 3, 5)
    check(second != first, "the same matrix twice: %r" % first)


def asks_for_nothing_elsewhere(page):
    three_by_five(page)
    page.enter()
    page.wait_for_status(0)
    requested = page.requests()
    elsewhere = [url for url in requested if url != page.url and not url.startswith(("data:", "blob:"))]
    check(elsewhere == [], "requests: %r" % elsewhere)


def fits_a_narrow_screen_and_the_keyboard(page):
    # A phone's 320 pixels: the page is no wider, and the console scrolls
    # within it. The input has the focus as the page opens; the console is
    # text marked as Czech, in a page whose own words are English.
    page.set_window_size(320, 640)
    page.wait_for_text(ROW_PROMPT)
    check(page.script("return window.innerWidth") <= 320, "the window is wider")
    check(page.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          "the page is wider than the screen")
    check(page.script("return document.activeElement.id") == "line", "the input line has no focus")
    check(page.title().strip() != "", "no title")
    check(page.script("return document.documentElement.lang") == "en", "the page's language")
    check(page.script("return document.getElementById('console').lang") == "cs", "the console's language")
    check(page.script("return document.querySelectorAll('canvas').length") == 0, "a canvas")
    page.enter("100")
    page.wait_for_text(COLUMN_PROMPT)
    page.enter("100")
    page.wait_for_text(MATRIX_HEADER)
    check(page.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          "the listing widens the page")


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
    end_of_input_at_a_prompt, the_button_ends_input_too, a_piece_ended_within_a_line_goes_without_its_line_end,
    a_long_line_is_handed_over_whole, hundred_by_hundred, a_new_run_draws_a_new_matrix,
    asks_for_nothing_elsewhere, fits_a_narrow_screen_and_the_keyboard, no_audit_finding_on_load,
    no_audit_finding_after_a_run, no_audit_finding_after_a_failure)}


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--rows":
        print(";".join(ROWS))
        return 0
    engine, path, row = sys.argv[1:]
    path = os.path.abspath(os.environ.get("COLUMN_MINIMA_PAGE", path))
    module, name = ENGINES[engine]
    page = getattr(__import__(module), name)(path)
    try:
        page.start()
        ROWS[row](page)
    except Failure as failure:
        print("%s: %s" % (row, failure))
        return 1
    except Skip as reason:
        print("%s: Skipped\n%s" % (row, reason))
        return SKIPPED
    finally:
        page.close()
    print("%s: passed" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
