# The changes of the soil group's trial (scripts/mode-trial.sh): per mode, each parameter of its own formula changed in turn.

# replace_text FILE OLD NEW: every OLD of FILE (plain text) becomes NEW; fails
# when FILE holds no OLD, so that a change cannot silently leave the mode.
replace_text() {
  OLD=$2 NEW=$3 python3 - "$1" <<'PY'
import os, sys
text, old = open(sys.argv[1]).read(), os.environ["OLD"]
if old not in text:
    sys.exit(f"no '{old}' in {sys.argv[1]}")
open(sys.argv[1], "w").write(text.replace(old, os.environ["NEW"]))
PY
}
# set_cell FILE ROW COLUMN VALUE: one cell of an ASCII grid (six header lines).
set_cell() {
  awk -v r="$(($2 + 6))" -v c="$3" -v v="$4" 'NR == r { if (NF < c) exit 1; $c = v } { print }' "$1" >"$1.new" &&
    mv "$1.new" "$1"
}
# default_grid_cell NAME VALUE ROW COLUMN CELL: the standard grid NAME of the
# control file, VALUE in every cell (readcode 0), becomes the file NAME.asc
# of VALUE in every cell of the catchment but CELL at ROW, COLUMN.
default_grid_cell() {
  awk -v v="$2" -v r="$(($3 + 6))" -v c="$4" -v x="$5" 'NR <= 6 { print; next }
    { for (i = 1; i <= NF; ++i) if ($i != -9999) $i = (NR == r && i == c) ? x : v } { print }' zone.asc >"$1.asc" &&
    replace_text example.ctl "$1.asc $1 readcode = 0 defaultValue = $2 fillcode = 0" "$1.asc $1 fillcode = 0"
}
# one_line_soil FIELD VALUE: field FIELD (1 the code) of the loam's one-line row.
one_line_soil() {
  awk -v f="$1" -v v="$2" '$1 == 5 && $2 == "loam" && NF == 15 { $f = v; n = 1 } { print } END { exit !n }' example.ctl >example.new &&
    mv example.new example.ctl
}
# one_line_soils FIELD VALUE: field FIELD of both soils' one-line rows.
one_line_soils() {
  awk -v f="$1" -v v="$2" '($1 == 5 || $1 == 9) && NF == 15 { $f = v; ++n } { print } END { exit n != 2 }' example.ctl >example.new &&
    mv example.new example.ctl
}
# regions_in_thirds: the given units become three blocks of four columns.
regions_in_thirds() {
  awk 'NR > 6 { for (c = 1; c <= NF; ++c) $c = int((c - 1) / 4) + 1 } { print }' regions.asc >regions.new && mv regions.new regions.asc
}

