# The changes of the snow group's trial (scripts/mode-trial.sh): per mode, each parameter of its own formula changed in turn.

# series FILE FORMULA: every station value v of a station file (its five title
# rows kept) becomes the awk expression FORMULA of v (xF: v times F).
series() {
  awk -v f="$2" 'NR <= 5 { print; next } { printf "%s %s %s %s", $1, $2, $3, $4
    for (i = 5; i <= NF; ++i) { v = $i; printf " %.6f", (f ~ /^x/ ? v * substr(f, 2) : (f == "plus2" ? v + 2 : (f == "half" ? v / 2 : (f == "double" ? 2 * v : (f == "more_vapour" ? 1.5 * v : v))))) }
    print "" }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# deposition_index IN_SUBBASIN_1 ELSEWHERE: the deposition index grid of the
# mode with other values (it is -1 in subbasin 1 and 0 elsewhere).
deposition_index() {
  awk -v a="$1" -v b="$2" 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = ($i == -1 ? a : b); print }' \
    deposition_index.asc >deposition_index.new && mv deposition_index.new deposition_index.asc
}
# debris_factor VALUE: the debris grid's cells under the debris take VALUE.
debris_factor() {
  awk -v v="$1" 'NR <= 6 { print; next } { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = v; print }' \
    debris.asc >debris.new && mv debris.new debris.asc
}

# station_day FILE DAY STATION FACTOR: the value of one station (1 or 2) on
# one day of January in a station file, times FACTOR.
station_day() {
  awk -v d="$2" -v s="$3" -v f="$4" 'NR == 5 + d { $(4 + s) = sprintf("%.6f", $(4 + s) * f) } { print }' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}
