# Checks of a mode's statistics tables against reference runs (sourced by the
# land-surface and snow groups, after common.sh): a table equal to that of a
# run whose input the mode's method must ignore, or a fixed linear relation
# between the tables of runs whose input the method follows linearly.
table_checks_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# combination_vanishes FILE WHAT C0 [C REFERENCE]...: C0 times the table FILE
# of this run plus C times FILE of each REFERENCE folder is 0 in every row and
# zone, within the tables' rounding (table_combination.py).
combination_vanishes() {
  local file=$1 what=$2 args out
  expect_file "$file" || return 1
  args=("$3" "$file")
  shift 3
  while [ $# -ge 2 ]; do
    args+=("$1" "$2/$file")
    shift 2
  done
  out=$(python3 "$table_checks_dir/table_combination.py" "${args[@]}" 2>&1) || mode_fail "$what: $out"
}
# same_table REFERENCE FILE WHAT: the table FILE equals that of REFERENCE.
same_table() { combination_vanishes "$2" "$3" 1 -1 "$1"; }
# same_tables_as SETUP WHAT FILE...: each table FILE equals that of the run
# of the example turned by the function SETUP.
same_tables_as() {
  local ref f
  ref=$(reference_run "$1" "$1") || return 1
  for f in "${@:3}"; do same_table "$ref" "$f" "$2" || return 1; done
}
# tables_differ_from SETUP WHAT FILE...: some table FILE differs from that of
# the run of SETUP.
tables_differ_from() {
  local ref f
  ref=$(reference_run "$1" "$1") || return 1
  for f in "${@:3}"; do
    expect_file "$f" && [ -f "$ref/$f" ] || { mode_fail "no $f here or in the run $1"; return 1; }
    cmp -s "$f" "$ref/$f" || return 0
  done
  mode_fail "$2: ${*:3} are those of the run $1"
}
