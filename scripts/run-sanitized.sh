#!/usr/bin/env bash
# Builds Tavro with AddressSanitizer and UBSan (Debug, in build-asan/) and runs
# its suite without the real catchment, each mode under three processes only.
#   scripts/run-sanitized.sh [-j N]
# -j N: parallel jobs of the build and of CTest (default: the machine's cores).
# Not part of CI, whose budget it would take three times over: run it before
# merging a change to memory, grids, the decomposition or the module layer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/script-options.sh
parse_jobs "$@"
scripts/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON -DTAVRO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
# The mode matrix's continued runs (two more runs per mode) and its one-process
# runs, with the comparison of the two counts, stay in the Release suite: here
# each mode runs under three processes, its check and its negative checks.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 TAVRO_MODE_CONTINUE=0 TAVRO_MODE_RUN_LIMIT=1200 \
  TAVRO_MODE_ONE_PROCESS=0 scripts/run-ctest.sh build-asan -j "$jobs" -LE catchment
