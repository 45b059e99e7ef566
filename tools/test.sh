#!/usr/bin/env bash
# Installs what the tests need on Debian (as root, only what is missing),
# then runs every leg of the tests, each to its end even when another fails,
# or only the legs named as arguments (bash tools/test.sh linux release):
#
#   linux         unit and end-to-end tests (preset default)
#   analysis      clang-tidy, cppcheck and shellcheck (tools/analysis.sh):
#                 any finding fails
#   coverage      unit and end-to-end tests with coverage measured (preset
#                 coverage), and the Windows program's runs under Wine:
#                 every line and branch of src/ must be reached
#                 (build/coverage/index.html)
#   sanitizers    unit and end-to-end tests under ASan and UBSan (preset asan)
#   fuzzing       the reader and whole runs, 20 seconds each (preset fuzz)
#   windows-unit  the unit tests of the Windows build, under Wine
#   windows-e2e   the end-to-end tests against column-minima.exe, under Wine
#   arm64         the end-to-end tests against the arm64 release, under qemu
#   armhf         the end-to-end tests against the armhf release, under qemu
#   s390x         unit and end-to-end tests of the big-endian s390x build,
#                 under qemu
#   release       the whole release (tools/release.sh), made a second time
#                 from its own source tarball and compared, and checked:
#                 packages, programs, hardening, the format of the sources,
#                 the manual page and lintian
#
# Each leg's whole output is kept in build/logs/<leg>.log. The screen gets a
# line as each leg starts (and on a terminal its progress), its result line
# when it ends, and then the total; when anything failed, the failing tests
# with their messages come before the total, and the exit status is 1.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
source tools/legs.sh
source tools/install.sh

