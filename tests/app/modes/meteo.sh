# Every way the control file offers to make the meteorological forcing: each
# interpolation method of a variable, the precipitation correction on and
# off, the regional superposition and the methods of the radiation
# correction. The checks compare the areal means of the statistics tables
# with means computed here, cell by cell, from the inputs the mode wrote
# (zone.asc gives the catchment's cells, elevation.asc their heights), so
# that each proves that its method, and no other, made the grid.

# Helpers ---------------------------------------------------------------------
# set_method VARIABLE METHOD LINE...: the section of VARIABLE takes METHOD and
# the LINEs (station file lines, the method's parameter line) up to its result
# grid's line; the rest of the section stays.
set_method() {
  local variable=$1 method=$2
  shift 2
  grep -q -x -F "[$variable]" example.ctl || { mode_fail "no section [$variable]"; return 1; }
  LINES=$(printf '%s\n' "$method interpolation method" "$@") awk -v section="[$variable]" \
    -v grid="$variable.asc" '
    /^\[/ { here = ($1 == section); if (here) { print; print ENVIRON["LINES"]; skip = 1; next } }
    here && skip && $1 == grid { skip = 0 }
    !(here && skip) { print }' example.ctl >example.ctl.new && mv example.ctl.new example.ctl
}
# set_in_section SECTION OLD NEW: set_line within [SECTION] alone.
set_in_section() {
  local section=$1 old=$2 new=$3 n
  n=$(awk -v section="[$section]" -v old="$old" '/^\[/ { here = ($1 == section) } here && $0 == old { ++n }
    END { print n + 0 }' example.ctl)
  [ "$n" -eq 1 ] || { mode_fail "'$old' is $n lines of [$section], not one"; return 1; }
  awk -v section="[$section]" -v old="$old" -v new="$new" '/^\[/ { here = ($1 == section) }
    here && $0 == old { print new; next } { print }' example.ctl >example.ctl.new &&
    mv example.ctl.new example.ctl
}
# station_file FILE TITLE ALTITUDES XS YS VALUES...: a station data file; each
# of ALTITUDES, XS, YS is a list of the stations' numbers, each VALUES the
# list of one day's values, from 1 January 2012 on.
station_file() {
  local file=$1 title=$2 altitudes=$3 xs=$4 ys=$5 day=0 values
  shift 5
  {
    echo "$title"
    echo "YY MM DD HH $altitudes"
    echo "YY MM DD HH $xs"
    echo "YY MM DD HH $ys"
    echo "YY MM DD HH $(echo $altitudes | awk '{ for (i = 1; i <= NF; ++i) printf "S%d ", i; print "" }')"
    for values in "$@"; do
      day=$((day + 1))
      printf '2012 01 %02d 00 %s\n' "$day" "$values"
    done
  } >"$file"
}
# write_grid FILE VALUE [OUTSIDE]: an ASCII grid of the example's raster, VALUE
# in every cell of the catchment and OUTSIDE (default VALUE) in the others.
write_grid() {
  awk -v value="$2" -v outside="${3:-$2}" 'NR <= 6 { print; next }
    { for (i = 1; i <= NF; ++i) $i = $i == -9999 ? outside : value; print }' zone.asc >"$1"
}
# expected KIND DAY STATIONS PARAMETERS: the mean over the catchment's cells of
# the value the method KIND gives each cell on day DAY of January 2012 (a
# cell's coordinates are those of its lower-left corner, xll + (column - 1) *
# size, yll + (nrows - row) * size):
#   idw       inverse distance weighting of the STATIONS' values (PARAMETERS:
#             exponent, slope of the anisotropy ellipse's main axis in
#             degrees, its b/a, then factors of the stations' values; default
#             2,0,1); a station at the cell counts as 1 m away
#   nearest   the nearest station's value, the last of equally near ones
#   lapse     the nearest station's value, the first of equally near ones, +
#             lapse * (cell height - its height) (PARAMETERS: lapse)
#   plane     a + b x + c y + (g + gx x + gy y) * height (PARAMETERS: a,b,c,g,gx,gy)
#   segments  the elevation regression of three segments with a trend surface
#             (PARAMETERS: A1,B1,Lo,A2,B2,Hi,A3,B3,T,TX,TY; no trend when T < -9999)
# Stations of a station data file; none (/dev/null) for plane and segments.
expected() {
  awk -v kind="$1" -v day="$2" -v parameters="${4:-}" '
    FNR == 1 { ++f }
    f <= 2 && FNR <= 6 { header[$1] = $2; next }
    f == 1 { ++zr; for (i = 1; i <= NF; ++i) zone[zr, i] = $i; next }
    f == 2 { ++er; for (i = 1; i <= NF; ++i) height[er, i] = $i; next }
    f == 3 && FNR == 2 { n = NF - 4; for (i = 5; i <= NF; ++i) sh[i - 4] = $i; next }
    f == 3 && FNR == 3 { for (i = 5; i <= NF; ++i) sx[i - 4] = $i; next }
    f == 3 && FNR == 4 { for (i = 5; i <= NF; ++i) sy[i - 4] = $i; next }
    f == 3 && FNR > 5 && $1 == 2012 && $2 == 1 && $3 == day { for (i = 5; i <= NF; ++i) sv[i - 4] = $i }
    END {
      np = split(parameters, p, ",")
      if (kind == "idw") {
        if (np == 0) np = split("2,0,1", p, ",")
        for (k = 1; k <= n && k + 3 <= np; ++k) sv[k] *= p[k + 3]
        # Stations and cells turned about the lower-left corner by minus the slope.
        turn = p[2] * 3.14159265358979 / 180
        for (k = 1; k <= n; ++k) {
          dx = sx[k] - header["xllcorner"]; dy = sy[k] - header["yllcorner"]
          rx[k] = dx * cos(turn) + dy * sin(turn); ry[k] = dy * cos(turn) - dx * sin(turn)
        }
      }
      size = header["cellsize"]
      for (r = 1; r <= header["nrows"]; ++r)
        for (c = 1; c <= header["ncols"]; ++c) {
          if (zone[r, c] == -9999) continue
          x = header["xllcorner"] + (c - 1) * size
          y = header["yllcorner"] + (header["nrows"] - r) * size
          z = height[r, c]
          if (kind == "idw") {
            s = 0; w = 0
            dx = x - header["xllcorner"]; dy = y - header["yllcorner"]
            cx = dx * cos(turn) + dy * sin(turn); cy = dy * cos(turn) - dx * sin(turn)
            for (k = 1; k <= n; ++k) {
              d2 = ((cx - rx[k]) * p[3]) ^ 2 + (cy - ry[k]) ^ 2
              if (d2 == 0) d2 = 1
              s += sv[k] * d2 ^ (-p[1] / 2); w += d2 ^ (-p[1] / 2)
            }
            v = s / w
          } else if (kind == "nearest" || kind == "lapse") {
            best = 0
            for (k = 1; k <= n; ++k) {
              d2 = (x - sx[k]) ^ 2 + (y - sy[k]) ^ 2
              if (best == 0 || d2 < bestd2 || (kind == "nearest" && d2 == bestd2)) { best = k; bestd2 = d2 }
            }
            v = sv[best] + p[1] * (z - sh[best])
          } else if (kind == "plane") {
            v = p[1] + p[2] * x + p[3] * y + (p[4] + p[5] * x + p[6] * y) * z
          } else if (kind == "segments") {
            trend = p[9] >= -9999
            base = trend ? p[9] + p[10] * x + p[11] * y : p[1]
            if (z > p[6]) v = base - p[1] + p[7] + p[8] * z
            else if (z < p[3]) v = base + p[2] * z
            else v = base - p[1] + p[4] + p[5] * z
          }
          sum += v; ++cells
        }
      printf "%.6f\n", sum / cells
    }' zone.asc elevation.asc "$3"
}
# mix FRACTION A B: FRACTION * A + (1 - FRACTION) * B.
mix() { awk -v f="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.6f\n", f * a + (1 - f) * b }'; }
# expect_mean FILE DAY VALUE: the areal mean (last column) of FILE's row of
# day DAY of January 2012 is VALUE, to the three decimals of the table.
expect_mean() {
  local mean
  mean=$(awk -v day="$2" '$1 == 2012 && $2 == 1 && $3 == day { print $NF; exit }' "$1")
  awk -v m="$mean" -v v="$3" 'BEGIN { exit !(m != "" && m - v < 0.0015 && v - m < 0.0015) }' ||
    mode_fail "areal mean of $1 on day $2 is '$mean', not $3"
}
# expect_means FILE KIND STATIONS PARAMETERS: expect_mean for days 1 to 4.
expect_means() {
  local day
  for day in 1 2 3 4; do
    expect_mean "$1" "$day" "$(expected "$2" "$day" "$3" "${4:-}")" || return 1
  done
}
# grid_cells FILE: the cell values of a binary double grid (12 header values), one a line.
grid_cells() { od -A n -v -t f8 -j 96 "$1" | tr -s ' ' '\n' | sed '/^$/d'; }

# Six stations, not on one line, whose values lie on two lines of height:
# 12 - 0.006 z up to 1000 m and 10 - 0.004 z above, plus the day's number.
edr_stations() {
  local values=() day
  for day in 1 2 3 4 5; do
    values+=("$(awk -v d="$day" 'BEGIN { printf "%.1f %.1f %.1f %.1f %.1f %.1f", 10.8 + d, 9.6 + d,
      8.4 + d, 5.2 + d, 3.6 + d, 2.0 + d }')")
  done
  station_file temperature_edr.dat "temperature on two lines of height" \
    "200.0 400.0 600.0 1200.0 1600.0 2000.0" \
    "501000.0 505000.0 510000.0 503000.0 508000.0 511000.0" \
    "5201000.0 5208000.0 5203000.0 5205000.0 5209000.0 5206000.0" "${values[@]}"
}
edr_line() { # the fitted regression of day DAY below 1000 m as segments parameters
  echo "$((12 + $1)),-0.006,0,$((12 + $1)),-0.006,1000,$((10 + $1)),-0.004,-99999,0,0"
}
# mesh_file FILE A B C STEP: a 3 x 3 mesh of stations over the raster whose
# values lie on the plane A + STEP * day + B (x - xll) + C (y - yll).
mesh_file() {
  local x y values=() day line xs="" ys=""
  for y in 5210000 5205000 5200000; do
    for x in 500000 506000 512000; do xs+="$x.0 " ys+="$y.0 "; done
  done
  for day in 1 2 3 4 5; do
    line=""
    for y in 5210000 5205000 5200000; do
      for x in 500000 506000 512000; do
        line+=$(awk -v a="$2" -v b="$3" -v c="$4" -v step="$5" -v d="$day" -v x="$x" -v y="$y" \
          'BEGIN { printf "%.9f ", a + step * d + b * (x - 500000) + c * (y - 5200000) }')
      done
    done
    values+=("$line")
  done
  station_file "$1" "values on a plane over a mesh" "0 0 0 0 0 0 0 0 0" "$xs" "$ys" "${values[@]}"
}
# plane_of DAY A B C [G GX GY]: the parameters of `expected plane` for the value
# A + DAY + B (x - xll) + C (y - yll) + (G + GX (x - xll) + GY (y - yll)) * height.
plane_of() {
  awk -v d="$1" -v a="$2" -v b="$3" -v c="$4" -v g="${5:-0}" -v gx="${6:-0}" -v gy="${7:-0}" \
    'BEGIN { printf "%.9f,%.9f,%.9f,%.9f,%.12f,%.12f\n", a + d - b * 500000 - c * 5200000, b, c,
      g - gx * 500000 - gy * 5200000, gx, gy }'
}

modes=(
  temperature_idw temperature_idw_anisotropic temperature_idw_cubed temperature_regression
  temperature_regression_binary_trend
  temperature_idw_regression temperature_thiessen air_pressure_bilinear
  air_pressure_bilinear_residuals air_pressure_spline air_pressure_spline_residuals
  precipitation_grid_list precipitation_grid_list_uncorrected temperature_station_regression
  temperature_idw_station_regression temperature_thiessen_lapse_rate
  precipitation_corrected precipitation_uncorrected regional_superposition
  radiation_shadows radiation_shadows_temperature radiation_exposure radiation_exposure_temperature
  radiation_unknown_method radiation_off
)

# Method 1: inverse distance weighting (exponent 2) of the two stations.
mode_temperature_idw() {
  set_method temperature 1 "temperature.dat AdditionalColumns=0 station data file" \
    "regression.dat regression file (unused)"
}
check_temperature_idw() {
  expect_in temperature.stat 'temperature interpolated with idw from temperature.dat' &&
    expect_means temperature.stat idw temperature.dat
}

# Method 1 with the distance to the power 1 along an ellipse whose main axis
# points 30 degrees north of east, across it half as long; and to the power 3.
mode_temperature_idw_anisotropic() {
  mode_temperature_idw &&
    set_in_section temperature '2 idw-weight' '1 idw-weight' &&
    set_in_section temperature '0 slope of the main axis of the anisotropy ellipse (degrees)' \
      '30 slope of the main axis of the anisotropy ellipse (degrees)' &&
    set_in_section temperature '1 anisotropy b/a' '0.5 anisotropy b/a'
}
check_temperature_idw_anisotropic() { expect_means temperature.stat idw temperature.dat 1,30,0.5; }
mode_temperature_idw_cubed() {
  mode_temperature_idw && set_in_section temperature '2 idw-weight' '3 idw-weight'
}
check_temperature_idw_cubed() { expect_means temperature.stat idw temperature.dat 3,0,1; }

# Method 2: the regression of a text regression file, three segments whose
# intercepts follow the day.
regression_row() { # regression_row DAY: year month day hour and the 11 values
  printf '2012 1 %d 0 %d -0.01 450 %d -0.005 700 %d 0.002 -99999 0 0\n' "$1" $((10 + $1)) \
    $((8 + $1)) $((2 + $1))
}
regression_of() { echo "$((10 + $1)),-0.01,450,$((8 + $1)),-0.005,700,$((2 + $1)),0.002,-99999,0,0"; }
mode_temperature_regression() {
  local day
  { echo "jr mo dy hr A1 B1 Lo A2 B2 Hi A3 B3 T TX TY"
    for day in 1 2 3 4 5; do regression_row "$day"; done; } >temperature_regression.dat
  set_method temperature 2 "temperature.dat AdditionalColumns=0 station data file (not opened)" \
    "temperature_regression.dat regression file"
}
check_temperature_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with regression from  temperature_regression.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(expected segments "$day" /dev/null "$(regression_of "$day")")" ||
        return 1
    done
}
# The binary form (records of four 64-bit integers and eleven doubles), with a
# trend surface that replaces the first intercept.
trend_of() { echo "$((10 + $1)),-0.01,450,$((8 + $1)),-0.005,700,$((2 + $1)),0.002,$((4 + $1)),0.0002,-0.0001"; }
mode_temperature_regression_binary_trend() {
  perl -e 'for my $d (1 .. 5) { print pack("q<4 d<11", 2012, 1, $d, 0, 10 + $d, -0.01, 450,
    8 + $d, -0.005, 700, 2 + $d, 0.002, 4 + $d - 0.0002 * 500000 + 0.0001 * 5200000, 0.0002,
    -0.0001) }' >temperature_regression.bin
  set_method temperature 2 "temperature.dat AdditionalColumns=0 station data file (not opened)" \
    "temperature_regression.bin regression file"
}
check_temperature_regression_binary_trend() {
  local day trend
  for day in 1 2 3 4; do
    trend=$(awk -v d="$day" 'BEGIN { printf "%d,-0.01,450,%d,-0.005,700,%d,0.002,%.4f,0.0002,-0.0001",
      10 + d, 8 + d, 2 + d, 4 + d - 0.0002 * 500000 + 0.0001 * 5200000 }')
    expect_mean temperature.stat "$day" "$(expected segments "$day" /dev/null "$trend")" || return 1
  done
}

