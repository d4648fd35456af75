# The changes of the land-surface modes' formulas for scripts/mode-trial.sh: per mode, each parameter of its own formula changed in turn.

# swap FILE OLD NEW: the text OLD, found exactly once in FILE, becomes NEW.
swap() {
  local n
  n=$(grep -c -F -- "$2" "$1")
  [ "$n" -eq 1 ] || { echo "'$2' is in $n lines of $1, not one" >&2; return 1; }
  OLD=$2 NEW=$3 awk 'i = index($0, ENVIRON["OLD"]) { $0 = substr($0, 1, i - 1) ENVIRON["NEW"] substr($0, i + length(ENVIRON["OLD"])) } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1"
}
# in_section FILE SECTION OLD NEW: the line OLD of [SECTION] (exactly one) becomes NEW.
in_section() {
  OLD=$3 NEW=$4 awk -v s="[$2]" '/^\[/ { here = ($1 == s) } here && $0 == ENVIRON["OLD"] { $0 = ENVIRON["NEW"]; n++ } { print }
    END { exit n != 1 }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# series FILE COLUMN_EXPRESSION: every station value of a series file changed (v is the value).
series() {
  awk -v e="$2" 'NR > 5 { for (i = 5; i <= NF; i++) $i = (e == "+3") ? $i + 3 : (e == "*0.5") ? $i * 0.5 : (e == "*1.5") ? $i * 1.5 : $i } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1"
}

# Evapotranspiration -----------------------------------------------------------
pm_changes=(
  'grass albedo 0.20 -> 0.35 (no byte, the radiation takes the albedo of the top layer and the grass grows only under the forest): swap example.ctl "10 grass 0.20 80" "10 grass 0.35 80"'
  'forest albedo 0.15 -> 0.3: swap example.ctl "Albedo = 0.15 0.15 0.15 0.15 0.15;" "Albedo = 0.3 0.15 0.15 0.15 0.3;"'
  'wheat albedo 0.20 -> 0.35: swap example.ctl "Albedo = 0.20 0.20 0.18 0.22 0.20;" "Albedo = 0.35 0.20 0.18 0.22 0.35;"'
  'grass rsc January 80 -> 160: swap example.ctl "10 grass 0.20 80 80" "10 grass 0.20 160 80"'
  'forest rsc 150 -> 300: swap example.ctl "rsc = 150 120 70 70 150;" "rsc = 300 120 70 70 300;"'
  'forest Z0 1.0 -> 0.3: swap example.ctl "Z0 = 1.0 1.0 1.5 1.5 1.0;" "Z0 = 0.3 1.0 1.5 1.5 0.3;"'
  'wheat LAI 0.5/0.3 -> 1.0/0.6: swap example.ctl "LAI = 0.5 2.0 5.0 1.0 0.3;" "LAI = 1.0 2.0 5.0 1.0 0.6;"'
  'extinction coefficient 0.5 -> 0.8: swap example.ctl "k_extinct = 0.5;" "k_extinct = 0.8;"'
  'diffuse share c0 0.25 -> 0.4: set_line example.ctl "0.25 0.75 0 0 relative global radiation from relative sunshine: c0 (diffuse share) to c3" "0.4 0.6 0 0 c0 to c3"'
  'clear-sky transmissivity 0.75 -> 0.6 (no byte, the example measures both sunshine and global radiation, so no clear-sky radiation is computed): set_line example.ctl "0.75 0.05 transmissivity of the clear sky: mean and seasonal amplitude" "0.6 0.05 transmissivity"'
  'day-night amplitude January 7 K -> 12 K: set_line example.ctl "7 8 9 10 11 11 11 11 10 9 8 7 day-night temperature amplitude, January to December (K)" "12 8 9 10 11 11 11 11 10 9 8 7 amplitude"'
  'day share of the amplitude 0.6 -> 0.9: set_line example.ctl "0.6 0.1 share of the amplitude by day and its annual variation" "0.9 0.1 share"'
  'temperature +3 K: series temperature.dat +3'
  'wind speed x 1.5: series wind_speed.dat "*1.5"'
  'air humidity x 0.5: series air_humidity.dat "*0.5"'
)
changes_penman_monteith=("${pm_changes[@]}"
  'Hamon factors 1.0 -> 1.5 (no byte of the transpiration, Penman-Monteith ignores them; the check compares with a run of them doubled): set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.5 1.5 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.5"'
)
changes_penman_monteith_net_radiation=(
  'net radiation scaling 1.0 -> 1.5: in_section example.ctl net_radiation "1.0 scaling factor" "1.5 scaling factor"'
  'grass rsc January 80 -> 160: swap example.ctl "10 grass 0.20 80 80" "10 grass 0.20 160 80"'
  'forest Z0 1.0 -> 0.3: swap example.ctl "Z0 = 1.0 1.0 1.5 1.5 1.0;" "Z0 = 0.3 1.0 1.5 1.5 0.3;"'
  'air humidity 1.0 -> 0.7: awk "NR > 5 { \$5 = 0.7; \$6 = 0.7 } { print }" air_humidity.dat >h.new && mv h.new air_humidity.dat'
  'temperature +3 K: series temperature.dat +3'
  'wind speed x 1.5: series wind_speed.dat "*1.5"'
)
changes_hamon=(
  'factor January 1.0 -> 1.5: set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.5 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0"'
  'factor December 1.0 -> 1.5: set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.5"'
  'factor July 1.4 -> 2.0 (no byte, the four days of January take December and January only): set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.0 1.0 1.1 1.2 1.3 1.4 2.0 1.3 1.2 1.1 1.0 1.0"'
  'temperature +3 K: series temperature.dat +3'
  'latitude 47.6 -> 40 N (the day length): set_line example.ctl "47.6 geographic latitude" "40 geographic latitude"'
)
changes_wendling=(
  'coast factor 1.0 -> 1.5: coast_factor example.ctl 1.5'
  'global radiation x 1.5: series global_radiation.dat "*1.5"'
  'forest albedo 0.15 -> 0.3: swap example.ctl "Albedo = 0.15 0.15 0.15 0.15 0.15;" "Albedo = 0.3 0.15 0.15 0.15 0.3;"'
  'wheat albedo 0.20 -> 0.35: swap example.ctl "Albedo = 0.20 0.20 0.18 0.22 0.20;" "Albedo = 0.35 0.20 0.18 0.22 0.35;"'
  'temperature +3 K: series temperature.dat +3'
)
changes_haude=(
  'factor January 0.22 -> 0.33: set_line example.ctl "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" "0.33 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22"'
  'factor July 0.26 -> 0.4 (no byte, Haude takes the month of the date, January): set_line example.ctl "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" "0.22 0.22 0.22 0.29 0.29 0.28 0.4 0.25 0.23 0.22 0.22 0.22"'
  '14:00 temperature scaling 1.0 -> 1.3: in_section example.ctl temperature_14 "1.0 scaling factor" "1.3 scaling factor"'
  '14:00 humidity x 0.7: in_section example.ctl air_humidity_14 "1.0 scaling factor" "0.7 scaling factor"'
)

# Interception -----------------------------------------------------------------
interception_changes=(
  'thickness 5 -> 3 mm: set_line example.ctl "5 maximum water layer thickness" "3 maximum water layer thickness"'
  'forest LAI winter 0.5 -> 0.3: swap example.ctl "LAI = 0.5 0.5 5.0 5.0 0.5;" "LAI = 0.3 0.5 5.0 5.0 0.3;"'
  'forest VCF winter 0.7 -> 0.4: swap example.ctl "VCF = 0.7 0.7 0.9 0.9 0.7;" "VCF = 0.4 0.7 0.9 0.9 0.4;"'
  'grass LAI 1.0/1.5 -> 0.6/0.9: swap example.ctl "170 250 330 1.0 2.5 3.0 1.5" "170 250 330 0.6 2.5 3.0 0.9"'
  'grass VCF 0.8 -> 0.5: swap example.ctl "0.8 0.9 0.9 0.8 0.2" "0.5 0.9 0.9 0.5 0.2"'
  'wheat LAI 0.5/0.3 -> 1.0/0.6: swap example.ctl "LAI = 0.5 2.0 5.0 1.0 0.3;" "LAI = 1.0 2.0 5.0 1.0 0.6;"'
  'wheat VCF 0.3/0.2 -> 0.6/0.5: swap example.ctl "VCF = 0.3 0.6 0.95 0.5 0.2;" "VCF = 0.6 0.6 0.95 0.5 0.5;"'
)
resistance_change='forest interception resistance 20 -> 40 s/m: swap example.ctl "AltDep = 0.01 0 0 -0.01 -0.01;" "AltDep = 0.01 0 0 -0.01 -0.01; rs_interception = 40 40 40 40 40;"'
changes_interception_potential_transpiration=("${interception_changes[@]}")
changes_interception_potential_interception=("${interception_changes[@]}" "$resistance_change")
changes_interception_before_snow_potential_transpiration=("${interception_changes[@]}")
changes_interception_before_snow_potential_interception=("${interception_changes[@]}" "$resistance_change")

# Silting-up -------------------------------------------------------------------
silting_inputs=(
  'minimum rain pause 2 -> 1 day: set_line example.ctl "2 2 minimum rain pause (days) that restarts the accumulation of the rain energy" "1 1 minimum rain pause"'
  'tillage 290 -> 300: swap example.ctl "SoilTillage = 10 290;" "SoilTillage = 10 300;"'
  'wheat residue cover 0.1 -> 0.5 at 290: swap example.ctl "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.1;" "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.5;"'
  'wheat VCF 0.3/0.2 -> 0.6/0.5: swap example.ctl "VCF = 0.3 0.6 0.95 0.5 0.2;" "VCF = 0.6 0.6 0.95 0.5 0.5;"'
)
changes_silting_up_defaults=("${silting_inputs[@]}"
  'the expressions C_v 0.026 -> 0.052 (no byte, method 1 ignores the expressions): swap example.ctl "Z = 0.026 *" "Z = 0.052 *"'
)
constant() { # constant LETTER VALUE: method 2 constant LETTER set to VALUE
  awk -v l="$1" -v v="$2" '$2 == "parameter" && $3 == l && $5 == "method" { $1 = v; n++ } { print } END { exit n != 1 }' example.ctl >e.new && mv e.new example.ctl
}
changes_silting_up_parameters=("${silting_inputs[@]}"
  'A 0.12 -> 0.2: constant A 0.2'
  'B 0.3 -> 0.5: constant B 0.5'
  'C 0.52 -> 0.8: constant C 0.8'
  'D -0.64 -> -0.3: constant D -0.3'
  'E 0.4 -> 0.6: constant E 0.6'
  'F -1.03 -> -0.6: constant F -0.6'
  'G 0.7 -> 1.0: constant G 1.0'
  'H -0.19 -> -0.5: constant H -0.5'
)
changes_silting_up_expressions=("${silting_inputs[@]}"
  'C_v 0.026 -> 0.039: swap example.ctl "Z = 0.026 *" "Z = 0.039 *"'
  'C_v exponent of the days -0.19 -> -0.5: swap example.ctl "(O + (O <= 0))^(-0.19)" "(O + (O <= 0))^(-0.5)"'
  'rain energy 8.73 -> 12: swap example.ctl "8.73 * LOG10" "12 * LOG10"'
  'I_inf 12.2 -> 0.1 (no byte, the capacity starts at 65 mm/h and the rain energy of the four days lowers it so little that no water reaches it): swap example.ctl "X = 12.2 *" "X = 0.1 *"'
  'I_0 65 -> 0.12 (no byte, the final capacity I_inf of about 12 mm/h alone lies above the water of every step): swap example.ctl "(65 - X)" "(0.12 - X)"'
  'I_0 and I_inf 65 and 12.2 -> 0.12 and 0.1: swap example.ctl "(65 - X)" "(0.12 - X)" && swap example.ctl "X = 12.2 *" "X = 0.1 *"'
)

# Heat transfer ----------------------------------------------------------------
# The air temperature is no parameter here: the checks of the heat and of the
# phenology take it from the run's own daily grids, so they follow a change of
# it as the program does.
heat_changes=(
  'frozen share for the statistics 0.5 -> 0.8: set_line example.ctl "0.5 dTModSEForStat: liquid share below which a layer counts as frozen" "0.8 dTModSEForStat"'
  'smallest relative conductivity of frozen soil 1e-10 -> 1e-3 (no byte, it only fills in the own value of each soil, which no computation of the water or the heat reads): set_line example.ctl "1e-10 dTModKmin: smallest relative conductivity of frozen soil" "1e-3 dTModKmin"'
  'lower boundary 5 -> 8 degC: set_line example.ctl "5 dTModLowBoundBase" "8 dTModLowBoundBase"'
  'lapse rate -0.01 -> -0.005 K/m: set_line example.ctl "-0.01 dTModLapseRate" "-0.005 dTModLapseRate"'
  'longest heat step 86400 -> 43200 s: set_line example.ctl "86400 dTModLongestStep" "43200 dTModLongestStep"'
  'conductivity of water 0.5562 -> 0.8: set_line example.ctl "0.5562 dTModLamWat: conductivity of water (W/(m K))" "0.8 dTModLamWat"'
  'conductivity of ice 2.33 -> 1.5: set_line example.ctl "2.33 dTModLamIce: conductivity of ice (W/(m K))" "1.5 dTModLamIce"'
  'heat capacity of water 4187 -> 5000: set_line example.ctl "4187 dTModCWater: heat capacity of water (J/(kg K))" "5000 dTModCWater"'
  'heat capacity of ice at -20 degC 1940 -> 1500: set_line example.ctl "1940 dTModCIce20: heat capacity of ice at -20 degC (J/(kg K))" "1500 dTModCIce20"'
  'heat capacity of ice at 0 degC 2090 -> 1600: set_line example.ctl "2090 dTModCIce0: heat capacity of ice at 0 degC (J/(kg K))" "1600 dTModCIce0"'
  'latent heat 334000 -> 250000: set_line example.ctl "334000 dTModLatHeat: latent heat of fusion (J/kg)" "250000 dTModLatHeat"'
  'density of water 1000 -> 1200: set_line example.ctl "1000 dTModRhoWater: density of water (kg/m3)" "1200 dTModRhoWater"'
  'freezing-curve factor 1.22 -> 2.0: set_line example.ctl "1.22 dTModFactor: factor of the freezing curves" "2.0 dTModFactor"'
  'n-factor freezing 1 -> 0.6: set_line example.ctl "1 dTModNFactorFreezing: surface n-factor while freezing" "0.6 dTModNFactorFreezing"'
  'n-factor thawing 1 -> 0.6: set_line example.ctl "1 dTModNFactorThawing: surface n-factor while thawing" "0.6 dTModNFactorThawing"'
  'default dry heat capacity 800 -> 1200 (no byte, the soil table gives each soil its own): set_line example.ctl "800 dTModCDrySoil: heat capacity of dry soil where the soil table gives none (J/(kg K))" "1200 dTModCDrySoil"'
  'default dry density 1500 -> 2000 (no byte, the soil table gives each soil its own): set_line example.ctl "1500 dTModRhoDrySoil: density of dry soil where the soil table gives none (kg/m3)" "2000 dTModRhoDrySoil"'
  'default dry conductivity 0.58 -> 1.2 (no byte, the soil table gives each soil its own): set_line example.ctl "0.58 dTModLamDrySoil: conductivity of dry soil where the soil table gives none (W/(m K))" "1.2 dTModLamDrySoil"'
  'loam dry heat capacity 840 -> 1200: swap example.ctl "DryHeatCapacity = 840;" "DryHeatCapacity = 1200;"'
  'loam dry density 1450 -> 1800: swap example.ctl "DryDensity = 1450;" "DryDensity = 1800;"'
  'sandy loam dry conductivity 2.2 -> 1.2: swap example.ctl "DryThermalConduct = 2.2;" "DryThermalConduct = 1.2;"'
  'loam alpha 3.6 -> 1.8: swap example.ctl "alpha = 3.6;" "alpha = 1.8;"'
  'sandy loam n 1.89 -> 1.4: swap example.ctl "Par_n = 1.89;" "Par_n = 1.4;"'
  'loam residual water 0.078 -> 0.03: swap example.ctl "theta_res = 0.078;" "theta_res = 0.03;"'
)
changes_heat_explicit=("${heat_changes[@]}")
changes_heat_implicit=("${heat_changes[@]}")
changes_heat_implicit_water=("${heat_changes[@]}")
no_changes_heat_off='the heat model is off: none of its parameters takes part'

# Dynamic phenology ---------------------------------------------------------------
changes_phenology_chilling_threshold=(
  'forcing base -20 -> -5 degC: swap example.ctl "DP2_T_Bf = -20;" "DP2_T_Bf = -5;"'
  'best chilling temperature 20 -> 5 degC: swap example.ctl "DP2_T_Bc = 20;" "DP2_T_Bc = 5;"'
  'threshold factor a 40 -> 80: swap example.ctl "DP2_Par_a = 40;" "DP2_Par_a = 80;"'
  'threshold exponent b -0.5 -> -0.2: swap example.ctl "DP2_Par_b = -0.5;" "DP2_Par_b = -0.2;"'
  'chilling range low -10 -> 5 degC: swap example.ctl "DP2_Offset_1 = -10;" "DP2_Offset_1 = 5;"'
  'chilling range high 30 -> 12 degC (moves no byte, the upper bound enters only above the optimum of 20 degC, and no cell is warmer than 9.2 degC on the four days): swap example.ctl "DP2_Offset_2 = 30;" "DP2_Offset_2 = 12;"'
  'end of chilling day 3 -> 2: swap example.ctl "DP2_t1_dorm = 3;" "DP2_t1_dorm = 2;"'
  'start of chilling day 300 -> 2: swap example.ctl "DP2_t0_dorm = 300;" "DP2_t0_dorm = 2;"'
)
# Each value of the forest'"'"'s stages by about 5 % (the cells lie between
# stages 1 and 3 in the four days).
stage_values=()
for entry in "LAI|0.5 3.0 5.0 0.5|0.525 3.15 5.25 0.525" "RootDepth|0.8 0.9 1.0 0.8|0.84 0.945 1.05 0.84" \
  "VCF|0.7 0.9 0.9 0.7|0.735 0.945 0.945 0.735" "Z0|1.0 1.5 1.5 1.0|1.05 1.575 1.575 1.05" \
  "rsc|150 70 70 150|157.5 73.5 73.5 157.5" "Albedo|0.15 0.15 0.15 0.15|0.1575 0.1575 0.1575 0.1575"; do
  IFS='|' read -r key values changed <<<"$entry"
  read -r -a before <<<"$values"
  read -r -a after <<<"$changed"
  for i in 0 1 2 3; do
    list=("${before[@]}")
    list[$i]=${after[$i]}
    label="stage $((i + 1)) $key ${before[$i]} -> ${after[$i]}"
    [ "$i" = 3 ] && label+=" (moves no byte, no cell passes stage 3 in the four days, so the fourth value is never interpolated)"
    stage_values+=("$label: swap example.ctl \"$key = $values;\" \"$key = ${list[*]};\"")
  done
done
unset entry key values changed before after list label i

changes_phenology_degree_day_stages=(
  'stage 2 threshold 40 -> 20: swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 20 2000 -1;"'
  'degree-day base -10 -> -5 degC: swap example.ctl "DP1_T_Bf = -10;" "DP1_T_Bf = -5;"'
  'stage day 100 -> 50 (moves no byte, a stage with a forcing threshold is reached by the degree-day sum, not on its day): swap example.ctl "JulDays = 1 100 200 366;" "JulDays = 1 50 200 366;"'
  'stage 3 threshold 2000 -> 50: swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 40 50 -1;"'
  'stage 1 leaf area 0.5 -> 1.0: swap example.ctl "LAI = 0.5 3.0 5.0 0.5;" "LAI = 1.0 3.0 5.0 0.5;"'
  'stage 2 leaf area 3.0 -> 1.5: swap example.ctl "LAI = 0.5 3.0 5.0 0.5;" "LAI = 0.5 1.5 5.0 0.5;"'
  'stage 3 leaf area 5.0 -> 8.0: swap example.ctl "LAI = 0.5 3.0 5.0 0.5;" "LAI = 0.5 3.0 8.0 0.5;"'
  'stage 2 root depth 0.9 -> 1.2: swap example.ctl "RootDepth = 0.8 0.9 1.0 0.8;" "RootDepth = 0.8 1.2 1.0 0.8;"'
  'stage 3 root depth 1.0 -> 1.5: swap example.ctl "RootDepth = 0.8 0.9 1.0 0.8;" "RootDepth = 0.8 0.9 1.5 0.8;"'
  'dormancy day 60 -> 2 (moves no byte, the degree-day stages have no dormancy, only the other dynamic methods read the day): swap example.ctl "DP1_t1_dorm = 60;" "DP1_t1_dorm = 2;"'
  'reset day 300 -> 2 (moves no byte, the degree-day stages restart on 1 January alone): swap example.ctl "JDReset_TStart = 300;" "JDReset_TStart = 2;"'
  'latest start day 160 -> 2 (moves no byte, the preset start day acts on the other dynamic methods alone): swap example.ctl "maxStartJDforDP1 = 160;" "maxStartJDforDP1 = 2;"'
  'stage 2 threshold 40 -> 42: swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 42 2000 -1;"'
  'stage 3 threshold 2000 -> 2100: swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 40 2100 -1;"'
  'degree-day base -10 -> -10.5 degC: swap example.ctl "DP1_T_Bf = -10;" "DP1_T_Bf = -10.5;"'
  'stage 3 day 200 -> 210 (moves no byte, a stage with a forcing threshold is reached by the degree-day sum, not on its day): swap example.ctl "JulDays = 1 100 200 366;" "JulDays = 1 100 210 366;"'
  "${stage_values[@]}"
)
changes_phenology_chilling_days_leaf_fall=(
  'chilling temperature 7 -> 3 degC: swap example.ctl "DP4_T0 = 7;" "DP4_T0 = 3;"'
  'forcing base -10 -> -3 degC: swap example.ctl "DP4_T1 = -10;" "DP4_T1 = -3;"'
  'threshold a 18 -> 30: swap example.ctl "DP4_Par_a = 18;" "DP4_Par_a = 30;"'
  'threshold b -3 -> -6: swap example.ctl "DP4_Par_b = -3;" "DP4_Par_b = -6;"'
  'end of chilling day 3 -> 2: swap example.ctl "DP4_t1_dorm = 3;" "DP4_t1_dorm = 2;"'
  'start of chilling day 300 -> 2: swap example.ctl "DP4_t0_dorm = 300;" "DP4_t0_dorm = 2;"'
  'xylem stop temperature 5 -> 15 degC (no byte, the leaf-fall fix point lies before the day, so the leaves fall whatever the mean temperature): swap example.ctl "DP4_T_xylstop = 5;" "DP4_T_xylstop = 15;"'
  'leaf-fall day 4 -> 3: swap example.ctl "DP4_t_xs1 = 4;" "DP4_t_xs1 = 3;"'
  'leaf fall at once 1 -> 0: swap example.ctl "DP4_SPSLF = 1;" "DP4_SPSLF = 0;"'
)
