# The changes of scripts/mode-trial.sh for the modes of tests/app/modes/grids.sh.

# on_line FILE START OLD NEW: in the one line of FILE that begins with START
# and holds OLD, the first OLD becomes NEW.
on_line() {
  local file=$1 start=$2 old=$3 new=$4 line
  line=$(awk -v s="$start" -v o="$old" 'index($0, s) == 1 && index($0, o) { n++; l = $0 } END { if (n != 1) exit 1; print l }' "$file") ||
    { mode_fail "no one line of $file begins with '$start' and holds '$old'"; return 1; }
  set_line "$file" "$line" "${line/"$old"/"$new"}"
}
# ascii_cell FILE ROW COLUMN VALUE: the cell of an ASCII grid takes VALUE.
ascii_cell() {
  awk -v r="$2" -v c="$3" -v v="$4" 'NR == r + 6 { $c = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}

changes_statistics_mean_areal=(
  'mode 1 -> 3 (the sum) => set_line example.ctl "temperature.stat 1002 statistics file and code" "temperature.stat 3002 statistics file and code"'
  'interval 2 -> 3 => set_line example.ctl "temperature.stat 1002 statistics file and code" "temperature.stat 1003 statistics file and code"'
  'the temperature of the first station on 2 January 6.70 -> 7.04 (5 %; passes rightly, as the check recomputes every row from the daily temperature grids, which took the change) => set_line temperature.dat "2012 01 02 00  6.70  5.30" "2012 01 02 00  7.04  5.30"'
  'the zone of row 2, column 4, 1 -> 2 (passes rightly, as the check recomputes every zone from zone.asc, which holds the change) => ascii_cell zone.asc 2 4 2'
)
changes_statistics_sum_areal=(
  'mode 3 -> 1 (the mean) => set_line example.ctl "temperature.stat 3002 statistics file and code" "temperature.stat 1002 statistics file and code"'
  'interval 2 -> 1 => set_line example.ctl "temperature.stat 3002 statistics file and code" "temperature.stat 3001 statistics file and code"'
  'the temperature of the first station on 2 January 6.70 -> 7.04 (5 %; passes rightly, as the check recomputes every row from the daily temperature grids, which took the change) => set_line temperature.dat "2012 01 02 00  6.70  5.30" "2012 01 02 00  7.04  5.30"'
  'the zone of row 2, column 4, 1 -> 2 (passes rightly, as the check recomputes every zone from zone.asc, which holds the change) => ascii_cell zone.asc 2 4 2'
)
changes_statistics_mean_every_zone_two_steps=(
  'mode 2 -> 4 (the sum) => set_line example.ctl "temperature.stat 2002 statistics file and code" "temperature.stat 4002 statistics file and code"'
  'interval 2 -> 3 => set_line example.ctl "temperature.stat 2002 statistics file and code" "temperature.stat 2003 statistics file and code"'
  'the temperature of the first station on 2 January 6.70 -> 7.04 (5 %; passes rightly, as the check recomputes every row from the daily temperature grids, which took the change) => set_line temperature.dat "2012 01 02 00  6.70  5.30" "2012 01 02 00  7.04  5.30"'
  'the zone of row 2, column 4, 1 -> 2 (passes rightly, as the check recomputes every zone from zone.asc, which holds the change) => ascii_cell zone.asc 2 4 2'
)
changes_statistics_sum_every_zone=(
  'mode 4 -> 2 (the mean) => set_line example.ctl "temperature.stat 4003 statistics file and code" "temperature.stat 2003 statistics file and code"'
  'interval 3 -> 2 => set_line example.ctl "temperature.stat 4003 statistics file and code" "temperature.stat 4002 statistics file and code"'
  'the temperature of the first station on 2 January 6.70 -> 7.04 (5 %; passes rightly, as the check recomputes every row from the daily temperature grids, which took the change) => set_line temperature.dat "2012 01 02 00  6.70  5.30" "2012 01 02 00  7.04  5.30"'
  'the zone of row 2, column 4, 1 -> 2 (passes rightly, as the check recomputes every zone from zone.asc, which holds the change) => ascii_cell zone.asc 2 4 2'
)
changes_statistics_mean_listed_zones=(
  'mode 5 -> 6 (the sum) => set_line example.ctl "temperature.stat 5002 statistics file and code" "temperature.stat 6002 statistics file and code"'
  'interval 2 -> 1 => set_line example.ctl "temperature.stat 5002 statistics file and code" "temperature.stat 5001 statistics file and code"'
  'listed subbasin 3 -> 2 => set_line example.ctl "3 second listed subbasin" "2 second listed subbasin"'
  'the temperature of the first station on 2 January 6.70 -> 7.04 (5 %; passes rightly, as the check recomputes every row from the daily temperature grids, which took the change) => set_line temperature.dat "2012 01 02 00  6.70  5.30" "2012 01 02 00  7.04  5.30"'
  'the zone of row 2, column 4, 1 -> 2 (passes rightly, as the check recomputes every zone from zone.asc, which holds the change) => ascii_cell zone.asc 2 4 2'
)
changes_statistics_sum_listed_zones=(
  'mode 6 -> 5 (the mean) => set_line example.ctl "temperature.stat 6002 statistics file and code" "temperature.stat 5002 statistics file and code"'
  'interval 2 -> 3 => set_line example.ctl "temperature.stat 6002 statistics file and code" "temperature.stat 6003 statistics file and code"'
  'listed subbasin 1 -> 2 => set_line example.ctl "1 first listed subbasin" "2 first listed subbasin"'
  'the temperature of the first station on 2 January 6.70 -> 7.04 (5 %; passes rightly, as the check recomputes every row from the daily temperature grids, which took the change) => set_line temperature.dat "2012 01 02 00  6.70  5.30" "2012 01 02 00  7.04  5.30"'
  'the zone of row 2, column 4, 1 -> 2 (passes rightly, as the check recomputes every zone from zone.asc, which holds the change) => ascii_cell zone.asc 2 4 2'
)
changes_standard_grid_fill_nearest=(
  'fillcode 1 -> 2 (the default value) => on_line example.ctl "grid_with_holes.asc " "fillcode = 1" "fillcode = 2"'
  'the value next to the hole of row 5, column 6 (row 4) 406 -> 999 => ascii_cell grid_with_holes.asc 4 6 999'
  'defaultValue 5 -> 9 (moves no byte, the nearest fill takes no default) => on_line example.ctl "grid_with_holes.asc " "defaultValue = 5" "defaultValue = 9"'
  'the value next to the hole of row 5, column 6 (row 4, subbasin 2) 406 -> 426 (5 %) => ascii_cell grid_with_holes.asc 4 6 426'
  'the value of row 3, column 3 (subbasin 1, no hole) 303 -> 318 (5 %) => ascii_cell grid_with_holes.asc 3 3 318'
  'defaultValue 5 -> 5.25 (moves no byte, the nearest fill takes no default) => on_line example.ctl "grid_with_holes.asc " "defaultValue = 5" "defaultValue = 5.25"'
)
changes_standard_grid_fill_default=(
  'defaultValue 5 -> 9 => on_line example.ctl "grid_with_holes.asc " "defaultValue = 5" "defaultValue = 9"'
  'fillcode 2 -> 1 (the nearest value) => on_line example.ctl "grid_with_holes.asc " "fillcode = 2" "fillcode = 1"'
  'fillcode 2 -> 0 (no filling) => on_line example.ctl "grid_with_holes.asc " "fillcode = 2" "fillcode = 0"'
  'defaultValue 5 -> 5.25 => on_line example.ctl "grid_with_holes.asc " "defaultValue = 5" "defaultValue = 5.25"'
  'defaultValue 5 -> 4.75 => on_line example.ctl "grid_with_holes.asc " "defaultValue = 5" "defaultValue = 4.75"'
  'the value of row 3, column 3 (subbasin 1, no hole) 303 -> 318 (5 %) => ascii_cell grid_with_holes.asc 3 3 318'
)
changes_standard_grid_positional=(
  'positional fillcode 2 -> 1 (the nearest value) => on_line example.ctl "grid_with_holes.asc " "grid_with_holes 2 " "grid_with_holes 1 "'
  'defaultValue 7 -> 9 => on_line example.ctl "grid_with_holes.asc " "defaultValue = 7" "defaultValue = 9"'
  'defaultValue 7 -> 7.35 => on_line example.ctl "grid_with_holes.asc " "defaultValue = 7" "defaultValue = 7.35"'
  'defaultValue 7 -> 6.65 => on_line example.ctl "grid_with_holes.asc " "defaultValue = 7" "defaultValue = 6.65"'
  'the value of row 3, column 3 (subbasin 1, no hole) 303 -> 318 (5 %) => ascii_cell grid_with_holes.asc 3 3 318'
)
changes_standard_grid_periodic=(
  'periodicity 1 M 3 -> 1 M 2 (the step of the month) => on_line example.ctl "periodic_grid.asc " "periodicity = 1 M 3" "periodicity = 1 M 2"'
  'periodicity 1 M 3 -> 2 M 3 (every second month) => on_line example.ctl "periodic_grid.asc " "periodicity = 1 M 3" "periodicity = 2 M 3"'
  'persistent (1) -> 0 1 => on_line example.ctl "periodic_grid.asc " "periodicity = 1 M 3" "periodicity = 1 M 3 persistent = 0 1"'
  'periodicity 1 M 3 -> 1 M 4 (the step one later) => on_line example.ctl "periodic_grid.asc " "periodicity = 1 M 3" "periodicity = 1 M 4"'
  'the start grid'"'"'s row 3, column 3 (subbasin 1) 1 -> 1.05 => ascii_cell periodic_grid.asc 3 3 1.05'
  'the 3 January file'"'"'s row 3, column 3 (subbasin 1) 33 -> 34.65 => ascii_cell periodic_grid.asc_2012010300 3 3 34.65'
)
changes_standard_grid_periodic_restored=(
  'persistent 0 1 -> 0 2 (restored a step later) => on_line example.ctl "periodic_grid.asc " "persistent = 0 1" "persistent = 0 2"'
  'persistent 0 1 -> 1 1 (kept) => on_line example.ctl "periodic_grid.asc " "persistent = 0 1" "persistent = 1 1"'
  'periodicity 1 M 2 -> 1 M 3 => on_line example.ctl "periodic_grid.asc " "periodicity = 1 M 2" "periodicity = 1 M 3"'
  'periodicity 1 M 2 -> 1 M 1 (the step one earlier) => on_line example.ctl "periodic_grid.asc " "periodicity = 1 M 2" "periodicity = 1 M 1"'
  'the 2 January file'"'"'s row 3, column 3 (subbasin 1) 23 -> 24.15 => ascii_cell periodic_grid.asc_2012010200 3 3 24.15'
  'the 3 January file'"'"'s row 3, column 3 (subbasin 1) 33 -> 34.65 (moves no byte, the restored grid reads no file on 3 January) => ascii_cell periodic_grid.asc_2012010300 3 3 34.65'
)
changes_variable_grids=(
  'the created grid'"'"'s default value 2.5 -> 3.5 => set_line example.ctl "variable_created.asc variable_created 0 2.5 file, identifier, fillcode and default value" "variable_created.asc variable_created 0 3.5 file, identifier, fillcode and default value"'
  'the read grid read 1 -> 0 (created with its default value 9) => set_line example.ctl "1 read from its file" "0 read from its file"'
  'the read grid'"'"'s row 5, column 6 3 -> 4 => ascii_cell variable_read.asc 5 6 4'
  'the read grid'"'"'s fillcode 0 -> 2 (moves no byte, the read grid has no holes) => set_line example.ctl "variable_read.asc variable_read 0 9 file, identifier, fillcode and default value" "variable_read.asc variable_read 2 9 file, identifier, fillcode and default value"'
  'the created grid'"'"'s default value 2.5 -> 2.625 (5 %) => set_line example.ctl "variable_created.asc variable_created 0 2.5 file, identifier, fillcode and default value" "variable_created.asc variable_created 0 2.625 file, identifier, fillcode and default value"'
  'the read grid'"'"'s row 3, column 3 (subbasin 1) 303 -> 318 (5 %) => ascii_cell variable_read.asc 3 3 318'
  'the read grid'"'"'s default value 9 -> 9.45 (moves no byte, the read grid has no holes) => set_line example.ctl "variable_read.asc variable_read 0 9 file, identifier, fillcode and default value" "variable_read.asc variable_read 0 9.45 file, identifier, fillcode and default value"'
)
changes_spin_up_units_of_two_grids=(
  'the first grid'"'"'s class width 100 -> 200 => set_line example.ctl "terrain_height 100 linear" "terrain_height 200 linear"'
  'the second grid'"'"'s class width 30 -> 50 => set_line example.ctl "terrain_height 30 linear" "terrain_height 50 linear"'
  'the second grid'"'"'s spacing linear -> sqrt => set_line example.ctl "terrain_height 30 linear" "terrain_height 30 sqrt"'
  'the first grid'"'"'s spacing linear -> sqrt (width 1) => set_line example.ctl "terrain_height 100 linear" "terrain_height 1 sqrt"'
  'the first grid'"'"'s class width 100 -> 105 => set_line example.ctl "terrain_height 100 linear" "terrain_height 105 linear"'
  'the first grid'"'"'s class width 100 -> 95 => set_line example.ctl "terrain_height 100 linear" "terrain_height 95 linear"'
  'the height of row 3, column 3 (subbasin 1) 770 -> 808.5 (passes rightly, as the check recomputes every cell'"'"'s classes from elevation.asc, which holds the change) => ascii_cell elevation.asc 3 3 808.5'
  'the second grid'"'"'s class width 30 -> 31.5 => set_line example.ctl "terrain_height 30 linear" "terrain_height 31.5 linear"'
  'the second grid'"'"'s class width 30 -> 28.5 => set_line example.ctl "terrain_height 30 linear" "terrain_height 28.5 linear"'
)
changes_spin_up_units_of_two_grids_sqrt=(
  'the first grid'"'"'s class width 100 -> 60 => set_line example.ctl "terrain_height 100 linear" "terrain_height 60 linear"'
  'the second grid'"'"'s class width 0.5 -> 0.8 => set_line example.ctl "terrain_height 0.5 sqrt" "terrain_height 0.8 sqrt"'
  'the second grid'"'"'s spacing sqrt -> linear => set_line example.ctl "terrain_height 0.5 sqrt" "terrain_height 0.5 linear"'
  'the first grid'"'"'s spacing linear -> sqrt (width 1) => set_line example.ctl "terrain_height 100 linear" "terrain_height 1 sqrt"'
  'the first grid'"'"'s class width 100 -> 105 => set_line example.ctl "terrain_height 100 linear" "terrain_height 105 linear"'
  'the first grid'"'"'s class width 100 -> 95 => set_line example.ctl "terrain_height 100 linear" "terrain_height 95 linear"'
  'the height of row 3, column 3 (subbasin 1) 770 -> 808.5 (passes rightly, as the check recomputes every cell'"'"'s classes from elevation.asc, which holds the change) => ascii_cell elevation.asc 3 3 808.5'
  'the second grid'"'"'s class width 0.5 -> 0.525 => set_line example.ctl "terrain_height 0.5 sqrt" "terrain_height 0.525 sqrt"'
  'the second grid'"'"'s class width 0.5 -> 0.475 => set_line example.ctl "terrain_height 0.5 sqrt" "terrain_height 0.475 sqrt"'
)
