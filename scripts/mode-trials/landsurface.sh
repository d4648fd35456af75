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
# series FILE CHANGE: every station value of a series file changed, CHANGE
# "+X" adds X to it, "*X" multiplies it by X.
series() {
  awk -v e="$2" 'NR > 5 { op = substr(e, 1, 1); x = substr(e, 2) + 0
    for (i = 5; i <= NF; i++) $i = (op == "+") ? $i + x : (op == "*") ? $i * x : $i } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1"
}
# grid_cell FILE ROW COLUMN VALUE: one cell of an ASCII grid takes VALUE.
grid_cell() {
  awk -v r="$2" -v c="$3" -v v="$4" 'NR == 6 + r { $c = v; n++ } { print } END { exit n != 1 }' "$1" >"$1.new" && mv "$1.new" "$1"
}

# Evapotranspiration -----------------------------------------------------------
pm_changes=(
  'grass albedo 0.20 -> 0.35 (no byte, the radiation takes the albedo of the top layer and the grass grows only under the forest) => swap example.ctl "10 grass 0.20 80" "10 grass 0.35 80"'
  'forest albedo 0.15 -> 0.3 => swap example.ctl "Albedo = 0.15 0.15 0.15 0.15 0.15;" "Albedo = 0.3 0.15 0.15 0.15 0.3;"'
  'wheat albedo 0.20 -> 0.35 => swap example.ctl "Albedo = 0.20 0.20 0.18 0.22 0.20;" "Albedo = 0.35 0.20 0.18 0.22 0.35;"'
  'grass rsc January 80 -> 160 => swap example.ctl "10 grass 0.20 80 80" "10 grass 0.20 160 80"'
  'forest rsc 150 -> 300 => swap example.ctl "rsc = 150 120 70 70 150;" "rsc = 300 120 70 70 300;"'
  'forest Z0 1.0 -> 0.3 => swap example.ctl "Z0 = 1.0 1.0 1.5 1.5 1.0;" "Z0 = 0.3 1.0 1.5 1.5 0.3;"'
  'wheat LAI 0.5/0.3 -> 1.0/0.6 => swap example.ctl "LAI = 0.5 2.0 5.0 1.0 0.3;" "LAI = 1.0 2.0 5.0 1.0 0.6;"'
  'extinction coefficient 0.5 -> 0.8 => swap example.ctl "k_extinct = 0.5;" "k_extinct = 0.8;"'
  'diffuse share c0 0.25 -> 0.4 => set_line example.ctl "0.25 0.75 0 0 relative global radiation from relative sunshine: c0 (diffuse share) to c3" "0.4 0.6 0 0 c0 to c3"'
  'clear-sky transmissivity 0.75 -> 0.6 (no byte, the example measures both sunshine and global radiation, so no clear-sky radiation is computed) => set_line example.ctl "0.75 0.05 transmissivity of the clear sky: mean and seasonal amplitude" "0.6 0.05 transmissivity"'
  'day-night amplitude January 7 K -> 12 K => set_line example.ctl "7 8 9 10 11 11 11 11 10 9 8 7 day-night temperature amplitude, January to December (K)" "12 8 9 10 11 11 11 11 10 9 8 7 amplitude"'
  'day share of the amplitude 0.6 -> 0.9 => set_line example.ctl "0.6 0.1 share of the amplitude by day and its annual variation" "0.9 0.1 share"'
  'temperature +3 K => series temperature.dat +3'
  'wind speed x 1.5 => series wind_speed.dat "*1.5"'
  'air humidity x 0.5 => series air_humidity.dat "*0.5"'
)
changes_penman_monteith=("${pm_changes[@]}"
  'Hamon factors 1.0 -> 1.5 (no byte of the transpiration, Penman-Monteith ignores them; the check compares with a run of them doubled) => set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.5 1.5 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.5"'
)
changes_penman_monteith_net_radiation=(
  'net radiation scaling 1.0 -> 1.5 => in_section example.ctl net_radiation "1.0 scaling factor" "1.5 scaling factor"'
  'grass rsc January 80 -> 160 => swap example.ctl "10 grass 0.20 80 80" "10 grass 0.20 160 80"'
  'forest Z0 1.0 -> 0.3 => swap example.ctl "Z0 = 1.0 1.0 1.5 1.5 1.0;" "Z0 = 0.3 1.0 1.5 1.5 0.3;"'
  'air humidity 1.0 -> 0.7 => awk "NR > 5 { \$5 = 0.7; \$6 = 0.7 } { print }" air_humidity.dat >h.new && mv h.new air_humidity.dat'
  'temperature +3 K => series temperature.dat +3'
  'wind speed x 1.5 => series wind_speed.dat "*1.5"'
)
changes_hamon=(
  'factor January 1.0 -> 1.5 => set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.5 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0"'
  'factor December 1.0 -> 1.5 => set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.5"'
  'factor July 1.4 -> 2.0 (no byte, the four days of January take December and January only) => set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.0 1.0 1.1 1.2 1.3 1.4 2.0 1.3 1.2 1.1 1.0 1.0"'
  'temperature +3 K => series temperature.dat +3'
  'latitude 47.6 -> 40 N (the day length) => set_line example.ctl "47.6 geographic latitude" "40 geographic latitude"'
)
changes_wendling=(
  'coast factor 1.0 -> 1.5 => coast_factor example.ctl 1.5'
  'global radiation x 1.5 => series global_radiation.dat "*1.5"'
  'forest albedo 0.15 -> 0.3 => swap example.ctl "Albedo = 0.15 0.15 0.15 0.15 0.15;" "Albedo = 0.3 0.15 0.15 0.15 0.3;"'
  'wheat albedo 0.20 -> 0.35 => swap example.ctl "Albedo = 0.20 0.20 0.18 0.22 0.20;" "Albedo = 0.35 0.20 0.18 0.22 0.35;"'
  'temperature +3 K => series temperature.dat +3'
)
changes_haude=(
  'factor January 0.22 -> 0.33 => set_line example.ctl "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" "0.33 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22"'
  'factor July 0.26 -> 0.4 (no byte, Haude takes the month of the date, January) => set_line example.ctl "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" "0.22 0.22 0.22 0.29 0.29 0.28 0.4 0.25 0.23 0.22 0.22 0.22"'
  '14:00 temperature scaling 1.0 -> 1.3 => in_section example.ctl temperature_14 "1.0 scaling factor" "1.3 scaling factor"'
  '14:00 humidity x 0.7 => in_section example.ctl air_humidity_14 "1.0 scaling factor" "0.7 scaling factor"'
)

