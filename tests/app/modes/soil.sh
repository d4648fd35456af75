# Modes of the soil-water module ([unsatzon_model]) and of spin-up with its
# hydrologic response units ([SpinUp]): both column schemes, the exchange
# with the rivers, ponds, tile drains, a clay layer, the initial water table,
# the control point, and units made from grids or given as a grid, with and
# without the temperature pre-spin-up.
source "$here/modes/common.sh"
modes=(fixed_step dynamic_step river_exchange ponds drainage clay_layer
  shallow_initial_table deep_initial_table no_control_point control_point_last_strip
  spin_up_units_from_grids spin_up_units_from_grids_pre_spin_up
  spin_up_units_given spin_up_units_given_pre_spin_up)

# soil_step_tag: the suffix of the soil-water module's step lines naming its options.
soil_step_tag() { expect_in out.txt "unsatzon_model.*\(time of meteo data\)$1"; }
# saturated_layers FILE: layers at the water content of saturation (0.43 of
# the loam at the control point) in the control point's first record.
saturated_layers() { awk '$1 ~ /^[0-9]+$/ && NF > 10 { n = 0; for (i = 1; i <= NF; ++i) if ($i == "0.43") ++n; print n; exit }' "$1"; }

mode_fixed_step() {
  set_line "$1" "3 methode: finite differences with as many internal steps as the fastest layer needs" \
    "2 methode: finite differences with a fixed time step"
}
# The fixed scheme writes no substep statistics and its substep grid counts
# no dynamic substeps; the step lines do not differ, the water does.
check_fixed_step() { differs_from_plain theta.stack "the water contents"; }

mode_dynamic_step() {
  set_line "$1" "substeps.stat 0 SUBSTEPS statistics table and its code (0: none)" \
    "substeps.stat 2001 SUBSTEPS statistics table and its code"
}
check_dynamic_step() { expect_file substeps.stat; }

mode_river_exchange() {
  set_line "$1" "0 surface water interaction (0: none)" "1 surface water interaction with the rivers" &&
    add_standard_grid "$1" "kolmation.asc kolmation readcode = 0 defaultValue = 1e-6 fillcode = 0" &&
    set_line "$1" "river_exfiltration.stat 0 GWEX statistics table and its code (0: none)" \
      "river_exfiltration.stat 2001 GWEX statistics table and its code"
}
check_river_exchange() { soil_step_tag '.*\+srf1' && expect_file river_exfiltration.stat; }

mode_ponds() {
  set_line "$1" "0 pond_use (0: no ponding)" "1 pond_use: water ponds on the surface" &&
    add_standard_grid "$1" "max_ponding_storage.asc max_ponding_storage readcode = 0 defaultValue = 0.05 fillcode = 0" &&
    set_line "$1" "ponding.stat 0 POND statistics table and its code (0: none)" \
      "ponding.stat 2001 POND statistics table and its code"
}
check_ponds() { soil_step_tag '.*\+po,' && expect_file ponding.stat; }

mode_drainage() {
  set_line "$1" "0 drainage_use (0: no tile drains)" "1 drainage_use: tile drains" &&
    add_standard_grid "$1" "drainage_depth.asc drainage_depth readcode = 0 defaultValue = 0.6 fillcode = 0" &&
    add_standard_grid "$1" "drainage_distance.asc drainage_distance readcode = 0 defaultValue = 10 fillcode = 0" &&
    set_line "$1" "soil_qdrain.stat 0 QDRAIN statistics table and its code (0: none)" \
      "soil_qdrain.stat 2001 QDRAIN statistics table and its code"
}
check_drainage() { soil_step_tag '.*\+dr,' && expect_file soil_qdrain.stat; }

mode_clay_layer() {
  set_line "$1" "0 clay_use (0: no clay layer)" "1 clay_use: a clay layer" &&
    add_standard_grid "$1" "clay_depth.asc clay_depth readcode = 0 defaultValue = 0.3 fillcode = 0" &&
    set_line "$1" "1e-8 saturated conductivity of a clay layer (m/s; not used here)" \
      "1e-9 saturated conductivity of the clay layer (m/s)"
}
check_clay_layer() { soil_step_tag '.*\+cl,' && differs_from_plain theta.stack "the water contents"; }

