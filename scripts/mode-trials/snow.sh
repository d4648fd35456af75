# The changes of the snow group's trial (scripts/mode-trial.sh): per mode, each parameter of its own formula changed in turn.

# series FILE FORMULA: every station value v of a station file (its five title
# rows kept) becomes the awk expression FORMULA of v.
series() {
  awk -v f="$2" 'NR <= 5 { print; next } { printf "%s %s %s %s", $1, $2, $3, $4
    for (i = 5; i <= NF; ++i) { v = $i; printf " %.6f", (f == "plus2" ? v + 2 : (f == "half" ? v / 2 : (f == "double" ? 2 * v : (f == "more_vapour" ? 1.5 * v : v)))) }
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

# The parameters the snow methods share, as the modes set them.
c0='C0 3.0 -> 4.5: set_line example.ctl "3.0 C0" "4.5 C0"'
c1='C1 2.0 -> 3.0: set_line example.ctl "2.0 C1" "3.0 C1"'
c2='C2 0.5 -> 1.0: set_line example.ctl "0.5 C2" "1.0 C2"'
t0='T0 0 -> 1 deg C: set_line example.ctl "0.0 T0: melt threshold (deg C)" "1.0 T0"'
t0r='T0R 3 -> 1.5 deg C: set_line example.ctl "3.0 T0R" "1.5 T0R"'
transzone='transzone 1 -> 2 deg C: set_line example.ctl "1.0 transzone: half width of the rain/snow transition (deg C)" "2.0 transzone"'
cwh='CWH 0.1 -> 0.3: set_line example.ctl "0.1 CWH: water holding capacity of the snow pack" "0.3 CWH"'
crfr='CRFR 0.05 -> 0.5: set_line example.ctl "0.05 CRFR: refreezing coefficient (methods 3 and 4)" "0.5 CRFR"'
rmf='RMFMIN and RMFMAX 1 -> 0.5: set_line example.ctl "1.0 RMFMIN: seasonal melt factor, minimum" "0.5 RMFMIN" && set_line example.ctl "1.0 RMFMAX: seasonal melt factor, maximum" "0.5 RMFMAX"'
temperature='air temperature +2 deg C: series temperature.dat plus2'
wind='wind speed doubled: series wind_speed.dat double'
precipitation='precipitation halved: series precipitation.dat half'
# The energy balance's own parameters and inputs.
lwin='LWINcorr 1 -> 0.8: set_line example.ctl "1 LWINcorr" "0.8 LWINcorr"'
radiation='global radiation doubled: series global_radiation.dat double'
humidity='air humidity halved: series air_humidity.dat half'
# The slides: the fraction set in motion, the least slope, the shares of the
# neighbours, the deposition capacity.
slide_fraction='slide mass fraction 0.5 -> 0.3: set_line example.ctl "0.5 slide mass fraction" "0.3 slide mass fraction"'
slide_slope='minimum slope for slides 0 -> 5 degrees: set_line example.ctl "0 minimum slope for slides" "5 minimum slope for slides"'
share_up='share up 0.4 -> 0.1: set_line example.ctl "slidefraction1.asc slidefraction1 readcode = 0 defaultValue = 0.4 fillcode = 0" "slidefraction1.asc slidefraction1 readcode = 0 defaultValue = 0.1 fillcode = 0"'
deposition_slope='maximum slope for deposition 55 -> 20 degrees: set_line example.ctl "55 maximum slope for deposition" "20 maximum slope for deposition"'
deposition_factor='maximum deposition factor 1 -> 3: set_line example.ctl "1 maximum deposition factor" "3 maximum deposition factor"'
slides=("$slide_fraction" "$slide_slope" "$share_up" "$deposition_slope" "$deposition_factor")
# The deposition index: -1 in subbasin 1, 0 elsewhere.
index_1='deposition index of subbasin 1 -1 -> -0.5: deposition_index -0.5 0'
index_elsewhere='deposition index of subbasins 2 and 3 0 -> 0.5: deposition_index -1 0.5'
deposition=("$index_1" "$index_elsewhere")

changes_degree_day=("$c0" "$t0" "$t0r" "$transzone" "$cwh" "$temperature" "$precipitation")
changes_temperature_wind=("$c1" "$c2" "$t0" "$t0r" "$cwh" "$wind" "$temperature")
changes_combination=("$c1" "$c2" "$t0" "$crfr" "$rmf" "$wind" "$temperature")
changes_combination_vapour_pressure=(
  'CRFR 0.05 -> 0.5 (moves no byte, as no pack holds liquid water in a part at or below T0; the packs lose theirs on the warm days and take new liquid only in the warm part of the last): set_line example.ctl "0.05 CRFR: refreezing coefficient (methods 3 and 4)" "0.5 CRFR"'
  'vapour pressure x1.5: series vapor_pressure.dat more_vapour')
changes_energy_balance=("$lwin" "$humidity")
changes_energy_balance_slides=("$slide_slope")
changes_energy_balance_slides_deposition=("$index_elsewhere")
changes_degree_day_slides=("$c0" "$t0" "${slides[@]}")
changes_degree_day_slides_deposition=("$share_up")
changes_degree_day_deposition=("$index_elsewhere")
# The example's warm steps leave no pack whose warming the scaling could move:
# each melts all of its pack or finds no heat (the mode energy_balance lays a
# pack that outlasts its first day).
changes_energy_balance_deposition=("$lwin"
  'EnBalScaling 1 -> 1.3 (moves no byte, since every warm step melts its whole pack at either scaling or has no heat to scale): set_line example.ctl "1 EnBalScaling" "1.3 EnBalScaling"'
  "$radiation" "${deposition[@]}")
changes_temperature_wind_slides=("$slide_fraction")
changes_temperature_wind_deposition=("$index_1")
changes_temperature_wind_slides_deposition=("$c1" "$wind" "$slide_fraction" "$share_up" "$deposition_factor" "$index_elsewhere")

# The glaciers' factors.
ddf_ice='DDFice 7 -> 10: set_line example.ctl "7.0 DDFice" "10 DDFice"'
ddf_firn='DDFfirn 5 -> 8: set_line example.ctl "5.0 DDFfirn" "8 DDFfirn"'
mf='MF 2 -> 3: set_line example.ctl "2.0 MF" "3 MF"'
asnow='Asnow_max 0.0001 -> 0.0002: set_line example.ctl "0.0001 Asnow_max" "0.0002 Asnow_max"'
aice_min='Aice_min 0 -> 0.00005: set_line example.ctl "0.0 Aice_min: radiation coefficient of ice (methods 2, 12, 13)" "0.00005 Aice_min"'
firn_delta='deltafirnper100m 0.5 -> 0.05: set_line example.ctl "3 800 0.5 firn_levels, firn_base (m), deltafirnper100m (mm per metre above the base)" "3 800 0.05 firn_levels"'

# The static glacier's ice_firn grid (the glacier fractions) holds a single
# ice cell (code 1) and no firn (code 2), and the glacier's cells in the west
# hold no snow in the example's four days.
changes_static_glacier=("$ddf_ice" 'DDFfirn 5 -> 8 (moves no byte, as no cell of the ice_firn grid is firn): set_line example.ctl "5.0 DDFfirn" "8 DDFfirn"'
  'DDFsnow 3.5 -> 6 (moves no byte, as no snow lies on the glacier in the four days): set_line example.ctl "3.5 DDFsnow" "6 DDFsnow"')
changes_static_glacier_radiation=("$mf" "$aice_min")
changes_dynamic_glacier=("$ddf_firn" "$firn_delta")
changes_dynamic_glacier_radiation=("$asnow")
changes_dynamic_glacier_snow_melt=("$c0")
changes_dynamic_glacier_slides=("$slide_fraction")
changes_dynamic_glacier_debris=('debris factor 0.6 -> 0.3: debris_factor 0.3'
  'global debris scaling factor 0.5 -> 0.8: set_line example.ctl "0.5 global debris scaling factor" "0.8 global debris scaling factor"')
changes_permafrost=('thaw coefficient 0.05 -> 0.08: set_line example.ctl "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.05 fillcode = 0" "thaw_coefficient.asc ThawCoeffPermaFrost readcode = 0 defaultValue = 0.08 fillcode = 0"'
  'Min_Snow_Age_Refreeze 1 -> 3 days: set_line example.ctl "1 Min_Snow_Age_Refreeze (days)" "3 Min_Snow_Age_Refreeze (days)"'
  'Max_SWE_SnowFree 10 -> 30 mm: set_line example.ctl "10 Max_SWE_SnowFree (mm)" "30 Max_SWE_SnowFree (mm)"'
  'reduced k_sat 1e-8 -> 1e-6 m/s (moves no byte, as the soil takes the thaw depth only without its heat transfer, which the example runs): set_line example.ctl "1e-8 reduced k_sat (in m/s)" "1e-6 reduced k_sat (in m/s)"')
