# Changes of the meteo modes' own formulas for scripts/mode-trial.sh: each entry "LABEL => COMMAND".

# edit FILE AWK: FILE rewritten by the awk program AWK.
edit() { awk "$2" "$1" >"$1.new" && mv "$1.new" "$1"; }
# shift_station FILE STATION OFFSET: every day's value of the STATIONth
# station (1 the first value column) of a station data file plus OFFSET.
shift_station() { edit "$1" "NR > 5 && \$1 ~ /^[0-9]+\$/ { \$$(($2 + 4)) += $3 } { print }"; }
# move_station FILE STATION X: the STATIONth station stands at the easting X.
move_station() { edit "$1" "NR == 3 { \$$(($2 + 4)) = \"$3\" } { print }"; }
# bump_binary FILE INDEX DELTA: the INDEXth value (0: A1) of every record of
# a binary regression file plus DELTA.
bump_binary() {
  perl -e 'my ($name, $k, $d) = @ARGV; open my $f, "<:raw", $name or die; local $/; my $data = <$f>; close $f;
    my $out = ""; for (my $i = 0; $i < length $data; $i += 120) { my @r = unpack("q<4 d<11", substr($data, $i, 120));
    $r[4 + $k] += $d; $out .= pack("q<4 d<11", @r) } open $f, ">:raw", $name or die; print $f $out; close $f' "$@"
}
# scale_grid FILE FACTOR: every value of an ASCII grid (no-data aside) times FACTOR.
scale_grid() { edit "$1" "NR > 6 { for (i = 1; i <= NF; ++i) if (\$i != -9999) \$i *= $2 } { print }"; }
shift_grid() { edit "$1" "NR > 6 { for (i = 1; i <= NF; ++i) if (\$i != -9999) \$i += $2 } { print }"; }
# scenario_value KIND ROW FIELD VALUE: the FIELDth value of the scenario
# table's ROWth station (field 3 January, 4 February) is VALUE.
scenario_value() {
  local old
  old=$(scenario_rows "$1" | sed -n "$2p") &&
    set_line example.ctl "$old" "$(echo "$old" | awk -v f="$3" -v v="$4" '{ $f = v; print }')"
}
# in_temperature OLD NEW, in_precipitation OLD NEW: set_in_section there.
in_temperature() { set_in_section temperature "$@"; }
in_precipitation() { set_in_section precipitation "$@"; }
correction() { set_in_section precipitation_correction "$@"; }
radiation() { set_in_section radiation_correction "$@"; }
ridge_height() { edit elevation.asc "NR == 16 { for (i = 1; i <= NF; ++i) \$i = \"$1\" } { print }"; }
mapping() { set_line example.ctl '8.916787e-5 0.0767528404 127 6.00e-006 0.098 GIF mapping' "$1 GIF mapping"; }

# The search radius: at 9 km the cells far from one station take the other
# alone (every cell lies within 9 km of one of the two).
max_distance='maximum distance 50000 -> 9000 m => in_temperature "50000 maximum distance (m)" "9000 maximum distance (m)"'
station_changes_temperature=(
  'station 1 temperature +3 K => shift_station temperature.dat 1 3'
  'station 2 moved 3 km west => move_station temperature.dat 2 506500.0'
)
idw_changes() { # the exponent and the ellipse of the idw-weight section lines
  printf '%s\n' "idw exponent $1 -> $2 => in_temperature '$1 idw-weight' '$2 idw-weight'"
}

