# The evapotranspiration methods, the interception methods, the silting-up
# methods, the heat-transfer methods of the soil and the dynamic phenology of
# the land-use table (methods 4 to 6; 1 to 3 are the example's own). The
# checks of the evapotranspiration compare the mode's tables with reference
# runs (one process, once per group): the run with an input that the method
# must ignore changed, or runs between which the method's formula fixes a
# linear relation (table_checks.sh). Those of the interception, the
# silting-up, the heat and the phenology compute the method's values of every
# cell from the grids the run writes each step.
modes=(penman_monteith penman_monteith_net_radiation hamon wendling haude interception_potential_transpiration
  interception_potential_interception interception_before_snow_potential_transpiration
  interception_before_snow_potential_interception silting_up_defaults silting_up_parameters
  silting_up_expressions heat_explicit heat_implicit heat_implicit_water heat_off
  phenology_chilling_threshold phenology_degree_day_stages phenology_chilling_days_leaf_fall)

# Helpers of this group ------------------------------------------------------
# temperature_every_step FILE: the temperature grid is written every step
# (temperature_YYYYMMDD.000) besides the run mean.
temperature_every_step() {
  awk '$0 == "temperature.asc result grid" { print; getline; print "52 grid write code: every step and the run mean"; next } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1"
}
modes_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$modes_dir/table_checks.sh"

# Evapotranspiration -----------------------------------------------------------
et_method() {
  set_line "$1" "1 Methode fuer evapotranspiration (1: Penman-Monteith for each vegetation layer, day and night)" \
    "$2 Methode fuer evapotranspiration"
}
# The single-layer methods need one vegetation layer in every land use.
one_layer() {
  set_line "$1" "100 forest_over_grass { Landuse_Layers = 30, 10; k_extinct = 0.5; LAI_scale = 8; }" \
    "100 forest_over_grass { Landuse_Layers = 30; }" &&
    set_line "$1" "200 arable_field { Landuse_Layers = 40, -9999; }" "200 arable_field { Landuse_Layers = 40; }"
}
# add_meteo FILE NAME FROM: a meteo input NAME interpolated like FROM from
# FROM's station file.
add_meteo() {
  local file=$1 name=$2 from=$3 count
  count=$(awk '/^\[meteo_data_count\]$/ { getline; print $1; exit }' "$file")
  set_line "$file" "$count" "$((count + 1))" &&
    awk -v name="$name" '{ print } /^\[meteo_names\]$/ { print name }' "$file" >"$file.new" && mv "$file.new" "$file" &&
    sed -n "/^\\[$from\\]\$/,/^\$/p" "$file" | sed -e "s/^\\[$from\\]\$/[$name]/" \
      -e "s/^$from\\.\\(asc\\|stat\\)/${name}.\\1/" >"$name.section" &&
    { echo; cat "$name.section"; } >>"$file" && rm "$name.section"
}
title_is() { expect_in etp.stat "pot_transpiration0\\($1\\)_"; }

# Penman-Monteith does not use the monthly factors of Hamon and Haude nor the
# coast factor of Wendling: doubled, they leave its potential transpiration.
other_et_factors_doubled() {
  set_line "$1" "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "2.0 2.0 2.2 2.4 2.6 2.8 2.8 2.6 2.4 2.2 2.0 2.0" &&
    set_line "$1" "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" \
      "0.44 0.44 0.44 0.58 0.58 0.56 0.52 0.50 0.46 0.44 0.44 0.44" &&
    coast_factor "$1" 2.0
}
coast_factor() {
  set_line "$1" "1.0 fk - Coastfactor (WENDLING); the two rows above hold the monthly factors of Hamon and Haude" "$2 fk"
}
# The method's settings are the example's own: its check is not run on the plain example.
plain_modes+=(penman_monteith)
mode_penman_monteith() { :; }
check_penman_monteith() {
  local ref
  ref=$(reference_run penman_monteith_other_factors other_et_factors_doubled) &&
    expect_positive etp.stat &&
    same_table "$ref" etp.stat "the potential transpiration does not ignore the factors of the other methods" &&
    title_is 'Penman/Monteith'
}
sibling_penman_monteith=hamon
# Penman-Monteith from a net radiation RN instead of the global radiation:
# the stations' global radiation interpolated as "net_radiation", in saturated
# air.
net_radiation_scaled() { # net_radiation_scaled FILE FACTOR
  add_meteo "$1" net_radiation global_radiation &&
    awk -v f="$2" '/^\[/ { here = ($1 == "[net_radiation]") } here && $0 == "1.0 scaling factor" { $1 = f } { print }' \
      "$1" >"$1.new" && mv "$1.new" "$1" &&
    awk 'NR > 5 { $5 = 1.0; $6 = 1.0 } { print }' air_humidity.dat >air_humidity.new && mv air_humidity.new air_humidity.dat
}
mode_penman_monteith_net_radiation() { net_radiation_scaled "$1" 1.0; }
net_radiation_doubled() { net_radiation_scaled "$1" 2.0; }
# The available energy is A = RN / (694.67 - 0.6589 T), the whole step's RN
# in the day and in the night part; in saturated air the vapour-pressure
# deficit and with it the aerodynamic term vanish, so every part of the
# potential evapotranspiration is D C / (D + 1 + r / ra) with C a share of A:
# with RN doubled it doubles. From the global radiation S, A is 0.9 (S - Ln)
# less the long-wave loss, which does not double with it.
check_penman_monteith_net_radiation() {
  local ref
  ref=$(reference_run net_radiation_doubled net_radiation_doubled) &&
    expect_positive etp.stat &&
    combination_vanishes etp.stat "the potential transpiration does not double with the net radiation" 2 -1 "$ref" &&
    title_is 'Penman/Monteith'
}
sibling_penman_monteith_net_radiation=penman_monteith