# Steps of about 5 % of each parameter, and single cells of the grids the
# methods read: the forest cell of row 3, column 5 (subbasin 2, 720 m) and
# the wheat cell of row 6, column 3 (subbasin 1).
elevation_cell='elevation of row 3, column 5 (subbasin 2, forest) 720 -> 756 m => grid_cell elevation.asc 3 5 756'
landuse_cell='land use of row 6, column 3 (subbasin 1) wheat -> forest => grid_cell landuse.asc 6 3 100'
temperature_small='temperature +0.3 K => series temperature.dat +0.3'
pm_small=(
  'forest albedo 0.15 -> 0.1575 => swap example.ctl "Albedo = 0.15 0.15 0.15 0.15 0.15;" "Albedo = 0.1575 0.15 0.15 0.15 0.1575;"'
  'wheat albedo 0.20 -> 0.21 => swap example.ctl "Albedo = 0.20 0.20 0.18 0.22 0.20;" "Albedo = 0.21 0.20 0.18 0.22 0.21;"'
  'grass rsc January 80 -> 84 => swap example.ctl "10 grass 0.20 80 80" "10 grass 0.20 84 80"'
  'forest rsc 150 -> 157.5 => swap example.ctl "rsc = 150 120 70 70 150;" "rsc = 157.5 120 70 70 157.5;"'
  'wheat rsc 120 -> 126 => swap example.ctl "rsc = 120 80 60 100 120;" "rsc = 126 80 60 100 126;"'
  'forest Z0 1.0 -> 1.05 => swap example.ctl "Z0 = 1.0 1.0 1.5 1.5 1.0;" "Z0 = 1.05 1.0 1.5 1.5 1.05;"'
  'wheat Z0 0.02 -> 0.021 => swap example.ctl "Z0 = 0.02 0.05 0.15 0.05 0.02;" "Z0 = 0.021 0.05 0.15 0.05 0.021;"'
  'grass Z0 0.02/0.03 -> 0.021/0.0315 (moves no byte, as the grass lies only under the forest, and a lower layer takes the aerodynamic resistance of layer 1 plus its leaf area above, so its own Z0 is never read) => swap example.ctl "1.5 0.02 0.05 0.06 0.03" "1.5 0.021 0.05 0.06 0.0315"'
  'forest LAI 0.5 -> 0.525 => swap example.ctl "LAI = 0.5 0.5 5.0 5.0 0.5;" "LAI = 0.525 0.5 5.0 5.0 0.525;"'
  'wheat LAI 0.5/0.3 -> 0.525/0.315 => swap example.ctl "LAI = 0.5 2.0 5.0 1.0 0.3;" "LAI = 0.525 2.0 5.0 1.0 0.315;"'
  'grass LAI 1.0/1.5 -> 1.05/1.575 => swap example.ctl "170 250 330 1.0 2.5 3.0 1.5" "170 250 330 1.05 2.5 3.0 1.575"'
  'forest VCF 0.7 -> 0.735 => swap example.ctl "VCF = 0.7 0.7 0.9 0.9 0.7;" "VCF = 0.735 0.7 0.9 0.9 0.735;"'
  'extinction coefficient 0.5 -> 0.525 => swap example.ctl "k_extinct = 0.5;" "k_extinct = 0.525;"'
  'leaf-area scale 8 -> 8.4 => swap example.ctl "LAI_scale = 8;" "LAI_scale = 8.4;"'
  'diffuse share c0 0.25 -> 0.2625 and c1 0.75 -> 0.7375 (the coefficients must sum to 1) => set_line example.ctl "0.25 0.75 0 0 relative global radiation from relative sunshine: c0 (diffuse share) to c3" "0.2625 0.7375 0 0 c0 to c3"'
  'day-night amplitude January 7 K -> 7.35 K => set_line example.ctl "7 8 9 10 11 11 11 11 10 9 8 7 day-night temperature amplitude, January to December (K)" "7.35 8 9 10 11 11 11 11 10 9 8 7 amplitude"'
  'elevation scale of the amplitude 1000 -> 1050 m => set_line example.ctl "1000 elevation scale of the day-night temperature amplitude (m)" "1050 elevation scale"'
  'day share of the amplitude 0.6 -> 0.63 => set_line example.ctl "0.6 0.1 share of the amplitude by day and its annual variation" "0.63 0.1 share"'
  'latitude 47.6 -> 50 N => set_line example.ctl "47.6 geographic latitude" "50 geographic latitude"'
  "$temperature_small"
  'wind speed x 1.05 => series wind_speed.dat "*1.05"'
  'air humidity x 0.95 => series air_humidity.dat "*0.95"'
  'global radiation x 1.05 => series global_radiation.dat "*1.05"'
  'sunshine duration x 1.05 => series sunshine_duration.dat "*1.05"'
  "$elevation_cell" "$landuse_cell"
)
changes_penman_monteith+=("${pm_small[@]}")
changes_penman_monteith_net_radiation+=(
  'net radiation scaling 1.0 -> 1.05 => in_section example.ctl net_radiation "1.0 scaling factor" "1.05 scaling factor"'
  'global radiation (the stations of the net radiation) x 1.05 => series global_radiation.dat "*1.05"'
  'air humidity 1.0 -> 0.95 => awk "NR > 5 { \$5 = 0.95; \$6 = 0.95 } { print }" air_humidity.dat >h.new && mv h.new air_humidity.dat'
  "${pm_small[@]:2:12}" "$temperature_small" 'wind speed x 1.05 => series wind_speed.dat "*1.05"'
  'forest albedo 0.15 -> 0.1575 (passes rightly, as with a net radiation the albedo takes no part in the transpiration, and only the albedo statistics move) => swap example.ctl "Albedo = 0.15 0.15 0.15 0.15 0.15;" "Albedo = 0.1575 0.15 0.15 0.15 0.1575;"'
  "$elevation_cell" "$landuse_cell"
)
changes_hamon+=(
  'factor January 1.0 -> 1.05 => set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.05 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0"'
  'factor December 1.0 -> 1.05 => set_line example.ctl "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.0" "1.0 1.0 1.1 1.2 1.3 1.4 1.4 1.3 1.2 1.1 1.0 1.05"'
  "$temperature_small" 'latitude 47.6 -> 50 N (the day length) => set_line example.ctl "47.6 geographic latitude" "50 geographic latitude"'
  "$elevation_cell" "${landuse_cell/ => / (passes rightly, as the potential transpiration of Hamon reads no land use: no potential evapotranspiration file moves; the real evapotranspiration, the interception, the water below them and the grids and tables of the land use move) => }"
)
changes_wendling+=(
  'coast factor 1.0 -> 1.05 => coast_factor example.ctl 1.05'
  'global radiation x 1.05 => series global_radiation.dat "*1.05"'
  "${pm_small[@]:0:2}" "$temperature_small" "$elevation_cell" "$landuse_cell"
)
changes_haude+=(
  'factor January 0.22 -> 0.231 => set_line example.ctl "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22" "0.231 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22"'
  '14:00 temperature scaling 1.0 -> 1.05 => in_section example.ctl temperature_14 "1.0 scaling factor" "1.05 scaling factor"'
  '14:00 humidity scaling 1.0 -> 0.95 => in_section example.ctl air_humidity_14 "1.0 scaling factor" "0.95 scaling factor"'
  "$temperature_small" 'air humidity x 0.95 => series air_humidity.dat "*0.95"'
  "$elevation_cell" "${landuse_cell/ => / (passes rightly, as the potential transpiration of Haude reads no land use: no potential evapotranspiration file moves; the real evapotranspiration, the interception, the water below them and the grids and tables of the land use move) => }"
)