# The small steps: about 5 % of each value of a mode's own formula, and a
# single cell of a grid it reads (helpers in meteo_small_steps.sh).
source "$(dirname "${BASH_SOURCE[0]}")/meteo_small_steps.sh"
# station 1 (503500, 5207500, subbasin 1) and station 2 (509500, 5202500).
station_small_temperature=(
  'station 1 temperature x 1.05 => scale_station temperature.dat 1 1.05'
  'station 2 temperature of day 2 5.30 -> 5.57 => station_value temperature.dat 2 2 5.57'
  'station 2 moved 400 m west => move_station temperature.dat 2 509100.0'
  'station 1 moved 400 m south => station_header temperature.dat 4 1 5207100.0'
)
# idw_small EXPONENT: the exponent about 5 % up and down, in the array idw_small.
idw_small() {
  idw_small=("$(idw_changes "$1" "$(awk -v e="$1" 'BEGIN { print e * 1.05 }')")"
    "$(idw_changes "$1" "$(awk -v e="$1" 'BEGIN { print e * 0.95 }')")")
}
no_height_idw='station 1 at 320 -> 336 m (moves no byte, inverse distance reads no height) => station_header temperature.dat 2 1 336.0'
no_distance_idw='maximum distance 50000 -> 47500 m (passes rightly, only the table title, which echoes the distance, moves; every cell lies within 12 km of both stations) => in_temperature "50000 maximum distance (m)" "47500 maximum distance (m)"'
idw_small 2 && idw_small_2=("${idw_small[@]}")
idw_small 1 && idw_small_1=("${idw_small[@]}")
idw_small 3 && idw_small_3=("${idw_small[@]}")
idw_ellipse_small=(
  'anisotropy b/a 1 -> 0.95 => in_temperature "1 anisotropy b/a" "0.95 anisotropy b/a"'
  'ellipse slope 0 -> 5 degrees (moves no byte, with b/a 1 the ellipse is a circle) => in_temperature "0 slope of the main axis of the anisotropy ellipse (degrees)" "5 slope of the main axis of the anisotropy ellipse (degrees)"'
)
changes_temperature_idw=(
  "$(idw_changes 2 3)"
  'anisotropy b/a 1 -> 0.5 => in_temperature "1 anisotropy b/a" "0.5 anisotropy b/a"'
  "${station_changes_temperature[@]}"
  "$max_distance"
  "${idw_small_2[@]}" "${idw_ellipse_small[@]}" "${station_small_temperature[@]}" "$no_height_idw" "$no_distance_idw"
)
changes_temperature_idw_anisotropic=(
  "$(idw_changes 1 2)"
  'ellipse slope 30 -> 75 degrees => in_temperature "30 slope of the main axis of the anisotropy ellipse (degrees)" "75 slope of the main axis of the anisotropy ellipse (degrees)"'
  'anisotropy b/a 0.5 -> 0.2 => in_temperature "0.5 anisotropy b/a" "0.2 anisotropy b/a"'
  "${station_changes_temperature[@]}"
  "$max_distance"
  "${idw_small_1[@]}"
  'ellipse slope 30 -> 31.5 degrees => in_temperature "30 slope of the main axis of the anisotropy ellipse (degrees)" "31.5 slope of the main axis of the anisotropy ellipse (degrees)"'
  'ellipse slope 30 -> 28.5 degrees => in_temperature "30 slope of the main axis of the anisotropy ellipse (degrees)" "28.5 slope of the main axis of the anisotropy ellipse (degrees)"'
  'anisotropy b/a 0.5 -> 0.525 => in_temperature "0.5 anisotropy b/a" "0.525 anisotropy b/a"'
  'anisotropy b/a 0.5 -> 0.475 => in_temperature "0.5 anisotropy b/a" "0.475 anisotropy b/a"'
  "${station_small_temperature[@]}" "$no_distance_idw"
)
changes_temperature_idw_cubed=(
  "$(idw_changes 3 5)"
  "${station_changes_temperature[@]}"
  "$max_distance"
  "${idw_small_3[@]}" "${station_small_temperature[@]}" "$no_distance_idw"
)
regression_changes=(
  'A1 +3 K => edit temperature_regression.dat "NR > 1 { \$5 += 3 } { print }"'
  'B1 -0.01 -> -0.015 K/m => edit temperature_regression.dat "NR > 1 { \$6 = -0.015 } { print }"'
  'Lo 450 -> 600 m => edit temperature_regression.dat "NR > 1 { \$7 = 600 } { print }"'
  'A2 +3 K => edit temperature_regression.dat "NR > 1 { \$8 += 3 } { print }"'
  'B2 -0.005 -> -0.002 K/m => edit temperature_regression.dat "NR > 1 { \$9 = -0.002 } { print }"'
  'Hi 700 -> 900 m => edit temperature_regression.dat "NR > 1 { \$10 = 900 } { print }"'
  'A3 +3 K => edit temperature_regression.dat "NR > 1 { \$11 += 3 } { print }"'
  'B3 0.002 -> -0.003 K/m => edit temperature_regression.dat "NR > 1 { \$12 = -0.003 } { print }"'
  'trend switched on (T -99999 -> 5, TX 0.0002) => edit temperature_regression.dat "NR > 1 { \$13 = 5 - 0.0002 * 500000; \$14 = 0.0002 } { print }"'
)
# The cell of row 3, column 6 (subbasin 2, 695 m, in the middle segment) and
# of row 8, column 2 (subbasin 1, 595 m) raised by 5 %.
elevation_small=(
  'elevation of row 3, column 6 (subbasin 2) 695 -> 730 m => scale_cell elevation.asc 3 6 1.05'
  'elevation of row 8, column 2 (subbasin 1) 595 -> 625 m => scale_cell elevation.asc 8 2 1.05'
)
# Each value of the regression file times 1.05 (the intercepts A1 11 to 15,
# A2 9 to 13, A3 3 to 7 K), one value on one day alone.
regression_small=(
  'A1 x 1.05 => scale_column temperature_regression.dat 5 1.05'
  'B1 -0.01 -> -0.0105 K/m => scale_column temperature_regression.dat 6 1.05'
  'Lo 450 -> 472.5 m => scale_column temperature_regression.dat 7 1.05'
  'Lo 450 -> 427.5 m => scale_column temperature_regression.dat 7 0.95'
  'A2 x 1.05 => scale_column temperature_regression.dat 8 1.05'
  'B2 -0.005 -> -0.00525 K/m => scale_column temperature_regression.dat 9 1.05'
  'Hi 700 -> 735 m => scale_column temperature_regression.dat 10 1.05'
  'Hi 700 -> 665 m => scale_column temperature_regression.dat 10 0.95'
  'A3 x 1.05 => scale_column temperature_regression.dat 11 1.05'
  'B3 0.002 -> 0.0021 K/m => scale_column temperature_regression.dat 12 1.05'
  'A2 of day 3 11 -> 11.55 K => scale_column temperature_regression.dat 8 1.05 3'
  'T -99999 -> -104999 (moves no byte, any T below -9999 is no trend) => scale_column temperature_regression.dat 13 1.05'
  'TX 0 -> 0.00001 K/m (moves no byte, without the trend TX is not read) => edit temperature_regression.dat "NR > 1 { \$14 = 0.00001 } { print }"'
)
changes_temperature_regression=("${regression_changes[@]}" "${regression_small[@]}" "${elevation_small[@]}")
changes_temperature_regression_binary_trend=(
  'A1 +3 K => bump_binary temperature_regression.bin 0 3'
  'B1 -0.01 -> -0.015 K/m => bump_binary temperature_regression.bin 1 -0.005'
  'Lo 450 -> 600 m => bump_binary temperature_regression.bin 2 150'
  'A2 +3 K => bump_binary temperature_regression.bin 3 3'
  'B2 -0.005 -> -0.002 K/m => bump_binary temperature_regression.bin 4 0.003'
  'Hi 700 -> 900 m => bump_binary temperature_regression.bin 5 200'
  'A3 +3 K => bump_binary temperature_regression.bin 6 3'
  'B3 0.002 -> -0.003 K/m => bump_binary temperature_regression.bin 7 -0.005'
  'trend T +3 K => bump_binary temperature_regression.bin 8 3'
  'trend TX 0.0002 -> 0.0004 K/m => bump_binary temperature_regression.bin 9 0.0002'
  'trend TY -0.0001 -> 0.0001 K/m => bump_binary temperature_regression.bin 10 0.0002'
  'A1 +0.55 K, 5 % (the trend replaces it below Lo, above it goes on as A2 - A1) => bump_binary temperature_regression.bin 0 0.55'
  'B1 -0.01 -> -0.0105 K/m => bump_binary temperature_regression.bin 1 -0.0005'
  'Lo 450 -> 472.5 m => bump_binary temperature_regression.bin 2 22.5'
  'Lo 450 -> 427.5 m => bump_binary temperature_regression.bin 2 -22.5'
  'A2 +0.45 K, 5 % => bump_binary temperature_regression.bin 3 0.45'
  'B2 -0.005 -> -0.00525 K/m => bump_binary temperature_regression.bin 4 -0.00025'
  'Hi 700 -> 735 m => bump_binary temperature_regression.bin 5 35'
  'Hi 700 -> 665 m => bump_binary temperature_regression.bin 5 -35'
  'A3 +0.25 K, 5 % => bump_binary temperature_regression.bin 6 0.25'
  'B3 0.002 -> 0.0021 K/m => bump_binary temperature_regression.bin 7 0.0001'
  'trend T +0.3 K, 5 % of the trend over the catchment => bump_binary temperature_regression.bin 8 0.3'
  'trend TX 0.0002 -> 0.00021 K/m => bump_binary temperature_regression.bin 9 0.00001'
  'trend TY -0.0001 -> -0.000105 K/m => bump_binary temperature_regression.bin 10 -0.000005'
  "${elevation_small[@]}"
)
# The regression file's values one by one: temperature_regression, whose
# segments this check computes alike; here the first and the last segment's.
changes_temperature_idw_regression=(
  'fraction of idw 0.5 -> 0.8 => in_temperature "0.5 fraction of idw (method 3 only)" "0.8 fraction of idw"'
  "$(idw_changes 2 3)"
  "${station_changes_temperature[@]}"
  "${regression_changes[0]}" "${regression_changes[6]}"
  'fraction of idw 0.5 -> 0.525 => in_temperature "0.5 fraction of idw (method 3 only)" "0.525 fraction of idw"'
  'fraction of idw 0.5 -> 0.475 => in_temperature "0.5 fraction of idw (method 3 only)" "0.475 fraction of idw"'
  "${idw_small_2[@]}" "${station_small_temperature[@]}"
  "${regression_small[0]}" "${regression_small[2]}" "${regression_small[5]}" "${regression_small[10]}"
  "${elevation_small[0]}"
)
changes_temperature_thiessen=("${station_changes_temperature[@]}" "${station_small_temperature[@]}"
  'station 1 at 320 -> 336 m (moves no byte, the nearest station is taken as it is) => station_header temperature.dat 2 1 336.0')

