# Modes of the soil-water module ([unsatzon_model]) and of spin-up with its
# hydrologic response units ([SpinUp]): both column schemes, the iteration's
# tolerance and bound ([unsatzon_tuning]), the exchange
# with the rivers, ponds, tile drains, a clay layer, macropores, the soil
# table's one-line form, the initial water table, the control point, the
# dump files of a misbehaving cell with what follows them, and units made
# from grids or given as a grid, with and without the temperature pre-spin-up.
modes=(fixed_step dynamic_step tuned_iterations river_exchange ponds drainage clay_layer macropores
  soil_table_one_line shallow_initial_table deep_initial_table no_control_point
  control_point_last_strip dump_files dump_files_close dump_files_repair
  spin_up_units_from_grids spin_up_units_from_grids_pre_spin_up
  spin_up_units_given spin_up_units_given_pre_spin_up
  continued_distance_read continued_without_tracers)

# The mode each check could most easily be confused with; its check runs on
# that mode's outputs and on the plain example's, and must fail on both. The
# fixed step and the clay layer name each other: the two runs that write the
# soil's fluxes and heads every step, so that each check fails there on the
# other's values.
sibling_fixed_step=clay_layer
sibling_dynamic_step=fixed_step
sibling_tuned_iterations=dynamic_step
sibling_river_exchange=drainage
sibling_ponds=macropores
sibling_drainage=river_exchange
sibling_clay_layer=fixed_step
sibling_macropores=ponds
sibling_soil_table_one_line=fixed_step
sibling_shallow_initial_table=deep_initial_table
sibling_deep_initial_table=shallow_initial_table
sibling_no_control_point=control_point_last_strip
sibling_control_point_last_strip=no_control_point
sibling_dump_files=dump_files_repair
sibling_dump_files_close=dump_files
sibling_dump_files_repair=dump_files
sibling_spin_up_units_from_grids=spin_up_units_given
sibling_spin_up_units_from_grids_pre_spin_up=spin_up_units_from_grids
sibling_spin_up_units_given=spin_up_units_from_grids
sibling_spin_up_units_given_pre_spin_up=spin_up_units_given
sibling_continued_distance_read=continued_without_tracers
sibling_continued_without_tracers=continued_distance_read

# saturated_layers FILE: layers at the water content of saturation (0.43 of
# the loam at the control point) in the control point's first record.
saturated_layers() { awk '$1 ~ /^[0-9]+$/ && NF > 10 { n = 0; for (i = 1; i <= NF; ++i) if ($i == "0.43") ++n; print n; exit }' "$1"; }

# soil_stacks_every_step FILE: the soil's fluxes across the layers' lower
# bounds, hydraulic heads and groundwater layer are written every step
# (q_do_, hydr_ and groundwater_level_YYYYMMDD.000) besides its water
# contents.
soil_stacks_every_step() { soil_grids_every_step "$1" q_down.stack hydraulic_heads.stack groundwater_level.asc; }
# The van Genuchten-Mualem curves of the soil table's loam (5) and sandy loam
# (9) as the soil module holds them, and the readers of the run's stacks, for
# the checks' Python (modes/soil_columns.py): soils[code] = (theta_sat,
# theta_res, alpha, n, ksat), relative_conductivity(code, theta),
# water_content(code, suction), stack(name) and ascii(name).
soil_curves_py="
import sys
sys.path.insert(0, '${here:-}/modes')
from soil_columns import *
"

mode_fixed_step() {
  set_line "$1" "3 methode: finite differences with as many internal steps as the fastest layer needs" \
    "2 methode: finite differences with a fixed time step" && soil_stacks_every_step "$1"
}
# The fixed scheme solves each day in one internal step of 86400 s (the unit
# test ColumnStep.Methode3StepCountFollowsTheFastestLayer pins the count,
# ColumnStep.SteadyInfiltrationFollowsGardnersProfile the solution of the
# scheme). On days 2 to 4, in the arable cells (wheat rooted 0.3 m deep, a
# groundwater layer 5 or deeper), the check computes the one step from the
# day before: the water of layers 3 to g - 1, below the roots and above the
# groundwater layer g, changes by the day's fluxes across their bounds times
# 86400 s over their 0.15 m (1e-12, where any second internal step leaves
# 1e-3); the flux across bound k from 2 to g - 3 is Darcy's, -K (h[k] -
# h[k+1]) / 0.15, with K the larger of the two layers' relative conductivity
# at their mean water content of the day times the soil's ksat (within 1 %,
# the iteration's relaxed water content standing in for the day's mean;
# the dynamic scheme's last internal step lies 6 % off).
check_fixed_step() {
  expect_file q_do_20120104.000 || return 1
  { echo "import struct$soil_curves_py"; cat <<'PY'; } | python3 - >fixed_check.txt 2>&1 || mode_fail "$(cat fixed_check.txt)"
landuse, codes = ascii("landuse.asc"), ascii("soil_types.asc")
dz, seconds = 0.15, 86400.0
balance, darcy, bounds, layers = 0.0, 0.0, 0, 0
for day in (2, 3, 4):
    n, nodata, before = stack(f"thet_2012010{day - 1}.000")
    theta = stack(f"thet_2012010{day}.000")[2]
    flux = stack(f"q_do_2012010{day}.000")[2]
    head = stack(f"hydr_2012010{day}.000")[2]
    level = stack(f"groundwater_level_2012010{day}.000")[2]
    for cell, use in enumerate(landuse):
        if use != 200 or theta[cell * n + 1] == nodata:
            continue
        code, g, at = int(codes[cell]), int(level[cell]), cell * n
        for k in range(3, g):
            moved = (flux[at + k] - flux[at + k - 1]) * seconds / dz
            balance = max(balance, abs(theta[at + k] - before[at + k] - moved))
            layers += 1
        for k in range(2, g - 2):
            mean = [(before[at + j] + theta[at + j]) / 2 for j in (k, k + 1)]
            K = max(relative_conductivity(code, w) for w in mean) * soils[code][4]
            expected = -K * (head[at + k] - head[at + k + 1]) / dz
            darcy = max(darcy, abs(flux[at + k] - expected) / abs(expected))
            bounds += 1
if layers == 0 or bounds == 0 or balance > 1e-12 or darcy > 0.01:
    raise SystemExit(f"{layers} layers and {bounds} bounds of the arable cells: the water moves up to {balance} from one "
                     f"step of 86400 s of the day's fluxes, a flux lies {darcy:.2%} from Darcy's of the loam's conductivity")
PY
}

