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

changes_writecodes_twice_a_day_over_a_month_end=(
  'writecode of the temperature 1241 -> 1242 (every step date-stamped, not the last step alone): set_writecodes example.ctl "" temperature:1242'
  'writecode of the air humidity 2184 -> 2084 (no minimum): set_writecodes example.ctl "" air_humidity:2084'
  'writecode of the radiation 35 -> 45 (day sums, not month sums): set_writecodes example.ctl "" global_radiation:45'
  'writecode of the wind 76 -> 66 (year means, not month means): set_writecodes example.ctl "" wind_speed:66'
  'writecode of the air pressure 8 -> 7 (stamped at the end of a year, not filled): set_writecodes example.ctl "" air_pressure:7'
  'vegetation period written on day 32 -> 31: vegetation_day example.ctl Write 32 31'
  'vegetation period restarted on day 1 -> 31: vegetation_day example.ctl Reset 1 31'
  'end of the run 2 February 0 h -> 1 February 12 h: end_of_run example.ctl 12 1'
)
changes_writecodes_over_a_year_end=(
  'writecode of the temperature 1241 -> 1341 (the minimum as well): set_writecodes example.ctl "" temperature:1341'
  'writecode of the air humidity 2184 -> 2174 (month means, not day means): set_writecodes example.ctl "" air_humidity:2174'
  'writecode of the sunshine 67 -> 57 (the run mean, not year means): set_writecodes example.ctl "" sunshine_duration:57'
  'writecode of the air pressure 8 -> 9: set_writecodes example.ctl "" air_pressure:9'
  'vegetation period written on day 2 -> 1: vegetation_day example.ctl Write 2 1'
  'vegetation period restarted on day 1 -> 365: vegetation_day example.ctl Reset 1 365'
  'end of the run 2 January 0 h -> 1 January 0 h: end_of_run example.ctl 0 1'
)
changes_vegetation_period_written_and_restarted_on_new_year=(
  'writecode of the temperature 1000 -> 2000 (the mean, not the sum): set_writecodes example.ctl "" temperature:2000'
  'writecode of the air humidity 2000 -> 1000 (the sum, not the mean): set_writecodes example.ctl "" air_humidity:1000'
  'vegetation period written on day 1 -> 2: vegetation_day example.ctl Write 1 2'
  'vegetation period written on day 1 -> 365: vegetation_day example.ctl Write 1 365'
  'vegetation period restarted on day 1 -> 2 (moves no byte, the run writes no period after 1 January, so where the next one begins leaves no file): vegetation_day example.ctl Reset 1 2'
  'vegetation period restarted on day 1 -> 364 (moves no byte, the run writes no period after 1 January, so where the next one begins leaves no file): vegetation_day example.ctl Reset 1 364'
)
changes_float_grids=(
  'binary doubles 0 -> 1: set_line example.ctl "WriteDoubleGrids = 0" "WriteDoubleGrids = 1"'
  'ASCII grids 0 -> 1: set_line example.ctl "WriteAsciiGrids = 0" "WriteAsciiGrids = 1"'
)
changes_state_from_another_folder=(
  'the soil-water state read 1 -> 0 (computed from its table): awk "/^\[unsatzon_model\]/ { s = 1 } s && /^1 readgrids\$/ { \$0 = \"0 readgrids\"; s = 0 } { print }" example.ctl >x.ctl && mv x.ctl example.ctl'
  'the groundwater heads read 1 -> 0 (from the soil): set_line example.ctl "1 grid read parameter" "0 grid read parameter"'
  'the silting-up state read 1 -> 0: set_line example.ctl "1 read the state grids" "0 read the state grids"'
  'the interception storage read 1 -> 0: set_line example.ctl "1 readgrid parameter" "0 readgrid parameter"'
  'the snow stores read 1 -> 0: sed -i "s/^1 readgrid: 1 reads/0 readgrid: 1 reads/" example.ctl'
  'the surface storage read 1 -> 0 (moves no byte, surface routing sets it anew from the direct runoff at the start of every step): sed -i "s/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 1 /\1 readcode = 0 /" example.ctl'
  'the start 3 -> 2 January: set_line example.ctl "3 starting day" "2 starting day"'
)
