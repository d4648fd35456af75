#!/usr/bin/env bash
# Runs CTest in a build folder with the given options; when a test fails, the
# failed assertions are printed once more at the end, where a shortened log
# keeps them (the suites log a lot), and the exit code is CTest's 8.
#   scripts/run-ctest.sh BUILD_DIR [ctest options...]
set -uo pipefail
build=$1
shift
if ctest --test-dir "$build" --output-on-failure "$@"; then
  exit 0
fi
echo "== failed assertions"
grep -E -A6 ': Failure$|\] .* failed at |^\[  FAILED  \]|runtime error:|ERROR: AddressSanitizer' \
  "$build/Testing/Temporary/LastTest.log" | tail -80
exit 8