# The mesh of the pressure: a row of stations (the middle one, the northern
# one), a column (the eastern one) and the gradients' plane.
pressure_changes=(
  'middle row of the mesh +2 hPa => edit pressure_curve.dat "NR > 5 { for (i = 8; i <= 10; ++i) \$i += 2 } { print }"'
  'northern row of the mesh +2 hPa => edit pressure_curve.dat "NR > 5 { for (i = 5; i <= 7; ++i) \$i += 2 } { print }"'
  'eastern column of the mesh +2 hPa => edit pressure_curve.dat "NR > 5 { for (i = 7; i <= 13; i += 3) \$i += 2 } { print }"'
)
gradient_changes=(
  'gradients -0.12 -> -0.08 hPa/m => edit pressure_gradient.dat "NR > 5 { for (i = 5; i <= NF; ++i) \$i += 0.04 } { print }"'
  'gradient of the south-east station +0.05 hPa/m => edit pressure_gradient.dat "NR > 5 { \$NF += 0.05 } { print }"'
)
# The mesh's values span 12 hPa on a day: 5 % of that at one station, the
# row and column spacing by 5 %; the gradients' values by 5 %.
pressure_small=(
  'middle station of the mesh (506000, 5205000) +0.6 hPa => edit pressure_curve.dat "NR > 5 { \$9 += 0.6 } { print }"'
  'north-western station +0.6 hPa on day 2 alone => edit pressure_curve.dat "NR > 5 && \$3 == 2 { \$5 += 0.6 } { print }"'
  'eastern column of the mesh 512000 -> 511700 m (passes rightly, the values and the gradients of the mesh are planes along x, which lines and splines through any place of a column give alike; cells move by the rounding, 2e-13 hPa) => edit pressure_curve.dat "NR == 3 { \$7 = \$10 = \$13 = \"511700.0\" } { print }"'
  'northern row of the mesh 5210000 -> 5209750 m => edit pressure_curve.dat "NR == 4 { \$5 = \$6 = \$7 = \"5209750.0\" } { print }"'
)
# The residual methods read two files of the same stations: a station moves in both.
both_meshes() { edit pressure_curve.dat "$1" && edit pressure_gradient.dat "$1"; }
pressure_small_residuals=("${pressure_small[0]}" "${pressure_small[1]}"
  'eastern column of both meshes 512000 -> 511700 m => both_meshes "NR == 3 { \$7 = \$10 = \$13 = \"511700.0\" } { print }"'
  'northern row of both meshes 5210000 -> 5209750 m => both_meshes "NR == 4 { \$5 = \$6 = \$7 = \"5209750.0\" } { print }"'
)
gradient_small=(
  'gradients x 1.05 => edit pressure_gradient.dat "NR > 5 { for (i = 5; i <= NF; ++i) \$i *= 1.05 } { print }"'
  'gradient of the middle station x 1.05 => edit pressure_gradient.dat "NR > 5 { \$9 *= 1.05 } { print }"'
  "${elevation_small[@]}"
)
no_height_pressure='elevation of row 3, column 6 (subbasin 2) 695 -> 730 m (moves no byte of the pressure, the mesh alone reads no height; other modules read it) => scale_cell elevation.asc 3 6 1.05'
changes_air_pressure_bilinear=("${pressure_changes[@]}" "${pressure_small[@]}")
changes_air_pressure_bilinear_residuals=("${pressure_changes[@]}" "${gradient_changes[@]}" "${pressure_small_residuals[@]}" "${gradient_small[@]}")
changes_air_pressure_spline=("${pressure_changes[@]}" "${pressure_small[@]}")
changes_air_pressure_spline_residuals=("${pressure_changes[@]}" "${gradient_changes[@]}" "${pressure_small_residuals[@]}" "${gradient_small[@]}")

list_changes=(
  'day 1 grid 1.5 -> 2.5 mm => write_grid precipitation_day1.asc 2.5'
  'day 3 reads the grid of day 4 instead of repeating => set_line precipitation_grids.dat "2012 01 03 00 -9999" "2012 01 03 00 precipitation_day4.asc"'
  'GIF mapping f1 8.9e-5 -> 1.8e-4 (moves no byte, ASCII grids are read as they are, not mapped) => mapping "1.8e-4 0.0767528404 127 6.00e-006 0.098"'
)
list_small=(
  'day 1 grid 1.5 -> 1.575 mm => write_grid precipitation_day1.asc 1.575'
  'day 4 grid at row 3, column 6 (subbasin 2) 6 -> 6.3 mm => set_cell precipitation_day4.asc 3 6 6.3'
  'day 2 grid at row 10, column 2 (subbasin 1) 3 -> 3.15 mm => set_cell precipitation_day2.asc 10 2 3.15'
  'list corner 500000 -> 500500 m (moves no byte, ASCII grids are read on the raster as they are) => edit precipitation_grids.dat "NR == 3 { \$5 = \"500500.0\" } { print }"'
)
# The correction of the list's grids by the cell's temperature and wind.
list_correction_small=(
  'rain constant 1.0 -> 1.05 => correction "1.0 constant for rain (factor at calm)" "1.05 constant for rain"'
  'rain slope 0.02 -> 0.021 => correction "0.02 slope for rain (per m/s of wind speed)" "0.021 slope for rain"'
  'snow constant 1.0 -> 1.05 => correction "1.0 constant for snow" "1.05 constant for snow"'
  'snow slope 0.10 -> 0.105 => correction "0.10 slope for snow (per m/s of wind speed)" "0.105 slope for snow"'
)
# No cell of the four days is within 2 K of the threshold (the nearest 3.19 degC).
list_threshold_small=(
  'threshold 1.0 -> 1.05 degC (moves no byte, no cell of the four days lies between 0.95 and 1.05 degC) => correction "1.0 threshold temperature (deg C): above it rain, else snow" "1.05 threshold temperature"'
  'threshold 1.0 -> 0.95 degC (moves no byte, no cell of the four days lies between 0.95 and 1.05 degC) => correction "1.0 threshold temperature (deg C): above it rain, else snow" "0.95 threshold temperature"'
  'threshold 1.0 -> 3.3 degC (the nearest cells, 3.19 to 3.3 degC, turn to snow) => correction "1.0 threshold temperature (deg C): above it rain, else snow" "3.3 threshold temperature"'
)
changes_precipitation_grid_list=("${list_changes[@]}" "${list_small[@]}" "${list_correction_small[@]}" "${list_threshold_small[@]}")
changes_precipitation_grid_list_uncorrected=("${list_changes[@]}"
  'correction switched on => set_first_value precipitation_correction example.ctl 1'
  "${list_small[@]}" "${list_correction_small[@]/ => / (moves no byte, the correction is off) => }"
)
image_changes=(
  'GIF mapping f1 8.9e-5 -> 1.8e-4 => mapping "1.8e-4 0.0767528404 127 6.00e-006 0.098"'
  'GIF mapping x1 0.0768 -> 0.06 => mapping "8.916787e-5 0.06 127 6.00e-006 0.098"'
  'GIF mapping threshold 127 -> 100 => mapping "8.916787e-5 0.0767528404 100 6.00e-006 0.098"'
  'GIF mapping f2 6e-6 -> 1.2e-5 => mapping "8.916787e-5 0.0767528404 127 1.2e-005 0.098"'
  'GIF mapping x2 0.098 -> 0.09 => mapping "8.916787e-5 0.0767528404 127 6.00e-006 0.09"'
  'day 1 image replaced by that of day 2 => cp precipitation_day2.gif precipitation_day1.gif'
)
image_small=(
  'GIF mapping f1 8.9e-5 -> 9.36e-5 => mapping "9.36e-5 0.0767528404 127 6.00e-006 0.098"'
  'GIF mapping x1 0.0768 -> 0.0806 => mapping "8.916787e-5 0.0806 127 6.00e-006 0.098"'
  'GIF mapping threshold 127 -> 133 => mapping "8.916787e-5 0.0767528404 133 6.00e-006 0.098"'
  'GIF mapping threshold 127 -> 121 => mapping "8.916787e-5 0.0767528404 121 6.00e-006 0.098"'
  'GIF mapping f2 6e-6 -> 6.3e-6 => mapping "8.916787e-5 0.0767528404 127 6.30e-006 0.098"'
  'GIF mapping x2 0.098 -> 0.1029 => mapping "8.916787e-5 0.0767528404 127 6.00e-006 0.1029"'
  'day 4 image at row 3, column 6 (subbasin 2) index 96 -> 101 => gif_pixel precipitation_day4.gif 3 6 101'
  'day 2 image at row 8, column 2 (subbasin 1) index 25 -> 26 => gif_pixel precipitation_day2.gif 8 2 26'
  'image corner 499500 -> 499550 m => edit precipitation_grids.dat "NR == 3 { \$5 = \"499550.0\" } { print }"'
)
changes_precipitation_image_list=("${image_changes[@]}" "${image_small[@]}")
changes_precipitation_image_list_scenario=("${image_changes[0]}" "${image_changes[2]}" "${image_changes[5]}"
  'scenario image of January replaced by that of March => cp scenario_image_03.gif scenario_image_01.gif'
  "${image_small[@]}"
  'January scenario image at row 3, column 6 (subbasin 2) index 128 -> 134 => gif_pixel scenario_image_01.gif 3 6 134'
  'December scenario image at row 8, column 2 (subbasin 1) index 126 -> 132 (moves no byte, a scenario grid counts in its own month alone) => gif_pixel scenario_image_12.gif 8 2 132'
)

