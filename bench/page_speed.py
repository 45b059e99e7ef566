"""The page against the native program on a terminal, a 100 by 100 run each
(bench/README.md):

    /usr/bin/python3 bench/page_speed.py [RUNS] [ENGINE...]

Builds the release program and the page (presets release and web), then
times RUNS runs (20 unless given) of each and prints the medians:

- native: the release program's whole run, from its start to its exit, on a
  pseudo-terminal whose other end a reader drains, with 100, 100 and both
  pauses' lines given at once;
- each engine (chromium, firefox, webkit; all three unless named): from the
  keydown of the second Enter, the one that answers the column prompt, until
  the 100 by 100 matrix is in the page's text and a frame has run with it
  (a timer set in the first animation frame that sees it fires). Each run
  loads the page afresh in the same browser.

Chromium is driven headless through chromedriver, WebKit through
WebKitWebDriver under xvfb-run (it has no headless mode), Firefox ESR through
its own WebDriver BiDi with python3-websockets: Debian's packages, nothing
downloaded. A benchmark, not a test: it prints the load average first, and
its figures mean something only on an idle machine."""

import asyncio
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "release", "column-minima")
PAGE = os.path.join(ROOT, "build", "web", "column-minima.html")
INPUT = b"100\n100\n\n\n"

# Set once the page is loaded: the keydown of the second Enter starts the
# clock; each animation frame after it looks for the matrix's 100 lines, and
# the first that sees them sets a timer that stops the clock.
MEASURE = """
window.BenchArmed = false; window.BenchStart = null; window.BenchEnd = null;
window.addEventListener("keydown", (Event) => {
  if (Event.key === "Enter" && window.BenchArmed && window.BenchStart === null) {
    window.BenchStart = performance.now();
  }
}, true);
const BenchScreen = document.getElementById("console");
const BenchPoll = () => {
  if (window.BenchStart !== null) {
    const Text = BenchScreen.textContent;
    const At = Text.indexOf("Matice A\\n");
    if (At >= 0 && Text.slice(At).split("\\n").length > 101) {
      setTimeout(() => { window.BenchEnd = performance.now(); }, 0);
      return;
    }
  }
  requestAnimationFrame(BenchPoll);
};
requestAnimationFrame(BenchPoll);
"""
SCREEN_HAS = "document.getElementById('console').textContent.includes(%s)"
ELAPSED = "window.BenchEnd === null ? null : window.BenchEnd - window.BenchStart"
PATIENCE = 60


def Native(Program):
    """Milliseconds from the program's start to its exit on a terminal."""
    Master, Slave = os.openpty()
    os.write(Master, INPUT)
    Shown = bytearray()

    def Drain():
        while True:
            try:
                Bytes = os.read(Master, 65536)
            except OSError:
                return
            if not Bytes:
                return
            Shown.extend(Bytes)

    Reader = threading.Thread(target=Drain)
    Reader.start()
    Start = time.perf_counter()
    Process = subprocess.Popen([Program], stdin=Slave, stdout=Slave, stderr=Slave)
    Status = Process.wait()
    Elapsed = (time.perf_counter() - Start) * 1000
    os.close(Slave)
    Reader.join()
    os.close(Master)
    if Status != 0 or b"Sloupcova minima" not in Shown:
        raise RuntimeError("the native run ended with status %d" % Status)
    return Elapsed


def WaitFor(ValueOf, Expression, What):
    Deadline = time.monotonic() + PATIENCE
    while time.monotonic() < Deadline:
        Value = ValueOf(Expression)
        if Value:
            return Value
        time.sleep(0.01)
    raise RuntimeError("waited in vain for " + What)


def PageRun(Load, Run, ValueOf, Type):
    """One run in a page loaded afresh: milliseconds from the second Enter's
    keydown to the matrix shown. Run runs statements in the page, ValueOf
    gives an expression's value, Type presses keys, Enter for a line end."""
    Load()
    WaitFor(ValueOf, SCREEN_HAS % json.dumps("Zadej Pocet radku: "), "the row prompt")
    Run(MEASURE)
    Type("100\n")
    WaitFor(ValueOf, SCREEN_HAS % json.dumps("Zadej Pocet sloupcu: "), "the column prompt")
    Run("window.BenchArmed = true;")
    Type("100\n")
    return WaitFor(ValueOf, ELAPSED, "the matrix")


def Selenium(Driver, Url, Runs):
    from selenium.webdriver.common.keys import Keys

    def Type(Text):
        Driver.switch_to.active_element.send_keys(Text.replace("\n", Keys.ENTER))

    try:
        return [PageRun(lambda: Driver.get(Url), Driver.execute_script,
                        lambda Expression: Driver.execute_script("return (" + Expression + ")"), Type)
                for _ in range(Runs)]
    finally:
        Driver.quit()


def Chromium(Url, Runs, Profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    Options = webdriver.ChromeOptions()
    Options.binary_location = "/usr/bin/chromium"
    for Argument in ("--no-sandbox", "--headless=new", "--disable-background-networking", "--no-first-run",
                     "--disable-component-update", "--disable-sync", "--window-size=1000,800",
                     "--user-data-dir=" + Profile):
        Options.add_argument(Argument)
    return Selenium(webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=Options), Url, Runs)


