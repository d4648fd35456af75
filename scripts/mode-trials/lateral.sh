# Changes of the lateral modes' own formulas for scripts/mode-trial.sh: overland flow's paths and velocities, the groundwater solver's layers, weights and boundaries.

# set_grid_cell FILE ROW COLUMN VALUE: one cell of an ASCII grid of the run
# folder (rows and columns from 1, below its six header lines).
set_grid_cell() {
  awk -v r="$(($2 + 6))" -v c="$3" -v v="$4" 'NR == r { $c = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# set_method FILE METHOD: the overland flow path method the mode set becomes METHOD.
set_method() {
  sed -i "s/^[1-5] method for flowpath-calculation\$/$2 method for flowpath-calculation/" "$1" &&
    grep -q -x "$2 method for flowpath-calculation" "$1"
}

# The velocity of overland flow, k y^0.66667 s^0.5, at the depth the cell
# holds: the land use's Strickler coefficient, the terrain (or water
# surface) that gives the slope, the rills' concentration of the depth, the
# method's surface and form (the sibling's method is the frame's own
# negative check); the inner steps the water moves in, between the shortest
# and the longest.
overland_changes=(
  'Strickler coefficient of winter wheat 15 -> 25 => sed -i "s/SR_cultivation = other; SR_K_ST = 15;/SR_cultivation = other; SR_K_ST = 25;/" example.ctl'
  'terrain height of row 5, column 6 615 -> 640 m => set_grid_cell elevation.asc 5 6 640.0'
  'concentration factor of rills 1 -> 3 => set_line example.ctl "1 concentration factor (1: no rills)" "3 concentration factor"'
  'longest inner step 600 -> 300 s => set_line example.ctl "600 maximum inner time step (s)" "300 maximum inner time step (s)"'
  'shortest inner step 10 -> 100 s (moves no byte under methods 1 to 4, the steps are the longest, 600 s, and 144 of them end the day under either shortest step; only method 5 caps the velocity with it) => set_line example.ctl "10 minimum inner time step (s)" "100 minimum inner time step (s)"'
  'stem roughness depth 0.01 -> 0.1 m (moves no byte, no land use of the example is a row crop with stems) => set_line example.ctl "0.01 minimum flow depth at which the stems of row crops add resistance (m)" "0.1 minimum flow depth"'
)
# Steps of about 5 % of each: the coefficient, one cell of the terrain and
# of the land use, the rills' factor about its threshold of 1, the inner
# steps and the velocity iteration's limits.
overland_small=(
  'Strickler coefficient of winter wheat 15 -> 15.75 => sed -i "s/SR_cultivation = other; SR_K_ST = 15;/SR_cultivation = other; SR_K_ST = 15.75;/" example.ctl'
  'terrain height of row 5, column 6 (subbasin 2) 615 -> 616.25 m (5 % of the 25 m to its neighbours) => set_grid_cell elevation.asc 5 6 616.25'
  'land use of row 8, column 3 (subbasin 1) 200 -> 100 (grass, k 10, not wheat, k 15) => set_grid_cell landuse.asc 8 3 100'
  'concentration factor of rills 1 -> 1.05 => set_line example.ctl "1 concentration factor (1: no rills)" "1.05 concentration factor"'
  'concentration factor of rills 1 -> 0.95 (moves no byte, as a factor up to 1 makes no rills) => set_line example.ctl "1 concentration factor (1: no rills)" "0.95 concentration factor"'
  'longest inner step 600 -> 570 s => set_line example.ctl "600 maximum inner time step (s)" "570 maximum inner time step (s)"'
  'longest inner step 600 -> 630 s => set_line example.ctl "600 maximum inner time step (s)" "630 maximum inner time step (s)"'
  'shortest inner step 10 -> 10.5 s (moves no byte under methods 1 to 4, as the steps are the longest, 600 s) => set_line example.ctl "10 minimum inner time step (s)" "10.5 minimum inner time step (s)"'
  'iterations of the velocity 20 -> 19 (moves no byte, as with the fixed coefficient of the land use every iteration meets its limit of 0.001 m/s within 19 steps: 16 at the most in the inner steps the check replays) => set_line example.ctl "20 maximum iteration steps for the velocity" "19 maximum iteration steps for the velocity"'
)
# The velocity iteration's limit acts where the iteration's depth lies
# within the cell's water: in the first inner steps of a day on its 60 mm,
# hundreds of directions under the shared methods, about twenty under the
# one-neighbour methods, whose one direction takes the cell's whole volume.
iteration_limit='largest velocity change of the iteration 0.001 -> 0.00105 m/s => set_line example.ctl "0.001 maximum iteration error for the velocity (m/s)" "0.00105 maximum iteration error for the velocity (m/s)"'
iteration_limit_one='largest velocity change of the iteration 0.001 -> 0.00105 m/s (moves no byte under the one-neighbour methods 2 and 4: the about twenty directions whose velocity is the iteration'"'"'s own end on the same iterate under either limit, as the replay of the inner steps at 0.00105 m/s finds; every other velocity is that at the cell'"'"'s depth, whatever the iteration gave) => set_line example.ctl "0.001 maximum iteration error for the velocity (m/s)" "0.00105 maximum iteration error for the velocity (m/s)"'
changes_flow_path_terrain_shared=("${overland_changes[@]}" "${overland_small[@]}" "$iteration_limit" 'method 1 -> 2 (one neighbour) => set_method example.ctl 2')
changes_flow_path_terrain_one=("${overland_changes[@]}" "${overland_small[@]}" "$iteration_limit_one" 'method 2 -> 1 (shared) => set_method example.ctl 1')
changes_flow_path_water_surface_shared=("${overland_changes[@]}" "${overland_small[@]}" "$iteration_limit" 'method 3 -> 4 (one neighbour) => set_method example.ctl 4')
changes_flow_path_water_surface_one=("${overland_changes[@]}" "${overland_small[@]}" "$iteration_limit_one" 'method 4 -> 3 (shared) => set_method example.ctl 3')
# Method 5 takes a fixed Strickler coefficient of 10 and no rills: the land
# use's coefficient and the rills' factor are not its own.
changes_flow_path_fixed_strickler=(
  "${overland_changes[1]}" "${overland_changes[5]}"
  'longest inner step 600 -> 1200 s => set_line example.ctl "600 maximum inner time step (s)" "1200 maximum inner time step (s)"'
  'Strickler coefficient of winter wheat 15 -> 25 (moves no byte, method 5 takes a fixed 10) => sed -i "s/SR_cultivation = other; SR_K_ST = 15;/SR_cultivation = other; SR_K_ST = 25;/" example.ctl'
  'concentration factor of rills 1 -> 3 (moves no byte, method 5 has no rills) => set_line example.ctl "1 concentration factor (1: no rills)" "3 concentration factor"'
  'method 5 -> 2 (the terrain and the land use) => set_method example.ctl 2'
  'shortest inner step 600 -> 300 s (the cap of 0.0833 m/s rises to 0.167 m/s) => set_line example.ctl "600 minimum inner time step (s)" "300 minimum inner time step (s)"'
  "${overland_small[1]}" "${overland_small[5]}" "${overland_small[6]}"
  'shortest inner step 600 -> 570 s (the cap rises by 5 %) => set_line example.ctl "600 minimum inner time step (s)" "570 minimum inner time step (s)"'
  'shortest inner step 600 -> 630 s (the cap falls by 5 %) => set_line example.ctl "600 minimum inner time step (s)" "630 minimum inner time step (s)"'
  'land use of row 8, column 3 (subbasin 1) 200 -> 100 (passes rightly, as method 5 takes a fixed 10 whatever the land use, and what moved is the land surface of the cell, its albedo, leaves, roots, interception, evaporation and soil water, and with it the water it leaves on the surface, the depths of three cells a day and the velocities of those and of the neighbour whose slope they change, which the check recomputes from the depths the run wrote) => set_grid_cell landuse.asc 8 3 100')

changes_surface_routing_tracer_without_silting_up=(
  'half-life of the chloride 10 -> 20 d => sed -i "s/radioactive half_time = 10 d/radioactive half_time = 20 d/" example.ctl'
  'chloride of the input 4 -> 6 mg/l => set_line example.ctl "chloride_input.asc concflux_tracer_1_input readcode = 0 defaultValue = 4 fillcode = 0" "chloride_input.asc concflux_tracer_1_input readcode = 0 defaultValue = 6 fillcode = 0"'
  'silting-up module 0 -> 1 => set_first_value SiltingUpModel example.ctl 1'
  'interception module 0 -> 1 (under two land-use layers it passes no chloride on) => set_first_value interception_model example.ctl 1'
  'half-life of the chloride 10 -> 10.5 d => sed -i "s/radioactive half_time = 10 d/radioactive half_time = 10.5 d/" example.ctl'
  'half-life of the chloride 10 -> 9.5 d => sed -i "s/radioactive half_time = 10 d/radioactive half_time = 9.5 d/" example.ctl'
  'chloride of the input 4 -> 4.2 mg/l => set_line example.ctl "chloride_input.asc concflux_tracer_1_input readcode = 0 defaultValue = 4 fillcode = 0" "chloride_input.asc concflux_tracer_1_input readcode = 0 defaultValue = 4.2 fillcode = 0"'
)

# set_standard FILE NAME OLD NEW: the default value of standard grid NAME.
set_standard() {
  sed -i "s/^\($2\.asc $2 readcode = 0 defaultValue = \)$3 /\1$4 /" "$1" && grep -q "^$2\.asc $2 readcode = 0 defaultValue = $4 " "$1"
}
# Layer 2 under layer 1: the leakance between them, its storage
# coefficient, its conductivities and thickness (its transmissivity).
two_layer_changes=(
  'leakance of layers 1 and 2 1e-7 -> 2e-7 1/s => set_standard example.ctl gw_kolmation_1 1e-7 2e-7'
  'storage coefficient of layer 2 0.1 -> 0.15 => set_standard example.ctl gw_storage_coeff_2 0.1 0.15'
  'conductivity of layer 2 east-west 1e-5 -> 2e-5 m/s => set_standard example.ctl gw_k_x_2 1e-5 2e-5'
  'conductivity of layer 2 north-south 1e-5 -> 2e-5 m/s => set_standard example.ctl gw_k_y_2 1e-5 2e-5'
  'thickness of layer 2 5 -> 10 m => set_standard example.ctl aquifer_thickness_2 5 10'
  'fixed inflow of layer 2 0 -> 1e-8 m/s => set_standard example.ctl gw_boundary_fix_q_2 0 1e-8'
)
# The same by about 5 %.
two_layer_small=(
  'leakance of layers 1 and 2 1e-7 -> 1.05e-7 1/s => set_standard example.ctl gw_kolmation_1 1e-7 1.05e-7'
  'storage coefficient of layer 2 0.1 -> 0.105 => set_standard example.ctl gw_storage_coeff_2 0.1 0.105'
  'conductivity of layer 2 east-west 1e-5 -> 1.05e-5 m/s => set_standard example.ctl gw_k_x_2 1e-5 1.05e-5'
  'conductivity of layer 2 north-south 1e-5 -> 1.05e-5 m/s => set_standard example.ctl gw_k_y_2 1e-5 1.05e-5'
  'thickness of layer 2 5 -> 5.25 m => set_standard example.ctl aquifer_thickness_2 5 5.25'
  'fixed inflow of layer 2 0 -> 1e-10 m/s => set_standard example.ctl gw_boundary_fix_q_2 0 1e-10'
)
changes_groundwater_two_layers=("${two_layer_changes[@]}" "${two_layer_small[@]}")
changes_groundwater_three_layers=(
  'leakance of layers 2 and 3 1e-6 -> 2e-6 1/s => set_standard example.ctl gw_kolmation_2 1e-6 2e-6'
  'storage coefficient of layer 3 0.2 -> 0.3 => set_standard example.ctl gw_storage_coeff_3 0.2 0.3'
  'conductivity of layer 3 0 -> 1e-5 m/s => set_standard example.ctl gw_k_x_3 0 1e-5 && set_standard example.ctl gw_k_y_3 0 1e-5'
  'leakance of layers 1 and 2 1e-7 -> 2e-7 1/s => set_standard example.ctl gw_kolmation_1 1e-7 2e-7'
  'storage coefficient of layer 2 0.1 -> 0.15 => set_standard example.ctl gw_storage_coeff_2 0.1 0.15'
  "${two_layer_changes[@]:2}"
  'thickness of layer 3 5 -> 10 m (the heads stay, as layer 3 stays confined and conducts nothing; the chloride of layers 2 and 3 moves by rounding alone, below 2e-9 mg/l, as every layer holds the same 5 mg/l that mixes) => set_standard example.ctl aquifer_thickness_3 5 10'
  'fixed inflow of layer 3 0 -> 1e-8 m/s => set_standard example.ctl gw_boundary_fix_q_3 0 1e-8'
  'leakance of layers 2 and 3 1e-6 -> 1.05e-6 1/s => set_standard example.ctl gw_kolmation_2 1e-6 1.05e-6'
  'storage coefficient of layer 3 0.2 -> 0.21 => set_standard example.ctl gw_storage_coeff_3 0.2 0.21'
  'fixed inflow of layer 3 0 -> 1e-10 m/s => set_standard example.ctl gw_boundary_fix_q_3 0 1e-10'
  "${two_layer_small[@]}"
)
changes_groundwater_partly_explicit=(
  'alpha 0.5 -> 0.8 => set_line example.ctl "0.5 alpha: half explicit" "0.8 alpha"'
  'fixed heads around row 3, column 6 694.9 -> 694.5 m => sed -i "s/694\.9/694.5/g" fixed_heads.asc'
  'conductivity of the five cells 0.1 -> 0.2 m/s => sed -i "s/\b0\.1\b/0.2/g" gw_k_x_1.asc gw_k_y_1.asc'
  'alpha 0.5 -> 0.525 => set_line example.ctl "0.5 alpha: half explicit" "0.525 alpha"'
  'alpha 0.5 -> 0.475 => set_line example.ctl "0.5 alpha: half explicit" "0.475 alpha"'
  'fixed heads around row 3, column 6 (subbasin 2) 694.9 -> 694.895 m (5 % of their 0.1 m below the surface) => sed -i "s/694\.9/694.895/g" fixed_heads.asc'
  'fixed head of row 2, column 6 (subbasin 2) alone 694.9 -> 694.895 m => set_grid_cell fixed_heads.asc 2 6 694.895'
  'conductivity of the five cells 0.1 -> 0.105 m/s => sed -i "s/\b0\.1\b/0.105/g" gw_k_x_1.asc gw_k_y_1.asc'
  'conductivity of row 3, column 6 (subbasin 2) alone 0.1 -> 0.105 m/s => set_grid_cell gw_k_x_1.asc 3 6 0.105 && set_grid_cell gw_k_y_1.asc 3 6 0.105'
  'conductivity of row 3, column 7 (subbasin 2) alone 0.1 -> 0.105 m/s => set_grid_cell gw_k_x_1.asc 3 7 0.105 && set_grid_cell gw_k_y_1.asc 3 7 0.105'
  'conductivity of row 7, column 9 (subbasin 3) alone 1e-4 -> 1.05e-4 m/s => set_grid_cell gw_k_x_1.asc 7 9 1.05e-4 && set_grid_cell gw_k_y_1.asc 7 9 1.05e-4'
)
changes_groundwater_fixed_over_relaxation=(
  'over-relaxation factor 1.3 -> 1.6 => set_line example.ctl "1.3 sor-parameter" "1.6 sor-parameter"'
  'largest head change 1e-6 -> 1e-3 m => set_line example.ctl "1e-6 maxerror_allowed (m)" "1e-3 maxerror_allowed (m)"'
  'over-relaxation factor 1.3 -> 1.365 => set_line example.ctl "1.3 sor-parameter" "1.365 sor-parameter"'
  'over-relaxation factor 1.3 -> 1.235 => set_line example.ctl "1.3 sor-parameter" "1.235 sor-parameter"'
  'largest head change 1e-6 -> 1.05e-6 m (moves no byte, as every sub-step of the mode ends at its 8th sweep, whose largest change of 3.5e-7 to 5.1e-7 m lies below either limit, the 7th above both) => set_line example.ctl "1e-6 maxerror_allowed (m)" "1.05e-6 maxerror_allowed (m)"'
  'largest number of sweeps 200 -> 190 (moves no byte, as every sub-step of the mode ends after 8 sweeps, far below either limit) => set_line example.ctl "200 maxiter: largest number of sweeps per sub-step" "190 maxiter"'
)
# one_cell_standard NAME DEFAULT ROW COLUMN VALUE: the standard grid NAME,
# read with its DEFAULT so far, becomes the grid file NAME.asc of the
# terrain's cells, DEFAULT in each but VALUE in one.
one_cell_standard() {
  grids_from_elevation "$1.asc=$2" && set_grid_cell "$1.asc" "$3" "$4" "$5" &&
    set_line example.ctl "$1.asc $1 readcode = 0 defaultValue = $2 fillcode = 0" "$1.asc $1 fillcode = 0"
}
changes_groundwater_fixed_inflow=(
  'fixed inflow of layer 1 1e-8 -> 2e-8 m/s => set_standard example.ctl gw_boundary_fix_q_1 1e-8 2e-8'
  'fixed inflow of layer 1 1e-8 -> -1e-8 m/s => set_standard example.ctl gw_boundary_fix_q_1 1e-8 -1e-8'
  'fixed inflow of layer 1 1e-8 -> 1.05e-8 m/s => set_standard example.ctl gw_boundary_fix_q_1 1e-8 1.05e-8'
  'fixed inflow of layer 1 1e-8 -> 0.95e-8 m/s => set_standard example.ctl gw_boundary_fix_q_1 1e-8 0.95e-8'
  'fixed inflow of row 5, column 3 (subbasin 1) alone 1e-8 -> 1.05e-8 m/s => one_cell_standard gw_boundary_fix_q_1 1e-8 5 3 1.05e-8'
  'fixed inflow of row 9, column 10 (subbasin 3) alone 1e-8 -> 0.95e-8 m/s => one_cell_standard gw_boundary_fix_q_1 1e-8 9 10 0.95e-8'
  'conductivity of row 4, column 6 (subbasin 2) alone 1e-4 -> 1.05e-4 m/s => one_cell_standard gw_k_x_1 1e-4 4 6 1.05e-4 && one_cell_standard gw_k_y_1 1e-4 4 6 1.05e-4'
  'conductivity of layer 1 east-west 1e-4 -> 1.05e-4 m/s => set_standard example.ctl gw_k_x_1 1e-4 1.05e-4'
  'thickness of layer 1 at row 8, column 9 (subbasin 3) alone 1.5 -> 1.575 m (moves no byte, as the set-up rewrites the thickness of layer 1 with the depth of each cell'"'"'s soil column, 1.5 m in both soils, whatever the grid holds; 3 m in every cell moves none either) => one_cell_standard aquifer_thickness_1 1.5 8 9 1.575'
  'alpha 1.0 -> 0.95 => set_line example.ctl "1.0 alpha: fully implicit in the neighbour heads" "0.95 alpha"'
  'storage coefficient of layer 1 0.15 -> 0.1575 (moves no byte, as the soil-water module sets that of layer 1 to the drainable pore space of each cell'"'"'s groundwater layer) => set_standard example.ctl gw_storage_coeff_1 0.15 0.1575'
)
changes_groundwater_fixed_heads=(
  'fixed heads of row 6 500 -> 520 m => sed -i "12 s/\b500\b/520/g" fixed_heads.asc'
  'conductivity of layer 1 1e-4 -> 2e-4 m/s => set_standard example.ctl gw_k_x_1 1e-4 2e-4 && set_standard example.ctl gw_k_y_1 1e-4 2e-4'
  'fixed head of row 6, column 3 (subbasin 1) alone 500 -> 501 m => set_grid_cell fixed_heads.asc 6 3 501'
  'fixed heads of row 6 500 -> 525 m => sed -i "12 s/\b500\b/525/g" fixed_heads.asc'
  'conductivity of layer 1 east-west 1e-4 -> 1.05e-4 m/s => set_standard example.ctl gw_k_x_1 1e-4 1.05e-4'
  'conductivity of layer 1 north-south 1e-4 -> 1.05e-4 m/s => set_standard example.ctl gw_k_y_1 1e-4 1.05e-4'
)
changes_groundwater_heads_read=(
  'heads of layer 1 read z - 1.2 -> z - 1.5 m => grids_from_elevation "gw_heads.asc=z - 1.5" "gw_heads_old.asc=z - 1.5"'
  'heads of layer 2 read +0.1 c % 4 -> +0.2 c % 4 => grids_from_elevation "gw_heads_2.asc=z - 1.0 + 0.2 * (c % 4)" "gw_heads_2_old.asc=z - 1.0 + 0.2 * (c % 4)"'
  'chloride of layer 1 read 3 -> 4 mg/l => grids_from_elevation chl1grou.asc=4'
  'chloride of layer 2 read 6 -> 8 mg/l => grids_from_elevation chl2grou.asc=8'
  'leakance of layers 1 and 2 1e-7 -> 2e-7 1/s => set_standard example.ctl gw_kolmation_1 1e-7 2e-7'
  'heads of layer 1 read z - 1.2 -> z - 1.26 m => grids_from_elevation "gw_heads.asc=z - 1.26" "gw_heads_old.asc=z - 1.26"'
  'heads of layer 2 read z - 1.0 -> z - 0.95 m (+0.1 c % 4) => grids_from_elevation "gw_heads_2.asc=z - 0.95 + 0.1 * (c % 4)" "gw_heads_2_old.asc=z - 0.95 + 0.1 * (c % 4)"'
  'head of layer 2 read at row 7, column 8 (subbasin 3) alone 0.01 m higher => awk "NR == 13 { \$8 += 0.01 } { print }" gw_heads_2.asc >x.asc && mv x.asc gw_heads_2.asc && cp gw_heads_2.asc gw_heads_2_old.asc'
  'head of layer 1 read at row 7, column 8 (subbasin 3) alone 0.01 m higher => awk "NR == 13 { \$8 += 0.01 } { print }" gw_heads.asc >x.asc && mv x.asc gw_heads.asc && cp gw_heads.asc gw_heads_old.asc'
  'chloride of layer 1 read 3 -> 3.15 mg/l => grids_from_elevation chl1grou.asc=3.15'
  'chloride of layer 2 read 6 -> 6.3 mg/l => grids_from_elevation chl2grou.asc=6.3'
  'chloride of layer 1 read at row 7, column 8 (subbasin 3) alone 3 -> 3.15 mg/l => set_grid_cell chl1grou.asc 7 8 3.15'
  'chloride of layer 2 read at row 7, column 8 (subbasin 3) alone 6 -> 6.3 mg/l => set_grid_cell chl2grou.asc 7 8 6.3'
  'leakance of layers 1 and 2 1e-7 -> 1.05e-7 1/s => set_standard example.ctl gw_kolmation_1 1e-7 1.05e-7'
  'storage coefficient of layer 2 0.1 -> 0.105 => set_standard example.ctl gw_storage_coeff_2 0.1 0.105'
)
