"""Debian's Firefox ESR, headless, driven through the WebDriver BiDi that it
has built in (Debian ships no geckodriver), over Debian's python3-websockets:
a client of the few commands the rows need."""

import asyncio
import itertools
import json
import queue
import re
import shutil
import subprocess
import tempfile
import threading

from page import PATIENCE, Failure, Page, Skip, needs

try:
    import websockets
except ImportError:
    websockets = None

# The profile's settings: nothing asked of the network at start, nothing
# shown but the page.
SETTINGS = {
    "app.update.disabledForTesting": True,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
}


def value_of(remote):
    """A BiDi remote value as the Python value it stands for."""
    kind = remote["type"]
    if kind in ("undefined", "null"):
        return None
    if kind == "number" and isinstance(remote["value"], str):
        return float(remote["value"].replace("Infinity", "inf"))
    if kind in ("string", "number", "boolean"):
        return remote["value"]
    if kind in ("array", "set"):
        return [value_of(item) for item in remote.get("value", [])]
    if kind in ("object", "map"):
        return {key if isinstance(key, str) else value_of(key): value_of(item)
                for key, item in remote.get("value", [])}
    raise Failure("the script gave a %s, which the rows do not read" % kind)


class FirefoxPage(Page):
    engine = "firefox"

    def __init__(self, path, language="en-US"):
        super().__init__(path, language)
        self.profile = tempfile.mkdtemp(prefix="column-minima-browser-")
        self.browser = None
        self.loop = asyncio.new_event_loop()
        self.socket = None
        self.numbers = itertools.count(1)
        self.events = []
        self.context = None

    def start(self):
        needs("/usr/bin/firefox-esr", "firefox-esr")
        if websockets is None:
            raise Failure("no websockets for /usr/bin/python3: Debian's python3-websockets is not installed")
        with open(self.profile + "/user.js", "w", encoding="utf-8") as settings:
            settings.writelines('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value))
                                for name, value in dict(SETTINGS, **{"intl.accept_languages": self.language}).items())
        self.browser = subprocess.Popen(["/usr/bin/firefox-esr", "--headless", "--remote-debugging-port", "0",
                                         "--profile", self.profile, "--no-remote"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace")
        # Its standard error, read to its end so that it never fills, gives
        # the address it listens on.
        addresses = queue.Queue()

        def Listen():
            for line in self.browser.stderr:
                found = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
                if found:
                    addresses.put(found.group(1))
            addresses.put(None)
        threading.Thread(target=Listen, daemon=True).start()
        try:
            address = addresses.get(timeout=PATIENCE)
        except queue.Empty:
            address = None
        if address is None:
            raise Failure("firefox-esr gave no WebDriver BiDi address")

        async def Connect():
            return await websockets.connect(address + "/session", max_size=None, ping_interval=None)
        self.socket = self.run(Connect())
        self.command("session.new", {"capabilities": {}})
        self.context = self.command("browsingContext.getTree", {"maxDepth": 0})["contexts"][0]["context"]
        self.command("session.subscribe", {"events": ["network.beforeRequestSent"]})
        self.set_window_size(1000, 800)
        self.load()

    def run(self, work):
        try:
            return self.loop.run_until_complete(asyncio.wait_for(work, PATIENCE))
        except asyncio.TimeoutError:
            raise Failure("firefox-esr did not answer in %d s" % PATIENCE) from None

    def command(self, method, parameters):
        """Sends one command and waits for its answer, keeping the events
        that come first."""
        number = next(self.numbers)

        async def Exchange():
            await self.socket.send(json.dumps({"id": number, "method": method, "params": parameters}))
            while True:
                message = json.loads(await self.socket.recv())
                if message.get("id") == number:
                    return message
                if message.get("type") == "event":
                    self.events.append(message)
        answer = self.run(Exchange())
        if answer.get("type") != "success":
            raise Failure("%s: %s: %s" % (method, answer.get("error"), answer.get("message")))
        return answer["result"]

    def load(self):
        self.events.clear()
        self.command("browsingContext.navigate", {"context": self.context, "url": self.url, "wait": "complete"})

    def reopen(self):
        fresh = self.command("browsingContext.create", {"type": "tab"})["context"]
        self.command("browsingContext.close", {"context": self.context})
        self.context = fresh
        self.set_window_size(1000, 800)
        self.load()

    def put_on_clipboard(self, text):
        # A script may write the clipboard in a user's gesture, which the
        # script is given.
        written = self.script("return navigator.clipboard.writeText(%s).then(() => '', Failed => String(Failed))"
                              % json.dumps(text))
        if written != "":
            raise Failure("the clipboard took nothing: " + written)

    def paste(self, text):
        if "\x00" in text:
            raise Skip("Firefox's clipboard drops a NUL, and a paste event that a script makes carries no text")
        super().paste(text)

    def open_with(self, code):
        # The script is the tab's: it goes with it.
        self.command("script.addPreloadScript", {"functionDeclaration": "() => {\n%s\n}" % code,
                                                 "contexts": [self.context]})
        self.load()

    def close(self):
        try:
            if self.socket is not None:
                try:
                    self.command("session.end", {})
                finally:
                    self.run(self.socket.close())
        finally:
            if self.browser is not None:
                self.browser.terminate()
                try:
                    self.browser.wait(PATIENCE)
                except subprocess.TimeoutExpired:
                    self.browser.kill()
                    self.browser.wait()
            self.loop.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def script(self, code):
        result = self.command("script.callFunction", {
            "functionDeclaration": "async function () {\n%s\n}" % code, "awaitPromise": True,
            "target": {"context": self.context}, "userActivation": True,
            "serializationOptions": {"maxObjectDepth": 20}})
        if result["type"] == "exception":
            raise Failure("the script threw: %s" % result["exceptionDetails"]["text"])
        return value_of(result["result"])

    def key_actions(self, actions):
        self.command("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def pointer_actions(self, actions):
        self.command("input.performActions", {"context": self.context, "actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})

    def hold_enter_repeating(self, presses):
        # Firefox marks a keyDown of a key that is down as a repeat.
        self.hold_enter(presses)

    def click(self, element_id):
        x, y = self.script("const Box = document.getElementById(%r);"
                           "Box.scrollIntoView({ block: 'nearest', inline: 'nearest' });"
                           "const Place = Box.getBoundingClientRect();"
                           "return [Math.floor(Place.left + Place.width / 2), Math.floor(Place.top + Place.height / 2)]"
                           % element_id)
        self.pointer_actions([{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"},
                              {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}])

    def set_window_size(self, width, height):
        self.command("browsingContext.setViewport", {"context": self.context,
                                                     "viewport": {"width": width, "height": height}})

    def requests(self):
        # Every request made in the tab since the page's own load began.
        # Firefox reports none for a file's load itself, nor for one that a
        # page's policy refused: that the log keeps what is asked, a request
        # made in a blank tab of the same browser shows.
        probe = self.command("browsingContext.create", {"type": "tab", "background": True})["context"]
        try:
            self.command("script.callFunction", {
                "functionDeclaration": "() => fetch('data:,probe').then(Answer => Answer.text())",
                "awaitPromise": True, "target": {"context": probe}})
        finally:
            self.command("browsingContext.close", {"context": probe})
        sent = [(event["params"]["context"], event["params"]["request"]["url"]) for event in self.events
                if event["method"] == "network.beforeRequestSent"]
        if (probe, "data:,probe") not in sent:
            raise Failure("no request in the log, not even a blank tab's: %r" % sent)
        return [self.url] + [url for context, url in sent if context == self.context and url != self.url]
