# The modes of the set-up's grids and of the statistics tables: every mode
# of a statistics code with intervals above one step, the standard grids'
# filling of holes (nearest value, default value), periodic re-reading with
# and without keeping the re-read values, the positional form of a
# definition line, and the variable grids (read and created).
#
# The example's four days here run from 1 January 2012, one step a day dated
# at hour 0; its zone grid holds the subbasins 1, 2 and 3.
modes=(statistics_mean_areal statistics_sum_areal statistics_mean_every_zone_two_steps
  statistics_sum_every_zone statistics_mean_listed_zones statistics_sum_listed_zones
  standard_grid_fill_nearest standard_grid_fill_default standard_grid_positional
  standard_grid_periodic standard_grid_periodic_restored variable_grids
  spin_up_units_of_two_grids spin_up_units_of_two_grids_sqrt)

# Grid reading for the checks' scripts: run_grid_script ARG... runs the
# Python script on standard input with ascii_rows(NAME) (an ESRI ASCII grid)
# and double_rows(NAME) (a binary double grid: twelve header values, then
# the rows from the first) giving the rows of a grid, flat(ROWS) its cells.
grid_script_prelude='
import struct, sys
def ascii_rows(name):
    with open(name) as f:
        lines = f.read().split("\n")
    return [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
def double_rows(name):
    with open(name, "rb") as f:
        header = struct.unpack("<12d", f.read(96))
        ncols, nrows = int(header[0]), int(header[1])
        values = struct.unpack("<%dd" % (ncols * nrows), f.read(8 * ncols * nrows))
    return [list(values[r * ncols:(r + 1) * ncols]) for r in range(nrows)]
def flat(rows):
    return [v for row in rows for v in row]
'
run_grid_script() { python3 -c "$grid_script_prelude$(cat)" "$@"; }

# Statistics codes ---------------------------------------------------------------
# The temperature's table takes the code $2 and its grid is written every
# step (date-stamped, beside the run mean the example writes), so that the
# check can recompute every row from the grids.
temperature_statistics() {
  set_line "$1" 'temperature.stat 2001 statistics file and code: every zone and the areal mean, every step' \
    "temperature.stat $2 statistics file and code" &&
    awk '/^\[/ { here = ($1 == "[temperature]") } here && $0 == "50 grid write code: run mean" { $0 = "52 grid write code: run mean and every step"; n++ }
      { print } END { exit n != 1 }' "$1" >"$1.new" && mv "$1.new" "$1" || mode_fail "no write code of the temperature's grid"
}
# Subbasins 1 and 3 alone in the output list (the example lists every one).
list_subbasins_1_and_3() {
  replace_section output_list "$1" <<EOF
2
1 first listed subbasin
3 second listed subbasin
EOF
}
# expect_statistics MODE INTERVAL [CODE...]: temperature.stat holds, for
# every INTERVAL steps, the row that the statistics MODE gives of the daily
# grids temperature_2012010D.000 over the zones of zone.asc (every cell of
# weight 1): the zones' means (modes 2 and 4: every zone, 5 and 6: the zones
# CODE...) and the areal mean, averaged over the interval's steps (modes 1,
# 2, 5) or summed (3, 4, 6), at the table's three decimals.
expect_statistics() {
  local result
  result=$(run_grid_script "$@" <<'PY'
mode, interval, listed = int(sys.argv[1]), int(sys.argv[2]), [int(c) for c in sys.argv[3:]]
zones = ascii_rows("zone.asc")
codes = sorted({int(z) for row in zones for z in row if z != -9999})
steps = []
for day in range(1, 5):
    try:
        grid = double_rows("temperature_201201%02d.000" % day)
    except (OSError, struct.error):
        print("no grid temperature_201201%02d.000 of the day" % day); sys.exit()
    sums = {k: 0.0 for k in codes}
    cells = {k: 0 for k in codes}
    for zrow, grow in zip(zones, grid):
        for z, v in zip(zrow, grow):
            if z != -9999:
                sums[int(z)] += v
                cells[int(z)] += 1
    steps.append((day, sums, cells))
average = mode in (1, 2, 5)
columns = codes if mode in (2, 4) else listed if mode in (5, 6) else []
expected = []
for end in range(interval, len(steps) + 1, interval):
    part = steps[end - interval:end]
    sx = {k: sum(s[1][k] for s in part) for k in codes}
    n = {k: sum(s[2][k] for s in part) if average else part[-1][2][k] for k in codes}
    row = [sx[k] / n[k] for k in columns]
    row.append(sum(sx.values()) / sum(n.values()))
    expected.append((part[-1][0], row))
with open("temperature.stat") as f:
    lines = f.read().rstrip("\n").split("\n")
head = ["YY", "MM", "DD", "HH"] + ['"%d"' % k for k in columns] + ["tot_average"]
if lines[0].split("\t") != head:
    print("the header is %s, not %s" % (lines[0].split("\t"), head)); sys.exit()
rows = [line.split("\t") for line in lines[3:]]
if len(rows) != len(expected):
    print("%d rows, not %d" % (len(rows), len(expected))); sys.exit()
for fields, (day, values) in zip(rows, expected):
    if int(fields[2]) != day or len(fields) != 4 + len(values) or any(
            abs(float(a) - b) > 0.0006 for a, b in zip(fields[4:], values)):
        print("the row of day %d is %s, not %s" % (day, fields, ["%.3f" % v for v in values])); sys.exit()
PY
) || result="the check's script failed: $result"
  [ -z "$result" ] || mode_fail "temperature.stat: $result"
}
# Mode 1, interval 2: the areal mean averaged over each two days.
mode_statistics_mean_areal() { temperature_statistics "$1" 1002; }
check_statistics_mean_areal() { expect_statistics 1 2; }
sibling_statistics_mean_areal=statistics_sum_areal
# Mode 3, interval 2: the areal mean of the values summed over two days.
mode_statistics_sum_areal() { temperature_statistics "$1" 3002; }
check_statistics_sum_areal() { expect_statistics 3 2; }
sibling_statistics_sum_areal=statistics_mean_areal
# Mode 2, the example's, with an interval of two days.
mode_statistics_mean_every_zone_two_steps() { temperature_statistics "$1" 2002; }
check_statistics_mean_every_zone_two_steps() { expect_statistics 2 2; }
sibling_statistics_mean_every_zone_two_steps=statistics_sum_every_zone
# Mode 4, interval 3: every zone summed over three days; the fourth day
# begins an interval that the run does not complete, so one row.
mode_statistics_sum_every_zone() { temperature_statistics "$1" 4003; }
check_statistics_sum_every_zone() { expect_statistics 4 3; }
sibling_statistics_sum_every_zone=statistics_mean_every_zone_two_steps
# Modes 5 and 6, interval 2: subbasins 1 and 3 of the output list.
mode_statistics_mean_listed_zones() { temperature_statistics "$1" 5002 && list_subbasins_1_and_3 "$1"; }
check_statistics_mean_listed_zones() { expect_statistics 5 2 1 3; }
sibling_statistics_mean_listed_zones=statistics_sum_listed_zones
mode_statistics_sum_listed_zones() { temperature_statistics "$1" 6002 && list_subbasins_1_and_3 "$1"; }
check_statistics_sum_listed_zones() { expect_statistics 6 2 1 3; }
sibling_statistics_sum_listed_zones=statistics_mean_listed_zones

# Standard grids ---------------------------------------------------------------
# grid_with_holes.asc: 100 times the row plus the column in the cells of
# the zone grid, and holes (no data) in row 5, column 6 and row 8, column 2
# inside the catchment; kept as holes_input.asc for the checks, since a
# written grid may take an input's name.
grid_with_holes() {
  awk 'NR <= 6 { print; next } { r = NR - 6; line = ""
      for (c = 1; c <= NF; ++c) {
        v = ($c == -9999 || (r == 5 && c == 6) || (r == 8 && c == 2)) ? -9999 : 100 * r + c
        line = line (c > 1 ? " " : "") v }
      print line }' zone.asc >grid_with_holes.asc && cp grid_with_holes.asc holes_input.asc
}
# One more standard grid, read from grid_with_holes.asc and written at the
# end of the run as filled_grid.asc, the definition's settings $2.
standard_grid_with_holes() {
  grid_with_holes && add_standard_grid "$1" "grid_with_holes.asc grid_with_holes $2 writecode = 3 outname = filled_grid.asc"
}
# expect_filled FILL [DEFAULT]: filled_grid.asc is the input with each hole
# filled, FILL 1 by the nearest value (windows of growing size k around the
# hole, row r - k + m scanned over the columns c - m to c + m, the first
# value found), FILL 2 with DEFAULT; no data outside the zone grid.
expect_filled() {
  local result
  expect_file filled_grid.asc || return 1
  result=$(run_grid_script "$@" <<'PY'
fill = int(sys.argv[1])
default = float(sys.argv[2]) if len(sys.argv) > 2 else None
grid = ascii_rows("holes_input.asc")
zones = ascii_rows("zone.asc")
nrows, ncols = len(grid), len(grid[0])
written = flat(double_rows("filled_grid.asc"))
def nearest(r, c):
    for k in range(1, 11):
        for m, row in enumerate(range(r - k, r + k + 1)):
            for col in range(c - m, c + m + 1):
                if 0 <= row < nrows and 0 <= col < ncols and grid[row][col] != -9999:
                    return grid[row][col]
holes = 0
for r in range(nrows):
    for c in range(ncols):
        want = grid[r][c]
        if zones[r][c] == -9999:
            want = -9999
        elif want == -9999:
            holes += 1
            want = nearest(r, c) if fill == 1 else default
        if written[r * ncols + c] != want:
            print("row %d, column %d holds %r, not %r" % (r + 1, c + 1, written[r * ncols + c], want)); sys.exit()
if holes != 2:
    print("the input has %d holes, not 2" % holes)
PY
) || result="the check's script failed: $result"
  [ -z "$result" ] || mode_fail "filled_grid.asc: $result"
}
# Fill code 1: each hole takes the nearest value (406 and 702 here).
mode_standard_grid_fill_nearest() { standard_grid_with_holes "$1" 'fillcode = 1 defaultValue = 5'; }
check_standard_grid_fill_nearest() { expect_filled 1; }
sibling_standard_grid_fill_nearest=standard_grid_fill_default
# Fill code 2: each hole takes the default value 5.
mode_standard_grid_fill_default() { standard_grid_with_holes "$1" 'fillcode = 2 defaultValue = 5'; }
check_standard_grid_fill_default() { expect_filled 2 5; }
sibling_standard_grid_fill_default=standard_grid_fill_nearest
# The positional form: the third word is the fillcode (2, the default
# value 7 from the keys that follow).
mode_standard_grid_positional() { standard_grid_with_holes "$1" '2 defaultValue = 7'; }
check_standard_grid_positional() { expect_filled 2 7; }
sibling_standard_grid_positional=standard_grid_fill_default

