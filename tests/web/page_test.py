"""The page in a real browser: Debian's chromium, headless, driven by Debian's
selenium through chromedriver, so that nothing is downloaded. One row a run:

    /usr/bin/python3 page_test.py PAGE ROW

COLUMN_MINIMA_PAGE, where set, names the page in place of PAGE: the
release's, for instance. COLUMN_MINIMA_CHECK_PLACES names the list of the
places the build gave the checks, which the build writes beside its page.

Each row opens the page from its file in a fresh browser, types as a person
types, and waits on what the page shows, each wait bounded; it fails with
what the screen held."""

import json
import os
import re
import shutil
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    # Listing the rows (--rows, as the build does) needs no browser; a row
    # fails without one.
    webdriver = None

# Long enough for a browser's start and a 100 by 100 listing on a machine
# whose cores are busy; a row that waits this long has failed.
PATIENCE = 90

ROW_PROMPT = "Zadej Pocet radku: "
COLUMN_PROMPT = "Zadej Pocet sloupcu: "
REFUSAL = "Chyba - znova"
MATRIX_HEADER = "Matice A"
VECTOR_HEADER = "Vektor Sloupcova minima"


class Failure(Exception):
    pass


class Page:
    """The page in a browser of its own, with a helper per thing a row does."""

    def __init__(self, path):
        if webdriver is None:
            raise Failure("no selenium for /usr/bin/python3: Debian's python3-selenium is not installed")
        self.profile = tempfile.mkdtemp(prefix="column-minima-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--no-sandbox", "--headless=new", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run",
                         "--window-size=1000,800", "--user-data-dir=" + self.profile):
            options.add_argument(argument)
        # Every request the page makes, from Chromium's performance log.
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.url = "file://" + path
        self.driver.get(self.url)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def script(self, code):
        return self.driver.execute_script(code)

    def screen(self):
        """The console's text as the page holds it, the input line aside."""
        return self.script("return document.getElementById('screen').textContent")

    def errors(self):
        """What the page shows in the colour of standard error."""
        return self.script("return Array.from(document.querySelectorAll('#screen .error'))"
                           ".map(Piece => Piece.textContent).join('')")

    def status(self):
        return self.script("return document.getElementById('status').textContent")

    def wait(self, what, condition):
        try:
            return WebDriverWait(self.driver, PATIENCE, poll_frequency=0.1).until(lambda _: condition())
        except TimeoutException:
            raise Failure("waited in vain for %s; the screen held:\n%s\nand the status: %r"
                          % (what, self.screen()[-3000:], self.status())) from None

    def wait_for_text(self, text, count=1):
        self.wait("%r (%d times)" % (text, count), lambda: self.screen().count(text) >= count)

    def wait_for_status(self, status):
        self.wait("exit status %d" % status, lambda: self.status() != "")
        check(self.status() == "The run ended with exit status %d." % status, "the status: " + self.status())

    def type(self, *keys):
        """Keys as a person presses them, into whatever has the focus."""
        focused = self.driver.switch_to.active_element
        for key in keys:
            focused.send_keys(key)

    def enter(self, text=""):
        self.type(*([text] if text else []), Keys.ENTER)

    def end_input(self):
        self.type(Keys.CONTROL + "d")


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
    check(not page.driver.find_element(By.ID, "line").is_displayed(), "the input line is still there")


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
    page.driver.find_element(By.ID, "end").click()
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
    # What the tab loaded before the page (the browser's new tab) is not
    # the page's: the page's requests are those its document's load made.
    sent = []
    for entry in page.driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            sent.append(message["params"])
    loads = {request["loaderId"] for request in sent if request["request"]["url"] == page.url}
    check(len(loads) == 1, "the page's own request is not in the log: %r" % [r["request"]["url"] for r in sent])
    requested = [request["request"]["url"] for request in sent
                 if request["loaderId"] in loads or request.get("documentURL") == page.url]
    elsewhere = [url for url in requested if url != page.url and not url.startswith(("data:", "blob:"))]
    check(elsewhere == [], "requests: %r" % elsewhere)


def fits_a_narrow_screen_and_the_keyboard(page):
    # A phone's 320 pixels: the page is no wider, and the console scrolls
    # within it. The input has the focus as the page opens; the console is
    # text marked as Czech, in a page whose own words are English.
    page.driver.set_window_size(320, 640)
    page.wait_for_text(ROW_PROMPT)
    check(page.script("return window.innerWidth") <= 320, "the window is wider")
    check(page.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          "the page is wider than the screen")
    check(page.script("return document.activeElement.id") == "line", "the input line has no focus")
    check(page.driver.title.strip() != "", "no title")
    check(page.script("return document.documentElement.lang") == "en", "the page's language")
    check(page.script("return document.getElementById('console').lang") == "cs", "the console's language")
    check(page.script("return document.querySelectorAll('canvas').length") == 0, "a canvas")
    page.enter("100")
    page.wait_for_text(COLUMN_PROMPT)
    page.enter("100")
    page.wait_for_text(MATRIX_HEADER)
    check(page.script("return document.documentElement.scrollWidth <= document.documentElement.clientWidth"),
          "the listing widens the page")


ROWS = {function.__name__.replace("_", "-"): function for function in (
    zero_is_refused, three_by_five, shows_each_text_before_it_waits, pauses_end_with_status_zero,
    end_of_input_at_a_prompt, the_button_ends_input_too, a_piece_ended_within_a_line_goes_without_its_line_end,
    a_long_line_is_handed_over_whole, hundred_by_hundred, a_new_run_draws_a_new_matrix,
    asks_for_nothing_elsewhere, fits_a_narrow_screen_and_the_keyboard)}


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--rows":
        print(";".join(ROWS))
        return 0
    path, row = sys.argv[1:]
    path = os.path.abspath(os.environ.get("COLUMN_MINIMA_PAGE", path))
    try:
        page = Page(path)
    except Failure as failure:
        print("%s: %s" % (row, failure))
        return 1
    try:
        ROWS[row](page)
    except Failure as failure:
        print("%s: %s" % (row, failure))
        return 1
    finally:
        page.close()
    print("%s: passed" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