def WebKit(Url, Runs, Profile):
    from selenium import webdriver
    Options = webdriver.WebKitGTKOptions()
    Options.binary_location = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
    Options.add_argument("--automation")
    return Selenium(webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=Options), Url, Runs)


async def FirefoxAddress(Browser):
    while True:
        Line = (await asyncio.wait_for(Browser.stderr.readline(), PATIENCE)).decode()
        if not Line:
            raise RuntimeError("Firefox ended before it listened")
        if "WebDriver BiDi listening on " in Line:
            return Line.split("listening on ")[1].strip()


async def FirefoxRuns(Url, Runs, Profile):
    import websockets
    Browser = await asyncio.create_subprocess_exec(
        "firefox-esr", "--headless", "--remote-debugging-port", "0", "--profile", Profile, "--no-remote",
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        Address = await FirefoxAddress(Browser)
        # The rest of its standard error is read and dropped, so that it never blocks.
        asyncio.get_running_loop().create_task(Browser.stderr.read())
        async with websockets.connect(Address + "/session", max_size=None) as Socket:
            Ids = iter(range(1, 1 << 30))

            async def Send(Method, Params):
                Id = next(Ids)
                await Socket.send(json.dumps({"id": Id, "method": Method, "params": Params}))
                while True:
                    Answer = json.loads(await Socket.recv())
                    if Answer.get("id") == Id:
                        if "error" in Answer:
                            raise RuntimeError("%s: %s" % (Method, Answer))
                        return Answer["result"]

            await Send("session.new", {"capabilities": {}})
            Context = (await Send("browsingContext.getTree", {}))["contexts"][0]["context"]
            Times = []
            Loop = asyncio.get_running_loop()

            # PageRun waits in plain calls; each call here runs on the loop
            # from the thread that PageRun runs in.
            def Call(Method, Params):
                return asyncio.run_coroutine_threadsafe(Send(Method, Params), Loop).result()

            def Run(Code):
                Call("script.evaluate", {"expression": "{" + Code + "}", "target": {"context": Context},
                                         "awaitPromise": False})

            def ValueOf(Expression):
                Result = Call("script.evaluate", {"expression": "(" + Expression + ")",
                                                  "target": {"context": Context}, "awaitPromise": False})
                return Result.get("result", {}).get("value")

            def Type(Text):
                Actions = []
                for Character in Text:
                    Key = "\ue007" if Character == "\n" else Character
                    Actions += [{"type": "keyDown", "value": Key}, {"type": "keyUp", "value": Key}]
                Call("input.performActions", {"context": Context, "actions": [
                    {"type": "key", "id": "keyboard", "actions": Actions}]})

            def Load():
                Call("browsingContext.navigate", {"context": Context, "url": Url, "wait": "complete"})

            for _ in range(Runs):
                Times.append(await asyncio.to_thread(PageRun, Load, Run, ValueOf, Type))
            await Send("session.end", {})
            return Times
    finally:
        if Browser.returncode is None:
            Browser.terminate()
            await Browser.wait()


def Firefox(Url, Runs, Profile):
    return asyncio.run(FirefoxRuns(Url, Runs, Profile))


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}


def Report(Name, Times):
    print("%-8s median %7.1f ms  (min %.1f, max %.1f, %d runs)"
          % (Name, statistics.median(Times), min(Times), max(Times), len(Times)), flush=True)
    return statistics.median(Times)


def Main():
    Arguments = sys.argv[1:]
    Runs = int(Arguments.pop(0)) if Arguments and Arguments[0].isdigit() else 20
    Engines = Arguments or list(ENGINES)
    # Set when the script runs itself again under xvfb-run, for WebKit alone.
    Again = os.environ.get("BENCH_AGAIN") == "1"
    Medians = {}
    if not Again:
        for Preset in ("release", "web"):
            subprocess.run(["cmake", "--preset", Preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", "--preset", Preset], cwd=ROOT, check=True,
                           stdout=subprocess.DEVNULL)
        print("== Load average before the runs: %s (the figures mean something only on an idle machine)"
              % " ".join(open("/proc/loadavg", encoding="ascii").read().split()[:3]), flush=True)
        Native(PROGRAM)  # once, to have the program's file in the caches
        Medians["native"] = Report("native", [Native(PROGRAM) for _ in range(Runs)])
    for Name in Engines:
        if Name == "webkit" and not os.environ.get("DISPLAY"):
            subprocess.run(["xvfb-run", "-a", sys.executable, os.path.abspath(__file__), str(Runs), Name],
                           env=dict(os.environ, BENCH_AGAIN="1"), check=True)
            continue
        Profile = tempfile.mkdtemp(prefix="column-minima-bench-")
        try:
            Median = Report(Name, ENGINES[Name]("file://" + PAGE, Runs, Profile))
        finally:
            shutil.rmtree(Profile, ignore_errors=True)
        Medians[Name] = Median
    # The budget: the page in Chromium no slower than the program on a terminal.
    if "chromium" in Medians and "native" in Medians:
        Within = Medians["chromium"] <= Medians["native"]
        print("== %s: the page in Chromium %.1f ms, the program on a terminal %.1f ms (medians)"
              % ("PASS" if Within else "FAIL", Medians["chromium"], Medians["native"]), flush=True)
        return 0 if Within else 1
    return 0


if __name__ == "__main__":
    sys.exit(Main())
