# The evapotranspiration methods, the interception methods, the silting-up
# methods, the heat-transfer methods of the soil and the dynamic phenology of
# the land-use table (methods 4 to 6; 1 to 3 are the example's own). A check
# compares the mode's tables with reference runs (one process, once per
# group): the run with an input that the method must ignore changed, or runs
# between which the method's formula fixes a linear relation (table_checks.sh).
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
# differs_from_mode MODE FILE...: each FILE differs from that of MODE's run.
differs_from_mode() {
  local ref f
  ref=$(reference_run "mode_$1" "mode_$1") || return 1
  shift
  for f in "$@"; do differs_from "$ref" "$f" "the $f" || return 1; done
}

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
# Stores of 5 mm per unit of leaf area: full enough that the potential rate,
# not the store, limits the evaporation.
interception_method() {
  set_line "$1" "1 method for interception (1: after snow, evaporating at the potential transpiration)" "$2 method for interception" &&
    set_line "$1" "0.2 parameter interception storage maximum water layer thickness (mm per unit of LAI)" "5 maximum water layer thickness"
}
# The evaporation of methods 1 and 11 follows the potential transpiration,
# whose canopy resistance rsc the forest and the wheat double here; that of
# methods 2 and 12 follows the potential interception evaporation, whose
# resistance rs_interception (20 s/m unless given) they set to 100. Each
# method ignores the other's resistance, so its evaporation equals that of the
# run with that resistance changed.
canopy_resistance_doubled() {
  set_line "$1" "  rsc = 150 120 70 70 150;" "  rsc = 300 240 140 140 300;" &&
    set_line "$1" "  rsc = 120 80 60 100 120;" "  rsc = 240 160 120 200 240;"
}
interception_resistance_set() {
  set_line "$1" "  rsc = 150 120 70 70 150;" "  rsc = 150 120 70 70 150; rs_interception = 100 100 100 100 100;" &&
    set_line "$1" "  rsc = 120 80 60 100 120;" "  rsc = 120 80 60 100 120; rs_interception = 100 100 100 100 100;"
}
interception_1_resistance() { interception_method "$1" 1 && interception_resistance_set "$1"; }
interception_2_canopy() { interception_method "$1" 2 && canopy_resistance_doubled "$1"; }
interception_11_resistance() { interception_method "$1" 11 && interception_resistance_set "$1"; }
interception_12_canopy() { interception_method "$1" 12 && canopy_resistance_doubled "$1"; }
# evaporation_as_in SETUP WHAT: the interception evaporation equals that of
# the run of SETUP.
evaporation_as_in() {
  local ref
  ref=$(reference_run "$1" "$1") && expect_positive interception_evaporation.stat &&
    same_table "$ref" interception_evaporation.stat "$2"
}
mode_interception_potential_transpiration() { interception_method "$1" 1; }
check_interception_potential_transpiration() {
  evaporation_as_in interception_1_resistance "the evaporation follows the interception resistance"
}
sibling_interception_potential_transpiration=interception_potential_interception
mode_interception_potential_interception() { interception_method "$1" 2; }
check_interception_potential_interception() {
  evaporation_as_in interception_2_canopy "the evaporation follows the canopy resistance"
}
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
check_interception_before_snow_potential_transpiration() {
  evaporation_as_in interception_11_resistance "the evaporation follows the interception resistance" &&
    snow_input_below_precipitation
}
sibling_interception_before_snow_potential_transpiration=interception_potential_transpiration
mode_interception_before_snow_potential_interception() { interception_method "$1" 12; }
check_interception_before_snow_potential_interception() {
  evaporation_as_in interception_12_canopy "the evaporation follows the canopy resistance" &&
    snow_input_below_precipitation
}
sibling_interception_before_snow_potential_interception=interception_before_snow_potential_transpiration