# The fitted elevation regression: its stations and its parameter line.
edr_station_changes=(
  'the second highest station (1600 m, with the layer 1700 m) +2 K => shift_station temperature_edr.dat 5 2'
  'the lowest station (200 m, with the layer 300 m) -2 K => shift_station temperature_edr.dat 1 -2'
)
edr_line_changes() { # edr_line_changes OLD COMMENT [WHY...]: the parameter line "OLD COMMENT" changed value by value, the Nth change labelled with the Nth WHY
  local old=$1 comment=$2 words
  shift 2
  local why=("$@")
  read -r -a words <<<"$old"
  local names=("lower inversion" "upper inversion" "tolerance" "overlap" "cluster range" "lapse rate above the upper inversion")
  local new=("600" "1600" "20" "1" "3000" "-0.002") i line
  for i in "${!words[@]}"; do
    line=("${words[@]}")
    line[$i]=${new[$i]}
    printf '%s\n' "${names[$i]} ${words[$i]} -> ${new[$i]}${why[$i]:+ (${why[$i]})} => set_in_section temperature \"$old $comment\" \"${line[*]} $comment\""
  done
}
# Without the layer the stations lie on 12 - 0.006 z (200, 400 and 600 m) and
# 10 - 0.004 z (1200 to 2000 m), which cross at 1000 m: a lower inversion
# that leaves the same stations at or below it, an upper inversion and a
# tolerance that keep the crossing within [lower - tolerance, upper +
# tolerance] give the same fit (the crossing lies inside [900, 1300] itself).
edr_plain_line="900 1300 200 0 50"
edr_plain_comment="lower and upper inversion, tolerance, overlap, cluster range"
edr_plain=$(edr_line_changes "$edr_plain_line" "$edr_plain_comment" \
  "moves no byte, the stations at or below it are those at or below 900 m, 200 to 600 m, and the crossing at 1000 m stays within 400 to 1500 m" \
  "moves no byte, the crossing at 1000 m stays within 700 to 1800 m, and no upper inversion the section takes (none below the lower one, 900 m) brings the bound, upper + 200 m, below 1000 m" \
  "moves no byte, the crossing at 1000 m lies within 900 to 1300 m itself, so within 880 to 1320 m too")
# With the layer the lines 12 - 0.006 z and 12.5 - 0.004 z cross at -250 m,
# far below the lower inversion less any tolerance of the trial.
edr_layer=$(edr_line_changes "900 1300 50 0 50 -0.0065" "lower and upper inversion, tolerance, overlap, cluster range, lapse rate above the upper inversion" \
  "" "" "moves no byte, the crossing at -250 m lies below 880 m as below 850 m, the layer stays 900 to 1300 m")
mapfile -t edr_plain_changes <<<"$edr_plain"
mapfile -t edr_layer_changes <<<"$edr_layer"
# edr_plain_set NEW: the plain mode's parameter line is NEW.
edr_plain_set() { set_in_section temperature "$edr_plain_line $edr_plain_comment" "$1 $edr_plain_comment"; }
# Changes of the line that do move the plain fit's groups or its layer (no
# upper inversion does: the section refuses one below the lower inversion).
edr_plain_moving=(
  'lower inversion 900 -> 1250 (the station at 1200 m joins the lower group) => edr_plain_set "1250 1300 200 0 50"'
  'tolerance 200 -> -150 (the range shrinks to 1050 to 1150 m, the crossing leaves it, a layer from 900 to 1300 m) => edr_plain_set "900 1300 -150 0 50"'
)
edr_layer_tolerance='tolerance 50 -> 1200 (the crossing at -250 m lies within -300 to 2500 m, no layer) => set_in_section temperature "900 1300 50 0 50 -0.0065 lower and upper inversion, tolerance, overlap, cluster range, lapse rate above the upper inversion" "900 1300 1200 0 50 -0.0065 lower and upper inversion, tolerance, overlap, cluster range, lapse rate above the upper inversion"'
idw_fraction='fraction of idw 0.5 -> 0.8 => in_temperature "0.5 fraction of idw (method 3 only)" "0.8 fraction of idw"'
# The fit's stations by about 5 %: a value (of all days, of one day), a
# height, a place; the parameter line by 5 % where it moves the fit.
edr_small=(
  'the highest station (2000 m) x 1.05 => scale_station temperature_edr.dat 6 1.05'
  'the station at 400 m of day 2 10.6 -> 11.1 K => station_value temperature_edr.dat 2 2 11.1'
  'the station at 1200 m at 1260 m => station_header temperature_edr.dat 2 4 1260.0'
  'the station at 600 m at 630 m => station_header temperature_edr.dat 2 3 630.0'
)
edr_place='the station at 600 m moved 500 m east (passes rightly, cells move by 4e-15 K, the rounding of the trend plane fitted to the residuals, all zero, at the places of the stations) => station_header temperature_edr.dat 3 3 510500.0'
edr_place_idw='the station at 600 m moved 500 m east => station_header temperature_edr.dat 3 3 510500.0'
edr_plain_small=(
  'lower inversion 900 -> 945 (moves no byte, the stations at or below it are still 200 to 600 m, and the crossing at 1000 m within 745 to 1500 m) => edr_plain_set "945 1300 200 0 50"'
  'lower inversion 900 -> 855 (moves no byte, the same stations lie at or below it, the crossing within 655 to 1500 m) => edr_plain_set "855 1300 200 0 50"'
  'upper inversion 1300 -> 1365 (moves no byte, the crossing at 1000 m stays within 700 to 1565 m) => edr_plain_set "900 1365 200 0 50"'
  'upper inversion 1300 -> 1235 (moves no byte, the crossing at 1000 m stays within 700 to 1435 m) => edr_plain_set "900 1235 200 0 50"'
  'tolerance 200 -> 210 (moves no byte, the crossing at 1000 m lies within 900 to 1300 m itself) => edr_plain_set "900 1300 210 0 50"'
  'tolerance 200 -> 190 (moves no byte, the crossing at 1000 m lies within 900 to 1300 m itself) => edr_plain_set "900 1300 190 0 50"'
  'cluster range 50 -> 52.5 (moves no byte, no two stations lie within 55 m of height) => edr_plain_set "900 1300 200 0 52.5"'
)
changes_temperature_station_regression=("${edr_plain_changes[@]}" "${edr_plain_moving[@]}" "${edr_station_changes[@]}"
  "${edr_small[@]}" "$edr_place" "${edr_plain_small[@]}" "${elevation_small[@]}")