# grid_cell FILE ROW COLUMN VALUE: one cell of an ASCII grid takes VALUE.
grid_cell() {
  awk -v r="$2" -v c="$3" -v v="$4" 'NR == 6 + r { $c = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# ctl_line OLD NEW: a line of the control file replaced.
ctl_line() { set_line example.ctl "$1" "$2"; }

# The parameters every snow method reads, as the modes set them: the split
# of the precipitation (T0R, transzone), the melt threshold, the holding
# capacity, and the temperature and precipitation of the stations.
c0='C0 3.0 -> 4.5 => ctl_line "3.0 C0" "4.5 C0"'
c1='C1 2.0 -> 3.0 => ctl_line "2.0 C1" "3.0 C1"'
c2='C2 0.5 -> 1.0 => ctl_line "0.5 C2" "1.0 C2"'
t0='T0 0 -> 1 deg C => ctl_line "0.0 T0: melt threshold (deg C)" "1.0 T0"'
t0r='T0R 3 -> 1.5 deg C => ctl_line "3.0 T0R" "1.5 T0R"'
transzone='transzone 1 -> 2 deg C => ctl_line "1.0 transzone: half width of the rain/snow transition (deg C)" "2.0 transzone"'
cwh='CWH 0.1 -> 0.3 => ctl_line "0.1 CWH: water holding capacity of the snow pack" "0.3 CWH"'
crfr='CRFR 0.05 -> 0.5 => ctl_line "0.05 CRFR: refreezing coefficient (methods 3 and 4)" "0.5 CRFR"'
rmf='RMFMIN and RMFMAX 1 -> 0.5 => ctl_line "1.0 RMFMIN: seasonal melt factor, minimum" "0.5 RMFMIN" && ctl_line "1.0 RMFMAX: seasonal melt factor, maximum" "0.5 RMFMAX"'
rmf_max='RMFMAX alone 1 -> 3 => ctl_line "1.0 RMFMAX: seasonal melt factor, maximum" "3.0 RMFMAX"'
temperature='air temperature +2 deg C => series temperature.dat plus2'
wind='wind speed doubled => series wind_speed.dat double'
precipitation='precipitation halved => series precipitation.dat half'
every_method=("$t0" "$t0r" "$transzone" "$cwh" "$temperature" "$precipitation")
degree_day=("$c0" "${every_method[@]}")
temperature_wind=("$c1" "$c2" "$wind" "${every_method[@]}")
# The combination modes raise T0R to 10 deg C.
combination_own=("$c1" "$c2" "$rmf" "$rmf_max" "$wind" "$t0" 'T0R 10 -> 2 deg C => ctl_line "10 T0R" "2 T0R"'
  "$transzone" "$cwh" "$temperature" "$precipitation")
# The energy balance's own factors and inputs: the long-wave corrections, the
# scaling of the warm balance, the albedos of old and fresh snow that set the
# albedo it takes, the humidity, the global radiation, the cloudiness (from
# the sunshine duration) and the wind.
lwin='LWINcorr 1 -> 0.8 => ctl_line "1 LWINcorr" "0.8 LWINcorr"'
lwout='LWOUTcorr 1 -> 0.9 => ctl_line "1 LWOUTcorr" "0.9 LWOUTcorr"'
scaling='EnBalScaling 1 -> 1.3 => ctl_line "1 EnBalScaling" "1.3 EnBalScaling"'
alb_min='ALBsnow_min 0.45 -> 0.2 => ctl_line "0.45 ALBsnow_min: albedo of old snow" "0.2 ALBsnow_min"'
alb_max='ALBsnow_max 0.90 -> 0.6 => ctl_line "0.90 ALBsnow_max: albedo of fresh snow" "0.6 ALBsnow_max"'
radiation='global radiation doubled => series global_radiation.dat double'
humidity='air humidity halved => series air_humidity.dat half'
sunshine='sunshine duration halved => series sunshine_duration.dat half'
energy_inputs=("$lwin" "$lwout" "$alb_min" "$alb_max" "$humidity" "$radiation" "$sunshine" "$wind" "${every_method[@]}")
energy_balance=("$scaling" "${energy_inputs[@]}")
# The slides: the fraction set in motion, the least slope, the shares of the
# four neighbours, the deposition capacity.
slide_fraction='slide mass fraction 0.5 -> 0.3 => ctl_line "0.5 slide mass fraction" "0.3 slide mass fraction"'
slide_slope='minimum slope for slides 0 -> 5 degrees => ctl_line "0 minimum slope for slides" "5 minimum slope for slides"'
share() { # share N OLD NEW: the slide share of neighbour N (1 up, 2 left, 3 right, 4 down)
  ctl_line "slidefraction$1.asc slidefraction$1 readcode = 0 defaultValue = $2 fillcode = 0" \
    "slidefraction$1.asc slidefraction$1 readcode = 0 defaultValue = $3 fillcode = 0"
}
share_up='share up 0.4 -> 0.1 => share 1 0.4 0.1'
deposition_slope='maximum slope for deposition 55 -> 20 degrees => ctl_line "55 maximum slope for deposition" "20 maximum slope for deposition"'
deposition_factor='maximum deposition factor 1 -> 3 => ctl_line "1 maximum deposition factor" "3 maximum deposition factor"'
slides=("$slide_fraction" "$slide_slope" "$share_up" 'share left 0.3 -> 0.05 => share 2 0.3 0.05'
  'share right 0.2 -> 0.5 => share 3 0.2 0.5' 'share down 0.1 -> 0.4 => share 4 0.1 0.4' "$deposition_slope" "$deposition_factor")
# The deposition index: -1 in subbasin 1, 0 elsewhere.
index_1='deposition index of subbasin 1 -1 -> -0.5 => deposition_index -0.5 0'
index_elsewhere='deposition index of subbasins 2 and 3 0 -> 0.5 => deposition_index -1 0.5'
deposition=("$index_1" "$index_elsewhere")

changes_degree_day=("${degree_day[@]}")
changes_temperature_wind=("${temperature_wind[@]}")
changes_combination=("$crfr" "${combination_own[@]}")
changes_combination_vapour_pressure=(
  'CRFR 0.05 -> 0.5 (moves no byte, as no pack holds liquid water in a part at or below T0; the packs lose theirs on the warm days and take new liquid only in the warm part of the last) => ctl_line "0.05 CRFR: refreezing coefficient (methods 3 and 4)" "0.5 CRFR"'
  'vapour pressure x1.5 => series vapor_pressure.dat more_vapour' "${combination_own[@]}")
changes_energy_balance=("${energy_balance[@]}"
  'z0 0.01 -> 0.1 (moves no byte, as no formula of the module reads the roughness length) => ctl_line "0.01 z0" "0.1 z0"')
# On the example's days, as the energy-balance modes with slides or the
# deposition index run them, snow lies only on the last day, freshly fallen.
alb_min_fresh='ALBsnow_min 0.45 -> 0.2 (moves no byte, as the only packs of the four days lie on the last day as fresh snow, of age 0, whose albedo is ALBsnow_max) => ctl_line "0.45 ALBsnow_min: albedo of old snow" "0.2 ALBsnow_min"'
energy_fresh=("$scaling" "$lwin" "$lwout" "$alb_min_fresh" "${energy_inputs[@]:3}")
changes_energy_balance_slides=("${energy_fresh[@]}" "${slides[@]}")
changes_energy_balance_slides_deposition=("${energy_fresh[@]}" "${slides[@]}" "${deposition[@]}")
changes_degree_day_slides=("${degree_day[@]}" "${slides[@]}")
changes_degree_day_slides_deposition=("${degree_day[@]}" "${slides[@]}" "${deposition[@]}")
# The same by about 5 %, and single cells of the deposition index grid (row
# 1, column 3 lies in subbasin 1, column 5 in subbasin 2).
deposition_small=('C0 3.0 -> 3.15 => ctl_line "3.0 C0" "3.15 C0"'
  'T0 0 -> 0.1 deg C => ctl_line "0.0 T0: melt threshold (deg C)" "0.1 T0"'
  'T0R 3 -> 3.15 deg C => ctl_line "3.0 T0R" "3.15 T0R"'
  'transzone 1 -> 1.05 deg C => ctl_line "1.0 transzone: half width of the rain/snow transition (deg C)" "1.05 transzone"'
  'CWH 0.1 -> 0.105 => ctl_line "0.1 CWH: water holding capacity of the snow pack" "0.105 CWH"'
  'deposition index of subbasin 1 -1 -> -0.95 => deposition_index -0.95 0'
  'deposition index of subbasins 2 and 3 0 -> 0.05 => deposition_index -1 0.05'
  'deposition index of row 1, column 3 (subbasin 1) -1 -> -0.95 => grid_cell deposition_index.asc 1 3 -0.95'
  'deposition index of row 1, column 5 (subbasin 2) 0 -> 0.05 => grid_cell deposition_index.asc 1 5 0.05')
changes_degree_day_deposition=("${degree_day[@]}" "${deposition[@]}" "${deposition_small[@]}")
# The example's warm steps leave no pack whose warming the scaling could move:
# each melts all of its pack or finds no heat (the mode energy_balance lays a
# pack that outlasts its first day).
# The packs of the example's days as this mode runs them lie only on the
# last day, freshly fallen, and never fill 0.1 of their solid store with
# liquid water; no part of a day with a pack lies between 0 and 1 deg C.
changes_energy_balance_deposition=("${energy_fresh[@]:1:8}"
  'T0 0 -> 1 deg C (moves no byte, as no part of a day with a pack on the ground lies between 0 and 1 deg C) => ctl_line "0.0 T0: melt threshold (deg C)" "1.0 T0"'
  "$t0r" "$transzone"
  'CWH 0.1 -> 0.3 (moves no byte, as the only packs, freshly fallen on the last day, never fill 0.1 of their solid store with liquid water) => ctl_line "0.1 CWH: water holding capacity of the snow pack" "0.3 CWH"'
  "$temperature" "$precipitation"
  'EnBalScaling 1 -> 1.3 (moves no byte, since every warm step melts its whole pack at either scaling or has no heat to scale) => ctl_line "1 EnBalScaling" "1.3 EnBalScaling"'
  "${deposition[@]}")
changes_temperature_wind_slides=("${temperature_wind[@]}" "${slides[@]}")
changes_temperature_wind_deposition=("${temperature_wind[@]}" "${deposition[@]}")
changes_temperature_wind_slides_deposition=("${temperature_wind[@]}" "${slides[@]}" "${deposition[@]}")

# The glaciers' factors.
ddf_ice='DDFice 7 -> 10 => ctl_line "7.0 DDFice" "10 DDFice"'
ddf_firn='DDFfirn 5 -> 8 => ctl_line "5.0 DDFfirn" "8 DDFfirn"'
ddf_snow='DDFsnow 3.5 -> 6 => ctl_line "3.5 DDFsnow" "6 DDFsnow"'
mf='MF 2 -> 3 => ctl_line "2.0 MF" "3 MF"'
aice_min='Aice_min 0 -> 0.00005 => ctl_line "0.0 Aice_min: radiation coefficient of ice (methods 2, 12, 13)" "0.00005 Aice_min"'
aice_max='Aice_max 0.0001 -> 0.0003 => ctl_line "0.0001 Aice_max" "0.0003 Aice_max"'
asnow_min='Asnow_min 0 -> 0.00005 => ctl_line "0.0 Asnow_min: radiation coefficient of snow" "0.00005 Asnow_min"'
asnow='Asnow_max 0.0001 -> 0.0002 => ctl_line "0.0001 Asnow_max" "0.0002 Asnow_max"'
glacier_radiation=("$mf" "$aice_min" "$aice_max" "$asnow_min" "$asnow" "$radiation")
# The three linear reservoirs of the glacier runoff: their constants and
# their outflows at the start.
reservoirs=('kice_els 3 -> 1 step => ctl_line "3.0 kice_els: storage constant of the ice reservoir (steps)" "1.0 kice_els"'
  'kfirn_els 6 -> 2 steps => ctl_line "6.0 kfirn_els: storage constant of the firn reservoir (steps)" "2.0 kfirn_els"'
  'ksnow_els 2 -> 5 steps => ctl_line "2.0 ksnow_els: storage constant of the reservoir of snow on the glacier (steps)" "5.0 ksnow_els"'
  'initial Qice_els 0 -> 2 => ctl_line "0.0 initial Qice_els" "2.0 initial Qice_els"'
  'initial Qfirn_els 0 -> 2 => ctl_line "0.0 initial Qfirn_els" "2.0 initial Qfirn_els"'
  'initial Qsnow_els 0 -> 2 => ctl_line "0.0 initial Qsnow_els" "2.0 initial Qsnow_els"')
# The moving glacier's firn, its yearly update and its extent.
firn_delta='deltafirnper100m 0.5 -> 0.05 => ctl_line "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "3 800 0.05 firn_levels"'
firn_base='firn_base 800 -> 1100 m => ctl_line "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "3 1100 0.5 firn_levels"'
firn_levels='firn_levels 3 -> 1 => ctl_line "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "1 800 0.5 firn_levels"'
eval_day='GMBEvalDay 20 -> 2 (the glacier year closes on the second day) => ctl_line "20 1 GMBEvalDay GMBEvalMonth: the yearly update closes the glacier year on 20 January" "2 1 GMBEvalDay GMBEvalMonth"'
no_year_end='(moves no byte, as the glacier year closes on 20 January, after the four days)'
yearly=("VAscaling 28.5 -> 10 $no_year_end"' => ctl_line "28.5 1.36 3 1 VAscaling VAexponent numElevBands extraWeightFactorBand0 (Chen and Ohmura 1990; Bahr et al. 1997)" "10 1.36 3 1 VAscaling"'
  "VAexponent 1.36 -> 1.2 $no_year_end"' => ctl_line "28.5 1.36 3 1 VAscaling VAexponent numElevBands extraWeightFactorBand0 (Chen and Ohmura 1990; Bahr et al. 1997)" "28.5 1.2 3 1 VAscaling"'
  "numElevBands 3 -> 1 $no_year_end"' => ctl_line "28.5 1.36 3 1 VAscaling VAexponent numElevBands extraWeightFactorBand0 (Chen and Ohmura 1990; Bahr et al. 1997)" "28.5 1.36 1 1 VAscaling"'
  "extraWeightFactorBand0 1 -> 3 $no_year_end"' => ctl_line "28.5 1.36 3 1 VAscaling VAexponent numElevBands extraWeightFactorBand0 (Chen and Ohmura 1990; Bahr et al. 1997)" "28.5 1.36 3 3 VAscaling"'
  "maxSnowPackToCreateGlacier 1000 -> 10 mm $no_year_end"' => ctl_line "1000 0.25 maxSnowPackToCreateGlacier (mm) relSizeNewGlacier" "10 0.25 maxSnowPackToCreateGlacier"'
  "relSizeNewGlacier 0.25 -> 0.8 $no_year_end"' => ctl_line "1000 0.25 maxSnowPackToCreateGlacier (mm) relSizeNewGlacier" "1000 0.8 maxSnowPackToCreateGlacier"'
  "$eval_day")
global_debris='global debris scaling factor 1 -> 0.5 => ctl_line "1.0 global debris scaling factor" "0.5 global debris scaling factor"'
fraction_cell='glacier fraction of row 2, column 2 0.8 -> 0.4 => grid_cell glacier_fraction.asc 2 2 0.4'

# The static glacier's ice_firn grid (the glacier fractions) holds a single
# ice cell (code 1) and no firn (code 2), and the glacier's cells in the west
# hold no snow in the example's four days.
changes_static_glacier=("$ddf_ice" 'DDFfirn 5 -> 8 (moves no byte, as no cell of the ice_firn grid is firn) => ctl_line "5.0 DDFfirn" "8 DDFfirn"'
  'DDFsnow 3.5 -> 6 (moves no byte, as no snow lies on the glacier in the four days) => ctl_line "3.5 DDFsnow" "6 DDFsnow"'
  'ice_firn code of row 2, column 1 1 -> 2 (firn) => grid_cell glacier_fraction.asc 2 1 2'
  'ice_firn code of row 2, column 2 0.8 -> 1 (ice) => grid_cell glacier_fraction.asc 2 2 1'
  "$t0" "$temperature" "${reservoirs[@]}")
changes_static_glacier_radiation=("${glacier_radiation[@]}" 'ice_firn code of row 2, column 1 1 -> 2 (firn) => grid_cell glacier_fraction.asc 2 1 2'
  "$t0" "$temperature" "${reservoirs[@]}")
dynamic=("$ddf_ice" "$ddf_firn" 'DDFsnow 3.5 -> 6 (moves no byte, as no snow lies on the glacier in the four days) => ctl_line "3.5 DDFsnow" "6 DDFsnow"' "$firn_delta" "$firn_base" "$firn_levels" "$global_debris" "$fraction_cell"
  "$t0" "$temperature" "${reservoirs[@]}" "${yearly[@]}")
changes_dynamic_glacier=("${dynamic[@]}")
dynamic_radiation=("${glacier_radiation[@]}" "$firn_delta" "$firn_base" "$firn_levels" "$global_debris" "$fraction_cell"
  "$t0" "$temperature" "${reservoirs[@]}" "$eval_day")
changes_dynamic_glacier_radiation=("${dynamic_radiation[@]}")
# Method 13 melts the glacier's snow (and the snow beside it) by the snow
# method, degree-day melt here.
changes_dynamic_glacier_snow_melt=("$c0" "$t0r" "$cwh" "${dynamic_radiation[@]}")
changes_dynamic_glacier_slides=("$c0" "$ddf_ice" "$ddf_firn" "$ddf_snow" "$fraction_cell" "$t0" "$t0r" "$cwh" "${slides[@]}")
changes_dynamic_glacier_debris=('debris factor 0.6 -> 0.3 => debris_factor 0.3'
  'global debris scaling factor 0.5 -> 0.8 => ctl_line "0.5 global debris scaling factor" "0.8 global debris scaling factor"'
  "$ddf_ice" "$t0" "$temperature" "${reservoirs[0]}"
  'kfirn_els 6 -> 2 steps (moves no byte, as the bare glacier holds no firn and its firn reservoir takes nothing) => ctl_line "6.0 kfirn_els: storage constant of the firn reservoir (steps)" "2.0 kfirn_els"'
  "${reservoirs[@]:2}")
changes_permafrost=('thaw coefficient 0.05 -> 0.08 => ctl_line "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.05 fillcode = 0" "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.08 fillcode = 0"'
  'Min_Snow_Age_Refreeze 1 -> 3 days => ctl_line "1 Min_Snow_Age_Refreeze (days)" "3 Min_Snow_Age_Refreeze (days)"'
  'Max_SWE_SnowFree 10 -> 30 mm => ctl_line "10 Max_SWE_SnowFree (mm)" "30 Max_SWE_SnowFree (mm)"'
  'initial thaw depth 0 -> 0.3 m (moves no byte, as the first day sets the depth of every cell anew, the coefficient times the root of its snow-free days or 0 under a pack) => ctl_line "permafrost_thaw_depth.asc PermafrostThawDepth readcode = 0 defaultValue = 0 fillcode = 0 writecode = 3 outname = permafrost_thaw_depth_end.asc" "permafrost_thaw_depth.asc PermafrostThawDepth readcode = 0 defaultValue = 0.3 fillcode = 0 writecode = 3 outname = permafrost_thaw_depth_end.asc"'
  'reduced k_sat 1e-8 -> 1e-6 m/s (moves no byte, as the soil takes the thaw depth only without its heat transfer, which the example runs) => ctl_line "1e-8 reduced k_sat (in m/s)" "1e-6 reduced k_sat (in m/s)"')

# give_reason ARRAY LABEL_START REASON: the entries of ARRAY whose label
# starts with LABEL_START say why they move no byte.
give_reason() {
  local -n list=$1
  local i
  for i in "${!list[@]}"; do
    [[ ${list[$i]} == "$2"* ]] && list[$i]="${list[$i]%% => *} ($3) => ${list[$i]#* => }"
  done
}
# The energy balance with slides lays its packs as the deposition-index mode
# does: only on the last day, freshly fallen.
for list in changes_energy_balance_slides changes_energy_balance_slides_deposition; do
  give_reason $list "EnBalScaling" "moves no byte, since every warm step melts its whole pack at either scaling or has no heat to scale"
  give_reason $list "T0 0" "moves no byte, as no part of a day with a pack on the ground lies between 0 and 1 deg C"
  give_reason $list "CWH" "moves no byte, as the only packs, freshly fallen on the last day, never fill 0.1 of their solid store with liquid water"
done
for list in changes_static_glacier changes_static_glacier_radiation; do
  give_reason $list "kfirn_els" "moves no byte, as no cell of the ice_firn grid is firn and the firn reservoir takes nothing"
done
give_reason changes_static_glacier_radiation "Asnow_" "moves no byte, as no snow lies on the glacier in the four days"
give_reason changes_dynamic_glacier_slides "DDFsnow" "moves no byte, as no snow lies on the glacier in the four days"
unset list

# The same parameters by about 5 % (both ways where a threshold is involved),
# and single cells of the grids the modes read from files.
small_t0=('T0 0 -> 0.1 deg C => ctl_line "0.0 T0: melt threshold (deg C)" "0.1 T0"'
  'T0 0 -> -0.1 deg C => ctl_line "0.0 T0: melt threshold (deg C)" "-0.1 T0"')
small_split=('T0R 3 -> 3.15 deg C => ctl_line "3.0 T0R" "3.15 T0R"' 'T0R 3 -> 2.85 deg C => ctl_line "3.0 T0R" "2.85 T0R"'
  'transzone 1 -> 1.05 deg C => ctl_line "1.0 transzone: half width of the rain/snow transition (deg C)" "1.05 transzone"'
  'transzone 1 -> 0.95 deg C => ctl_line "1.0 transzone: half width of the rain/snow transition (deg C)" "0.95 transzone"')
small_cwh=('CWH 0.1 -> 0.105 => ctl_line "0.1 CWH: water holding capacity of the snow pack" "0.105 CWH"'
  'CWH 0.1 -> 0.095 => ctl_line "0.1 CWH: water holding capacity of the snow pack" "0.095 CWH"')
small_stations=('air temperature x1.05 => series temperature.dat x1.05' 'air temperature x0.95 => series temperature.dat x0.95'
  'precipitation x1.05 => series precipitation.dat x1.05')
small_every_method=("${small_t0[@]}" "${small_split[@]}" "${small_cwh[@]}" "${small_stations[@]}")
small_c0='C0 3.0 -> 3.15 => ctl_line "3.0 C0" "3.15 C0"'
small_wind=('C1 2.0 -> 2.1 => ctl_line "2.0 C1" "2.1 C1"' 'C2 0.5 -> 0.525 => ctl_line "0.5 C2" "0.525 C2"'
  'wind speed x1.05 => series wind_speed.dat x1.05')
small_energy=('LWINcorr 1 -> 0.95 => ctl_line "1 LWINcorr" "0.95 LWINcorr"' 'LWOUTcorr 1 -> 0.95 => ctl_line "1 LWOUTcorr" "0.95 LWOUTcorr"'
  'EnBalScaling 1 -> 1.05 => ctl_line "1 EnBalScaling" "1.05 EnBalScaling"'
  'ALBsnow_min 0.45 -> 0.4275 => ctl_line "0.45 ALBsnow_min: albedo of old snow" "0.4275 ALBsnow_min"'
  'ALBsnow_max 0.90 -> 0.855 => ctl_line "0.90 ALBsnow_max: albedo of fresh snow" "0.855 ALBsnow_max"'
  'air humidity x0.95 => series air_humidity.dat x0.95' 'global radiation x1.05 => series global_radiation.dat x1.05'
  'sunshine duration x0.95 => series sunshine_duration.dat x0.95' 'wind speed x1.05 => series wind_speed.dat x1.05')
small_slides=('slide mass fraction 0.5 -> 0.475 => ctl_line "0.5 slide mass fraction" "0.475 slide mass fraction"'
  'minimum slope for slides 0 -> 1 degree (moves no byte, as every cell of the catchment slopes by 2.7 degrees at least) => ctl_line "0 minimum slope for slides" "1 minimum slope for slides"'
  'minimum slope for slides 0 -> 2.75 degrees (the least slope of the catchment, 2.7 degrees, stops sliding) => ctl_line "0 minimum slope for slides" "2.75 minimum slope for slides"'
  'share up 0.4 -> 0.38 => share 1 0.4 0.38' 'share left 0.3 -> 0.285 => share 2 0.3 0.285'
  'share right 0.2 -> 0.21 => share 3 0.2 0.21' 'share down 0.1 -> 0.105 => share 4 0.1 0.105'
  'maximum slope for deposition 55 -> 52.25 degrees => ctl_line "55 maximum slope for deposition" "52.25 maximum slope for deposition"'
  'maximum deposition factor 1 -> 1.05 => ctl_line "1 maximum deposition factor" "1.05 maximum deposition factor"')
small_deposition=("${deposition_small[@]:5}")
small_degree_day=("$small_c0" "${small_every_method[@]}")
small_temperature_wind=("${small_wind[@]}" "${small_every_method[@]}")

changes_degree_day+=("${small_degree_day[@]}")
changes_temperature_wind+=("${small_temperature_wind[@]}")
small_combination=('CRFR 0.05 -> 0.0525 => ctl_line "0.05 CRFR: refreezing coefficient (methods 3 and 4)" "0.0525 CRFR"'
  "${small_wind[@]}"
  'RMFMIN and RMFMAX 1 -> 0.95 => ctl_line "1.0 RMFMIN: seasonal melt factor, minimum" "0.95 RMFMIN" && ctl_line "1.0 RMFMAX: seasonal melt factor, maximum" "0.95 RMFMAX"'
  'RMFMAX alone 1 -> 1.05 => ctl_line "1.0 RMFMAX: seasonal melt factor, maximum" "1.05 RMFMAX"'
  "${small_t0[@]}" 'T0R 10 -> 10.5 deg C => ctl_line "10 T0R" "10.5 T0R"' 'T0R 10 -> 9.5 deg C => ctl_line "10 T0R" "9.5 T0R"'
  "${small_split[@]:2}" "${small_cwh[@]}" "${small_stations[@]}")
changes_combination+=("${small_combination[@]}")
changes_combination_vapour_pressure+=('vapour pressure x1.05 => series vapor_pressure.dat x1.05' "${small_combination[@]}")
small_energy_balance=("${small_energy[@]}" "${small_every_method[@]}")
changes_energy_balance+=("${small_energy_balance[@]}")
# Single stations on single days (the mode lays its pack on the first day
# and keeps snow in the cold east to the end), and the land use's albedo of
# the forest, which a thin pack takes.
changes_energy_balance+=('temperature of station 2 on 3 January x1.05 => station_day temperature.dat 3 2 1.05'
  'temperature of station 1 on 2 January x0.95 => station_day temperature.dat 2 1 0.95'
  'temperature of station 2 on 4 January x0.95 => station_day temperature.dat 4 2 0.95'
  'global radiation of station 2 on 4 January x1.05 => station_day global_radiation.dat 4 2 1.05'
  'global radiation of station 1 on 2 January x1.05 => station_day global_radiation.dat 2 1 1.05'
  'air humidity of station 2 on 3 January x0.95 => station_day air_humidity.dat 3 2 0.95'
  'wind speed of station 2 on 2 January x1.05 => station_day wind_speed.dat 2 2 1.05'
  'sunshine duration of station 2 on 4 January x0.95 => station_day sunshine_duration.dat 4 2 0.95'
  'precipitation of station 1 on 4 January x1.05 => station_day precipitation.dat 4 1 1.05'
  'precipitation of station 2 on 1 January x1.05 => station_day precipitation.dat 1 2 1.05'
  'albedo of the forest 0.15 -> 0.1425 => ctl_line "  Albedo = 0.15 0.15 0.15 0.15 0.15;" "  Albedo = 0.1425 0.1425 0.1425 0.1425 0.1425;"')
for what in "temperature of station" "global radiation of station" "air humidity of station" "wind speed of station" \
  "sunshine duration of station" "precipitation of station 1 on 4 January"; do
  give_reason changes_energy_balance "$what" "passes rightly, as the check recomputes every cell's balance from the weather grids of the day the run wrote, which hold the change"
done
unset what
changes_energy_balance_slides+=("${small_energy_balance[@]}" "${small_slides[@]}")
changes_energy_balance_slides_deposition+=("${small_energy_balance[@]}" "${small_slides[@]}" "${small_deposition[@]}")
changes_energy_balance_deposition+=("${small_energy_balance[@]}" "${small_deposition[@]}")
changes_degree_day_slides+=("${small_degree_day[@]}" "${small_slides[@]}")
changes_degree_day_slides_deposition+=("${small_degree_day[@]}" "${small_slides[@]}" "${small_deposition[@]}")
changes_temperature_wind_slides+=("${small_temperature_wind[@]}" "${small_slides[@]}")
changes_temperature_wind_deposition+=("${small_temperature_wind[@]}" "${small_deposition[@]}")
changes_temperature_wind_slides_deposition+=("${small_temperature_wind[@]}" "${small_slides[@]}" "${small_deposition[@]}")

# The glaciers' factors by about 5 %, and single cells of the glacier grids.
small_ddf=('DDFice 7 -> 7.35 => ctl_line "7.0 DDFice" "7.35 DDFice"' 'DDFfirn 5 -> 5.25 => ctl_line "5.0 DDFfirn" "5.25 DDFfirn"'
  'DDFsnow 3.5 -> 3.675 => ctl_line "3.5 DDFsnow" "3.675 DDFsnow"')
small_glacier_radiation=('MF 2 -> 2.1 => ctl_line "2.0 MF" "2.1 MF"'
  'Aice_min 0 -> 0.000005 => ctl_line "0.0 Aice_min: radiation coefficient of ice (methods 2, 12, 13)" "0.000005 Aice_min"'
  'Aice_max 0.0001 -> 0.000105 => ctl_line "0.0001 Aice_max" "0.000105 Aice_max"'
  'Asnow_min 0 -> 0.000005 => ctl_line "0.0 Asnow_min: radiation coefficient of snow" "0.000005 Asnow_min"'
  'Asnow_max 0.0001 -> 0.000105 => ctl_line "0.0001 Asnow_max" "0.000105 Asnow_max"'
  'global radiation x1.05 => series global_radiation.dat x1.05')
small_glacier_air=("${small_t0[@]}" 'air temperature x1.05 => series temperature.dat x1.05'
  'air temperature x0.95 => series temperature.dat x0.95')
small_reservoirs=('kice_els 3 -> 3.15 steps => ctl_line "3.0 kice_els: storage constant of the ice reservoir (steps)" "3.15 kice_els"'
  'kfirn_els 6 -> 6.3 steps => ctl_line "6.0 kfirn_els: storage constant of the firn reservoir (steps)" "6.3 kfirn_els"'
  'ksnow_els 2 -> 2.1 steps => ctl_line "2.0 ksnow_els: storage constant of the reservoir of snow on the glacier (steps)" "2.1 ksnow_els"'
  'initial Qice_els 0 -> 0.05 => ctl_line "0.0 initial Qice_els" "0.05 initial Qice_els"'
  'initial Qfirn_els 0 -> 0.05 => ctl_line "0.0 initial Qfirn_els" "0.05 initial Qfirn_els"'
  'initial Qsnow_els 0 -> 0.05 => ctl_line "0.0 initial Qsnow_els" "0.05 initial Qsnow_els"')
small_firn=('deltafirnper100m 0.5 -> 0.525 => ctl_line "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "3 800 0.525 firn_levels"'
  'firn_base 800 -> 840 m => ctl_line "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "3 840 0.5 firn_levels"'
  'firn_base 800 -> 760 m => ctl_line "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "3 760 0.5 firn_levels"'
  'global debris scaling factor 1 -> 0.95 => ctl_line "1.0 global debris scaling factor" "0.95 global debris scaling factor"'
  'glacier fraction of row 2, column 2 (subbasin 1) 0.8 -> 0.76 => grid_cell glacier_fraction.asc 2 2 0.76'
  'glacier fraction of row 1, column 3 (subbasin 1) 0.6 -> 0.63 => grid_cell glacier_fraction.asc 1 3 0.63')
changes_static_glacier+=("${small_ddf[@]}" "${small_glacier_air[@]}" "${small_reservoirs[@]}")
changes_static_glacier_radiation+=("${small_glacier_radiation[@]}" "${small_glacier_air[@]}" "${small_reservoirs[@]}")
changes_dynamic_glacier+=("${small_ddf[@]}" "${small_firn[@]}" "${small_glacier_air[@]}" "${small_reservoirs[@]}")
changes_dynamic_glacier_radiation+=("${small_glacier_radiation[@]}" "${small_firn[@]}" "${small_glacier_air[@]}" "${small_reservoirs[@]}")
# Single days of the western station, whose weather the glacier takes, and
# single cells of the glacier.
changes_dynamic_glacier_radiation+=('temperature of station 1 on 2 January x1.05 => station_day temperature.dat 2 1 1.05'
  'temperature of station 1 on 4 January x0.95 => station_day temperature.dat 4 1 0.95'
  'global radiation of station 1 on 3 January x1.05 => station_day global_radiation.dat 3 1 1.05'
  'sunshine duration of station 1 on 1 January x0.95 => station_day sunshine_duration.dat 1 1 0.95'
  'precipitation of station 1 on 2 January x1.05 => station_day precipitation.dat 2 1 1.05'
  'CWH 0.1 -> 0.105 => ctl_line "0.1 CWH: water holding capacity of the snow pack" "0.105 CWH"'
  'T0R 3 -> 3.15 deg C => ctl_line "3.0 T0R" "3.15 T0R"'
  'transzone 1 -> 1.05 deg C => ctl_line "1.0 transzone: half width of the rain/snow transition (deg C)" "1.05 transzone"'
  'glacier fraction of row 3, column 1 (subbasin 1) 0.5 -> 0.525 => grid_cell glacier_fraction.asc 3 1 0.525'
  'glacier fraction of row 2, column 3 (subbasin 1) 0.3 -> 0.315 => grid_cell glacier_fraction.asc 2 3 0.315')
give_reason changes_dynamic_glacier_radiation "global radiation of station 1 on 3 January" \
  "passes rightly, as the check recomputes every glacier cell's melt from the radiation grid of the day the run wrote, which holds the change, and the subbasin tables move within their rounding"
for what in "CWH 0.1 -> 0.105" "T0R 3 -> 3.15" "transzone 1 -> 1.05"; do
  give_reason changes_dynamic_glacier_radiation "$what" "passes rightly, as no glacier cell moves: no snow falls on the glacier in the four days, whose days are warmer than T0R + transzone there, and only the degree-day snow of the cells beside it moves"
done
unset what
changes_dynamic_glacier_snow_melt+=("$small_c0" "${small_split[@]:0:2}" "${small_cwh[@]}" "${small_glacier_radiation[@]}"
  "${small_firn[@]}" "${small_glacier_air[@]}" "${small_reservoirs[@]}")
changes_dynamic_glacier_slides+=("$small_c0" "${small_ddf[@]}" "${small_firn[@]:4}" "${small_t0[@]}" "${small_split[@]:0:2}"
  "${small_cwh[@]}" "${small_slides[@]}")
changes_dynamic_glacier_debris+=('debris factor 0.6 -> 0.57 => debris_factor 0.57'
  'debris factor of row 2, column 1 (subbasin 1) 0.6 -> 0.57 => grid_cell debris.asc 2 1 0.57'
  'global debris scaling factor 0.5 -> 0.525 => ctl_line "0.5 global debris scaling factor" "0.525 global debris scaling factor"'
  "${small_ddf[0]}" "${small_glacier_air[@]}" "${small_reservoirs[@]}")
changes_permafrost+=('thaw coefficient 0.05 -> 0.0525 => ctl_line "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.05 fillcode = 0" "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.0525 fillcode = 0"'
  'Min_Snow_Age_Refreeze 1 -> 1.05 days => ctl_line "1 Min_Snow_Age_Refreeze (days)" "1.05 Min_Snow_Age_Refreeze (days)"'
  'Min_Snow_Age_Refreeze 1 -> 0.95 days => ctl_line "1 Min_Snow_Age_Refreeze (days)" "0.95 Min_Snow_Age_Refreeze (days)"'
  'Max_SWE_SnowFree 10 -> 10.5 mm => ctl_line "10 Max_SWE_SnowFree (mm)" "10.5 Max_SWE_SnowFree (mm)"'
  'Max_SWE_SnowFree 10 -> 9.5 mm => ctl_line "10 Max_SWE_SnowFree (mm)" "9.5 Max_SWE_SnowFree (mm)"')
no_snow_on_glacier="moves no byte, as no snow lies on the glacier in the four days"
give_reason changes_dynamic_glacier "DDFsnow 3.5 -> 3.675" "$no_snow_on_glacier"
give_reason changes_dynamic_glacier_slides "DDFsnow 3.5 -> 3.675" "$no_snow_on_glacier"
give_reason changes_static_glacier "DDFsnow 3.5 -> 3.675" "$no_snow_on_glacier"
give_reason changes_static_glacier_radiation "Asnow_min 0 -> 0.000005" "$no_snow_on_glacier"
give_reason changes_static_glacier_radiation "Asnow_max 0.0001 -> 0.000105" "$no_snow_on_glacier"
give_reason changes_static_glacier "DDFfirn 5 -> 5.25" "moves no byte, as no cell of the ice_firn grid is firn"
for list in changes_static_glacier changes_static_glacier_radiation; do
  give_reason $list "kfirn_els 6 -> 6.3" "moves no byte, as no cell of the ice_firn grid is firn and the firn reservoir takes nothing"
done
give_reason changes_dynamic_glacier_debris "kfirn_els 6 -> 6.3" "moves no byte, as the bare glacier holds no firn and its firn reservoir takes nothing"
for list in changes_energy_balance_slides changes_energy_balance_slides_deposition changes_energy_balance_deposition; do
  give_reason $list "EnBalScaling 1 -> 1.05" "moves no byte, since every warm step melts its whole pack at either scaling or has no heat to scale"
  give_reason $list "ALBsnow_min 0.45 -> 0.4275" \
    "moves no byte, as the only packs of the four days lie on the last day as fresh snow, of age 0, whose albedo is ALBsnow_max"
  give_reason $list "CWH 0.1 -> 0.1" "moves no byte, as the only packs, freshly fallen on the last day, never fill 0.095 of their solid store with liquid water"
  give_reason $list "CWH 0.1 -> 0.095" "moves no byte, as the only packs, freshly fallen on the last day, never fill 0.095 of their solid store with liquid water"
  give_reason $list "T0 0 -> 0.1" "moves no byte, as no part of a day with a pack on the ground lies between 0 and 0.1 deg C"
  give_reason $list "T0 0 -> -0.1" "moves no byte, as no part of a day with a pack on the ground lies between -0.1 and 0 deg C"
done
give_reason changes_permafrost "Min_Snow_Age_Refreeze 1 -> 0.95" \
  "moves no byte, as a cell's count of covered days grows by whole days and reaches 0.95 on the day it reaches 1"
unset list
