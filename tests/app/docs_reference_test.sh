#!/usr/bin/env bash
# The reference pages stay in step with the code: every key = value setting
# that the set-up reads is in docs/control-file.md, every output module of the
# example in docs/outputs.md, every library under src/ has its README, and the
# pages on modules, on the scale model and on a catchment of one's own are
# linked and name only files and folders that exist.
# Usage: docs_reference_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
fail() { echo "FAILED: $*"; exit 1; }
[ -s docs/control-file.md ] && [ -s docs/outputs.md ] || fail "no reference pages in docs/"
# Keys of [output_interval] (the table of keys) and of a [standard_grids] line.
keys=$(sed -n 's/.*{OutputKey::[A-Za-z]*, "\([A-Za-z]*\)"}.*/\1/p' src/setup/general_sections.cpp
  sed -n 's/.*keys\.[A-Za-z]*("\([A-Za-z_]*\)".*/\1/p; s/.*KeyValue(rest, "\([a-z_]*\)").*/\1/p' \
    src/setup/standard_grids.cpp)
[ "$(wc -w <<<"$keys")" -gt 0 ] || fail "no keys found in the set-up's code"
for key in $keys; do
  grep -q -F "\`$key\`" docs/control-file.md || fail "docs/control-file.md lacks the key $key"
done
# Every section of the example that writes files has its part in the outputs.
for section in $(grep -o '^\[[A-Za-z_]*\]' examples/example.ctl | tr -d '[]'); do
  case $section in
  evapotranspiration | snow_model | interception_model | SiltingUpModel | unsatzon_model | \
    SurfaceRoutingModel | groundwater_flow | routing_model | special_output)
    grep -q -F "\`[$section]\`" docs/outputs.md || fail "docs/outputs.md lacks [$section]" ;;
  esac
done
for library in src/*/; do
  [ -f "$library/CMakeLists.txt" ] || continue
  [ -s "$library/README.md" ] || fail "$library has no README.md"
done
# Every file or folder of the repository that a page names in backticks
# (alone or as the program of a command) exists, and it names at least one.
names_existing_files() {
  local page=$1 paths path
  paths=$(grep -o '`[^`]*`' "$page" | tr -d '`' | awk '{print $1}' |
    grep -E '^(src|app|tests|docs|cmake|scripts|examples|bench)/[A-Za-z0-9_./-]*$' | sort -u)
  [ -n "$paths" ] || fail "$page names no file of the repository"
  for path in $paths; do
    [ -e "$path" ] || fail "$page names $path, which does not exist"
  done
}
# The page on modules: linked from the README and the module base's README.
[ -s docs/modules.md ] || fail "no docs/modules.md"
grep -q -F "(docs/modules.md)" README.md || fail "README.md does not link docs/modules.md"
grep -q -F "(../../docs/modules.md)" src/module/README.md ||
  fail "src/module/README.md does not link docs/modules.md"
names_existing_files docs/modules.md
# The scale model: linked from the performance page, and its table comes from
# the script it names.
[ -s docs/scale.md ] || fail "no docs/scale.md"
grep -q -F "(scale.md)" docs/performance.md || fail "docs/performance.md does not link docs/scale.md"
grep -q -F "bench/catchment/scale_model.py" docs/scale.md ||
  fail "docs/scale.md does not give the command of its table"
names_existing_files docs/scale.md
# A catchment of one's own: linked from the README and the examples' READMEs,
# and its files exist (its commands run in the CTest case own_catchment_page).
[ -s docs/own-catchment.md ] || fail "no docs/own-catchment.md"
grep -q -F "(docs/own-catchment.md)" README.md || fail "README.md does not link docs/own-catchment.md"
grep -q -F "docs/own-catchment.md" examples/README.md ||
  fail "examples/README.md does not name docs/own-catchment.md"
names_existing_files docs/own-catchment.md
# The page on running: its files exist (the progress script among them).
names_existing_files docs/running.md
echo PASSED
