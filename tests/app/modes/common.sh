# Helpers of every group (sourced by the frame before the group): more
# standard grids, soil grids written every step, a wet surface, the value of a cell in a binary double grid or
# stack, and the runs of the example a mode is compared with (reference runs,
# each run once per group under one process).

# add_standard_grid FILE LINE...: more standard grids (their definition
# lines), each put first in [standard_grids], whose count rises by one a line.
add_standard_grid() {
  local file=$1 line count
  shift
  for line in "$@"; do
    count=$(awk '/^\[standard_grids\]/ { getline; print $1; exit }' "$file")
    set_line "$file" "$count number of standard grids" "$((count + 1)) number of standard grids" &&
      LINE=$line awk '{ print } /^[0-9]+ number of standard grids$/ { print ENVIRON["LINE"] }' "$file" >"$file.new" &&
      mv "$file.new" "$file" || return 1
  done
}

# soil_grids_every_step FILE NAME...: the soil's output grids or stacks
# NAME (their file names in [unsatzon_model], none of them written so far)
# are written every step, date-stamped (q_down.stack as q_do_YYYYMMDD.000),
# and under NAME at the end; the other files stay as they were.
soil_grids_every_step() {
  local file=$1 name
  shift
  for name in "$@"; do
    awk -v n="$name" '$1 == n && / grid or stack file$/ { print; getline; if ($1 == 0) { $1 = 2; ++done } } { print }
      END { exit !done }' "$file" >"$file.new" && mv "$file.new" "$file" ||
      { mode_fail "$file has no grid $name of the soil that is not written yet"; return 1; }
  done
}

# Four days of the example hold no water on the surface: here it rains 60 mm
# a day at 15 degC on soils that take almost none of it, so that water stays
# on the surface in every step.
wet_surface() {
  awk 'NR > 5 { $5 = 15; $6 = 15 } { print }' temperature.dat >temperature.new &&
    awk 'NR > 5 { $5 = 60; $6 = 60 } { print }' precipitation.dat >precipitation.new &&
    mv temperature.new temperature.dat && mv precipitation.new precipitation.dat &&
    sed -i 's/ksat = [0-9.e-]*;/ksat = 1e-9;/' "$1"
}

# written_every_day FILE GRID...: each GRID, the first word of its line in
# FILE (e.g. temperature.asc), is written every step (every day) as well:
# the ones digit of its writecode, on the next line, becomes 2, its tens
# digit (the run's sums and means) stays. Fails unless each GRID is found
# once with a writecode that writes no other single grid (ones digit 0 or 2).
written_every_day() {
  local file=$1
  shift
  GRIDS="$*" awk 'BEGIN { n = split(ENVIRON["GRIDS"], g, " "); for (i = 1; i <= n; ++i) wanted[g[i]] = 1 }
    wanted[$1] { print; getline; ones = $1 % 10; if (ones != 0 && ones != 2) bad = 1; $1 = $1 - ones + 2; ++found }
    { print } END { exit found != n || bad }' "$file" >"$file.new" && mv "$file.new" "$file" ||
    mode_fail "not every grid of $* is in $file once, with a writecode of no single grid"
}

# stack_value FILE ROW COLUMN LEVEL: a level of a cell in a binary double
# stack (twelve header values, the highest level last, then every cell's
# levels 0 to L, the rows from the first).
stack_value() {
  python3 - "$@" <<'PY'
import struct, sys
name, row, column, level = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(name, "rb") as f:
    header = struct.unpack("<12d", f.read(96))
    ncols, levels = int(header[0]), int(header[11]) + 1
    f.seek(96 + (((row - 1) * ncols + column - 1) * levels + level) * 8)
    print(repr(struct.unpack("<d", f.read(8))[0]))
PY
}

# grid_value FILE ROW COLUMN: the cell of a binary double grid (twelve header
# values, then the rows from the first).
grid_value() {
  python3 - "$@" <<'PY'
import struct, sys
name, row, column = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(name, "rb") as f:
    header = struct.unpack("<12d", f.read(96))
    ncols = int(header[0])
    f.seek(96 + ((row - 1) * ncols + column - 1) * 8)
    print(repr(struct.unpack("<d", f.read(8))[0]))
PY
}

# reference_run NAME SETUP: the folder of a run under one process of the
# example turned by the function SETUP (called with example.ctl in the
# folder), made on first use; plain_reference: that of the plain example.
# Modes run beside each other (mode_matrix.sh): the first to ask makes the
# run under a lock, the others wait for it.
reference_run() {
  local ref=$work/reference_$1
  # Compared file by file with the mode's run, it writes the same state
  # when the mode's one-process run is the long run of the continued runs.
  np1_is_long_run && ref+=_long
  (
    flock 9 || exit 1
    if [ ! -f "$ref/done" ]; then
      rm -rf "$ref"
      prepare "$ref" && (cd "$ref" && "$2" example.ctl && { ! np1_is_long_run || as_long_run example.ctl; }) ||
        { mode_fail "no reference run $1"; exit 1; }
      run_in "$ref" 1 1
      [ "$status" -eq 0 ] || { mode_fail "the reference run $1 ended with status $status"; exit 1; }
      touch "$ref/done"
    fi
  ) 9>"$ref.lock" || return 1
  echo "$ref"
}
plain_reference() { reference_run plain :; }

# differs_from REFERENCE FILE WHAT: FILE of this run exists and differs from
# that of the folder REFERENCE, so the mode changed WHAT.
differs_from() {
  expect_file "$2" || return 1
  [ -f "$1/$2" ] || { mode_fail "the reference run writes no $2"; return 1; }
  ! cmp -s "$2" "$1/$2" || mode_fail "$3 ($2) are those of the reference run $(basename "$1")"
}
# differs_from_plain FILE WHAT: differs_from the plain example's run.
differs_from_plain() {
  local ref
  ref=$(plain_reference) || return 1
  differs_from "$ref" "$@"
}

# sub_daily_run DIR MINUTES [SUMS [SETUP]]: the inputs of the mode's run in
# the current folder run again in DIR (a new folder) in steps of MINUTES
# (whole hours, or a part of an hour) under one process, so that a check
# sees what the soil or the surface routing does inside a day: a day the
# daily run cuts into internal steps of that length is here a day of as many
# steps, each written. A day's sums are shared evenly among its steps, or
# with SUMS at-start given whole in its first step; SETUP, a function, is
# called in DIR with example.ctl before the run (tests/app/modes/sub_daily.py
# says how the inputs are converted).
sub_daily_run() {
  local dir=$1 minutes=$2 sums=${3:-evenly} setup=${4:-:} result at_start=()
  [ "$sums" = evenly ] || at_start=("$sums")
  result=$(python3 "$here/modes/sub_daily.py" . "$dir" "$minutes" "$examples" "${at_start[@]}" 2>&1) ||
    { mode_fail "the run in steps of $minutes minutes: $result"; return 1; }
  (cd "$dir" && "$setup" example.ctl) || { mode_fail "the run in steps of $minutes minutes: $setup failed"; return 1; }
  run_in "$dir" 1 1
  [ "$status" -eq 0 ] || { mode_fail "the run in steps of $minutes minutes ended with $status: $(tail -n 3 "$dir/out.txt")"; return 1; }
}