# Interception -----------------------------------------------------------------
interception_changes=(
  'thickness 5 -> 3 mm => set_line example.ctl "5 maximum water layer thickness" "3 maximum water layer thickness"'
  'forest LAI winter 0.5 -> 0.3 => swap example.ctl "LAI = 0.5 0.5 5.0 5.0 0.5;" "LAI = 0.3 0.5 5.0 5.0 0.3;"'
  'forest VCF winter 0.7 -> 0.4 => swap example.ctl "VCF = 0.7 0.7 0.9 0.9 0.7;" "VCF = 0.4 0.7 0.9 0.9 0.4;"'
  'grass LAI 1.0/1.5 -> 0.6/0.9 => swap example.ctl "170 250 330 1.0 2.5 3.0 1.5" "170 250 330 0.6 2.5 3.0 0.9"'
  'grass VCF 0.8 -> 0.5 => swap example.ctl "0.8 0.9 0.9 0.8 0.2" "0.5 0.9 0.9 0.5 0.2"'
  'wheat LAI 0.5/0.3 -> 1.0/0.6 => swap example.ctl "LAI = 0.5 2.0 5.0 1.0 0.3;" "LAI = 1.0 2.0 5.0 1.0 0.6;"'
  'wheat VCF 0.3/0.2 -> 0.6/0.5 => swap example.ctl "VCF = 0.3 0.6 0.95 0.5 0.2;" "VCF = 0.6 0.6 0.95 0.5 0.5;"'
)
resistance_change='forest interception resistance 20 -> 40 s/m => swap example.ctl "AltDep = 0.01 0 0 -0.01 -0.01;" "AltDep = 0.01 0 0 -0.01 -0.01; rs_interception = 40 40 40 40 40;"'
changes_interception_potential_transpiration=("${interception_changes[@]}")
changes_interception_potential_interception=("${interception_changes[@]}" "$resistance_change")
changes_interception_before_snow_potential_transpiration=("${interception_changes[@]}")
changes_interception_before_snow_potential_interception=("${interception_changes[@]}" "$resistance_change")
interception_small=(
  'thickness 5 -> 5.25 mm => set_line example.ctl "5 maximum water layer thickness" "5.25 maximum water layer thickness"'
  'forest LAI winter 0.5 -> 0.525 => swap example.ctl "LAI = 0.5 0.5 5.0 5.0 0.5;" "LAI = 0.525 0.5 5.0 5.0 0.525;"'
  'forest VCF winter 0.7 -> 0.735 => swap example.ctl "VCF = 0.7 0.7 0.9 0.9 0.7;" "VCF = 0.735 0.7 0.9 0.9 0.735;"'
  'grass LAI 1.0/1.5 -> 1.05/1.575 => swap example.ctl "170 250 330 1.0 2.5 3.0 1.5" "170 250 330 1.05 2.5 3.0 1.575"'
  'grass LAI 1.0/1.5 -> 0.95/1.425 => swap example.ctl "170 250 330 1.0 2.5 3.0 1.5" "170 250 330 0.95 2.5 3.0 1.425"'
  'grass VCF 0.8 -> 0.84 => swap example.ctl "0.8 0.9 0.9 0.8 0.2" "0.84 0.9 0.9 0.84 0.2"'
  'grass fix point 110 -> 115 => swap example.ctl "80 110 170 250 330" "80 115 170 250 330"'
  'wheat LAI 0.5/0.3 -> 0.525/0.315 => swap example.ctl "LAI = 0.5 2.0 5.0 1.0 0.3;" "LAI = 0.525 2.0 5.0 1.0 0.315;"'
  'wheat VCF 0.3/0.2 -> 0.315/0.21 => swap example.ctl "VCF = 0.3 0.6 0.95 0.5 0.2;" "VCF = 0.315 0.6 0.95 0.5 0.21;"'
  'wheat fix point 60 -> 63 => swap example.ctl "JulDays = 60 120 180 220 290;" "JulDays = 63 120 180 220 290;"'
)
changes_interception_potential_transpiration+=("${interception_small[@]}")
# Method 2 catches the snow cover's outflow: its grass stores reach at most
# 0.986 of their cap, so a larger grass LAI binds nowhere (methods 11 and 12
# catch the precipitation, and there it binds).
grass_cap_unreached=' (passes rightly, as with method 2 no grass store reaches its cap of LAI times 5 mm, at most 0.986 of it, so it enters only the rates of Penman-Monteith, which the check reads from the run'"'"'s grids)'
interception_small_2=()
for entry in "${interception_small[@]}"; do
  case $entry in
  "grass LAI 1.0/1.5 -> 1.05/1.575 => "* | "grass fix point 110 -> 115 => "*) entry="${entry%% => *}$grass_cap_unreached => ${entry#* => }" ;;
  esac
  interception_small_2+=("$entry")
