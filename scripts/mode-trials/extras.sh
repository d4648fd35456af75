# The changes of scripts/mode-trial.sh for the modes of tests/app/modes/extras.sh.

# on_line FILE START OLD NEW: in the one line of FILE that begins with START
# and holds OLD, the first OLD becomes NEW.
on_line() {
  local file=$1 start=$2 old=$3 new=$4 line
  line=$(awk -v s="$start" -v o="$old" 'index($0, s) == 1 && index($0, o) { n++; l = $0 } END { if (n != 1) exit 1; print l }' "$file") ||
    { mode_fail "no one line of $file begins with '$start' and holds '$old'"; return 1; }
  set_line "$file" "$line" "${line/"$old"/"$new"}"
}
# The line of a tracer (by its name's start) or of an irrigation type.
tracer() { on_line example.ctl "$1 " "$2" "$3"; }
meadows() { on_line example.ctl "5 meadows_by_the_river " "$1" "$2"; }

changes_irrigation_by_dates_from_surface_water=(
  '12 mm on 2 January -> 15 mm => set_line example.ctl "1 2 12.0" "1 2 15.0"'
  '6 mm on 3 January -> 3 mm => set_line example.ctl "1 3 6.0" "1 3 3.0"'
  'the date 2 January -> 4 January => set_line example.ctl "1 2 12.0" "1 4 12.0"'
  'origin 2 (surface water) -> 1 (groundwater) => meadows " 1 2 0 0" " 1 1 0 0"'
  'a cell of code 5 in subbasin 2, row 2, column 5 (moves no byte, the river of subbasin 2 carries nothing on these days and the subbasin has no reservoir, so its cell gets none of the water it asks for) => awk "NR == 8 { \$5 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
  '12 mm on 2 January -> 12.6 mm => set_line example.ctl "1 2 12.0" "1 2 12.6"'
  '6 mm on 3 January -> 6.3 mm => set_line example.ctl "1 3 6.0" "1 3 6.3"'
  '6 mm on 3 January -> 5.7 mm => set_line example.ctl "1 3 6.0" "1 3 5.7"'
  'a cell of code 5 more in subbasin 3, row 6, column 9 (passes rightly, as the check counts each subbasin'"'"'s cells of code 5 in irrigation_codes.asc, which holds the change) => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_irrigation_by_dates_from_groundwater=(
  '12 mm on 2 January -> 15 mm => set_line example.ctl "1 2 12.0" "1 2 15.0"'
  '6 mm on 3 January -> 3 mm => set_line example.ctl "1 3 6.0" "1 3 3.0"'
  'the date 3 January -> 1 January => set_line example.ctl "1 3 6.0" "1 1 6.0"'
  'origin 1 (groundwater) -> 2 (surface water) => meadows " 1 1 0 0" " 1 2 0 0"'
  '12 mm on 2 January -> 12.6 mm => set_line example.ctl "1 2 12.0" "1 2 12.6"'
  '6 mm on 3 January -> 6.3 mm => set_line example.ctl "1 3 6.0" "1 3 6.3"'
  '6 mm on 3 January -> 5.7 mm => set_line example.ctl "1 3 6.0" "1 3 5.7"'
  'a cell of code 5 more in subbasin 3, row 6, column 9 (passes rightly, as the check counts each subbasin'"'"'s cells of code 5 in irrigation_codes.asc, which holds the change) => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_irrigation_by_schedule_to_a_date=(
  'the first amount 10 mm -> 14 mm => meadows "with 10 mm" "with 14 mm"'
  'the last amount 20 mm -> 30 mm => meadows "with 20 mm" "with 30 mm"'
  'the start 2 January -> 1 January => meadows "from 01 02" "from 01 01"'
  'the end 4 January -> 3 January => meadows "to 01 04" "to 01 03"'
  'every 1 day -> every 2 days => meadows "every 1 day" "every 2 day"'
  'origin 1 (groundwater) -> 2 (surface water) => meadows " 2 1 0 0 " " 2 2 0 0 "'
  'the first amount 10 mm -> 10.5 mm => meadows "with 10 mm" "with 10.5 mm"'
  'the last amount 20 mm -> 21 mm => meadows "with 20 mm" "with 21 mm"'
  'the last amount 20 mm -> 19 mm => meadows "with 20 mm" "with 19 mm"'
  'a cell of code 5 more in subbasin 3, row 6, column 9 (passes rightly, as the check counts each subbasin'"'"'s cells of code 5 in irrigation_codes.asc, which holds the change) => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_irrigation_by_schedule_repeated=(
  'the first rule'"'"'s 5 mm -> 8 mm => meadows "01 01 with 5 mm" "01 01 with 8 mm"'
  'the first rule 2 times -> 1 time => meadows "2 times every 2 days" "1 times every 2 days"'
  'the first rule every 2 days -> every 1 day => meadows "2 times every 2 days" "2 times every 1 days"'
  'the second rule'"'"'s start 4 January -> 2 January => meadows "from 01 04" "from 01 02"'
  'origin 1 (groundwater) -> 2 (surface water) => meadows " 2 1 0 0 " " 2 2 0 0 "'
  'the first rule'"'"'s 5 mm -> 5.25 mm => meadows "01 01 with 5 mm" "01 01 with 5.25 mm"'
  'the second rule'"'"'s 5 mm -> 5.25 mm => meadows "01 04 with 5 mm" "01 04 with 5.25 mm"'
  'the second rule'"'"'s 5 mm -> 4.75 mm => meadows "01 04 with 5 mm" "01 04 with 4.75 mm"'
  'a cell of code 5 more in subbasin 3, row 6, column 9 (passes rightly, as the check counts each subbasin'"'"'s cells of code 5 in irrigation_codes.asc, which holds the change) => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_irrigation_by_suction=(
  'psi_dry 0.0001 m -> 0.0005 m (moves no byte, the January soil is drier than at either suction every day) => meadows " 3 1 0.0001 " " 3 1 0.0005 "'
  'psi_dry 0.0001 m -> 1000 m => meadows " 3 1 0.0001 " " 3 1 1000 "'
  'psi_wet 0.00001 m -> 0.001 m => meadows " 0.0001 0.00001" " 0.0001 0.001"'
  'origin 1 (groundwater) -> 2 (surface water) => meadows " 3 1 " " 3 2 "'
  'psi_dry 0.0001 m -> 0.000105 m (moves no byte, as the soil'"'"'s water content at any suction from 0 to 0.0005 m is its saturation, the lookup'"'"'s first step) => meadows " 3 1 0.0001 " " 3 1 0.000105 "'
  'psi_dry 0.0001 m -> 0.000095 m (moves no byte, as the soil'"'"'s water content at any suction from 0 to 0.0005 m is its saturation, the lookup'"'"'s first step) => meadows " 3 1 0.0001 " " 3 1 0.000095 "'
  'psi_wet 0.00001 m -> 0.0000105 m (moves no byte, as the soil'"'"'s water content at any suction from 0 to 0.0005 m is its saturation, the lookup'"'"'s first step) => meadows " 0.0001 0.00001" " 0.0001 0.0000105"'
  'psi_wet 0.00001 m -> 0.0000095 m (moves no byte, as the soil'"'"'s water content at any suction from 0 to 0.0005 m is its saturation, the lookup'"'"'s first step) => meadows " 0.0001 0.00001" " 0.0001 0.0000095"'
  'a cell of code 5 more in subbasin 3, row 6, column 9 => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_irrigation_by_evapotranspiration_ratio=(
  'ratio 1.5 -> 1.2 (moves no byte, the wheat'"'"'s ratio stays at or below 1) => meadows " 4 1 1.5" " 4 1 1.2"'
  'ratio 1.5 -> 0.5 => meadows " 4 1 1.5" " 4 1 0.5"'
  'the wheat'"'"'s HReduDry 0.01 m -> 0.1 m => sed -i "s/HReduDry = 0.01;/HReduDry = 0.1;/" example.ctl && grep -q "HReduDry = 0.1;" example.ctl'
  'origin 1 (groundwater) -> 2 (surface water) => meadows " 4 1 " " 4 2 "'
  'ratio 1.5 -> 1.575 (moves no byte, the wheat'"'"'s ratio stays at or below 1, below either ratio) => meadows " 4 1 1.5" " 4 1 1.575"'
  'ratio 1.5 -> 1.425 (moves no byte, the wheat'"'"'s ratio stays at or below 1, below either ratio) => meadows " 4 1 1.5" " 4 1 1.425"'
  'the wheat'"'"'s HReduDry 0.01 m -> 0.0105 m => sed -i "s/HReduDry = 0.01;/HReduDry = 0.0105;/" example.ctl && grep -q "HReduDry = 0.0105;" example.ctl'
  'the wheat'"'"'s HReduDry 0.01 m -> 0.0095 m => sed -i "s/HReduDry = 0.01;/HReduDry = 0.0095;/" example.ctl && grep -q "HReduDry = 0.0095;" example.ctl'
  'a cell of code 5 more in subbasin 3, row 6, column 9 => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_irrigation_from_both_sources=(
  'code 5'"'"'s 12 mm -> 15 mm => set_line example.ctl "1 2 12.0" "1 2 15.0"'
  'code 6'"'"'s 8 mm -> 10 mm => set_line example.ctl "1 2 8.0" "1 2 10.0"'
  'code 6'"'"'s date 2 January -> 3 January => set_line example.ctl "1 2 8.0" "1 3 8.0"'
  'code 6'"'"'s origin 1 (groundwater) -> 2 (surface water) => on_line example.ctl "6 fields_on_the_hill " " 1 1 0 0" " 1 2 0 0"'
  'code 5'"'"'s origin 2 (surface water) -> 1 (groundwater) => meadows " 1 2 0 0" " 1 1 0 0"'
  'code 5'"'"'s 12 mm -> 12.6 mm => set_line example.ctl "1 2 12.0" "1 2 12.6"'
  'code 5'"'"'s 6 mm -> 5.7 mm => set_line example.ctl "1 3 6.0" "1 3 5.7"'
  'code 6'"'"'s 8 mm -> 8.4 mm => set_line example.ctl "1 2 8.0" "1 2 8.4"'
  'code 6'"'"'s 8 mm -> 7.6 mm => set_line example.ctl "1 2 8.0" "1 2 7.6"'
  'a cell of code 5 more in subbasin 3, row 6, column 9 (passes rightly, as the check counts each subbasin'"'"'s cells of code 5 in irrigation_codes.asc, which holds the change) => awk "NR == 12 { \$9 = 5 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
  'a cell of code 6 more in subbasin 1, row 6, column 2 (passes rightly, as the check counts each subbasin'"'"'s cells of code 6 in irrigation_codes.asc, which holds the change) => awk "NR == 12 { \$2 = 6 } { print }" irrigation_codes.asc >codes.new && mv codes.new irrigation_codes.asc'
)
changes_tracer_radioactive=(
  'half_time 1 d -> 1.5 d => tracer Chloride "half_time = 1 d" "half_time = 1.5 d"'
  'soilini 2 -> 3 => tracer Chloride "soilini = 2 " "soilini = 3 "'
  'gwini 5 -> 7 => tracer Chloride "gwini = 5 " "gwini = 7 "'
  'the input concentration 4 -> 6 => on_line example.ctl "chloride_input.asc " "defaultValue = 4" "defaultValue = 6"'
  'max_conc 1000 -> 3 mg/l => tracer Chloride "max_conc = 1000" "max_conc = 3"'
  'min_conc 0 -> 1 mg/l (moves no byte, nothing reads min_conc) => tracer Chloride "min_conc = 0" "min_conc = 1"'
  'the soil'"'"'s scheme 2 (a fixed step) -> 3 (internal steps) => set_line example.ctl "2 methode: finite differences with a fixed time step" "3 methode: finite differences with as many internal steps as the fastest layer needs"'
  'half_time 1 d -> 1.05 d => tracer Chloride "half_time = 1 d" "half_time = 1.05 d"'
  'half_time 1 d -> 0.95 d => tracer Chloride "half_time = 1 d" "half_time = 0.95 d"'
  'soilini 2 -> 2.1 => tracer Chloride "soilini = 2 " "soilini = 2.1 "'
  'gwini 5 -> 5.25 => tracer Chloride "gwini = 5 " "gwini = 5.25 "'
  'the input concentration 4 -> 4.2 => on_line example.ctl "chloride_input.asc " "defaultValue = 4" "defaultValue = 4.2"'
  'max_conc 1000 -> 950 mg/l (moves no byte, as the concentrations stay below 10 mg/l) => tracer Chloride "max_conc = 1000" "max_conc = 950"'
)
changes_tracer_evaporating=(
  'soilini 2 -> 3 => tracer Evaporating "soilini = 2 " "soilini = 3 "'
  'gwini 5 -> 7 => tracer Evaporating "gwini = 5 " "gwini = 7 "'
  'the input concentration 4 -> 6 => on_line example.ctl "tracer_2_input.asc " "defaultValue = 4" "defaultValue = 6"'
  'evaporating -> non_evaporating => tracer Evaporating " evaporating " " non_evaporating "'
  'max_conc 1000 -> 3 mg/l (moves no byte, an evaporating tracer is never capped) => tracer Evaporating "max_conc = 1000" "max_conc = 3"'
  'min_conc 0 -> 1 mg/l (moves no byte, nothing reads min_conc) => tracer Evaporating "min_conc = 0" "min_conc = 1"'
  'soilini 2 -> 2.1 => tracer Evaporating "soilini = 2 " "soilini = 2.1 "'
  'gwini 5 -> 5.25 => tracer Evaporating "gwini = 5 " "gwini = 5.25 "'
  'the input concentration 4 -> 4.2 => on_line example.ctl "tracer_2_input.asc " "defaultValue = 4" "defaultValue = 4.2"'
)
changes_several_tracers=(
  'the decaying copy'"'"'s half_time 1 d -> 1.5 d => tracer Radioactive "half_time = 1 d" "half_time = 1.5 d"'
  'the decaying copy'"'"'s soilini 2 -> 3 => tracer Radioactive "soilini = 2 " "soilini = 3 "'
  'the decaying copy'"'"'s gwini 5 -> 7 => tracer Radioactive "gwini = 5 " "gwini = 7 "'
  'the decaying copy'"'"'s input concentration 4 -> 6 => on_line example.ctl "tracer_2_input.asc " "defaultValue = 4" "defaultValue = 6"'
  'the evaporating copy'"'"'s soilini 2 -> 3 => tracer Evaporating "soilini = 2 " "soilini = 3 "'
  'the evaporating copy'"'"'s gwini 5 -> 7 => tracer Evaporating "gwini = 5 " "gwini = 7 "'
  'the evaporating copy'"'"'s input concentration 4 -> 6 => on_line example.ctl "tracer_3_input.asc " "defaultValue = 4" "defaultValue = 6"'
  'the evaporating copy evaporating -> non_evaporating => tracer Evaporating " evaporating " " non_evaporating "'
  'the decaying copy'"'"'s half_time 1 d -> 1.05 d => tracer Radioactive "half_time = 1 d" "half_time = 1.05 d"'
  'the decaying copy'"'"'s half_time 1 d -> 0.95 d => tracer Radioactive "half_time = 1 d" "half_time = 0.95 d"'
  'the decaying copy'"'"'s soilini 2 -> 2.1 => tracer Radioactive "soilini = 2 " "soilini = 2.1 "'
  'the decaying copy'"'"'s gwini 5 -> 5.25 => tracer Radioactive "gwini = 5 " "gwini = 5.25 "'
  'the decaying copy'"'"'s input concentration 4 -> 4.2 => on_line example.ctl "tracer_2_input.asc " "defaultValue = 4" "defaultValue = 4.2"'
  'the evaporating copy'"'"'s soilini 2 -> 2.1 => tracer Evaporating "soilini = 2 " "soilini = 2.1 "'
  'the evaporating copy'"'"'s gwini 5 -> 5.25 => tracer Evaporating "gwini = 5 " "gwini = 5.25 "'
  'the evaporating copy'"'"'s input concentration 4 -> 4.2 => on_line example.ctl "tracer_3_input.asc " "defaultValue = 4" "defaultValue = 4.2"'
)
changes_coupling=(
  'the statistic Mean -> Sum (moves no byte, every step is an exchange, whose sum and mean are its value) => set_line example.ctl "tavro_height.txt terrain_height Mean" "tavro_height.txt terrain_height Sum"'
  'the statistic terrain_height -> temperature => set_line example.ctl "tavro_height.txt terrain_height Mean" "tavro_height.txt temperature Mean"'
  'the grid written terrain_height -> soil_depth => set_line example.ctl "tavro_height.asc terrain_height Sum" "tavro_height.asc soil_depth Sum"'
  'the grid written Sum -> Mean (moves no byte, every step is an exchange, whose sum and mean are its value) => set_line example.ctl "tavro_height.asc terrain_height Sum" "tavro_height.asc terrain_height Mean"'
  'the grid read soil_depth -> albedo => set_line example.ctl "partner_depth.asc soil_depth 0 0" "partner_depth.asc albedo 0 0"'
  'the partner'"'"'s time step 1440 -> 720 min (moves no byte, nothing reads it) => set_line example.ctl "1440 time step of the partner in minutes" "720 time step of the partner in minutes"'
  'the height of row 3, column 3 (subbasin 1) 770 -> 808.5 (passes rightly, as the check recomputes every cell and every subbasin'"'"'s mean height from elevation.asc, which holds the change) => awk "NR == 9 { \$3 = 808.5 } { print }" elevation.asc >elevation.new && mv elevation.new elevation.asc'
)
# special_point X Y: the first point of every entity moves to X, Y.
special_point() {
  sed -i "s/Xcoords = 502500,/Xcoords = $1,/; s/Ycoords = 5209500,/Ycoords = $2,/" example.ctl && grep -q "Xcoords = $1," example.ctl
}
special_output_changes=(
  'the interval 1440 -> 2880 min (moves no byte, as the special output writes one row per model step and reads its own interval only to test it against the step) => sed -i "/^\[special_output\]$/,/^\[/s/^1440 time interval in minutes$/2880 time interval in minutes/" example.ctl && [ "$(grep -c -x "2880 time interval in minutes" example.ctl)" = 1 ]'
  'the first point 502500, 5209500 -> 504500, 5207500 => special_point 504500 5207500'
  'the levels 1, 5, 10 -> 2, 5, 10 => sed -i "s/Level = 1, 5, 10;/Level = 2, 5, 10;/" example.ctl && grep -q "Level = 2, 5, 10;" example.ctl'
  'the flux baseflow -> interflow => sed -i "s/ID = baseflow;/ID = interflow;/" example.ctl && grep -q "ID = interflow;" example.ctl'
  'the grid terrain_height -> soil_depth => sed -i "s/ID = terrain_height;/ID = soil_depth;/" example.ctl && grep -q "ID = soil_depth;" example.ctl'
)
changes_special_output_every_entity=("${special_output_changes[@]}"
  'the first point 502500 -> 502550 (in its cell of row 1, column 3, so that only the coordinates of the third header line move) => special_point 502550 5209500'
  'the height of row 1, column 3 (subbasin 1, the first point) 850 -> 892.5 (passes rightly, as the check reads each point'"'"'s height from elevation.asc, which holds the change) => awk "NR == 7 { \$3 = 892.5 } { print }" elevation.asc >elevation.new && mv elevation.new elevation.asc'
)
changes_special_output_fluxes_over_substeps=("${special_output_changes[@]}"
  'sub-steps 4 -> 2 => sed -i "/^\[soil_surface_groundwater_substeps\]$/{n;s/^4$/2/}" example.ctl && grep -A1 -x "\[soil_surface_groundwater_substeps\]" example.ctl | grep -q -x 2'
  'the first point 502500 -> 502550 (in its cell of row 1, column 3, so that only the coordinates of the third header line move) => special_point 502550 5209500'
  'the height of row 1, column 3 (subbasin 1, the first point) 850 -> 892.5 => awk "NR == 7 { \$3 = 892.5 } { print }" elevation.asc >elevation.new && mv elevation.new elevation.asc'
  'sub-steps 4 -> 5 => sed -i "/^\[soil_surface_groundwater_substeps\]$/{n;s/^4$/5/}" example.ctl && grep -A1 -x "\[soil_surface_groundwater_substeps\]" example.ctl | grep -q -x 5'
  'sub-steps 4 -> 3 => sed -i "/^\[soil_surface_groundwater_substeps\]$/{n;s/^4$/3/}" example.ctl && grep -A1 -x "\[soil_surface_groundwater_substeps\]" example.ctl | grep -q -x 3'
)
changes_control_cells_on_other_processes=(
  'the soil'"'"'s control cell row 9, column 6 -> column 5 => set_line example.ctl "9 6 control point" "9 5 control point"'
  'the soil'"'"'s control cell row 9 -> row 8 => set_line example.ctl "9 6 control point" "8 6 control point"'
  'the groundwater'"'"'s control cell row 8, column 2 -> column 3 => set_line example.ctl "8 2 control row and column" "8 3 control row and column"'
)
