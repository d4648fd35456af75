# Modes of the lateral modules: every flow-path method of surface routing
# ([SurfaceRoutingModel]) on a wet surface, surface routing carrying the
# example's tracer with the silting-up module off, and groundwater
# ([groundwater_flow]) in two and three layers, partly explicit, with a fixed
# over-relaxation factor, a fixed inflow, fixed heads and heads read from grids.
modes=(flow_path_terrain_shared flow_path_terrain_one flow_path_water_surface_shared flow_path_water_surface_one
  flow_path_fixed_strickler surface_routing_tracer_without_silting_up groundwater_two_layers groundwater_three_layers
  groundwater_partly_explicit
  groundwater_fixed_over_relaxation groundwater_fixed_inflow groundwater_fixed_heads
  groundwater_heads_read)

# The mode each check could most easily be confused with; its check runs on
# that mode's outputs and on the plain example's, and must fail on both.
sibling_flow_path_terrain_shared=flow_path_water_surface_shared
sibling_flow_path_terrain_one=flow_path_water_surface_one
sibling_flow_path_water_surface_shared=flow_path_terrain_shared
sibling_flow_path_water_surface_one=flow_path_fixed_strickler
sibling_flow_path_fixed_strickler=flow_path_water_surface_one
sibling_surface_routing_tracer_without_silting_up=flow_path_terrain_one
sibling_groundwater_two_layers=groundwater_fixed_inflow
sibling_groundwater_three_layers=groundwater_two_layers
sibling_groundwater_partly_explicit=groundwater_fixed_over_relaxation
sibling_groundwater_fixed_over_relaxation=groundwater_partly_explicit
sibling_groundwater_fixed_inflow=groundwater_partly_explicit
sibling_groundwater_fixed_heads=groundwater_two_layers
sibling_groundwater_heads_read=groundwater_fixed_heads

flow_path() {
  wet_surface "$1" &&
    set_line "$1" "1 method for flowpath-calculation (1: slopes of the terrain, outflow shared among several neighbours)" \
      "$2 method for flowpath-calculation"
}
# The wet example under each method, as reference runs.
wet_terrain_shared() { wet_surface "$1"; }
wet_terrain_one() { flow_path "$1" 2; }
wet_water_surface_shared() { flow_path "$1" 3; }
wet_water_surface_one() { flow_path "$1" 4; }
wet_fixed_strickler() { flow_path "$1" 5; }
# flows_differ REFERENCE...: the fluxes towards the neighbours at the run's
# end differ from those of the wet example under each method REFERENCE.
flows_differ() {
  local name ref
  for name in "$@"; do
    ref=$(reference_run "$name" "$name") || return 1
    differs_from "$ref" fluxes.stack "the fluxes towards the neighbours" || return 1
  done
}
# outflow_to WHO: water runs over the surface, and every cell sends it to
# one neighbour (WHO one) or some cell shares it among several (shared),
# counted from the fluxes towards the eight neighbours (levels 1 to 8).
outflow_to() {
  python3 - "$1" >outflow_check.txt 2>&1 <<'PY' || mode_fail "$(cat outflow_check.txt)"
import struct, sys
who = sys.argv[1]
b = open("fluxes.stack", "rb").read()
h = struct.unpack_from("<12d", b)
ncols, nrows, levels = int(h[0]), int(h[1]), int(h[11]) + 1
v = struct.unpack_from("<%dd" % (ncols * nrows * levels), b, 96)
counts = [sum(1 for d in range(1, 9) if v[c * levels + d] > 0 and v[c * levels + d] != h[5]) for c in range(ncols * nrows)]
if max(counts) == 0:
    sys.exit("no cell sends water to a neighbour")
if who == "one" and max(counts) > 1:
    sys.exit("a cell shares its outflow among %d neighbours" % max(counts))
if who == "shared" and max(counts) < 2:
    sys.exit("no cell shares its outflow among several neighbours")
PY
}
# Methods 1 and 3 share a cell's outflow, 2, 4 and 5 send it to one
# neighbour; 1 and 2 take the terrain's slopes, 3 to 5 the water surface's;
# 5 a fixed flow resistance. Each check asks the outflow's form, that the
# fluxes differ from the methods of the same form, and each day's velocities
# as its method gives them (overland_velocities).
# overland_velocities METHOD [SHORTEST]: in every cell that holds water, the
# directions the method's split gives flow (an interior cell's aspect, an
# edge cell's drops), each at the velocity of Manning-Strickler at the
# cell's depth, k h^0.66667 s^0.5, from the example's terrain (or the water
# surface the run wrote) and the Strickler coefficient of the cell's land
# use, for method 5 held below the flow length over 20 shortest inner steps
# (SHORTEST s, 10 by default), within 1e-9 of it
# (tests/app/modes/overland_velocities.py says how). The slopes of terrain
# and water surface differ by the depths, 1e-6 of the velocities and more.
# It also takes the inner step from the last day's velocities, the cell
# size and the shortest and longest inner step (the longest, 600 s, binds),
# and the last inner step of the run with it: from the depths the
# velocities were computed at, that step times the fluxes the run wrote at
# its end gives each subbasin's mean surface water of surface_storage.stat,
# within 1e-6 mm.
# The velocities a day leaves are bound by the depth alone; the velocity
# iteration acts in the inner steps before, on the deep water of the day's
# start, which no daily file holds. So for methods 1 to 4 the mode's inputs
# run again beside its folder (its name with .inner_steps_METHOD) in steps
# of 10 minutes, one inner step of 600 s each, every day's rain in its first
# step as the daily step gives the day's water at once, the velocity and
# flux stacks written every step (a clock of hours, one a step: a date
# holds no minutes). Every step of that run but the first is replayed cell
# by cell (tests/app/modes/overland_steps.py says how) from the water
# surface the step wrote and the velocities of the step before: the split,
# the head differences, the velocity iteration at the mode's 0.001 m/s and
# 20 iterations, the depth limit, the cell's and the water's cuts of the
# fluxes, each velocity and flux within 1e-9 (under methods 3 and 4 not the
# cells beside a river, whose head there no file holds), and each step's
# storage update, the subbasins' means of surface_storage.stat within
# 1e-6 mm; at least 10 directions must take the iteration's own velocity
# (hundreds under 1 and 3, about twenty under 2 and 4).
overland_velocities() {
  python3 "$here/modes/overland_velocities.py" "$1" "$examples" ${2:+"$2"} >velocity_check.txt 2>&1 ||
    { mode_fail "$(cat velocity_check.txt)"; return 1; }
  [ "$1" -le 4 ] || return 0
  local steps=$PWD.inner_steps_$1
  rm -rf "$steps" && sub_daily_run "$steps" 10 at-start fluxes_every_step || return 1
  (cd "$steps" && python3 "$here/modes/overland_steps.py" "$1" "$examples" >check.txt 2>&1) ||
    mode_fail "$(cat "$steps/check.txt")"
}
# fluxes_every_step FILE: the overland flow's flux stack is written every
# step (date-stamped as flux_*), not at the end of the run.
fluxes_every_step() {
  awk '/^fluxes.stack / { print; getline; if ($0 == "3 its writecode (3: at the end of the run)") { $0 = "2 its writecode"; ++done } }
    { print } END { exit !done }' "$1" >"$1.new" && mv "$1.new" "$1"
}
mode_flow_path_terrain_shared() { flow_path "$1" 1; }
check_flow_path_terrain_shared() { outflow_to shared && flows_differ wet_water_surface_shared && overland_velocities 1; }
mode_flow_path_terrain_one() { flow_path "$1" 2; }
check_flow_path_terrain_one() {
  outflow_to one && flows_differ wet_water_surface_one wet_fixed_strickler && overland_velocities 2
}
mode_flow_path_water_surface_shared() { flow_path "$1" 3; }
check_flow_path_water_surface_shared() { outflow_to shared && flows_differ wet_terrain_shared && overland_velocities 3; }
mode_flow_path_water_surface_one() { flow_path "$1" 4; }
check_flow_path_water_surface_one() {
  outflow_to one && flows_differ wet_terrain_one wet_fixed_strickler && overland_velocities 4
}
# Method 5 caps the velocity at the flow length over 20 shortest inner steps:
# with the shortest step at the longest, 600 s, the cap (0.0833 m/s, 0.118
# diagonally) binds in the fastest cells of the east edge on the days the
# run writes.
mode_flow_path_fixed_strickler() {
  flow_path "$1" 5 && set_line "$1" "10 minimum inner time step (s)" "600 minimum inner time step (s)"
}
check_flow_path_fixed_strickler() {
  outflow_to one && flows_differ wet_terrain_one wet_water_surface_one && overland_velocities 5 600
}

