# Changes of the output modes' own formulas for scripts/mode-trial.sh: the writecodes' digits and moments, the vegetation period's days, the grid format and the state read from another folder.

# vegetation_day FILE KIND OLD NEW: the land-use table's day KIND (Reset or
# Write) of the balance vegetation period.
vegetation_day() {
  sed -i "s/JDVegetation$2ForBalance = $3;/JDVegetation$2ForBalance = $4;/g" "$1" &&
    grep -q "JDVegetation$2ForBalance = $4;" "$1"
}
# end_of_run FILE HOUR DAY: the run ends at HOUR on DAY of its last month.
end_of_run() {
  awk -v hour="$2" -v day="$3" '/ end hour$/ { $1 = hour } / end day$/ { $1 = day } { print }' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}

# scale_station FILE ROW FACTOR: the first station's value of the weather
# file's data row ROW (from 1, below its five header lines) times FACTOR.
scale_station() {
  awk -v r="$(($2 + 5))" -v f="$3" 'NR == r { $5 = $5 * f } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# scale_double_cell FILE ROW COLUMN LEVEL FACTOR: one level of one cell of a
# binary double grid or stack (rows and columns from 1, level 0 for a grid)
# times FACTOR, or FACTOR itself where the value is 0.
scale_double_cell() {
  python3 - "$@" <<'PY'
import struct, sys
name, row, column, level, factor = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
data = bytearray(open(name, "rb").read())
header = struct.unpack_from("<12d", data)
ncols = int(header[0])
levels = (len(data) - 96) // 8 // (ncols * int(header[1]))  # a grid's header holds statistics, not levels
at = 96 + (((row - 1) * ncols + column - 1) * levels + level) * 8
value = struct.unpack_from("<d", data, at)[0]
if value == header[5]:
    sys.exit("no data at row %d, column %d of %s" % (row, column, name))
struct.pack_into("<d", data, at, value * factor if value else factor)
open(name, "wb").write(data)
PY
}

changes_writecodes_twice_a_day_over_a_month_end=(
  'writecode of the temperature 1241 -> 1242 (every step date-stamped, not the last step alone) => set_writecodes example.ctl "" temperature:1242'
  'writecode of the air humidity 2184 -> 2084 (no minimum) => set_writecodes example.ctl "" air_humidity:2084'
  'writecode of the radiation 35 -> 45 (day sums, not month sums) => set_writecodes example.ctl "" global_radiation:45'
  'writecode of the wind 76 -> 66 (year means, not month means) => set_writecodes example.ctl "" wind_speed:66'
  'writecode of the air pressure 8 -> 7 (stamped at the end of a year, not filled) => set_writecodes example.ctl "" air_pressure:7'
  'vegetation period written on day 32 -> 31 => vegetation_day example.ctl Write 32 31'
  'vegetation period restarted on day 1 -> 31 => vegetation_day example.ctl Reset 1 31'
  'end of the run 2 February 0 h -> 1 February 12 h => end_of_run example.ctl 12 1'
  'temperature of the first station on 31 January 0 h times 1.05 => scale_station temperature.dat 3 1.05'
  'air humidity of the first station on 31 January 12 h times 1.05 => scale_station air_humidity.dat 4 1.05'
  'global radiation of the first station on 31 January 0 h times 1.05 => scale_station global_radiation.dat 3 1.05'
  'global radiation of the first station on 1 February 0 h times 1.05 (passes rightly, as no file of its writecode 35 holds that step, as February does not end in the run and the grid of 1 February is that of its last step, 12 h; what moved is the table global_radiation.stat and what the radiation drives) => scale_station global_radiation.dat 5 1.05'
  'wind speed of the first station on 30 January 12 h times 0.95 => scale_station wind_speed.dat 2 0.95'
)
changes_writecodes_over_a_year_end=(
  'writecode of the temperature 1241 -> 1341 (the minimum as well) => set_writecodes example.ctl "" temperature:1341'
  'writecode of the air humidity 2184 -> 2174 (month means, not day means) => set_writecodes example.ctl "" air_humidity:2174'
  'writecode of the sunshine 67 -> 57 (the run mean, not year means) => set_writecodes example.ctl "" sunshine_duration:57'
  'writecode of the air pressure 8 -> 9 => set_writecodes example.ctl "" air_pressure:9'
  'vegetation period written on day 2 -> 1 => vegetation_day example.ctl Write 2 1'
  'vegetation period restarted on day 1 -> 365 => vegetation_day example.ctl Reset 1 365'
  'end of the run 2 January 0 h -> 1 January 0 h => end_of_run example.ctl 0 1'
  'temperature of the first station on 31 December times 1.05 => scale_station temperature.dat 2 1.05'
  'air humidity of the first station on 1 January times 1.05 => scale_station air_humidity.dat 3 1.05'
  'sunshine duration of the first station on 30 December times 1.05 => scale_station sunshine_duration.dat 1 1.05'
  'wind speed of the first station on 2 January times 0.95 => scale_station wind_speed.dat 4 0.95'
)
changes_vegetation_period_written_and_restarted_on_new_year=(
  'writecode of the temperature 1000 -> 2000 (the mean, not the sum) => set_writecodes example.ctl "" temperature:2000'
  'writecode of the air humidity 2000 -> 1000 (the sum, not the mean) => set_writecodes example.ctl "" air_humidity:1000'
  'vegetation period written on day 1 -> 2 => vegetation_day example.ctl Write 1 2'
  'vegetation period written on day 1 -> 365 => vegetation_day example.ctl Write 1 365'
  'vegetation period restarted on day 1 -> 2 (moves no byte, the run writes no period after 1 January, so where the next one begins leaves no file) => vegetation_day example.ctl Reset 1 2'
  'vegetation period restarted on day 1 -> 364 (moves no byte, the run writes no period after 1 January, so where the next one begins leaves no file) => vegetation_day example.ctl Reset 1 364'
  'temperature of the first station on 30 December times 1.05 => scale_station temperature.dat 1 1.05'
  'global radiation of the first station on 31 December times 1.05 => scale_station global_radiation.dat 2 1.05'
  'air humidity of the first station on 1 January times 1.05 => scale_station air_humidity.dat 3 1.05'
  'temperature of the first station on 2 January times 1.05 (passes rightly, as the only file of its writecode 1000, the period written on 1 January, ends before that step; what moved is the table temperature.stat and what the temperature drives) => scale_station temperature.dat 4 1.05'
)
changes_float_grids=(
  'binary doubles 0 -> 1 => set_line example.ctl "WriteDoubleGrids = 0" "WriteDoubleGrids = 1"'
  'ASCII grids 0 -> 1 => set_line example.ctl "WriteAsciiGrids = 0" "WriteAsciiGrids = 1"'
  'precipitation of the first station on 2 January times 1.05 => scale_station precipitation.dat 2 1.05'
  'temperature of the first station on 3 January times 1.05 => scale_station temperature.dat 3 1.05'
)
changes_state_from_another_folder=(
  'the soil-water state read 1 -> 0 (computed from its table) => awk "/^\[unsatzon_model\]/ { s = 1 } s && /^1 readgrids\$/ { \$0 = \"0 readgrids\"; s = 0 } { print }" example.ctl >x.ctl && mv x.ctl example.ctl'
  'the groundwater heads read 1 -> 0 (from the soil) => set_line example.ctl "1 grid read parameter" "0 grid read parameter"'
  'the silting-up state read 1 -> 0 => set_line example.ctl "1 read the state grids" "0 read the state grids"'
  'the interception storage read 1 -> 0 => set_line example.ctl "1 readgrid parameter" "0 readgrid parameter"'
  'the snow stores read 1 -> 0 => sed -i "s/^1 readgrid: 1 reads/0 readgrid: 1 reads/" example.ctl'
  'the surface storage read 1 -> 0 (moves no byte, surface routing sets it anew from the direct runoff at the start of every step) => sed -i "s/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 1 /\1 readcode = 0 /" example.ctl'
  'the start 3 -> 2 January => set_line example.ctl "3 starting day" "2 starting day"'
  'interception storage of layer 1 read at row 5, column 6 (subbasin 2) times 1.05 => scale_double_cell ../initial_state/interception_storage_Layer_1.asc 5 6 0 1.05'
  'groundwater heads read at row 5, column 6 (subbasin 2) times 1.0005, about 0.35 m (moves no byte, as the table of the soil-water module sets the heads of layer 1 again at the start of every sub-step) => scale_double_cell ../initial_state/gw_heads.asc 5 6 0 1.0005'
  'soil water content of layer 3 read at row 5, column 6 (subbasin 2) times 1.05 => scale_double_cell ../initial_state/theta.stack 5 6 3 1.05'
  'snow (solid) read at row 3, column 3 (subbasin 1) times 1.05 => scale_double_cell ../initial_state/snow_solid.asc 3 3 0 1.05'
  'temperature of the first station on 4 January times 1.05 => scale_station temperature.dat 4 1.05'
)
