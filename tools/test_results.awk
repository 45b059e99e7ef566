# The results of test presets, from ctest's report and GoogleTest's, in
# build/test-results/<preset>/ (junit.xml, <program>.xml): one line per test,
# "passed", "failed" or "skipped", the preset, the test and what GoogleTest
# said of it, split by tabs. A test program's cases stand in for the program
# itself, unless it failed in none of them. Where it listed its cases
# beforehand (<program>-list.xml), each it did not report failed: it ended
# first. A disabled case is a skip.

function attribute(line, name) {
    if (!match(line, " " name "=\"[^\"]*\""))
        return ""
    return text(substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4))
}

function text(escaped) {
    gsub(/&#x0A;|&#10;/, " | ", escaped); gsub(/&quot;/, "\"", escaped); gsub(/&apos;/, "'", escaped)
    gsub(/&lt;/, "<", escaped); gsub(/&gt;/, ">", escaped); gsub(/&amp;/, "\\&", escaped)
    return escaped
}

function say(outcome, test, detail) {
    printf "%s\t%s\t%s\t%s\n", outcome, preset, test, substr(detail, 1, 300)
}

# GoogleTest's report of one program, and of each case it listed but did not
# report: false when there is neither.
function cases(report, list,    line, suite, test, outcome, detail, failures, found, n, i) {
    while ((getline line < list) > 0) {
        if (line ~ /<testsuite /) suite = attribute(line, "name")
        else if (line ~ /<testcase /) { Listed[++n] = suite "." attribute(line, "name"); Unreported[Listed[n]] = 1 }
    }
    close(list)
    while ((getline line < report) > 0) {
        found = 1
        if (line ~ /<testcase /) {
            if (test != "") say(outcome, test, detail)
            test = attribute(line, "classname") "." attribute(line, "name")
            delete Unreported[test]
            outcome = attribute(line, "result") ~ /^(skipped|suppressed)$/ ? "skipped" : "passed"
            detail = ""
        } else if (line ~ /<failure /) {
            outcome = "failed"; failures++
            detail = attribute(line, "message")
        } else if (line ~ /<skipped /) {
            detail = attribute(line, "message"); sub(/^[^|]*\| /, "", detail)
        }
    }
    close(report)
    if (test != "") say(outcome, test, detail)
    for (i = 1; i <= n; i++)
        if (Listed[i] in Unreported) {
            say("failed", Listed[i], "listed, but the program ended without reporting it")
            delete Unreported[Listed[i]]; failures++
        }
    return found || n ? failures + 1 : 0
}

FNR == 1 {
    preset = FILENAME
    sub(/\/junit\.xml$/, "", preset)
    folder = preset
    sub(/.*\//, "", preset)
}

# A test of its own: its outcome, and GoogleTest's first words after saying
# why it failed or skipped.
/<testcase / {
    name = attribute($0, "name")
    status = attribute($0, "status")
    # A listing that ran speaks through its program's test, unless it listed
    # nothing.
    if (name ~ /-list$/ && status == "run") {
        listed = (getline line < (folder "/" name ".xml")) > 0
        close(folder "/" name ".xml")
        if (!listed) say("failed", name, "listed no case")
        next
    }
    reported = name ~ /-list$/ ? 0 : cases(folder "/" name ".xml", folder "/" name "-list.xml")
    if (reported == 1 && status == "fail")
        say("failed", name, "exited with a failure after its cases passed")
    outcome = reported ? "" : status == "run" ? "passed" : status == "fail" ? "failed" : "skipped"
    detail = status ~ /^(disabled|ignored)$/ ? "disabled" : ""
    next
}
outcome != "" && Said { if (/^(\[|$)/) Said = 0; else { detail = detail (detail == "" ? "" : " | ") text($0); Said-- } }
outcome != "" && /: (Skipped|Failure)$/ { Said = 2 }
/<\/testcase>/ { if (outcome != "") say(outcome, name, detail); outcome = ""; Said = 0 }