mode_dynamic_step() {
  set_line "$1" "substeps.stat 0 SUBSTEPS statistics table and its code (0: none)" \
    "substeps.stat 2001 SUBSTEPS statistics table and its code"
}
# The table counts the internal steps: more than one a step somewhere. A
# cell takes as many as its fastest layer above the water table needs, the
# day over the shortest time a layer of 0.15 m passes its water, 0.15 m /
# (Krel ksat), and at least 900 s: a layer under water input counts as
# saturated (Krel 1), so each soil's count (number_of_substeps) reaches
# ceil(86400 s ksat / 0.15 m) on the rainy days, 2 for the loam and 8 for
# the sandy loam, and never exceeds it. Integer counts: no tolerance.
check_dynamic_step() {
  expect_file substeps.stat &&
    awk 'NR > 3 { for (i = 5; i <= NF; ++i) if ($i > 1) more = 1 } END { exit !more }' substeps.stat ||
    { mode_fail "substeps.stat counts no step of more than one internal step"; return 1; }
  expect_file number_of_substeps_20120104.000 || return 1
  { echo "import math, struct$soil_curves_py"; cat <<'PY'; } | python3 - >dynamic_check.txt 2>&1 || mode_fail "$(cat dynamic_check.txt)"
codes = ascii("soil_types.asc")
bound = {code: math.ceil(86400 / max(900, 0.15 / soil[4])) for code, soil in soils.items()}
most = {code: 0 for code in soils}
for day in (1, 2, 3, 4):
    _, nodata, counts = stack(f"number_of_substeps_2012010{day}.000")
    for cell, code in enumerate(codes):
        if counts[cell] != nodata:
            most[int(code)] = max(most[int(code)], counts[cell])
if most != bound:
    raise SystemExit(f"the most internal steps a day of each soil are {most}, the saturated layers of 0.15 m need {bound}")
PY
}

# The iteration of an internal step goes on while the change exceeds
# max_error (five times it from the 21st iteration on) and fewer than
# max_iterations ran; a cell needing more than 100 is reported with its count
# and last change. A tolerance of 1e-10 keeps many cells beyond 100 and lets
# some converge before the bound of 120.
mode_tuned_iterations() {
  printf '\n[unsatzon_tuning]\nmax_error = 1e-10\nmax_iterations = 120\n\n' >>"$1"
}
# The reports (cells of rank 0) stop at the bound: some at 120, none beyond.
# Those that stopped before it converged: their last change lies at or below
# 5e-10, and above 4.8e-10: it is the first change at or below 5e-10, and
# the iteration's changes fall slowly (those of this run's converged reports
# lie within 2 % below 5e-10, so a bound 4 % below holds them with room and
# fails a max_error 5 % lower); some at the bound had not converged: their
# change exceeds 5e-10.
check_tuned_iterations() {
  [ -s modell_0.log ] || { mode_fail "no modell_0.log"; return 1; }
  awk -F'ziter=|, max_err = ' 'function fail(why) { print why; failed = 1; exit 1 }
    /ziter=/ { i = $2 + 0; c = $3 + 0
      if (i <= 100 || i > 120) fail("a report of " i " iterations")
      if (i == 120) { if (c > 5e-10) ++bound }
      else if (c > 5e-10 || c <= 4.8e-10) fail("a cell stopped before the bound at a change of " c)
      else ++converged }
    END { if (!failed && (!bound || !converged)) { print bound + 0 " unconverged reports at the bound of 120, " converged + 0 " before it"; exit 1 } }' \
    modell_0.log >tuning_check.txt || mode_fail "$(cat tuning_check.txt)"
}

# The control point moves to a river cell (row 10, column 3: loam, the river
# 1.5 m deep and 10 m wide), whose records show the exchange; the
# exfiltration and the groundwater distance of every cell are written every
# day.
mode_river_exchange() {
  set_line "$1" "0 surface water interaction (0: none)" "1 surface water interaction with the rivers" &&
    add_standard_grid "$1" "kolmation.asc kolmation readcode = 0 defaultValue = 1e-6 fillcode = 0" &&
    set_line "$1" "river_exfiltration.stat 0 GWEX statistics table and its code (0: none)" \
      "river_exfiltration.stat 2001 GWEX statistics table and its code" &&
    set_line "$1" "5 3 control point: row 5, column 3 (subbasin 1, loam)" "10 3 control point: row 10, column 3 (a river cell)" &&
    soil_grids_every_step "$1" river_exfiltration.asc groundwater_distance.asc
}
# The water table lies above the river bed, so the saturated zone drains
# through the clogging layer: kolmation (1e-6 1/s) times the height of the
# table above the bed (the distance of the table, negative below the
# surface, plus the river's depth, 1.5 m in the example's grid) times the
# river's width (10 m) per cell width (1000 m), 0.864 mm a day per metre, at
# the table each internal step starts from. In every river cell on every day
# the exfiltration is that of the table the day before left, to the grid's
# doubles, where the day takes one internal step; where it takes more, the
# steps after the first lie between the fluxes at the day's two tables
# (tests/app/modes/river_exfiltration_check.py says why), a bracket of 1.1 %
# of the flux at most. The other cells exfiltrate nothing.
check_river_exchange() {
  expect_file river_exfiltration_20120104.000 && expect_file groundwater_distance_20120104.000 || return 1
  python3 "$here/modes/river_exfiltration_check.py" 1e-6 "$examples" >river_check.txt 2>&1 ||
    mode_fail "$(head -n 5 river_check.txt)"
}

# On the wet surface (60 mm a day on soils that take almost none) the water
# ponds up to the 50 mm that max_ponding_storage (0.05 m) allows. The ponds,
# the fluxes across the layers' bounds, the throughfall and the potential
# transpiration of every cell are written every day.
mode_ponds() {
  wet_surface "$1" &&
    set_line "$1" "0 pond_use (0: no ponding)" "1 pond_use: water ponds on the surface" &&
    add_standard_grid "$1" "max_ponding_storage.asc max_ponding_storage readcode = 0 defaultValue = 0.05 fillcode = 0" &&
    set_line "$1" "ponding.stat 0 POND statistics table and its code (0: none)" \
      "ponding.stat 2001 POND statistics table and its code" &&
    soil_grids_every_step "$1" ponding.asc q_down.stack &&
    set_line "$1" "0 write code outflow grid" "2 write code outflow grid: every step" &&
    set_line "$1" "0 Writegrid ETP" "2 Writegrid ETP: every step"
}
# Every cell's pond at the end of every day is the water left of the pond
# the day before after its evaporation, with the day's throughfall, less
# what infiltrated, up to 50 mm, within 1e-9 mm
# (tests/app/modes/ponding_check.py says how): on the first day it stays
# below, on the others it fills.
check_ponds() {
  expect_file ponding_20120104.000 && expect_file throughfall_20120104.000 && expect_file etp_Layer_2_20120104.000 || return 1
  python3 "$here/modes/ponding_check.py" 50 >pond_check.txt 2>&1 ||
    mode_fail "$(head -n 5 pond_check.txt)"
}

