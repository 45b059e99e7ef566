"""The page in a browser, as the rows see it: what a row does to the page is
a method here, each engine's class (selenium_pages.py for chromium and
WebKit, firefox_page.py) doing it the way its browser can. Where an engine cannot do
a thing at all, its method raises Skip with the reason."""

import json
import os
import time

# Long enough for a browser's start and a 100 by 100 listing on a machine
# whose cores are busy; a row that waits this long has failed.
PATIENCE = 90


# The status at a run's end, in each of the page's languages.
ENDED = {"en-US": "The run ended with exit status %d.", "cs": "Běh skončil s návratovou hodnotou %d."}


class Failure(Exception):
    pass


class Skip(Exception):
    """What one engine cannot do, and why."""


class Keys:
    """The keys a row presses, by the code points WebDriver gives them."""
    NULL = "\ue000"
    BACKSPACE = "\ue003"
    # The main keyboard's Enter (WebDriver's Return); its Enter, \ue007, is
    # the keypad's.
    ENTER = "\ue006"
    SHIFT = "\ue008"
    CONTROL = "\ue009"
    ALT = "\ue00a"
    END = "\ue010"
    HOME = "\ue011"
    LEFT = "\ue012"
    RIGHT = "\ue014"
    META = "\ue03d"


MODIFIERS = (Keys.SHIFT, Keys.CONTROL, Keys.ALT, Keys.META)


def needs(path, package):
    """A file the engine needs, or a failure naming the package it comes in."""
    if not os.path.exists(path):
        raise Failure("no %s: Debian's %s is not installed" % (path, package))


def key_strokes(keys):
    """WebDriver key actions for text as a person types it: each modifier
    stays down from where it stands until the end of its string (or a
    second press of it), as WebDriver's element typing holds them."""
    actions = []
    for text in keys:
        held = []
        for key in text:
            if key in MODIFIERS and key not in held:
                held.append(key)
                actions.append({"type": "keyDown", "value": key})
            elif key in MODIFIERS or key == Keys.NULL:
                for up in ([key] if key in MODIFIERS else list(held)):
                    held.remove(up)
                    actions.append({"type": "keyUp", "value": up})
            else:
                actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        actions += [{"type": "keyUp", "value": key} for key in reversed(held)]
    return actions