# Hamon's transpiration is proportional to the monthly factor of the date:
# with the factors doubled it doubles.
hamon_factors_doubled() {
  mode_hamon "$1" &&
    set_line "$1" "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "2.0 2.0 2.2 2.4 2.6 2.8 2.8 2.6 2.4 2.2 2.0 2.0"
}
mode_hamon() { et_method "$1" 2 && one_layer "$1"; }
check_hamon() {
  local ref
  ref=$(reference_run hamon_factors_doubled hamon_factors_doubled) &&
    expect_positive etp.stat &&
    combination_vanishes etp.stat "the potential transpiration does not double with the monthly factors" 2 -1 "$ref" &&
    title_is HAMON
}
sibling_hamon=wendling
# Wendling's transpiration is an affine function of the coast factor fk: the
# runs with fk 1, 2 and 3 lie on a line, and fk 2 moves it.
wendling_coast_factor_2() { mode_wendling "$1" && coast_factor "$1" 2.0; }
wendling_coast_factor_3() { mode_wendling "$1" && coast_factor "$1" 3.0; }
mode_wendling() { et_method "$1" 3 && one_layer "$1"; }
check_wendling() {
  local fk2 fk3
  fk2=$(reference_run wendling_coast_factor_2 wendling_coast_factor_2) &&
    fk3=$(reference_run wendling_coast_factor_3 wendling_coast_factor_3) &&
    expect_positive etp.stat &&
    differs_from "$fk2" etp.stat "the potential transpiration with the coast factor 2" &&
    combination_vanishes etp.stat "the potential transpiration is no affine function of the coast factor" 1 -2 "$fk2" 1 "$fk3" &&
    title_is WENDLING
}
sibling_wendling=hamon
# Haude works on the 14:00 temperature and humidity: here the daily ones.
mode_haude() {
  et_method "$1" 4 && one_layer "$1" && add_meteo "$1" temperature_14 temperature &&
    add_meteo "$1" air_humidity_14 air_humidity
}
# Haude's transpiration (below 7 mm) is proportional to the monthly factor.
haude_factors_doubled() {
  mode_haude "$1" &&
    set_line "$1" "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" \
      "0.44 0.44 0.44 0.58 0.58 0.56 0.52 0.50 0.46 0.44 0.44 0.44"
}
check_haude() {
  local ref
  ref=$(reference_run haude_factors_doubled haude_factors_doubled) &&
    expect_positive etp.stat &&
    combination_vanishes etp.stat "the potential transpiration does not double with the monthly factors" 2 -1 "$ref" &&
    expect_file temperature_14.stat && title_is HAUDE
}
sibling_haude=wendling