# The idw blends: the line's values one by one under the fit alone (above);
# here the blend's own fraction and exponent, a value of the line, a station.
edr_fraction_small=(
  'fraction of idw 0.5 -> 0.525 => in_temperature "0.5 fraction of idw (method 3 only)" "0.525 fraction of idw"'
  'fraction of idw 0.5 -> 0.475 => in_temperature "0.5 fraction of idw (method 3 only)" "0.475 fraction of idw"'
)
changes_temperature_idw_station_regression=("${edr_plain_changes[0]}" "${edr_station_changes[0]}" "$idw_fraction"
  "$(idw_changes 2 3)" "${edr_fraction_small[@]}" "${idw_small_2[@]}" "${edr_small[@]}" "$edr_place_idw"
  "${edr_plain_small[0]}" "${elevation_small[@]}")
# edr_layer_set NEW: the layer modes' parameter line is NEW.
edr_layer_set() {
  set_in_section temperature "900 1300 50 0 50 -0.0065 lower and upper inversion, tolerance, overlap, cluster range, lapse rate above the upper inversion" \
    "$1 lower and upper inversion, tolerance, overlap, cluster range, lapse rate above the upper inversion"
}
# The layer's terrain rises 150 m a column: row 3, column 6 (subbasin 2) is
# 1090 m, in the layer; row 8, column 2 (subbasin 1) 590 m, below it.
edr_layer_small=(
  'lower inversion 900 -> 945 => edr_layer_set "945 1300 50 0 50 -0.0065"'
  'lower inversion 900 -> 855 => edr_layer_set "855 1300 50 0 50 -0.0065"'
  'upper inversion 1300 -> 1365 => edr_layer_set "900 1365 50 0 50 -0.0065"'
  'upper inversion 1300 -> 1235 => edr_layer_set "900 1235 50 0 50 -0.0065"'
  'tolerance 50 -> 52.5 (moves no byte, the crossing at -250 m lies far below 850 m) => edr_layer_set "900 1300 52.5 0 50 -0.0065"'
  'cluster range 50 -> 52.5 (moves no byte, no two stations lie within 55 m of height) => edr_layer_set "900 1300 50 0 52.5 -0.0065"'
  'lapse rate above the upper inversion -0.0065 -> -0.006825 K/m => edr_layer_set "900 1300 50 0 50 -0.006825"'
  'lapse rate above the upper inversion -0.0065 -> -0.006175 K/m => edr_layer_set "900 1300 50 0 50 -0.006175"'
  'elevation of row 3, column 6 (subbasin 2) 1090 -> 1145 m => scale_cell elevation.asc 3 6 1.05'
  'elevation of row 8, column 2 (subbasin 1) 590 -> 620 m => scale_cell elevation.asc 8 2 1.05'
)
edr_layer_stations=(
  'the highest station (2000 m) x 1.05 => scale_station temperature_edr.dat 6 1.05'
  'the station at 500 m of day 2 11.0 -> 11.55 K => station_value temperature_edr.dat 2 2 11.55'
  'the station at 1400 m at 1470 m => station_header temperature_edr.dat 2 4 1470.0'
  'the station at 700 m at 665 m => station_header temperature_edr.dat 2 3 665.0'
  'the station at 700 m moved 500 m east => station_header temperature_edr.dat 3 3 510500.0'
)
changes_temperature_station_regression_inversion=("${edr_layer_changes[@]}" "$edr_layer_tolerance" "${edr_station_changes[@]}"
  "${edr_layer_small[@]}" "${edr_layer_stations[@]}")
changes_temperature_idw_station_regression_inversion=("${edr_layer_changes[5]}" "${edr_station_changes[0]}"
  "$idw_fraction" "$(idw_changes 2 3)" "${edr_fraction_small[@]}" "${idw_small_2[@]}" "${edr_layer_small[@]}"
  "${edr_layer_stations[@]}")

