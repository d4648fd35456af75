#!/usr/bin/env bash
# Installs what is missing, builds Tavro and runs the example catchment under
# two MPI processes; its output lands in examples/run/.
#   scripts/run-example.sh [-j N]
# -j N: parallel jobs of the build (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/script-options.sh
parse_jobs "$@"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs" --target tavro
examples/run-example.sh build/app/tavro