changes_fixed_step=(
  'methode 2 -> 3 (as many internal steps as the fastest layer needs) => set_line example.ctl "2 methode: finite differences with a fixed time step" "3 methode: dynamic"'
  'loam ksat 2.89e-6 -> 4.5e-6 => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 4.5e-6;"'
  'loam alpha 3.6 -> 5.4 => replace_text example.ctl "alpha = 3.6;" "alpha = 5.4;"'
  'loam n 1.56 -> 1.9 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.9;"'
  'loam theta_res 0.078 -> 0.12 => replace_text example.ctl "theta_res = 0.078;" "theta_res = 0.12;"'
  'sandy loam ksat 1.23e-5 -> 2e-5 => replace_text example.ctl "ksat = 1.23e-5;" "ksat = 2e-5;"'
  'layer thickness 0.15 -> 0.2 m => replace_text example.ctl "thickness = 0.15;" "thickness = 0.2;"'
  'loam ksat 2.89e-6 -> 3.03e-6 => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 3.03e-6;"'
  'loam ksat 2.89e-6 -> 2.75e-6 => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 2.75e-6;"'
  'sandy loam ksat 1.23e-5 -> 1.29e-5 => replace_text example.ctl "ksat = 1.23e-5;" "ksat = 1.29e-5;"'
  'loam alpha 3.6 -> 3.78 => replace_text example.ctl "alpha = 3.6;" "alpha = 3.78;"'
  'loam alpha 3.6 -> 3.42 => replace_text example.ctl "alpha = 3.6;" "alpha = 3.42;"'
  'loam n 1.56 -> 1.64 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.64;"'
  'loam n 1.56 -> 1.48 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.48;"'
  'loam theta_res 0.078 -> 0.082 => replace_text example.ctl "theta_res = 0.078;" "theta_res = 0.082;"'
  'loam theta_sat 0.43 -> 0.4515 => replace_text example.ctl "theta_sat = 0.43;" "theta_sat = 0.4515;"'
  'layer thickness 0.15 -> 0.1575 m => replace_text example.ctl "thickness = 0.15;" "thickness = 0.1575;"'
)
changes_dynamic_step=(
  'minimum step 900 -> 3600 s (moves no byte; the fastest layer, the saturated sandy loam, needs 0.15 m / 1.23e-5 m/s = 12195 s, above either bound) => set_line example.ctl "900 minimum dynamic time step in seconds" "3600 minimum dynamic time step"'
  'minimum step 900 -> 30000 s => set_line example.ctl "900 minimum dynamic time step in seconds" "30000 minimum dynamic time step"'
  'sandy loam ksat 1.23e-5 -> 2e-5 => replace_text example.ctl "ksat = 1.23e-5;" "ksat = 2e-5;"'
  'loam ksat 2.89e-6 -> 4.5e-6 => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 4.5e-6;"'
  'layer thickness 0.15 -> 0.2 m => replace_text example.ctl "thickness = 0.15;" "thickness = 0.2;"'
  'minimum step 900 -> 945 s (moves no byte; the fastest layer needs 12195 s, above either bound) => set_line example.ctl "900 minimum dynamic time step in seconds" "945 minimum dynamic time step"'
  'minimum step 900 -> 855 s (moves no byte; the fastest layer needs 12195 s, above either bound) => set_line example.ctl "900 minimum dynamic time step in seconds" "855 minimum dynamic time step"'
  'sandy loam ksat 1.23e-5 -> 1.29e-5 (passes rightly, as no count of internal steps moves, 86400 s ksat / 0.15 m goes from 7.08 to 7.43, still 8 steps; the water moves by the Darcy flux of every scheme, which the check of the fixed step holds) => replace_text example.ctl "ksat = 1.23e-5;" "ksat = 1.29e-5;"'
  'sandy loam ksat 1.23e-5 -> 1.17e-5 => replace_text example.ctl "ksat = 1.23e-5;" "ksat = 1.17e-5;"'
  'loam ksat 2.89e-6 -> 3.03e-6 (passes rightly, as no count of internal steps moves, 86400 s ksat / 0.15 m goes from 1.66 to 1.75, still 2 steps; the water moves by the Darcy flux of every scheme, which the check of the fixed step holds) => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 3.03e-6;"'
  'loam ksat 2.89e-6 -> 2.75e-6 (passes rightly, as no count of internal steps moves, 86400 s ksat / 0.15 m goes from 1.66 to 1.58, still 2 steps; the water moves by the Darcy flux of every scheme, which the check of the fixed step holds) => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 2.75e-6;"'
  'layer thickness 0.15 -> 0.1575 m => replace_text example.ctl "thickness = 0.15;" "thickness = 0.1575;"'
  'layer thickness 0.15 -> 0.1425 m (passes rightly, as no count of internal steps moves, 86400 s ksat / dz of the sandy loam goes from 7.08 to 7.46, still 8 steps, of the loam from 1.66 to 1.75; the water moves by the Darcy flux of every scheme, which the check of the fixed step holds) => replace_text example.ctl "thickness = 0.15;" "thickness = 0.1425;"'
)
changes_tuned_iterations=(
  'max_error 1e-10 -> 3e-10 => set_line example.ctl "max_error = 1e-10" "max_error = 3e-10"'
  'max_iterations 120 -> 150 => set_line example.ctl "max_iterations = 120" "max_iterations = 150"'
  'max_error 1e-10 -> 1.05e-10 => set_line example.ctl "max_error = 1e-10" "max_error = 1.05e-10"'
  'max_error 1e-10 -> 0.95e-10 => set_line example.ctl "max_error = 1e-10" "max_error = 0.95e-10"'
  'max_iterations 120 -> 126 => set_line example.ctl "max_iterations = 120" "max_iterations = 126"'
  'max_iterations 120 -> 114 => set_line example.ctl "max_iterations = 120" "max_iterations = 114"'
)
changes_river_exchange=(
  'kolmation 1e-6 -> 2e-6 1/s => replace_text example.ctl "kolmation readcode = 0 defaultValue = 1e-6" "kolmation readcode = 0 defaultValue = 2e-6"'
  'river depth at the control point 1.5 -> 2.5 m => set_cell river_depth.asc 10 3 2.5'
  'river width at the control point 10 -> 20 m => set_cell river_width.asc 10 3 20'
  'kolmation 1e-6 -> 1.05e-6 1/s => replace_text example.ctl "kolmation readcode = 0 defaultValue = 1e-6" "kolmation readcode = 0 defaultValue = 1.05e-6"'
  'kolmation 1e-6 -> 0.95e-6 1/s at row 10, column 7 => default_grid_cell kolmation 1e-6 10 7 0.95e-6'
  'river depth at row 10, column 7 1.5 -> 1.575 m => set_cell river_depth.asc 10 7 1.575'
  'river depth at row 10, column 9 1.5 -> 1.425 m => set_cell river_depth.asc 10 9 1.425'
  'river width at row 10, column 7 10 -> 10.5 m => set_cell river_width.asc 10 7 10.5'
  'river width at row 10, column 4 10 -> 9.5 m => set_cell river_width.asc 10 4 9.5'
  'a river at row 9, column 7 (depth 0 -> 1.5 m, width 0 -> 10 m) => set_cell river_depth.asc 9 7 1.5 && set_cell river_width.asc 9 7 10'
)
changes_ponds=(
  'max_ponding_storage 0.05 -> 0.03 m => replace_text example.ctl "max_ponding_storage readcode = 0 defaultValue = 0.05" "max_ponding_storage readcode = 0 defaultValue = 0.03"'
  'max_ponding_storage 0.05 -> 0.08 m => replace_text example.ctl "max_ponding_storage readcode = 0 defaultValue = 0.05" "max_ponding_storage readcode = 0 defaultValue = 0.08"'
  'max_ponding_storage 0.05 -> 0.0525 m => replace_text example.ctl "max_ponding_storage readcode = 0 defaultValue = 0.05" "max_ponding_storage readcode = 0 defaultValue = 0.0525"'
  'max_ponding_storage 0.05 -> 0.0475 m => replace_text example.ctl "max_ponding_storage readcode = 0 defaultValue = 0.05" "max_ponding_storage readcode = 0 defaultValue = 0.0475"'
  'max_ponding_storage 0.05 -> 0.0475 m at row 4, column 6 => default_grid_cell max_ponding_storage 0.05 4 6 0.0475'
  'max_ponding_storage 0.05 -> 0.0525 m at row 8, column 10 => default_grid_cell max_ponding_storage 0.05 8 10 0.0525'
)
changes_drainage=(
  'drainage_distance 40 -> 60 m => replace_text example.ctl "drainage_distance readcode = 0 defaultValue = 40" "drainage_distance readcode = 0 defaultValue = 60"'
  'drainage_depth 0.3 -> 0.45 m => replace_text example.ctl "drainage_depth readcode = 0 defaultValue = 0.3" "drainage_depth readcode = 0 defaultValue = 0.45"'
  'loam ksat 2.89e-6 -> 4.5e-6 => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 4.5e-6;"'
  'loam n 1.56 -> 1.9 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.9;"'
  'drainage_distance 40 -> 42 m => replace_text example.ctl "drainage_distance readcode = 0 defaultValue = 40" "drainage_distance readcode = 0 defaultValue = 42"'
  'drainage_distance 40 -> 38 m => replace_text example.ctl "drainage_distance readcode = 0 defaultValue = 40" "drainage_distance readcode = 0 defaultValue = 38"'
  'drainage_distance 40 -> 42 m at row 2, column 3 (loam) => default_grid_cell drainage_distance 40 2 3 42'
  'drainage_distance 40 -> 38 m at row 8, column 2 (loam) => default_grid_cell drainage_distance 40 8 2 38'
  'drainage_distance 40 -> 42 m at row 7, column 10 (sandy loam) => default_grid_cell drainage_distance 40 7 10 42'
  'drainage_depth 0.3 -> 0.315 m (layer 2 -> 3) => replace_text example.ctl "drainage_depth readcode = 0 defaultValue = 0.3" "drainage_depth readcode = 0 defaultValue = 0.315"'
  'drainage_depth 0.3 -> 0.285 m (moves no byte; the drains stay in layer 2, 0.15 to 0.30 m, whose water alone the formula reads) => replace_text example.ctl "drainage_depth readcode = 0 defaultValue = 0.3" "drainage_depth readcode = 0 defaultValue = 0.285"'
  'drainage_depth 0.3 -> 0.315 m at row 6, column 4 => default_grid_cell drainage_depth 0.3 6 4 0.315'
  'loam ksat 2.89e-6 -> 3.03e-6 => replace_text example.ctl "ksat = 2.89e-6;" "ksat = 3.03e-6;"'
  'sandy loam ksat 1.23e-5 -> 1.17e-5 => replace_text example.ctl "ksat = 1.23e-5;" "ksat = 1.17e-5;"'
  'loam n 1.56 -> 1.64 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.64;"'
)
changes_clay_layer=(
  'clay conductivity 1e-9 -> 2e-9 m/s => set_line example.ctl "1e-9 saturated conductivity of the clay layer (m/s)" "2e-9 saturated conductivity of the clay layer (m/s)"'
  'clay_depth 0.3 -> 0.45 m => replace_text example.ctl "clay_depth readcode = 0 defaultValue = 0.3" "clay_depth readcode = 0 defaultValue = 0.45"'
  'loam n 1.56 -> 1.9 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.9;"'
  'sandy loam n 1.89 -> 2.4 => replace_text example.ctl "Par_n = 1.89;" "Par_n = 2.4;"'
  'clay conductivity 1e-9 -> 1.05e-9 m/s => set_line example.ctl "1e-9 saturated conductivity of the clay layer (m/s)" "1.05e-9 saturated conductivity of the clay layer (m/s)"'
  'clay conductivity 1e-9 -> 0.95e-9 m/s => set_line example.ctl "1e-9 saturated conductivity of the clay layer (m/s)" "0.95e-9 saturated conductivity of the clay layer (m/s)"'
  'clay_depth 0.3 -> 0.315 m (layer 2 -> 3) => replace_text example.ctl "clay_depth readcode = 0 defaultValue = 0.3" "clay_depth readcode = 0 defaultValue = 0.315"'
  'clay_depth 0.3 -> 0.285 m (moves no byte; the clay stays in layer 2, 0.15 to 0.30 m, whose lower bound it sets) => replace_text example.ctl "clay_depth readcode = 0 defaultValue = 0.3" "clay_depth readcode = 0 defaultValue = 0.285"'
  'clay_depth 0.3 -> 0.315 m at row 5, column 3 (loam, subbasin 1) => default_grid_cell clay_depth 0.3 5 3 0.315'
  'clay_depth 0.3 -> 0.315 m at row 7, column 10 (sandy loam) => default_grid_cell clay_depth 0.3 7 10 0.315'
  'loam n 1.56 -> 1.64 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.64;"'
  'sandy loam n 1.89 -> 1.98 => replace_text example.ctl "Par_n = 1.89;" "Par_n = 1.98;"'
  'loam theta_res 0.078 -> 0.082 => replace_text example.ctl "theta_res = 0.078;" "theta_res = 0.082;"'
  'loam theta_sat 0.43 -> 0.4515 => replace_text example.ctl "theta_sat = 0.43;" "theta_sat = 0.4515;"'
  'layer thickness 0.15 -> 0.1575 m => replace_text example.ctl "thickness = 0.15;" "thickness = 0.1575;"'
)
# The macropore keys are the soil table's: the mode reads no grid of its own.
changes_macropores=(
  'PMacroThresh 0.1 -> 0.5 mm/h (moves no byte; the input of 2.6 mm/h exceeds it by more than the capacity of 1 mm/h either way) => replace_text example.ctl "PMacroThresh = 0.1;" "PMacroThresh = 0.5;"'
  'PMacroThresh 0.1 -> 2.0 mm/h => replace_text example.ctl "PMacroThresh = 0.1;" "PMacroThresh = 2.0;"'
  'MacroCapacity 1 -> 2 mm/h => replace_text example.ctl "MacroCapacity = 1;" "MacroCapacity = 2;"'
  'CapacityRedu 1 -> 0.5 => replace_text example.ctl "CapacityRedu = 1;" "CapacityRedu = 0.5;"'
  'MacroDepth 1.0 -> 0.6 m => replace_text example.ctl "MacroDepth = 1.0;" "MacroDepth = 0.6;"'
  'precipitation 60 -> 20 mm a day => awk "NR > 5 { \$5 = 20; \$6 = 20 } { print }" precipitation.dat >p.new && mv p.new precipitation.dat'
  'PMacroThresh 0.1 -> 0.105 mm/h (moves no byte; the input exceeds it by more than the capacity either way) => replace_text example.ctl "PMacroThresh = 0.1;" "PMacroThresh = 0.105;"'
  'MacroCapacity 1 -> 1.05 mm/h => replace_text example.ctl "MacroCapacity = 1;" "MacroCapacity = 1.05;"'
  'MacroCapacity 1 -> 0.95 mm/h => replace_text example.ctl "MacroCapacity = 1;" "MacroCapacity = 0.95;"'
  'CapacityRedu 1 -> 0.95 => replace_text example.ctl "CapacityRedu = 1;" "CapacityRedu = 0.95;"'
  'MacroDepth 1.0 -> 0.95 m (moves no byte; it leaves out layer 7, centred at 0.975 m, which stays saturated and takes nothing) => replace_text example.ctl "MacroDepth = 1.0;" "MacroDepth = 0.95;"'
  'MacroDepth 1.0 -> 1.05 m (moves no byte; layer 8, centred at 1.125 m, stays below it) => replace_text example.ctl "MacroDepth = 1.0;" "MacroDepth = 1.05;"'
  'loam theta_sat 0.43 -> 0.45 (the room of its layers) => replace_text example.ctl "theta_sat = 0.43;" "theta_sat = 0.45;"'
)
changes_soil_table_one_line=(
  'FCap 25 -> 40 (moves no byte; the soil record keeps it for the storage models, no module of this run reads it) => one_line_soil 3 40'
  'mSB 35 -> 50 (moves no byte; the soil record keeps it for the storage models, no module of this run reads it) => one_line_soil 4 50'
  'ksat_topmodel 2.89e-6 -> 4.5e-6 => one_line_soil 5 4.5e-6'
  'suction 300 -> 100 (moves no byte; the soil record keeps it for the storage models, no module of this run reads it) => one_line_soil 6 100'
  'theta_sat 0.43 -> 0.48 => one_line_soil 8 0.48'
  'theta_res 0.078 -> 0.12 => one_line_soil 9 0.12'
  'alpha 3.6 -> 5.4 => one_line_soil 10 5.4'
  'n 1.56 -> 1.9 => one_line_soil 11 1.9'
  'layer count 10 -> 8 (of both soils, which must have as many layers) => one_line_soils 12 8'
  'layer thickness 0.15 -> 0.2 m => one_line_soil 13 0.2'
  'maxratio 1000 -> 10 (moves no byte; on these days no two neighbouring layers conduct tenfold apart, where the bound acts) => one_line_soil 14 10'
  'conductivity reduction 0.5 -> 0.8 per metre => one_line_soil 15 0.8'
  'ksat_topmodel 2.89e-6 -> 3.03e-6 => one_line_soil 5 3.03e-6'
  'ksat_topmodel 2.89e-6 -> 2.75e-6 => one_line_soil 5 2.75e-6'
  'theta_sat 0.43 -> 0.4515 => one_line_soil 8 0.4515'
  'theta_res 0.078 -> 0.082 => one_line_soil 9 0.082'
  'alpha 3.6 -> 3.78 => one_line_soil 10 3.78'
  'n 1.56 -> 1.64 => one_line_soil 11 1.64'
  'layer thickness 0.15 -> 0.1575 m => one_line_soil 13 0.1575'
  'layer thickness 0.15 -> 0.1425 m => one_line_soil 13 0.1425'
  'maxratio 1000 -> 1050 (moves no byte; as for 10, no two neighbouring layers conduct tenfold apart on these days) => one_line_soil 14 1050'
  'maxratio 1000 -> 950 (moves no byte; as for 10, no two neighbouring layers conduct tenfold apart on these days) => one_line_soil 14 950'
  'conductivity reduction 0.5 -> 0.525 per metre => one_line_soil 15 0.525'
  'conductivity reduction 0.5 -> 0.475 per metre => one_line_soil 15 0.475'
)
changes_shallow_initial_table=(
  'ini_gw_level 9 -> 4 (first saturated layer 3 -> 4) => set_line example.ctl "9 ini_gw_level" "4 ini_gw_level"'
  'ini_gw_level 9 -> 8 (moves no byte; the first saturated layer floor(9 / g) + 2 stays 3) => set_line example.ctl "9 ini_gw_level" "8 ini_gw_level"'
  'ini_gw_level 9 -> 9.45 (first saturated layer 3 -> 2) => set_line example.ctl "9 ini_gw_level" "9.45 ini_gw_level"'
  'ini_gw_level 9 -> 8.55 (moves no byte; the first saturated layer floor(9 / g) + 2 stays 3) => set_line example.ctl "9 ini_gw_level" "8.55 ini_gw_level"'
)
changes_deep_initial_table=(
  'ini_gw_level 1.5 -> 1.2 (first saturated layer 8 -> 9) => set_line example.ctl "1.5 ini_gw_level" "1.2 ini_gw_level"'
  'ini_gw_level 1.5 -> 2.5 (first saturated layer 8 -> 5) => set_line example.ctl "1.5 ini_gw_level" "2.5 ini_gw_level"'
  'ini_gw_level 1.5 -> 1.575 (first saturated layer 8 -> 7) => set_line example.ctl "1.5 ini_gw_level" "1.575 ini_gw_level"'
  'ini_gw_level 1.5 -> 1.425 (moves no byte; the first saturated layer floor(9 / g) + 2 stays 8) => set_line example.ctl "1.5 ini_gw_level" "1.425 ini_gw_level"'
)
no_changes_no_control_point='the mode only leaves the control point out: no formula, no parameter'
changes_control_point_last_strip=(
  'control point column 6 -> 5 => set_line example.ctl "10 6 control point: row 10, column 6" "10 5 control point"'
  'control point row 10 -> 9 => set_line example.ctl "10 6 control point: row 10, column 6" "9 6 control point"'
  'control point column 6 -> 7 => set_line example.ctl "10 6 control point: row 10, column 6" "10 7 control point"'
)
changes_dump_files=(
  'misbehaving inflow 30 -> 20 m/s => set_cell misbehaving_inflow.asc 3 5 20'
  'misbehaving inflow 30 -> 45 m/s => set_cell misbehaving_inflow.asc 3 5 45'
  'misbehaving inflow 30 -> 31.5 m/s => set_cell misbehaving_inflow.asc 3 5 31.5'
  'inflow at row 3, column 6 0 -> 0.001 m/s => set_cell misbehaving_inflow.asc 3 6 0.001'
  'aquifer conductivity east-west 1e-4 -> 1.05e-4 m/s => replace_text example.ctl "gw_k_x_1 readcode = 0 defaultValue = 1e-4" "gw_k_x_1 readcode = 0 defaultValue = 1.05e-4"'
  'aquifer conductivity north-south 1e-4 -> 0.95e-4 m/s => replace_text example.ctl "gw_k_y_1 readcode = 0 defaultValue = 1e-4" "gw_k_y_1 readcode = 0 defaultValue = 0.95e-4"'
  'aquifer thickness 1.5 -> 1.425 m (moves no byte; the module takes the depth of the soil column, 10 x 0.15 m, for the thickness of the first layer, whatever the grid holds) => replace_text example.ctl "aquifer_thickness_1 readcode = 0 defaultValue = 1.5" "aquifer_thickness_1 readcode = 0 defaultValue = 1.425"'
  'aquifer thickness 1.5 -> 1.575 m (moves no byte; the module takes the depth of the soil column, 10 x 0.15 m, for the thickness of the first layer, whatever the grid holds) => replace_text example.ctl "aquifer_thickness_1 readcode = 0 defaultValue = 1.5" "aquifer_thickness_1 readcode = 0 defaultValue = 1.575"'
  'storage coefficient 0.15 -> 0.1575 (moves no byte; the soil module sets that of every cell to the drainable water of its groundwater layer before the aquifer takes a step) => replace_text example.ctl "gw_storage_coeff_1 readcode = 0 defaultValue = 0.15" "gw_storage_coeff_1 readcode = 0 defaultValue = 0.1575"'
  'time weight of the neighbour heads 1.0 -> 0.95 => set_line example.ctl "1.0 alpha: fully implicit in the neighbour heads" "0.95 alpha"'
)
changes_dump_files_close=("${changes_dump_files[@]}")
changes_dump_files_repair=("${changes_dump_files[@]}")
changes_spin_up_units_from_grids=(
  'class width 100 -> 150 m => set_line example.ctl "terrain_height 100 linear (identifier, class width in m, spacing)" "terrain_height 150 linear"'
  'spacing linear -> sqrt (width 1) => set_line example.ctl "terrain_height 100 linear (identifier, class width in m, spacing)" "terrain_height 1 sqrt"'
  'repeatCnt 2 -> 3 => set_line example.ctl "2 repeatCnt: passes through the period" "3 repeatCnt"'
  'class width 100 -> 105 m => set_line example.ctl "terrain_height 100 linear (identifier, class width in m, spacing)" "terrain_height 105 linear"'
  'class width 100 -> 95 m => set_line example.ctl "terrain_height 100 linear (identifier, class width in m, spacing)" "terrain_height 95 linear"'
  'terrain height at row 2, column 4 785 -> 800 m (class 7 -> 8) => set_cell elevation.asc 2 4 800.0'
  'terrain height at row 2, column 3 810 -> 790 m (class 8 -> 7) => set_cell elevation.asc 2 3 790.0'
)
changes_spin_up_units_given=(
  'given units two halves -> three blocks of four columns => regions_in_thirds'
  'repeatCnt 2 -> 3 => set_line example.ctl "2 repeatCnt: passes through the period" "3 repeatCnt"'
  'given unit at row 3, column 4 1 -> 2 => set_cell regions.asc 3 4 2'
  'given unit at row 8, column 9 2 -> 1 => set_cell regions.asc 8 9 1'
)
# The pre-spin-up's profile: the conductivities of water, ice and the dry
# soil, the surface n-factors.
pre_spin_up_changes=(
  'conductivity of water 0.5562 -> 0.8 W/(m K) => set_line example.ctl "0.5562 dTModLamWat: conductivity of water (W/(m K))" "0.8 dTModLamWat"'
  'conductivity of ice 2.33 -> 3.5 W/(m K) => set_line example.ctl "2.33 dTModLamIce: conductivity of ice (W/(m K))" "3.5 dTModLamIce"'
  'loam dry conductivity 1.6 -> 2.4 W/(m K) => replace_text example.ctl "DryThermalConduct = 1.6;" "DryThermalConduct = 2.4;"'
  'sandy loam dry conductivity 2.2 -> 1.5 W/(m K) => replace_text example.ctl "DryThermalConduct = 2.2;" "DryThermalConduct = 1.5;"'
  'n-factor while thawing 1 -> 0.6 => set_line example.ctl "1 dTModNFactorThawing: surface n-factor while thawing" "0.6 dTModNFactorThawing"'
  'n-factor while freezing 1 -> 0.6 => set_line example.ctl "1 dTModNFactorFreezing: surface n-factor while freezing" "0.6 dTModNFactorFreezing"'
  'conductivity of water 0.5562 -> 0.584 W/(m K) => set_line example.ctl "0.5562 dTModLamWat: conductivity of water (W/(m K))" "0.584 dTModLamWat"'
  'conductivity of water 0.5562 -> 0.5284 W/(m K) => set_line example.ctl "0.5562 dTModLamWat: conductivity of water (W/(m K))" "0.5284 dTModLamWat"'
  'conductivity of ice 2.33 -> 2.4465 W/(m K) => set_line example.ctl "2.33 dTModLamIce: conductivity of ice (W/(m K))" "2.4465 dTModLamIce"'
  'conductivity of ice 2.33 -> 2.2135 W/(m K) => set_line example.ctl "2.33 dTModLamIce: conductivity of ice (W/(m K))" "2.2135 dTModLamIce"'
  'loam dry conductivity 1.6 -> 1.68 W/(m K) => replace_text example.ctl "DryThermalConduct = 1.6;" "DryThermalConduct = 1.68;"'
  'sandy loam dry conductivity 2.2 -> 2.09 W/(m K) => replace_text example.ctl "DryThermalConduct = 2.2;" "DryThermalConduct = 2.09;"'
  'n-factor while thawing 1 -> 0.95 => set_line example.ctl "1 dTModNFactorThawing: surface n-factor while thawing" "0.95 dTModNFactorThawing"'
  'n-factor while freezing 1 -> 0.95 => set_line example.ctl "1 dTModNFactorFreezing: surface n-factor while freezing" "0.95 dTModNFactorFreezing"'
)
changes_spin_up_units_from_grids_pre_spin_up=("${changes_spin_up_units_from_grids[@]}" "${pre_spin_up_changes[@]}")
# With the given units both masters' days stay above 0 (FreezingDegreeDays
# 0 in every cell): no layer of the profile freezes, and the top of
# permafrost, (lambda_t nf_t TDD - lambda_f nf_f FDD) / (lambda_f P 365),
# stays above 0 for any n-factor above 0, so that the profile, from the mean
# air temperature down, reads neither n-factor.
changes_spin_up_units_given_pre_spin_up=("${changes_spin_up_units_given[@]}")
for change in "${pre_spin_up_changes[@]}"; do
  case $change in
  "conductivity of ice"*) change="${change%% => *} (moves no byte; both masters stay above 0, no layer freezes) => ${change#* => }" ;;
  # Not this mode's: with no freezing day the profile (Soil_Temperature_Stack)
  # moves no byte; what moves is the soil temperature of the run after the
  # pre-spin-up, the heat step's surface boundary (air temperature times the
  # factor), which heat_implicit's check holds.
  "n-factor while thawing"*) continue ;;
  "n-factor while freezing"*) change="${change%% => *} (moves no byte; no cell has a day below 0, neither in the pre-spin-up, FreezingDegreeDays 0, nor after it, where the heat step takes it only for air below 0) => ${change#* => }" ;;
  esac
  changes_spin_up_units_given_pre_spin_up+=("$change")