# Interception -----------------------------------------------------------------
# Stores of 5 mm per unit of leaf area: full enough that on some days the
# potential rate, not the store, limits the evaporation. Every step the run
# writes what the check reads: the two waters a store may catch (the snow
# cover's outflow and the precipitation), the potential transpiration and
# interception evaporation of each layer, the snow evaporation that takes its
# share of the transpiration before the stores do, each layer's
# evaporation, storage and throughfall, and each layer's interception
# resistance.
interception_method() {
  set_line "$1" "1 method for interception (1: after snow, evaporating at the potential transpiration)" "$2 method for interception" &&
    set_line "$1" "0.2 parameter interception storage maximum water layer thickness (mm per unit of LAI)" "5 maximum water layer thickness" &&
    set_line "$1" "0 Writegrid ETP" "2 Writegrid ETP: every step" &&
    set_line "$1" "0 Writegrid EIP" "2 Writegrid EIP: every step" &&
    set_line "$1" "0 Writegrid snow evaporation" "2 Writegrid snow evaporation: every step" &&
    set_line "$1" "0 write code outflow grid" "2 write code outflow grid: every step" &&
    set_line "$1" "0 write code potential interception evaporation grid" "2 write code evaporation grid: every step" &&
    set_line "$1" "0 write code interception storage grid" "2 write code interception storage grid: every step" &&
    awk '$0 == "snow_outflow.asc grid of the water leaving the snow cover" || $0 == "precipitation.asc result grid" {
      print; getline; $1 = 12 } { print }' "$1" >"$1.new" && mv "$1.new" "$1" &&
    add_standard_grid "$1" \
      "resistance_1.asc SurfaceIntercepResistance1 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 2 outname = interception_resistance_1.asc" \
      "resistance_2.asc SurfaceIntercepResistance2 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 2 outname = interception_resistance_2.asc"
}
# check_interception METHOD: each step's evaporation, storage and throughfall
# of every layer and cell are those of the stores of METHOD, computed here
# from empty stores: the layer's cover VCF lets (1 - VCF) of its water fall
# through and catches the rest, up to LAI times 5 mm, what exceeds that drips
# through; the store then evaporates at most the potential transpiration
# (methods 1 and 11: what the snow evaporation left of it, taken layer by
# layer) or the potential interception evaporation (2 and 12). Layer 1
# catches the snow cover's outflow (1 and 2) or the precipitation (11 and
# 12), layer 2 the throughfall of layer 1; a layer without land use passes its
# water on; the cell's totals are the layers' sums and the lowest layer's
# throughfall. LAI and VCF are those of the land-use table for the first days
# of January, between the last fix point of the year before and the first:
# the deciduous forest's winter 0.5 and 0.7 (320 to 60, moved by 0.01 days a
# metre above 400 m, the first later, the last earlier); the grass below it
# 1.5 to 1.0 and 0.8 (330 to 110, moved by 0.025 days a metre); the wheat 0.3
# to 0.5 and 0.2 to 0.3 (290 to 60). The tolerance, 1e-9 mm, lies far below
# what the thickness, LAI or VCF move.
check_interception() {
  expect_file interception_storage_Layer_2_20120104.000 || return 1
  python3 - "$1" >interception_check.txt 2>&1 <<'PY' || mode_fail "$(cat interception_check.txt)"
import math, struct, sys
method, thickness, layers = int(sys.argv[1]), 5.0, (1, 2)
def grid(name):
    data = open(name, "rb").read()
    return struct.unpack("<12d", data[:96])[5], struct.unpack(f"<{(len(data) - 96) // 8}d", data[96:])
def ascii(name):
    return [float(v) for line in open(name).read().split("\n")[6:] for v in line.split()]
def between(a, b, va, vb, day):
    return va if a == b else va * (b - day) / (b - a) + vb * (day - a) / (b - a)
def leaves(code, layer, day, height):
    """LAI and VCF of a layer of the multilayer land use code, None without land use."""
    if code == 100 and layer == 1:
        last, first = 320 + math.trunc((height - 400) * -0.01) - 366, 60 + math.trunc((height - 400) * 0.01)
        return between(last, first, 0.5, 0.5, day), between(last, first, 0.7, 0.7, day)
    if code == 100:
        last, first = 330 + math.trunc((height - 400) * -0.025) - 366, 110 + math.trunc((height - 400) * 0.025)
        return between(last, first, 1.5, 1.0, day), between(last, first, 0.8, 0.8, day)
    if code == 200 and layer == 1:
        return between(290 - 366, 60, 0.3, 0.5, day), between(290 - 366, 60, 0.2, 0.3, day)
    return None
landuse, height = ascii("landuse.asc"), ascii("elevation.asc")
water_input = "snow_outflow" if method < 10 else "precipitation"
stores = {k: [0.0] * len(landuse) for k in layers}
worst, rate_limited, checked = 0.0, 0, 0
for day in (1, 2, 3, 4):
    stamp = f"_2012010{day}.000"
    nodata, water_in = grid(water_input + stamp)
    snow = grid("snowevap" + stamp)[1]
    transpiration = {k: grid(f"etp_Layer_{k}{stamp}")[1] for k in layers}
    interception = {k: grid(f"eip_Layer_{k}{stamp}")[1] for k in layers}
    names = ("interception_evaporation", "interception_storage", "throughfall")
    got = {(name, k): grid(f"{name}_Layer_{k}{stamp}")[1] for name in names for k in layers}
    got.update({(name, 0): grid(name + stamp)[1] for name in names})
    for cell, code in enumerate(landuse):
        if water_in[cell] == nodata:
            continue
        water, snow_left, totals = water_in[cell], snow[cell], [0.0, 0.0, 0.0]
        for k in layers:
            at = leaves(code, k, day, height[cell])
            if at is None:
                evaporation, storage, water = 0.0, 0.0, water + stores[k][cell]
            else:
                lai, vcf = at
                taken = min(transpiration[k][cell], snow_left)
                snow_left -= taken
                rate = transpiration[k][cell] - taken if method % 10 == 1 else interception[k][cell]
                throughfall, storage = (1 - vcf) * water, stores[k][cell] + vcf * water
                if storage > lai * thickness:
                    throughfall, storage = throughfall + storage - lai * thickness, lai * thickness
                evaporation = min(storage, rate)
                rate_limited += rate < storage
                storage, water = storage - evaporation, throughfall
            stores[k][cell] = storage
            for name, value in zip(names, (evaporation, storage, water)):
                worst = max(worst, abs(got[(name, k)][cell] - value))
            totals = [totals[0] + evaporation, totals[1] + storage, water]
        for name, value in zip(names, totals):
            worst = max(worst, abs(got[(name, 0)][cell] - value))
        checked += 1
if checked == 0 or worst > 1e-9:
    raise SystemExit(f"{checked} cells of four days: the stores' evaporation, storage or throughfall lie up to {worst} mm "
                     f"from those of method {method}")
if rate_limited == 0:
    raise SystemExit("the store limits the evaporation everywhere: nothing shows the rate of the method")
PY
}
mode_interception_potential_transpiration() { interception_method "$1" 1; }
check_interception_potential_transpiration() { check_interception 1; }
sibling_interception_potential_transpiration=interception_potential_interception
# Methods 2 and 12 evaporate at the potential interception evaporation,
# (D C + Q) / (D + 1 + rsi / ra) with the interception resistance rsi
# (PenmanMonteith.InterceptionEvaporationTakesTheInterceptionResistance pins
# it). The check of the stores takes that rate from the run's grids, so it
# cannot see rsi; and a change of rsi moves mostly that rate alone: the
# forest's store (2.5 mm) mostly stays below it and evaporates whole, whatever
# rsi (a tenth more on the forest moves its rate by 4 to 6 %, its stores only
# on the fourth day of method 12). So the check holds that every layer of
# every cell took the resistance of its land use on each of the four days:
# the run writes the grids "SurfaceIntercepResistance" of both layers every
# step, and the forest and the wheat (the table gives none, so each fix point
# has 20 s/m) and the grass (its one-line form carries none, the reader gives
# each month 20 s/m) have 20 s/m, to 1e-9 s/m; the wheat's fields have no
# second layer. The control point (row 5, column 3, wheat) reports the same
# 20 s/m in "SurfaceIntercepResistance1" and none in layer 2.
interception_resistances_are_the_tables() {
  expect_file interception_resistance_2_20120104.000 && expect_file soil_other_data.txt || return 1
  python3 - >resistance_check.txt 2>&1 <<'PY' || mode_fail "$(cat resistance_check.txt)"
import struct
def grid(name):
    data = open(name, "rb").read()
    return struct.unpack("<12d", data[:96])[5], struct.unpack(f"<{(len(data) - 96) // 8}d", data[96:])
landuse = [float(v) for line in open("landuse.asc").read().split("\n")[6:] for v in line.split()]
# land use code of the cell -> resistance of layers 1 and 2 (None: no land use)
expected = {100: (20.0, 20.0), 200: (20.0, None)}
wrong, checked = [], 0
for day in (1, 2, 3, 4):
    for layer in (1, 2):
        nodata, resistance = grid(f"interception_resistance_{layer}_2012010{day}.000")
        for cell, code in enumerate(landuse):
            want = expected.get(int(code), (None, None))[layer - 1]
            got = resistance[cell]
            if (want is None and got != nodata) or (want is not None and abs(got - want) > 1e-9):
                wrong.append((day, layer, cell, code, got))
            checked += want is not None
if checked != 4 * (2 * 67 + 47) or wrong:
    raise SystemExit(f"{len(wrong)} of {checked} cell layers of four days: the interception resistance is not 20 s/m of the forest, the grass "
                     f"and the wheat (day, layer, cell, land use, resistance): {wrong[:8]}")
rows = [line.split() for line in open("soil_other_data.txt")]
names = next(r for r in rows if "RSI_1" in r)
shift = 0 if names[0] == "YY" else 4
first, second = names.index("RSI_1") + shift, names.index("RSI_2") + shift
days = [r for r in rows if r and r[0] == "2012"]
if len(days) != 4 or any((float(r[first]), float(r[second])) != (20.0, -9999.0) for r in days):
    raise SystemExit("the interception resistance of the control point's wheat is %s, not 20 s/m on each of the four days"
                     % [(r[first], r[second]) for r in days])
PY
}
mode_interception_potential_interception() { interception_method "$1" 2; }
check_interception_potential_interception() { check_interception 2 && interception_resistances_are_the_tables; }
sibling_interception_potential_interception=interception_potential_transpiration
# Methods 11 and 12 catch the precipitation before the snow does: the snow
# module's rain and snow then sum to the throughfall, less than the
# precipitation that methods 1 and 2 give it.
snow_input_below_precipitation() {
  local rain snow precipitation
  rain=$(column_sum p_rain.stat) snow=$(column_sum p_snow.stat) precipitation=$(column_sum precipitation.stat)
  awk -v r="$rain" -v s="$snow" -v p="$precipitation" 'BEGIN { exit !(r + s < p - 0.01) }' ||
    mode_fail "rain $rain + snow $snow of the snow module are not below the precipitation $precipitation"
}
mode_interception_before_snow_potential_transpiration() { interception_method "$1" 11; }
check_interception_before_snow_potential_transpiration() { check_interception 11 && snow_input_below_precipitation; }
sibling_interception_before_snow_potential_transpiration=interception_potential_transpiration
mode_interception_before_snow_potential_interception() { interception_method "$1" 12; }
check_interception_before_snow_potential_interception() {
  check_interception 12 && interception_resistances_are_the_tables && snow_input_below_precipitation
}
sibling_interception_before_snow_potential_interception=interception_before_snow_potential_transpiration

