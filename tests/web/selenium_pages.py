"""Chromium and WebKit, each Debian's, driven by Debian's selenium through
the driver Debian ships with each: chromedriver, WebKitWebDriver."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

from page import PATIENCE, Failure, Page, Skip, needs

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.remote.command import Command
    from selenium.webdriver.remote.remote_connection import RemoteConnection
    # A driver that never answers (a browser that could not start) fails the
    # row rather than hanging it.
    RemoteConnection.set_timeout(PATIENCE)
except ImportError:
    webdriver = None


class SeleniumPage(Page):
    def __init__(self, path, language="en-US"):
        super().__init__(path, language)
        self.driver = None
        self.folder = tempfile.mkdtemp(prefix="column-minima-browser-")

    def start(self):
        if webdriver is None:
            raise Failure("no selenium for /usr/bin/python3: Debian's python3-selenium is not installed")

    def load(self):
        self.driver.get(self.url)

    def reopen(self):
        last = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        fresh = self.driver.current_window_handle
        self.driver.switch_to.window(last)
        self.driver.close()
        self.driver.switch_to.window(fresh)
        self.driver.set_window_size(1000, 800)
        self.prepare_tab()
        self.load()

    def prepare_tab(self):
        """What the engine sets up in a tab before the page loads in it."""

    def close(self):
        if self.driver is not None:
            self.driver.quit()
        shutil.rmtree(self.folder, ignore_errors=True)

    def script(self, code):
        return self.driver.execute_script(code)

    def key_actions(self, actions):
        self.driver.execute(Command.W3C_ACTIONS, {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def pointer_actions(self, actions):
        self.driver.execute(Command.W3C_ACTIONS, {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def set_window_size(self, width, height):
        self.driver.set_window_size(width, height)


class ChromiumPage(SeleniumPage):
    """Headless chromium. Where COLUMN_MINIMA_SCRIPT_COVERAGE names a folder,
    V8's precise coverage of every script, counted from before the page
    loads, goes there as each row ends, into ROW.json (script_coverage.py
    reads them)."""

    engine = "chromium"

    def __init__(self, path, language="en-US"):
        super().__init__(path, language)
        self.coverage = os.environ.get("COLUMN_MINIMA_SCRIPT_COVERAGE")

    def start(self):
        super().start()
        needs("/usr/bin/chromium", "chromium")
        needs("/usr/bin/chromedriver", "chromium-driver")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--no-sandbox", "--headless=new", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run",
                         "--window-size=1000,800", "--user-data-dir=" + self.folder, "--lang=" + self.language):
            options.add_argument(argument)
        options.add_experimental_option("prefs", {"intl.accept_languages": self.language})
        # Every request the page makes, from Chromium's performance log.
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.prepare_tab()
        self.load()

    def prepare_tab(self):
        # A permission is the browser's, not the tab's; the log of requests
        # reads on from where it was last read.
        self.driver.execute_cdp_cmd("Browser.resetPermissions", {})
        self.driver.get_log("performance")
        # A tab opened in a headless browser is not focused until it is
        # brought to the front: the clipboard takes nothing from it.
        self.driver.execute_cdp_cmd("Page.bringToFront", {})
        if self.coverage:
            self.driver.execute_cdp_cmd("Profiler.enable", {})
            self.driver.execute_cdp_cmd("Profiler.startPreciseCoverage", {"callCount": True, "detailed": True})

    def open_with(self, code):
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": code})
        self.load()

    def put_on_clipboard(self, text):
        self.driver.execute_cdp_cmd("Browser.grantPermissions",
                                    {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        # The text as a script's literal: the driver's own transport takes no
        # lone surrogate.
        written = self.script("return navigator.clipboard.writeText(%s).then(() => '', Failed => String(Failed))"
                              % json.dumps(text))
        if written != "":
            raise Failure("the clipboard took nothing: " + written)

    def paste_key(self):
        # chromedriver's Ctrl+V is no paste, nor its Ctrl+C a copy: the
        # editing commands are.
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "rawKeyDown", "commands": ["paste"]})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "keyUp"})

    def copy_key(self):
        self.driver.execute_cdp_cmd("Browser.grantPermissions",
                                    {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "rawKeyDown", "commands": ["copy"]})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": "keyUp"})

    def end_row(self, row):
        """The counts of the page's own scripts in this tab, each with its
        text."""
        if not self.coverage:
            return
        taken = self.driver.execute_cdp_cmd("Profiler.takePreciseCoverage", {})["result"]
        self.driver.execute_cdp_cmd("Debugger.enable", {})
        scripts = []
        for script in taken:
            if script["url"] == self.url:
                source = self.driver.execute_cdp_cmd("Debugger.getScriptSource", {"scriptId": script["scriptId"]})
                scripts.append({"source": source["scriptSource"], "functions": script["functions"]})
        os.makedirs(self.coverage, exist_ok=True)
        with open(os.path.join(self.coverage, row + ".json"), "w", encoding="utf-8") as results:
            json.dump({"url": self.url, "scripts": scripts}, results)

    def hold_enter_repeating(self, presses):
        # chromedriver sends a keyDown of a key that is down as a new press:
        # the DevTools protocol marks the repeats.
        for press in range(presses):
            self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": "keyDown", "key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13,
                "text": "\r", "autoRepeat": press > 0})
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": "keyUp", "key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13})

    def requests(self):
        # What the tab loaded before the page (a new tab's blank page) is not
        # the page's: the page's requests are those its document's load made.
        sent = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                sent.append(message["params"])
        loads = {request["loaderId"] for request in sent if request["request"]["url"] == self.url}
        if len(loads) != 1:
            raise Failure("the page's own request is not in the log once: %r" % [r["request"]["url"] for r in sent])
        return [request["request"]["url"] for request in sent
                if request["loaderId"] in loads or request.get("documentURL") == self.url]


def serves(number, pid):
    """Whether the X server of that process holds the display and takes
    connections."""
    try:
        with open("/tmp/.X%d-lock" % number, encoding="ascii") as lock:
            if int(lock.read().strip()) != pid:
                return False
        with socket.socket(socket.AF_UNIX) as connection:
            connection.connect("/tmp/.X11-unix/X%d" % number)
        return True
    except (OSError, ValueError):
        return False


class WebKitPage(SeleniumPage):
    """Debian's WebKitGTK: its MiniBrowser in automation mode, on an X
    server of its own (Xvfb), so that it runs beside any other."""

    engine = "webkit"
    MiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

    def __init__(self, path, language="en-US"):
        super().__init__(path, language)
        self.display = None

    def start(self):
        super().start()
        needs("/usr/bin/WebKitWebDriver", "webkit2gtk-driver")
        needs(self.MiniBrowser, "libwebkit2gtk-4.1-0")
        needs("/usr/bin/Xvfb", "xvfb")
        needs("/usr/bin/bwrap", "bubblewrap")
        self.start_display()
        # The MiniBrowser's own bar would keep its window wider than a
        # phone's 320 pixels: its GTK widgets are drawn as small as they go.
        self.choose_locale()
        for kind in ("config", "cache", "data"):
            os.makedirs(os.path.join(self.folder, kind), exist_ok=True)
            os.environ["XDG_%s_HOME" % kind.upper()] = os.path.join(self.folder, kind)
        os.makedirs(os.path.join(self.folder, "config", "gtk-3.0"))
        with open(os.path.join(self.folder, "config", "gtk-3.0", "gtk.css"), "w", encoding="utf-8") as style:
            style.write("* { min-width: 0; min-height: 0; padding: 0; margin: 0; border-width: 0; font-size: 1px; }\n")
        options = webdriver.WebKitGTKOptions()
        options.binary_location = self.MiniBrowser
        options.add_argument("--automation")
        # A script may copy (paste above).
        options.add_argument("--javascript-can-access-clipboard=true")
        # The driver's output kept off the rows' own: a driver left behind
        # would hold it open.
        self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                          service_log_path=os.devnull)
        self.driver.set_window_size(1000, 800)
        self.load()

    def choose_locale(self):
        """WebKitGTK's preferred language is that of its locale, en-US in
        the C locale: another language needs a locale of it."""
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"):
            os.environ.pop(name, None)
        language = self.language.split("-")[0]
        if language == "en":
            return
        installed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        chosen = [name for name in installed if name.startswith(language + "_") and name.endswith(".utf8")]
        if not chosen:
            raise Skip("the machine has no %s locale, whose language WebKitGTK would prefer" % language)
        os.environ["LC_ALL"] = chosen[0]

    def start_display(self):
        # Xvfb's own choice of a free display (-displayfd) can name one that
        # another server takes a moment later: each browser tries numbers in
        # turn until a server of its own holds one.
        first = 10 + os.getpid() % 200
        for number in range(first, first + 50):
            server = subprocess.Popen(["/usr/bin/Xvfb", ":%d" % number, "-nolisten", "tcp",
                                       "-screen", "0", "1400x1000x24"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + PATIENCE
            while server.poll() is None and not serves(number, server.pid):
                if time.monotonic() > deadline:
                    server.kill()
                    server.wait()
                    raise Failure("Xvfb did not start on display :%d" % number)
                time.sleep(0.05)
            if server.poll() is None:
                self.display = server
                os.environ["DISPLAY"] = ":%d" % number
                return
        raise Failure("Xvfb found no free display from :%d to :%d" % (first, first + 49))

    def close(self):
        try:
            super().close()
        finally:
            if self.display is not None:
                self.display.terminate()
                self.display.wait()

    def open_with(self, code):
        raise Skip("WebKitWebDriver has no way to run a script before a page's own")

    def put_on_clipboard(self, text):
        """The text on the clipboard as the page would paste it; GTK's
        clipboard ends a text at a NUL and turns CR LF and CR into LF, and a
        paste event that a script makes is no paste: such a row skips."""
        if "\x00" in text:
            raise Skip("WebKitGTK's clipboard ends a text at a NUL, and a paste event that a script makes is no paste")
        if "\r" in text:
            raise Skip("WebKitGTK's clipboard ends every line in LF, and a paste event that a script makes is no paste")
        # A copy of a selection, its text put as it is by the copy event. The
        # browser writes the clipboard in its own time: a paste into the
        # scratch field, which the page never hears of, reads it after the
        # write, as the page's paste would read it (the field's own text
        # would lose a last empty line).
        held = self.script(
            "const Text = %s;"
            "const Focused = document.activeElement;"
            "const Field = document.createElement('textarea');"
            "Field.value = 'x';"
            "document.body.append(Field);"
            "Field.select();"
            "let Pasted = null;"
            "const Give = Event => { Event.clipboardData.setData('text/plain', Text); Event.preventDefault(); };"
            "const Hide = Event => {"
            " if (Event.target !== Field) return;"
            " if (Event.type === 'paste') { Pasted = Event.clipboardData.getData('text/plain'); Event.preventDefault(); }"
            " Event.stopImmediatePropagation(); };"
            "document.addEventListener('copy', Give, true);"
            "window.addEventListener('paste', Hide, true);"
            "window.addEventListener('input', Hide, true);"
            "const Copied = document.execCommand('copy');"
            "Field.value = '';"
            "Field.focus();"
            "document.execCommand('paste');"
            "document.removeEventListener('copy', Give, true);"
            "window.removeEventListener('paste', Hide, true);"
            "window.removeEventListener('input', Hide, true);"
            "Field.remove();"
            "Focused.focus();"
            "return Copied && Pasted === Text.toWellFormed()" % json.dumps(text))
        if not held:
            raise Failure("the clipboard does not hold %r" % text[:100])

    def hold_enter(self, presses):
        raise Skip("WebKitWebDriver sends a keyDown of a key that is down as no key event at all")

    def hold_enter_repeating(self, presses):
        raise Skip("WebKitWebDriver sends a keyDown of a key that is down as no key event at all")

    def requests(self):
        raise Skip("WebKitWebDriver keeps no record of the requests a page makes")
