#!/usr/bin/env bash
# Installs what is missing, builds Tavro and runs every test (unit, MPI with
# 1 and 3 processes, and the program itself).
#   scripts/run-tests.sh [-j N]
# -j N: parallel jobs of the build and of CTest (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/script-options.sh
parse_jobs "$@"
scripts/install-deps.sh
build=${TAVRO_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release ${TAVRO_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
status=0
scripts/run-ctest.sh "$build" -j "$jobs" || status=$?
report_catchment_skip "$build"
exit "$status"