# Method 3: half inverse distance, half the regression of the file.
mode_temperature_idw_regression() {
  mode_temperature_regression && set_method temperature 3 \
    "temperature.dat AdditionalColumns=0 station data file" "temperature_regression.dat regression file"
}
check_temperature_idw_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with idw\+regression from temperature.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(mix 0.5 "$(expected idw "$day" temperature.dat)" \
        "$(expected segments "$day" /dev/null "$(regression_of "$day")")")" || return 1
    done
}

# Method 4: the nearest station's value.
mode_temperature_thiessen() {
  set_method temperature 4 "temperature.dat AdditionalColumns=0 station data file" \
    "regression.dat regression file (unused)"
}
check_temperature_thiessen() {
  expect_in temperature.stat 'temperature interpolated with Thiessen from temperature.dat' &&
    expect_means temperature.stat nearest temperature.dat
}

# Methods 5 to 8 on a mesh of nine stations whose values lie on a plane,
# which bilinear interpolation and splines both reproduce; the methods with
# residuals add a gradient plane times the cell's height.
pressure_planes() {
  mesh_file pressure_plane.dat 1000 0.001 -0.0005 1 &&
    mesh_file pressure_gradient.dat -0.12 0.000001 0.000002 0.001
}
expect_pressure() { # expect_pressure WITH_GRADIENT
  local day
  for day in 1 2 3 4; do
    if [ "$1" -eq 1 ]; then
      expect_mean air_pressure.stat "$day" "$(expected plane "$day" /dev/null \
        "$(plane_of "$day" 1000 0.001 -0.0005 "$(awk -v d="$day" 'BEGIN { print -0.12 + 0.001 * d }')" \
          0.000001 0.000002)")" || return 1
    else
      expect_mean air_pressure.stat "$day" "$(expected plane "$day" /dev/null \
        "$(plane_of "$day" 1000 0.001 -0.0005)")" || return 1
    fi
  done
}
mode_air_pressure_bilinear() {
  pressure_planes && set_method air_pressure 5 "pressure_plane.dat AdditionalColumns=0 mesh" \
    "regression.dat regression file (unused)"
}
check_air_pressure_bilinear() {
  expect_in air_pressure.stat 'air_pressure interpolated with bilinear interpolation from pressure_plane.dat' &&
    expect_pressure 0
}
mode_air_pressure_bilinear_residuals() {
  pressure_planes && set_method air_pressure 6 "pressure_plane.dat AdditionalColumns=0 residuals" \
    "pressure_gradient.dat AdditionalColumns=0 gradients" "regression.dat regression file (unused)"
}
check_air_pressure_bilinear_residuals() {
  expect_in air_pressure.stat 'air_pressure interpolated with bilinear interpolation of gradients \(pressure_gradient.dat' &&
    expect_pressure 1
}
mode_air_pressure_spline() {
  pressure_planes && set_method air_pressure 7 "pressure_plane.dat AdditionalColumns=0 mesh" \
    "regression.dat regression file (unused)"
}
check_air_pressure_spline() {
  expect_in air_pressure.stat 'air_pressure interpolated with bicubic spline interpolation \(pressure_plane.dat' &&
    expect_pressure 0
}
mode_air_pressure_spline_residuals() {
  pressure_planes && set_method air_pressure 8 "pressure_plane.dat AdditionalColumns=0 residuals" \
    "pressure_gradient.dat AdditionalColumns=0 gradients" "regression.dat regression file (unused)"
}
check_air_pressure_spline_residuals() {
  expect_in air_pressure.stat 'air_pressure interpolated with bicubic spline interpolation of gradients \(pressure_gradient.dat' &&
    expect_pressure 1
}