changes_temperature_thiessen_lapse_rate=(
  'lapse rate -0.0065 -> -0.004 K/m => in_temperature "-0.0065 lapse rate (K/m)" "-0.004 lapse rate (K/m)"'
  "${station_changes_temperature[@]}"
  'station 1 at 320 -> 600 m => edit temperature.dat "NR == 2 { \$5 = \"600.0\" } { print }"'
  'lapse rate -0.0065 -> -0.006825 K/m => in_temperature "-0.0065 lapse rate (K/m)" "-0.006825 lapse rate (K/m)"'
  'lapse rate -0.0065 -> -0.006175 K/m => in_temperature "-0.0065 lapse rate (K/m)" "-0.006175 lapse rate (K/m)"'
  "${station_small_temperature[@]}"
  'station 1 at 320 -> 336 m => station_header temperature.dat 2 1 336.0'
  'station 2 at 680 -> 646 m => station_header temperature.dat 2 2 646.0'
  "${elevation_small[@]}"
)
# Small steps of about 5 %: cell_times FILE ROW COLUMN FACTOR, one cell of
# an ASCII grid (row 1 the northern one) times FACTOR; scale_station FILE
# STATION FACTOR, every day's value of a station times FACTOR; lift_station
# FILE STATION HEIGHT, the station's altitude.
cell_times() { edit "$1" "NR == $2 + 6 { \$$3 *= $4 } { print }"; }
scale_station() { edit "$1" "NR > 5 && \$1 ~ /^[0-9]+\$/ { \$$(($2 + 4)) *= $3 } { print }"; }
lift_station() { edit "$1" "NR == 2 { \$$(($2 + 4)) = \"$3\" } { print }"; }
# Row 5, column 6 of the raster (subbasin 2, 615 m, 2.5 km south-east of the
# station at 320 m, its nearest one): above the inversion at 600 m, and
# below it at 95 % of its height.
cell_label='row 5 column 6 (subbasin 2)'
inversion_line='-0.0065 600 0.004 lapse rate (K/m), inversion height (m), fixed lapse rate above it (K/m)'
changes_temperature_lapse_rate_inversion=(
  "lapse rate -0.0065 -> -0.004 K/m => in_temperature '$inversion_line' '${inversion_line/-0.0065 600/-0.004 600}'"
  "inversion height 600 -> 450 m => in_temperature '$inversion_line' '${inversion_line/ 600 / 450 }'"
  "lapse rate above it 0.004 -> -0.002 K/m => in_temperature '$inversion_line' '${inversion_line/0.004 lapse/-0.002 lapse}'"
  "${station_changes_temperature[@]}"
  "lapse rate -0.0065 -> -0.006825 K/m => in_temperature '$inversion_line' '${inversion_line/-0.0065 600/-0.006825 600}'"
  "inversion height 600 -> 630 m => in_temperature '$inversion_line' '${inversion_line/ 600 / 630 }'"
  "inversion height 600 -> 570 m => in_temperature '$inversion_line' '${inversion_line/ 600 / 570 }'"
  "lapse rate above it 0.004 -> 0.0042 K/m => in_temperature '$inversion_line' '${inversion_line/0.004 lapse/0.0042 lapse}'"
  'station 1 temperature x 1.05 => scale_station temperature.dat 1 1.05'
  'station 2 temperature x 1.05 => scale_station temperature.dat 2 1.05'
  'station 1 altitude 320 -> 336 m => lift_station temperature.dat 1 336.0'
  'station 2 altitude 680 -> 714 m => lift_station temperature.dat 2 714.0'
  "elevation of $cell_label x 1.05 (615 -> 645.75 m) => cell_times elevation.asc 5 6 1.05"
  "elevation of $cell_label x 0.95 (615 -> 584.25 m, below the inversion) => cell_times elevation.asc 5 6 0.95"
)
precipitation_station_changes=(
  'station 1 precipitation +3 mm a day => shift_station precipitation.dat 1 3'
  'station 2 moved 3 km west => move_station precipitation.dat 2 506500.0'
)
precipitation_small=(
  'station 1 precipitation x 1.05 => scale_station precipitation.dat 1 1.05'
  'station 2 precipitation x 1.05 => scale_station precipitation.dat 2 1.05'
)
precipitation_lapse_small=("${precipitation_small[@]}"
  'station 1 altitude 320 -> 336 m => lift_station precipitation.dat 1 336.0'
  'station 2 altitude 680 -> 714 m => lift_station precipitation.dat 2 714.0'
  "elevation of $cell_label x 1.05 => cell_times elevation.asc 5 6 1.05"
)
changes_precipitation_lapse_rate=(
  'lapse rate 0.002 -> 0.004 mm/m => in_precipitation "0.002 lapse rate (mm/m)" "0.004 lapse rate (mm/m)"'
  "${precipitation_station_changes[@]}"
  'lapse rate 0.002 -> 0.0021 mm/m => in_precipitation "0.002 lapse rate (mm/m)" "0.0021 lapse rate (mm/m)"'
  "${precipitation_lapse_small[@]}"
)
p_type_line='0.002 -9999 -9999 P-type lapse rate (mm/m), no inversion, precipitation type'
changes_precipitation_lapse_rate_p_type=(
  "lapse rate 0.002 -> 0.004 mm/m => in_precipitation '$p_type_line' '${p_type_line/0.002/0.004}'"
  "P-type 1 -> 0 => in_precipitation '$p_type_line' '0.002 -9999 -9999 0 lapse rate'"
  "${precipitation_station_changes[@]}"
  "lapse rate 0.002 -> 0.0021 mm/m => in_precipitation '$p_type_line' '${p_type_line/0.002/0.0021}'"
  "${precipitation_lapse_small[@]}"
)
correction_changes=(
  'rain constant 1.0 -> 1.2 => correction "1.0 constant for rain (factor at calm)" "1.2 constant for rain"'
  'rain slope 0.02 -> 0.05 => correction "0.02 slope for rain (per m/s of wind speed)" "0.05 slope for rain"'
  'threshold 1.0 -> 20 degC (every day snow) => correction "1.0 threshold temperature (deg C): above it rain, else snow" "20 threshold temperature"'
)
wind_change='station 1 wind +3 m/s => shift_station wind_speed.dat 1 3'
# The station temperatures of the wet days are 6.65 to 9.45 degC, far from
# the threshold; the dry days' do not count.
correction_small=(
  'rain constant 1.0 -> 1.05 => correction "1.0 constant for rain (factor at calm)" "1.05 constant for rain"'
  'rain slope 0.02 -> 0.021 => correction "0.02 slope for rain (per m/s of wind speed)" "0.021 slope for rain"'
)
threshold_small=(
  'threshold 1.0 -> 1.05 degC => correction "1.0 threshold temperature (deg C): above it rain, else snow" "1.05 threshold temperature"'
  'threshold 1.0 -> 0.95 degC => correction "1.0 threshold temperature (deg C): above it rain, else snow" "0.95 threshold temperature"'
)
snow_small=(
  'snow constant 1.0 -> 1.05 => correction "1.0 constant for snow" "1.05 constant for snow"'
  'snow slope 0.10 -> 0.105 => correction "0.10 slope for snow (per m/s of wind speed)" "0.105 slope for snow"'
)
wind_small=(
  'station 1 wind x 1.05 => scale_station wind_speed.dat 1 1.05'
  'station 2 wind x 1.05 => scale_station wind_speed.dat 2 1.05'
)
idw_small="$(idw_changes 2 2.1 | sed 's/in_temperature/in_precipitation/')"
changes_precipitation_corrected=("${correction_changes[@]}" "$wind_change" "$(echo "$max_distance" | sed 's/in_temperature/in_precipitation/')"
  'snow constant 1.0 -> 1.3 (moves no byte, every day is rain at both stations) => correction "1.0 constant for snow" "1.3 constant for snow"'
  'snow slope 0.10 -> 0.3 (moves no byte, every day is rain at both stations) => correction "0.10 slope for snow (per m/s of wind speed)" "0.3 slope for snow"'
  "$(idw_changes 2 3 | sed 's/in_temperature/in_precipitation/')"
  "${precipitation_station_changes[@]}"
  "${correction_small[@]}"
  "${threshold_small[@]/ => / (moves no byte, on wet days the stations have 6.65 to 9.45 degC, far from it) => }"
  "${snow_small[@]/ => / (moves no byte, every wet day is rain at its station) => }"
  "${wind_small[@]}" "$idw_small" "${precipitation_small[@]}"
)
changes_precipitation_uncorrected=(
  "${correction_changes[@]/ => / (moves no byte, the correction is off) => }"
  "$(echo "$max_distance" | sed 's/in_temperature/in_precipitation/')"
  "$(idw_changes 2 3 | sed 's/in_temperature/in_precipitation/')"
  "${precipitation_station_changes[@]}"
  "${correction_small[@]/ => / (moves no byte, the correction is off) => }"
  "${wind_small[@]/ => / (passes rightly: the correction is off, no precipitation file moves; the wind moves the evapotranspiration and the soil water and groundwater after it, no snow file) => }"
  "$idw_small" "${precipitation_small[@]}"
)
# superposition_weights IDW THIESSEN: the weights of the two inputs, region by region.
superposition_weights() {
  set_line example.ctl "  entityinputgrid = precipitation_idw;      regions = 1, 2, 3; weights = 1, 0.5, 0;" \
    "  entityinputgrid = precipitation_idw;      regions = 1, 2, 3; weights = $1;" &&
    set_line example.ctl "  entityinputgrid = precipitation_thiessen; regions = 1, 2, 3; weights = 0, 0.5, 1;" \
      "  entityinputgrid = precipitation_thiessen; regions = 1, 2, 3; weights = $2;"
}
# two_regions: the regions of regions.asc (1 west, 2 east), the west by idw,
# the east half and half.
two_regions() {
  superposition_weights "1, 0.5" "0, 0.5" &&
    sed -i 's/regions = 1, 2, 3; weights/regions = 1, 2; weights/' example.ctl &&
    set_line example.ctl "zone.asc regression_regions fillcode = 0" "regions.asc regression_regions fillcode = 0"
}
changes_regional_superposition=(
  'band 2000 -> 4000 m => set_line example.ctl "2000 width in m of the band in which the regions'"'"' values blend" "4000 width"'
  'weights of subbasin 2 half and half -> idw 0.8, Thiessen 0.2 => superposition_weights "1, 0.8, 0" "0, 0.2, 1"'
  'regions from regions.asc (west and east half), not the subbasins => two_regions'
  "${correction_changes[@]}"
  'snow slope 0.10 -> 0.3 => correction "0.10 slope for snow (per m/s of wind speed)" "0.3 slope for snow"'
  "${precipitation_station_changes[@]}"
  'band 2000 -> 2100 m => set_line example.ctl "2000 width in m of the band in which the regions'"'"' values blend" "2100 width"'
  'band 2000 -> 1900 m => set_line example.ctl "2000 width in m of the band in which the regions'"'"' values blend" "1900 width"'
  'weights of subbasin 2 half and half -> idw 0.525, Thiessen 0.475 => superposition_weights "1, 0.525, 0" "0, 0.475, 1"'
  'weights of subbasin 1 idw 1 -> 0.95, Thiessen 0 -> 0.05 => superposition_weights "0.95, 0.5, 0" "0.05, 0.5, 1"'
  'weights of subbasin 3 Thiessen 1 -> 0.95, idw 0 -> 0.05 => superposition_weights "1, 0.5, 0.05" "0, 0.5, 0.95"'
  "${correction_small[@]}"
  "${threshold_small[@]/ => / (moves no byte, no wet cell has a temperature within 2 K of it) => }"
  "${snow_small[@]}" "${wind_small[@]}" "${precipitation_small[@]}"
  "idw exponent 2 -> 2.1 => set_in_section precipitation_idw '2 idw-weight' '2.1 idw-weight'"
  "region of $cell_label 2 -> 1 => edit zone.asc 'NR == 11 { \$6 = 1 } { print }'"
)

