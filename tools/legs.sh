# shellcheck shell=bash
# Running the legs of the test command and adding up what they found.
# Sourced by tools/test.sh.
#
# A leg is a shell function. Its whole output goes to build/logs/<leg>.log.
# Its tests write their report to $report (build/logs/<leg>.xml, ctest's
# JUnit or GoogleTest's XML; a leg with more test programs names the others
# build/logs/<leg>.<part>.xml), and checks that are not test programs add
# their results with result or check. Together these make one line per test
# in build/logs/<leg>.results: "passed", "failed" or "skipped", a tab, and
# the test's name.

logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"
legs_run=()

# The results of the leg's test reports, ctest's JUnit or GoogleTest's XML.
results_from_reports() {
    local file
    for file in "$logs/$1.xml" "$logs/$1".*.xml; do
        [[ -f $file ]] && awk -f tools/test_results.awk "$file" >>"$results"
    done
    return 0
}

# One result by name, for a check that is not a test program.
result() {
    printf '%s\t%s\n' "$1" "$2" >>"$results"
}

# A check that is not a test program: a command that passes by its exit
# status. Its output is marked in the log as a test's would be.
check() {
    local name=check.$1
    shift
    echo "[ RUN      ] $name"
    if "$@"; then
        result passed "$name"
    else
        echo "[  FAILED  ] $name"
        result failed "$name"
    fi
}

count() {
    grep -c "^$1" "$logs/$2.results"
}

# The terminal's width in columns: COLUMNS where the shell exports it, else
# what the terminal itself says, else 80.
terminal_width() {
    local width=${COLUMNS:-}
    [[ $width =~ ^[1-9][0-9]*$ ]] || width=$(tput cols 2>/dev/null)
    [[ $width =~ ^[1-9][0-9]*$ ]] || width=80
    echo "$width"
}

# While a leg runs on a terminal: the latest step of its build or its tests,
# on one line that is written over, so a long leg is never silent. The line
# stays a column short of the terminal's width: a line that filled the last
# column or wrapped would leave a row behind at the next update. The width is
# read anew each time, so a terminal resized meanwhile is followed.
show_progress() {
    local name=$1 log=$2 line shown sleeper=
    # Stopped, it stops its pause too: nothing of it stays behind.
    trap 'kill $sleeper 2>/dev/null; exit 0' TERM
    while :; do
        sleep 1 &
        sleeper=$!
        wait "$sleeper"
        line=$(tail -c 4000 "$log" 2>/dev/null |
            grep -aE '^\[ *[0-9]+%\]|^\[ RUN +\]|^ *[0-9]+/[0-9]+ Test|^-- |^#[0-9]+' | tail -n 1)
        [[ -n $line ]] || continue
        # Tabs and other control characters would widen the line unseen.
        shown="   $name: ${line//[[:cntrl:]]/ }"
        printf '\r\033[K%s' "${shown:0:$(($(terminal_width) - 1))}"
    done
}

# Runs leg function $2 under the name $1: a line as it starts, and its
# result line once it ends.
run_leg() {
    local name=$1 leg=$2 what=$3 started=$SECONDS status progress=
    results=$logs/$name.results
    # shellcheck disable=SC2034 # read by the legs, in tools/test.sh
    report=$PWD/$logs/$name.xml
    : >"$results"
    echo "-- $name: $what"
    if [[ -t 1 ]]; then
        show_progress "$name" "$logs/$name.log" &
        progress=$!
    fi
    "$leg" >"$logs/$name.log" 2>&1
    status=$?
    if [[ -n $progress ]]; then
        kill "$progress"
        wait "$progress" 2>/dev/null
        printf '\r\033[K'
    fi
    results_from_reports "$name"
    # A leg that stops without naming a failed test (a build that breaks, a
    # program that crashes before its report) has failed all the same, and
    # so has one that reports no test at all.
    if ((status != 0)) && ! grep -q '^failed' "$results"; then
        result failed "stopped with status $status"
    elif [[ ! -s $results ]]; then
        result failed "no test reported"
    fi
    legs_run+=("$name")
    printf '%-13s %5d passed %4d failed %4d skipped %6d s\n' "$name" \
        "$(count passed "$name")" "$(count failed "$name")" "$(count skipped "$name")" $((SECONDS - started))
}

# The lines of a failed test: its own output from the leg's log, where
# GoogleTest gives one, else the end of the log.
show_failure() {
    local name=$1 test=$2 block
    block=$(awk -v test="$test" '
        $0 == "[ RUN      ] " test { inside = 1 }
        inside { print substr($0, 1, 300); if (index($0, "[  FAILED  ] " test) == 1 || ++lines == 60) exit }
    ' "$logs/$name.log")
    if [[ -z $block ]]; then
        block=$(tail -n 30 "$logs/$name.log" | cut -c 1-300)
    fi
    printf '%s: %s\n%s\n\n' "$name" "$test" "$block"
}

# The failures, if any, and the total line; exits 1 when anything failed.
report_total() {
    local name passed=0 failed=0 skipped=0 test
    for name in "${legs_run[@]}"; do
        ((passed += $(count passed "$name"), failed += $(count failed "$name"),
          skipped += $(count skipped "$name")))
    done
    if ((failed > 0)); then
        printf '\nFailed (whole logs in %s/):\n\n' "$logs"
        for name in "${legs_run[@]}"; do
            while IFS=$'\t' read -r _ test; do
                show_failure "$name" "$test"
            done < <(grep '^failed' "$logs/$name.results")
        done
    fi
    printf '%d passed, %d failed' "$passed" "$failed"
    ((skipped > 0)) && printf ', %d skipped' "$skipped"
    printf '\n'
    ((failed == 0))
}