done
unset entry
changes_interception_potential_interception+=("${interception_small_2[@]}"
  'forest interception resistance 20 -> 21 s/m => swap example.ctl "AltDep = 0.01 0 0 -0.01 -0.01;" "AltDep = 0.01 0 0 -0.01 -0.01; rs_interception = 21 21 21 21 21;"')
changes_interception_before_snow_potential_transpiration+=("${interception_small[@]}")
changes_interception_before_snow_potential_interception+=("${interception_small[@]}"
  'forest interception resistance 20 -> 21 s/m => swap example.ctl "AltDep = 0.01 0 0 -0.01 -0.01;" "AltDep = 0.01 0 0 -0.01 -0.01; rs_interception = 21 21 21 21 21;"')

# Silting-up -------------------------------------------------------------------
silting_inputs=(
  'minimum rain pause 2 -> 1 day => set_line example.ctl "2 2 minimum rain pause (days) that restarts the accumulation of the rain energy" "1 1 minimum rain pause"'
  'tillage 290 -> 300 => swap example.ctl "SoilTillage = 10 290;" "SoilTillage = 10 300;"'
  'wheat residue cover 0.1 -> 0.5 at 290 => swap example.ctl "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.1;" "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.5;"'
  'wheat VCF 0.3/0.2 -> 0.6/0.5 => swap example.ctl "VCF = 0.3 0.6 0.95 0.5 0.2;" "VCF = 0.6 0.6 0.95 0.5 0.5;"'
)
changes_silting_up_defaults=("${silting_inputs[@]}"
  'the expressions C_v 0.026 -> 0.052 (no byte, method 1 ignores the expressions) => swap example.ctl "Z = 0.026 *" "Z = 0.052 *"'
)
constant() { # constant LETTER VALUE: method 2 constant LETTER set to VALUE
  awk -v l="$1" -v v="$2" '$2 == "parameter" && $3 == l && $5 == "method" { $1 = v; n++ } { print } END { exit n != 1 }' example.ctl >e.new && mv e.new example.ctl
}
changes_silting_up_parameters=("${silting_inputs[@]}"
  'A 0.12 -> 0.2 => constant A 0.2'
  'B 0.3 -> 0.5 => constant B 0.5'
  'C 0.52 -> 0.8 => constant C 0.8'
  'D -0.64 -> -0.3 => constant D -0.3'
  'E 0.4 -> 0.6 => constant E 0.6'
  'F -1.03 -> -0.6 => constant F -0.6'
  'G 0.7 -> 1.0 => constant G 1.0'
  'H -0.19 -> -0.5 => constant H -0.5'
)
changes_silting_up_expressions=("${silting_inputs[@]}"
  'C_v 0.026 -> 0.039 => swap example.ctl "Z = 0.026 *" "Z = 0.039 *"'
  'C_v exponent of the days -0.19 -> -0.5 => swap example.ctl "(O + (O <= 0))^(-0.19)" "(O + (O <= 0))^(-0.5)"'
  'rain energy 8.73 -> 12 => swap example.ctl "8.73 * LOG10" "12 * LOG10"'
  'I_inf 12.2 -> 0.1 (no byte, the capacity starts at 65 mm/h and the rain energy of the four days lowers it so little that no water reaches it) => swap example.ctl "X = 12.2 *" "X = 0.1 *"'
  'I_0 65 -> 0.12 (no byte, the final capacity I_inf of about 12 mm/h alone lies above the water of every step) => swap example.ctl "(65 - X)" "(0.12 - X)"'
  'I_0 and I_inf 65 and 12.2 -> 0.12 and 0.1 => swap example.ctl "(65 - X)" "(0.12 - X)" && swap example.ctl "X = 12.2 *" "X = 0.1 *"'
)
silting_small=(
  'minimum rain pause 2 -> 3 days => set_line example.ctl "2 2 minimum rain pause (days) that restarts the accumulation of the rain energy" "3 3 minimum rain pause"'
  'tillage 290 -> 291 => swap example.ctl "SoilTillage = 10 290;" "SoilTillage = 10 291;"'
  'tillage 10 -> 11 (moves no byte, as the four days of January count from the tillage of day 290 of the year before, and day 10 lies after them) => swap example.ctl "SoilTillage = 10 290;" "SoilTillage = 11 290;"'
  'wheat residue cover 0.1 -> 0.105 at 290 => swap example.ctl "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.1;" "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.105;"'
  'wheat residue cover 0.3 -> 0.315 at 60 => swap example.ctl "SR_ResidCovrg = 0.3 0.2 0.1 0.4 0.1;" "SR_ResidCovrg = 0.315 0.2 0.1 0.4 0.1;"'
  'wheat VCF 0.3/0.2 -> 0.315/0.21 => swap example.ctl "VCF = 0.3 0.6 0.95 0.5 0.2;" "VCF = 0.315 0.6 0.95 0.5 0.21;"'
  'wheat fix point 60 -> 63 => swap example.ctl "JulDays = 60 120 180 220 290;" "JulDays = 63 120 180 220 290;"'
)
changes_silting_up_defaults+=("${silting_small[@]}")
changes_silting_up_parameters+=("${silting_small[@]}"
  'A 0.12 -> 0.126 => constant A 0.126' 'B 0.3 -> 0.315 => constant B 0.315' 'C 0.52 -> 0.546 => constant C 0.546'
  'D -0.64 -> -0.672 => constant D -0.672' 'E 0.4 -> 0.42 => constant E 0.42' 'F -1.03 -> -1.0815 => constant F -1.0815'
  'G 0.7 -> 0.735 => constant G 0.735' 'H -0.19 -> -0.1995 => constant H -0.1995'
)
changes_silting_up_expressions+=("${silting_small[@]}"
  'C_v 0.026 -> 0.0273 => swap example.ctl "Z = 0.026 *" "Z = 0.0273 *"'
  'C_v exponent of the sand -1.03 -> -1.0815 => swap example.ctl "Z = 0.026 * (100*L)^(-1.03)" "Z = 0.026 * (100*L)^(-1.0815)"'
  'C_v exponent of K 0.7 -> 0.735 => swap example.ctl "K^0.7 *" "K^0.735 *"'
  'C_v exponent of the days -0.19 -> -0.1995 => swap example.ctl "(O + (O <= 0))^(-0.19)" "(O + (O <= 0))^(-0.1995)"'
  'rain energy 8.73 -> 9.17 => swap example.ctl "8.73 * LOG10" "9.17 * LOG10"'
  'rain energy 11.89 -> 12.48 => swap example.ctl "(11.89 +" "(12.48 +"'
  'rain energy threshold 0.05 -> 0.0525 mm/h => swap example.ctl "W = (P > 0.05)" "W = (P > 0.0525)"'
  'I_inf 12.2 -> 12.81 (moves no byte, as the capacity starts at 65 mm/h and no water of the four days comes near it) => swap example.ctl "X = 12.2 *" "X = 12.81 *"'
  'I_0 65 -> 68.25 (moves no byte, as the capacity of 65 mm/h or more lies far above the water of every step) => swap example.ctl "(65 - X)" "(68.25 - X)"'
)