# Silting-up -------------------------------------------------------------------
silting_method() {
  set_line "$1" "3 method: the formulas of SiltingUpExpressions below" "$2 method" &&
    set_line "$1" "siltingup_disposition.stat 0 statistics of the disposition and its code (0: none)" \
      "siltingup_disposition.stat 2001 statistics of the disposition"
}
# The built-in constants of method 2 after A to D (I_0, I_inf), with E to H
# (C_v) given as arguments.
silting_constants() {
  set_line "$1" "0 read the state grids (0: they start from 0)" "0 read the state grids (0: they start from 0)
65 parameter A for method 2 (I_0)
12.2 parameter B for method 2 (I_inf)
0.52 parameter C for method 2 (I_inf)
-0.64 parameter D for method 2 (I_inf)
$2 parameter E for method 2 (C_v)
-1.03 parameter F for method 2 (C_v)
0.7 parameter G for method 2 (C_v)
-0.19 parameter H for method 2 (C_v)"
}
double_z() {
  set_line "$1" "  Z = 0.013 * (100*L)^(-1.03) * K^0.7 * (O + (O <= 0))^(-0.19) * (O > 0);" \
    "  Z = 0.026 * (100*L)^(-1.03) * K^0.7 * (O + (O <= 0))^(-0.19) * (O > 0);"
}
# Method 1: the built-in formulas with their own constants. Its section keeps
# expressions with twice the C_v of the built-in one, which it must ignore;
# its disposition is that of the built-in formulas written as expressions
# (the example's own, method 3).
# The built-in formulas are the example's expressions, so every output but the
# disposition table the mode switches on is the plain example's: its check is
# not run on the plain example.
plain_modes+=(silting_up_defaults)
mode_silting_up_defaults() { silting_method "$1" 1 && double_z "$1"; }
silting_builtin_expressions() { silting_method "$1" 3; }
check_silting_up_defaults() {
  local ref
  ref=$(reference_run silting_builtin_expressions silting_builtin_expressions) &&
    expect_positive siltingup_disposition.stat &&
    same_table "$ref" siltingup_disposition.stat "the disposition is not that of the built-in formulas"
}
sibling_silting_up_defaults=silting_up_expressions
# Method 2: the same formulas with the constants of the section; E = 0 leaves
# no disposition, where the built-in constants give one.
mode_silting_up_parameters() { silting_method "$1" 2 && silting_constants "$1" 0; }
check_silting_up_parameters() { expect_zero siltingup_disposition.stat; }
sibling_silting_up_parameters=silting_up_defaults
# Method 3: the expressions; C_v twice the built-in one, as method 2 with
# E = 0.026 computes it.
mode_silting_up_expressions() { silting_method "$1" 3 && double_z "$1"; }
silting_parameters_double_cv() { silting_method "$1" 2 && silting_constants "$1" 0.026; }
check_silting_up_expressions() {
  local ref
  ref=$(reference_run silting_parameters_double_cv silting_parameters_double_cv) &&
    expect_positive siltingup_disposition.stat &&
    same_table "$ref" siltingup_disposition.stat "the disposition is not that of the constants with E = 0.026"
}
sibling_silting_up_expressions=silting_up_defaults

