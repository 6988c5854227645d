#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and the VST3 plug-in, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target TamborixV2_Standalone TamborixV2_VST3
exec "build/TamborixV2_artefacts/Release/Standalone/Tamborix V2"