# Method 9: a grid per day listed in a file, each grid one value in every
# cell of the catchment (1.5 mm times the day); day 3 repeats the last grid by
# -9999. Outside the catchment the grid of day 2 holds nodata, the others
# their value. The correction changes station values only, so both give the
# grids' values.
write_grid_list() {
  local day
  {
    echo "precipitation grids, one per day"
    echo "YY MM DD HH 1000.0"
    echo "YY MM DD HH 500000.0"
    echo "YY MM DD HH 5200000.0"
    echo "YY MM DD HH grid"
    for day in 1 2 3 4 5; do
      if [ "$day" -eq 3 ]; then
        echo "2012 01 03 00 -9999"
      else
        write_grid "precipitation_day$day.asc" "$(awk -v d="$day" 'BEGIN { print 1.5 * d }')" \
          "$([ "$day" -eq 2 ] && echo -9999)"
        echo "2012 01 0$day 00 precipitation_day$day.asc"
      fi
    done
  } >precipitation_grids.dat
}
mode_precipitation_grid_list() {
  write_grid_list && set_method precipitation 9 "precipitation_grids.dat AdditionalColumns=0 grid list" \
    "8.916787e-5 0.0767528404 127 6.00e-006 0.098 GIF mapping"
}
check_precipitation_grid_list() {
  expect_in precipitation.stat 'precipitation read in from grids containing already interpolated data \(precipitation_grids.dat' &&
    expect_mean precipitation.stat 1 1.5 && expect_mean precipitation.stat 2 3.0 &&
    expect_mean precipitation.stat 3 3.0 && expect_mean precipitation.stat 4 6.0
}
mode_precipitation_grid_list_uncorrected() {
  mode_precipitation_grid_list && set_first_value precipitation_correction example.ctl 0
}
check_precipitation_grid_list_uncorrected() { check_precipitation_grid_list; }
# Continued on day 3, whose entry keeps the last grid: the second leg has read
# no grid before it and must stop with 1050 (26 to the shell).
continue_status_precipitation_grid_list=26
continue_status_precipitation_grid_list_uncorrected=26