# Heat transfer in the soil ----------------------------------------------------
# The three schemes give three different temperature profiles; the checks of
# the implicit schemes require the profile of their own scheme to differ from
# the other two, that of the explicit scheme computes its first step.
heat_method() {
  set_line "$1" "11 method of heat transfer modelling: implicit conduction, no heat carried by the water" "$2 method of heat transfer modelling"
}
# profile_differs_from MODE...: the soil temperatures differ from those of
# each MODE's run (heat_implicit: the plain example).
profile_differs_from() {
  local other
  expect_file thaw_depth.stat || return 1
  for other in "$@"; do
    if [ "$other" = heat_implicit ]; then
      differs_from_plain soil_temperature.stack "the soil temperatures of the implicit scheme" || return 1
    else
      differs_from_mode "$other" soil_temperature.stack || return 1
    fi
  done
}
# One explicit heat step a day, so that the first day's profile is one step
# from the start profile: one internal water step (the shortest dynamic step
# a day) and heat steps neither shorter nor longer than the day. The lower
# boundary lies at 20 degC - 0.01 K/m times the surface's height, some degrees
# above the air of the first day, so that the layers move apart.
mode_heat_explicit() {
  heat_method "$1" 10 &&
    set_line "$1" "12 dTModLowBoundBase: temperature below the column at sea level (degC)" "20 dTModLowBoundBase" &&
    set_line "$1" "-0.007 dTModLapseRate: its change with height (K/m)" "-0.01 dTModLapseRate" &&
    set_line "$1" "60 dTModShortestStep: shortest heat step (s)" "86400 dTModShortestStep" &&
    set_line "$1" "1800 dTModLongestStep: longest heat step (s)" "86400 dTModLongestStep" &&
    set_line "$1" "900 minimum dynamic time step in seconds" "86400 minimum dynamic time step in seconds" &&
    temperature_every_step "$1"
}
# The first day's temperatures of every cell and layer are one explicit step
# of 86400 s from the start profile, computed here: the lower boundary T_lb =
# 20 - 0.01 z from the surface height z; the start profile a T_lb + (1 - a)
# T_air at the layer centres (a their depth over the soil's); the
# conductivity of the day's water content (saturated, or the mix of soil,
# water and air), the heat capacity of water and dry soil (every layer stays
# above 0 degC: liquid, without latent heat), the n-factor 1; the fluxes
# between the neighbours, the change t / (dz C) (q[j] - q[j-1]), and the
# limiter that keeps a layer within its neighbours' old temperatures.
check_heat_explicit() {
  expect_file soil_20120101.000 && expect_file temperature_20120101.000 || return 1
  python3 - >heat_check.txt 2>&1 <<'PY' || mode_fail "$(cat heat_check.txt)"
import re, struct
base, lapse, seconds, water, capacity, air_lambda = 20.0, -0.01, 86400, 0.5562, 4187 * 1000, 0.0262
def values(name):
    data = open(name, "rb").read()
    header = struct.unpack("<12d", data[:96])
    return int(header[0]), int(header[11]) + 1, struct.unpack(f"<{(len(data) - 96) // 8}d", data[96:])
def ascii(name):
    return [float(v) for line in open(name).read().split("\n")[6:] for v in line.split()]
soils = {}
for code, keys in re.findall(r"^(\d+) \w+ \{ method = MultipleHorizons;(.*)\}", open("example.ctl").read(), re.M):
    soils[int(code)] = {name: float(v) for name, v in re.findall(r"(\w+) = ([-\d.e]+)", keys)}
height, codes = ascii("elevation.asc"), ascii("soil_types.asc")
_, _, air = values("temperature_20120101.000")
_, levels, theta = values("thet_20120101.000")
_, _, got = values("soil_20120101.000")
worst, moved, cells = 0.0, 0.0, 0
for cell, code in enumerate(codes):
    if int(code) not in soils or air[cell] == -9999:
        continue
    s, n, ta = soils[int(code)], levels - 1, air[cell]
    dz, ts = s["thickness"], s["theta_sat"]
    lower = base + lapse * height[cell]
    old = [lower] + [(j - 0.5) / n * lower + (1 - (j - 0.5) / n) * ta for j in range(1, n + 1)]
    th = theta[cell * levels:(cell + 1) * levels]
    lam, heat = [0.0] * (n + 1), [0.0] * (n + 1)
    for j in range(1, n + 1):
        if min(old[j], ta, lower) <= 0:
            raise SystemExit(f"cell {cell}: a layer at or below 0 degC, the set-up leaves the frozen soil out")
        if ts - th[j] < 0.01:
            lam[j] = s["DryThermalConduct"] ** (1 - ts) * water ** ts
        else:
            e = th[j] + 1 - ts
            lam[j] = (ts - th[j]) * air_lambda + e * s["DryThermalConduct"] ** ((1 - ts) / e) * water ** (th[j] / e)
        heat[j] = th[j] * capacity + s["DryDensity"] * s["DryHeatCapacity"]
    q = [-2 * lam[1] / dz * (ta - old[1])] + [lam[j] * (old[j] - old[j + 1]) / -dz for j in range(1, n)] + \
        [-2 * lam[n] / dz * (old[n] - lower)]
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
        worst = max(worst, abs(got[cell * levels + j] - t))
        moved = max(moved, abs(t - old[j]))
    cells += 1
if cells == 0 or moved < 0.01 or worst > 1e-9:
    raise SystemExit(f"{cells} cells: the first day's soil temperatures lie up to {worst} K from one explicit step "
                     f"of the start profile (which moves a layer by up to {moved} K)")
PY
}
sibling_heat_explicit=heat_implicit_water
# Method 11 is the example's own: its check is not run on the plain example.
plain_modes+=(heat_implicit)
mode_heat_implicit() { :; }
check_heat_implicit() { expect_file soil_temperature.stack && profile_differs_from heat_explicit heat_implicit_water; }
sibling_heat_implicit=heat_explicit
mode_heat_implicit_water() { heat_method "$1" 12; }
check_heat_implicit_water() { profile_differs_from heat_implicit heat_explicit; }
sibling_heat_implicit_water=heat_explicit
mode_heat_off() { set_line "$1" "1 heat transfer model on" "0 heat transfer model off"; }
check_heat_off() { [ ! -e soil_temperature.stack ] || mode_fail "the soil temperature was written without the heat model"; }
sibling_heat_off=heat_implicit