# Silting-up -------------------------------------------------------------------
silting_method() {
  set_line "$1" "3 method: the formulas of SiltingUpExpressions below" "$2 method" &&
    set_line "$1" "siltingup_disposition.stat 0 statistics of the disposition and its code (0: none)" \
      "siltingup_disposition.stat 2001 statistics of the disposition"
}
# silting_constants FILE A B C D E F G H: the constants of method 2, I_0 (A),
# I_inf (B to D) and C_v (E to H).
silting_constants() {
  set_line "$1" "0 read the state grids (0: they start from 0)" "0 read the state grids (0: they start from 0)
$2 parameter A for method 2 (I_0)
$3 parameter B for method 2 (I_inf)
$4 parameter C for method 2 (I_inf)
$5 parameter D for method 2 (I_inf)
$6 parameter E for method 2 (C_v)
$7 parameter F for method 2 (C_v)
$8 parameter G for method 2 (C_v)
$9 parameter H for method 2 (C_v)"
}
double_z() {
  set_line "$1" "  Z = 0.013 * (100*L)^(-1.03) * K^0.7 * (O + (O <= 0))^(-0.19) * (O > 0);" \
    "  Z = 0.026 * (100*L)^(-1.03) * K^0.7 * (O + (O <= 0))^(-0.19) * (O > 0);"
}
# Every step the run writes the module's grids and the water it takes in
# (the throughfall of the stores).
silting_grids_every_step() {
  awk '$0 == "siltingup_disposition.asc file of the silting-up disposition" ||
    $0 == "rain_pause.asc file of the rain pause (days)" ||
    $0 == "kinetic_energy.asc file of the rain energy accumulated since the last long pause" ||
    $0 == "time_since_tillage.asc file of the days since the last tillage" ||
    $0 == "direct_runoff_siltingup.asc file of the direct runoff (mm per step)" { print; getline; $1 = 2 } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1" &&
    set_line "$1" "0 write code outflow grid" "2 write code outflow grid: every step"
}
# check_silting_up A B C D E F G H: every cell's grids of each step are those
# of the built-in formulas with the constants A to H, computed here from the
# step's throughfall W (mm a day, P = W / 24 mm/h). The wheat of the arable
# cells, tilled on days 10 and 290, was tilled 76 + d days before day d of
# January; the forest is not tilled, so its disposition, energy and runoff
# stay 0. The soils have the table's default grain sizes (a third each of
# sand, silt and clay), so K = 10^(0.5 (-1.097 clay + 2.100 silt + 5.100
# sand)). The disposition C_v = E (100 sand)^F K^G t^H; the rain energy e =
# 8.73 log10(P) + 11.89 above 0.05 mm/h adds P e (1 - cover) 24 to the
# energy, which restarts after a pause of 2 days (the minimum of every zone);
# the cover of the wheat is its residue and its vegetation cover, between
# the fix points 290 of the year before and 60, 0.1 to 0.3 and 0.2 to 0.3.
# The capacity f = 24 (I_inf + (I_0 - I_inf) exp(-C_v energy)), with I_0 = A
# and I_inf = B K^C (100 sand)^D, leaves W - f as direct runoff where W
# exceeds it. The tolerance, 1e-9, lies far below what any constant moves.
check_silting_up() {
  expect_file direct_runoff_siltingup_20120104.000 || return 1
  python3 - "$@" >silting_check.txt 2>&1 <<'PY' || mode_fail "$(cat silting_check.txt)"
import math, struct, sys
A, B, C, D, E, F, G, H = (float(v) for v in sys.argv[1:9])
sand, silt, clay, minimum_pause, hours = 0.3333, 0.3333, 0.3334, 2.0, 24.0
K = 10 ** (0.5 * (-1.0969100130080562 * clay + 2.1003620619491743 * silt + 5.100385157531412 * sand))
def grid(name):
    data = open(name, "rb").read()
    return struct.unpack("<12d", data[:96])[5], struct.unpack(f"<{(len(data) - 96) // 8}d", data[96:])
def between(a, b, va, vb, day):
    return va if a == b else va * (b - day) / (b - a) + vb * (day - a) / (b - a)
landuse = [float(v) for line in open("landuse.asc").read().split("\n")[6:] for v in line.split()]
names = ("time_since_tillage", "rain_pause", "siltingup_disposition", "kinetic_energy", "direct_runoff_siltingup")
pause, energy = [0.0] * len(landuse), [0.0] * len(landuse)
worst, runoff, checked = 0.0, 0.0, 0
for day in (1, 2, 3, 4):
    stamp = f"_2012010{day}.000"
    nodata, water = grid("throughfall" + stamp)
    got = {name: grid(name + stamp)[1] for name in names}
    for cell, code in enumerate(landuse):
        if water[cell] == nodata:
            continue
        tilled = code == 200
        since = day + 76.0 if tilled else 0.0
        P = water[cell] / hours
        pause[cell] = 0.0 if P > 0.05 else pause[cell] + 1
        factor = 8.73 * math.log10(P) + 11.89 if 0.05 < P < 76.2 else 28.33 if P >= 76.2 else 0.0
        disposition = E * (100 * sand) ** F * K ** G * since ** H if since > 0 else 0.0
        if tilled:
            cover = min(1.0, between(290 - 366, 60, 0.1, 0.3, day) + between(290 - 366, 60, 0.2, 0.3, day))
            increment = P * factor * (1 - cover) * hours
            energy[cell] = energy[cell] + increment if minimum_pause > pause[cell] else increment
        else:
            energy[cell] = 0.0
        final = B * K ** C * (100 * sand) ** D
        capacity = (final + (A - final) * math.exp(-disposition * energy[cell])) * hours
        direct = water[cell] - min(water[cell], capacity) if tilled else 0.0
        runoff += direct
        for name, value in zip(names, (since, pause[cell], disposition, energy[cell], direct)):
            worst = max(worst, abs(got[name][cell] - value))
        checked += 1
if checked == 0 or worst > 1e-9:
    raise SystemExit(f"{checked} cells of four days: the silting-up grids lie up to {worst} from the formulas "
                     f"with A to H = {' '.join(sys.argv[1:9])}")
if A < 1 and runoff == 0:
    raise SystemExit("no direct runoff: the capacity and with it A to D take no part")
PY
}
# Method 1: the built-in formulas with their own constants. Its section keeps
# expressions with twice the C_v of the built-in one, which it must ignore.
# The example's expressions are the built-in formulas, so its outputs but the
# grids and the disposition table the mode writes are the plain example's:
# its check is not run on the plain example. Its initial capacity of 65 mm/h
# (1560 mm a day) leaves no direct runoff: the check holds the disposition,
# the energy, the pause and the tillage of A to H's formulas.
plain_modes+=(silting_up_defaults)
mode_silting_up_defaults() { silting_method "$1" 1 && double_z "$1" && silting_grids_every_step "$1"; }
check_silting_up_defaults() { check_silting_up 65 12.2 0.52 -0.64 0.013 -1.03 0.7 -0.19; }
sibling_silting_up_defaults=silting_up_parameters
# Method 2: the same formulas with the constants of the section. An initial
# capacity of 0.12 mm/h and a final one of 0.11 mm/h (2.9 and 2.6 mm a
# day) leave direct runoff on the rainy days; a disposition of 30 times the
# built-in one lets the energy of those days move the capacity between them:
# with the example's constants the capacity never binds, so that A to D
# would take no part.
silting_up_own_constants='0.12 0.3 0.52 -0.64 0.4 -1.03 0.7 -0.19'
mode_silting_up_parameters() {
  silting_method "$1" 2 && silting_constants "$1" $silting_up_own_constants && silting_grids_every_step "$1"
}
check_silting_up_parameters() { check_silting_up $silting_up_own_constants; }
sibling_silting_up_parameters=silting_up_defaults
# Method 3: the expressions; C_v twice the built-in one, as method 2 with
# E = 0.026 computes it. The other expressions are the built-in formulas, so
# every output of the module is that of method 2 with these constants: the
# disposition of every step, and the grids the run writes of the disposition
# (run mean), the direct runoff (run sum: none, as in the example, but a
# capacity that binds gives some), and, at its end, the rain energy (its
# formula, the cover of residue and leaves, the minimum pause), the pause and
# the days since the tillage.
mode_silting_up_expressions() { silting_method "$1" 3 && double_z "$1"; }
silting_parameters_double_cv() { silting_method "$1" 2 && silting_constants "$1" 65 12.2 0.52 -0.64 0.026 -1.03 0.7 -0.19; }
check_silting_up_expressions() {
  local ref
  ref=$(reference_run silting_parameters_double_cv silting_parameters_double_cv) &&
    expect_positive siltingup_disposition.stat &&
    same_table "$ref" siltingup_disposition.stat "the disposition is not that of the constants with E = 0.026" &&
    same_grids "$ref" "the grids of the silting-up are not those of the constants with E = 0.026" siltingup_disposition.mit \
      direct_runoff_siltingup.sum kinetic_energy.asc rain_pause.asc time_since_tillage.asc
}
sibling_silting_up_expressions=silting_up_defaults
# same_grids REFERENCE WHAT FILE...: each binary double grid FILE holds the
# cells of that of REFERENCE, within 1e-9 of their size: the expressions are
# evaluated in another order than the built-in formulas, which moves a value
# by some units of its last digit, while a constant or a rule changed moves it
# by far more. Some cell of the rain energy must hold energy, or its formula
# takes no part.
same_grids() {
  local out
  out=$(python3 - "$@" 2>&1 <<'PY'
import os, sys
from grid_files import read_doubles
ref, names = sys.argv[1], sys.argv[3:]
for name in names:
    here, there = read_doubles(name), read_doubles(os.path.join(ref, name))
    if here is None or there is None or len(here) != len(there):
        sys.exit(f"{name}: no binary double grid of the same size here and in {ref}")
    for a, b in zip(here[12:], there[12:]):
        if abs(a - b) > 1e-9 * max(1.0, abs(a), abs(b)):
            sys.exit(f"{name}: a cell holds {a}, not {b}")
    if name == "kinetic_energy.asc" and max(here[12:]) <= 0:
        sys.exit(f"{name}: no cell holds rain energy")
PY
) || mode_fail "$2: $out"
}