# Method 10: the elevation regression fitted to the stations of each day,
# which lie on two lines that cross at 1000 m (no inversion layer between).
mode_temperature_station_regression() {
  edr_stations && set_method temperature 10 "temperature_edr.dat AdditionalColumns=0 station data file" \
    "900 1300 200 0 50 lower and upper inversion, tolerance, overlap, cluster range"
}
check_temperature_station_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with elevation dependent regression for values taken from temperature_edr.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(expected segments "$day" /dev/null "$(edr_line "$day")")" ||
        return 1
    done
}
# Method 11: half inverse distance, half the fitted regression.
mode_temperature_idw_station_regression() {
  edr_stations && set_method temperature 11 "temperature_edr.dat AdditionalColumns=0 station data file" \
    "900 1300 200 0 50 lower and upper inversion, tolerance, overlap, cluster range"
}
check_temperature_idw_station_regression() {
  local day
  expect_in temperature.stat 'temperature interpolated with elevation dependent regression \+ idw, all values taken from temperature_edr.dat' &&
    for day in 1 2 3 4; do
      expect_mean temperature.stat "$day" "$(mix 0.5 "$(expected idw "$day" temperature_edr.dat)" \
        "$(expected segments "$day" /dev/null "$(edr_line "$day")")")" || return 1
    done
}
# Method 12 (the example's own temperature): the nearest station plus the
# lapse rate times the height above it.
mode_temperature_thiessen_lapse_rate() { :; }
check_temperature_thiessen_lapse_rate() {
  expect_in temperature.stat 'temperature interpolated with Thiessen plus elevation lapserate, all values taken from temperature.dat' &&
    expect_means temperature.stat lapse temperature.dat -0.0065
}

