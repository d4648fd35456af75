#!/usr/bin/env bash
# The options of scripts/run-tests.sh, run-example.sh and run-sanitized.sh: "-j N" for the jobs
# (the machine's cores without it), and the reason given when the catchment
# cases were skipped. Usage: script_options_test.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro_scripts_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
jobs_of() { (source "$source_dir/scripts/script-options.sh" && parse_jobs "$@" && echo "$jobs") 2>&1; }
# Arguments and the jobs they give, or "status 2" for a refused one.
while IFS='|' read -r given expected; do
  # shellcheck disable=SC2086
  out=$(jobs_of $given)
  status=$?
  if [ "$expected" = "refused" ]; then
    [ "$status" -eq 2 ] || fail "'$given' accepted ($out)"
  else
    [ "$status" -eq 0 ] && [ "$out" = "$expected" ] || fail "'$given' gave '$out' (status $status), expected $expected"
  fi
done <<CASES
|$(nproc)
-j 3|3
-j3|3
-j 1|1
-j 0|refused
-j x|refused
-k|refused
extra|refused
CASES
# The skip report names the folder the build was configured with and the option.
report() { (source "$source_dir/scripts/script-options.sh" && report_catchment_skip "$1"); }
mkdir -p "$work/build" "$work/data/grids"
echo "TAVRO_UPPER_MOSELLE_DATA:PATH=$work/missing" >"$work/build/CMakeCache.txt"
out=$(report "$work/build")
grep -q -F "the shared data folder was not found at $work/missing" <<<"$out" || fail "no reason: $out"
grep -q -F -- "-DTAVRO_UPPER_MOSELLE_DATA=" <<<"$out" || fail "no way to enable them: $out"
echo "TAVRO_UPPER_MOSELLE_DATA:PATH=$work/data" >"$work/build/CMakeCache.txt"
[ -z "$(report "$work/build")" ] || fail "a report though the data folder is there"
# Both scripts take the option (and refuse a wrong one before doing anything).
for script in run-tests.sh run-example.sh run-sanitized.sh; do
  grep -q 'parse_jobs "\$@"' "$source_dir/scripts/$script" || fail "$script does not read -j"
  bash "$source_dir/scripts/$script" -j 0 >/dev/null 2>&1
  [ $? -eq 2 ] || fail "$script accepted -j 0"
done
echo PASSED