# Heat transfer in the soil ----------------------------------------------------
# The three schemes take one heat step a day, so that the first day's profile
# is one step of the scheme from the start profile, which each check computes
# for every cell: one internal water step (the shortest dynamic step a day)
# and heat steps neither shorter nor longer than the day. The lower boundary
# lies at 5 degC - 0.01 K/m times the surface's height, some degrees below
# the air of the first day, so that the layers move apart, and cold enough
# that layers of both soils freeze: the freezing curve of each soil (its
# alpha, n and residual water content) and the ice then take part.
heat_method() {
  set_line "$1" "11 method of heat transfer modelling: implicit conduction, no heat carried by the water" "$2 method of heat transfer modelling"
}
heat_one_step_a_day() { # heat_one_step_a_day FILE METHOD
  heat_method "$1" "$2" &&
    set_line "$1" "12 dTModLowBoundBase: temperature below the column at sea level (degC)" "5 dTModLowBoundBase" &&
    set_line "$1" "-0.007 dTModLapseRate: its change with height (K/m)" "-0.01 dTModLapseRate" &&
    set_line "$1" "60 dTModShortestStep: shortest heat step (s)" "86400 dTModShortestStep" &&
    set_line "$1" "1800 dTModLongestStep: longest heat step (s)" "86400 dTModLongestStep" &&
    set_line "$1" "900 minimum dynamic time step in seconds" "86400 minimum dynamic time step in seconds" &&
    temperature_every_step "$1"
}
# The implicit schemes also write the water fluxes across the layers' bounds
# every step (q_do_YYYYMMDD.000), which carry heat in method 12.
water_flux_every_step() {
  awk '$0 == "q_down.stack q_unten grid or stack file" { print; getline; print "2 its writecode: every step"; next } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1" && expect_in "$1" "^2 its writecode: every step$"
}
# check_heat_step SCHEME: the temperatures of every cell and layer on each of
# the four days are one step of 86400 s of SCHEME (explicit, implicit or
# implicit_water) from the profile of the day before, computed here with the
# mode's own values (those of the example's soil table and [heat_transfer]
# and of the set-up above). The first day starts from the start profile: the
# lower boundary T_lb = 5 - 0.01 z from the surface height z, and a T_lb +
# (1 - a) T_air at the layer centres (a their depth over the soil's). A
# layer's liquid share and its slope come from the soil's freezing curve
# (van Genuchten with 1.22 m of suction a degree, shifted by the water
# content); its conductivity from the day's water content (saturated, or the
# mix of soil, water, ice and air), its heat capacity from the water, the
# ice, the dry soil and the latent heat of the freezing water; the n-factor
# is 1. The explicit step: the fluxes between the neighbours, the change
# t / (dz C) (q[j] - q[j-1]), and the limiter that keeps a layer within its
# neighbours' old temperatures. The implicit step: the tridiagonal system of
# k = 2 t / (dz C) with the air above and T_lb below, solved by elimination;
# with the water, a downward flux into a layer and an upward one from below
# (the day's q_do, m/s) carry 4187000 J/(m3 K) times the flux at the
# temperature they come from. The thaw depth of every cell and day is where
# the run's profile of the layer centres last crosses, downwards, the
# temperature at which the soil's liquid share falls to 0.5 (the frozen share
# of [heat_transfer], on the unshifted curve, from -0.02 degC in steps of
# 0.01 K), interpolated between the centres; the whole column when even its
# lowest layer lies above it. The tolerances, 1e-9 K and 1e-9 m, lie far
# below what any of these values moves.
check_heat_step() {
  expect_file soil_20120104.000 && expect_file temperature_20120104.000 || return 1
  python3 - "$1" >heat_check.txt 2>&1 <<'PY' || mode_fail "$(cat heat_check.txt)"
import struct, sys
scheme = sys.argv[1]
base, lapse, seconds, n_factor = 5.0, -0.01, 86400, 1.0
lam_water, lam_ice, lam_air, c_water, rho_water, c_ice0, c_ice20 = 0.5562, 2.33, 0.0262, 4187.0, 1000.0, 2090.0, 1940.0
latent, suction_a_degree, carried, frozen_share = 334000.0, 1.22, 4187000.0, 0.5
# The soil table's loam (5) and sandy loam (9): theta_sat, theta_res, alpha,
# n, the dry soil's conductivity, density and heat capacity, the layers'
# thickness.
soils = {5: (0.43, 0.078, 3.6, 1.56, 1.6, 1450, 840, 0.15), 9: (0.41, 0.065, 7.5, 1.89, 2.2, 1550, 800, 0.15)}
N, T_MIN = 1000, -10.0
def freezing_curve(alpha, n):
    """The liquid share and its slope at 0, -0.01, ... -10 degC, and the
    shift of the temperature by the relative water content."""
    m, dT = 1 - 1 / n, T_MIN / N
    share, slope, top, peak = [1.0] + [0.0] * N, [0.0] * (N + 1), 0.0, 0.0
    for i in range(1, N + 1):
        a = abs(suction_a_degree * (i * dT)) * alpha
        share[i] = (1.0 / (1.0 + a ** n)) ** m
        slope[i] = m * n * alpha * suction_a_degree * a ** (n - 1.0) * (1.0 + a ** n) ** (-m - 1.0)
        if slope[i] > top:
            top, peak = slope[i], i * dT
    c1, c2 = 1.15 + 0.15, 1.15 - 1
    c3, shift = c1 - 1, [0.0] * (N + 1)
    for i in range(N + 1):
        y, ty = (1.0 / N) * i * top, T_MIN
        if slope[N] < y:
            j = N - 1
            while j > 0 and slope[j] < y:
                j -= 1
            span = slope[j] - slope[j + 1]
            f = (y - slope[j + 1]) / span if span != 0 else 1.0
            ty = dT * (j * f + (j + 1) * (1 - f))
        if ty < peak:
            shift[i] = ty - 1.15 * peak if ty < c1 * peak else ty - peak * (1 + (ty - peak) * c2 / (peak * c3))
    return share, slope, shift
curves = {code: freezing_curve(s[2], s[3]) for code, s in soils.items()}
def on_curve(values, shift, ts, tr, T, th):
    c = (th - tr) / (ts - tr) * N
    k = int(c)
    e = abs(shift[0]) if not c > -1 else abs(shift[N]) if c >= N else abs(shift[k + 1] * (c - k) + shift[k] * (1 - (c - k)))
    if T + e >= 0:
        return None
    a = (T + e) * N / T_MIN
    j = N - 1 if int(a) >= N else max(int(a), 0)
    return values[j] * (1 - (a - j)) + values[j + 1] * (a - j)
def liquid_share(curve, ts, tr, T, th):
    if T > 0 or T <= T_MIN:
        return 1.0 if T > 0 else 0.0
    share = on_curve(curve[0], curve[2], ts, tr, T, th)
    return 1.0 if share is None else share
def share_slope(curve, ts, tr, T, th):
    if T > 0 or T < T_MIN:
        return 0.0
    slope = on_curve(curve[1], curve[2], ts, tr, T, th)
    return 0.0 if slope is None else slope
def explicit(n, dz, lam, heat, old, ta, lower, flux):
    q = [-2 * lam[1] / dz * (ta - old[1])] + [lam[j] * (old[j] - old[j + 1]) / -dz for j in range(1, n)] + \
        [-2 * lam[n] / dz * (old[n] - lower)]
    new = old[:]
    for j in range(n, 0, -1):
        t = old[j] + seconds / (dz * heat[j]) * (q[j] - q[j - 1])
        below, above = old[j + 1] if j < n else lower, old[j - 1] if j > 1 else ta
        if q[j - 1] >= 0 and q[j] >= 0:
            t = min(t, below)
        elif q[j - 1] >= 0:
            t = max(t, min(below, above))
        elif q[j] >= 0:
            t = min(t, max(below, above))
        else:
            t = min(t, above)
        new[j] = t
    return new
def implicit(n, dz, lam, heat, old, ta, lower, flux):
    a, b, c, d = ([0.0] * (n + 1) for _ in range(4))
    for j in range(1, n + 1):
        k, cw = 2 * seconds / (dz * heat[j]), carried * seconds / (dz * heat[j])
        a[j] = 0.0 if j == 1 else -lam[j - 1] * k / (2 * dz)
        c[j] = 0.0 if j == n else -lam[j] * k / (2 * dz)
        top, bottom = (lam[1] * k / dz if j == 1 else 0.0), (lam[n] * k / dz if j == n else 0.0)
        if flux is not None and flux[j - 1] < 0:
            if j == 1:
                top -= flux[0] * cw
            else:
                a[j] += flux[j - 1] * cw
        if flux is not None and flux[j] > 0:
            if j == n:
                bottom += flux[n] * cw
            else:
                c[j] -= flux[j] * cw
        b[j] = 1 - a[j] - c[j] + top + bottom
        d[j] = old[j] + top * ta + bottom * lower
    for j in range(2, n + 1):
        m = a[j] / b[j - 1]
        b[j] -= c[j - 1] * m
        d[j] -= m * d[j - 1]
    new = [0.0] * (n + 1)
    new[n] = d[n] / b[n]
    for j in range(n - 1, 0, -1):
        new[j] = (d[j] - c[j] * new[j + 1]) / b[j]
    return new
def values(name):
    data = open(name, "rb").read()
    return int(struct.unpack("<12d", data[:96])[11]) + 1, struct.unpack(f"<{(len(data) - 96) // 8}d", data[96:])
def ascii(name):
    return [float(v) for line in open(name).read().split("\n")[6:] for v in line.split()]
def thaw_temperature(share):
    """The first temperature of the curve (from -0.02 degC) whose liquid share is no more than the frozen share."""
    k = 2
    while k < N and share[k] > frozen_share:
        k += 1
    return k * T_MIN / N
def thaw_depth(T, thaw, n, dz, lower):
    """Where the profile of the layer centres crosses the thaw temperature
    downwards, the last crossing (m, negative below the surface); the whole
    column when its lowest layer is above it and the boundary no colder."""
    depth, centre = 0.0, [-(j - 0.5) * dz for j in range(n + 1)]
    for j in range(1, n):
        if T[j] > thaw >= T[j + 1]:
            depth = centre[j] + (thaw - T[j]) * (centre[j + 1] - centre[j]) / (T[j + 1] - T[j])
    return -n * dz if T[n] > thaw and lower >= T[n] else depth
step = explicit if scheme == "explicit" else implicit
height, codes = ascii("elevation.asc"), ascii("soil_types.asc")
thaw = {code: thaw_temperature(curves[code][0]) for code in soils}
worst, moved, carried_moved, cells, frozen = 0.0, 0.0, 0.0, 0, {code: 0 for code in soils}
thaw_worst, crossings = 0.0, 0
for day in (1, 2, 3, 4):
    air = values(f"temperature_2012010{day}.000")[1]
    levels, theta = values(f"thet_2012010{day}.000")
    got = values(f"soil_2012010{day}.000")[1]
    depths = values(f"thaw_depth_2012010{day}.000")[1]
    before = values(f"soil_2012010{day - 1}.000")[1] if day > 1 else None
    fluxes = values(f"q_do_2012010{day}.000")[1] if scheme == "implicit_water" else None
    for cell, code in enumerate(codes):
        if int(code) not in soils or air[cell] == -9999:
            continue
        (ts, tr, _, _, dry_lambda, density, dry_capacity, dz), n, ta = soils[int(code)], levels - 1, air[cell]
        lower = base + lapse * height[cell]
        if before is None:
            old = [lower] + [(j - 0.5) / n * lower + (1 - (j - 0.5) / n) * ta for j in range(1, n + 1)]
        else:
            old = [lower] + list(before[cell * levels + 1:(cell + 1) * levels])
        th = theta[cell * levels:(cell + 1) * levels]
        lam, heat = [0.0] * (n + 1), [0.0] * (n + 1)
        for j in range(1, n + 1):
            T = old[j]
            f = liquid_share(curves[int(code)], ts, tr, T, th[j])
            frozen[int(code)] += f < 1
            ice = 0.0 if f >= 0.99 else (1 - f) * th[j]  # a share of 0.99 counts as all liquid
            if ts - th[j] < 0.01:
                lam[j] = dry_lambda ** (1 - ts) * (lam_water ** ts if f >= 0.99 else lam_water ** (f * th[j]) * lam_ice ** ice)
            else:
                e = th[j] + 1 - ts
                lam[j] = (ts - th[j]) * lam_air + e * dry_lambda ** ((1 - ts) / e) * lam_water ** (f * th[j] / e) * lam_ice ** (ice / e)
            c_ice = c_ice0 if T >= 0 else c_ice20 if T < -20 else (T / 20 + 1) * c_ice0 + (T / -20) * c_ice20
            freezing = latent * rho_water * (th[j] - tr) * share_slope(curves[int(code)], ts, tr, T, th[j]) if th[j] > tr else 0.0
            heat[j] = th[j] * rho_water * (f * c_water + (1 - f) * c_ice) + density * dry_capacity + freezing
        flux = fluxes[cell * levels:(cell + 1) * levels] if fluxes is not None else None
        new = step(n, dz, lam, heat, old, n_factor * ta, lower, flux)
        if flux is not None:
            still = implicit(n, dz, lam, heat, old, n_factor * ta, lower, None)
            carried_moved = max(carried_moved, max(abs(new[j] - still[j]) for j in range(1, n + 1)))
        worst = max(worst, max(abs(got[cell * levels + j] - new[j]) for j in range(1, n + 1)))
        moved = max(moved, max(abs(new[j] - old[j]) for j in range(1, n + 1)))
        profile = got[cell * levels:(cell + 1) * levels]
        depth = thaw_depth(profile, thaw[int(code)], n, dz, lower)
        thaw_worst = max(thaw_worst, abs(depths[cell] - depth))
        crossings += -n * dz < depth < 0
        cells += 1
if cells == 0 or moved < 0.005 or worst > 1e-9:
    raise SystemExit(f"{cells} cells of four days: the soil temperatures lie up to {worst} K from one {scheme} step "
                     f"of the day before (which moves a layer by up to {moved} K)")
if min(frozen.values()) == 0:
    raise SystemExit(f"frozen layers of each soil over four days: {frozen}; a soil none of whose layers freezes leaves "
                     "its freezing curve, the ice and the latent heat out")
if thaw_worst > 1e-9 or crossings == 0:
    raise SystemExit(f"the thaw depths lie up to {thaw_worst} m from where the run's profiles cross the thaw temperature "
                     f"of a liquid share of {frozen_share} ({crossings} cells of four days cross it within the column)")
if fluxes is not None and carried_moved < 1e-6:
    raise SystemExit(f"the water carries up to {carried_moved} K only: nothing shows its heat")
PY
}
mode_heat_explicit() { heat_one_step_a_day "$1" 10; }
check_heat_explicit() { check_heat_step explicit; }
sibling_heat_explicit=heat_implicit_water
mode_heat_implicit() { heat_one_step_a_day "$1" 11 && water_flux_every_step "$1"; }
check_heat_implicit() { check_heat_step implicit; }
sibling_heat_implicit=heat_implicit_water
mode_heat_implicit_water() { heat_one_step_a_day "$1" 12 && water_flux_every_step "$1"; }
check_heat_implicit_water() { check_heat_step implicit_water; }
sibling_heat_implicit_water=heat_implicit
mode_heat_off() { set_line "$1" "1 heat transfer model on" "0 heat transfer model off"; }
check_heat_off() { [ ! -e soil_temperature.stack ] || mode_fail "the soil temperature was written without the heat model"; }
sibling_heat_off=heat_implicit