# Heat transfer ----------------------------------------------------------------
# The air temperature is no parameter here: the checks of the heat and of the
# phenology take it from the run's own daily grids, so they follow a change of
# it as the program does.
heat_changes=(
  'frozen share for the statistics 0.5 -> 0.8 => set_line example.ctl "0.5 dTModSEForStat: liquid share below which a layer counts as frozen" "0.8 dTModSEForStat"'
  'smallest relative conductivity of frozen soil 1e-10 -> 1e-3 (no byte, it only fills in the own value of each soil, which no computation of the water or the heat reads) => set_line example.ctl "1e-10 dTModKmin: smallest relative conductivity of frozen soil" "1e-3 dTModKmin"'
  'lower boundary 5 -> 8 degC => set_line example.ctl "5 dTModLowBoundBase" "8 dTModLowBoundBase"'
  'lapse rate -0.01 -> -0.005 K/m => set_line example.ctl "-0.01 dTModLapseRate" "-0.005 dTModLapseRate"'
  'longest heat step 86400 -> 43200 s => set_line example.ctl "86400 dTModLongestStep" "43200 dTModLongestStep"'
  'conductivity of water 0.5562 -> 0.8 => set_line example.ctl "0.5562 dTModLamWat: conductivity of water (W/(m K))" "0.8 dTModLamWat"'
  'conductivity of ice 2.33 -> 1.5 => set_line example.ctl "2.33 dTModLamIce: conductivity of ice (W/(m K))" "1.5 dTModLamIce"'
  'heat capacity of water 4187 -> 5000 => set_line example.ctl "4187 dTModCWater: heat capacity of water (J/(kg K))" "5000 dTModCWater"'
  'heat capacity of ice at -20 degC 1940 -> 1500 => set_line example.ctl "1940 dTModCIce20: heat capacity of ice at -20 degC (J/(kg K))" "1500 dTModCIce20"'
  'heat capacity of ice at 0 degC 2090 -> 1600 => set_line example.ctl "2090 dTModCIce0: heat capacity of ice at 0 degC (J/(kg K))" "1600 dTModCIce0"'
  'latent heat 334000 -> 250000 => set_line example.ctl "334000 dTModLatHeat: latent heat of fusion (J/kg)" "250000 dTModLatHeat"'
  'density of water 1000 -> 1200 => set_line example.ctl "1000 dTModRhoWater: density of water (kg/m3)" "1200 dTModRhoWater"'
  'freezing-curve factor 1.22 -> 2.0 => set_line example.ctl "1.22 dTModFactor: factor of the freezing curves" "2.0 dTModFactor"'
  'n-factor freezing 1 -> 0.6 => set_line example.ctl "1 dTModNFactorFreezing: surface n-factor while freezing" "0.6 dTModNFactorFreezing"'
  'n-factor thawing 1 -> 0.6 => set_line example.ctl "1 dTModNFactorThawing: surface n-factor while thawing" "0.6 dTModNFactorThawing"'
  'default dry heat capacity 800 -> 1200 (no byte, the soil table gives each soil its own) => set_line example.ctl "800 dTModCDrySoil: heat capacity of dry soil where the soil table gives none (J/(kg K))" "1200 dTModCDrySoil"'
  'default dry density 1500 -> 2000 (no byte, the soil table gives each soil its own) => set_line example.ctl "1500 dTModRhoDrySoil: density of dry soil where the soil table gives none (kg/m3)" "2000 dTModRhoDrySoil"'
  'default dry conductivity 0.58 -> 1.2 (no byte, the soil table gives each soil its own) => set_line example.ctl "0.58 dTModLamDrySoil: conductivity of dry soil where the soil table gives none (W/(m K))" "1.2 dTModLamDrySoil"'
  'loam dry heat capacity 840 -> 1200 => swap example.ctl "DryHeatCapacity = 840;" "DryHeatCapacity = 1200;"'
  'loam dry density 1450 -> 1800 => swap example.ctl "DryDensity = 1450;" "DryDensity = 1800;"'
  'sandy loam dry conductivity 2.2 -> 1.2 => swap example.ctl "DryThermalConduct = 2.2;" "DryThermalConduct = 1.2;"'
  'loam alpha 3.6 -> 1.8 => swap example.ctl "alpha = 3.6;" "alpha = 1.8;"'
  'sandy loam n 1.89 -> 1.4 => swap example.ctl "Par_n = 1.89;" "Par_n = 1.4;"'
  'loam residual water 0.078 -> 0.03 => swap example.ctl "theta_res = 0.078;" "theta_res = 0.03;"'
)
changes_heat_explicit=("${heat_changes[@]}")
changes_heat_implicit=("${heat_changes[@]}")
changes_heat_implicit_water=("${heat_changes[@]}")
no_changes_heat_off='the heat model is off: none of its parameters takes part'
heat_small=(
  'frozen share for the statistics 0.5 -> 0.525 => set_line example.ctl "0.5 dTModSEForStat: liquid share below which a layer counts as frozen" "0.525 dTModSEForStat"'
  'frozen share for the statistics 0.5 -> 0.475 => set_line example.ctl "0.5 dTModSEForStat: liquid share below which a layer counts as frozen" "0.475 dTModSEForStat"'
  'lower boundary 5 -> 5.25 degC => set_line example.ctl "5 dTModLowBoundBase" "5.25 dTModLowBoundBase"'
  'lapse rate -0.01 -> -0.0105 K/m => set_line example.ctl "-0.01 dTModLapseRate" "-0.0105 dTModLapseRate"'
  'conductivity of water 0.5562 -> 0.584 => set_line example.ctl "0.5562 dTModLamWat: conductivity of water (W/(m K))" "0.584 dTModLamWat"'
  'conductivity of ice 2.33 -> 2.4465 => set_line example.ctl "2.33 dTModLamIce: conductivity of ice (W/(m K))" "2.4465 dTModLamIce"'
  'heat capacity of water 4187 -> 4396 => set_line example.ctl "4187 dTModCWater: heat capacity of water (J/(kg K))" "4396 dTModCWater"'
  'heat capacity of ice at -20 degC 1940 -> 2037 => set_line example.ctl "1940 dTModCIce20: heat capacity of ice at -20 degC (J/(kg K))" "2037 dTModCIce20"'
  'heat capacity of ice at 0 degC 2090 -> 2194.5 => set_line example.ctl "2090 dTModCIce0: heat capacity of ice at 0 degC (J/(kg K))" "2194.5 dTModCIce0"'
  'latent heat 334000 -> 350700 => set_line example.ctl "334000 dTModLatHeat: latent heat of fusion (J/kg)" "350700 dTModLatHeat"'
  'density of water 1000 -> 1050 => set_line example.ctl "1000 dTModRhoWater: density of water (kg/m3)" "1050 dTModRhoWater"'
  'freezing-curve factor 1.22 -> 1.281 => set_line example.ctl "1.22 dTModFactor: factor of the freezing curves" "1.281 dTModFactor"'
  'n-factor freezing 1 -> 0.95 => set_line example.ctl "1 dTModNFactorFreezing: surface n-factor while freezing" "0.95 dTModNFactorFreezing"'
  'n-factor thawing 1 -> 0.95 => set_line example.ctl "1 dTModNFactorThawing: surface n-factor while thawing" "0.95 dTModNFactorThawing"'
  'loam dry heat capacity 840 -> 882 => swap example.ctl "DryHeatCapacity = 840;" "DryHeatCapacity = 882;"'
  'sandy loam dry heat capacity 800 -> 840 => swap example.ctl "DryHeatCapacity = 800;" "DryHeatCapacity = 840;"'
  'loam dry density 1450 -> 1522.5 => swap example.ctl "DryDensity = 1450;" "DryDensity = 1522.5;"'
  'sandy loam dry density 1550 -> 1627.5 => swap example.ctl "DryDensity = 1550;" "DryDensity = 1627.5;"'
  'loam dry conductivity 1.6 -> 1.68 => swap example.ctl "DryThermalConduct = 1.6;" "DryThermalConduct = 1.68;"'
  'sandy loam dry conductivity 2.2 -> 2.31 => swap example.ctl "DryThermalConduct = 2.2;" "DryThermalConduct = 2.31;"'
  'loam alpha 3.6 -> 3.78 => swap example.ctl "alpha = 3.6;" "alpha = 3.78;"'
  'sandy loam alpha 7.5 -> 7.875 => swap example.ctl "alpha = 7.5;" "alpha = 7.875;"'
  'loam n 1.56 -> 1.638 => swap example.ctl "Par_n = 1.56;" "Par_n = 1.638;"'
  'sandy loam n 1.89 -> 1.9845 => swap example.ctl "Par_n = 1.89;" "Par_n = 1.9845;"'
  'loam residual water 0.078 -> 0.0819 => swap example.ctl "theta_res = 0.078;" "theta_res = 0.0819;"'
  'sandy loam residual water 0.065 -> 0.06825 => swap example.ctl "theta_res = 0.065;" "theta_res = 0.06825;"'
  'loam saturated water 0.43 -> 0.4515 => swap example.ctl "theta_sat = 0.43;" "theta_sat = 0.4515;"'
  'loam layer thickness 0.15 -> 0.1575 m => swap example.ctl "layers = 10; thickness = 0.15; theta_sat = 0.43;" "layers = 10; thickness = 0.1575; theta_sat = 0.43;"'
)
changes_heat_explicit+=("${heat_small[@]}")
changes_heat_implicit+=("${heat_small[@]}")
changes_heat_implicit_water+=("${heat_small[@]}")