# The precipitation correction of the station values, on and off, with
# precipitation by inverse distance: a station's value is multiplied by
# 1 + 0.02 * its wind speed (all days above the threshold temperature at both
# stations; temperature and wind at a station are its own values, as
# Thiessen and the lapse rate give them there).
mode_precipitation_corrected() {
  set_method precipitation 1 "precipitation.dat AdditionalColumns=0 station data file" \
    "regression.dat regression file (unused)"
}
check_precipitation_corrected() {
  local day factors
  for day in 1 2 3 4; do
    factors=$(awk -v day="$day" '$1 == 2012 && $2 == 1 && $3 == day {
      printf "%.6f,%.6f", 1 + 0.02 * $5, 1 + 0.02 * $6 }' wind_speed.dat)
    expect_mean precipitation.stat "$day" "$(expected idw "$day" precipitation.dat "2,0,1,$factors")" ||
      return 1
  done
}
mode_precipitation_uncorrected() {
  mode_precipitation_corrected && set_first_value precipitation_correction example.ctl 0
}
check_precipitation_uncorrected() {
  expect_in precipitation.stat 'precipitation interpolated with idw from precipitation.dat' &&
    expect_means precipitation.stat idw precipitation.dat
}

# The regional superposition of example-superposition.ctl: precipitation by
# inverse distance and by Thiessen, blended by region into "precipitation".
mode_regional_superposition() {
  cp "$examples/example-superposition.ctl" example.ctl &&
    set_line example.ctl '28 end day' '4 end day' &&
    set_line example.ctl 'WriteAsciiGrids = 1' 'WriteAsciiGrids = 0' &&
    set_line example.ctl 'WriteDoubleGrids = 0' 'WriteDoubleGrids = 1'
}
check_regional_superposition() {
  expect_in precipitation.stat 'precipitation_submodel:RegionalSuperposition' &&
    expect_in precipitation_idw.stat 'precipitation_idw interpolated with idw from precipitation.dat' &&
    expect_in precipitation_thiessen.stat 'precipitation_thiessen interpolated with Thiessen from precipitation.dat' &&
    expect_means precipitation_idw.stat idw precipitation.dat &&
    expect_means precipitation_thiessen.stat nearest precipitation.dat &&
    expect_file precipitation.sum
}

