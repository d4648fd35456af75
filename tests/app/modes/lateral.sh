# Modes of the lateral modules: every flow-path method of surface routing
# ([SurfaceRoutingModel]) on a wet surface, and groundwater
# ([groundwater_flow]) in two layers, partly explicit, with a fixed
# over-relaxation factor, a fixed inflow, fixed heads and heads read from grids.
source "$here/modes/common.sh"
modes=(flow_path_terrain_shared flow_path_terrain_one flow_path_water_surface_shared flow_path_water_surface_one
  flow_path_fixed_strickler groundwater_two_layers groundwater_partly_explicit
  groundwater_fixed_over_relaxation groundwater_fixed_inflow groundwater_fixed_heads
  groundwater_heads_read)

# Four days of the example hold no water on the surface: here it rains 60 mm
# a day at 15 degC on soils that take almost none of it, so that overland
# flow runs in every step.
wet_surface() {
  awk 'NR > 5 { $5 = 15; $6 = 15 } { print }' temperature.dat >temperature.new &&
    awk 'NR > 5 { $5 = 60; $6 = 60 } { print }' precipitation.dat >precipitation.new &&
    mv temperature.new temperature.dat && mv precipitation.new precipitation.dat &&
    sed -i 's/ksat = [0-9.e-]*;/ksat = 1e-9;/' "$1"
}
flow_path() {
  wet_surface "$1" &&
    set_line "$1" "1 method for flowpath-calculation (1: slopes of the terrain, outflow shared among several neighbours)" \
      "$2 method for flowpath-calculation"
}
wet_terrain_shared() { wet_surface "$1"; }
wet_terrain_one() { flow_path "$1" 2; }
# flows_differ REFERENCE: the fluxes towards the neighbours at the run's end
# differ from those of the wet example under the method of REFERENCE.
flows_differ() {
  local ref
  ref=$(reference_run "$1" "$1") || return 1
  differs_from "$ref" fluxes.stack "the fluxes towards the neighbours" &&
    differs_from "$ref" velocity.stack "the velocities"
}
mode_flow_path_terrain_shared() { flow_path "$1" 1; }
check_flow_path_terrain_shared() { flows_differ wet_terrain_one; }
mode_flow_path_terrain_one() { flow_path "$1" 2; }
check_flow_path_terrain_one() { flows_differ wet_terrain_shared; }
mode_flow_path_water_surface_shared() { flow_path "$1" 3; }
check_flow_path_water_surface_shared() { flows_differ wet_terrain_shared; }
mode_flow_path_water_surface_one() { flow_path "$1" 4; }
check_flow_path_water_surface_one() { flows_differ wet_terrain_shared; }
mode_flow_path_fixed_strickler() { flow_path "$1" 5; }
check_flow_path_fixed_strickler() { flows_differ wet_terrain_shared; }

heads_differ() { differs_from_plain gw_heads.asc "the heads of layer 1"; }

