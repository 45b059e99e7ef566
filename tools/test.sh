#!/usr/bin/env bash
# Installs what the tests need on Debian (as root, only what is missing),
# then builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make libgtest-dev strace valgrind
          g++-mingw-w64-x86-64-posix wine64 googletest)
# The sanitizer build and the fuzz targets: clang and its runtimes.
packages+=(clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    apt-get update
    # With recommended packages, as Wine is known to run here.
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

echo "== Linux build: unit and end-to-end tests"
cmake --preset default
cmake --build --preset default
ctest --preset default

echo "== Sanitizers: unit and end-to-end tests under ASan and UBSan"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

if command -v clang++ >/dev/null; then
    echo "== Fuzzing: the reader and whole runs, 20 seconds each"
    bash tools/fuzz.sh 20
fi

echo "== Windows build: column-minima.exe, its unit tests and the end-to-end tests under Wine"
cmake --preset windows
cmake --build --preset windows

# A fresh Wine prefix, set up once before the tests, whose server stays up
# for the whole leg: the programs Wine starts with a prefix then hold none of
# a test's pipes, and each run starts at once. The C locale fixes the code
# pages (ANSI 1252, OEM 437).
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
WINEPREFIX=$(mktemp -d /tmp/column-minima-wine.XXXXXX)
export WINEPREFIX
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot -i </dev/null >/dev/null 2>&1

COLUMN_MINIMA_PROGRAM="$PWD/build/windows/column-minima.exe" COLUMN_MINIMA_LAUNCHER="$wine" \
    build/default/tests/e2e_tests
ctest --preset windows