# Dynamic phenology -------------------------------------------------------------
# The deciduous forest (layer 1 of the cells of code 100) takes land-use
# method 4, 5 or 6 with days and temperatures that make its start fall in the
# four days in some cells and not in others. The run writes the daily
# temperature grids and, at its end, the phenology grids of layer 1;
# tests/app/modes/phenology_check.py advances the mode's entry's model from
# those temperatures and compares every forest cell (with method 5 also the
# leaf area and the root depth that follow the forcing sum each day).
# forest_entry FILE: the body of the forest's entry becomes standard input.
forest_entry() {
  local body
  body=$(cat)
  BODY=$body awk '$0 == "30 deciduous_forest { method = DynamicPhenology_1;" { print ENVIRON["BODY"]; skip = 1; next }
    skip && $0 == "}" { skip = 0; next } !skip { print }' "$1" >"$1.new" && mv "$1.new" "$1" &&
    grep -q -F "30 deciduous_forest { method = DynamicPhenology_" "$1" || mode_fail "no forest entry in $1"
}
phenology_outputs() {
  temperature_every_step "$1" &&
    add_standard_grid "$1" "forcing.asc SumOfForcingUnits1 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 3 outname = forcing.bin" &&
    add_standard_grid "$1" "pheno_start.asc Pheno_start1 readcode = 0 defaultValue = -1 fillcode = 0 writecode = 3 outname = pheno_start.bin" &&
    add_standard_grid "$1" "chilling.asc SumOfChillingUnits1 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 3 outname = chilling.bin" &&
    add_standard_grid "$1" "fstar.asc FStar_ForcingThreshold1 readcode = 0 defaultValue = -1 fillcode = 0 writecode = 3 outname = fstar.bin" &&
    add_standard_grid "$1" "leaf_fall.asc StartDayOfLeaveFall readcode = 0 defaultValue = 0 fillcode = 0 writecode = 3 outname = leaf_fall.bin"
}
# check_phenology ENTRY: the phenology grids of this run are those that the
# forest entry ENTRY (the mode's own) computes from this run's temperatures.
check_phenology() {
  local out
  out=$(python3 "$modes_dir/phenology_check.py" - <<<"$1" 2>&1) || mode_fail "the phenology of the forest: $out"
}
# Method 4: chilling units on days 1 and 2 (between -10 and 30 deg C, best at
# 20) set the threshold F* = 40 exp(-0.5 CU) on day 2; the sigmoid forcing
# above -20 deg C from day 3 on starts the vegetation when it passes F*. A
# chilling sum of 0 known at the start ends the start preset of method 1.
forest_chilling_threshold='30 deciduous_forest { method = DynamicPhenology_2;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 4.5;
  JulDays = 60 -1 30 290 320;
  F* = 150; DP1_t1_dorm = 60; DP1_T_Bf = 0; JDReset_TStart = 300; maxStartJDforDP1 = 160;
  DP2_t0_dorm = 300; DP2_t1_dorm = 3; DP2_T_Bf = -20; DP2_T_Bc = 20; DP2_Par_a = 40; DP2_Par_b = -0.5;
  DP2_Offset_1 = -10; DP2_Offset_2 = 30;
  Albedo = 0.15 0.15 0.15 0.15 0.15;
  rsc = 150 120 70 70 150;
  LAI = 0.5 0.5 5.0 5.0 0.5;
  Z0 = 1.0 1.0 1.5 1.5 1.0;
  VCF = 0.7 0.7 0.9 0.9 0.7;
  RootDepth = 0.8 0.8 1.0 1.0 0.8;
  AltDep = 0.01 0 0 -0.01 -0.01;
}'
mode_phenology_chilling_threshold() { phenology_outputs "$1" && forest_entry "$1" <<<"$forest_chilling_threshold"; }
check_phenology_chilling_threshold() { check_phenology "$forest_chilling_threshold"; }
sibling_phenology_chilling_threshold=phenology_chilling_days_leaf_fall
# The lists of an entry of four fix points, without altitude shift.
forest_four_fix_points='  Albedo = 0.15 0.15 0.15 0.15;
  rsc = 150 70 70 150;
  LAI = 0.5 5.0 5.0 0.5;
  Z0 = 1.0 1.5 1.5 1.0;
  VCF = 0.7 0.9 0.9 0.7;
  RootDepth = 0.8 1.0 1.0 0.8;
  AltDep = 0 0 0 0;
}'
# Method 5: stages reached by degree days above -10 deg C (the sum restarts on
# 1 January): stage 2 at a sum of 40, stage 3 at 2000. The leaf area and the
# roots differ from stage to stage, so that the interpolation by the sum
# between the threshold reached last and the next one shows in them.
forest_degree_day_stages='30 deciduous_forest { method = DynamicPhenology_3;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 4.5;
  JulDays = 1 100 200 366;
  ForcingThreshold = -1 40 2000 -1;
  DP1_t1_dorm = 60; DP1_T_Bf = -10; JDReset_TStart = 300; maxStartJDforDP1 = 160;