# Drains 40 m apart at 0.3 m: at the spacing of 10 m that fields have, the
# drains of a 1 km cell would take all the water above field capacity in
# every step, so the bound and not the drains' formula would set the flux;
# and deeper drains lie below the layers an internal step mostly solves. The
# drains' water, the heads, the fluxes across the layers' bounds and the
# groundwater layer of every cell are written every day.
mode_drainage() {
  set_line "$1" "0 drainage_use (0: no tile drains)" "1 drainage_use: tile drains" &&
    add_standard_grid "$1" "drainage_depth.asc drainage_depth readcode = 0 defaultValue = 0.3 fillcode = 0" &&
    add_standard_grid "$1" "drainage_distance.asc drainage_distance readcode = 0 defaultValue = 40 fillcode = 0" &&
    set_line "$1" "soil_qdrain.stat 0 QDRAIN statistics table and its code (0: none)" \
      "soil_qdrain.stat 2001 QDRAIN statistics table and its code" &&
    soil_grids_every_step "$1" drainage_flow.asc q_down.stack hydraulic_heads.stack groundwater_level.asc
}
# The formula and its bound are pinned by the unit test
# DrainageRate.SpacingSquaredAndTheDrainableBound; here the drains of every
# cell (both soils, the drains in layer 2, 0.15 to 0.30 m) take in each
# internal step what 2 * Krel * ksat * dz / D * cellsize / D gives at the
# layer's iterate, with D = 40 m, cells of 1000 m and the soil's ksat, Krel
# interpolated in the soil table's van Genuchten-Mualem steps as the model
# does. The iterate is recovered from the layer's written head and balance:
# a day of one internal step is the formula's within 1e-9, the control
# point's last internal step (soil_interflow.txt) within its six digits, and
# the steps before the last of the other days lie within a bracket of the
# rates at the water they start and end from
# (tests/app/modes/drainage_check.py says why, and how close).
check_drainage() {
  expect_file drainage_flow_20120104.000 && expect_file hydr_20120104.000 && expect_file soil_interflow.txt || return 1
  python3 "$here/modes/drainage_check.py" 0.3 40 >drain_check.txt 2>&1 ||
    mode_fail "$(head -n 5 drain_check.txt)"
}

mode_clay_layer() {
  set_line "$1" "0 clay_use (0: no clay layer)" "1 clay_use: a clay layer" &&
    add_standard_grid "$1" "clay_depth.asc clay_depth readcode = 0 defaultValue = 0.3 fillcode = 0" &&
    set_line "$1" "1e-8 saturated conductivity of a clay layer (m/s; not used here)" \
      "1e-9 saturated conductivity of the clay layer (m/s)" && soil_stacks_every_step "$1"
}
# The clay at 0.3 m lies in layer 2 (0.15 to 0.30 m): the flux across its
# lower bound is Darcy's, -K (h[2] - h[3]) / 0.15, with K the clay's
# conductivity (1e-9 m/s) times the relative conductivity of the loam or
# sandy loam at layer 2's water content, where the soil's own would carry
# some thousand times more. In every cell on every day the check computes K
# from the written heads and flux and holds it within 1e-3 of that, the
# layer's water at the end of the day standing in for its mean over the
# last internal step (2.6e-4 off at most).
check_clay_layer() {
  expect_file q_do_20120104.000 || return 1
  { echo "import struct$soil_curves_py"; cat <<'PY'; } | python3 - >clay_check.txt 2>&1 || mode_fail "$(cat clay_check.txt)"
codes = ascii("soil_types.asc")
clay, dz, worst, bounds = 1e-9, 0.15, 0.0, 0
for day in (1, 2, 3, 4):
    n, nodata, theta = stack(f"thet_2012010{day}.000")
    flux = stack(f"q_do_2012010{day}.000")[2]
    head = stack(f"hydr_2012010{day}.000")[2]
    for cell, code in enumerate(codes):
        at = cell * n
        if theta[at + 1] == nodata:
            continue
        carried = -flux[at + 2] * dz / (head[at + 2] - head[at + 3])
        expected = clay * relative_conductivity(int(code), theta[at + 2])
        worst = max(worst, abs(carried - expected) / expected)
        bounds += 1
if bounds == 0 or worst > 1e-3:
    raise SystemExit(f"{bounds} bounds: the conductivity below the clay lies up to {worst:.2%} from the clay's "
                     f"1e-9 m/s times the relative conductivity of its water content")
PY
}

# Macropores in the first metre of both soils, 1 mm/h each, above an input
# of 0.1 mm/h: on the wet surface the input (2.6 mm/h) exceeds the threshold
# by more than the capacity, so a cell takes 24 mm a day through them while
# its layers above 1 m have room (the first two days everywhere), never more.
# The fluxes across the layers' bounds are written every day besides the
# water contents, so that each layer's share can be told from what the
# fluxes moved.
mode_macropores() {
  wet_surface "$1" &&
    sed -i 's/ksat = 1e-9;/ksat = 1e-9; PMacroThresh = 0.1; MacroCapacity = 1; CapacityRedu = 1; MacroDepth = 1.0;/' "$1" &&
    set_line "$1" "macropore_infiltration.stat 0 MACRO statistics table and its code (0: none)" \
      "macropore_infiltration.stat 2001 MACRO statistics table and its code" &&
    soil_grids_every_step "$1" q_down.stack
}
# Each layer whose centre lies above 1 m has the capacity 1 mm/h times
# CapacityRedu (1) to the depth of its centre; the day's water goes into the
# deepest of them with room (layer 7, once full the next one up). In every
# layer below the roots, of every cell and day, the water left after the
# day's fluxes is the macropores' share (with the baseflow's) within 1e-9 mm,
# and the macropore water of every subbasin is the table's to its six
# decimals (tests/app/modes/macropore_check.py says how). A capacity 5 %
# lower with depth moves 0.4 mm of a day into the layer above.
check_macropores() {
  expect_file macropore_infiltration.stat && expect_file q_do_20120104.000 || return 1
  python3 "$here/modes/macropore_check.py" 1 1 1.0 >macro_check.txt 2>&1 ||
    mode_fail "$(head -n 5 macro_check.txt)"
}