# The scenarios run 30 January to 2 February: January's and February's values count.
changes_scenario_offsets_table=(
  'west station February offset 1.0 -> 3.0 K => scenario_value offsets 1 4 3.0'
  'east station January offset -1.5 -> 1.0 K => scenario_value offsets 2 3 1.0'
  'method 1 -> 2 (factors) => set_line example.ctl "1 SzenMeth" "2 SzenMeth"'
  'west station x 503000 -> 507000 => scenario_value offsets 1 1 507000'
  'west station January offset 0.5 -> 0.525 K => scenario_value offsets 1 3 0.525'
  'west station February offset 1.0 -> 1.05 K => scenario_value offsets 1 4 1.05'
  'east station January offset -1.5 -> -1.575 K => scenario_value offsets 2 3 -1.575'
  'east station February offset 3.0 -> 3.15 K => scenario_value offsets 2 4 3.15'
  'west station March offset 1.5 -> 1.575 K (moves no byte, the days 30 January to 2 February weigh January and February alone) => scenario_value offsets 1 5 1.575'
  'east station December offset 4.0 -> 4.2 K (moves no byte, the days 30 January to 2 February weigh January and February alone) => scenario_value offsets 2 14 4.2'
  'west station x 503000 -> 503300 (one cell changes its nearest station) => scenario_value offsets 1 1 503300'
)
changes_scenario_factors_table=(
  'west station February factor 0.6 -> 1.2 => scenario_value factors 1 4 1.2'
  'east station January factor 0.8 -> 1.3 => scenario_value factors 2 3 1.3'
  'method 2 -> 1 (offsets) => set_line example.ctl "2 SzenMeth" "1 SzenMeth"'
  'west station x 503000 -> 507000 => scenario_value factors 1 1 507000'
  'west station January factor 1.2 -> 1.26 => scenario_value factors 1 3 1.26'
  'west station February factor 0.6 -> 0.63 => scenario_value factors 1 4 0.63'
  'east station January factor 0.8 -> 0.84 => scenario_value factors 2 3 0.84'
  'east station February factor 1.5 -> 1.575 => scenario_value factors 2 4 1.575'
  'west station December factor 2.0 -> 2.1 (moves no byte, the days 30 January to 2 February weigh January and February alone) => scenario_value factors 1 14 2.1'
  'west station x 503000 -> 503300 (one cell changes its nearest station) => scenario_value factors 1 1 503300'
)
changes_scenario_percent_table=(
  'west station February 40 -> 80 % => scenario_value percent 1 4 80'
  'east station January -30 -> 10 % => scenario_value percent 2 3 10'
  'method 3 -> 2 (factors) => set_line example.ctl "3 SzenMeth" "2 SzenMeth"'
  'west station x 503000 -> 507000 => scenario_value percent 1 1 507000'
  'west station January 10 -> 10.5 % => scenario_value percent 1 3 10.5'
  'west station February 40 -> 42 % => scenario_value percent 1 4 42'
  'east station January -30 -> -31.5 % => scenario_value percent 2 3 -31.5'
  'east station February 60 -> 63 % => scenario_value percent 2 4 63'
  'east station December 25 -> 26.25 % (moves no byte, the days 30 January to 2 February weigh January and February alone) => scenario_value percent 2 14 26.25'
  'west station x 503000 -> 503300 (one cell changes its nearest station) => scenario_value percent 1 1 503300'
)
changes_scenario_factors_table_method_4=(
  'west station February factor 0.9 -> 1.5 => scenario_value factors4 1 4 1.5'
  'east station January factor 0.7 -> 1.2 => scenario_value factors4 2 3 1.2'
  'method 4 -> 1 (offsets) => set_line example.ctl "4 SzenMeth" "1 SzenMeth"'
  'west station x 504000 -> 508000 => scenario_value factors4 1 1 508000'
  'west station January factor 1.4 -> 1.47 => scenario_value factors4 1 3 1.47'
  'west station February factor 0.9 -> 0.945 => scenario_value factors4 1 4 0.945'
  'east station January factor 0.7 -> 0.735 => scenario_value factors4 2 3 0.735'
  'east station February factor 1.3 -> 1.365 => scenario_value factors4 2 4 1.365'
  'east station December factor 0.9 -> 0.945 (moves no byte, the days 30 January to 2 February weigh January and February alone) => scenario_value factors4 2 14 0.945'
  'west station y 5203000 -> 5203250 (one cell changes its nearest station) => scenario_value factors4 1 2 5203250'
)
changes_scenario_factor_grids=(
  'January factors x 1.5 => scale_grid scenario_factors_01.asc 1.5'
  'February factors x 1.5 => scale_grid scenario_factors_02.asc 1.5'
  'method 5 -> 6 (offsets) => set_line example.ctl "5 SzenMeth" "6 SzenMeth"'
  "January factor of $cell_label x 1.05 => cell_times scenario_factors_01.asc 5 6 1.05"
  "February factor of $cell_label x 1.05 => cell_times scenario_factors_02.asc 5 6 1.05"
  "March factor of $cell_label x 1.05 (moves no byte, the days lie in January and February) => cell_times scenario_factors_03.asc 5 6 1.05"
  'January factors x 1.05 => scale_grid scenario_factors_01.asc 1.05'
  'February factor of row 1 column 1 (outside the catchment) x 1.05 (moves no byte, the cell is not computed) => cell_times scenario_factors_02.asc 1 1 1.05'
)
changes_scenario_offset_grids=(
  'January offsets +2 K => shift_grid scenario_offsets_01.asc 2'
  'February offsets +2 K => shift_grid scenario_offsets_02.asc 2'
  'method 6 -> 5 (factors) => set_line example.ctl "6 SzenMeth" "5 SzenMeth"'
  "January offset of $cell_label x 1.05 (-0.3 -> -0.315 K) => cell_times scenario_offsets_01.asc 5 6 1.05"
  "February offset of $cell_label x 1.05 (0.7 -> 0.735 K) => cell_times scenario_offsets_02.asc 5 6 1.05"
  "March offset of $cell_label x 1.05 (moves no byte, the days lie in January and February) => cell_times scenario_offsets_03.asc 5 6 1.05"
  'February offsets x 1.05 => scale_grid scenario_offsets_02.asc 1.05'
)
changes_precipitation_scaling_grid=(
  'scaling factors x 1.5 => scale_grid scaling_precipitation.asc 1.5'
  'scaling factors of the eastern half 1 => edit scaling_precipitation.asc "NR > 6 { for (i = 7; i <= NF; ++i) \$i = 1 } { print }"'
  'scaling factors x 1.05 => scale_grid scaling_precipitation.asc 1.05'
  "scaling factor of $cell_label x 1.05 => cell_times scaling_precipitation.asc 5 6 1.05"
  'scaling factor of row 1 column 1 (outside the catchment) x 1.05 (moves no byte, the cell is not computed) => cell_times scaling_precipitation.asc 1 1 1.05'
)