done
unset change
# How a run goes on: the second leg's read code is set with its leg, beyond
# a change's reach; what the leg computes from the state it reads is.
changes_continued_distance_read=(
  'loam alpha 3.6 -> 5.4 (the water in equilibrium with the read table) => replace_text example.ctl "alpha = 3.6;" "alpha = 5.4;"'
  'loam alpha 3.6 -> 3.78 => replace_text example.ctl "alpha = 3.6;" "alpha = 3.78;"'
  'loam alpha 3.6 -> 3.42 => replace_text example.ctl "alpha = 3.6;" "alpha = 3.42;"'
  'loam n 1.56 -> 1.64 => replace_text example.ctl "Par_n = 1.56;" "Par_n = 1.64;"'
  'loam theta_res 0.078 -> 0.082 => replace_text example.ctl "theta_res = 0.078;" "theta_res = 0.082;"'
  'loam theta_sat 0.43 -> 0.4515 => replace_text example.ctl "theta_sat = 0.43;" "theta_sat = 0.4515;"'
  'sandy loam alpha 7.5 -> 7.875 => replace_text example.ctl "alpha = 7.5;" "alpha = 7.875;"'
  'sandy loam n 1.89 -> 1.98 => replace_text example.ctl "Par_n = 1.89;" "Par_n = 1.98;"'
  'layer thickness 0.15 -> 0.1575 m => replace_text example.ctl "thickness = 0.15;" "thickness = 0.1575;"'
)
changes_continued_without_tracers=(
  'initial soil concentration 2 -> 4 mg/l => replace_text example.ctl "soilini = 2 " "soilini = 4 "'
  'initial groundwater concentration 5 -> 10 mg/l => replace_text example.ctl "gwini = 5 " "gwini = 10 "'
  'initial soil concentration 2 -> 2.1 mg/l => replace_text example.ctl "soilini = 2 " "soilini = 2.1 "'
  'initial soil concentration 2 -> 1.9 mg/l => replace_text example.ctl "soilini = 2 " "soilini = 1.9 "'
  'initial groundwater concentration 5 -> 5.25 mg/l => replace_text example.ctl "gwini = 5 " "gwini = 5.25 "'
  'initial groundwater concentration 5 -> 4.75 mg/l => replace_text example.ctl "gwini = 5 " "gwini = 4.75 "'
)