'
forest_degree_day_stages+=${forest_four_fix_points/LAI = 0.5 5.0/LAI = 0.5 3.0}
forest_degree_day_stages=${forest_degree_day_stages/RootDepth = 0.8 1.0/RootDepth = 0.8 0.9}
# Every value that follows the stages is written: the cover, the roughness
# and the canopy resistance of layer 1 at the end and as the run's mean, and
# every day the albedo with the snow pack that decides whether it is the
# land use's.
mode_phenology_degree_day_stages() {
  phenology_outputs "$1" && forest_entry "$1" <<<"$forest_degree_day_stages" &&
    add_standard_grid "$1" "vegetation_coverage_degree1.asc vegetation_coverage_degree1 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 53" \
      "RoughnessLength1.asc RoughnessLength1 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 53" \
      "SurfaceCanopyResistance1.asc SurfaceCanopyResistance1 readcode = 0 defaultValue = 0 fillcode = 0 writecode = 53" &&
    set_line "$1" "albedo.asc albedo readcode = 0 defaultValue = 0.2 fillcode = 0" \
      "albedo.asc albedo readcode = 0 defaultValue = 0.2 fillcode = 0 writecode = 2 outname = albedo_written.asc" &&
    awk '{ print } $0 == "snow_total.asc snow water equivalent" { getline; print "2 its writecode: every day and at the end of the run"; ++n }
      END { exit n != 1 }' "$1" >"$1.new" && mv "$1.new" "$1"
}
check_phenology_degree_day_stages() { check_phenology "$forest_degree_day_stages"; }
sibling_phenology_degree_day_stages=phenology_chilling_days_leaf_fall
# Method 6: days at or below 7 deg C count as chilling days; from day 2 on
# F* = 18 - 3 ln(CU); the forcing above -10 deg C from day 3 on starts the
# vegetation (fix point 1) when it passes F*, fix point 2 follows 30 days
# later; from day 4 on the leaves fall at once on started cells (the leaf-fall
# fix point 1 lies before the day).
forest_chilling_days_leaf_fall='30 deciduous_forest { method = DynamicPhenology_4;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 4.5;
  JulDays = -1 30 290 320;
  F* = 150; DP1_t1_dorm = 60; DP1_T_Bf = 0; JDReset_TStart = 300; maxStartJDforDP1 = 160;
  DP4_t0_dorm = 300; DP4_t1_dorm = 3; DP4_T0 = 7; DP4_T1 = -10; DP4_Par_a = 18; DP4_Par_b = -3;
  DP4_T_xylstop = 5; DP4_t_xs1 = 4; DP4_SPSLF = 1;
