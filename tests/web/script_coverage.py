"""The coverage of the page's JavaScript, as the coverage leg holds the C++:
every function and block of the page's own script (web_page.html) and of
the backend's EM_JS bodies (web.cpp) is reached by some row in chromium, or
each of its lines is marked V8_EXCL_LINE with the reason. Each row's counts
are V8's precise coverage with call counts and blocks (selenium_pages.py
saves them); a place counts as reached where the innermost range holding it
ran at least once. Run by ctest after every chromium row:

    /usr/bin/python3 script_coverage.py FOLDER PAGE_HTML WEB_CPP ROW...

Fails naming each place no row reached, by file and line."""

import glob
import json
import os
import re
import sys

MARK = "V8_EXCL_LINE"
# What a place holds that is no code of its own: V8 counts the rest of a
# block after a return as a block.
NO_CODE = set(" \t\r\n{}()[];,")


def code_mask(text):
    """For each character, whether it is code: not in a comment."""
    mask = [True] * len(text)
    place = 0
    quote = None
    while place < len(text):
        two = text[place:place + 2]
        if quote:
            if text[place] == "\\":
                place += 1
            elif text[place] == quote:
                quote = None
        elif text[place] in "'\"`":
            quote = text[place]
        elif two in ("//", "/*"):
            end = text.find("\n" if two == "//" else "*/", place)
            end = len(text) if end < 0 else end + (0 if two == "//" else 2)
            for inside in range(place, end):
                mask[inside] = False
            place = end
            continue
        place += 1
    return mask


class Region:
    """A stretch of the measured script: its text, and for each of its
    characters the file and line it was written on."""

    def __init__(self, name, text, places):
        self.name = name
        self.text = text
        self.places = places
        self.reached = [False] * len(text)
        self.seen = False


def page_script(page_html):
    """The page's own script, as written in web_page.html."""
    with open(page_html, encoding="utf-8") as page:
        html = page.read()
    scripts = [found for found in re.finditer(r"<script>\n?(.*?)</script>", html, re.S)]
    if not scripts:
        raise SystemExit("no <script> in %s" % page_html)
    body = scripts[-1]
    first_line = html.count("\n", 0, body.start(1)) + 1
    places = []
    line = first_line
    for character in body.group(1):
        places.append(line)
        line += character == "\n"
    return body.group(1), [(os.path.basename(page_html), line) for line in places]


def em_js_bodies(web_cpp):
    """Each EM_JS and EM_ASYNC_JS body of web.cpp: its name, and its code
    characters (no blanks, no semicolons, which emscripten's minifier
    drops) each with its line."""
    with open(web_cpp, encoding="utf-8") as source:
        text = source.read()
    bodies = {}
    for found in re.finditer(r"EM_(?:ASYNC_)?JS\([^,]+, (\w+), \([^)]*\), \{", text):
        depth = 1
        place = found.end()
        while depth:
            depth += {"{": 1, "}": -1}.get(text[place], 0)
            place += 1
        start = found.end()
        mask = code_mask(text[start:place - 1])
        characters = [(text[at], text.count("\n", 0, at) + 1) for at in range(start, place - 1)
                      if mask[at - start] and text[at] not in " \t\r\n;"]
        bodies[found.group(1)] = (characters, text.count("\n", 0, found.start()) + 1)
    return bodies


def regions_of(script, page_text, page_places, bodies, web_cpp_name):
    """The regions that one measured script holds, with where each starts."""
    source = script["source"]
    found = []
    start = source.find(page_text)
    if start >= 0:
        found.append(("the page's script", start, page_text, page_places))
    for function in script["functions"]:
        name = function["functionName"].replace("__asyncjs__", "", 1)
        if function["functionName"] not in (name, "__asyncjs__" + name) or name not in bodies:
            continue
        begin, end = function["ranges"][0]["startOffset"], function["ranges"][0]["endOffset"]
        text = source[begin:end]
        characters, declared = bodies[name]
        wanted = "".join(character for character, _ in characters)
        kept = [at for at in range(len(text)) if text[at] not in " \t\r\n;"]
        generated = "".join(text[at] for at in kept)
        at = generated.find(wanted)
        if at < 0:
            raise SystemExit("%s's body in the built page differs from web.cpp's" % name)
        places = [(web_cpp_name, declared)] * len(text)
        for index, (_, line) in enumerate(characters):
            places[kept[at + index]] = (web_cpp_name, line)
        found.append((name, begin, text, places))
    return found


def counts_in(functions, begin, end):
    """For each character of begin to end, the count of the innermost range
    that holds it (None where none does)."""
    counts = [None] * (end - begin)
    ranges = [block for function in functions for block in function["ranges"]
              if block["startOffset"] < end and block["endOffset"] > begin]
    for block in sorted(ranges, key=lambda block: block["startOffset"] - block["endOffset"]):
        for at in range(max(block["startOffset"], begin), min(block["endOffset"], end)):
            counts[at - begin] = block["count"]
    return counts


def main():
    folder, page_html, web_cpp, *rows = sys.argv[1:]
    page_text, page_places = page_script(page_html)
    bodies = em_js_bodies(web_cpp)
    lines = {}
    for path in (page_html, web_cpp):
        with open(path, encoding="utf-8") as source:
            lines[os.path.basename(path)] = source.read().split("\n")
    failures = []
    regions = {}
    missing = [row for row in rows if not os.path.exists(os.path.join(folder, row + ".json"))]
    if missing:
        failures.append("no counts from %d rows (did they run?): %s" % (len(missing), " ".join(missing)))
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(path, encoding="utf-8") as results:
            measured = json.load(results)
        for script in measured["scripts"]:
            for name, begin, text, places in regions_of(script, page_text, page_places, bodies,
                                                         os.path.basename(web_cpp)):
                region = regions.setdefault(name, Region(name, text, places))
                if region.text != text:
                    failures.append("%s differs between rows: %s" % (name, path))
                    continue
                region.seen = True
                for at, count in enumerate(counts_in(script["functions"], begin, begin + len(text))):
                    region.reached[at] |= count is None or count > 0
    for name in ["the page's script"] + list(bodies):
        if name not in regions:
            failures.append("%s is in no measured script" % name)
    marked = 0
    for region in regions.values():
        mask = code_mask(region.text)
        at = 0
        while at < len(region.text):
            if region.reached[at]:
                at += 1
                continue
            end = at
            while end < len(region.text) and not region.reached[end]:
                end += 1
            code = [place for place in range(at, end) if mask[place] and region.text[place] not in NO_CODE]
            places = sorted({region.places[place] for place in code})
            if places and all(MARK in lines[file][line - 1] for file, line in places):
                marked += 1
            elif places:
                file, line = next(place for place in places if MARK not in lines[place[0]][place[1] - 1])
                text = " ".join(region.text[at:end].split())
                failures.append("%s:%d: not reached, in %s: %s" % (file, line, region.name, text[:100]))
            at = end
    for failure in failures:
        print(failure)
    print("script coverage: %d rows, %s: %s, %d unreached places marked %s" % (
        len(glob.glob(os.path.join(folder, "*.json"))), ", ".join(sorted(regions)),
        "every other place reached" if not failures else "%d failures" % len(failures), marked, MARK))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