all_legs=(linux analysis coverage sanitizers fuzzing windows-unit windows-e2e arm64 armhf s390x release)
legs=("$@")
((${#legs[@]})) || legs=("${all_legs[@]}")
for leg in "${legs[@]}"; do
    [[ " ${all_legs[*]} " == *" $leg "* ]] || { echo "no leg named $leg; the legs: ${all_legs[*]}" >&2; exit 2; }
done
asked() { [[ " ${legs[*]} " == *" $1 "* ]]; }

install_log=$logs/install.log

# What each leg needs beyond the compiler, CMake and GoogleTest that every
# leg builds with (the end-to-end suite is built for this machine whatever
# machine the program under test is for), and the machines dpkg must take
# packages of. Only the legs asked for are installed for.
base_packages="cmake g++ make libgtest-dev"
e2e="strace valgrind"
mingw="g++-mingw-w64-x86-64-posix googletest wine64"
declare -A leg_packages=(
    [linux]="$e2e"
    [analysis]="clang-tidy cppcheck shellcheck g++-mingw-w64-x86-64-posix"
    [coverage]="gcovr $mingw $e2e"
    [sanitizers]="clang libclang-rt-14-dev $e2e"
    [fuzzing]="clang libclang-rt-14-dev"
    [windows-unit]="$mingw"
    [windows-e2e]="$mingw $e2e python3-pyte"
    [arm64]="g++-aarch64-linux-gnu qemu-user $e2e"
    [armhf]="g++-arm-linux-gnueabihf qemu-user $e2e"
    [s390x]="g++-s390x-linux-gnu googletest qemu-user $e2e"
    [release]="$mingw g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user libc6:arm64 libc6:armhf dpkg-dev lintian mandoc clang-format unzip python3-pefile"
)
# Only the release takes packages of other machines: dpkg-shlibdeps reads an
# ARM program's dependencies in that machine's C library. The ARM legs run
# their programs on the cross compilers' own C libraries.
declare -A leg_architectures=([release]="arm64 armhf")

packages=() foreign=() architectures=()
for leg in "${legs[@]}"; do
    for package in ${leg_packages[$leg]:-}; do
        if [[ $package == *:* ]]; then foreign+=("$package"); else packages+=("$package"); fi
    done
    read -ra more <<<"${leg_architectures[$leg]:-}"
    architectures+=("${more[@]}")
done
# This machine's packages go in before dpkg takes other machines: Wine
# recommends its 32-bit half, which apt would otherwise fetch for armhf
# together with a whole desktop's libraries.
# shellcheck disable=SC2086 # the base list is split into its names
install_missing $base_packages "${packages[@]}" &&
    add_architectures "${architectures[@]}" &&
    install_missing "${foreign[@]}" || exit 1

# The legs that run Windows programs share one fresh Wine prefix, set up in
# the background while the legs before them run; its server stays up to the
# end, so each run of a Windows program starts at once and the programs
# Wine starts with a prefix hold none of a test's pipes. The C locale fixes
# the code pages (ANSI 1252, OEM 437). Nothing of Wine is started unless a
# leg asked for needs it.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
if asked windows-unit || asked windows-e2e || asked coverage || asked release; then
    WINEPREFIX=$(mktemp -d /tmp/column-minima-wine.XXXXXX)
    export WINEPREFIX
    trap '"$wineserver" -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
    { "$wineserver" -p && "$wine" wineboot -i; } </dev/null >"$logs/wine-prefix.log" 2>&1 &
    wine_prefix_setup=$!
fi

# A preset configured and built.
build_preset() {
    cmake --preset "$1" && cmake --build --preset "$1"
}

# A ctest preset, configured and built first.
ctest_preset() {
    build_preset "$1" && ctest --preset "$1" --output-junit "$report"
}

# The end-to-end suite is built for this machine, whatever machine the
# program under test is for.
host_e2e_tests() {
    cmake --preset default && cmake --build --preset default --target e2e_tests
}

# The end-to-end suite against program $3 of another machine, under qemu-user
# ($1) with that machine's C library ($2) as its library root.
emulated_e2e() {
    COLUMN_MINIMA_PROGRAM="$PWD/$3" COLUMN_MINIMA_LAUNCHER=$1 QEMU_LD_PREFIX=/usr/$2 \
        timeout -k 10 600 build/default/tests/e2e_tests --gtest_output="xml:$report"
}

leg_linux() { ctest_preset default; }

# Each tool is one check: a finding fails it, with the tool's output.
leg_analysis() {
    local tool
    for tool in clang-tidy cppcheck shellcheck; do
        check "$tool" bash tools/analysis.sh "$tool"
    done
}

# The unit and end-to-end tests with coverage measured, then the Windows
# program's runs under Wine for windows.cpp and the Windows main; the
# figures of both must reach every line and branch of src/.
leg_coverage() {
    build_preset coverage || return
    # Counts and figures left by an earlier run would add to this one's.
    find build/coverage -name '*.gcda' -delete
    rm -f build/windows-coverage/coverage.json
    ctest --preset coverage --output-junit "$report"
    local tests=$?
    wait "$wine_prefix_setup"
    check windows-coverage bash tools/windows_coverage.sh
    check coverage bash tools/coverage.sh
    return $tests
}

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
    build_preset windows || return
    wait "$wine_prefix_setup"
    # The report's path as Windows names it: the root folder is drive Z:.
    timeout -k 10 600 "$wine" build/windows/tests/unit_tests.exe --gtest_output="xml:Z:$report"
    local unit=$?
    # The Win32 backend, its system calls replaced one by one.
    timeout -k 10 600 "$wine" build/windows/tests/platform_tests.exe \
        --gtest_output="xml:Z:${report%.xml}.platform.xml" && ((unit == 0))
}

leg_windows_e2e() {
    host_e2e_tests && build_preset windows || return
    wait "$wine_prefix_setup"
    COLUMN_MINIMA_PROGRAM="$PWD/build/windows/column-minima.exe" COLUMN_MINIMA_LAUNCHER="$wine" \
        timeout -k 10 1200 build/default/tests/e2e_tests --gtest_output="xml:$report"
}

leg_arm64() {
    host_e2e_tests && build_preset arm64-release &&
        emulated_e2e qemu-aarch64 aarch64-linux-gnu build/arm64-release/column-minima
}

leg_armhf() {
    host_e2e_tests && build_preset armhf-release &&
        emulated_e2e qemu-arm arm-linux-gnueabihf build/armhf-release/column-minima
}

leg_s390x() {
    host_e2e_tests && build_preset s390x || return
    # The unit tests in one emulated process: ctest would start the
    # emulator once for every test.
    timeout -k 10 600 qemu-s390x -L /usr/s390x-linux-gnu build/s390x/tests/unit_tests \
        --gtest_output="xml:${report%.xml}.unit.xml"
    local unit=$?
    emulated_e2e qemu-s390x s390x-linux-gnu build/s390x/column-minima && ((unit == 0))
}

# The release as users get it, made a second time from its own source
# tarball in another folder: the two must be the same bytes.
leg_release() {
    local second=build/second sources
    bash tools/release.sh || return
    # The tarball holds one folder, named for the version.
    rm -rf "$second" && mkdir -p "$second" && tar -xzf build/packages/*.tar.gz -C "$second" || return
    sources=("$second"/*)
    (cd "${sources[0]}" && bash tools/release.sh) || return

    check format find src tests \( -name '*.cpp' -o -name '*.h' \) -exec clang-format --dry-run -Werror {} +
    check manual-page mandoc -T lint -W warning build/release/column-minima.1
    check czech-manual-page mandoc -T lint -W warning build/release/column-minima.cs.1
    check lintian lintian --fail-on error,warning build/packages/*.deb

    cmake --preset default && cmake --build --preset default --target release_tests || return
    wait "$wine_prefix_setup"
    COLUMN_MINIMA_WINE="$wine" COLUMN_MINIMA_SECOND_RELEASE="$PWD/${sources[0]}" \
        build/default/tests/release_tests --gtest_output="xml:$report"
}

declare -A about=(
    [linux]="unit and end-to-end tests (preset default)"
    [analysis]="clang-tidy, cppcheck and shellcheck over the sources and scripts; a finding fails"
    [coverage]="line and branch coverage of src/, Linux and Windows (presets coverage, windows-coverage)"
    [sanitizers]="unit and end-to-end tests under ASan and UBSan (preset asan)"
    [fuzzing]="the reader and whole runs under libFuzzer, 20 s each (preset fuzz)"
    [windows-unit]="unit tests of the Windows build under Wine (preset windows)"
    [windows-e2e]="end-to-end tests against column-minima.exe under Wine"
    [arm64]="end-to-end tests against the arm64 release under qemu-aarch64"
    [armhf]="end-to-end tests against the armhf release under qemu-arm"
    [s390x]="unit and end-to-end tests of the big-endian s390x build under qemu-s390x"
    [release]="the whole release twice, from the tree and from its source tarball, and its checks"
)
for leg in "${all_legs[@]}"; do
    if asked "$leg"; then
        run_leg "$leg" "leg_${leg//-/_}" "${about[$leg]}"
    fi
done

report_total