# Dynamic phenology ---------------------------------------------------------------
changes_phenology_chilling_threshold=(
  'forcing base -20 -> -5 degC => swap example.ctl "DP2_T_Bf = -20;" "DP2_T_Bf = -5;"'
  'best chilling temperature 20 -> 5 degC => swap example.ctl "DP2_T_Bc = 20;" "DP2_T_Bc = 5;"'
  'threshold factor a 40 -> 80 => swap example.ctl "DP2_Par_a = 40;" "DP2_Par_a = 80;"'
  'threshold exponent b -0.5 -> -0.2 => swap example.ctl "DP2_Par_b = -0.5;" "DP2_Par_b = -0.2;"'
  'chilling range low -10 -> 5 degC => swap example.ctl "DP2_Offset_1 = -10;" "DP2_Offset_1 = 5;"'
  'chilling range high 30 -> 12 degC (moves no byte, the upper bound enters only above the optimum of 20 degC, and no cell is warmer than 9.2 degC on the four days) => swap example.ctl "DP2_Offset_2 = 30;" "DP2_Offset_2 = 12;"'
  'end of chilling day 3 -> 2 => swap example.ctl "DP2_t1_dorm = 3;" "DP2_t1_dorm = 2;"'
  'start of chilling day 300 -> 2 => swap example.ctl "DP2_t0_dorm = 300;" "DP2_t0_dorm = 2;"'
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
    stage_values+=("$label => swap example.ctl \"$key = $values;\" \"$key = ${list[*]};\"")
  done
done
unset entry key values changed before after list label i

changes_phenology_degree_day_stages=(
  'stage 2 threshold 40 -> 20 => swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 20 2000 -1;"'
  'degree-day base -10 -> -5 degC => swap example.ctl "DP1_T_Bf = -10;" "DP1_T_Bf = -5;"'
  'stage day 100 -> 50 (moves no byte, a stage with a forcing threshold is reached by the degree-day sum, not on its day) => swap example.ctl "JulDays = 1 100 200 366;" "JulDays = 1 50 200 366;"'
  'stage 3 threshold 2000 -> 50 => swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 40 50 -1;"'
  'stage 1 leaf area 0.5 -> 1.0 => swap example.ctl "LAI = 0.5 3.0 5.0 0.5;" "LAI = 1.0 3.0 5.0 0.5;"'
  'stage 2 leaf area 3.0 -> 1.5 => swap example.ctl "LAI = 0.5 3.0 5.0 0.5;" "LAI = 0.5 1.5 5.0 0.5;"'
  'stage 3 leaf area 5.0 -> 8.0 => swap example.ctl "LAI = 0.5 3.0 5.0 0.5;" "LAI = 0.5 3.0 8.0 0.5;"'
  'stage 2 root depth 0.9 -> 1.2 => swap example.ctl "RootDepth = 0.8 0.9 1.0 0.8;" "RootDepth = 0.8 1.2 1.0 0.8;"'
  'stage 3 root depth 1.0 -> 1.5 => swap example.ctl "RootDepth = 0.8 0.9 1.0 0.8;" "RootDepth = 0.8 0.9 1.5 0.8;"'
  'dormancy day 60 -> 2 (moves no byte, the degree-day stages have no dormancy, only the other dynamic methods read the day) => swap example.ctl "DP1_t1_dorm = 60;" "DP1_t1_dorm = 2;"'
  'reset day 300 -> 2 (moves no byte, the degree-day stages restart on 1 January alone) => swap example.ctl "JDReset_TStart = 300;" "JDReset_TStart = 2;"'
  'latest start day 160 -> 2 (moves no byte, the preset start day acts on the other dynamic methods alone) => swap example.ctl "maxStartJDforDP1 = 160;" "maxStartJDforDP1 = 2;"'
  'stage 2 threshold 40 -> 42 => swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 42 2000 -1;"'
  'stage 3 threshold 2000 -> 2100 => swap example.ctl "ForcingThreshold = -1 40 2000 -1;" "ForcingThreshold = -1 40 2100 -1;"'
  'degree-day base -10 -> -10.5 degC => swap example.ctl "DP1_T_Bf = -10;" "DP1_T_Bf = -10.5;"'
  'stage 3 day 200 -> 210 (moves no byte, a stage with a forcing threshold is reached by the degree-day sum, not on its day) => swap example.ctl "JulDays = 1 100 200 366;" "JulDays = 1 100 210 366;"'
  "${stage_values[@]}"
)
changes_phenology_chilling_days_leaf_fall=(
  'chilling temperature 7 -> 3 degC => swap example.ctl "DP4_T0 = 7;" "DP4_T0 = 3;"'
  'forcing base -10 -> -3 degC => swap example.ctl "DP4_T1 = -10;" "DP4_T1 = -3;"'
  'threshold a 18 -> 30 => swap example.ctl "DP4_Par_a = 18;" "DP4_Par_a = 30;"'
  'threshold b -3 -> -6 => swap example.ctl "DP4_Par_b = -3;" "DP4_Par_b = -6;"'
  'end of chilling day 3 -> 2 => swap example.ctl "DP4_t1_dorm = 3;" "DP4_t1_dorm = 2;"'
  'start of chilling day 300 -> 2 => swap example.ctl "DP4_t0_dorm = 300;" "DP4_t0_dorm = 2;"'
  'xylem stop temperature 5 -> 15 degC (no byte, the leaf-fall fix point lies before the day, so the leaves fall whatever the mean temperature) => swap example.ctl "DP4_T_xylstop = 5;" "DP4_T_xylstop = 15;"'
  'leaf-fall day 4 -> 3 => swap example.ctl "DP4_t_xs1 = 4;" "DP4_t_xs1 = 3;"'
  'leaf fall at once 1 -> 0 => swap example.ctl "DP4_SPSLF = 1;" "DP4_SPSLF = 0;"'
)
changes_phenology_chilling_threshold+=(
  'forcing base -20 -> -21 degC => swap example.ctl "DP2_T_Bf = -20;" "DP2_T_Bf = -21;"'
  'best chilling temperature 20 -> 21 degC => swap example.ctl "DP2_T_Bc = 20;" "DP2_T_Bc = 21;"'
  'best chilling temperature 20 -> 19 degC => swap example.ctl "DP2_T_Bc = 20;" "DP2_T_Bc = 19;"'
  'threshold factor a 40 -> 42 => swap example.ctl "DP2_Par_a = 40;" "DP2_Par_a = 42;"'
  'threshold exponent b -0.5 -> -0.525 => swap example.ctl "DP2_Par_b = -0.5;" "DP2_Par_b = -0.525;"'
  'chilling range low -10 -> -10.5 degC => swap example.ctl "DP2_Offset_1 = -10;" "DP2_Offset_1 = -10.5;"'
  'chilling range low -10 -> -9.5 degC => swap example.ctl "DP2_Offset_1 = -10;" "DP2_Offset_1 = -9.5;"'
  'chilling range high 30 -> 31.5 degC (moves no byte, as the upper limit enters only above the optimum of 20 degC, and no cell is warmer than 9.2 degC on the four days) => swap example.ctl "DP2_Offset_2 = 30;" "DP2_Offset_2 = 31.5;"'
  'end of chilling day 3 -> 4 => swap example.ctl "DP2_t1_dorm = 3;" "DP2_t1_dorm = 4;"'
  'start of chilling day 300 -> 315 (moves no byte, as the four days of January chill by the end day 3 alone, and the reset on the day before the start lies outside the run) => swap example.ctl "DP2_t0_dorm = 300;" "DP2_t0_dorm = 315;"'
  'start of chilling day 300 -> 285 (moves no byte, as the four days of January chill by the end day 3 alone, and the reset on the day before the start lies outside the run) => swap example.ctl "DP2_t0_dorm = 300;" "DP2_t0_dorm = 285;"'
)
changes_phenology_chilling_days_leaf_fall+=(
  'chilling temperature 7 -> 7.35 degC => swap example.ctl "DP4_T0 = 7;" "DP4_T0 = 7.35;"'
  'chilling temperature 7 -> 6.65 degC => swap example.ctl "DP4_T0 = 7;" "DP4_T0 = 6.65;"'
  'forcing base -10 -> -10.5 degC => swap example.ctl "DP4_T1 = -10;" "DP4_T1 = -10.5;"'
  'forcing base -10 -> -9.5 degC => swap example.ctl "DP4_T1 = -10;" "DP4_T1 = -9.5;"'
  'threshold a 18 -> 18.9 => swap example.ctl "DP4_Par_a = 18;" "DP4_Par_a = 18.9;"'
  'threshold b -3 -> -3.15 => swap example.ctl "DP4_Par_b = -3;" "DP4_Par_b = -3.15;"'
  'end of chilling day 3 -> 4 => swap example.ctl "DP4_t1_dorm = 3;" "DP4_t1_dorm = 4;"'
  'start of chilling day 300 -> 315 (moves no byte, as before the vegetation starts every cold day chills whatever the start day, and the reset on the day before it lies outside the run) => swap example.ctl "DP4_t0_dorm = 300;" "DP4_t0_dorm = 315;"'
  'start of chilling day 300 -> 285 (moves no byte, as before the vegetation starts every cold day chills whatever the start day, and the reset on the day before it lies outside the run) => swap example.ctl "DP4_t0_dorm = 300;" "DP4_t0_dorm = 285;"'
  'xylem stop temperature 5 -> 5.25 degC (moves no byte, as the leaf-fall fix point lies before the day, so the leaves fall whatever the mean temperature) => swap example.ctl "DP4_T_xylstop = 5;" "DP4_T_xylstop = 5.25;"'
  'leaf-fall day 4 -> 5 => swap example.ctl "DP4_t_xs1 = 4;" "DP4_t_xs1 = 5;"'
)

# Single cells of the grids these modes read. The checks of the
# interception, the silting-up, the heat and the phenology read the run's own
# land use, elevation and soil grids, so they recompute such a cell from the
# changed grid.
landuse_cell_read='land use of row 6, column 3 (subbasin 1) wheat -> forest (passes rightly, as the check reads the land use of the run'"'"'s own grid and recomputes the cell as forest) => grid_cell landuse.asc 6 3 100'
elevation_cell_read='elevation of row 3, column 5 (subbasin 2, forest) 720 -> 756 m (passes rightly, as the check reads the run'"'"'s own elevation and daily grids) => grid_cell elevation.asc 3 5 756'
for mode in interception_potential_transpiration interception_before_snow_potential_transpiration \
  phenology_chilling_threshold phenology_chilling_days_leaf_fall; do
  eval "changes_$mode+=(\"\$landuse_cell_read\" \"\$elevation_cell_read\")"
done
for mode in silting_up_defaults silting_up_parameters silting_up_expressions; do
  [ $mode = silting_up_expressions ] && cell=$landuse_cell || cell=$landuse_cell_read # that check compares with a run
  eval "changes_$mode+=(\"\$cell\" \"\${elevation_cell/ => / (passes rightly, as the cell is forest, which is never tilled, so its throughfall moves and no value of the silting-up) => }\")"
done
# The checks of the interception resistance count the cells of each land use.
changes_interception_potential_interception+=("$landuse_cell" "$elevation_cell_read")
changes_interception_before_snow_potential_interception+=("$landuse_cell" "$elevation_cell_read")
for mode in heat_explicit heat_implicit heat_implicit_water; do
  eval "changes_$mode+=(\"\$elevation_cell_read\"
    'soil of row 2, column 3 (subbasin 1) loam -> sandy loam (passes rightly, as the check reads the run'\"'\"'s own soil grid) => grid_cell soil_types.asc 2 3 9')"
done
unset mode cell
