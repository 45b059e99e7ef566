#!/usr/bin/env bash
# Sets a 100 x 100 run of the program (the release preset, built here) against
# bench/plain_writes.c, the same exercise in plain C that makes the same
# reads and writes, for wall time and peak memory, with standard output on a
# regular file and on /dev/null. Exits 1 when the program takes more than 1.05 times
# the plain program's time or memory in either mode. A benchmark, not a test:
# run it on an idle machine; the test command does not run it.
#
# Installs what it needs on Debian (as root, only what is missing).
# BENCH_RUNS and BENCH_MEMORY_RUNS set the number of timed and of memory runs
# of each program in each mode.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=1.05
runs=${BENCH_RUNS:-2000}
memory_runs=${BENCH_MEMORY_RUNS:-200}

source tools/install.sh
install_missing cmake g++ gcc make time strace

echo "== Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (the figures mean something only on an idle machine)"
echo "== Building the program (release preset) and the plain program (cc -O2)"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
mkdir -p build/bench
cc -O2 -o build/bench/plain_writes bench/plain_writes.c
cc -O2 -o build/bench/alternate bench/alternate.c

program=$PWD/build/release/column-minima
plain=$PWD/build/bench/plain_writes

work=$(mktemp -d /tmp/column-minima-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
input=$work/input.txt
printf '100\n100\n\n\n' >"$input"

modes=(file null)
declare -A target=([file]="$work/output.txt" [null]=/dev/null)
declare -A title=([file]="standard output on a regular file" [null]="standard output on /dev/null")

# The reads of standard input and the writes to standard output, with their
# sizes and results but not their bytes (the program's numbers are random).
calls() {
    strace -qq -s 0 -e trace=read,write -o "$work/trace" "$1" <"$input" >"$2"
    grep -E '^(read\(0|write\(1),' "$work/trace" | sed -E 's/ +=/ =/'
}

# A list of calls in short: reads with the size asked for and the result,
# then how many writes of each size.
summary() {
    awk '/^read/ { sub(/^read\(0, ""\.*, /, ""); sub(/\) =/, " ->"); Reads = Reads " read(" $0 ")" }
         /^write/ { Writes[$NF]++; Count++ }
         END {
             printf "%s, %d writes:", Reads, Count
             Separator = " "
             for (Size in Writes) {
                 printf "%s%d x %d bytes", Separator, Writes[Size], Size
                 Separator = ", "
             }
             print ""
         }'
}

status=0

if command -v strace >/dev/null; then
    for mode in "${modes[@]}"; do
        calls "$program" "${target[$mode]}" >"$work/program.calls"
        calls "$plain" "${target[$mode]}" >"$work/plain.calls"
        writes=$(grep -c '^write' "$work/program.calls" || true)
        if diff -q "$work/program.calls" "$work/plain.calls" >/dev/null; then
            echo "== Same calls, ${title[$mode]}: $(grep -c '^read' "$work/program.calls") read(s), $writes writes"
        else
            echo "== DIFFERENT calls, ${title[$mode]}:"
            echo "   program:$(summary <"$work/program.calls")"
            echo "   plain:  $(summary <"$work/plain.calls")"
            echo "   first difference (< program, > plain):"
            diff "$work/program.calls" "$work/plain.calls" | head -4 | sed 's/^/   /' || true
            status=1
        fi
    done
else
    echo "== strace is not installed: the calls are not compared"
fi

# Ratio, then PASS or FAIL against the limit.
verdict() {
    awk -v Ours="$1" -v Theirs="$2" -v Limit="$limit" \
        'BEGIN { Ratio = Ours / Theirs; printf "%.3f %s", Ratio, (Ratio > Limit ? "FAIL" : "PASS") }'
}

# Mean, standard deviation and median of the times of one command, from
# "name milliseconds" lines.
statistics() {
    awk -v Name="$1" '$1 == Name { print $2 }' | sort -g | awk '
        { Values[NR] = $1; Sum += $1; Squares += $1 * $1 }
        END {
            Mean = Sum / NR
            Median = NR % 2 ? Values[(NR + 1) / 2] : (Values[NR / 2] + Values[NR / 2 + 1]) / 2
            print Mean, sqrt(Squares / NR - Mean * Mean), Median
        }'
}

median() {
    sort -n "$1" | awk '{ Values[NR] = $1 }
        END { print NR % 2 ? Values[(NR + 1) / 2] : (Values[NR / 2] + Values[NR / 2 + 1]) / 2 }'
}

for mode in "${modes[@]}"; do
    echo
    echo "== ${title[$mode]}"
    # Wall time: the two programs started directly, taking turns, so that a
    # change in the machine's load weighs on both alike.
    build/bench/alternate "$runs" "$input" "${target[$mode]}" "$program" "$plain" |
        awk -v Program="$program" '{
            Name = $1 == Program ? "program" : "plain"
            for (Field = 2; Field <= NF; ++Field) print Name, $Field / 1000
        }' >"$work/times"
    read -r program_mean program_sd program_median < <(statistics program <"$work/times")
    read -r plain_mean plain_sd plain_median < <(statistics plain <"$work/times")
    time_verdict=$(verdict "$program_mean" "$plain_mean")
    printf 'wall time    program %.3f ± %.3f ms, plain %.3f ± %.3f ms (mean ± sd of %d runs each), ratio %s\n' \
        "$program_mean" "$program_sd" "$plain_mean" "$plain_sd" "$runs" "$time_verdict"
    printf '             medians: program %.3f ms, plain %.3f ms\n' "$program_median" "$plain_median"

    # Peak memory: maximum resident set size, the median of many runs, the
    # two programs taking turns.
    : >"$work/program.rss"
    : >"$work/plain.rss"
    for ((run = 0; run < memory_runs; ++run)); do
        for name in program plain; do
            executable=$program
            [[ $name == plain ]] && executable=$plain
            /usr/bin/time -f %M -o "$work/rss" "$executable" <"$input" >"${target[$mode]}"
            cat "$work/rss" >>"$work/$name.rss"
        done
    done
    program_rss=$(median "$work/program.rss")
    plain_rss=$(median "$work/plain.rss")
    memory_verdict=$(verdict "$program_rss" "$plain_rss")
    printf 'peak memory  program %s KiB, plain %s KiB (median of %d runs each), ratio %s\n' \
        "$program_rss" "$plain_rss" "$memory_runs" "$memory_verdict"

    [[ $time_verdict == *FAIL ]] && status=1
    [[ $memory_verdict == *FAIL ]] && status=1
done

echo
if ((status)); then
    echo "== FAIL: the limit is $limit times the plain program"
else
    echo "== PASS: within $limit times the plain program"
fi
exit "$status"
