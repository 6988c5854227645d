#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then a short run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

tools/fuzz.sh "${TAMBORIX_FUZZ_SECONDS:-60}"