'"$forest_four_fix_points"
mode_phenology_chilling_days_leaf_fall() { phenology_outputs "$1" && forest_entry "$1" <<<"$forest_chilling_days_leaf_fall"; }
check_phenology_chilling_days_leaf_fall() { check_phenology "$forest_chilling_days_leaf_fall"; }
sibling_phenology_chilling_days_leaf_fall=phenology_chilling_threshold

# The phenology's sums and start days live in grids of the set-up, which
# these modes declare as standard grids created with their default value
# (readcode 0): the second leg starts them anew, as its control file says,
# and the stages (with method 5 the leaf area, the roots, the cover, the
# roughness, the canopy resistance, the albedo and the water that follows
# them) differ. A continued run reads them back with readcode 1.
continue_excludes_phenology_chilling_threshold='^(chilling\.bin|forcing\.bin|fstar\.bin|pheno_start\.bin)$'
continue_excludes_phenology_degree_day_stages='^(MultipleStartTimes1_End|RoughnessLength1\.asc|SurfaceCanopyResistance1\.asc|albedo_written\.asc|albedo_written_20120103\.000|albedo_written_20120104\.000|baseflow\.asc|baseflow_20120103\.000|baseflow_20120104\.000|chl1grou\.asc|chlgrou1\.sta|chlunsat\.asc|etp\.stat|etp_Layer_1\.stat|etp_Layer_2\.stat|etr\.stat|etr_Layer_1\.stat|etr_Layer_2\.stat|forcing\.bin|groundwater_distance\.asc|gw_balance\.asc|gw_flow_x\.asc|gw_flow_y\.asc|gw_heads\.asc|gw_heads_old\.asc|hydraulic_heads\.stack|interception_evaporation\.stat|interception_evaporation_Layer_1\.stat|interception_evaporation_Layer_2\.stat|interception_storage\.asc|interception_storage\.stat|interception_storage_Layer_1\.asc|interception_storage_Layer_1\.stat|interception_storage_Layer_2\.asc|interception_storage_Layer_2\.stat|leaf_area_index1\.asc|root_depth1\.asc|soil_20120103\.000|soil_20120104\.000|soil_temperature\.stack|thet_20120103\.000|thet_20120104\.000|theta\.stack|theta_in_groundwater_level\.asc|throughfall\.stat|throughfall_Layer_1\.stat|throughfall_Layer_2\.stat|vegetation_coverage_degree1\.asc)$'
continue_excludes_phenology_chilling_days_leaf_fall='^(chilling\.bin|forcing\.bin|fstar\.bin|pheno_start\.bin)$'
