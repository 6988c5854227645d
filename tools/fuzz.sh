#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for the given number of
# seconds (default 60) from its seed corpus (and fuzz/<name>.dict, when there is one). A crash, leak
# or hang fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=$(nproc)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DTAMBORIX_BUILD_TESTS=OFF -DTAMBORIX_BUILD_FUZZERS=ON
cmake --build build-fuzz -j"$jobs" --target tamborix_fuzzers

shopt -s nullglob
for fuzzer in build-fuzz/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds="fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] || seeds=""
    dict="fuzz/${name#fuzz_}.dict"
    [ -f "$dict" ] && dict="-dict=$dict" || dict=""
    log="build-fuzz/$name.log"
    home=$(mktemp -d)
    if HOME="$home" XDG_CONFIG_HOME="$home/.config" "$fuzzer" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/$name-" $dict "$corpus" $seeds >"$log" 2>&1; then
        echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
    else
        echo "$name: FAILED (log: $log)"
        tail -n 60 "$log"
        failed=1
    fi
    rm -rf "$home"
done
exit "${failed:-0}"