# A second aquifer layer below the first, coupled by a leakance.
mode_groundwater_two_layers() {
  set_line "$1" "1 number of layers" "2 number of layers" &&
    add_standard_grid "$1" "aquifer_thickness_2.asc aquifer_thickness_2 readcode = 0 defaultValue = 5 fillcode = 0" &&
    add_standard_grid "$1" "gw_k_x_2.asc gw_k_x_2 readcode = 0 defaultValue = 1e-5 fillcode = 0" &&
    add_standard_grid "$1" "gw_k_y_2.asc gw_k_y_2 readcode = 0 defaultValue = 1e-5 fillcode = 0" &&
    add_standard_grid "$1" "gw_storage_coeff_2.asc gw_storage_coeff_2 readcode = 0 defaultValue = 0.1 fillcode = 0" &&
    add_standard_grid "$1" "gw_boundary_fix_h_2.asc gw_boundary_fix_h_2 readcode = 0 defaultValue = -9999 fillcode = 0" &&
    add_standard_grid "$1" "gw_boundary_fix_q_2.asc gw_boundary_fix_q_2 readcode = 0 defaultValue = 0 fillcode = 0" &&
    add_standard_grid "$1" "gw_kolmation_1.asc gw_kolmation_1 readcode = 0 defaultValue = 1e-7 fillcode = 0" &&
    awk '{ print } /^gw_balance\.asc balance of layer 1$/ { getline; print
      print "gw_heads_2.asc heads of layer 2"; print "3 its writecode"
      print "gw_flow_x_2.asc east-west flux of layer 2"; print "3 its writecode"
      print "gw_flow_y_2.asc north-south flux of layer 2"; print "3 its writecode"
      print "gw_balance_2.asc balance of layer 2"; print "3 its writecode" }' "$1" >"$1.new" && mv "$1.new" "$1"
}
check_groundwater_two_layers() { expect_file gw_heads_2.asc && expect_file gw_flow_x_2.asc && heads_differ; }

mode_groundwater_partly_explicit() {
  set_line "$1" "1.0 alpha: fully implicit in the neighbour heads" "0.5 alpha: half explicit"
}
check_groundwater_partly_explicit() { heads_differ; }

mode_groundwater_fixed_over_relaxation() {
  set_line "$1" "0 sor-parameter (0 or below: adaptive over-relaxation per cell)" "1.3 sor-parameter"
}
check_groundwater_fixed_over_relaxation() { heads_differ; }

# An inflow across the boundary of every cell (m/s).
mode_groundwater_fixed_inflow() {
  set_line "$1" "gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 readcode = 0 defaultValue = 0 fillcode = 0" \
    "gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 readcode = 0 defaultValue = 1e-8 fillcode = 0"
}
check_groundwater_fixed_inflow() { heads_differ; }

# The example fixes the heads of three cells (fixed_heads.asc); here every
# other cell of row 6 is fixed at 500 m as well, and the heads written at the
# end hold the fixed values.
mode_groundwater_fixed_heads() {
  awk 'NR == 12 { for (c = 1; c <= NF; ++c) if ($c == -9999 && c % 2 == 1) $c = 500 } { print }' fixed_heads.asc >fixed_heads.new &&
    mv fixed_heads.new fixed_heads.asc
}
check_groundwater_fixed_heads() {
  local cell value
  for cell in "6 8 524.0" "10 4 464.0" "10 11 289.0" "6 1 500.0" "6 5 500.0" "6 11 500.0"; do
    set -- $cell
    value=$(grid_value gw_heads.asc "$1" "$2")
    [ "$value" = "$3" ] || { mode_fail "head $value at row $1, column $2, not the fixed $3"; return 1; }
  done
  heads_differ
}

# Heads of layer 1 read from grids: those the plain example writes at its end
# serve as the heads and as the heads at the start of the step; its chloride
# concentrations of layer 1 are read with them.
mode_groundwater_heads_read() {
  local ref
  ref=$(plain_reference) || return 1
  cp "$ref/gw_heads.asc" gw_heads.asc && cp "$ref/gw_heads.asc" gw_heads_old.asc &&
    cp "$ref/chl1grou.asc" chl1grou.asc &&
    set_line "$1" "0 grid read parameter (0: heads from the soil-water module's groundwater table)" \
      "1 grid read parameter (1: heads read from grids)"
}
# The soil-water module's water table sets the heads of layer 1 again in
# every sub-step, so the heads read leave no trace in the files: the log
# shows that they were read.
check_groundwater_heads_read() {
  expect_in out.txt "reading gw_heads\.asc for groundwater_flow\.\.\." &&
    expect_in out.txt "reading gw_heads_old\.asc for groundwater_flow\.\.\." &&
    expect_in Tavro_Diag_0.xml "reading \./chl1grou\.asc for groundwater_flow\.\.\."
}