# With the silting-up module off, surface routing makes the tracer's storage
# of the surface itself, under the file name of its own concentration grid of
# the tracer and with the tracer's grid writecode, so that a continued run
# takes it up from there: the run's check of its file names accepts the pair.
# The surface is wet, so that water stays on it; the tracer's grids are
# written at the end of every day, date-stamped (gridcode 5), not only at the
# end of the run as in the example. The example's chloride never reaches the
# surface water: with two land-use layers the interception passes no tracer
# on, so the soil's direct runoff carries none. Here the interception is off,
# so the soil takes the snow cover's outflow concentration (that of the
# input, 4 mg/l, as no snow lies), and the chloride decays with a half-life
# of 10 days.
mode_surface_routing_tracer_without_silting_up() {
  local chloride
  chloride=$(grep -x 'Chloride .* gridcode = 3 path = ./ statext = sta gridext = asc' "$1")
  wet_surface "$1" && set_first_value SiltingUpModel "$1" 0 && set_first_value interception_model "$1" 0 &&
    set_line "$1" "$chloride" "$(echo "$chloride" | sed -e 's/gridcode = 3 /gridcode = 5 /' \
      -e 's/non_radioactive half_time = 0 d/radioactive half_time = 10 d/')"
}
# The silting-up module wrote nothing, water stayed on the surface, and the
# routing's chloride storage of the surface took the tracer's writecode 5: a
# date-stamped file at the end of every day the run wrote (those of the
# direct runoff), and the last of them again under the grid's own name.
# The soil hands the water on at the input's concentration decayed by one
# step, f = exp(-1 d / (1.442695041111 10 d)): its column decays the surface
# store with its layers, in one internal step a day on these soils. The
# routing starts its surface water each day at the direct runoff's
# concentration decayed by one more step, and mixes it by the storage passes,
# S c + M - c QOut over the new S, which keeps that concentration; water that
# reaches a river cell leaves the surface, and a cell left dry holds 0. So
# on the first day, before any of the soil's own chloride rises to its
# surface, every cell's surface chloride is 0 or 4 mg/l f^2 (within 1e-12),
# and the cells that hold water hold the latter: without the routing's decay
# they would hold 4 f, with a routing that mixed in another concentration a
# value between. On every day each cell's is finite and non-negative.
check_surface_routing_tracer_without_silting_up() {
  [ ! -e direct_runoff_siltingup.stat ] || mode_fail "the silting-up module wrote its table"
  python3 - >tracer_check.txt 2>&1 <<'PY' || mode_fail "$(cat tracer_check.txt)"
import glob, math
from grid_files import read_grid
def grid(name):
    _, nodata, cells = read_grid(name)
    return [x for x in cells if x != nodata]
rows = [line.split() for line in open("surface_storage.stat").read().splitlines()[3:]]
if not any(float(row[-1]) > 0 for row in rows):
    raise SystemExit("no water stayed on the surface")
days = sorted(n[len("direct_runoff_"):] for n in glob.glob("direct_runoff_2*.000"))
stamped = sorted(n[len("chlSurfa_"):] for n in glob.glob("chlSurfa_*"))
if not days or stamped != days:
    raise SystemExit("the surface's chloride was written on %s, not at the end of every day %s" % (stamped, days))
last = grid("chlSurfa.asc")
if grid("chlSurfa_" + days[-1]) != last:
    raise SystemExit("chlSurfa.asc does not hold the last day's surface chloride")
decayed = 4.0 * math.exp(-1.0 / (1.442695041111 * 10.0)) ** 2
v = grid("chlSurfa_" + days[0])
wet = sum(1 for x in v if abs(x - decayed) <= 1e-12 * decayed)
other = [x for x in v if x != 0.0 and abs(x - decayed) > 1e-12 * decayed]
if other or wet < 10:
    raise SystemExit("%s: %d cells hold the surface chloride %r mg/l of the input decayed twice, the others %s, not 0"
                     % (days[0], wet, decayed, sorted(set(other))[:5]))
for day in days:
    v = grid("chlSurfa_" + day)
    if not v or not all(math.isfinite(x) and x >= 0 for x in v):
        raise SystemExit("the surface's chloride of %s is not finite and non-negative on every cell" % day)
PY
}