# ini_gw_level g fixes the first saturated layer at floor(9 / g) + 2 of the
# ten layers: 2 (the example) saturates layers 6 to 10, 9 layers 3 to 10 and
# 1.5 layers 8 to 10; they are still saturated after the first day.
initial_table() {
  set_line "$1" "2 ini_gw_level: layers 1 to 5 in equilibrium with a water table at the centre of layer 6, layers 6 to 10 saturated" \
    "$2 ini_gw_level"
}
# saturated_layers_are N: the first day leaves N layers saturated (5 in the
# plain example).
saturated_layers_are() {
  local n
  n=$(saturated_layers soil_theta.txt)
  [ "$n" = "$1" ] || mode_fail "$n saturated layers at the control point, not $1"
}
mode_shallow_initial_table() { initial_table "$1" 9; }
check_shallow_initial_table() { saturated_layers_are 8; }
mode_deep_initial_table() { initial_table "$1" 1.5; }
check_deep_initial_table() { saturated_layers_are 3; }

mode_no_control_point() {
  set_line "$1" "5 3 control point: row 5, column 3 (subbasin 1, loam)" "0 0 no control point"
}
check_no_control_point() {
  local f
  for f in soil_q_bottom.txt soil_theta.txt soil_hydraulic_heads.txt soil_other_data.txt soil_etr.txt soil_interflow.txt; do
    [ ! -e "$f" ] || { mode_fail "$f written without a control point"; return 1; }
  done
}
# A control point in the last process's strip (row 10 of 10).
mode_control_point_last_strip() {
  set_line "$1" "5 3 control point: row 5, column 3 (subbasin 1, loam)" "10 6 control point: row 10, column 6"
}
check_control_point_last_strip() {
  local f
  for f in soil_q_bottom.txt soil_theta.txt soil_other_data.txt; do
    [ "$(wc -l <"$f")" -ge 4 ] || { mode_fail "$f holds fewer than the four days"; return 1; }
  done
}

# Spin-up: the four days twice. Units from the terrain height in classes of
# 100 m (the example's section), or given as a standard grid (the regions).
spin_up_from_grids() { cat "$examples/spin-up.section" >>"$1"; }
spin_up_given() {
  spin_up_from_grids "$1" &&
    set_line "$1" "1 numGrids: grids that define the units" "0 numGrids: the units are a standard grid" &&
    set_line "$1" "terrain_height 100 linear (identifier, class width in m, spacing)" "" &&
    add_standard_grid "$1" "regions.asc HydrologicResponseUnits fillcode = 0"
}
pre_spin_up() {
  set_line "$1" "0 doTemperaturePreSpinUp (needs the soil heat model)" "1 doTemperaturePreSpinUp"
}
spin_up_ran() {
  expect_in out.txt "SpinUp reached end of defined time range for run #1, resetting inputs and starting again now \(repetition 2 of 2\)" &&
    expect_file "$1"
}
pre_spin_up_ran() {
  expect_in Tavro_Diag_0.xml "pre-SpinUp reached end of defined time range. Soil-temperatures are going to be set now."
}
no_pre_spin_up() {
  ! grep -q "pre-SpinUp reached end" Tavro_Diag_0.xml || mode_fail "a pre-spin-up ran"
}
mode_spin_up_units_from_grids() { spin_up_from_grids "$1"; }
check_spin_up_units_from_grids() { spin_up_ran Master_HydrologicResponseUnits && no_pre_spin_up; }
mode_spin_up_units_from_grids_pre_spin_up() { spin_up_from_grids "$1" && pre_spin_up "$1"; }
check_spin_up_units_from_grids_pre_spin_up() { spin_up_ran Master_HydrologicResponseUnits && pre_spin_up_ran; }
mode_spin_up_units_given() { spin_up_given "$1"; }
check_spin_up_units_given() { spin_up_ran MasterHydrologicResponseUnits && no_pre_spin_up; }
mode_spin_up_units_given_pre_spin_up() { spin_up_given "$1" && pre_spin_up "$1"; }
check_spin_up_units_given_pre_spin_up() { spin_up_ran MasterHydrologicResponseUnits && pre_spin_up_ran; }
