#!/usr/bin/env bash
# Installs what the tests need on Debian (as root, only what is missing), then
# runs every leg, or those named (bash tools/test.sh linux release): the steps
# of its workflows in CMakePresets.json (CONTRIBUTING.md). A leg's output goes
# to build/logs/<leg>.log, its results to build/logs/<leg>.results; the screen
# gets each leg's counts, then the failures and the total. A leg fails on a
# failed test or step, a test that did not run but for skipping itself
# (tools/test_results.py), a skip tests/expected_skips.txt does not list, a
# listed skip that did not happen, no test passed, and a file outside build/
# that it changed, added or removed (in a git checkout).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
source tools/install.sh

legs=(linux analysis coverage sanitizers fuzzing windows arm s390x release web)
e2e="strace valgrind"
wine="g++-mingw-w64-x86-64-posix googletest wine64"
arm="g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user"
declare -A workflows=(
    [linux]=linux [analysis]=analysis [coverage]="windows-coverage coverage"
    [sanitizers]=sanitizers [fuzzing]=fuzzing [windows]="windows windows-e2e"
    [arm]="arm64-release armhf-release arm" [s390x]="s390x s390x-e2e"
    [release]="release release-checks" [web]=web
)
# What each leg needs beyond CMake, Ninja, ccache and python3 (which reads
# the steps), on a minimal Debian 12: the native tests g++ and GoogleTest, a
# cross build of the Linux program dpkg-dev (cmake/packaging.cmake), the
# release what tools/release.sh installs ($release_needs and, without what
# they recommend, $debian_needs, tools/install.sh) and its checks' tools,
# Debian's without what they recommend ($debian_checks).
tests="g++ libgtest-dev"
# The release's checks by Debian's tools, and what reprotest varies with:
# faketime the time, disorderfs the order of files, sudo the user.
debian_checks="lintian autopkgtest reprotest diffoscope-minimal faketime disorderfs sudo locales"
declare -A needs=(
    [linux]="$tests $e2e"
    [analysis]="g++ libgtest-dev clang-tidy cppcheck shellcheck python3-pyflakes clang-format g++-mingw-w64-x86-64-posix googletest"
    [coverage]="$tests gcovr python3-pyte $wine $e2e" [sanitizers]="clang libclang-rt-14-dev libgtest-dev $e2e"
    [fuzzing]="clang libclang-rt-14-dev" [windows]="$tests python3-pyte $wine $e2e"
    [arm]="$tests dpkg-dev $arm $e2e"
    [s390x]="$tests dpkg-dev g++-s390x-linux-gnu googletest qemu-user $e2e"
    [release]="$release_needs libgtest-dev wine64 qemu-user mandoc unzip python3-pefile"
    [web]="emscripten chromium chromium-driver python3-selenium firefox-esr python3-websockets webkit2gtk-driver bubblewrap xvfb xauth locales"
)
# The machine a skip may depend on (tests/expected_skips.txt): each holds
# where its command succeeds (decided once, below).
declare -A machine=(
    [not-root]='((EUID != 0))'
    [no-valgrind]='! command -v valgrind'
    [no-strace]='! command -v strace'
    [no-mount-namespace]='! unshare --mount --propagation private sh -c "umount -l /proc; ! test -e /proc/self"'
    [no-czech-locale]='! locale -a | grep -qx cs_CZ.utf8'
    [no-german-locale]='! locale -a | grep -qx de_DE.utf8'
)

