# The evapotranspiration methods, the interception methods, the silting-up
# methods and the heat-transfer methods of the soil. Where a method leaves no
# trace of its own in the files, its check runs the mode it is a variant of
# (once, one process) and requires the files the method acts on to differ.
modes=(penman_monteith hamon wendling haude interception_potential_transpiration
  interception_potential_interception interception_before_snow_potential_transpiration
  interception_before_snow_potential_interception silting_up_defaults silting_up_parameters
  silting_up_expressions heat_explicit heat_implicit heat_implicit_water heat_off)

# Helpers of this group ------------------------------------------------------
# differs_from MODE FILE...: each FILE differs from that of MODE's run.
differs_from() {
  local base=$1 ref=$work/reference_$1 f
  shift
  if [ ! -s "$ref/out.txt" ]; then
    rm -rf "$ref"
    prepare "$ref" && (cd "$ref" && "mode_$base" example.ctl) || { mode_fail "cannot prepare mode $base"; return 1; }
    run_in "$ref" 1 1
    [ "$status" -eq 0 ] || { mode_fail "the reference mode $base ended with status $status"; return 1; }
  fi
  for f in "$@"; do
    [ -s "$f" ] && [ -s "$ref/$f" ] || { mode_fail "no $f here or in mode $base"; return 1; }
    ! cmp -s "$f" "$ref/$f" || { mode_fail "$f is the same as in mode $base"; return 1; }
  done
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

mode_penman_monteith() { :; }
check_penman_monteith() { title_is 'Penman/Monteith' && expect_positive etp.stat; }
mode_hamon() { et_method "$1" 2 && one_layer "$1"; }
check_hamon() { title_is HAMON && expect_positive etp.stat && differs_from one_layer_penman_monteith etp.stat; }
mode_wendling() { et_method "$1" 3 && one_layer "$1"; }
check_wendling() { title_is WENDLING && expect_positive etp.stat && differs_from one_layer_penman_monteith etp.stat; }
# Haude works on the 14:00 temperature and humidity: here the daily ones.
mode_haude() {
  et_method "$1" 4 && one_layer "$1" && add_meteo "$1" temperature_14 temperature &&
    add_meteo "$1" air_humidity_14 air_humidity
}
check_haude() {
  title_is HAUDE && expect_positive etp.stat && expect_file temperature_14.stat &&
    differs_from one_layer_penman_monteith etp.stat
}
mode_one_layer_penman_monteith() { one_layer "$1"; }

# Interception -----------------------------------------------------------------
# Stores of 5 mm per unit of leaf area: full enough that the potential rate,
# not the store, limits the evaporation.
interception_method() {
  set_line "$1" "1 method for interception (1: after snow, evaporating at the potential transpiration)" "$2 method for interception" &&
    set_line "$1" "0.2 parameter interception storage maximum water layer thickness (mm per unit of LAI)" "5 maximum water layer thickness"
}
mode_interception_potential_transpiration() { interception_method "$1" 1; }
check_interception_potential_transpiration() { expect_positive interception_evaporation.stat; }
mode_interception_potential_interception() { interception_method "$1" 2; }
check_interception_potential_interception() {
  expect_positive interception_evaporation.stat &&
    differs_from interception_potential_transpiration interception_evaporation.stat
}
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
  expect_positive interception_evaporation.stat && snow_input_below_precipitation &&
    differs_from interception_potential_transpiration p_rain.stat
}
mode_interception_before_snow_potential_interception() { interception_method "$1" 12; }
check_interception_before_snow_potential_interception() {
  expect_positive interception_evaporation.stat && snow_input_below_precipitation &&
    differs_from interception_potential_interception p_rain.stat
}

# Silting-up -------------------------------------------------------------------
silting_method() {
  set_line "$1" "3 method: the formulas of SiltingUpExpressions below" "$2 method" &&
    set_line "$1" "siltingup_disposition.stat 0 statistics of the disposition and its code (0: none)" \
      "siltingup_disposition.stat 2001 statistics of the disposition"
}
# Method 1: the built-in formulas with their own constants.
mode_silting_up_defaults() { silting_method "$1" 1; }
check_silting_up_defaults() { expect_positive siltingup_disposition.stat; }
# Method 2: the same formulas with the constants of the section; E = 0 leaves
# no disposition, where the built-in constants give one.
mode_silting_up_parameters() {
  silting_method "$1" 2 &&
    set_line "$1" "0 read the state grids (0: they start from 0)" "0 read the state grids
65 parameter A for method 2 (I_0)
12.2 parameter B for method 2 (I_inf)
0.52 parameter C for method 2 (I_inf)
-0.64 parameter D for method 2 (I_inf)
0 parameter E for method 2 (C_v)
-1.03 parameter F for method 2 (C_v)
0.7 parameter G for method 2 (C_v)
-0.19 parameter H for method 2 (C_v)"
}
check_silting_up_parameters() { expect_zero siltingup_disposition.stat && differs_from silting_up_defaults siltingup_disposition.stat; }
# Method 3: the expressions; a disposition twice the built-in one.
mode_silting_up_expressions() {
  silting_method "$1" 3 &&
    set_line "$1" "  Z = 0.013 * (100*L)^(-1.03) * K^0.7 * (O + (O <= 0))^(-0.19) * (O > 0);" \
      "  Z = 0.026 * (100*L)^(-1.03) * K^0.7 * (O + (O <= 0))^(-0.19) * (O > 0);"
}
check_silting_up_expressions() { expect_positive siltingup_disposition.stat && differs_from silting_up_defaults siltingup_disposition.stat; }

# Heat transfer in the soil ----------------------------------------------------
heat_method() {
  set_line "$1" "11 method of heat transfer modelling: implicit conduction, no heat carried by the water" "$2 method of heat transfer modelling"
}
mode_heat_explicit() { heat_method "$1" 10; }
check_heat_explicit() { expect_file thaw_depth.stat && differs_from heat_implicit soil_temperature.stack; }
mode_heat_implicit() { :; }
check_heat_implicit() { expect_file soil_temperature.stack && expect_file thaw_depth.stat; }
mode_heat_implicit_water() { heat_method "$1" 12; }
check_heat_implicit_water() { expect_file thaw_depth.stat && differs_from heat_implicit soil_temperature.stack; }
mode_heat_off() { set_line "$1" "1 heat transfer model on" "0 heat transfer model off"; }
check_heat_off() { [ ! -e soil_temperature.stack ] || mode_fail "the soil temperature was written without the heat model"; }