# The soil table's one-line form: every soil a single van Genuchten set in
# ten layers below a top layer of 0.05 m (0.05, 0.10, then 0.15 m), the
# conductivity halving per metre from ksat_topmodel. The reference run gives
# the same soils in block form (one horizon a layer, the conductivities the
# one-line form derives, the one-line form's evaporation depth of 0.1 m and
# macropore threshold of 1 m/s); every output must be identical.
one_line_soils() {
  python3 - "$1" "$2" <<'PY'
import sys
form, name = sys.argv[1], sys.argv[2]
soils = [(5, "loam", 0.43, 0.078, 3.6, 1.56, 2.89e-6), (9, "sandy_loam", 0.41, 0.065, 7.5, 1.89, 1.23e-5)]
lines = []
for code, soil, ts, tr, alpha, n, k0 in soils:
    if form == "line":
        lines.append(f"{code} {soil} 25 35 {k0!r} 300 1 {ts} {tr} {alpha} {n} 10 0.15 1000 0.5")
        continue
    d = 0.15
    thickness = [0.05, d - 0.05] + [d] * 8
    depth = [0.025, d / 2] + [(i - 1.5) * d for i in range(3, 11)]
    ksat = [0.5 ** z * k0 for z in depth]
    lines.append(f"{code} {soil} {{ method = MultipleHorizons; layers = {' '.join(['1'] * 10)}; "
                 f"thickness = {' '.join(repr(t) for t in thickness)}; theta_sat = {ts}; theta_res = {tr}; "
                 f"alpha = {alpha}; Par_n = {n}; ksat = {' '.join(repr(k) for k in ksat)}; EvapMaxDepth = 0.1; "
                 f"PMacroThresh = 3600000; MacroDepth = 0; FCap = 25; mSB = 35; ksat_topmodel = {k0!r}; suction = 300; }}")
text = open(name).read().split("\n")
start = text.index("[soil_table]")
text[start + 2:start + 4] = lines
open(name, "w").write("\n".join(text))
PY
}
soil_table_blocks() { one_line_soils block "$1"; }
mode_soil_table_one_line() { one_line_soils line "$1"; }
check_soil_table_one_line() {
  local ref f compared=0
  ref=$(reference_run soil_table_blocks soil_table_blocks) || return 1
  for f in $(ls | grep -v -E "$per_process"); do
    [ -f "$ref/$f" ] || { mode_fail "the block form writes no $f"; return 1; }
    cmp -s "$f" "$ref/$f" || { mode_fail "$f differs from the same soils in block form"; return 1; }
    compared=$((compared + 1))
  done
  [ "$compared" -gt 50 ] || mode_fail "only $compared files compared"
}

