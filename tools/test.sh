#!/usr/bin/env bash
# Installs what the tests need on Debian (as root, only what is missing),
# then runs every leg of the tests, each to its end even when another fails,
# or only the legs named as arguments (bash tools/test.sh linux release):
#
#   linux         unit and end-to-end tests (preset default)
#   sanitizers    the same under ASan and UBSan (preset asan)
#   fuzzing       the reader and whole runs, 20 seconds each (preset fuzz)
#   windows-unit  the unit tests of the Windows build, under Wine
#   windows-e2e   the end-to-end tests against column-minima.exe, under Wine
#   release       the release builds (presets release and windows-release),
#                 each built twice to show it reproducible, the two packages,
#                 the format of the sources, the manual page and lintian
#
# Each leg's whole output is kept in build/logs/<leg>.log. The screen gets
# one line per leg and then the total; when anything failed, the failing
# tests with their messages come before the total, and the exit status is 1.
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/legs.sh

install_missing cmake g++ make libgtest-dev strace valgrind clang libclang-rt-14-dev \
    g++-mingw-w64-x86-64-posix googletest wine64 \
    dpkg-dev lintian mandoc clang-format unzip

# The Windows legs share one fresh Wine prefix. It is set up in the
# background while the Linux legs run, and its server stays up to the end:
# each run of a Windows program then starts at once, and the programs Wine
# starts with a prefix hold none of a test's pipes. The C locale fixes the
# code pages (ANSI 1252, OEM 437).
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d /tmp/column-minima-wine.XXXXXX)
export WINEPREFIX
trap '"$wineserver" -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
{ "$wineserver" -p && "$wine" wineboot -i; } </dev/null >"$logs/wine-prefix.log" 2>&1 &
wine_prefix_setup=$!

# A ctest preset, configured and built first.
ctest_preset() {
    cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$1" --output-junit "$report"
}

leg_linux() { ctest_preset default; }

leg_sanitizers() { ctest_preset asan; }

leg_fuzzing() {
    bash tools/fuzz.sh 20
    local status=$? target
    for target in reader whole_run; do
        # libFuzzer ends a clean run with its count of runs.
        if grep -q '^Done [0-9]* runs' "build/fuzz/$target.log" 2>/dev/null; then
            result passed "fuzz.$target"
        else
            result failed "fuzz.$target"
        fi
    done
    return $status
}

leg_windows_unit() {
    cmake --preset windows && cmake --build --preset windows || return
    wait "$wine_prefix_setup"
    # The report's path as Windows names it: the root folder is drive Z:.
    timeout -k 10 600 "$wine" build/windows/tests/unit_tests.exe --gtest_output="xml:Z:$report"
}

leg_windows_e2e() {
    wait "$wine_prefix_setup"
    COLUMN_MINIMA_PROGRAM="$PWD/build/windows/column-minima.exe" COLUMN_MINIMA_LAUNCHER="$wine" \
        timeout -k 10 1200 build/default/tests/e2e_tests --gtest_output="xml:$report"
}

# The programs and packages as users get them, and each program built a
# second time from a copy of its sources in another folder.
leg_release() {
    local preset second=build/second
    for preset in release windows-release; do
        cmake --preset "$preset" && cmake --build --preset "$preset" || return
    done
    cpack --preset deb && cpack --preset windows-zip || return
    rm -rf "$second" && mkdir -p "$second" &&
        cp -r CMakeLists.txt CMakePresets.json LICENSE cmake docs packaging src "$second" || return
    for preset in release windows-release; do
        (cd "$second" && cmake --preset "$preset" && cmake --build --preset "$preset") || return
    done
    sha256sum {.,"$second"}/build/release/column-minima {.,"$second"}/build/windows-release/column-minima.exe

    check format clang-format --dry-run -Werror $(find src tests -name '*.cpp' -o -name '*.h')
    check manual-page mandoc -T lint -W warning docs/column-minima.1
    check lintian lintian --fail-on error,warning build/packages/*.deb

    cmake --build --preset default --target release_tests || return
    wait "$wine_prefix_setup"
    COLUMN_MINIMA_WINE="$wine" build/default/tests/release_tests --gtest_output="xml:$report"
}

# Every leg, or only those named on the command line.
for leg in linux sanitizers fuzzing windows-unit windows-e2e release; do
    if (($# == 0)) || [[ " $* " == *" $leg "* ]]; then
        run_leg "$leg" "leg_${leg//-/_}"
    fi
done

report_total