# A standard grid periodic_grid.asc (1 in every cell of the zone grid) read
# again from periodic_grid.asc_YYYYMMDDHH with periodicity $2 (the unit M
# watches the day: the first step begins a period, each later day is one
# more step of it), written every step as periodic_out_2012010D.000.
periodic_grid() {
  local day
  awk 'NR <= 6 { print; next } { for (c = 1; c <= NF; ++c) if ($c != -9999) $c = 1; print }' zone.asc >periodic_grid.asc &&
    for day in 01 02 03 04; do
      awk -v d="$day" 'NR <= 6 { print; next } { for (c = 1; c <= NF; ++c) if ($c != -9999) $c = 10 * d + c; print }' \
        zone.asc >"periodic_grid.asc_201201${day}00"
    done &&
    add_standard_grid "$1" "periodic_grid.asc periodic_grid fillcode = 0 writecode = 2 outname = periodic_out.asc $2"
}
# expect_periodic DAYS: the daily grids hold, in every cell of the zone
# grid, the values periodic_grid sets up for the day given in DAYS (one
# digit a day; 0: the initial grid of ones, else 10 times that day plus the
# column), recomputed here so that a file holding other values fails.
expect_periodic() {
  local result
  result=$(run_grid_script "$1" <<'PY'
zones = ascii_rows("zone.asc")
for day, source in enumerate(sys.argv[1], start=1):
    want = flat([[-9999 if z == -9999 else 1 if source == "0" else 10 * int(source) + c
                  for c, z in enumerate(row, start=1)] for row in zones])
    try:
        got = flat(double_rows("periodic_out_201201%02d.000" % day))
    except (OSError, struct.error) as e:
        print("day %d: %s" % (day, e)); sys.exit()
    if got != want:
        print("the grid of day %d is not the set-up's grid of %s" % (day, "the start" if source == "0" else "day " + source)); sys.exit()
PY
) || result="the check's script failed: $result"
  [ -z "$result" ] || mode_fail "periodic_grid: $result"
}
# Periodicity 1 M 3: read again in the third step of the month (3 January),
# and kept (persistent by default).
mode_standard_grid_periodic() { periodic_grid "$1" 'periodicity = 1 M 3'; }
check_standard_grid_periodic() { expect_periodic 0033; }
sibling_standard_grid_periodic=standard_grid_periodic_restored
# Periodicity 1 M 2, persistent 0 1: read again on 2 January, the initial
# values back one step later.
mode_standard_grid_periodic_restored() { periodic_grid "$1" 'periodicity = 1 M 2 persistent = 0 1'; }
check_standard_grid_periodic_restored() { expect_periodic 0200; }
sibling_standard_grid_periodic_restored=standard_grid_periodic

