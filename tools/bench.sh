#!/usr/bin/env bash
# Sets a 100 x 100 run of the program (the release preset, built here and
# stripped as its package strips it) against bench/plain_writes.c, the same
# exercise in plain C that makes the same reads and writes (bench/README.md):
# wall time with hyperfine, peak memory with GNU time, standard output on a
# regular file and on /dev/null.
# Exits 1 when the calls differ, or when the program takes more than 1.05
# times the plain program's time or memory in either mode. A benchmark, not a
# test: run it on an idle machine. Installs what it needs on Debian (as root,
# only what is missing). BENCH_RUNS and BENCH_MEMORY_RUNS set the number of
# timed and of measured runs of each program in each mode.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/install.sh
install_missing cmake g++ gcc ninja-build time strace hyperfine

limit=1.05
runs=${BENCH_RUNS:-1000}
memory_runs=${BENCH_MEMORY_RUNS:-200}
echo "== Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (the figures mean something only on an idle machine)"
cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
mkdir -p build/bench
strip -o build/bench/column-minima build/release/column-minima
cc -O2 -o build/bench/plain_writes bench/plain_writes.c
program=$PWD/build/bench/column-minima
plain=$PWD/build/bench/plain_writes
work=$(mktemp -d /tmp/column-minima-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '100\n100\n\n\n' >"$work/input"

# The reads of standard input and the writes to standard output, with their
# sizes and results but not their bytes (the numbers are random).
calls() {
    strace -qq -s 0 -e trace=read,write -o "$work/trace" "$1" <"$work/input" >"$2"
    grep -E '^(read\(0|write\(1),' "$work/trace" | sed -E 's/ +=/ =/'
}

# The ratio of $1 to $2, then PASS or FAIL against the limit.
verdict() {
    awk -v Ours="$1" -v Theirs="$2" -v Limit="$limit" \
        'BEGIN { printf "%.3f %s", Ours / Theirs, (Ours / Theirs > Limit ? "FAIL" : "PASS") }'
}

# The median of one program's peak memory, in KiB.
median() {
    awk -v Name="$1" '$1 == Name { print $2 }' "$work/memory" | sort -n |
        awk '{ Values[NR] = $1 } END { print Values[int((NR + 1) / 2)] }'
}

status=0
for output in "$work/output" /dev/null; do
    echo
    echo "== standard output on $output"
    if ! diff <(calls "$program" "$output") <(calls "$plain" "$output") >"$work/calls.diff"; then
        echo "DIFFERENT calls (< program, > plain):"
        head -n 4 "$work/calls.diff"
        status=1
    fi
    # Wall time: hyperfine subtracts the shell that redirects the input.
    hyperfine --style basic --warmup 50 --runs "$runs" --output "$output" --export-csv "$work/times.csv" \
        --command-name program "$program < $work/input" --command-name plain "$plain < $work/input"
    time_verdict=$(verdict "$(awk -F, '$1 == "program" { print $2 }' "$work/times.csv")" \
        "$(awk -F, '$1 == "plain" { print $2 }' "$work/times.csv")")
    echo "wall time: program / plain (means) $time_verdict"
    # Peak memory: the median of the maximum resident set size over many
    # runs, the two programs taking turns.
    for ((run = 0; run < memory_runs; ++run)); do
        for name in program plain; do
            /usr/bin/time -f "$name %M" -a -o "$work/memory" "${!name}" <"$work/input" >"$output"
        done
    done
    memory_verdict=$(verdict "$(median program)" "$(median plain)")
    echo "peak memory: program $(median program) KiB, plain $(median plain) KiB (medians of $memory_runs runs), $memory_verdict"
    rm -f "$work/memory"
    [[ $time_verdict == *FAIL || $memory_verdict == *FAIL ]] && status=1
done

echo
((status == 0)) && echo "== PASS: within $limit times the plain program" || echo "== FAIL: the limit is $limit times the plain program"
exit "$status"
