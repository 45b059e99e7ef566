# One line per test of a test report: "passed", "failed" or "skipped", a
# tab, and the test's name. Reads ctest's JUnit report (the outcome in the
# status attribute) and GoogleTest's XML report (the suite in classname, a
# skip in result, a failure as a child element).

function attribute(line, name) {
    if (!match(line, " " name "=\"[^\"]*\""))
        return ""
    return substr(line, RSTART + length(name) + 3, RLENGTH - length(name) - 4)
}

function finish() {
    if (open)
        print outcome "\t" test
    open = 0
}

/<testcase / {
    finish()
    test = attribute($0, "name")
    if (attribute($0, "result") != "") {
        test = attribute($0, "classname") "." test
        skipped = attribute($0, "result") == "skipped" || attribute($0, "status") == "notrun"
        outcome = skipped ? "skipped" : "passed"
    } else {
        status = attribute($0, "status")
        outcome = status == "fail" ? "failed" : status == "run" ? "passed" : "skipped"
    }
    open = 1
    if ($0 ~ /\/>[ \t]*$/)
        finish()
}

open && /<failure/ { outcome = "failed" }

/<\/testcase>/ { finish() }

END { finish() }