# Variable grids -----------------------------------------------------------------
# Two variable grids: variable_read.asc read from its file (100 times the
# row plus the column, 3 in row 5, column 6 and row 8, column 2), and
# variable_created.asc created with the default value 2.5; both written at
# the end of the run under their file names.
mode_variable_grids() {
  grid_with_holes &&
    awk 'NR <= 6 { print; next } { r = NR - 6; if (r == 5) $6 = 3; if (r == 8) $2 = 3; print }' holes_input.asc >variable_read.asc &&
    replace_section variable_grids "$1" <<EOF
2 number of variable grids
variable_read.asc variable_read 0 9 file, identifier, fillcode and default value
3 its writecode: at the end of the run
1 read from its file
variable_created.asc variable_created 0 2.5 file, identifier, fillcode and default value
3 its writecode
0 created with the default value
EOF
}
check_variable_grids() {
  local result
  result=$(run_grid_script <<'PY'
def written(name):
    try:
        return flat(double_rows(name))
    except (OSError, struct.error) as e:
        return str(e)
zones = flat(ascii_rows("zone.asc"))
def read_value(r, c):
    return 3 if (r, c) in ((5, 6), (8, 2)) else 100 * r + c
ncols = int(open("zone.asc").readline().split()[1])
wanted = {"variable_read.asc": [-9999 if z == -9999 else read_value(i // ncols + 1, i % ncols + 1) for i, z in enumerate(zones)],
          "variable_created.asc": [-9999 if z == -9999 else 2.5 for z in zones]}
for name, want in wanted.items():
    got = written(name)
    if got != want:
        print("%s is not %s" % (name, "its input file" if name == "variable_read.asc" else "2.5 in every cell of the zone grid"))
        break
PY
) || result="the check's script failed: $result"
  [ -z "$result" ] || mode_fail "$result"
}
sibling_variable_grids=standard_grid_positional

# Hydrologic response units ----------------------------------------------------
# Spin-up over the four days twice, with units made from two grids: the
# terrain height in classes of 100 m, then the terrain height again in
# classes of $2 on the spacing $3.
spin_up_units_of_grids() {
  cat "$examples/spin-up.section" >>"$1" &&
    set_line "$1" "1 numGrids: grids that define the units" "2 numGrids" &&
    set_line "$1" "terrain_height 100 linear (identifier, class width in m, spacing)" \
      "terrain_height 100 linear
terrain_height $2 $3"
}
# expect_units WIDTH SPACING: every cell of the catchment belongs to the unit
# of its key, the classes floor(h / 100) and floor(g / WIDTH), g the height
# h or, with the spacing sqrt, the square root of |h|; the units numbered
# from 1 in the order their first cell comes in the rows, which is the
# unit's master cell.
expect_units() {
  local result
  result=$(run_grid_script "$@" <<'PY'
import math
width, root = float(sys.argv[1]), sys.argv[2] == "sqrt"
height, zones = flat(ascii_rows("elevation.asc")), flat(ascii_rows("zone.asc"))
try:
    units, masters = flat(double_rows("All_HydrologicResponseUnits")), flat(double_rows("Master_HydrologicResponseUnits"))
except (OSError, struct.error) as e:
    print(e); sys.exit()
numbers = {}
for i, (h, z) in enumerate(zip(height, zones)):
    if z == -9999:
        want = master = -9999
    else:
        key = (math.floor(h / 100), math.floor((math.sqrt(abs(h)) if root else h) / width))
        master = len(numbers) + 1 if key not in numbers else -9999
        want = numbers.setdefault(key, len(numbers) + 1)
    if units[i] != want or masters[i] != master:
        print("cell %d: unit %r and master %r, not %r and %r" % (i + 1, units[i], masters[i], want, master)); sys.exit()
if len(numbers) <= len({k[0] for k in numbers}):
    print("the second grid splits no unit of the first")
PY
) || result="the check's script failed: $result"
  [ -z "$result" ] || mode_fail "hydrologic response units: $result"
}
# Linear classes of 30 m split the classes of 100 m.
mode_spin_up_units_of_two_grids() { spin_up_units_of_grids "$1" 30 linear; }
check_spin_up_units_of_two_grids() { expect_units 30 linear; }
sibling_spin_up_units_of_two_grids=spin_up_units_of_two_grids_sqrt
# Classes of 0.5 in the square root of the height (about 14 m at 200 m,
# 30 m at 900 m).
mode_spin_up_units_of_two_grids_sqrt() { spin_up_units_of_grids "$1" 0.5 sqrt; }
check_spin_up_units_of_two_grids_sqrt() { expect_units 0.5 sqrt; }
sibling_spin_up_units_of_two_grids_sqrt=spin_up_units_of_two_grids
# A spin-up passes through its whole period repeatedly: two legs of half the
# period pass through other days than the one run does.
for spin_up_mode in spin_up_units_of_two_grids spin_up_units_of_two_grids_sqrt; do
  declare "continue_skip_$spin_up_mode=a spin-up passes through its whole period repeatedly"
done
unset spin_up_mode

# A sum over three steps counts its interval from each leg's start: the
# second leg of two days completes none, where the long run writes the row of
# day 3.
continue_excludes_statistics_sum_every_zone='^temperature\.stat$'
