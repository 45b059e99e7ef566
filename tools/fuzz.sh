#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, the fuzz preset) and runs
# both at once, each on a core of its own, for the given number of seconds,
# 20 by default. The committed seeds in tests/fuzz/corpus/ are only read;
# what the fuzzer finds goes to build/fuzz/corpus/. A broken rule, a crash or
# a hang fails the run and leaves its input in build/fuzz/artifacts/; each
# target's whole output is in build/fuzz/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
targets=(reader whole_run)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

mkdir -p build/fuzz/artifacts
pids=()
for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$target"
    echo "-- fuzzing $target for $seconds s"
    "build/fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/artifacts/$target-" \
        "build/fuzz/corpus/$target" "tests/fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for index in "${!targets[@]}"; do
    target=${targets[$index]}
    log=build/fuzz/$target.log
    if wait "${pids[$index]}"; then
        echo "$target: $(grep -E '^Done' "$log")"
        grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log"
    else
        tail -n 40 "$log"
        echo "fuzzing $target failed; the input is in build/fuzz/artifacts/" >&2
        failed=1
    fi
done
exit $failed