class Page:
    """The page opened from its file in a browser of its own, and again in a
    fresh tab of that browser for each later row. Each engine gives start,
    reopen, open_with, put_on_clipboard, script, key_actions, pointer_actions,
    hold_enter_repeating, click, set_window_size, requests and close (which
    cleans up after a start that failed too), and may do paste, paste_key,
    copy_key and end_row its own way; the rest is the same everywhere."""

    engine = None

    def __init__(self, path, language="en-US"):
        """The browser's preferred language: language, a tag as
        Accept-Language gives one."""
        self.path = path
        self.url = "file://" + path
        self.language = language

    def start(self):
        """Starts the browser and opens the page."""
        raise NotImplementedError

    def reopen(self):
        """The page opened again in a fresh tab in place of the last, for the
        next row: nothing that a row did to its tab (a script run before the
        page's own, the size, a permission, the record of requests) is
        left."""
        raise NotImplementedError

    def end_row(self, row):
        """What the engine keeps of a row before its tab goes: nothing, but
        where chromium measures the page's script."""

    def open_with(self, code):
        """The page opened again, with this script run before any of its
        own."""
        raise NotImplementedError

    def put_on_clipboard(self, text):
        raise NotImplementedError

    def paste(self, text):
        """Text put on the clipboard, then the browser's own paste where the
        focus is."""
        self.put_on_clipboard(text)
        self.paste_key()

    def paste_key(self):
        """The browser's own paste where the focus is, as Ctrl+V does it."""
        self.type(Keys.CONTROL + "v")

    def copy_key(self):
        """The browser's own copy of the selection, as Ctrl+C does it."""
        self.type(Keys.CONTROL + "c")

    def clipboard(self):
        """What the clipboard holds, as the browser's own paste puts it in a
        field of its own, which then goes."""
        self.script("const Field = document.createElement('textarea');"
                    "Field.id = 'pasted-here';"
                    "document.body.append(Field);"
                    "Field.focus()")
        self.paste_key()
        self.wait("the clipboard's text", lambda: self.script("return document.getElementById('pasted-here').value"))
        return self.script("const Field = document.getElementById('pasted-here');"
                           "Field.remove();"
                           "return Field.value")

    def drag(self, start, end):
        """The pointer pressed at start, moved to end and let go there, each
        a point in the window."""
        self.pointer_actions([{"type": "pointerMove", "x": start[0], "y": start[1], "origin": "viewport"},
                              {"type": "pointerDown", "button": 0},
                              {"type": "pointerMove", "x": end[0], "y": end[1], "origin": "viewport"},
                              {"type": "pointerUp", "button": 0}])

    def script(self, code):
        """Runs code, a function's body, in the page: what it returns, a
        promise's value once it settles."""
        raise NotImplementedError

    def key_actions(self, actions):
        """WebDriver key actions, to whatever has the focus."""
        raise NotImplementedError

    def pointer_actions(self, actions):
        """WebDriver actions of a mouse."""
        raise NotImplementedError

    def hold_enter_repeating(self, presses):
        """Enter held down as a keyboard repeats it: every press after the
        first marked as a repeat, and let go once."""
        raise NotImplementedError

    def click(self, element_id):
        """A click of the pointer on the element's middle."""
        raise NotImplementedError

    def set_window_size(self, width, height):
        raise NotImplementedError

    def requests(self):
        """The addresses that the page's document and what it loaded asked
        for, the page's own first."""
        raise NotImplementedError

    def close(self):
        raise NotImplementedError

    def type(self, *keys):
        """Keys as a person presses them, into whatever has the focus."""
        self.key_actions(key_strokes(keys))

    def hold_enter(self, presses):
        """Enter held down: its key pressed that many times and let go once,
        by the driver's key actions (which not every driver marks as
        repeats)."""
        self.key_actions([{"type": "keyDown", "value": Keys.ENTER}] * presses
                         + [{"type": "keyUp", "value": Keys.ENTER}])

    def enter(self, text=""):
        self.type(*([text] if text else []), Keys.ENTER)

    def end_input(self):
        self.type(Keys.CONTROL + "d")

    def title(self):
        return self.script("return document.title")

    def displayed(self, element_id):
        return self.script("const Element = document.getElementById(%r);"
                           "return Element.getClientRects().length > 0 "
                           "&& getComputedStyle(Element).visibility !== 'hidden'" % element_id)

    def drop(self, text):
        """Text dropped where the focus is, as from another window."""
        self.script("const Dragged = new DataTransfer();"
                    "Dragged.setData('text/plain', %s);"
                    "document.activeElement.dispatchEvent(new DragEvent('drop',"
                    " { dataTransfer: Dragged, bubbles: true, cancelable: true }))" % json.dumps(text))

    def screen(self):
        """The current run's part of the console as the page holds it, the
        input line aside; earlier runs are above it."""
        return self.script("const Parts = document.querySelectorAll('#console .part');"
                           "return Parts[Parts.length - 1].textContent")

    def runs(self):
        """Each run the console holds, oldest first: its mark and its text."""
        return self.script("return Array.from(document.querySelectorAll('#console .run'), Run => "
                           "[Run.querySelector('.mark') ? Run.querySelector('.mark').textContent : '',"
                           " Run.querySelector('.part').textContent])")

    def errors(self):
        """What the current run shows in the colour of standard error."""
        return self.script("const Parts = document.querySelectorAll('#console .part');"
                           "return Array.from(Parts[Parts.length - 1].querySelectorAll('.error'))"
                           ".map(Piece => Piece.textContent).join('')")

    def status(self):
        return self.script("return document.getElementById('status').textContent")

    def line(self):
        """What the input line holds."""
        return self.script("return document.getElementById('line').value")

    def wait(self, what, condition):
        deadline = time.monotonic() + PATIENCE
        while True:
            result = condition()
            if result:
                return result
            if time.monotonic() > deadline:
                raise Failure("waited in vain for %s; the screen held:\n%s\nand the status: %r"
                              % (what, self.screen()[-3000:], self.status()))
            time.sleep(0.1)

    def wait_for_text(self, text, count=1):
        self.wait("%r (%d times)" % (text, count), lambda: self.screen().count(text) >= count)

    def wait_for_status(self, status):
        self.wait("exit status %d" % status, lambda: self.status() != "")
        expected = ENDED[self.language] % status
        if self.status() != expected:
            raise Failure("the status: %r, not %r" % (self.status(), expected))
