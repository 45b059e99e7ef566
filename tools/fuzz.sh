#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, the fuzz preset) and runs
# each for the given number of seconds, 20 by default. The committed seeds in
# tests/fuzz/corpus/ are only read; what the fuzzer finds goes to
# build/fuzz/corpus/. A broken rule, a crash or a hang fails the run and
# leaves its input in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

mkdir -p build/fuzz/artifacts
for target in reader whole_run; do
    work=build/fuzz/corpus/$target
    log=build/fuzz/$target.log
    mkdir -p "$work"
    echo "-- fuzzing $target for $seconds s"
    if ! "build/fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="build/fuzz/artifacts/$target-" \
            "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "fuzzing $target failed; the input is in build/fuzz/artifacts/" >&2
        exit 1
    fi
    grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$log"
done
