#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then a short run of each fuzzer.
# The last line sums up the tests and the fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

status=0
ctest --test-dir build --output-on-failure -j"$jobs" | tee build/ctest.log || status=1

# The engine and state suites again under the thread sanitizer: the audio thread's stress test
# and every other test must run without a reported race (or any other sanitizer finding).
# -O1 with line tables only: reports still name every function and line, and JUCE compiles in
# about 40 % less time than with full debug information.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBORIX_THREAD_SANITIZER=ON \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
cmake --build build-tsan -j"$jobs" --target tamborix_engine_tests tamborix_state_tests
tsan_status=0
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L 'engine|state' | tee build-tsan/ctest.log || tsan_status=1

fuzz_status=0
tools/fuzz.sh "${TAMBORIX_FUZZ_SECONDS:-60}" || fuzz_status=1

summary=$(grep -E '^[0-9]+% tests passed' build/ctest.log | tail -n 1 || true)
total=$(sed -nE 's/.* out of ([0-9]+)$/\1/p' <<<"$summary")
failed=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed.*/\1/p' <<<"$summary")
tsan_summary=$(grep -E '^[0-9]+% tests passed' build-tsan/ctest.log | tail -n 1 || true)
echo "$summary"
echo "thread sanitizer (engine and state): ${tsan_summary:-did not run}"
[ "$fuzz_status" -eq 0 ] && echo "fuzzers: all passed" || echo "fuzzers: a fuzzer found a fault"
echo "tests: $((${total:-0} - ${failed:-0})) passed, ${failed:-0} failed"

[ "$status" -eq 0 ] && [ "$tsan_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
