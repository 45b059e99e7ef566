"""The results of test presets, from ctest's JUnit report and GoogleTest's
XML, in build/test-results/<preset>/ (junit.xml, <program>.xml), named as
the arguments (each preset's junit.xml): a line a test, "passed", "failed"
or "skipped", the preset, the test and what was said of it, split by tabs.

A test skipped only where it skipped itself: its SKIP_RETURN_CODE or
SKIP_REGULAR_EXPRESSION, or a disabled test. ctest says "notrun" also of a
test that never ran (a failed fixture, a missing program or file): that,
and any other status but a pass, is a failure. A test program's cases stand
in for the program itself, unless it failed in none of them. Where it listed
its cases beforehand (<program>-list.xml), each it did not report failed: it
ended first. A disabled case is a skip.
"""
import itertools
import os
import sys
import xml.etree.ElementTree as ElementTree

# ctest's <skipped message> of a test that skipped itself.
SELF_SKIPS = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


def say(outcome, preset, test, detail=""):
    detail = " | ".join(detail.splitlines()).replace("\t", " ")
    print(f"{outcome}\t{preset}\t{test}\t{detail[:300]}")


def read(path):
    """The root of the XML file at path; None where there is no file, and
    the parser's complaint where it is not XML."""
    try:
        return ElementTree.parse(path).getroot()
    except FileNotFoundError:
        return None
    except ElementTree.ParseError as error:
        return f"{os.path.basename(path)} is not XML: {error}"


def said(output):
    """GoogleTest's first words after saying why a case failed or skipped."""
    words, lines = [], iter(output.splitlines())
    for line in lines:
        if line.endswith((": Skipped", ": Failure")):
            for line in itertools.islice(lines, 2):
                if not line or line.startswith("["):
                    break
                words.append(line)
    return " | ".join(words)


def cases(preset, folder, program):
    """Says each case of the program's report, and fails each it listed but
    did not report: the number of failed cases, or None where there is
    neither a report nor a listing."""
    listing, report = read(f"{folder}/{program}-list.xml"), read(f"{folder}/{program}.xml")
    if listing is None and report is None:
        return None
    failures = 0
    for broken in (root for root in (listing, report) if isinstance(root, str)):
        say("failed", preset, program, broken)
        failures += 1
    listed = {} if not isinstance(listing, ElementTree.Element) else {
        f"{suite.get('name')}.{case.get('name')}": True
        for suite in listing.iter("testsuite") for case in suite.iter("testcase")}
    for case in report.iter("testcase") if isinstance(report, ElementTree.Element) else ():
        name = f"{case.get('classname')}.{case.get('name')}"
        listed.pop(name, None)
        failure, skip = case.find("failure"), case.find("skipped")
        if failure is not None:
            say("failed", preset, name, failure.get("message", ""))
            failures += 1
        elif case.get("result") in ("skipped", "suppressed"):
            # GoogleTest's message starts with a line of the place it skipped at.
            message = "" if skip is None else skip.get("message", "")
            say("skipped", preset, name, message.partition("\n")[2] if "\n" in message else message)
        else:
            say("passed", preset, name)
    for name in listed:
        say("failed", preset, name, "listed, but the program ended without reporting it")
        failures += 1
    return failures


def test(preset, folder, case):
    """Says the outcome of one of ctest's tests, or of its program's cases."""
    name, status, output = case.get("name"), case.get("status"), case.findtext("system-out") or ""
    skip = case.find("skipped")
    why = "" if skip is None else skip.get("message", "")
    clean = status == "run" or status == "disabled" or status == "notrun" and why.startswith(SELF_SKIPS)
    # A listing that ran speaks through its program's test, unless it
    # listed nothing.
    if name.endswith("-list") and status == "run":
        listing = read(f"{folder}/{name}.xml")
        if not isinstance(listing, ElementTree.Element) or listing.find(".//testcase") is None:
            say("failed", preset, name, listing if isinstance(listing, str) else "listed no case")
        return
    failures = None if name.endswith("-list") else cases(preset, folder, name)
    if failures is not None:
        if failures == 0 and not clean:
            say("failed", preset, name, f"{status} after its cases passed: {why or 'it exited with a failure'}")
        return
    if status == "run":
        say("passed", preset, name)
    elif status == "disabled":
        say("skipped", preset, name, "disabled")
    elif clean:
        say("skipped", preset, name, said(output))
    else:
        say("failed", preset, name, said(output) or (f"{status}: {why}: {output.strip()}" if why else ""))


def main():
    for path in sys.argv[1:]:
        folder = os.path.dirname(path)
        preset = os.path.basename(folder)
        root = read(path)
        if not isinstance(root, ElementTree.Element):
            say("failed", preset, "junit.xml", root or "no report")
            continue
        for case in root.iter("testcase"):
            test(preset, folder, case)


if __name__ == "__main__":
    main()