heads_differ() { differs_from_plain gw_heads.asc "the heads of layer 1"; }
# heads_differ_from SETUP: the heads differ from those of a reference run.
heads_differ_from() {
  local ref
  ref=$(reference_run "$1" "mode_groundwater_${1#gw_}") || return 1
  differs_from "$ref" gw_heads.asc "the heads of layer 1"
}
# baseflow_change_is RATE: on every day the mean change of the baseflow rate
# against the plain example over the cells without a fixed head is RATE
# (m/s) within 1 % (within 1e-12 m/s for 0).
baseflow_change_is() {
  local ref
  ref=$(plain_reference) || return 1
  python3 - "$ref" "$1" >baseflow_check.txt 2>&1 <<'PY' || mode_fail "$(cat baseflow_check.txt)"
import struct, sys
ref, rate = sys.argv[1], float(sys.argv[2])
from grid_files import read_grid
def grid(name):
    return read_grid(name)[1:]
lines = open("fixed_heads.asc").read().split("\n")  # the input, an ESRI ASCII grid
fixed = [float(v) for line in lines[6:] for v in line.split()]
for day in range(1, 5):
    name = "baseflow_2012010%d.000" % day
    nodata, mine = grid(name)
    _, plain = grid(ref + "/" + name)
    d = [a - b for a, b, f in zip(mine, plain, fixed) if b != nodata and f == -9999]
    mean = sum(d) / len(d)
    if abs(mean - rate) > max(0.01 * abs(rate), 1e-12):
        sys.exit("%s: the baseflow changed by %g m/s on the mean, not %g" % (name, mean, rate))
PY
}
baseflow_unchanged() { baseflow_change_is 0; }

# A second aquifer layer below the first, coupled by a leakance; the heads of
# both are written every day.
mode_groundwater_two_layers() {
  set_line "$1" "1 number of layers" "2 number of layers" &&
    set_line "$1" "3 its writecode (3: written at the end of the run)" "5 its writecode: every day" &&
    add_standard_grid "$1" "aquifer_thickness_2.asc aquifer_thickness_2 readcode = 0 defaultValue = 5 fillcode = 0" &&
    add_standard_grid "$1" "gw_k_x_2.asc gw_k_x_2 readcode = 0 defaultValue = 1e-5 fillcode = 0" &&
    add_standard_grid "$1" "gw_k_y_2.asc gw_k_y_2 readcode = 0 defaultValue = 1e-5 fillcode = 0" &&
    add_standard_grid "$1" "gw_storage_coeff_2.asc gw_storage_coeff_2 readcode = 0 defaultValue = 0.1 fillcode = 0" &&
    add_standard_grid "$1" "gw_boundary_fix_h_2.asc gw_boundary_fix_h_2 readcode = 0 defaultValue = -9999 fillcode = 0" &&
    add_standard_grid "$1" "gw_boundary_fix_q_2.asc gw_boundary_fix_q_2 readcode = 0 defaultValue = 0 fillcode = 0" &&
    add_standard_grid "$1" "gw_kolmation_1.asc gw_kolmation_1 readcode = 0 defaultValue = 1e-7 fillcode = 0" &&
    awk '{ print } /^gw_balance\.asc balance of layer 1$/ { getline; print
      print "gw_heads_2.asc heads of layer 2"; print "5 its writecode: every day"
      print "gw_flow_x_2.asc east-west flux of layer 2"; print "3 its writecode"
      print "gw_flow_y_2.asc north-south flux of layer 2"; print "3 its writecode"
      print "gw_balance_2.asc balance of layer 2"; print "3 its writecode" }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# Layer 2 takes from layer 1 the leakage c (h1 - h2), computed from the