# The radiation correction: the sun's path (place), its sub-steps, how often
# it computes, the terrain that casts the shadows, the temperature's scaling.
geometry_changes=(
  'splittings 24 -> 6 => radiation "24 number of splittings: sub-steps of a step" "6 number of splittings"'
  'steps from one correction to the next 1 -> 2 => radiation "1 number of time steps from one correction to the next" "2 number of time steps"'
  'ridge 3000 -> 1800 m => ridge_height 1800.0'
  'latitude 47.6 -> 40 N => set_line example.ctl "47.6 geographic latitude" "40 geographic latitude"'
  'longitude -122.3 -> -110 => set_line example.ctl "-122.3 geographic longitude" "-110 geographic longitude"'
  'splittings 24 -> 25 => radiation "24 number of splittings: sub-steps of a step" "25 number of splittings"'
  'splittings 24 -> 23 => radiation "24 number of splittings: sub-steps of a step" "23 number of splittings"'
  'ridge 3000 -> 2850 m => ridge_height 2850.0'
  'ridge 3000 -> 3150 m => ridge_height 3150.0'
  'ridge cell row 10 column 6 (subbasin 3) 3000 -> 2850 m => cell_times elevation.asc 10 6 0.95'
  "elevation of $cell_label x 1.05 => cell_times elevation.asc 5 6 1.05"
  'latitude 47.6 -> 45.22 N => set_line example.ctl "47.6 geographic latitude" "45.22 geographic latitude"'
  'latitude 47.6 -> 49.98 N => set_line example.ctl "47.6 geographic latitude" "49.98 geographic latitude"'
  'longitude -122.3 -> -128.4 => set_line example.ctl "-122.3 geographic longitude" "-128.4 geographic longitude"'
  'longitude -122.3 -> -116.2 => set_line example.ctl "-122.3 geographic longitude" "-116.2 geographic longitude"'
)
temperature_scaling='scaling factor of the temperature correction 1.0 -> 1.5 => radiation "1.0 scaling factor of the temperature correction (K per unit of ln(factor) and sunshine)" "1.5 scaling factor"'
temperature_scaling_small='scaling factor of the temperature correction 1.0 -> 1.05 => radiation "1.0 scaling factor of the temperature correction (K per unit of ln(factor) and sunshine)" "1.05 scaling factor"'
changes_radiation_shadows=("${geometry_changes[@]}"
  "scaling factor of the temperature correction 1.0 -> 1.5 (moves no byte, method 1 corrects no temperature) => ${temperature_scaling#* => }")
# The temperature correction reads the cell's temperature and sunshine.
temperature_inputs=(
  'station 1 temperature x 1.05 => scale_station temperature.dat 1 1.05'
  'station 2 sunshine x 1.05 => scale_station sunshine_duration.dat 2 1.05'
)
changes_radiation_shadows_temperature=("${geometry_changes[@]}" "$temperature_scaling" "$temperature_scaling_small" "${temperature_inputs[@]}")
changes_radiation_exposure=("${geometry_changes[@]}"
  "scaling factor of the temperature correction 1.0 -> 1.5 (moves no byte, method 3 corrects no temperature) => ${temperature_scaling#* => }")
# The ridge's cell moves the slope and aspect of itself and of the cells
# beside it, all of them faces of some 50 degrees to the north that see no
# sun in January: their factor is 0 before and after (the moved files follow
# the height itself: temperature, pressure, snow). The cell of row 5, column 6
# moves factors, and fails the check.
changes_radiation_exposure=("${changes_radiation_exposure[@]/#ridge cell row 10 column 6 (subbasin 3) 3000 -> 2850 m =>/ridge cell row 10 column 6 (subbasin 3) 3000 -> 2850 m (passes rightly, no factor moves, as every cell whose slope or aspect it moves faces north at some 50 degrees and sees no sun in January, factor 0 before and after; the moved files follow the height itself) =>}")
changes_radiation_exposure_temperature=("${geometry_changes[@]}" "$temperature_scaling" "$temperature_scaling_small" "${temperature_inputs[@]}")
changes_radiation_unknown_method=("${geometry_changes[@]}" "$temperature_scaling" "$temperature_scaling_small"
  'method 7 -> 9 (moves no byte, any unknown method is method 2) => set_line example.ctl "7 method of correction" "9 method of correction"'
)
changes_radiation_off=(
  'method 2 -> 3 (moves no byte, the correction is off) => radiation "2 method of correction (2: slope, aspect and cast shadows; temperature too)" "3 method of correction"'
  'splittings 24 -> 6 (moves no byte, the correction is off) => radiation "24 number of splittings: sub-steps of a step" "6 number of splittings"'
  "${temperature_scaling_small/ => / (moves no byte, the correction is off) => }"
  'latitude 47.6 -> 45.22 N (passes rightly: the correction stays off and writes no grid; the latitude moves the evapotranspiration and the snow, which are not this mode'"'"'s concern) => set_line example.ctl "47.6 geographic latitude" "45.22 geographic latitude"'
)