(($#)) && legs=("$@")
for leg in "${legs[@]}"; do
    [[ -v "workflows[$leg]" ]] || { echo "no leg named $leg: ${!workflows[*]}" >&2; exit 2; }
done

# tools/release.sh's own logs, in build/logs/release/, stay.
logs=build/logs
mkdir -p "$logs" && find "$logs" -maxdepth 1 -type f -delete || exit 2
install_log=$logs/install.log
: >"$install_log"

# What leg $1 installs: CMake, Ninja, ccache and python3 (which reads the
# steps), and its needs. The web leg's audit installs axe-core with npm: the
# npm on the machine, or else Debian's.
leg_packages() {
    echo cmake ninja-build ccache python3 "${needs[$1]}"
    [[ $1 == web ]] && ! command -v npm >/dev/null && echo npm
}

# The legs that run Windows programs share one fresh Wine prefix; its server
# stays up to the end, so that each start of a Windows program is quick and
# no program that Wine starts with a prefix holds a test's pipes.
wineserver=/usr/lib/wine/wineserver
WINEPREFIX=$(mktemp -d /tmp/column-minima-wine.XXXXXX) && export WINEPREFIX || exit 2

# Each long command (the installs, the Wine prefix's set-up, each step) runs
# as a job: a process group of its own, whose processes hear signals as a
# foreground command's do (a background command of a script may ignore
# SIGINT). An interrupt (INT, as a terminal sends it, or TERM) ends each
# job's whole group and waits for it to end, then Wine's server, and only
# then removes the prefix.
declare -A running=()
start_job() {
    set -m
    "$@" &
    set +m
    running[$!]=1
}
# Waits for job $1 to end: its status.
wait_job() {
    wait "$1"
    local status=$?
    unset "running[$1]"
    return "$status"
}
job() {
    start_job "$@"
    wait_job "$!"
}
end_jobs() {
    local group waited=0
    for group in "${!running[@]}"; do
        kill -TERM -- "-$group" 2>/dev/null
    done
    while ps -e -o pgid=,stat= | awk -v Groups=" ${!running[*]} " 'index(Groups, " " $1 " ") && $2 !~ /^Z/ { Found = 1 }
        END { exit !Found }'; do
        ((++waited == 100)) && for group in "${!running[@]}"; do kill -KILL -- "-$group" 2>/dev/null; done
        sleep 0.1
    done
    wait
}
trap 'end_jobs; "$wineserver" -k 2>/dev/null && "$wineserver" -w; rm -rf "$WINEPREFIX"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Installs what the legs named need, and sets up what they need besides
# packages, all before the first leg: no package is installed, upgraded or
# removed while a leg's steps run (each leg checks), and one apt-get for
# them all runs dpkg's triggers once.
prepare() {
    local leg packages=() more
    for leg in "${legs[@]}"; do
        read -ra more -d '' < <(leg_packages "$leg")
        packages+=("${more[@]}")
    done
    install_missing "${packages[@]}" || return 1
    # This machine's packages go in before dpkg takes other machines': Wine
    # recommends its 32-bit half, which apt would otherwise fetch for armhf
    # with a whole desktop's libraries. Only the release reads other
    # machines' C libraries (dpkg-shlibdeps).
    if [[ " ${legs[*]} " == *" release "* ]]; then
        # shellcheck disable=SC2086 # one package a word
        add_architectures arm64 armhf && install_missing libc6:arm64 libc6:armhf &&
            install_missing --no-install-recommends $debian_needs $debian_checks && subordinate_ids || return 1
    fi
    # WebKitGTK prefers the language of its locale: the page's Czech row
    # needs the Czech one, and its row for a browser that prefers German the
    # German one.
    if [[ " ${legs[*]} " == *" web "* ]] && eval "${machine[no-czech-locale]}" && ((EUID == 0)); then
        localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8 || return 1
    fi
    if [[ " ${legs[*]} " == *" web "* ]] && eval "${machine[no-german-locale]}" && ((EUID == 0)); then
        localedef -i de_DE -f UTF-8 de_DE.UTF-8 || return 1
    fi
}
unprepared=
job prepare </dev/null || unprepared="the set-up before the legs failed, see $install_log"

# Each fact of the machine decided once, after the installs: those that hold,
# which the skip check reads, and so do the tests (COLUMN_MINIMA_MACHINE),
# so that a skip and its listing judge alike; a test run alone decides.
COLUMN_MINIMA_MACHINE=$(for fact in "${!machine[@]}"; do
    eval "${machine[$fact]}" >/dev/null 2>&1 && echo "$fact"
done | sort | paste -sd' ')
export COLUMN_MINIMA_MACHINE
echo "-- machine: ${COLUMN_MINIMA_MACHINE:-none of the conditions holds}"

# Wine as the tests start it (cmake/mingw-w64-x86_64.cmake tells why), set
# up while the first legs run; a leg that runs Windows programs waits for it.
wine_legs=" coverage windows release "
wine_prefix() {
    "$wineserver" -p && WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8 \
        setarch -R /usr/lib/wine/wine64 wineboot -i
}
wine_job=
for leg in "${legs[@]}"; do
    if [[ -z $unprepared && -z $wine_job && $wine_legs == *" $leg "* ]]; then
        start_job wine_prefix </dev/null >>"$logs/wine-prefix.log" 2>&1
        wine_job=$!
    fi
done
# sbuild's chroot, made while the legs before the release run, which waits
# for it: no package of this machine's is installed for it.
chroot_job=
if [[ -z $unprepared && " ${legs[*]} " == *" release "* ]]; then
    start_job make_sbuild_chroot </dev/null >>"$install_log" 2>&1
    chroot_job=$!
fi

# dpkg's state: each package's architecture, version and status.
dpkg_state() {
    dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' 2>/dev/null | sort
}

# The skips the presets named expect on this machine, a "preset<TAB>test"
# line each.
expected_skips() {
    local presets=" $* " listed test reason condition preset list=tests/expected_skips.txt
    while read -r listed test reason; do
        [[ -z $listed || $listed == \#* ]] && continue
        if [[ $reason =~ ^\[([^]]*)\] ]]; then
            condition=${BASH_REMATCH[1]}
            [[ -v "machine[$condition]" ]] || { printf 'failed\t%s\t%s\tunknown condition [%s]\n' "$list" "$test" "$condition"; continue; }
            [[ " $COLUMN_MINIMA_MACHINE " == *" $condition "* ]] || continue
        fi
        for preset in ${listed//,/ }; do
            [[ $presets == *" $preset "* ]] && printf '%s\t%s\n' "$preset" "$test"
        done
    done <"$list"
}

# Checks the leg's skips against the list, adding a failure for each one
# that differs, and for each line of the list whose condition it does not
# know (whatever presets the line names, so that every leg fails on it).
check_skips() {
    local results=$1 presets skipped expected
    presets=$(awk -F'\t' '$3 !~ / step$/ { print $2 }' "$results" | sort -u)
    skipped=$(awk -F'\t' '$1 == "skipped" { print $2 "\t" $3 }' "$results" | sort -u)
    # shellcheck disable=SC2086 # one preset a word
    expected=$(expected_skips $presets | sort -u)
    grep '^failed' <<<"$expected"
    expected=$(grep -v '^failed' <<<"$expected")
    comm -23 <(echo "$skipped") <(echo "$expected") | grep . |
        sed 's/$/\tskipped, and tests\/expected_skips.txt does not expect it here/; s/^/failed\t/'
    comm -13 <(echo "$skipped") <(echo "$expected") | grep . |
        sed 's/$/\tlisted in tests\/expected_skips.txt, but it did not skip/; s/^/failed\t/'
}

# On a terminal, what a leg is doing, on one line replaced in place and cut
# to the screen's width; off a terminal, nothing.
exec 3>&1
show() {
    local size
    [[ -t 3 ]] && size=$(stty size <&3 2>/dev/null) || return 0
    printf '\r\e[K%s' "${1:0:${size#* }-1}" >&3
}

# The source tree as git sees it: each changed or untracked file (build/ is
# ignored) with its content's hash, so that a file changed before the run is
# caught changing again. Outside a git checkout of its own (an unpacked
# source tarball), nothing.
if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$PWD" ]]; then
    tree_state() {
        local entry
        git status --porcelain -z --untracked-files=all | while IFS= read -r -d '' entry; do
            [[ $entry == [RC]* ]] && IFS= read -r -d '' _
            printf '%s\t%s\n' "${entry:3}" "$(git hash-object -- "${entry:3}" 2>/dev/null) ${entry:0:2}"
        done | sort
    }
else
    echo "not a git checkout: a change the run makes to the source tree goes unchecked" >&2
    tree_state() { :; }
fi

declare -A step=([configure]="cmake --preset" [build]="cmake --build --preset" [test]="ctest --preset" [package]="cpack --preset")

# What leg $1 changed, a failure each: a file outside build/, where a leg
# alone writes, and a package (the packages go in before the legs), against
# $2 and $3, the tree's and dpkg's states before its steps.
changes() {
    comm -3 <(echo "$2") <(tree_state) | sed 's/^\t//' | cut -f1 | sort -u | grep . |
        sed 's/^/failed\t'"$1"'\t/; s/$/\tchanged by the leg: it writes only in build\//'
    comm -3 <(echo "$3") <(dpkg_state) | sed 's/^\t//' | cut -d' ' -f1 | sort -u | paste -sd' ' | grep . |
        sed 's/^/failed\t'"$1"'\tpackages\tinstalled, upgraded or removed while the leg ran: /'
}

# Runs leg $1: its workflows' steps in order, each even after one fails; after
# a failed configure or build, the later steps of the leg cannot run (a later
# workflow would test what an earlier build left) and are failed, as is a
# workflow CMakePresets.json lacks. A failed test step names its failed
# tests (tools/test_results.py), or fails itself.
run_leg() {
    local leg=$1 started=$SECONDS workflow type preset broken steps differences tree packages failed_tests=() log=$logs/$1.log results=$logs/$1.results
    echo "-- $leg: ${workflows[$leg]}"
    broken=$unprepared
    if [[ $wine_legs == *" $leg "* && -n $wine_job ]]; then
        wait_job "$wine_job" || unprepared="the Wine prefix's set-up failed, see $logs/wine-prefix.log"
        wine_job='' broken=$unprepared
    fi
    if [[ $leg == release && -n $chroot_job ]]; then
        wait_job "$chroot_job" || unprepared="sbuild's chroot could not be made, see $install_log"
        chroot_job='' broken=$unprepared
    fi
    rm -rf build/test-results
    tree=$(tree_state) packages=$(dpkg_state)
    for workflow in ${workflows[$leg]}; do
        steps=$(/usr/bin/python3 -c 'import json, sys
Workflows = {Workflow["name"]: Workflow for Workflow in json.load(open("CMakePresets.json"))["workflowPresets"]}
sys.argv[1] in Workflows or sys.exit("CMakePresets.json has no workflow " + sys.argv[1])
[print(Step["type"], Step["name"]) for Step in Workflows[sys.argv[1]]["steps"]]' "$workflow" 2>&1) ||
            { printf 'failed\t%s\tworkflow step\t%s\n' "$workflow" "${steps##*$'\n'}"; continue; }
        while read -r type preset; do
            show "$leg: $workflow: $type $preset"
            # shellcheck disable=SC2086 # the step's command is words
            if [[ -n $broken ]]; then
                printf 'failed\t%s\t%s step\tnot run: %s\n' "$preset" "$type" "$broken"
            elif ! job ${step[$type]} "$preset" </dev/null >>"$log" 2>&1; then
                [[ $type == test ]] && { failed_tests+=("$preset"); continue; }
                broken="$type step $preset failed"
                printf 'failed\t%s\t%s step\tsee %s\n' "$preset" "$type" "$log"
            fi
        done <<<"$steps"
    done >"$results"
    show ""
    {
        changes "$leg" "$tree" "$packages"
        find build/test-results -name junit.xml -print0 2>/dev/null | sort -z |
            xargs -0 -r /usr/bin/python3 tools/test_results.py
    } >>"$results"
    for preset in "${failed_tests[@]}"; do
        grep -q "^failed"$'\t'"$preset"$'\t' "$results" ||
            printf 'failed\t%s\ttest step\tsee %s\n' "$preset" "$log" >>"$results"
    done
    differences=$(check_skips "$results")
    [[ -n $differences ]] && echo "$differences" >>"$results"
    grep -q '^passed' "$results" || printf 'failed\t%s\tno test passed\tsee %s\n' "$leg" "$log" >>"$results"
    awk -F'\t' -v Leg="$leg" -v Time=$((SECONDS - started)) '{ n[$1]++ } END { printf "%-11s %5d passed %4d failed %4d skipped %5d s\n",
        Leg, n["passed"], n["failed"], n["skipped"], Time }' "$results"
    # The log names the skips, each with its reason.
    awk -F'\t' '$1 == "skipped" { print "skipped: " $2 ": " $3 ": " $4 }' "$results" >>"$log"
}

for leg in "${legs[@]}"; do
    run_leg "$leg"
done

# What ctest showed of a failed test that GoogleTest did not report on.
ctest_output() {
    awk -v Test="$2" '$0 ~ "Test +#[0-9]+: " Test " " { Inside = 1; sub(/.*\.\.\.[*]*/, ""); print "    " $0; next }
        Inside && /^ *[0-9]+\/[0-9]+ Test|^ +Start |tests passed, / { exit }
        Inside && Lines++ < 40 { print "    " substr($0, 1, 200) }' "$logs/$1.log"
}

failed=0
for leg in "${legs[@]}"; do
    while IFS=$'\t' read -r _ preset test detail; do
        ((failed++ == 0)) && printf '\nFailed (whole logs in %s/):\n' "$logs"
        printf '%s: %s %s\n' "$leg" "$preset" "$test"
        if [[ -n $detail ]]; then echo "    $detail"; else ctest_output "$leg" "$test"; fi
    done < <(grep '^failed' "$logs/$leg.results")
done
cat "$logs"/*.results | awk -F'\t' '{ n[$1]++ }
    END { printf "\n%d passed, %d failed, %d skipped\n", n["passed"], n["failed"], n["skipped"] }'
((failed == 0))
