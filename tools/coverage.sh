#!/usr/bin/env bash
# The coverage of every file under src/, from the counts the last runs left
# in build/coverage and the Windows part in a gcovr JSON file (by default
# build/windows-coverage/coverage.json, written by tools/windows_coverage.sh):
# each file with its lines and branches in build/coverage/index.html, and
# one summary line. Fails when a line or a branch of src/ was not reached.
#
#   bash tools/coverage.sh [WINDOWS_JSON]
#
# src/platform/windows.cpp is not built on Linux: its figures come only from
# the Windows file, never as a file this build missed. The Windows main adds
# to the Linux one. The shared files are counted here alone, since the two
# compilers number a line's branches differently.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

windows=${1:-build/windows-coverage/coverage.json}
linux=build/coverage/linux-coverage.json
# The program throws nothing, and a branch the compiler made that no input
# can take is not one of the program's.
measure=(gcovr --root . --filter src/ --exclude-throw-branches --exclude-unreachable-branches)

"${measure[@]}" -j 2 --json "$linux" build/coverage || exit 1
# From the Windows run, windows.cpp and the Windows main, and nothing else.
held=$(grep -o '"file": *"[^"]*"' "$windows" 2>/dev/null | sed 's/.*"\(.*\)"$/\1/' | sort -u | paste -sd ' ')
if [[ $held != "src/app/main.cpp src/platform/windows.cpp" ]]; then
    echo "$windows must hold src/app/main.cpp and src/platform/windows.cpp alone; it holds: ${held:-nothing}" >&2
    exit 1
fi
both=(--add-tracefile "$linux" --add-tracefile "$windows")
summary=$("${measure[@]}" "${both[@]}" --print-summary \
    --html-details build/coverage/index.html --html-title "column-minima: coverage of src/") || exit 1

# "lines: 99.5% (576 out of 579)" and "branches: ..." make the one line;
# a figure is whole only when every one was reached.
awk '
    $1 == "lines:" || $1 == "branches:" {
        name = substr($1, 1, length($1) - 1)
        covered[name] = substr($3, 2); total[name] = $6 + 0; percent[name] = $2
    }
    END {
        printf "coverage of src/: lines %s (%d of %d), branches %s (%d of %d)\n",
            percent["lines"], covered["lines"], total["lines"],
            percent["branches"], covered["branches"], total["branches"]
        exit !(total["lines"] > 0 && covered["lines"] == total["lines"] &&
               covered["branches"] == total["branches"])
    }
' <<<"$summary" && exit 0

# Below 100 %: the files short of it, with the lines of the sources not
# reached, then those with a branch not taken (build/coverage/index.html
# shows which).
echo "lines not reached:"
"${measure[@]}" "${both[@]}" --txt - | awk '$1 ~ /^src\// && $4 != "100%"'
echo "branches not taken, by line:"
"${measure[@]}" "${both[@]}" --txt - --branches | awk '$1 ~ /^src\// && $4 != "100%" && $4 != "--%"'
exit 1