# ini_gw_level g fixes the first saturated layer at floor(9 / g) + 2 of the
# ten layers: 2 (the example) saturates layers 6 to 10, 9 layers 3 to 10 and
# 1.5 layers 8 to 10; they are still saturated after the first day.
initial_table() {
  set_line "$1" "2 ini_gw_level: layers 1 to 5 in equilibrium with a water table at the centre of layer 6, layers 6 to 10 saturated" \
    "$2 ini_gw_level"
}
# saturated_layers_are N: the first day leaves N layers saturated (5 in the
# plain example): at the control point (its record's six digits), and in
# every cell, whose theta stack of the day holds layers 11 - N to 10, and
# no other, above 0.9995 of its soil's saturation (the soil module's own
# test of a saturated layer; the first day leaves the saturated layers of
# every cell at saturation and those above 0.03 or more below it).
saturated_layers_are() {
  local n
  n=$(saturated_layers soil_theta.txt)
  [ "$n" = "$1" ] || { mode_fail "$n saturated layers at the control point, not $1"; return 1; }
  expect_file thet_20120101.000 || return 1
  { echo "import struct, sys$soil_curves_py"; cat <<'PY'; } | python3 - "$1" >initial_table_check.txt 2>&1 || mode_fail "$(cat initial_table_check.txt)"
first = LAYERS + 1 - int(sys.argv[1])
levels, nodata, theta = stack("thet_20120101.000")
wrong, cells = [], 0
for cell, code in enumerate(ascii("soil_types.asc")):
    if theta[cell * levels + 1] == nodata:
        continue
    saturated = [k for k in range(1, LAYERS + 1) if theta[cell * levels + k] > 0.9995 * soils[int(code)][0]]
    if saturated != list(range(first, LAYERS + 1)):
        wrong.append(f"cell {cell}: layers {saturated}")
    cells += 1
if cells == 0 or wrong:
    raise SystemExit(f"of {cells} cells, {len(wrong)} are not saturated from layer {first} down after the first day: " +
                     "; ".join(wrong[:3]))
PY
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
# The records are those of that cell: each day's water contents are the
# theta stack's of row 10, column 6 that day (six digits), and those of the
# example's control point (row 5, column 3) differ.
check_control_point_last_strip() {
  local day line layer here there
  expect_file soil_theta.txt || return 1
  for day in 1 2 3 4; do
    line=$(awk -v d="$day" '$1 == 2012 && $2 == 1 && $3 == d' soil_theta.txt)
    [ -n "$line" ] || { mode_fail "soil_theta.txt holds no record of day $day"; return 1; }
    for layer in 1 3; do
      here=$(stack_value "thet_2012010$day.000" 10 6 "$layer") && there=$(stack_value "thet_2012010$day.000" 5 3 "$layer") ||
        { mode_fail "no theta stack of day $day"; return 1; }
      awk -v w="$(echo "$line" | awk -v k="$layer" '{ print $(4 + k) }')" -v a="$here" -v b="$there" \
        'function d(x, y) { return x > y ? x - y : y - x } BEGIN { exit !(d(w, a) <= 5e-6 && d(w, b) > 5e-6) }' ||
        { mode_fail "day $day, layer $layer: the record holds $(echo "$line" | awk -v k="$layer" '{ print $(4 + k) }'), row 10, column 6 $here, row 5, column 3 $there"; return 1; }
    done
  done
}

# Dump files. A fixed inflow of 30 m/s into the aquifer below row 3, column
# 5 makes the groundwater module hand that cell a baseflow of about -30 m/s,
# outside the check's -10..10, from the second day on (the first day's
# comes before the module's first step). The soil's groundwater distance
# and the aquifer's heads are written every day besides the baseflow.
misbehaving_cell() {
  awk 'NR <= 6 { print; next } { for (c = 1; c <= NF; ++c) $c = (NR == 9 && c == 5) ? 30 : 0 } { print }' \
    fixed_heads.asc >misbehaving_inflow.asc &&
    set_line "$1" "gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 readcode = 0 defaultValue = 0 fillcode = 0" \
      "misbehaving_inflow.asc gw_boundary_fix_q_1 fillcode = 0" &&
    soil_grids_every_step "$1" groundwater_distance.asc &&
    set_line "$1" "3 its writecode (3: written at the end of the run)" "5 its writecode: every day, and at the end"
}
# dump_names: the dump files of the run, one a line.
dump_names() { ls | grep '\.dmp$'; }
# dump_contents: every dump file reports the misbehaving cell's baseflow of
# the day before, the inflow of 30 m/s less what the aquifer (1e-4 m/s,
# 1.5 m) carries off to its neighbours, recomputed from the day's heads
# within 1e-11 m/s (0.003 to 0.006 m/s), and its layers, soil type, date and
# internal steps; every cell's baseflow of every day is the aquifer's formula
# of its inflow (30 m/s there, none elsewhere) and heads
# (tests/app/modes/dump_file_check.py says how).
dump_contents() {
  python3 "$here/modes/dump_file_check.py" 3 5 30 1e-4 1.5 >dump_check.txt 2>&1 ||
    mode_fail "$(head -n 5 dump_check.txt)"
}
# dumps_are STEPS...: the files are exactly those of days 2 to 4 for each
# internal step k of STEPS (all: every internal step of the day, from the
# substep grid), with their content.
dumps_are() {
  local expected="" day k steps
  for day in 2 3 4; do
    steps=$1
    [ "$steps" = all ] && steps=$(seq 1 "$(grid_value "number_of_substeps_2012010$day.000" 3 5 | cut -d. -f1)")
    for k in $steps; do
      expected+="dgw_dump_row_3_col_5_substep_${k}_2012010${day}00.dmp"$'\n'
    done
  done
  [ "$(dump_names)" = "$(echo -n "$expected" | sort)" ] ||
    { mode_fail "dump files $(dump_names | tr '\n' ' '), not $(echo -n "$expected" | tr '\n' ' ')"; return 1; }
  dump_contents
}
mode_dump_files() { misbehaving_cell "$1"; }
options_dump_files="-dumpmode"
# Without a further switch the run goes on and the cell fails again in every
# internal step (two a day): a file for each.
check_dump_files() {
  [ "$(grid_value number_of_substeps_20120102.000 3 5)" != 1.0 ] ||
    { mode_fail "one internal step a day: nothing tells a repair"; return 1; }
  dumps_are all
}
# Without the control point: its evapotranspiration, interflow and runoff
# records are written as its cell is solved, so under three processes those
# of the stopping step are written when another process owns the cell, and
# under one they are not.
mode_dump_files_close() {
  misbehaving_cell "$1" &&
    set_line "$1" "5 3 control point: row 5, column 3 (subbasin 1, loam)" "0 0 no control point"
}
options_dump_files_close="-dumpmode -closeAfterDump"
status_dump_files_close=199
continue_skip_dump_files_close="the run stops on its second day by design, so no first leg writes a state"
# The run stops at the first failing step, after its file: one file, the
# stop's entry, and no output of the second day or later.
check_dump_files_close() {
  local f
  [ "$(dump_names)" = dgw_dump_row_3_col_5_substep_1_2012010200.dmp ] ||
    { mode_fail "dump files $(dump_names | tr '\n' ' '), not only the first"; return 1; }
  dump_contents || return 1
  expect_in Tavro_Diag_0.xml "command line option -closeAfterDump active" || return 1
  expect_file thet_20120101.000 || return 1
  for f in thet_20120102.000 thet_20120104.000 soil_state.txt_0; do
    [ ! -e "$f" ] || { mode_fail "$f written after the stop"; return 1; }
  done
}
mode_dump_files_repair() { misbehaving_cell "$1"; }
options_dump_files_repair="-dumpmode -repairAfterDump"
# The repair clamps the rate to -10 m/s for the rest of the call: only the
# first internal step of each day fails and writes its file.
check_dump_files_repair() {
  [ "$(grid_value number_of_substeps_20120102.000 3 5)" != 1.0 ] ||
    { mode_fail "one internal step a day: nothing tells a repair"; return 1; }
  dumps_are 1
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
# pre_spin_up_ran: the pre-spin-up ran to its end and set the soil
# temperatures.
pre_spin_up_ran() {
  expect_in Tavro_Diag_0.xml "pre-SpinUp reached end of defined time range. Soil-temperatures are going to be set now."
}
# units_are heights|given: the units are the classes floor(z / 100) of the
# terrain height z (linear spacing), or the example's unit grid
# (regions.asc, each value rounded a unit), numbered in the order in which
# row by row their first valid cell is met, which is the unit's master
# (All_HydrologicResponseUnits, and Master_HydrologicResponseUnits or, for
# units given, MasterHydrologicResponseUnits); every other cell of a unit
# ends each day with its master's water contents, soil temperatures and
# runoff, and the run with its stacks. The terrain height and the given
# grid are read from the example, not the run folder: the check holds the
# mode's own units.
units_are() {
  { echo "import os, struct, sys$soil_curves_py"; cat <<'PY'; } | python3 - "$1" "$examples" >units_check.txt 2>&1 || mode_fail "$(cat units_check.txt)"
how, examples = sys.argv[1], sys.argv[2]
zone = ascii("zone.asc")
keys = [z // 100 if z != -9999 else None for z in ascii(f"{examples}/elevation.asc")] if how == "heights" else \
    [round(v) for v in ascii(f"{examples}/regions.asc")]
units, masters, first = [-9999.0] * len(zone), [-9999.0] * len(zone), {}
for cell, key in enumerate(keys):
    if zone[cell] == -9999 or key is None:
        continue
    if key not in first:
        first[key] = cell
        masters[cell] = float(len(first))
    units[cell] = float(list(first).index(key) + 1)
master_name = "Master_HydrologicResponseUnits" if how == "heights" else "MasterHydrologicResponseUnits"
problems = []
for name, expected in (("All_HydrologicResponseUnits", units), (master_name, masters)):
    if list(stack(name)[2]) != expected:
        problems.append(f"{name} is not the units of the {how} grid, numbered row by row")
master_of = {number: first[key] for number, key in enumerate(first, 1)}
names = [n for n in sorted(os.listdir(".")) if n in ("theta.stack", "soil_temperature.stack") or
         n.split("_2012")[0] in ("thet", "soil", "baseflow", "direct_runoff", "interflow") and "_2012" in n]
for name in names:
    levels, _, values = stack(name)
    for cell, unit in enumerate(units):
        m = master_of.get(int(unit))
        if m is not None and values[cell * levels:(cell + 1) * levels] != values[m * levels:(m + 1) * levels]:
            problems.append(f"{name}: cell {cell} differs from its master {m}")
            break
if len(names) < 20 or len(first) < 2 or problems:
    raise SystemExit(f"{len(first)} units, {len(names)} files compared: " + "; ".join(problems))
PY
}
# temperature_every_step FILE: the temperature grid is written every step
# (temperature_YYYYMMDD.000) besides the run mean.
temperature_every_step() {
  awk '$0 == "temperature.asc result grid" { print; getline; print "52 grid write code: every step and the run mean"; next } { print }' \
    "$1" >"$1.new" && mv "$1.new" "$1"
}
# pre_spin_up_profile PERMAFROST: the soil temperatures the pre-spin-up sets
# (Soil_Temperature_Stack, written when it ends) are, in every cell, those
# of its degree days over the four days (the period 4 / 365 years) and the
# geothermal flux of 0.06 W/m2. The layers' conductivities mix the dry soil,
# air and all water liquid (0.5562 W/(m K)) or frozen (2.33) at the start's
# water (the layers above the centre of layer 6 in equilibrium with a table
# there, the others saturated). The temperature at the top of permafrost,
# 1 m down (layer 7), is (lambda_t TDD - lambda_f FDD) / (lambda_f P 365)
# with P = 4 / 365 years, the conductivities of layer 2 and n-factors 1.
# Above 0 the profile starts from the mean air temperature in layer 1; below
# 0 (in PERMAFROST cells: 14 with units of the terrain height, none with the
# two given units, whose members take the days of their masters, both above
# it) layer 7 takes it, the layers above lie on the line
# from the mean at the surface to it by height, and the layers below follow
# the flux, frozen while the layer above is not above 0.
pre_spin_up_profile() {
  expect_file Soil_Temperature_Stack && expect_file temperature_20120104.000 || return 1
  { echo "import struct, sys$soil_curves_py"; cat <<'PY'; } | python3 - "$1" >pre_spin_up_check.txt 2>&1 || mode_fail "$(cat pre_spin_up_check.txt)"
expected_permafrost = int(sys.argv[1])
dry_lambda, water_lambda, ice_lambda, air_lambda = {5: 1.6, 9: 2.2}, 0.5562, 2.33, 0.0262
flux, dz, table, years = 0.06, 0.15, 0.825, 4 * 1440 / 525600
codes, height = ascii("soil_types.asc"), ascii("elevation.asc")
days = [stack(f"temperature_2012010{day}.000")[2] for day in (1, 2, 3, 4)]
levels, nodata, got = stack("Soil_Temperature_Stack")
def conductivity(code, k, liquid):
    """Of layer k at the start's water, its water all liquid or all ice."""
    ts, suction = soils[code][0], table - dz * (k - 0.5)
    theta = water_content(code, suction) if suction > 0 else ts
    e = theta + 1 - ts
    return dry_lambda[code] ** ((1 - ts) / e) * e * liquid ** (theta / e) + air_lambda * (ts - theta)
worst, cells, permafrost = 0.0, 0, 0
for cell, code in enumerate(int(c) if c != -9999 else 0 for c in codes):
    if got[cell * levels + 1] == nodata:
        continue
    thawing = sum(day[cell] for day in days if day[cell] >= 0)
    freezing = -sum(day[cell] for day in days if day[cell] < 0)
    # At the top of permafrost, with the conductivities of layer 2 (a third
    # of the 7 layers down to 1 m) and n-factors 1.
    top = (conductivity(code, 2, water_lambda) * thawing - conductivity(code, 2, ice_lambda) * freezing) / \
        (conductivity(code, 2, ice_lambda) * years * 365)
    mean = (days[0][cell] + days[1][cell] + days[2][cell] + days[3][cell]) / 4
    T = [0.0, mean] + [0.0] * (levels - 2)
    if top < 0:
        # Permafrost: the top at 1 m (layer 7), linear by height from the mean
        # at the surface above, the geothermal gradient below.
        z = [height[cell]]
        for k in range(1, levels):
            z.append(z[-1] - dz)
        T[7] = top
        for k in range(6, 0, -1):
            x = (z[k - 1] + z[k]) / 2
            T[k] = mean * (z[7] - x) / (z[7] - z[0]) + top * (x - z[0]) / (z[7] - z[0])
        below = 8
        permafrost += 1
    else:
        below = 2
    for k in range(below, levels):
        T[k] = T[k - 1] + flux * dz / conductivity(code, k, water_lambda if T[k - 1] > 0 else ice_lambda)
    worst = max(worst, max(abs(got[cell * levels + k] - T[k]) for k in range(1, levels)))
    cells += 1
if permafrost != expected_permafrost or permafrost == cells or worst > 1e-9:
    raise SystemExit(f"{cells} cells, {permafrost} of them over permafrost: the pre-spin-up's temperatures lie up to "
                     f"{worst} K from the profile of their degree days and the geothermal gradient")
PY
}
no_pre_spin_up() {
  ! grep -q "pre-SpinUp reached end" Tavro_Diag_0.xml || mode_fail "a pre-spin-up ran"
}
mode_spin_up_units_from_grids() { spin_up_from_grids "$1"; }
check_spin_up_units_from_grids() {
  spin_up_ran Master_HydrologicResponseUnits && no_pre_spin_up && units_are heights
}
mode_spin_up_units_from_grids_pre_spin_up() { spin_up_from_grids "$1" && pre_spin_up "$1" && temperature_every_step "$1"; }
check_spin_up_units_from_grids_pre_spin_up() {
  spin_up_ran Master_HydrologicResponseUnits && pre_spin_up_ran && units_are heights && pre_spin_up_profile 14
}
mode_spin_up_units_given() { spin_up_given "$1"; }
check_spin_up_units_given() { spin_up_ran MasterHydrologicResponseUnits && no_pre_spin_up && units_are given; }
mode_spin_up_units_given_pre_spin_up() { spin_up_given "$1" && pre_spin_up "$1" && temperature_every_step "$1"; }
check_spin_up_units_given_pre_spin_up() {
  spin_up_ran MasterHydrologicResponseUnits && pre_spin_up_ran && units_are given && pre_spin_up_profile 0
}
# A spin-up passes through its whole period repeatedly, the state carried
# from pass to pass: two legs of half the period pass through other days
# than the one run does, so these modes are not split.
for spin_up_mode in spin_up_units_from_grids spin_up_units_from_grids_pre_spin_up \
  spin_up_units_given spin_up_units_given_pre_spin_up; do
  declare "continue_skip_$spin_up_mode=a spin-up passes through its whole period repeatedly"
done
unset spin_up_mode

# How a run goes on from the state of another: the soil's readgrids in the
# second leg of the continued run (the routing and snow modules take the same
# value as their read code). The four days in one run are the example's own;
# the checks read the continued run beside the mode's directory, in ../long
# (the four days) and ../legs (the two legs, the outputs of the second).
# second_leg_readgrids CONTROL VALUE: the soil's readgrids of a second leg
# becomes VALUE (soil_readgrids of state_legs.sh).
second_leg_readgrids() {
  local why
  why=$(soil_readgrids "$1" "$2") || { mode_fail "$why"; return 1; }
}
# second_leg_differs FILE WHAT, second_leg_same FILE WHAT: FILE of the second
# leg differs from the long run's, or is the same.
second_leg_file() {
  [ -s "../legs/$1" ] && [ -s "../long/$1" ] ||
    { mode_fail "no $1 of a continued run beside $(pwd) (the mode is how a run goes on)"; return 1; }
}
second_leg_differs() {
  second_leg_file "$1" || return 1
  ! cmp -s "../legs/$1" "../long/$1" || mode_fail "$2 ($1) went on as the four days in one run"
}
second_leg_same() {
  second_leg_file "$1" || return 1
  cmp -s "../legs/$1" "../long/$1" || mode_fail "$2 ($1) did not go on as the four days in one run"
}

# readgrids 2: the second leg reads only the groundwater distance (and the
# ponds) and computes the soil water from it; the routing reads no state and
# starts from its initial channel storages, and the snow's state is neither
# read nor written. The groundwater distance of every cell is written every
# day, so that the check knows the table each cell reads.
mode_continued_distance_read() { soil_grids_every_step "$1" groundwater_distance.asc; }
second_leg_continued_distance_read() { second_leg_readgrids "$1" 2; }
# Left out: the soil water computed anew and all the columns compute from it
# (heads, water table, baseflow, the soil's temperature, evapotranspiration,
# the control point's files and dated grids), the groundwater model coupled to
# that table, the tracer contents filled anew, the discharge and reservoir of
# a routing that starts from its initial storages, and the state file written
# at the end (without the snow's section).
continue_excludes_continued_distance_read='^((theta|hydraulic_heads|soil_temperature)\.stack|(groundwater_distance|groundwater_level|theta_in_groundwater_level|baseflow)\.asc|baseflow_.*|groundwater_distance_.*|soil_2012.*|thet_2012.*|soil_.*\.txt|etr(_Layer_[0-9])?\.stat|gw_.*|chl(unsat|1grou)\.asc|chl(point|grou1)\.sta|discharge\.stat|reservoir_[0-9]+\.txt|soil_state\.txt_0)$'
# The water at the control point on day 3 is not the water the first leg left,
# and the second leg starts from the water in equilibrium with the distance
# it read: at the control point (loam, ten layers of 0.15 m) the distance d
# the first leg left (GWST of the long run's last row before the second leg,
# which goes on as the first leg ended) puts the table in layer g + 1, g the
# smallest k with -d <= 0.15 (k + 1) (0 when -d <= 0.15); layers 1 to g take
# the loam's water content at the suction of their centre above the centre of
# layer g + 1, (g + 1 - i) 0.15 m, layers g + 1 to 10 saturation. Their sum
# times 0.15 m is the water the second leg logs at its start (the second
# "at model-start" line of the control point's process log, which both legs
# append to), within 1e-5 mm: the log's six decimals. A table on a layer's
# bottom, where the run writes it, lies in that layer within the six digits
# of GWST. Half as much alpha again moves the start by millimetres.
# Every cell starts so: the mean water of all cells the second leg logs at
# its start (the second "mean soil water content for all cells" line of
# rank 0's log, in m) is the mean over the cells of that profile for the
# cell's soil and the distance it read (the long run's grid of day 2),
# within 1e-6 m, the line's six decimals. A sandy loam alpha or n 5 % off
# moves it by a millimetre or more.
check_continued_distance_read() {
  second_leg_differs theta.stack "the soil water of the second leg" || return 1
  cmp -s <(grep -P '^2012\t ?1\t ?3\t' ../legs/soil_theta.txt) <(grep -P '^2012\t ?1\t ?3\t' ../long/soil_theta.txt) &&
    { mode_fail "the control point's water on day 3 is the one the first leg left"; return 1; }
  second_leg_file soil_other_data.txt || return 1
  { echo "import glob, re, struct$soil_curves_py"; cat <<'PY'; } | python3 - >distance_read_check.txt 2>&1 || mode_fail "$(cat distance_read_check.txt)"
def rows(name):
    lines = [line.split("\t") for line in open(name).read().split("\n") if line.strip()]
    return [v.strip() for v in lines[0]], [[v.strip() for v in line] for line in lines[1:]]
header, long_rows = rows("../long/soil_other_data.txt")
column = [i for i, name in enumerate(header) if name == "GWST"]
leg_rows = rows("../legs/soil_other_data.txt")[1]
dates = [row[:4] for row in long_rows]
if len(column) != 1 or not leg_rows or leg_rows[0][:4] not in dates[1:]:
    raise SystemExit("no groundwater distance of the control point before the second leg")
d = float(long_rows[dates.index(leg_rows[0][:4]) - 1][column[0]])
dz, n, digits = 0.15, 10, 1e-6
g = next((k for k in range(n) if -d <= dz * (k + 1) + digits), n)
theta = [water_content(5, (g + 1 - i) * dz) for i in range(1, g + 1)] + [soils[5][0]] * (n - g)
expected = sum(t * dz * 1000 for t in theta)
logged = [found for found in (re.findall(r"soil water content \(for control point r=5 c=3\) at model-start: ([0-9.]+) mm",
                                         open(name).read()) for name in glob.glob("../legs/modell_*.log")) if found]
if len(logged) != 1 or len(logged[0]) != 2:
    raise SystemExit(f"the control point's start water is not logged once by each leg in one log: {logged}")
if abs(float(logged[0][1]) - expected) > 1e-5:
    raise SystemExit(f"the second leg starts with {logged[0][1]} mm at the control point, not the {expected} mm in "
                     f"equilibrium with the distance {d} m it read (a table in layer {g + 1})")
levels, nodata, distance = stack("../long/groundwater_distance_20120102.000")
codes, total, cells = ascii("soil_types.asc"), 0.0, 0
for cell, code in enumerate(codes):
    if distance[cell] == nodata:
        continue
    depth = -distance[cell]
    g = next((k for k in range(n) if depth <= dz * (k + 1) + 1e-9), n)
    total += sum(water_content(int(code), (g + 1 - i) * dz) for i in range(1, g + 1)) * dz + soils[int(code)][0] * dz * (n - g)
    cells += 1
means = re.findall(r"mean soil water content for all cells at model-start: ([0-9.]+) m", open("../legs/modell_0.log").read())
if cells == 0 or len(means) != 2 or abs(float(means[1]) - total / cells) > 1e-6:
    raise SystemExit(f"the second leg starts with a mean of {means[1:]} m over all cells, not the {total / cells if cells else 0} m "
                     f"of {cells} cells in equilibrium with the distances they read")
PY
}

# readgrids 3: the second leg reads the soil's stacks and grids, and the
# routing's and snow's sections, but neither the soil's state section nor its
# tracer stacks, which start from the initial concentrations.
mode_continued_without_tracers() { :; }
second_leg_continued_without_tracers() { second_leg_readgrids "$1" 3; }
# Left out: the soil's tracer contents, the control point's concentrations,
# and the groundwater layer's concentration, which starts from the soil's
# (with its table). The soil's state section skipped holds the runoff waiting
# in the flow-time zones, which every step of the example empties (one zone
# of one step), so nothing else moves.
continue_excludes_continued_without_tracers='^(chlunsat\.asc|chl1grou\.asc|chlpoint\.sta|chlgrou1\.sta)$'
# The tracer contents start anew while the water goes on as in one run. At
# the control point, on the second leg's first day (its first row of
# chlpoint.sta, with the water of soil_theta.txt), the layers below the top
# one, which takes the day's input, and above the groundwater layer L (GWLEVEL
# of the day in soil_other_data.txt) hold the soil's initial concentration,
# 2 mg/l, within 0.01 mg/l: the day's exchange with their neighbours moves
# them by a few 1e-4. The tracer column starts with the groundwater's 5 mg/l
# in layers L to 10, but the aquifer read its state: coupled, each step first
# gives the layers below the table the aquifer's concentration G, the one the
# first leg left there (the soil's mix hands its block's concentration to the
# aquifer: the long run's block at the control point on the day before the
# leg, the last layer of that row of ../long/chlpoint.sta), then mixes layers
# L to 10 by their water. So the block holds
#   (5 theta_L + G (theta_L+1 + ... + theta_10)) / (theta_L + ... + theta_10)
# in every layer of it (all layers 0.15 m), and later steps keep it. The
# tolerance is the files' rounding: half a unit in the sixth significant digit
# of the block's and of G's value (theta's six decimals move it by less than
# 1e-7). A twentieth more or less of 5 mg/l moves it by 0.04 mg/l; the soil's
# value shows in the layers above.
check_continued_without_tracers() {
  second_leg_differs chlunsat.asc "the soil's tracer contents of the second leg" &&
    second_leg_same theta.stack "the soil water of the second leg" || return 1
  second_leg_file chlpoint.sta && second_leg_file soil_theta.txt && second_leg_file soil_other_data.txt || return 1
  python3 - >without_tracers_check.txt 2>&1 <<'PY' || mode_fail "$(cat without_tracers_check.txt)"
import math
soil, groundwater = 2.0, 5.0
def rows(name):
    return [line.split() for line in open(name).read().split("\n")[1:] if line.strip()]
def first_row(name):
    row = rows(name)[0]
    return row[:4], [float(v) for v in row[4:]]
def half_unit(x):
    return 0.5 * 10 ** (math.floor(math.log10(abs(x))) - 5) if x else 5e-6
date, conc = first_row("../legs/chlpoint.sta")
water_date, theta = first_row("../legs/soil_theta.txt")
header = [v.strip() for v in open("../legs/soil_other_data.txt").read().split("\n")[0].split("\t")]
other = [row for row in rows("../legs/soil_other_data.txt") if row[:4] == date]
level = [i for i, name in enumerate(header) if name == "GWLEVEL"]
long_dates = [row[:4] for row in rows("../long/chlpoint.sta")]
if date != water_date or len(conc) != 10 or len(theta) != 10 or len(level) != 1 or len(other) != 1:
    raise SystemExit(f"no first day of the second leg at the control point: {date} {conc}, {water_date} {theta}")
if date not in long_dates[1:]:
    raise SystemExit(f"no day of the long run before the second leg's first day {date}")
aquifer = float(rows("../long/chlpoint.sta")[long_dates.index(date) - 1][4 + 9])
top = int(float(other[0][level[0]])) - 1
problems = [f"layer {k + 1} holds {conc[k]} mg/l" for k in range(1, top) if abs(conc[k] - soil) > 0.01]
if not 2 <= top <= 8:
    problems.append(f"no layer between the top one and the groundwater layer {top + 1} with layers below it")
else:
    below = sum(theta[top + 1:])
    expected = (groundwater * theta[top] + aquifer * below) / (theta[top] + below)
    tolerance = half_unit(expected) + half_unit(aquifer) + 1e-7
    problems += [f"layer {k + 1} of the block holds {conc[k]} mg/l, not the {expected:.7g} mg/l of {groundwater} mg/l "
                 f"in layer {top + 1} mixed with the aquifer's {aquifer} mg/l below (within {tolerance:.1g})"
                 for k in range(top, 10) if abs(conc[k] - expected) > tolerance]
if problems:
    raise SystemExit(f"the second leg's tracer at the control point on {' '.join(date)}: " + "; ".join(problems))
PY
}