# The radiation correction: 1 and 2 cast shadows, 3 and 4 do not; 2 and 4
# correct the temperature, 1 and 3 do not; any other method is 2. The
# example's terrain casts no shadow: a ridge of 3000 m along its southern row
# shades the cells north of it from the low winter sun. The shadows of every
# step are written (the run mean of the grid Shadow).
radiation_method() {
  set_line example.ctl '2 method of correction (2: slope, aspect and cast shadows; temperature too)' \
    "$1 method of correction" &&
    set_line example.ctl '0 its writecode: not written' '50 its writecode: run mean' &&
    awk 'NR == 16 { for (i = 1; i <= NF; ++i) $i = "3000.0" } { print }' elevation.asc >ridge.asc &&
    mv ridge.asc elevation.asc
}
# expect_shadows YES: shadow.mit has a cell in shadow (YES 1) or none (YES 0).
expect_shadows() {
  expect_file shadow.mit || return 1
  local shaded
  shaded=$(grid_cells shadow.mit | awk '$1 > 0 && $1 <= 1 { ++n } END { print n + 0 }')
  if [ "$1" -eq 1 ]; then
    [ "$shaded" -gt 0 ] || mode_fail "no cell of shadow.mit is ever in shadow"
  else
    [ "$shaded" -eq 0 ] || mode_fail "$shaded cells of shadow.mit in shadow without casting"
  fi
}
# expect_corrected_temperature YES: corr_temperature.mit is written and
# differs from temperature.mit (YES 1), or is not written (YES 0).
expect_corrected_temperature() {
  if [ "$1" -eq 1 ]; then
    expect_file corr_temperature.mit || return 1
    paste <(grid_cells corr_temperature.mit) <(grid_cells temperature.mit) |
      awk '$1 != $2 { ++n } END { exit !(n > 0) }' ||
      mode_fail "corr_temperature.mit equals temperature.mit"
  else
    [ ! -e corr_temperature.mit ] || mode_fail "corr_temperature.mit written without the temperature correction"
  fi
}
mode_radiation_shadows() { radiation_method 1; }
check_radiation_shadows() { expect_shadows 1 && expect_corrected_temperature 0; }
mode_radiation_shadows_temperature() { radiation_method 2; }
check_radiation_shadows_temperature() { expect_shadows 1 && expect_corrected_temperature 1; }
mode_radiation_exposure() { radiation_method 3; }
check_radiation_exposure() { expect_shadows 0 && expect_corrected_temperature 0 && expect_file radiation_correction.mit; }
mode_radiation_exposure_temperature() { radiation_method 4; }
check_radiation_exposure_temperature() { expect_shadows 0 && expect_corrected_temperature 1; }
mode_radiation_unknown_method() { radiation_method 7; }
check_radiation_unknown_method() { check_radiation_shadows_temperature; }
mode_radiation_off() {
  set_line example.ctl '1 flow control parameter (1: the factors go to evapotranspiration and snow)' \
    '0 flow control parameter'
}
check_radiation_off() {
  [ ! -e radiation_correction.mit ] && [ ! -e corr_temperature.mit ] ||
    mode_fail "the radiation correction wrote its grids while off"
}
