#!/usr/bin/env bash
# Static analysis of the program's sources and the project's scripts, the
# analysis leg of tools/test.sh; each tool named runs on its own:
#
#   bash tools/analysis.sh clang-tidy cppcheck shellcheck
#
# clang-tidy checks as .clang-tidy says, every source under src/, with the
# flags of the default build and windows.cpp parsed for the MinGW target.
# cppcheck takes the POSIX sources as a 64-bit Unix program and windows.cpp
# as a 64-bit Windows one. shellcheck follows the scripts a script sources
# (.shellcheckrc). The status is 1 when any tool found anything.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

analysis=build/analysis
mingw=x86_64-w64-mingw32

# A text as a JSON string.
json_string() {
    local text=${1//\\/\\\\}
    printf '"%s"' "${text//\"/\\\"}"
}

# windows.cpp as the Windows build compiles it, for clang: the MinGW target,
# with MinGW's C++ library and Windows headers in place of this machine's.
# GCC's own folders of built-in headers stay out: clang brings its own.
windows_arguments() {
    local folder
    printf '%s\n' clang++ "--target=$mingw" -nostdlibinc -nostdinc++
    while read -r folder; do
        folder=$(realpath "$folder") || return
        [[ $folder == /usr/lib/gcc/$mingw/*/include || $folder == /usr/lib/gcc/$mingw/*/include-fixed ]] ||
            printf '%s\n' -isystem "$folder"
    done < <("$mingw-g++-posix" -E -x c++ - -v </dev/null 2>&1 |
        sed -n '/^#include <\.\.\.> search starts here:$/,/^End of search list\.$/s/^ //p')
    printf '%s\n' "-I$PWD/src" -O2 -g -DNDEBUG -std=c++20 -Wall -Wextra -Wpedantic -Wconversion -Wshadow \
        -c "$PWD/src/platform/windows.cpp"
}

# The compile database of the default build, configured without its tests,
# and windows.cpp's own entry added to it, in $analysis/database.
compile_database() {
    local listed arguments argument entry
    mkdir -p "$analysis" || return
    if ! cmake --preset default -B "$analysis" -DCOLUMN_MINIMA_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        >"$analysis/configure.log" 2>&1; then
        cat "$analysis/configure.log"
        return 1
    fi
    listed=$(windows_arguments) || return
    mapfile -t arguments <<<"$listed"
    entry="{ \"directory\": $(json_string "$PWD/$analysis"), \"file\": $(json_string "$PWD/src/platform/windows.cpp"), \"arguments\": ["
    for argument in "${arguments[@]}"; do
        entry+="$(json_string "$argument"), "
    done
    entry="${entry%, }] }"
    mkdir -p "$analysis/database" &&
        { sed '$d' "$analysis/compile_commands.json" && printf ',\n%s\n]\n' "$entry"; } \
            >"$analysis/database/compile_commands.json"
}

run_clang_tidy() {
    local output=$analysis/clang-tidy status
    compile_database || return
    rm -rf "$output" && mkdir -p "$output" || return
    # Two files at a time, each into a log of its own, shown in order after.
    # shellcheck disable=SC2016 # expanded by the shell that xargs starts
    find src -name '*.cpp' -print0 | sort -z |
        xargs -0 -P 2 -I {} sh -c 'clang-tidy --quiet -p "$1" "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1' \
            clang-tidy "$analysis/database" {} "$output"
    status=$?
    find "$output" -name '*.log' -print0 | sort -z | xargs -0 cat | grep -v '^[0-9]* warnings\? generated\.$'
    return $((status != 0))
}

run_cppcheck() {
    local common=("--enable=warning,style,performance,portability" --inconclusive --error-exitcode=1
        --std=c++20 -I src --inline-suppr --quiet) posix
    mapfile -t posix < <(find src -name '*.cpp' ! -path src/platform/windows.cpp | sort)
    cppcheck "${common[@]}" --platform=unix64 --library=posix "${posix[@]}"
    local status=$?
    cppcheck "${common[@]}" --platform=win64 --library=windows src/platform/windows.cpp &&
        ((status == 0))
}

run_shellcheck() {
    shellcheck tools/*.sh .ci/run
}

(($#)) || set -- clang-tidy cppcheck shellcheck
status=0
for tool in "$@"; do
    case $tool in
        clang-tidy) run_clang_tidy ;;
        cppcheck) run_cppcheck ;;
        shellcheck) run_shellcheck ;;
        *) echo "no tool named $tool: clang-tidy, cppcheck or shellcheck" >&2; exit 2 ;;
    esac || status=1
done
exit $status
