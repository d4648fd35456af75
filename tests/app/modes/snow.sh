# The snow module's melt methods 1 to 14, the static and the dynamic glacier
# under the snow, and permafrost. Every mode keeps the melt factors of the
# methods it does not use at 0, so that melt in its tables proves that its own
# formula ran. The rain/snow threshold is raised so that snow falls in every
# subbasin in the four days. The checks compare the snow tables with
# reference runs (table_checks.sh): the degree-day melt C0 (T - T0) is the
# temperature-wind melt with C1 = C0 and C2 = 0; the temperature-wind factor
# C1 + C2 u is C2 (u + C1 / C2); the combination methods ignore C0 and
# refreeze; the glacier's radiation methods melt with MF + A I. The slide
# modes write the last day's slide grids, whose cascade and packs
# snow_slides_check.py recomputes.
modes=(degree_day temperature_wind combination combination_vapour_pressure energy_balance
  energy_balance_slides energy_balance_slides_deposition degree_day_slides
  degree_day_slides_deposition degree_day_deposition energy_balance_deposition
  temperature_wind_slides temperature_wind_deposition temperature_wind_slides_deposition
  static_glacier static_glacier_radiation dynamic_glacier dynamic_glacier_radiation
  dynamic_glacier_snow_melt dynamic_glacier_slides dynamic_glacier_debris permafrost)

# Helpers of this group ------------------------------------------------------
modes_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
examples_dir=$(cd "$modes_dir/../../../examples" && pwd)
source "$modes_dir/table_checks.sh"

# snow_method FILE METHOD C0 C1 C2: the melt method and its factors; more
# snow falls (rain/snow threshold 3 °C).
snow_method() {
  set_line "$1" "1 method: temperature index (degree-day factor C0)" "$2 method" &&
    set_line "$1" "0.5 T0R: rain/snow threshold (deg C)" "3.0 T0R" &&
    set_line "$1" "3.0 C0: degree-day factor (mm per deg C and day)" "$3 C0" &&
    set_line "$1" "2.0 C1: temperature-wind factor (methods 2 to 4)" "$4 C1" &&
    set_line "$1" "0.5 C2: wind part of that factor" "$5 C2"
}
# The rows of the methods above 4: every slide and energy-balance grid
# written as a table; slides start on any slope and move half the pack.
more_snow_rows() {
  local file=$1 body
  body='snowtemp.asc snow pack temperature grid
0 its writecode
snowtemp.stat 2001 its statistics
surftemp.asc snow surface temperature grid
0 its writecode
surftemp.stat 2001 its statistics
input_mass.asc input mass grid
0 its writecode
input_mass.stat 2001 its statistics
mobile_mass.asc mobile mass grid
0 its writecode
mobile_mass.stat 2001 its statistics
deposition.asc deposition grid
0 its writecode
deposition.stat 2001 its statistics
55 maximum slope for deposition
1 maximum deposition factor
0 minimum slope for slides
0.5 slide mass fraction
1 LWINcorr
1 LWOUTcorr
1 EnBalScaling'
  BODY=$body awk '{ print } /^0 readgrid: 1 reads the stores from the grids above/ { print ENVIRON["BODY"] }' \
    "$file" >"$file.new" && mv "$file.new" "$file"
}
slide_grids() {
  add_standard_grid "$1" "slidefraction1.asc slidefraction1 readcode = 0 defaultValue = 0.4 fillcode = 0" \
    "slidefraction2.asc slidefraction2 readcode = 0 defaultValue = 0.3 fillcode = 0" \
    "slidefraction3.asc slidefraction3 readcode = 0 defaultValue = 0.2 fillcode = 0" \
    "slidefraction4.asc slidefraction4 readcode = 0 defaultValue = 0.1 fillcode = 0"
}
# A deposition index of -1 in subbasin 1 (no snow settles there) and 0 elsewhere.
deposition_grid() {
  awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) $i = ($i == 1 ? -1 : ($i == -9999 ? -9999 : 0)); print }' \
    zone.asc >deposition_index.asc &&
    add_standard_grid "$1" "deposition_index.asc deposition_index fillcode = 0"
}
# mode FILE METHOD C0 C1 C2 [slides] [deposition]
snow_mode() {
  local file=$1 method=$2 c0=$3 c1=$4 c2=$5 what
  shift 5
  snow_method "$file" "$method" "$c0" "$c1" "$c2" || return 1
  [ "$method" -gt 4 ] && { more_snow_rows "$file" || return 1; }
  for what in "$@"; do
    case $what in
    slides) slide_grids "$file" || return 1 ;;
    deposition) deposition_grid "$file" || return 1 ;;
    esac
  done
}

# What each part of a method proves.
proves_melt() { expect_positive snow_melt.stat; }
proves_energy_balance() { expect_positive snowtemp.stat && expect_positive surftemp.stat; }
proves_no_energy_balance() { [ ! -e snowtemp.stat ] || mode_fail "snowtemp.stat written by a method without energy balance"; }
proves_slides() { expect_positive input_mass.stat && expect_positive mobile_mass.stat && expect_file deposition.stat; }
proves_no_slides() { [ ! -e input_mass.stat ] || mode_fail "input_mass.stat written by a method without slides"; }
# Subbasin 1 (column 5) gets no snowfall beside the others, which do.
proves_deposition() { expect_zero p_snow.stat 5 && expect_positive p_snow.stat 7; }
proves_no_deposition() { expect_positive p_snow.stat 5; }
# The deposition index DI makes the snowfall fs P (1 + DI) and the water
# input P + DI fs P: where DI is 0 (subbasins 2 and 3) the rain (1 - fs) P
# and the snowfall add up to the precipitation, within the tables' rounding.
deposition_index_zero_elsewhere() {
  local row
  row=$(paste p_snow.stat p_rain.stat precipitation.stat | awk 'NR > 3 { n = NF / 3
    for (i = 6; i < n; ++i) if ($i + $(i + n) - $(i + 2 * n) > 0.0016 || $(i + 2 * n) - $i - $(i + n) > 0.0016) { print; exit } }')
  [ -s p_rain.stat ] && [ -z "$row" ] || mode_fail "snowfall and rain of subbasins 2 and 3 are not their precipitation: $row"
}

