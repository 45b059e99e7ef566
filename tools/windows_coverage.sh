#!/usr/bin/env bash
# The coverage of the Windows-only code (src/platform/windows.cpp and the
# Windows src/app/main.cpp), measured in column-minima.exe and its backend's
# tests under Wine, written as gcovr JSON to build/windows-coverage/coverage.json
# for the Linux report to take in with --add-tracefile. The shared sources are
# measured on Linux: two compilers number a line's branches differently.
#
#   bash tools/windows_coverage.sh
#
# Builds the windows-coverage preset, runs the end-to-end suite of this
# machine (build/coverage's, else build/default's, built if neither is) against
# column-minima.exe and then platform_tests.exe, under Wine in $WINEPREFIX (a
# prefix of its own when none is set). Exits 1 when a build or a test fails.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

build=build/windows-coverage
logs=$build/logs
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
gcov=x86_64-w64-mingw32-gcov
export WINEDEBUG=${WINEDEBUG--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=}

mkdir -p "$logs" || exit 1
trap 'echo "windows coverage: logs in $logs/"' EXIT

if [[ -z ${WINEPREFIX:-} ]]; then
    WINEPREFIX=$(mktemp -d /tmp/column-minima-wine.XXXXXX) || exit 1
    export WINEPREFIX
    trap '"$wineserver" -k 2>/dev/null; rm -rf "$WINEPREFIX"; echo "windows coverage: logs in $logs/"' EXIT
    # The C locale fixes the code pages the tests expect.
    LC_ALL=C.UTF-8 "$wine" wineboot -i </dev/null >"$logs/wine-prefix.log" 2>&1 || exit 1
fi

if [[ -x build/coverage/tests/e2e_tests ]]; then
    e2e_tests=build/coverage/tests/e2e_tests
else
    e2e_tests=build/default/tests/e2e_tests
    [[ -x $e2e_tests ]] ||
        { cmake --preset default && cmake --build --preset default --target e2e_tests; } >"$logs/e2e-build.log" 2>&1 ||
        { echo "windows coverage: the end-to-end suite does not build" >&2; exit 1; }
fi

started=$SECONDS
{ cmake --preset windows-coverage && cmake --build --preset windows-coverage --target column-minima platform_tests; } \
    >"$logs/build.log" 2>&1 || { echo "windows coverage: the build failed" >&2; exit 1; }

# Counts of this run only. The Windows runtime writes each object's data
# beside it, by the object's path read on drive Z:, the root folder.
find "$build" -name '*.gcda' -delete
built=$SECONDS

status=0
COLUMN_MINIMA_PROGRAM="$PWD/$build/column-minima.exe" COLUMN_MINIMA_LAUNCHER=$wine \
    timeout -k 10 600 "$e2e_tests" --gtest_output="xml:$logs/e2e.xml" >"$logs/e2e.log" 2>&1 ||
    { echo "windows coverage: end-to-end tests failed, see $logs/e2e.log" >&2; status=1; }
timeout -k 10 120 "$wine" "$build/tests/platform_tests.exe" --gtest_output="xml:Z:$PWD/$logs/platform.xml" \
    >"$logs/platform.log" 2>&1 ||
    { echo "windows coverage: platform tests failed, see $logs/platform.log" >&2; status=1; }

tested=$SECONDS

# Only the two Windows-only files, from the program's and the tests' objects.
gcovr --gcov-executable "$gcov" --root . -j 2 \
    --filter 'src/platform/windows\.cpp$' --filter 'src/app/main\.cpp$' \
    --exclude-throw-branches --exclude-unreachable-branches \
    --json "$build/coverage.json" --print-summary \
    "$build/CMakeFiles/column-minima.dir" "$build/tests/CMakeFiles/platform_tests.dir" \
    >"$logs/gcovr.log" 2>&1 || { echo "windows coverage: gcovr failed, see $logs/gcovr.log" >&2; exit 1; }
echo "windows coverage: built in $((built - started)) s, tested in $((tested - built)) s," \
    "read in $((SECONDS - tested)) s: $build/coverage.json"
exit "$status"