# heads that a sub-step starts from (those of layer 1 before the soil's water
# table resets them), with the difference limited to 1 m, and from its four
# neighbours (those of the catchment: its edges let none through) the flow
# of its transmissivity T = b K = 5 m x 1e-5 m/s (it stays confined, so its
# full thickness) at the new heads, the scheme fully implicit. Each day after
# the first (which starts from equal heads), in every cell, its storage
# change S2 (h2 - h2') with S2 = 0.1 is thus
#   -dt c (h2' - h1') + dt T / (dx dy) sum over the neighbours (h2_n - h2)
# with the heads h' of the day before, c = 1e-7 1/s, dt = 86400 s and cells of
# 1000 m, within 1e-6 m: a sweep that changes a confined head by 5e-6 m
# counts 1e-6 m towards the solver's tolerance, and stores 5e-7 m (the run
# lies within 1e-7 m). The lateral term reaches 2.8e-4 m at the catchment's
# edges, the leakage 2.2e-3 m.
# layer_2_balance [C2]: that balance; with a third layer below, coupled by
# the leakance C2 (1/s), layer 2 takes dt C2 (h3' - h2') from it as well.
layer_2_balance() {
  python3 - "$examples" "${1:-0}" >two_layers_check.txt 2>&1 <<'PY' || mode_fail "$(cat two_layers_check.txt)"
import sys
from grid_files import read_grid
c2 = float(sys.argv[2])
lines = open(sys.argv[1] + "/zone.asc").read().split("\n")
zone = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
nrows, ncols = len(zone), len(zone[0])
S2, c, dt, T, area = 0.1, 1e-7, 86400.0, 5 * 1e-5, 1000.0 * 1000.0
def grid(name):
    return read_grid(name)[2]
checked = 0
for day in range(2, 5):
    h1, h2 = grid("gw_heads_2012010%d.000" % (day - 1)), grid("gw_heads_2_2012010%d.000" % (day - 1))
    now = grid("gw_heads_2_2012010%d.000" % day)
    h3 = grid("gw_heads_3_2012010%d.000" % (day - 1)) if c2 else h2
    for r in range(nrows):
        for col in range(ncols):
            if zone[r][col] == -9999:
                continue
            i = r * ncols + col
            leaked = -dt * c * max(-1.0, min(1.0, h2[i] - h1[i])) + dt * c2 * max(-1.0, min(1.0, h3[i] - h2[i]))
            lateral = sum(dt * T * (now[j] - now[i]) / area
                          for j in (i - ncols if r > 0 else -1, i + ncols if r < nrows - 1 else -1,
                                    i - 1 if col > 0 else -1, i + 1 if col < ncols - 1 else -1)
                          if j >= 0 and zone[j // ncols][j % ncols] != -9999)
            stored = S2 * (now[i] - h2[i])
            if not abs(stored - leaked - lateral) <= 1e-6:
                sys.exit("day %d, row %d, column %d: layer 2 stores %r m, the leakage from its neighbour layers gives %r m and "
                         "its neighbours %r m" % (day, r + 1, col + 1, stored, leaked, lateral))
            checked += leaked != 0
if checked < 100:
    sys.exit("only %d cells of layer 2 take a leakage" % checked)
PY
}
check_groundwater_two_layers() {
  expect_file gw_heads_2.asc && expect_file gw_flow_x_2.asc && heads_differ && layer_2_balance
}

# A third layer below the two, that exchanges water only with layer 2: no
# lateral flow (no conductivity), a leakance of 1e-6 1/s to layer 2 and a
# storage coefficient of 0.2. The heads of layers 2 and 3 are written every
# day.
mode_groundwater_three_layers() {
  mode_groundwater_two_layers "$1" &&
    set_line "$1" "2 number of layers" "3 number of layers" &&
    add_standard_grid "$1" "aquifer_thickness_3.asc aquifer_thickness_3 readcode = 0 defaultValue = 5 fillcode = 0" &&
    add_standard_grid "$1" "gw_k_x_3.asc gw_k_x_3 readcode = 0 defaultValue = 0 fillcode = 0" &&
    add_standard_grid "$1" "gw_k_y_3.asc gw_k_y_3 readcode = 0 defaultValue = 0 fillcode = 0" &&
    add_standard_grid "$1" "gw_storage_coeff_3.asc gw_storage_coeff_3 readcode = 0 defaultValue = 0.2 fillcode = 0" &&
    add_standard_grid "$1" "gw_boundary_fix_h_3.asc gw_boundary_fix_h_3 readcode = 0 defaultValue = -9999 fillcode = 0" &&
    add_standard_grid "$1" "gw_boundary_fix_q_3.asc gw_boundary_fix_q_3 readcode = 0 defaultValue = 0 fillcode = 0" &&
    add_standard_grid "$1" "gw_kolmation_2.asc gw_kolmation_2 readcode = 0 defaultValue = 1e-6 fillcode = 0" &&
    awk '$0 == "gw_heads_2.asc heads of layer 2" { print; getline; print "5 its writecode: every day"; next }
      { print } /^gw_balance_2\.asc balance of layer 2$/ { getline; print
      print "gw_heads_3.asc heads of layer 3"; print "5 its writecode: every day"
      print "gw_flow_x_3.asc east-west flux of layer 3"; print "3 its writecode"
      print "gw_flow_y_3.asc north-south flux of layer 3"; print "3 its writecode"
      print "gw_balance_3.asc balance of layer 3"; print "3 its writecode" }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# Layer 3 stays confined (its top lies 6.5 m below the surface), so its
# storage is its own coefficient, and the leakage of a day is that of the
# heads it starts from: c (h3 - h2) upwards, with the difference limited to
# 1 m. Each day after the first, in every cell, the head of layer 3 thus
# falls by c dt / S (h3 - h2) = 1e-6 * 86400 / 0.2 (h3 - h2) of the heads the
# day before (the first day starts from equal heads). Layer 2 above it
# keeps the balance of the two-layer mode with this leakage besides
# (layer_2_balance 1e-6).
check_groundwater_three_layers() {
  python3 - >three_layers_check.txt 2>&1 <<'PY' || { mode_fail "$(cat three_layers_check.txt)"; return 1; }
import struct, sys
from grid_files import read_grid
def grid(name):
    return read_grid(name)[1:]
checked = 0
for day in range(2, 5):
    nodata, h2 = grid("gw_heads_2_2012010%d.000" % (day - 1))
    _, h3 = grid("gw_heads_3_2012010%d.000" % (day - 1))
    _, now = grid("gw_heads_3_2012010%d.000" % day)
    for a, b, c in zip(h2, h3, now):
        if a == nodata:
            continue
        d = max(-1.0, min(1.0, b - a))
        expected = b - 1e-6 * 86400 / 0.2 * d
        if abs(c - expected) > 1e-9 + 1e-6 * abs(b - expected):
            sys.exit("day %d: layer 3 at %r m, not %r m from the leakage of %r m to layer 2" % (day, c, expected, b - a))
        checked += abs(d) > 1e-4
if checked < 10:
    sys.exit("only %d cells of layer 3 exchange more than 0.1 mm of head with layer 2" % checked)
PY
  layer_2_balance 1e-6
}

# Half explicit, and a small case where the weight shows: the cell in row 3,
# column 6 (surface 695 m) between four neighbours held at 694.9 m, below the
# surface, so that it stays unconfined, with a conductivity of 0.1 m/s in the
# five cells, so that what flows in is of the order of what the cell stores.
mode_groundwater_partly_explicit() {
  local axis
  set_line "$1" "1.0 alpha: fully implicit in the neighbour heads" "0.5 alpha: half explicit" &&
    awk 'NR == 8 || NR == 10 { $6 = 694.9 } NR == 9 { $5 = 694.9; $7 = 694.9 } { print }' fixed_heads.asc \
      >fixed_heads.new && mv fixed_heads.new fixed_heads.asc || return 1
  for axis in x y; do
    awk 'NR <= 6 { print; next } { for (c = 1; c <= NF; ++c)
      $c = (NR == 9 && c >= 5 && c <= 7) || ((NR == 8 || NR == 10) && c == 6) ? 0.1 : 1e-4; print }' \
      fixed_heads.asc >"gw_k_${axis}_1.asc" &&
      set_line "$1" "gw_k_${axis}_1.asc gw_k_${axis}_1 readcode = 0 defaultValue = 1e-4 fillcode = 0" \
        "gw_k_${axis}_1.asc gw_k_${axis}_1 fillcode = 0" || return 1
  done
}
# With its four neighbours fixed at h_F (h = h_old = h_F there) the cell's
# weighted update is S (h - h_old) = B [(1 - alpha) (h_F - h_old) + alpha (h_F - h)],
# B the sum of its four transmissivities times dt over its area. Its balance,
# the storage change less the inflow at the new heads, S (h - h_old) - B (h_F - h),
# is thus the explicit part (1 - alpha) B (h - h_old). B comes from the
# conductivity the mode gives the five cells, K = 0.1 m/s, and their
# saturated thicknesses at the heads the last sub-step starts from, above
# the aquifer's bottom (the terrain less the example's 1.5 m of layer 1;
# both lie below the terrain, unconfined): the cell's its own head at the
# start (gw_heads_old.asc) less that bottom, each neighbour's 0.75 m, as the
# soil-water module's table starts the sub-step there (the fixed heads give
# it no baseflow, so it stays where the soil's initial state put it, on top
# of its saturated layers 6 to 10 of 0.15 m; the fixed heads replace it only
# in the sweep). Each pair conducts the harmonic mean 2 T_c T_n / (T_c + T_n)
# of T = K s: B = dt / (dx dy) sum of the four. The storage change
# S (h - h_old) = -baseflow dt of the last day (S the drainable pore space
# that the soil-water module sets, not the section's 0.15) less the balance
# gives B (h_F - h): within 1e-9 of the B of the conductivity (the run lies
# 1e-13 from it; the heads near 695 m carry 1e-13 m of a rise of 3 cm),
# and then alpha from the balance, 0.5 within 1e-6.
weighted_head_update() {
  python3 - >alpha_check.txt 2>&1 <<'PY' || mode_fail "$(cat alpha_check.txt)"
import re, struct, sys
def cell(name, row=3, column=6):
    b = open(name, "rb").read()
    ncols = int(struct.unpack_from("<d", b)[0])
    return struct.unpack_from("<d", b, 96 + ((row - 1) * ncols + column - 1) * 8)[0]
fixed, conductivity, neighbour_thickness, dt, area = 694.9, 0.1, 0.75, 86400.0, 1000.0 * 1000.0
for row, column in ((2, 6), (3, 5), (3, 7), (4, 6)):
    if cell("gw_heads.asc", row, column) != fixed:
        sys.exit("the head at row %d, column %d is not the fixed %r m" % (row, column, fixed))
    if cell("baseflow_20120104.000", row, column) != 0:
        sys.exit("the fixed cell at row %d, column %d gave baseflow" % (row, column))
thickness = float(re.search(r"^aquifer_thickness_1\.asc aquifer_thickness_1 readcode = 0 defaultValue = (\S+) ",
                            open("example.ctl").read(), re.M).group(1))
lines = open("elevation.asc").read().split("\n")  # the input, an ESRI ASCII grid
bottom = float(lines[6 + 2].split()[5]) - thickness
h, h_old = cell("gw_heads.asc"), cell("gw_heads_old.asc")
t_cell, t_neighbour = conductivity * (h_old - bottom), conductivity * neighbour_thickness
b = dt / area * 4 * 2 * t_cell * t_neighbour / (t_cell + t_neighbour)
stored = -cell("baseflow_20120104.000") * dt  # S (h - h_old), m
balance = cell("gw_balance.asc") / 1000  # m
if not h - h_old > 0.01:
    sys.exit("the head rose by %r m in the last sub-step, too little to show the weight" % (h - h_old))
inflow = (stored - balance) / (fixed - h)
if abs(inflow - b) > 1e-9 * b:
    sys.exit("the cell took %r m of inflow per m of head, not the %r of a conductivity of %r m/s over %r m "
             "(its own) and %r m (its neighbours') of saturated thickness" % (inflow, b, conductivity, h_old - bottom,
                                                                              neighbour_thickness))
alpha = 1 - balance / (b * (h - h_old))
if abs(alpha - 0.5) > 1e-6:
    sys.exit("the head %r m from %r m gives the weight %r, not 0.5" % (h, h_old, alpha))
PY
}
# The same weights in every other cell (tests/app/modes/partly_explicit_check.py):
# its storage change of the last sub-step is the inflow of its neighbours
# weighted by alpha between the old and the new heads, within 1e-9 m.
weighted_update_everywhere() {
  python3 "$here/modes/partly_explicit_check.py" "$examples" >weights_check.txt 2>&1 ||
    mode_fail "$(cat weights_check.txt)"
}
check_groundwater_partly_explicit() { heads_differ && weighted_head_update && weighted_update_everywhere; }

mode_groundwater_fixed_over_relaxation() {
  set_line "$1" "0 sor-parameter (0 or below: adaptive over-relaxation per cell)" "1.3 sor-parameter"
}
# The relaxation of a cell's new head by the factor is pinned by the unit tests
# GroundwaterCellUpdate.ChangeMeasureAndOverRelaxation and
# GroundwaterSweep.OverRelaxationCountsAndFirstAdaptiveFactor; here the
# solver reports the fixed factor of the section in every sub-step (the
# adaptive one its mean), and the heads it converges to lie within ten times
# the tolerance (1e-6 m) of those of the adaptive factor, while they differ
# from the plain example's and the partly explicit mode's, and no inflow was
# added (baseflow_unchanged).
heads_near_plain() {
  local ref
  ref=$(plain_reference) || return 1
  python3 - "$ref" >heads_check.txt 2>&1 <<'PY' || mode_fail "$(cat heads_check.txt)"
import struct, sys
from grid_files import read_grid
def grid(name):
    return read_grid(name)[2]
worst = max(abs(a - b) for a, b in zip(grid("gw_heads.asc"), grid(sys.argv[1] + "/gw_heads.asc")))
if worst > 1e-5:
    sys.exit("the heads lie %g m from those of the adaptive factor" % worst)
PY
}
check_groundwater_fixed_over_relaxation() {
  local reports
  reports=$(grep -c 'GWlevel 1, MPI-rank 0, .*, SOR 1\.3, ' out.txt)
  [ "$reports" -eq 4 ] || { mode_fail "$reports of the 4 solver reports name the factor 1.3"; return 1; }
  heads_differ && heads_near_plain && heads_differ_from gw_partly_explicit && baseflow_unchanged
}

# An inflow across the boundary of every cell (m/s). The heads of layer 1
# and the soil's groundwater table are written every day as well.
mode_groundwater_fixed_inflow() {
  set_line "$1" "gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 readcode = 0 defaultValue = 0 fillcode = 0" \
    "gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 readcode = 0 defaultValue = 1e-8 fillcode = 0" &&
    set_line "$1" "3 its writecode (3: written at the end of the run)" "5 its writecode: every day" &&
    soil_grids_every_step "$1" groundwater_distance.asc
}
# The inflow goes back to the soil as a supply from below, and the heads
# rise. In every cell without a fixed head, on every day, the storage change
# that the baseflow rate hands back less what the neighbours gave at the new
# heads (their conductances from the soil's table of the day) is the inflow,
# 1e-8 m/s over the day, within 1e-9 m
# (tests/app/modes/groundwater_inflow_check.py says why).
check_groundwater_fixed_inflow() {
  heads_differ && expect_file gw_heads_20120104.000 && expect_file groundwater_distance_20120104.000 || return 1
  python3 "$here/modes/groundwater_inflow_check.py" "$examples" >inflow_check.txt 2>&1 ||
    mode_fail "$(head -n 5 inflow_check.txt)"
}

# The example fixes the heads of three cells (fixed_heads.asc); here every
# other cell of row 6 is fixed at 500 m as well, and the heads written at the
# end hold the fixed values.
mode_groundwater_fixed_heads() {
  awk 'NR == 12 { for (c = 1; c <= NF; ++c) if ($c == -9999 && c % 2 == 1) $c = 500 } { print }' fixed_heads.asc >fixed_heads.new &&
    mv fixed_heads.new fixed_heads.asc
}
# Every fixed cell holds its head, and the Darcy flux between it and each
# valid neighbour is the one of its fixed head: (h - h_neighbour) Kx / dx
# towards the east and the south (Kx = Ky = 1e-4 m/s, cells of 1000 m),
# within 1e-9 of its value.
check_groundwater_fixed_heads() {
  python3 - >fixed_heads_check.txt 2>&1 <<'PY' || { mode_fail "$(cat fixed_heads_check.txt)"; return 1; }
import sys
from grid_files import read_grid
ncols, nodata, h = read_grid("gw_heads.asc")
qx, qy = read_grid("gw_flow_x.asc")[2], read_grid("gw_flow_y.asc")[2]
nrows = len(h) // ncols
fixed = {(6, c): 500.0 for c in (1, 3, 5, 7, 9, 11)}
fixed.update({(6, 8): 524.0, (10, 4): 464.0, (10, 11): 289.0})
def at(grid, r, c):
    return grid[(r - 1) * ncols + c - 1]
fluxes = 0
for (r, c), value in sorted(fixed.items()):
    if at(h, r, c) != value:
        sys.exit("head %r at row %d, column %d, not the fixed %r" % (at(h, r, c), r, c, value))
    # (flux grid, the cell the flux leaves, the neighbour): east, west, south, north
    for q, (r1, c1), (r2, c2) in ((qx, (r, c), (r, c + 1)), (qx, (r, c - 1), (r, c)),
                                  (qy, (r, c), (r + 1, c)), (qy, (r - 1, c), (r, c))):
        if not (1 <= r1 and r2 <= nrows and 1 <= c1 and c2 <= ncols) or nodata in (at(h, r1, c1), at(h, r2, c2)):
            continue
        want = (at(h, r1, c1) - at(h, r2, c2)) * 1e-4 / 1000
        if abs(at(q, r1, c1) - want) > 1e-9 * abs(want) + 1e-20:
            sys.exit("the flux from row %d, column %d to row %d, column %d is %r m/s, not %r" % (r1, c1, r2, c2, at(q, r1, c1), want))
        fluxes += 1
if fluxes < 20:
    sys.exit("only %d fluxes next to fixed heads" % fluxes)
PY
  heads_differ
}

# Heads read from grids. The soil-water module's water table sets the heads
# of layer 1 again at the start of every sub-step, so heads read for one
# layer would leave no trace; the leakage to a second layer is computed
# before that reset, from the heads the sub-step starts from, and the heads
# of layer 2 are its own. So here the aquifer has the two layers of
# groundwater_two_layers, layer 2 without lateral flow (no conductivity), and
# the heads of both layers are read: layer 1 1.2 m below the terrain, layer 2
# above it by 0.2 to 0.5 m (by the column), above its top 1.5 m down, so that
# it stays confined; the heads at the start of the step are the same. The
# chloride is read with them: 3 mg/l in layer 1, 6 mg/l in layer 2; the
# tracer's grids are written at the end of every day as well (gridcode 5).

# grids_from_elevation FILE=EXPRESSION...: each FILE an ASCII grid of the
# example's raster whose cells hold the Python EXPRESSION of the terrain
# height z and the column c, no-data where the height is.
grids_from_elevation() {
  python3 - "$@" <<'PY'
import sys
lines = open("elevation.asc").read().split("\n")
header, rows = lines[:6], [line.split() for line in lines[6:] if line.strip()]
nodata = float(header[5].split()[1])
for argument in sys.argv[1:]:
    name, expression = argument.split("=", 1)
    out = [" ".join(repr(float(eval(expression, {"z": float(v), "c": c}))) if float(v) != nodata else v
                    for c, v in enumerate(row, 1)) for row in rows]
    open(name, "w").write("\n".join(header + out) + "\n")
PY
}
mode_groundwater_heads_read() {
  mode_groundwater_two_layers "$1" &&
    set_line "$1" "gw_k_x_2.asc gw_k_x_2 readcode = 0 defaultValue = 1e-5 fillcode = 0" \
      "gw_k_x_2.asc gw_k_x_2 readcode = 0 defaultValue = 0 fillcode = 0" &&
    set_line "$1" "gw_k_y_2.asc gw_k_y_2 readcode = 0 defaultValue = 1e-5 fillcode = 0" \
      "gw_k_y_2.asc gw_k_y_2 readcode = 0 defaultValue = 0 fillcode = 0" &&
    grids_from_elevation "gw_heads.asc=z - 1.2" "gw_heads_old.asc=z - 1.2" "gw_heads_2.asc=z - 1.0 + 0.1 * (c % 4)" \
      "gw_heads_2_old.asc=z - 1.0 + 0.1 * (c % 4)" chl1grou.asc=3 chl2grou.asc=6 &&
    set_line "$1" "0 grid read parameter (0: heads from the soil-water module's groundwater table)" \
      "1 grid read parameter (1: heads read from grids)" &&
    sed -i 's/^\(Chloride .*\) gridcode = 3 /\1 gridcode = 5 /' "$1" && grep -q '^Chloride .* gridcode = 5 ' "$1"
}
# The first sub-step's leakage is c (h2 - h1) of the heads read, the
# difference limited to 1 m, with c = 1e-7 1/s; layer 2, confined (S2 = 0.1)
# and without lateral flow, gives it up alone: in every cell its head at the
# end of the first day is h2 - 86400 c (h2 - h1) / S2 (1.7 to 4.3 cm lower)
# within 1e-9 m, where heads derived from the soil's table (equal in both
# layers) would leave it unchanged. Its chloride only leaves with that water,
# so every subbasin's mean in layer 2 is the 6 mg/l read on that day (the
# derived concentrations lie near 4.5 mg/l). That of layer 1 mixes at once
# with the soil's water: the aquifer below the soil column is 0 m thick
# (aquifer_thickness_1 1.5 m, the column's ten layers of 0.15 m), so the
# soil's mix of its saturated layers becomes layer 1's value. The soil's
# table starts in layer 6, layers 1 to 5 holding the soil's start chloride
# (soilini 2 mg/l) and 6 to 10 the aquifer's (gwini 5 mg/l); at the start of
# the first internal step the layers below the table's (7 to 10) take layer
# 1's value, the 3 mg/l read. At the control cell (row 5, column 3) the table
# rises into layer 5 on the first day, and the soil's chloride in layers 5 to
# 10 is then their mix weighted by their water (the day's theta of the
# control cell, soil_theta.txt; equal thicknesses): (2 theta_5 + 5 theta_6 +
# 3 (theta_7 + ... + theta_10)) / (theta_5 + ... + theta_10), 3.1845 mg/l,
# within 1e-4 (the run lies 2.5e-5 below it; the water of layers 4 and 5
# moves within the step); a read value 1e-3 larger moves it by 6.8e-4. The
# same mix holds in every cell, within 1e-4 (the run lies within 4.3e-5): the
# mode writes the tracer's grids every day (gridcode 5), the soil's chloride
# of the first day as the mass of each layer (chlu_20120101.000, mg/m2), its
# water content 0.15 m theta 1000 l/m3 of the day's theta stack.
check_groundwater_heads_read() {
  expect_file gw_heads_2_20120101.000 && expect_file chlgrou2.sta || return 1
  python3 - >heads_read_check.txt 2>&1 <<'PY' || mode_fail "$(cat heads_read_check.txt)"
import sys
from grid_files import read_grid
lines = open("elevation.asc").read().split("\n")
nodata = float(lines[5].split()[1])
z = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
_, written, h2 = read_grid("gw_heads_2_20120101.000")
checked, worst = 0, 0.0
for r, row in enumerate(z):
    for c, height in enumerate(row, 1):
        got = h2[r * len(row) + c - 1]
        if height == nodata or got == written:
            continue
        read1, read2 = height - 1.2, height - 1.0 + 0.1 * (c % 4)
        expected = read2 - 86400 * 1e-7 * max(-1.0, min(1.0, read2 - read1)) / 0.1
        worst = max(worst, abs(got - expected))
        checked += 1
if checked < 100 or worst > 1e-9:
    sys.exit("%d cells: the head of layer 2 after the first day lies up to %r m from that of the leakage to "
             "layer 1 from the heads read" % (checked, worst))
rows = [line.split() for line in open("chlgrou2.sta").read().splitlines()[3:]]
if not rows or rows[0][:3] != ["2012", "1", "1"] or any(float(v) != 6.0 for v in rows[0][4:]):
    sys.exit("the chloride of layer 2 on the first day is %s, not the 6 mg/l read" % (rows[0] if rows else "missing"))
def first_day(name):
    row = open(name).read().splitlines()[1].split("\t")
    if row[:3] != ["2012", "1", "1"]:
        sys.exit("%s does not begin with 1 January 2012: %r" % (name, row[:4]))
    return [float(v) for v in row[4:14]]
theta, soil = first_day("soil_theta.txt"), first_day("chlpoint.sta")
start = [2.0] * 4 + [2.0, 5.0] + [3.0] * 4
mixed = sum(theta[j] * start[j] for j in range(4, 10)) / sum(theta[4:10])
if any(abs(c - mixed) > 1e-4 for c in soil[4:10]):
    sys.exit("the soil's chloride in layers 5 to 10 of the control cell on the first day is %r, not %r, the mix of "
             "its water with the 3 mg/l read below its table" % (soil[4:10], mixed))
from grid_files import read_doubles
theta, mass = read_doubles("thet_20120101.000"), read_doubles("chlu_20120101.000")
levels, ncols, cells, worst = int(theta[11]) + 1, int(theta[0]), 0, (0.0, 0, 0, 0.0, [])
for r, row in enumerate(z):
    for c, height in enumerate(row):
        if height == nodata:
            continue
        at = 12 + (r * ncols + c) * levels
        t = theta[at + 1:at + 11]
        if theta[5] in t:  # a cell of the terrain outside the subbasins
            continue
        conc = [m / (w * 150.0) for m, w in zip(mass[at + 1:at + 11], t)]  # mg/m2 over l/m2 of the 0.15 m layers
        mixed = sum(t[j] * start[j] for j in range(4, 10)) / sum(t[4:10])
        off = max(abs(x - mixed) for x in conc[4:10])
        worst = max(worst, (off, r + 1, c + 1, mixed, conc[4:10]))
        cells += 1
if cells < 100 or worst[0] > 1e-4:
    sys.exit("%d cells: the soil's chloride in layers 5 to 10 of row %d, column %d on the first day is %r, not %r, the "
             "mix of its water with the 3 mg/l read below its table" % (cells, worst[1], worst[2], worst[4], worst[3]))
PY
}