# split_every_day FILE: the snowfall and the rain of the snow module, the
# precipitation, the temperature as interpolated and as the radiation
# corrects it and the sunshine written every day, beside the run means and
# sums the example writes.
split_every_day() {
  awk '$0 == "rain.asc rain grid" || $0 == "snow.asc snowfall grid" { print; getline; $0 = "2 its writecode: every day"; ++n }
    $0 == "temperature.asc result grid" || $0 == "corr_temperature.asc file of the corrected temperature" ||
      $0 == "sunshine_duration.asc result grid" { print; getline; $0 = "52 its writecode: run mean and every day"; ++n }
    $0 == "precipitation.asc result grid" { print; getline; $0 = "12 its writecode: run sum and every day"; ++n }
    { print } END { exit n != 6 }' "$1" >"$1.new" && mv "$1.new" "$1" || mode_fail "no grid lines of the split in $1"
}
# deposition_as_computed: in every cell on every day, the water input P (the
# precipitation; no irrigation on these days) is split by the snow share of
# the day part's temperature T_d, fs = (T0R + TT - T) / (2 TT) between 1 and
# 0 (T0R 3, TT 1 deg C), after the deposition index DI raised it by DI times
# the step's snowfall, each part's share of P by the part's temperature
# times the part's share of the day (b_n from sunrise and sunset):
# snow = fs(T_d) P (1 + DI (b_n fs(T_n) + b_d fs(T_d))) and rain the rest of
# that raised input. The parts' temperatures are those the evapotranspiration
# leaves (lake_evaporation_check.py: the interpolated one lowered, the
# corrected one raised by their shares of the day-night amplitude). DI is the
# mode's: -1 in subbasin 1, 0 elsewhere. Within 1e-12 of P (the same
# expressions in doubles); the index must have lowered some cell's input,
# snow must have fallen and some part's share must lie between 0 and 1.
deposition_as_computed() {
  python3 - "$examples_dir" >deposition_check.txt 2>&1 <<'PY' || mode_fail "$(cat deposition_check.txt)"
import sys
from grid_files import read_grid
from lake_evaporation_check import part_temperatures
from radiation_correction_check import night_fraction, read_ascii
T0R, TT, TOLERANCE = 3.0, 1.0, 1e-12
def share(t):
    return 0.0 if t > T0R + TT else ((T0R + TT - t) / (2 * TT) if t > T0R - TT else 1.0)
ncols, nodata, _ = read_grid("precipitation_20120101.000")
zone = [v for row in read_ascii(sys.argv[1] + "/zone.asc")[1] for v in row]
elevation = [v for row in read_ascii(sys.argv[1] + "/elevation.asc")[1] for v in row]
lost = snowed = parted = 0
for day in range(1, 5):
    date = "201201%02d.000" % day
    p, interpolated, corrected, sunshine, snow, rain = (read_grid(name + date)[2] for name in (
        "precipitation_", "temperature_", "corr_temperature_", "sunshine_duration_", "snow_", "rain_"))
    b_night = night_fraction(day)
    b_day = 1 - b_night
    for i, z in enumerate(zone):
        if z == nodata:
            continue
        tn, td = part_temperatures(interpolated[i], corrected[i], sunshine[i], elevation[i], day)
        index, fd = (-1.0 if z == 1 else 0.0), share(td)
        raised = p[i] * (1 + index * (b_night * share(tn) + b_day * fd))
        if abs(snow[i] - fd * raised) > TOLERANCE * p[i] or abs(rain[i] - (1 - fd) * raised) > TOLERANCE * p[i]:
            sys.exit("day %d, row %d, column %d: snow %r and rain %r mm, not %r and %r of %r mm at %r and %r deg C"
                     % (day, i // ncols + 1, i % ncols + 1, snow[i], rain[i], fd * raised, (1 - fd) * raised, p[i], tn, td))
        lost += raised < p[i]
        snowed += fd * raised > 0
        parted += p[i] > 0 and (0 < fd < 1 or 0 < share(tn) < 1)
if lost == 0 or snowed == 0 or parted == 0:
    sys.exit("the index lowered the input of %d cell days, snow fell on %d, a part's share lay between 0 and 1 on %d: "
             "each must happen" % (lost, snowed, parted))
PY
}

# Slides ------------------------------------------------------------------------
# slides_written FILE: the three slide grids written at the end of the run
# (binary doubles), to compare with their cascade.
slides_written() {
  awk '{ print } $0 == "input_mass.asc input mass grid" || $0 == "mobile_mass.asc mobile mass grid" ||
    $0 == "deposition.asc deposition grid" { getline; print "3 its writecode: at the end of the run" }' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}
# slides_as_computed [OPTION...]: the slides of the last day are those that
# snow_slides_check.py computes with the settings of more_snow_rows and
# slide_grids: half the pack set in motion on every slope (minimum 0
# degrees), the shares 0.4, 0.3, 0.2 and 0.1 to the neighbours above, left,
# right and below, a capacity of 1 (1 - slope / 55) mm.
slides_as_computed() {
  local out
  out=$(python3 "$here/modes/snow_slides_check.py" "$examples_dir" 0.5 0 0.4 0.3 0.2 0.1 55 1 "$@" 2>&1) ||
    mode_fail "the slides: $out"
}

# The melt methods ------------------------------------------------------------
snow_tables=(snow_melt.stat snow_storage.stat)
# station_values FILE FORMULA: every station value v of FILE becomes FORMULA.
station_values() {
  awk -v f="$2" 'NR <= 5 { print; next } { printf "%s %s %s %s", $1, $2, $3, $4
    for (i = 5; i <= NF; ++i) { v = $i; printf " %.6f", (f == "plus4" ? v + 4 : (f == "half" ? v / 2 : 2 * v)) }
    print "" }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# The pack of every cell at the end of the run and the water that left it
# over the run (binary doubles).
snow_grids=(snow_solid.asc snow_liquid.asc snow_total.asc snow_outflow.sum)
# grids_as_in SETUP WHAT FILE...: every cell of each binary grid FILE is that
# of the run of SETUP, within 1e-9 of it (1e-9 mm at least): the runs differ
# only by the rounding of doubles, where the tables round to their decimals.
grids_as_in() {
  local ref out
  ref=$(reference_run "$1" "$1") || return 1
  out=$(python3 - "$ref" "${@:3}" 2>&1 <<'PY'
import sys
from grid_files import read_grid
for name in sys.argv[2:]:
    ncols, nodata, mine = read_grid(name)
    _, _, theirs = read_grid(sys.argv[1] + "/" + name)
    for i, (m, t) in enumerate(zip(mine, theirs)):
        if (m == nodata) != (t == nodata) or abs(m - t) > 1e-9 * max(abs(t), 1.0):
            sys.exit("%s, row %d, column %d: %r mm, not %r mm" % (name, i // ncols + 1, i % ncols + 1, m, t))
PY
  ) || mode_fail "$2: $out"
}
# melt_as_in SETUP: the snow tables and grids equal those of the run of SETUP.
melt_as_in() {
  same_tables_as "$1" "the melt is not that of the run $1" "${snow_tables[@]}" &&
    grids_as_in "$1" "the pack is not that of the run $1" "${snow_grids[@]}"
}
# melt_differs_from SETUP: the snow tables differ from those of the run of SETUP.
melt_differs_from() { tables_differ_from "$1" "the melt does not follow what the run $1 changes" "${snow_tables[@]}"; }
# Degree-day melt C0 (T - T0) is temperature-wind melt with C1 = C0, C2 = 0.
mode_degree_day() { snow_mode "$1" 1 3.0 0 0; }
degree_day_as_temperature_wind() { snow_mode "$1" 2 0 3.0 0; }
check_degree_day() { proves_melt && proves_no_energy_balance && melt_as_in degree_day_as_temperature_wind; }
sibling_degree_day=temperature_wind
# The factor C1 + C2 u is C2 (u + C1 / C2): C1 = 0 with 4 m/s more wind. The
# temperature-wind modes leave the precipitation uncorrected, since the
# correction of the catch deficit follows the wind too.
# temperature_wind_mode FILE METHOD C1 C2 [slides] [deposition]
temperature_wind_mode() {
  snow_mode "$1" "$2" 0 "${@:3}" &&
    set_line "$1" "1 do_it: precipitation measured in wind is corrected for the catch deficit" "0 do_it"
}
# as_more_wind FILE METHOD [slides] [deposition]: C1 = 0 and 4 m/s more wind.
as_more_wind() { temperature_wind_mode "$1" "$2" 0 0.5 "${@:3}" && station_values wind_speed.dat plus4; }
mode_temperature_wind() { temperature_wind_mode "$1" 2 2.0 0.5; }
temperature_wind_as_more_wind() { as_more_wind "$1" 2; }
check_temperature_wind() { proves_melt && proves_no_energy_balance && melt_as_in temperature_wind_as_more_wind; }
sibling_temperature_wind=degree_day
# Methods 3 and 4 ignore C0. On a day of more than 2.4 mm on snow above T0
# their melt follows the combination formula of the factor C1 + C2 u and the
# vapour pressure: a rain/snow threshold of 10 deg C lays snow on the warm
# subbasins too, whose rain of 2 and 4 January then takes that formula.
# Without the factor (C1 = C2 = 0) less melts.
# combination_mode FILE METHOD C0 C1 C2
combination_mode() { snow_mode "$@" && set_line "$1" "3.0 T0R" "10 T0R"; }
# The four days' packs melt whole on the rainy days whatever the factor: here
# the first day snows 150 mm at -5 deg C everywhere, so that the melt of the
# second day (some 60 mm) leaves snow and follows the factor. Nothing else
# follows the wind: the correction of the catch deficit is off, and the
# potential evaporation of the intercepted snow is Hamon's (one vegetation
# layer), not Penman-Monteith's with its wind.
deep_pack() {
  awk 'NR == 6 { $5 = -5; $6 = -5 } { print }' temperature.dat >temperature.new &&
    awk 'NR == 6 { $5 = 150; $6 = 150 } { print }' precipitation.dat >precipitation.new &&
    mv temperature.new temperature.dat && mv precipitation.new precipitation.dat &&
    set_line "$1" "1 do_it: precipitation measured in wind is corrected for the catch deficit" "0 do_it" &&
    set_line "$1" "1 Methode fuer evapotranspiration (1: Penman-Monteith for each vegetation layer, day and night)" \
      "2 Methode fuer evapotranspiration: Hamon" &&
    set_line "$1" "100 forest_over_grass { Landuse_Layers = 30, 10; k_extinct = 0.5; LAI_scale = 8; }" \
      "100 forest_over_grass { Landuse_Layers = 30; }" &&
    set_line "$1" "200 arable_field { Landuse_Layers = 40, -9999; }" "200 arable_field { Landuse_Layers = 40; }"
}
combination_on_deep_pack() { combination_mode "$1" 3 "${@:2}" && deep_pack "$1"; }
# The stores of the pack and the temperatures of both parts of the day (the
# night's as interpolated, the day's as the radiation corrects it) are
# written every day.
mode_combination() {
  combination_on_deep_pack "$1" 0 2.0 0.5 &&
    awk '{ print } $0 == "snow_solid.asc solid store of the snow pack" || $0 == "snow_liquid.asc liquid store of the snow pack" {
      getline; print "5 its writecode: every day" } $0 == "temperature.asc result grid" ||
      $0 == "corr_temperature.asc file of the corrected temperature" { getline; print "2 its writecode: every step" }' \
      "$1" >"$1.new" && mv "$1.new" "$1"
}
combination_with_c0() { combination_on_deep_pack "$1" 3.0 2.0 0.5; }
combination_without_factor() { combination_on_deep_pack "$1" 0 0 0; }
# The factor C1 + C2 u is C2 (u + C1 / C2): C1 = 0 with 4 m/s more wind melts
# as C1 = 2, C2 = 0.5.
combination_as_more_wind() { combination_on_deep_pack "$1" 0 0 0.5 && station_values wind_speed.dat plus4; }
# Where both parts of a day are at or below T0 (0 deg C), every snowfall is
# solid, nothing melts and the pack refreezes CRFR RMF (T0 - T) b of its
# liquid store in each part (b the part's share of the day, from sunrise and
# sunset; RMF 1): on the third and fourth day the liquid store of such a cell
# is that of the day before less CRFR (b_night (T0 - T_night) + b_day (T0 -
# T_day)), or empty. Within 1e-9 mm (the parts take their shares one after
# the other); twenty cells at least keep liquid water.
refreezing_as_computed() {
  python3 - >refreezing_check.txt 2>&1 <<'PY' || mode_fail "$(cat refreezing_check.txt)"
import sys
from grid_files import read_grid
from radiation_correction_check import night_fraction
CRFR, RMF, T0, TOLERANCE = 0.05, 1.0, 0.0, 1e-9
def grid(name):
    return read_grid(name)[2]
ncols, nodata, _ = read_grid("snow_liquid_20120101.000")
kept = 0
for day in (3, 4):
    before, after = grid("snow_liquid_201201%02d.000" % (day - 1)), grid("snow_liquid_201201%02d.000" % day)
    night, warm = grid("temperature_201201%02d.000" % day), grid("corr_temperature_201201%02d.000" % day)
    b_night = night_fraction(day)
    b_day = 1 - b_night
    for i, (l0, l1, tn, td) in enumerate(zip(before, after, night, warm)):
        if l0 == nodata or tn > T0 or td > T0 or l0 <= 0:
            continue
        expected = max(l0 - CRFR * RMF * (b_night * (T0 - tn) + b_day * (T0 - td)), 0.0)
        if abs(l1 - expected) > TOLERANCE:
            sys.exit("day %d, row %d, column %d: a liquid store of %r mm, not %r mm refrozen from %r mm at %r and %r deg C"
                     % (day, i // ncols + 1, i % ncols + 1, l1, expected, l0, tn, td))
        kept += expected > 0
if kept < 20:
    sys.exit("only %d cells keep liquid water while they refreeze" % kept)
PY
}
check_combination() {
  proves_melt && proves_no_deposition && melt_as_in combination_with_c0 &&
    melt_as_in combination_as_more_wind && melt_differs_from combination_without_factor && refreezing_as_computed
}
sibling_combination=degree_day
# Method 4 takes the vapour pressure of the stations: a fifth of the
# saturation pressure over water at their temperature (hPa); with it doubled
# the melt of the rainy days changes.
vapour_pressure_input() { # vapour_pressure_input FILE SHARE
  awk -v share="$2" 'NR <= 5 { print; next } { printf "%s %s %s %s", $1, $2, $3, $4
      for (i = 5; i <= NF; ++i) printf " %.3f", share * 6.1078 * exp(17.27 * $i / ($i + 237.3)); print "" }' \
    temperature.dat >vapor_pressure.dat &&
    set_line "$1" "7" "8" && set_line "$1" "air_pressure" "air_pressure
vapor_pressure" &&
    sed -n '/^\[air_humidity\]$/,/^$/p' "$1" | sed -e 's/^\[air_humidity\]$/[vapor_pressure]/' \
      -e 's/air_humidity/vapor_pressure/g' -e 's/^1 upper limit of results$/100 upper limit of results/' \
      -e 's/^1 upper replacement$/100 upper replacement/' >vp.section && cat vp.section >>"$1" && rm vp.section
}
mode_combination_vapour_pressure() { combination_mode "$1" 4 0 2.0 0.5 && vapour_pressure_input "$1" 0.2; }
combination_vapour_pressure_with_c0() { combination_mode "$1" 4 3.0 2.0 0.5 && vapour_pressure_input "$1" 0.2; }
combination_more_vapour() { combination_mode "$1" 4 0 2.0 0.5 && vapour_pressure_input "$1" 0.4; }
check_combination_vapour_pressure() {
  proves_melt && expect_positive vapor_pressure.stat && melt_as_in combination_vapour_pressure_with_c0 &&
    melt_differs_from combination_more_vapour
}
sibling_combination_vapour_pressure=combination
# The vapour pressure this mode reads (0.2 hPa, the air all but dry) empties
# the canopy's store by evaporation within each day: it is empty at the split.
continue_zero_state_combination_vapour_pressure='interception_model: the canopy store evaporates whole in the dry air this mode reads, so it is empty at the split'
# EnBalScaling scales the warm energy balance only, and the four days' packs
# melt whole on their warm days whatever it is: here the first day snows 40 mm
# at 1.5 deg C at the stations (around 0 deg C in the cells), and the solid
# store is written every day. energy_balance_scaled FILE SCALING
energy_balance_scaled() {
  snow_mode "$1" 5 0 0 0 &&
    awk 'NR == 6 { $5 = 1.5; $6 = 1.5 } { print }' temperature.dat >temperature.new &&
    awk 'NR == 6 { $5 = 40; $6 = 40 } { print }' precipitation.dat >precipitation.new &&
    mv temperature.new temperature.dat && mv precipitation.new precipitation.dat &&
    set_line "$1" "1 EnBalScaling" "$2 EnBalScaling" &&
    awk '{ print } $0 == "snow_solid.asc solid store of the snow pack" { getline; print "5 its writecode: every day" }' \
      "$1" >"$1.new" && mv "$1.new" "$1"
}
# The albedo the balance takes, the snow age, the corrected temperature and
# the liquid store are written every step too, and so are the pack's
# temperatures and the weather of the cells, beside the run's means.
mode_energy_balance() {
  energy_balance_scaled "$1" 1 &&
    set_line "$1" "albedo.asc albedo readcode = 0 defaultValue = 0.2 fillcode = 0" \
      "albedo.asc albedo readcode = 0 defaultValue = 0.2 fillcode = 0 writecode = 2 outname = albedo_written.asc" &&
    awk '{ print } $0 == "snow_age.asc snow age grid" || $0 == "corr_temperature.asc file of the corrected temperature" {
      getline; print "2 its writecode: every step" } $0 == "snow_liquid.asc liquid store of the snow pack" {
      getline; print "5 its writecode: every day" }' "$1" >"$1.new" && mv "$1.new" "$1" &&
    written_every_day "$1" temperature.asc sunshine_duration.asc global_radiation.asc radiation_correction.asc \
      air_humidity.asc wind_speed.asc precipitation.asc snowtemp.asc surftemp.asc
}
energy_balance_scaled_down() { energy_balance_scaled "$1" 0.5; }
energy_balance_scaled_up() { energy_balance_scaled "$1" 1.5; }
# On a warm step the pack warms by the balance Q times EnBalScaling, and the
# heat above 273.16 K melts (wet-bulb temperature above 0) or sublimates
# (below): EnBalScaling s moves the melt of a dry pack by s Q D / 337500 mm
# (sublimation, the cold balance and refreezing do not scale). So the first
# day's solid store of s = 1 is the mean of those of 0.5 and 1.5 in every
# cell that melts more than 1 mm more with s = 1 than with 0.5: exactly in
# twenty cells at least, within 0.01 mm where liquid water in the pack takes
# a share of the heat that changes with s (a pack of some cells melts in
# both parts of the day). Where the scalings 0.5 and 1.5 leave the same
# store (no warm part with heat to scale: the cold balance, sublimation),
# the run leaves it too, within 1e-9 of it.
# The albedo the balance takes from the second step on is that of the snow:
# at the end of each step a cell whose pack holds more than 5 mm (its solid
# store alone here) has ALBsnow_min + (ALBsnow_max - ALBsnow_min) exp(c age),
# c = -0.05 above 0 deg C (the corrected temperature) and -0.12 otherwise,
# the age the step leaves; within 1e-12 (the same expression in doubles).
# Twenty cells at least are covered by snow older than the step, so that
# both albedos weigh in. And a pack keeps at most CWH (0.1) times its solid
# store as liquid water, exactly that where water left it: forty cells at
# least on the warm days.
albedo_and_liquid_as_computed() {
  python3 - >albedo_check.txt 2>&1 <<'PY' || mode_fail "$(cat albedo_check.txt)"
import math, sys
from grid_files import read_grid
ALBEDO_MIN, ALBEDO_MAX, COVER, CWH, TOLERANCE = 0.45, 0.90, 5.0, 0.1, 1e-12
aged = full = 0
for day in range(1, 5):
    date = "201201%02d.000" % day
    ncols, nodata, albedo = read_grid("albedo_written_" + date)
    age, temperature, solid, liquid = (read_grid(name + date)[2]
                                       for name in ("snow_age_", "corr_temperature_", "snow_solid_", "snow_liquid_"))
    for i, (a, g, t, s, l) in enumerate(zip(albedo, age, temperature, solid, liquid)):
        where = "day %d, row %d, column %d" % (day, i // ncols + 1, i % ncols + 1)
        if a == nodata:
            continue
        if l > CWH * s + TOLERANCE * s:
            sys.exit("%s: a pack of %r mm holds %r mm of liquid water, more than CWH %g of it" % (where, s, l, CWH))
        full += l > 0 and abs(l - CWH * s) <= TOLERANCE * s
        if s <= COVER:
            continue
        expected = ALBEDO_MIN + (ALBEDO_MAX - ALBEDO_MIN) * math.exp((-0.05 if t > 0 else -0.12) * g)
        if abs(a - expected) > TOLERANCE:
            sys.exit("%s: an albedo of %r, not %r of snow %r days old at %r deg C" % (where, a, expected, g, t))
        aged += g > 0
if aged < 20 or full < 40:
    sys.exit("%d cells are covered by snow older than a step, %d packs hold their capacity of liquid water: "
             "20 and 40 at least must" % (aged, full))
PY
}
# pack_balance_as_computed: in every cell on every day the pack's stores,
# temperatures, age and albedo are those snow_energy_balance_check.py
# recomputes from the day's weather and the pack of the day before, with the
# mode's settings: LWINcorr, LWOUTcorr and EnBalScaling 1, ALBsnow_min 0.45
# and ALBsnow_max 0.90, T0 0, T0R 3 and transzone 1 deg C, CWH 0.1; the land
# use's albedo in January is 0.15 under the forest (its upper layer,
# deciduous forest) and 0.2 on the arable field (winter wheat).
pack_balance_as_computed() {
  local out
  out=$(python3 "$here/modes/snow_energy_balance_check.py" "$examples_dir" 1 1 1 0.45 0.90 0 3.0 1.0 0.1 \
    100:0.15,200:0.2 2>&1) || mode_fail "the pack's energy balance: $out"
}
check_energy_balance() {
  local down up
  proves_energy_balance && proves_no_slides && proves_no_deposition && albedo_and_liquid_as_computed &&
    pack_balance_as_computed || return 1
  down=$(reference_run energy_balance_scaled_down energy_balance_scaled_down) &&
    up=$(reference_run energy_balance_scaled_up energy_balance_scaled_up) || return 1
  python3 - "$down" "$up" >energy_balance_check.txt 2>&1 <<'PY' || mode_fail "$(cat energy_balance_check.txt)"
import struct, sys
from grid_files import read_grid as grid
name = "snow_solid_20120101.000"
ncols, nodata, mine = grid(name)
_, _, down = grid(sys.argv[1] + "/" + name)
_, _, up = grid(sys.argv[2] + "/" + name)
exact = 0
for i, (s1, s05, s15) in enumerate(zip(mine, down, up)):
    if s1 == nodata:
        continue
    if s05 == s15 and abs(s1 - s05) > 1e-9 * s05:
        sys.exit("row %d, column %d: the solid store %r mm, though the scalings 0.5 and 1.5 leave both %r mm"
                 % (i // ncols + 1, i % ncols + 1, s1, s05))
    if s05 - s1 <= 1 or min(s1, s15) <= 0:
        continue
    off = abs(s05 + s15 - 2 * s1)
    if off > 0.01:
        sys.exit("row %d, column %d: the solid store %r mm is not the mean of %r and %r mm of the scalings 0.5 and 1.5"
                 % (i // ncols + 1, i % ncols + 1, s1, s05, s15))
    exact += off <= 1e-9 * s1
if exact < 20:
    sys.exit("only %d cells melt more than 1 mm more with the scaling 1 than with 0.5, their store the mean" % exact)
PY
}
sibling_energy_balance=energy_balance_deposition
# The energy-balance methods with slides: no cell holds snow when the slides
# of the first three days run, so the packs that the slides of the fourth
# day set in motion are those that the energy balance of method 5 (pinned by
# the mode energy_balance and the SnowEnergyBalance tests of
# tests/landsurface/snow/snow_pack_test.cpp) ends the run with on the same
# settings; where the deposition index is -1 none. The melt and
# the temperatures of the packs are method 5's, and the snow storage of each
# subbasin too, since the slides keep the mass of each. So is the albedo the
# balance takes, which each step sets from ALBsnow_min, ALBsnow_max and the
# snow age before the slides run.
energy_balance_tables=(snow_melt.stat snow_storage.stat snowtemp.stat surftemp.stat albedo.stat)
mode_energy_balance_slides() { snow_mode "$1" 6 0 0 0 slides && slides_written "$1"; }
energy_balance_without_slides() { snow_mode "$1" 5 0 0 0; }
check_energy_balance_slides() {
  local ref
  proves_energy_balance && proves_slides && proves_no_deposition &&
    ref=$(reference_run energy_balance_without_slides energy_balance_without_slides) &&
    same_tables_as energy_balance_without_slides "the energy balance is not that of method 5" "${energy_balance_tables[@]}" &&
    slides_as_computed --before "$ref"
}
sibling_energy_balance_slides=energy_balance_slides_deposition
# same_in_columns REFERENCE COLUMNS FILE...: the COLUMNS (counted from 1,
# separated by commas) of every row of each table FILE are those of the
# folder REFERENCE.
same_in_columns() {
  local ref=$1 columns=$2 f row
  shift 2
  for f in "$@"; do
    [ -s "$f" ] && [ -s "$ref/$f" ] || { mode_fail "no $f here or in the run $(basename "$ref")"; return 1; }
    row=$(awk -v columns="$columns" 'BEGIN { n = split(columns, c, ",") } FNR == NR { line[FNR] = $0; next }
      FNR > 3 { split(line[FNR], v); for (i = 1; i <= n; ++i) if ($c[i] != v[c[i]]) { print; exit } }' "$ref/$f" "$f")
    [ -z "$row" ] || { mode_fail "$f differs in columns $columns from that of the run $(basename "$ref"): $row"; return 1; }
  done
}
mode_energy_balance_slides_deposition() {
  snow_mode "$1" 7 0 0 0 slides deposition && slides_written "$1" && split_every_day "$1"
}
# Subbasins 2 and 3 (columns 6 and 7), where the deposition index is 0, are
# method 5's. The split of every cell's input, written every day, is that of
# the deposition index (the slides move the packs only after it).
check_energy_balance_slides_deposition() {
  local ref
  proves_energy_balance && proves_slides && proves_deposition && deposition_index_zero_elsewhere &&
    ref=$(reference_run energy_balance_without_slides energy_balance_without_slides) &&
    same_in_columns "$ref" 6,7 "${energy_balance_tables[@]}" && slides_as_computed --before "$ref" --no-snow-zone 1 &&
    deposition_as_computed
}
sibling_energy_balance_slides_deposition=energy_balance_slides
mode_degree_day_slides() { snow_mode "$1" 8 3.0 0 0 slides && slides_written "$1"; }
degree_day_slides_as_temperature_wind() { snow_mode "$1" 12 0 3.0 0 slides; }
# Every cell lies at or above the minimum slope of 0 degrees, so every pack
# sets the slide mass fraction (0.5) of itself in motion; the slides keep the
# mass of each zone, and the packs are counted after them: in every zone and
# on every day the input mass is half the snow storage.
# Both tables have three decimals: within their rounding.
slide_fraction_of_storage() {
  local row
  row=$(awk 'FNR <= 3 { next } FNR == NR { s[FNR] = $0; next }
    { split(s[FNR], v); for (i = 5; i <= NF; ++i) if ($i - 0.5 * v[i] > 0.00076 || 0.5 * v[i] - $i > 0.00076) { print; exit } }' \
    snow_storage.stat input_mass.stat)
  [ -s input_mass.stat ] && [ -z "$row" ] && expect_positive input_mass.stat ||
    mode_fail "the input mass is not the slide fraction 0.5 of the snow storage: $row"
}
check_degree_day_slides() {
  proves_melt && proves_no_energy_balance && proves_slides && proves_no_deposition &&
    slide_fraction_of_storage && slides_as_computed && melt_as_in degree_day_slides_as_temperature_wind
}
sibling_degree_day_slides=temperature_wind_slides
mode_degree_day_slides_deposition() { snow_mode "$1" 9 3.0 0 0 slides deposition && slides_written "$1"; }
degree_day_slides_deposition_as_temperature_wind() { snow_mode "$1" 14 0 3.0 0 slides deposition; }
check_degree_day_slides_deposition() {
  proves_melt && proves_slides && proves_deposition && deposition_index_zero_elsewhere && slides_as_computed &&
    melt_as_in degree_day_slides_deposition_as_temperature_wind
}
sibling_degree_day_slides_deposition=temperature_wind_slides_deposition
# The split of every day's precipitation is written every day (with the
# precipitation and the temperatures of both parts of the day).
mode_degree_day_deposition() { snow_mode "$1" 10 3.0 0 0 deposition && split_every_day "$1"; }
degree_day_deposition_as_temperature_wind() { snow_mode "$1" 13 0 3.0 0 deposition; }
check_degree_day_deposition() {
  proves_melt && proves_no_slides && proves_deposition && melt_as_in degree_day_deposition_as_temperature_wind &&
    deposition_as_computed
}
sibling_degree_day_deposition=temperature_wind_deposition
mode_energy_balance_deposition() { snow_mode "$1" 11 0 0 0 deposition && split_every_day "$1"; }
# Where the deposition index is 0 (subbasins 2 and 3, columns 6 and 7) the
# snowfall and the water input are those of method 5, and without slides
# every cell's pack is its own: the energy balance there is method 5's on
# the same settings, in every table of it. The split of every cell's input,
# written every day, is that of the deposition index (deposition_as_computed).
check_energy_balance_deposition() {
  local ref
  proves_energy_balance && proves_no_slides && proves_deposition && deposition_index_zero_elsewhere &&
    ref=$(reference_run energy_balance_without_slides energy_balance_without_slides) &&
    same_in_columns "$ref" 6,7 "${energy_balance_tables[@]}" && deposition_as_computed
}
sibling_energy_balance_deposition=energy_balance
mode_temperature_wind_slides() { temperature_wind_mode "$1" 12 2.0 0.5 slides && slides_written "$1"; }
temperature_wind_slides_as_more_wind() { as_more_wind "$1" 12 slides; }
check_temperature_wind_slides() {
  proves_melt && proves_no_energy_balance && proves_slides && proves_no_deposition && slides_as_computed &&
    melt_as_in temperature_wind_slides_as_more_wind
}
sibling_temperature_wind_slides=degree_day_slides
mode_temperature_wind_deposition() { temperature_wind_mode "$1" 13 2.0 0.5 deposition; }
temperature_wind_deposition_as_more_wind() { as_more_wind "$1" 13 deposition; }
check_temperature_wind_deposition() {
  proves_melt && proves_no_slides && proves_deposition && melt_as_in temperature_wind_deposition_as_more_wind
}
sibling_temperature_wind_deposition=degree_day_deposition
mode_temperature_wind_slides_deposition() {
  temperature_wind_mode "$1" 14 2.0 0.5 slides deposition && slides_written "$1"
}
temperature_wind_slides_deposition_as_more_wind() { as_more_wind "$1" 14 slides deposition; }
check_temperature_wind_slides_deposition() {
  proves_melt && proves_slides && proves_deposition && deposition_index_zero_elsewhere && slides_as_computed &&
    melt_as_in temperature_wind_slides_deposition_as_more_wind
}
sibling_temperature_wind_slides_deposition=degree_day_slides_deposition

# Glaciers under the snow --------------------------------------------------------
# The dynamic glacier of glacier.section with its method and melt factors;
# the degree-day factors or MF are 0 where the method must not use them.
glacier_factors() { # glacier_factors FILE METHOD DDFice DDFfirn DDFsnow MF Aice Asnow
  set_line "$1" "11 Glacier-Method: dynamic glaciers, temperature index" "$2 Glacier-Method" &&
    set_line "$1" "7.0 DDFice: degree-day factor of ice (mm per deg C and day)" "$3 DDFice" &&
    set_line "$1" "5.0 DDFfirn: degree-day factor of firn" "$4 DDFfirn" &&
    set_line "$1" "3.5 DDFsnow: degree-day factor of snow on glaciers" "$5 DDFsnow" &&
    set_line "$1" "2.0 MF: melt factor of the radiation methods (12, 13)" "$6 MF" &&
    set_line "$1" "0.0 Aice_max" "$7 Aice_max" && set_line "$1" "0.0 Asnow_max" "$8 Asnow_max"
}
dynamic_glacier() { # dynamic_glacier FILE METHOD DDFice DDFfirn DDFsnow MF Aice Asnow
  bash "$examples_dir/glacier-variant.sh" "$1" && glacier_factors "$@"
}
# A static glacier: the first 22 rows of the section (the rest belongs to
# moving glaciers) and the fraction as "ice_firn".
static_glacier() {
  local file=$1
  shift
  awk '/^\[ice_firn\]$/ { on = 1 } on && n < 23 { print; n++ }' "$examples_dir/glacier.section" >>"$file" &&
    add_standard_grid "$file" "glacier_fraction.asc ice_firn fillcode = 0" && glacier_factors "$file" "$@"
}
glacier_tables=(glacier_ice_melt.stat glacier_runoff.stat)
proves_ice_melt() { expect_positive glacier_ice_melt.stat && expect_positive glacier_runoff.stat; }
proves_moving_glacier() { expect_file firn.stk && expect_file glacier_mass_balance.asc; }
proves_fixed_glacier() { [ ! -e firn.stk ] || mode_fail "a static glacier wrote the firn stack"; }
# glacier_as_in SETUP: the glacier tables equal those of the run of SETUP.
glacier_as_in() { same_tables_as "$1" "the glacier melt is not that of the run $1" "${glacier_tables[@]}"; }
glacier_differs_from() {
  tables_differ_from "$1" "the glacier melt does not follow what the run $1 changes" "${glacier_tables[@]}"
}
# The degree-day methods ignore MF and the radiation coefficients; the
# radiation methods melt with MF + A I (A the seasonal coefficient between
# its minimum 0 and its maximum, I the global radiation): A doubled with I
# halved leaves the melt, A = 0 changes it.
radiation_factors() { # radiation_factors FILE Aice Asnow
  set_line "$1" "0.0001 Aice_max" "$2 Aice_max" && set_line "$1" "0.0001 Asnow_max" "$3 Asnow_max"
}
mode_static_glacier() { static_glacier "$1" 1 7.0 5.0 3.5 0 0 0; }
static_glacier_with_radiation() { static_glacier "$1" 1 7.0 5.0 3.5 2.0 0.0001 0.0001; }
check_static_glacier() { proves_ice_melt && proves_fixed_glacier && glacier_as_in static_glacier_with_radiation; }
sibling_static_glacier=static_glacier_radiation
# Radiation methods: no degree-day factor, so melt needs MF and the radiation.
mode_static_glacier_radiation() { static_glacier "$1" 2 0 0 0 2.0 0.0001 0.0001; }
# radiation_halved FILE MODE: MODE with A doubled and the global radiation
# halved; without_radiation FILE MODE: MODE with A = 0.
radiation_halved() { "mode_$2" "$1" && radiation_factors "$1" 0.0002 0.0002 && station_values global_radiation.dat half; }
without_radiation() { "mode_$2" "$1" && radiation_factors "$1" 0 0; }
# check_radiation_melt MODE: the glacier melt of MODE follows MF + A I.
check_radiation_melt() {
  local halved=$1_halved none=$1_without_radiation
  eval "$halved() { radiation_halved \"\$1\" $1; }; $none() { without_radiation \"\$1\" $1; }"
  glacier_as_in "$halved" && glacier_differs_from "$none"
}
check_static_glacier_radiation() { proves_ice_melt && proves_fixed_glacier && check_radiation_melt static_glacier_radiation; }
sibling_static_glacier_radiation=static_glacier
mode_dynamic_glacier() { dynamic_glacier "$1" 11 7.0 5.0 3.5 0 0 0; }
dynamic_glacier_with_radiation() { dynamic_glacier "$1" 11 7.0 5.0 3.5 2.0 0.0001 0.0001; }
check_dynamic_glacier() { proves_ice_melt && proves_moving_glacier && glacier_as_in dynamic_glacier_with_radiation; }
sibling_dynamic_glacier=dynamic_glacier_radiation
# The glacier's snow needs warm snowfall to melt in the four days: the
# rain/snow threshold of the snow methods (3 deg C) in both radiation modes.
# The weather of the cells, the glacier's melt of ice and firn and the
# outflows of both packs are written every day, beside the run's sums.
mode_dynamic_glacier_radiation() {
  dynamic_glacier "$1" 12 0 0 0 2.0 0.0001 0.0001 && snow_mode "$1" 1 3.0 0 0 &&
    written_every_day "$1" temperature.asc corr_temperature.asc sunshine_duration.asc global_radiation.asc \
      radiation_correction.asc precipitation.asc glacier_ice_melt.asc glacier_firn_melt.asc \
      glacier_snow_outflow.asc snow_outflow.asc
}
# glacier_melt_as_computed: in every glacier cell on every day, both packs,
# the melt of firn and ice, the firn layers and the mass balance are those
# glacier_melt_check.py recomputes with the mode's settings: MF 2, Aice and
# Asnow between 0 and 0.0001, T0 0, T0R 3 and transzone 1 deg C, CWH 0.1,
# three firn layers of 0.5 mm a metre above 800 m, debris scaling 1.
glacier_melt_as_computed() {
  local out
  out=$(python3 "$here/modes/glacier_melt_check.py" "$examples_dir" 2.0 0 0.0001 0 0.0001 0 3.0 1.0 0.1 800 0.5 3 1.0 2>&1) ||
    mode_fail "the glacier's melt: $out"
}
check_dynamic_glacier_radiation() {
  proves_ice_melt && proves_moving_glacier && glacier_melt_as_computed && glacier_reservoirs_as_computed &&
    check_radiation_melt dynamic_glacier_radiation
}
sibling_dynamic_glacier_radiation=dynamic_glacier_snow_melt
# Method 13: the glacier's snow melts by the snow module's own method, here
# degree-day melt with C0 = 3: as temperature-wind melt with C1 = 3, and not
# as method 12 melts it with the same settings; so does the snow beside the
# glacier.
mode_dynamic_glacier_snow_melt() { dynamic_glacier "$1" 13 0 0 0 2.0 0.0001 0.0001 && snow_mode "$1" 1 3.0 0 0; }
glacier_snow_melt_as_temperature_wind() { dynamic_glacier "$1" 13 0 0 0 2.0 0.0001 0.0001 && snow_mode "$1" 2 0 3.0 0; }
check_dynamic_glacier_snow_melt() {
  proves_ice_melt && proves_moving_glacier && glacier_as_in glacier_snow_melt_as_temperature_wind &&
    melt_as_in glacier_snow_melt_as_temperature_wind && glacier_differs_from mode_dynamic_glacier_radiation
}
sibling_dynamic_glacier_snow_melt=dynamic_glacier_radiation
# A glacier of bare ice: its firn starts above every cell (base 9000 m), so
# the ice melts from the start.
bare_ice_glacier() {
  mode_dynamic_glacier "$1" &&
    set_line "$1" "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" \
      "3 9000 0.5 firn_levels, firn_base (m), deltafirnper100m"
}
# Debris on two of its cells (row 2, columns 1 and 2) scales their ice melt
# by 0.6, the global debris factor 0.5 that of every cell.
mode_dynamic_glacier_debris() {
  bare_ice_glacier "$1" &&
    awk 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) $i = (NR == 8 && i <= 2) ? 0.6 : -9999; print }' \
      glacier_fraction.asc >debris.asc &&
    add_standard_grid "$1" "debris.asc debris_on_glaciers fillcode = 0" &&
    set_line "$1" "1.0 global debris scaling factor" "0.5 global debris scaling factor"
}
# The ice melt of a step is S kd DDFice (T - T0) / spd less the melt of the
# glacier's snow in that step, which is none on the days the ice melts here
# (the snow on the glacier has gone before): in every cell the ice melt over
# the run is that of the bare glacier without debris times the debris factor
# S (0.6 under the debris, 1 elsewhere) times kd 0.5.
# The glacier runoff of each subbasin is the outflow of three linear
# reservoirs, of the ice melt, of the firn melt and of the melt of the snow
# on the ice, each written as the subbasin's mean: a reservoir of constant k
# steps, empty at the start, passes Q = Q e^(-1/k) + (1 - e^(-1/k)) M of the
# step's melt M (the glacierized share, which the reservoir divides the melt
# by and multiplies its outflow with, drops out). The constants are 3, 6 and
# 2 steps; within 2e-5 mm, the rounding of the four tables (five decimals).
glacier_reservoirs_as_computed() {
  python3 - >reservoir_check.txt 2>&1 <<'PY' || mode_fail "$(cat reservoir_check.txt)"
import math, sys
CONSTANTS, TOLERANCE = (3.0, 6.0, 2.0), 2e-5
def rows(name):
    with open(name) as f:
        return [[float(v) for v in line.split()[4:-1]] for line in f.read().splitlines()[3:]]
melts = [rows(name) for name in ("glacier_ice_melt.stat", "glacier_firn_melt.stat", "glacier_snow_melt.stat")]
runoff = rows("glacier_runoff.stat")
outflow = [[0.0] * len(runoff[0]) for _ in CONSTANTS]
flowing = 0
for step, row in enumerate(runoff):
    for zone, got in enumerate(row):
        expected = 0.0
        for r, k in enumerate(CONSTANTS):
            a = math.exp(-1.0 / k)
            outflow[r][zone] = a * outflow[r][zone] + (1 - a) * melts[r][step][zone]
            expected += outflow[r][zone]
        if abs(got - expected) > TOLERANCE:
            sys.exit("step %d, subbasin %d: a glacier runoff of %r mm, not %r mm out of the reservoirs of the melt %s"
                     % (step + 1, zone + 1, got, expected, [m[step][zone] for m in melts]))
        flowing += got > 0
if flowing == 0:
    sys.exit("no glacier runoff")
PY
}
check_dynamic_glacier_debris() {
  local ref
  ref=$(reference_run bare_ice_glacier bare_ice_glacier) || return 1
  proves_ice_melt && glacier_reservoirs_as_computed || return 1
  python3 - "$ref" >debris_check.txt 2>&1 <<'PY' || mode_fail "$(cat debris_check.txt)"
import struct, sys
from grid_files import read_grid
def grid(name):
    ncols, _, cells = read_grid(name)
    return ncols, cells
ncols, mine = grid("glacier_ice_melt.sum")
_, bare = grid(sys.argv[1] + "/glacier_ice_melt.sum")
cells = 0
for i, (m, b) in enumerate(zip(mine, bare)):
    if b <= 0:
        continue
    row, column = i // ncols + 1, i % ncols + 1
    factor = 0.5 * (0.6 if row == 2 and column <= 2 else 1.0)
    if abs(m - factor * b) > 1e-9 * b:
        sys.exit("row %d, column %d: ice melt %r mm, not %g of the bare glacier's %r mm" % (row, column, m, factor, b))
    cells += 1
if cells < 3:
    sys.exit("only %d cells melt ice" % cells)
PY
}
sibling_dynamic_glacier_debris=dynamic_glacier
# Slides beside a moving glacier: both keep the whole raster on rank 0. A
# cell of glacier fraction w sets in motion the slide fraction of its own
# pack times 1 - w and of the glacier's pack times w, and what settles in it
# joins both packs. The glacier's cells in the west hold no snow in the
# example's four days: here the fourth day is -5 deg C at the western
# station, so that its 20 mm lay snow on them before the last slides. Nothing
# melts on that day, and the slides of the days before move no snow on the
# glacier: the melt of the snow and of the glacier is that of the degree-day
# method without slides on the same settings (the snow storage of the
# glacier's subbasin is not: a glacier cell's two packs each lose the slide
# fraction of themselves, but set in motion only their shares of it).
cold_fourth_day_in_the_west() {
  awk 'NR == 9 { $5 = -5 } { print }' temperature.dat >temperature.new && mv temperature.new temperature.dat
}
mode_dynamic_glacier_slides() {
  dynamic_glacier "$1" 11 7.0 5.0 3.5 0 0 0 && snow_mode "$1" 8 3.0 0 0 slides && slides_written "$1" &&
    cold_fourth_day_in_the_west
}
dynamic_glacier_without_slides() {
  dynamic_glacier "$1" 11 7.0 5.0 3.5 0 0 0 && snow_mode "$1" 1 3.0 0 0 && cold_fourth_day_in_the_west
}
check_dynamic_glacier_slides() {
  proves_ice_melt && proves_moving_glacier && proves_slides && glacier_as_in dynamic_glacier_without_slides &&
    same_tables_as dynamic_glacier_without_slides "the melt is not that of the degree-day method without slides" \
      snow_melt.stat && slides_as_computed --glacier
}
sibling_dynamic_glacier_slides=dynamic_glacier

# Permafrost: a thaw coefficient and a thaw depth in every cell. A pack of
# more than 10 mm covers a cell; after 5 such days on end the thaw would
# start again from 0, which the four days never reach: here a single day
# covered is enough, so that the cells whose pack passes 10 mm on the last
# day start again. The pack of every day is written.
mode_permafrost() {
  add_standard_grid "$1" "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.05 fillcode = 0" \
    "permafrost_thaw_depth.asc PermafrostThawDepth readcode = 0 defaultValue = 0 fillcode = 0 writecode = 3 outname = permafrost_thaw_depth_end.asc" &&
    awk '{ print } $0 == "snow_total.asc snow water equivalent" { getline; print "2 its writecode: every step" }' "$1" >"$1.new" &&
    mv "$1.new" "$1" && cat >>"$1" <<'EOF2'

[permafrost]
1 Permafrost-Method: thaw depth grows with alpha*sqrt(time)
1 Min_Snow_Age_Refreeze (days)
10 Max_SWE_SnowFree (mm)
permafrost_thaw_depth.stat 2001 name of thaw depth statistics file and its code
1e-8 reduced k_sat (in m/s)
EOF2
}
# Day by day a cell whose pack holds at most 10 mm counts one more snow-free
# day and thaws to 0.05 m times the root of the snow-free days; a cell whose
# pack holds more counts a day of cover, and after one such day its count of
# snow-free days and its thaw depth start again from 0. The thaw depth at
# the end follows in every cell from its packs of the four days; some cells
# thaw all four days (0.1 m), some start again on the last.
check_permafrost() {
  expect_file permafrost_thaw_depth_end.asc || return 1
  python3 - <<'PY' >permafrost_check.txt 2>&1 || { mode_fail "$(cat permafrost_check.txt)"; return 1; }
import math, sys
from grid_files import read_grid
ncols, nodata, thaw = read_grid("permafrost_thaw_depth_end.asc")
packs = [read_grid("snow_total_201201%02d.000" % day)[2] for day in range(1, 5)]
alpha, min_cover_days, max_snow_free = 0.05, 1, 10.0
thawed = started_again = 0
for i, got in enumerate(thaw):
    if got == nodata:
        continue
    covered = free = 0
    depth = 0.0
    for pack in packs:
        if pack[i] > max_snow_free:
            covered += 1
            if covered >= min_cover_days:
                free, depth = 0, 0.0
        else:
            covered = 0
            free += 1
            depth = alpha * math.sqrt(free)
    if abs(got - depth) > 1e-12:
        sys.exit("row %d, column %d: a thaw depth of %r m, not %r m from the packs %s mm"
                 % (i // ncols + 1, i % ncols + 1, got, depth, [p[i] for p in packs]))
    thawed += free == 4
    started_again += free == 0 and any(p[i] <= max_snow_free for p in packs)
if thawed == 0 or started_again == 0:
    sys.exit("%d cells thaw on all four days, %d start again: both must" % (thawed, started_again))
PY
}
sibling_permafrost=degree_day
# The counts of snow-free and snow-covered days are not in the state here (no
# standard grid holds them): the second leg counts from 0, and the thaw depth,
# the roots it limits and the control point's vegetation follow.
continue_excludes_permafrost='^(permafrost_thaw_depth\.stat|permafrost_thaw_depth_end\.asc|root_depth1\.asc|soil_other_data\.txt)$'