# Dynamic phenology -------------------------------------------------------------
# The deciduous forest (layer 1 of the cells of code 100) takes land-use
# method 4, 5 or 6 with days and temperatures that make its start fall in the
# four days in some cells and not in others. The run writes the daily
# temperature grids and, at its end, the phenology grids of layer 1;
# tests/app/modes/phenology_check.py advances the mode's entry's model from
# those temperatures and compares every forest cell.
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
# 1 January): stage 2 at a sum of 40, stage 3 at 2000.
forest_degree_day_stages='30 deciduous_forest { method = DynamicPhenology_3;
  RootDist = 1.0; TReduWet = 0.95; HReduDry = 4.5;
  JulDays = 1 100 200 366;
  ForcingThreshold = -1 40 2000 -1;
  DP1_t1_dorm = 60; DP1_T_Bf = -10; JDReset_TStart = 300; maxStartJDforDP1 = 160;
'"$forest_four_fix_points"
mode_phenology_degree_day_stages() { phenology_outputs "$1" && forest_entry "$1" <<<"$forest_degree_day_stages"; }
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
# and the stages (with method 5 the leaf area, the roots and the water that
# follows them) differ. A continued run reads them back with readcode 1.
continue_excludes_phenology_chilling_threshold='^(chilling\.bin|forcing\.bin|fstar\.bin|pheno_start\.bin)$'
continue_excludes_phenology_degree_day_stages='^(MultipleStartTimes1_End|baseflow\.asc|baseflow_20120103\.000|baseflow_20120104\.000|chl1grou\.asc|chlgrou1\.sta|chlunsat\.asc|etp\.stat|etp_Layer_1\.stat|etp_Layer_2\.stat|etr\.stat|etr_Layer_1\.stat|etr_Layer_2\.stat|forcing\.bin|groundwater_distance\.asc|gw_balance\.asc|gw_flow_x\.asc|gw_flow_y\.asc|gw_heads\.asc|gw_heads_old\.asc|hydraulic_heads\.stack|interception_evaporation\.stat|interception_evaporation_Layer_1\.stat|interception_evaporation_Layer_2\.stat|interception_storage\.asc|interception_storage\.stat|interception_storage_Layer_1\.asc|interception_storage_Layer_1\.stat|interception_storage_Layer_2\.asc|interception_storage_Layer_2\.stat|leaf_area_index1\.asc|root_depth1\.asc|soil_20120103\.000|soil_20120104\.000|soil_temperature\.stack|thet_20120103\.000|thet_20120104\.000|theta\.stack|theta_in_groundwater_level\.asc|throughfall\.stat|throughfall_Layer_1\.stat|throughfall_Layer_2\.stat)$'
continue_excludes_phenology_chilling_days_leaf_fall='^(chilling\.bin|forcing\.bin|fstar\.bin|pheno_start\.bin)$'
