# The modes of the irrigation (every method of the irrigation table, water
# from groundwater and from the rivers and reservoirs), of the tracers
# (decaying, evaporating, several at once), of the external coupling, of the
# special output (every kind of entity it samples) and of the control cells
# of the soil and the groundwater.
#
# The example irrigates the cells of code 5 (rows 7 to 9, columns 5 to 8, in
# subbasin 3) from surface water on three days of the month; its four days
# here run from 1 January 2012, one step a day.
modes=(irrigation_by_dates_from_surface_water irrigation_by_dates_from_groundwater
  irrigation_by_schedule_to_a_date irrigation_by_schedule_repeated irrigation_by_suction
  irrigation_by_evapotranspiration_ratio irrigation_from_both_sources
  tracer_radioactive tracer_evaporating several_tracers
  coupling special_output_every_entity special_output_fluxes_over_substeps
  control_cells_on_other_processes)
# The external coupling is refused under more than one process.
single_process_modes=(coupling)

# Helpers ------------------------------------------------------------------
# The irrigation table of the control file $1 becomes standard input.
irrigation_table() { replace_section irrigation_table "$1"; }
# Days (1 to 4) on which column 7 (subbasin 3) of the table FILE is above 0.
irrigated_days() { awk -F'\t' '$1 == 2012 && $7 + 0 > 0 { printf "%d", $3 }' "$1"; }
expect_days() {
  [ "$(irrigated_days "$1")" = "$2" ] || mode_fail "$1: irrigated on the days '$(irrigated_days "$1")', not '$2'"
}
# expect_amounts FILE [CODE:]MM,MM,MM,MM...: every subbasin's mean in FILE
# on days 1 to 4 is what the cells of each CODE (5 when none is named) get
# that day, MM mm, over all of the subbasin's cells: the irrigation's cell
# pass books each irrigated cell's amount of the day (the table's mm per day
# times a daily step's 1440 / 1440 minutes) and 0 for every other cell of
# the subbasin, each with the weight 1 (the example has no relative cell
# areas). Water from the rivers and reservoirs comes as far as the subbasin
# has it (irrigation_surface_water.stat): its cells get the fraction of
# their demand D (that mean, mm over the subbasin's own area) that the
# routing of the day before left them, all of it where the subbasin's
# reservoir held D or more (reservoir 1, subbasin 3, by its volume of the
# day before), else what its river carried the day before (discharge.stat,
# m3/s, x 86.4 / its area: mm), none on the first day, before the routing
# has reported any water. Held within 0.0001 mm, twice the rounding of the
# table's four decimals (the river's five decimals move it less), in every
# subbasin's column; a CODE without cells fails, and so does a reservoir
# that holds less than the demand, which the check does not recompute.
expect_amounts() {
  local file=$1 message supply=0
  shift
  [ "$file" = irrigation_surface_water.stat ] && supply=1
  message=$(awk -v specs="$*" -v supply="$supply" 'BEGIN { n = split(specs, item, " ")
      for (i = 1; i <= n; ++i) {
        code = 5; s = item[i]
        if (index(s, ":")) { code = substr(s, 1, index(s, ":") - 1); s = substr(s, index(s, ":") + 1) }
        split(s, mm, ","); wanted[code + 0] = 1
        for (d = 1; d <= 4; ++d) amount[code + 0, d] = mm[d] } }
    FILENAME == ARGV[1] && FNR == 5 { size = $2 / 1000 }
    FILENAME == ARGV[1] && FNR > 6 { ++zr; for (c = 1; c <= NF; ++c) zone[zr, c] = $c; next }
    FILENAME == ARGV[2] && FNR > 6 { ++cr
      for (c = 1; c <= NF; ++c) if (zone[cr, c] != -9999) {
        z = zone[cr, c] + 0; count[z]++; k = int($c)
        if (k in wanted) { cells[z, k]++; found[k] = 1 } }
      next }
    FILENAME == ARGV[3] && $1 == 2012 { ++qd; for (i = 5; i <= 7; ++i) flow[qd, i - 4] = $i; next }
    FILENAME == ARGV[4] && $1 == 2012 { volume[++vd] = $7; next }
    FILENAME == ARGV[5] && FNR == 1 { columns = NF - 5; for (i = 1; i <= columns; ++i) { h = $(4 + i); gsub(/"/, "", h); zones[i] = h + 0 } }
    FILENAME == ARGV[5] && $1 == 2012 { days++; d = $3 + 0
      for (i = 1; i <= columns; ++i) {
        z = zones[i]; want = 0
        for (k in wanted) want += amount[k, d] * cells[z, k]
        want /= count[z]
        area = count[z] * size * size
        if (supply && want > 0) {
          if (d == 1) want = 0
          else if (z == 3) { if (volume[d - 1] < want * area * 1000) { printf "reservoir 1 holds %s m3, less than the demand of subbasin 3 on day %d", volume[d - 1], d; bad = 1; exit } }
          else if ((river = flow[d - 1, z] * 86.4 / area) < want) want = river
        }
        if ((x = $(4 + i) - want) > 1e-4 || x < -1e-4) { printf "subbasin %s on day %d: %s mm, not %.6f", z, d, $(4 + i), want; bad = 1; exit } } }
    END { if (bad) exit 1
      for (k in wanted) if (!(k in found)) { printf "no cell has the irrigation code %d", k; exit 1 }
      if (days != 4) { printf "%d days, not 4", days; exit 1 } }' zone.asc irrigation_codes.asc discharge.stat reservoir_1.txt "$file" 2>&1) ||
    mode_fail "$file is not irrigated $* mm: $message"
}
# schedule_amounts RULES: the amounts of 1 to 4 January (MM,MM,MM,MM) that
# schedule rules of the second form give: each rule "starting from MM DD
# with XX mm AA times every ZZ days" is AA events of XX mm, ZZ days apart
# from its date, and a day takes the amount of the first event that falls
# on it (these days lie in January: no event is carried into a month).
schedule_amounts() {
  awk -v rules="$1" 'BEGIN { n = split(rules, rule, ";")
    for (i = 1; i <= n; ++i) {
      if (!match(rule[i], /starting from [0-9]+ [0-9]+ with [0-9.]+ mm [0-9]+ times every [0-9]+ day/)) continue
      split(substr(rule[i], RSTART, RLENGTH), w, " ")
      for (k = 0; k < w[8]; ++k) if (w[3] == 1 && !((w[4] + k * w[11]) in amount)) amount[w[4] + k * w[11]] = w[6] + 0 }
    for (day = 1; day <= 4; ++day) printf "%s%s", (day > 1 ? "," : ""), (day in amount ? amount[day] : 0) }'
}
# Every value of the rows of FILE from the first day on is 0 beyond the date.
all_zero() {
  awk -F'\t' '$1 == 2012 { for (i = 5; i <= NF; ++i) if ($i + 0 != 0) bad = 1; n++ } END { exit bad || n == 0 }' "$1" ||
    mode_fail "$1 is not 0 throughout"
}

# Irrigation -------------------------------------------------------------------
mode_irrigation_by_dates_from_surface_water() {
  irrigation_table "$1" <<EOF
1 by dates from surface water
5 meadows_by_the_river 1 2 0 0
2
1 2 12.0
1 3 6.0
EOF
}
# The table's 12 mm on 2 January and 6 mm on 3 January, from the rivers.
check_irrigation_by_dates_from_surface_water() {
  all_zero irrigation_groundwater.stat && expect_amounts irrigation_surface_water.stat 0,12,6,0
}
sibling_irrigation_by_dates_from_surface_water=irrigation_by_dates_from_groundwater
mode_irrigation_by_dates_from_groundwater() {
  irrigation_table "$1" <<EOF
1 by dates from groundwater
5 meadows_by_the_river 1 1 0 0
2
1 2 12.0
1 3 6.0
EOF
}
# The same 12 and 6 mm, from groundwater: what the soil below these cells
# can give ("Max_Pumping", which would cut them) lies above them.
check_irrigation_by_dates_from_groundwater() {
  all_zero irrigation_surface_water.stat && expect_amounts irrigation_groundwater.stat 0,12,6,0
}
sibling_irrigation_by_dates_from_groundwater=irrigation_by_dates_from_surface_water
# Schedule rules: from 2 January with 10 mm to 4 January with 20 mm every
# day (three events, 10, 15 and 20 mm).
mode_irrigation_by_schedule_to_a_date() {
  irrigation_table "$1" <<EOF
1 by a schedule rule
5 meadows_by_the_river 2 1 0 0 starting from 01 02 with 10 mm to 01 04 with 20 mm every 1 day
EOF
}
# The amounts rise linearly from the first date to the last.
check_irrigation_by_schedule_to_a_date() { expect_amounts irrigation_groundwater.stat 0,10,15,20; }
sibling_irrigation_by_schedule_to_a_date=irrigation_by_schedule_repeated
# From 1 January with 5 mm twice every 2 days, and from 4 January once.
repeated_rules='starting from 01 01 with 5 mm 2 times every 2 days; starting from 01 04 with 5 mm 1 times every 1 days'
mode_irrigation_by_schedule_repeated() {
  irrigation_table "$1" <<EOF
1 by schedule rules
5 meadows_by_the_river 2 1 0 0 $repeated_rules
EOF
}
# The rules' events (1, 3 and 4 January) with their amounts, from groundwater.
check_irrigation_by_schedule_repeated() {
  all_zero irrigation_surface_water.stat &&
    expect_amounts irrigation_groundwater.stat "$(schedule_amounts "$repeated_rules")"
}
sibling_irrigation_by_schedule_repeated=irrigation_by_schedule_to_a_date
# expect_trigger_decides NEVER SAME WHAT: this run irrigates every day from
# groundwater; a reference run of the set-up NEVER (the same with a trigger
# that never holds) irrigates nothing, one of SAME (another trigger value,
# WHAT, that holds on the same days) exactly what this run irrigates.
expect_trigger_decides() {
  local never same
  expect_days irrigation_groundwater.stat 1234 && all_zero irrigation_surface_water.stat || return 1
  never=$(reference_run "$1" "$1") && same=$(reference_run "$2" "$2") || return 1
  all_zero "$never/irrigation_groundwater.stat" || return 1
  cmp -s irrigation_groundwater.stat "$same/irrigation_groundwater.stat" ||
    mode_fail "irrigation_groundwater.stat is not that of the same set-up with $3"
}
# By suction: irrigation starts drier than the water content at the suction
# psi_dry ($2, m), ends wetter than that at psi_wet (0.00001 m).
irrigation_by_suction() {
  irrigation_table "$1" <<EOF
1 by suction
5 meadows_by_the_river 3 1 $2 0.00001
EOF
}
mode_irrigation_by_suction() { irrigation_by_suction "$1" 0.0001; }
suction_never() { irrigation_by_suction "$1" 1000; }
suction_near_saturation() { irrigation_by_suction "$1" 0.0002; }
# The suction decides: at psi_dry 1000 m the soil is never too dry and
# nothing is irrigated; at 0.0002 m, as at 0.0001 m, the January soil is
# drier every day, and the amounts (up to psi_wet) are this run's.
check_irrigation_by_suction() { expect_trigger_decides suction_never suction_near_saturation 'psi_dry 0.0002 m'; }
sibling_irrigation_by_suction=irrigation_by_evapotranspiration_ratio
# By the ratio of real to potential evapotranspiration: below the ratio $2
# irrigation fills the root zone up to its water content at the suction
# HReduDry of the cells' land use (layer 1 of code 200: the winter wheat).
# With the example's 4.5 m the January soil holds more and nothing is
# irrigated; at 0.01 m the soil holds less, the wheat's uptake is cut (its
# ratio falls below 1) and the cells are irrigated from groundwater.
irrigation_by_ratio() {
  irrigation_table "$1" <<EOF &&
1 by the evapotranspiration ratio
5 meadows_by_the_river 4 1 $2
EOF
    awk '/^40 winter_wheat/ { wheat = 1 } wheat && /HReduDry = 4.5;/ { sub(/HReduDry = 4.5;/, "HReduDry = 0.01;"); wheat = 0; n++ }
      { print } END { exit n != 1 }' "$1" >"$1.new" && mv "$1.new" "$1" || mode_fail "no HReduDry of the winter wheat in $1"
}
mode_irrigation_by_evapotranspiration_ratio() { irrigation_by_ratio "$1" 1.5; }
ratio_never() { irrigation_by_ratio "$1" 0; }
ratio_above_one() { irrigation_by_ratio "$1" 1.01; }
# The ratio decides: the same set-up with the ratio 0 (never below it)
# irrigates nothing, with any ratio above 1 (the wheat's ratio stays at or
# below 1) exactly what this run irrigates, every day from groundwater.
check_irrigation_by_evapotranspiration_ratio() { expect_trigger_decides ratio_never ratio_above_one 'the ratio 1.01'; }
sibling_irrigation_by_evapotranspiration_ratio=irrigation_by_suction
# Code 5 from the rivers, code 6 (rows 7 to 9, columns 1 to 4, subbasin 1)
# from groundwater.
mode_irrigation_from_both_sources() {
  awk 'NR <= 6 { print; next } { r = NR - 6; if (r >= 7 && r <= 9) for (c = 1; c <= 4; ++c) if ($c != -9999) $c = 6; print }' \
    irrigation_codes.asc >irrigation_codes.new && mv irrigation_codes.new irrigation_codes.asc &&
    irrigation_table "$1" <<EOF
2 two types
5 meadows_by_the_river 1 2 0 0
2
1 2 12.0
1 3 6.0
6 fields_on_the_hill 1 1 0 0
1
1 2 8.0
EOF
}
# Each source books its own code's amounts alone: code 5 its 12 and 6 mm
# from the rivers (in subbasin 3), code 6 its 8 mm from groundwater (in
# subbasin 1).
check_irrigation_from_both_sources() {
  expect_amounts irrigation_surface_water.stat 5:0,12,6,0 && expect_amounts irrigation_groundwater.stat 6:0,8,0,0
}
sibling_irrigation_from_both_sources=irrigation_by_dates_from_surface_water

# Tracers ----------------------------------------------------------------------
chloride='Chloride non_radioactive half_time = 0 d non_evaporating min_conc = 0 max_conc = 1000 mg/l soilini = 2 gwini = 5 statcode = 2001 gridcode = 3 path = ./ statext = sta gridext = asc'
# tracer_radioactive runs the soil in one internal step a day (the fixed
# scheme), which moves its outputs: then the soil decays its layers once a
# day, as the aquifer does, and the soil water that the aquifer mixes in has
# the aquifer's age, so that every layer and the aquifer hold the tracer
# without decay times the day's fraction. several_tracers keeps the example's
# internal steps, where the soil's layers decay between mixings that the
# aquifer's value, decayed once a day, takes part in.
one_internal_step() {
  set_line "$1" "3 methode: finite differences with as many internal steps as the fastest layer needs" \
    "2 methode: finite differences with a fixed time step"
}
mode_tracer_radioactive() {
  one_internal_step "$1" &&
    set_line "$1" "$chloride" "${chloride/non_radioactive half_time = 0 d/radioactive half_time = 1 d}"
}
# expect_decayed TABLE TWIN HALF_TIME [LAST]: every value of the table
# TABLE from its fifth column on (the layers of a point table, the subbasins
# and the areal mean of a statistics table), to column LAST when given, is
# that of the same tracer without decay, in TWIN, times the fraction a
# half-life of HALF_TIME days leaves after the row's n daily steps,
# exp(-n / (1.442695041111 HALF_TIME)). In one internal step a day the
# tracer decays alike in the soil's layers and in the aquifer, once a day,
# and the soil mixes its water below the table with the aquifer's, of the
# same age; with more internal steps only the soil's layers 1 to 3 of the
# control cell hold no water of other ages in these days. (The start values,
# in the soil and in the aquifer, are the twin's, and in these days no
# chloride of the water input reaches the soil.) Within 2e-5 of the
# fraction (the tables' six digits); a half-life 1e-4 longer moves it by
# 7e-5 a day, an aquifer's start value 1e-3 larger the aquifer and the
# layers below the table by 2e-4.
expect_decayed() {
  local message
  message=$(awk -F'\t' -v half_time="$3" -v last="${4:-0}" 'FNR == NR { if ($1 == 2012) twin[$3 + 0] = $0; next }
    $1 == 2012 { days++; left = exp(-$3 / (1.442695041111 * half_time))
      if (!(($3 + 0) in twin)) { printf "no day %d in the twin", $3; bad = 1; exit }
      split(twin[$3 + 0], other, "\t")
      for (i = 5; i <= (last ? last : NF); ++i) {
        if ($i == "") continue
        value = $i; undecayed = other[i]; checked++
        if (undecayed <= 0 || (x = value / undecayed - left) > 2e-5 * left || x < -2e-5 * left) {
          printf "column %d on day %d holds %s, not %.6g of %s", i, $3, value, left, undecayed; bad = 1; exit } } }
    END { if (!bad && (days != 4 || checked < 12)) { printf "%d days, %d values", days, checked; bad = 1 } exit bad }' "$2" "$1" 2>&1) ||
    mode_fail "$1 is not $2 decayed with a half-life of $3 d: $message"
}
# expect_snow_decay TABLE TWIN HALF_TIME: the snow's chloride, an amount in
# the pack, decays by the day's fraction f before the day's snow adds its
# input concentration times the snow: the packs hold no chloride before day
# 3, take snow on days 3 and 4 and give no water off on day 4 (-6 degC at the
# upper station), so that each day's pack, in TABLE, is the twin's without
# decay less (1 - f) times the twin's pack of the day before. The twin holds
# the stated input concentration of 4 mg/l, to which the packs are
# proportional: a tenth of a percent more of it moves the day-4 packs by
# 1e-3, beyond the 2e-5 held.
expect_snow_decay() {
  local message
  message=$(awk -F'\t' -v half_time="$3" 'FNR == NR { if ($1 == 2012) twin[$3 + 0] = $0; next }
    $1 == 2012 { days++; f = exp(-1 / (1.442695041111 * half_time))
      if (!(($3 + 0) in twin)) { printf "no day %d in the twin", $3; bad = 1; exit }
      split(twin[$3 + 0], now, "\t"); split(twin[$3 - 1], before, "\t")
      for (i = 5; i <= NF; ++i) {
        want = now[i] - (1 - f) * before[i]
        if (now[i] > 1) big++
        if ((x = $i - want) > 2e-5 * now[i] + 1e-12 || x < -2e-5 * now[i] - 1e-12) {
          printf "column %d on day %d holds %s, not %.6g", i, $3, $i, want; bad = 1; exit } } }
    END { if (!bad && (days != 4 || big < 3)) { printf "%d days, %d packs of more than 1", days, big; bad = 1 } exit bad }' "$2" "$1" 2>&1) ||
    mode_fail "$1 is not the snow's chloride of $2 decayed with a half-life of $3 d: $message"
}
# The chloride decays with its half-life of 1 day in every layer of the
# control cell's soil (row 5, column 3), in every subbasin's aquifer and in
# the snow, against the same run without decay.
check_tracer_radioactive() {
  local twin
  twin=$(reference_run one_internal_step one_internal_step) &&
    expect_decayed chlpoint.sta "$twin/chlpoint.sta" 1 && expect_decayed chlgrou1.sta "$twin/chlgrou1.sta" 1 &&
    expect_snow_decay chlsnow_.sta "$twin/chlsnow_.sta" 1
}
sibling_tracer_radioactive=several_tracers
# Copies of the chloride ($2: its line) in the control file $1 as the
# tracers 2 to n, with their concentration in the water input.
add_tracers() {
  local control=$1 count=1 line grids=""
  shift
  for line in "$@"; do
    count=$((count + 1))
    grids="$grids\\ntracer_${count}_input.asc concflux_tracer_${count}_input readcode = 0 defaultValue = 4 fillcode = 0"
  done
  set_line "$control" '1 number of tracers' "$count number of tracers" &&
    set_line "$control" "$chloride" "$(printf '%s\n' "$chloride" "$@")" &&
    set_line "$control" '22 number of standard grids' "$((21 + count)) number of standard grids" &&
    sed -i "s/^chloride_input.asc .*/&$grids/" "$control"
}
# An evaporating copy of the chloride: it leaves the snow with the water that
# evaporates, where the chloride stays behind. (The soil holds the one as a
# concentration and the other as an amount, but enriches both alike; the
# example's two interception layers leave the interception's tracers alone.)
mode_tracer_evaporating() {
  add_tracers "$1" "Evaporating${chloride#Chloride}" &&
    sed -i 's/^Evaporating\(.*\) non_evaporating /Evaporating\1 evaporating /' "$1"
}
# The snow pack holds an evaporating tracer as the concentration of its water:
# every input mixes into it (c W + c_in P) / (W + P), and neither evaporation
# nor the outflow changes it (pinned by the unit test
# SnowStepTest.TracersMixWithTheInputAndLeaveWithTheOutflow). Every pack began
# empty and took only water of the input concentration 4, so the evaporating
# tracer's pack value at the end is 4 on every cell with snow, while the
# chloride, an amount that stays when the pack's water evaporates, stands
# above 4 per mm of the pack on some cell.
evaporated_from_snow() {
  python3 - >snow_tracer_check.txt 2>&1 <<'PY' || mode_fail "$(cat snow_tracer_check.txt)"
import sys
from grid_files import read_grid
def grid(name):
    return read_grid(name)[1:]
nodata, water = grid("snow_total.asc")
_, chloride = grid("chlsnow_.asc")
_, evaporating = grid("evasnow_.asc")
packs = [(w, c, e) for w, c, e in zip(water, chloride, evaporating) if w != nodata and w > 1]
if not packs:
    sys.exit("no cell holds snow at the end")
for w, c, e in packs:
    if abs(e - 4) > 1e-12:
        sys.exit("a pack of %r mm holds the evaporating tracer at %r, not at its input's 4" % (w, e))
if max(c / w for w, c, e in packs) < 4.01:
    sys.exit("the chloride is nowhere enriched in the snow: no water evaporated from it")
PY
}
# expect_first_day_as TABLE TWIN FIRST: the first day's values of TABLE from
# its column FIRST on are those of TWIN, within 1e-4 of their value.
expect_first_day_as() {
  local message
  message=$(awk -F'\t' -v first="$3" 'FNR == NR { if ($1 == 2012 && $3 == 1) { n = split($0, twin, "\t") } next }
    $1 == 2012 && $3 == 1 { found = 1
      if (NF != n) { printf "%d columns, the twin %d", NF, n; bad = 1; exit }
      for (i = first; i <= NF; ++i) {
        if ($i == "") continue
        checked++
        if (!(twin[i] > 0) || (x = $i / twin[i] - 1) > 1e-4 || x < -1e-4) {
          printf "column %d holds %s, not %s", i, $i, twin[i]; bad = 1; exit } } }
    END { if (!bad && (!found || checked < 3)) { printf "%d values of a first day", checked; bad = 1 } exit bad }' "$2" "$1" 2>&1) ||
    mode_fail "$1 on the first day is not $2: $message"
}
# The evaporating tracer's line is the chloride's: both start at soilini 2 in
# the soil above the groundwater table and at gwini 5 below it and in the
# aquifer, and the saturated layers and the aquifer mix both by their water.
# So on the first day the control cell's layers 2 to 10 and every subbasin's
# aquifer hold the chloride's concentrations, within 1e-4 of their value:
# there the two storages part by 1.5e-5 at most (layer 2), where a soilini
# 1e-3 larger moves layers 2 to 4 by 1e-3 and a gwini 1e-3 larger the
# saturated layers and the aquifer by 9e-4. (Layer 1, whose exchange with the
# surface the two storages book apart, parts by 1.4 % on that day.) In the
# soil at the end the two differ.
check_tracer_evaporating() {
  expect_file evaunsat.asc && ! cmp -s evaunsat.asc chlunsat.asc ||
    mode_fail "the evaporating tracer has the chloride's values in the soil" || return 1
  expect_first_day_as evapoint.sta chlpoint.sta 6 && expect_first_day_as evagrou1.sta chlgrou1.sta 5 &&
    evaporated_from_snow
}
# several_tracers holds this mode's tracer among others, so this check holds
# there too: the sibling is the other single tracer.
sibling_tracer_evaporating=tracer_radioactive
# Three tracers: the chloride, a decaying and an evaporating copy of it.
mode_several_tracers() {
  add_tracers "$1" "Radioactive${chloride#Chloride}" "Evaporating${chloride#Chloride}" &&
    sed -i -e 's/^Radioactive non_radioactive half_time = 0 d /Radioactive radioactive half_time = 1 d /' \
      -e 's/^Evaporating\(.*\) non_evaporating /Evaporating\1 evaporating /' "$1"
}
# expect_first_day_mix TABLE TWIN HALF_TIME: the soil's saturated layers of
# the control cell (row 5, column 3) on the first day, in the point table
# TABLE, with the soil's two internal steps there (n = 2, each decaying by
# s = f^(1/2) of the day's fraction f). The first step mixes layers 5 to 10
# below the table as the twin without decay does, to its value T of that
# day; the soil's layers then decay by s, the aquifer's value not. The
# second step sets layers 6 to 10 to the aquifer's T again and mixes them
# with layer 5, decayed, by their water (the day's theta of the control
# cell, soil_theta.txt; equal thicknesses): w = theta_5 / (theta_5 + ... +
# theta_10) and T (1 - w (1 - s)), which the layers keep decayed by s. T
# holds the twin's stated start values, from which an aquifer's start value
# 1e-3 larger moves the layers by 1.9e-4 of their value; held within 2e-5.
expect_first_day_mix() {
  local steps message
  steps=$(grid_value number_of_substeps_20120101.000 5 3) || return 1
  message=$(awk -F'\t' -v half_time="$3" -v steps="$steps" 'FILENAME == ARGV[1] && $1 == 2012 && $3 == 1 { for (j = 5; j <= 10; ++j) theta[j] = $(4 + j); next }
    FILENAME == ARGV[2] && $1 == 2012 && $3 == 1 { for (j = 5; j <= 10; ++j) twin[j] = $(4 + j); next }
    FILENAME == ARGV[3] && $1 == 2012 && $3 == 1 { found = 1
      if (steps != 2) { printf "the control cell took %s internal steps on the first day, not 2", steps; bad = 1; exit }
      s = exp(-1 / (1.442695041111 * half_time * 2)); water = 0
      for (j = 5; j <= 10; ++j) water += theta[j]
      w = theta[5] / water
      for (j = 5; j <= 10; ++j) {
        want = twin[j] * (1 - w * (1 - s)) * s
        if (twin[j] <= 0 || (x = $(4 + j) / want - 1) > 2e-5 || x < -2e-5) {
          printf "layer %d holds %s, not %.6g", j, $(4 + j), want; bad = 1; exit } } }
    END { if (!bad && !found) { print "no first day"; bad = 1 } exit bad }' soil_theta.txt "$2" "$1" 2>&1) ||
    mode_fail "$1 on the first day is not the mix of $2 decayed with a half-life of $3 d over two internal steps: $message"
}
# The decaying copy is the chloride of the same run decayed: in the soil's
# layers 1 to 3 of the control cell every day (they take no water of other
# ages in these days), in its saturated layers on the first day and in the
# snow; the evaporating copy does what it does alone.
check_several_tracers() {
  local t
  for t in chl rad eva; do expect_file "${t}grou1.sta" || return 1; done
  expect_decayed radpoint.sta chlpoint.sta 1 7 && expect_first_day_mix radpoint.sta chlpoint.sta 1 &&
    expect_snow_decay radsnow_.sta chlsnow_.sta 1 && check_tracer_evaporating
}
sibling_several_tracers=tracer_evaporating

# External coupling ------------------------------------------------------------
mode_coupling() { cat "$here/../../examples/coupling.section" >>"$1"; }
beside_coupling() { bash "$here/coupling_partner.sh" "${mode_days:-4}" zone.asc; }
# soil_depth held the partner's step numbers, tavro answered every step.
# The partner numbers the files it receives by the steps of the run it is
# beside, from 1 in each leg: they are its files, not the program's.
continue_excludes_coupling='^received_[0-9]+\.txt$'
# What was exchanged: soil_depth took the partner's step number in each of
# the four steps, so that its run minimum, maximum and mean in every cell of
# the catchment are 1, 4 and 2.5 (exactly); tavro wrote the terrain height
# itself as its grid (the sum over the one step since the last exchange)
# and, in the statistics file the partner kept as received_N.txt, the title
# of the terrain height's table with the count of subbasins and each
# subbasin's mean terrain height (a mean over one step: the step's value),
# recomputed from elevation.asc over the cells of zone.asc, within the six
# digits the file is written with.
coupling_exchanged() {
  python3 - >coupling_check.txt 2>&1 <<'PY' || mode_fail "$(cat coupling_check.txt)"
import sys
from grid_files import read_grid
def ascii_cells(name):
    with open(name) as f:
        return [float(v) for line in f.read().split("\n")[6:] for v in line.split()]
zones, heights = ascii_cells("zone.asc"), ascii_cells("elevation.asc")
inside = [z != -9999 for z in zones]
for name, want in (("soil_depth.min", 1), ("soil_depth.max", 4), ("soil_depth.mit", 2.5), ("tavro_height.asc", None)):
    nodata, cells = read_grid(name)[1:]
    for i, (value, valid) in enumerate(zip(cells, inside)):
        wanted = (heights[i] if want is None else want) if valid else nodata
        if value != wanted:
            sys.exit("%s holds %r in cell %d, not %r" % (name, value, i + 1, wanted))
with open("terrain_height.stat") as f:
    title = f.read().split("\n")[1]
codes = sorted({int(z) for z in zones if z != -9999})
means = {k: sum(h for h, z in zip(heights, zones) if z == k) / sum(1 for z in zones if z == k) for k in codes}
for step in range(1, 5):
    with open("received_%d.txt" % step) as f:
        lines = f.read().rstrip("\n").split("\n")
    if lines[0] != "%s; %d zones" % (title, len(codes)):
        sys.exit("received_%d.txt begins with %r, not the terrain height's title" % (step, lines[0]))
    rows = [line.split("\t") for line in lines[1:]]
    if [int(r[0]) for r in rows] != codes or any(abs(float(r[1]) - means[int(r[0])]) > 5.01e-6 * means[int(r[0])] for r in rows):
        sys.exit("received_%d.txt holds %s, not the mean terrain heights %s" % (step, rows, means))
PY
}
check_coupling() {
  [ "$(grep -c 'waiting for external synchronisation file partner.sem...found it!' out.txt)" -eq 4 ] ||
    mode_fail "not four waits for the partner"
  expect_file received_4.txt && [ ! -e partner.sem ] && [ ! -e tavro.sem ] || mode_fail "semaphores left" || return 1
  coupling_exchanged
}
sibling_coupling=special_output_every_entity

# Special output ---------------------------------------------------------------
# A grid, levels of a stack, a flux summed over the sub-steps, an identifier
# that names no grid, and points in the strips of every process, in two files.
special_output_section() {
  replace_section special_output "$1" <<EOF
1 flow control parameter
1440 time interval in minutes
numfiles = 2;
{
  header = grids_and_stack_levels;
  filename = points.txt;
  entity = { ID = terrain_height; Symbol = H; Xcoords = 502500, 509500, 503500; Ycoords = 5209500, 5205500, 5200500; };
  entity = { ID = theta; Symbol = T; Xcoords = 502500, 509500, 503500; Ycoords = 5209500, 5205500, 5200500; Level = 1, 5, 10; };
  entity = { ID = no_such_grid; Symbol = N; Xcoords = 502500; Ycoords = 5209500; };
}
{
  header = fluxes;
  filename = fluxes.txt;
  entity = { ID = baseflow; Symbol = QB; Xcoords = 502500, 509500, 503500; Ycoords = 5209500, 5205500, 5200500; };
  entity = { ID = precipitation; Symbol = P; Xcoords = 502500, 509500, 503500; Ycoords = 5209500, 5205500, 5200500; };
}
EOF
}
mode_special_output_every_entity() { special_output_section "$1"; }
# check_points_file SUBSTEPS: both files name their points and hold a row a
# day of the values the section's points take, each in the cell a point
# falls in (column ceil((x - xll) / cellsize), row nrows -
# floor((y - yll) / cellsize)): the terrain heights of elevation.asc, the
# levels 1, 5 and 10 of the day's water-content stack (thet_DATE.000), -9999
# for the identifier without a grid, the precipitation whose days sum to the
# run's sum grid (precipitation.sum), and the baseflow of the day's grid
# (baseflow_DATE.000). Precipitation is no flux of the special output, so
# its value is the step's. With one sub-step no entity is a flux entity and
# every baseflow is the day's grid value; with N sub-steps the baseflow is
# summed over them (checked at the point of row 1, column 3, whose steady
# days make it N times the value each sub-step leaves, within 1e-5 of it).
# Within the rounding of the six digits the files are written with.
check_points_file() {
  local message
  [ "$(head -n 1 points.txt)" = "$(printf 'YY\tMM\tDD\tHH\tH/3/1\tH/10/5\tH/4/10\tT/3/1/1\tT/10/5/5\tT/4/10/10\tN/3/1')" ] &&
    [ "$(head -n 1 fluxes.txt)" = "$(printf 'YY\tMM\tDD\tHH\tQB/3/1\tQB/10/5\tQB/4/10\tP/3/1\tP/10/5\tP/4/10')" ] ||
    { mode_fail "points.txt or fluxes.txt has not the header of its points: $(head -n 1 points.txt fluxes.txt | tr '\n' ' ')"; return 1; }
  # The third line names each point by the coordinates the section gives it.
  [ "$(sed -n 3p points.txt)" = "$(printf 'YY\tMM\tDD\tHH\tH/502500/5209500\tH/509500/5205500\tH/503500/5200500\tT/502500/5209500/1\tT/509500/5205500/5\tT/503500/5200500/10\tN/502500/5209500')" ] &&
    [ "$(sed -n 3p fluxes.txt)" = "$(printf 'YY\tMM\tDD\tHH\tQB/502500/5209500\tQB/509500/5205500\tQB/503500/5200500\tP/502500/5209500\tP/509500/5205500\tP/503500/5200500')" ] ||
    { mode_fail "points.txt or fluxes.txt has not the coordinates of its points: $(sed -n 3p points.txt fluxes.txt | tr '\n' ' ')"; return 1; }
  message=$(python3 - "$1" 2>&1 <<'PY'
import math, sys
from grid_files import read_doubles
substeps = int(sys.argv[1])
with open("elevation.asc") as f:
    lines = f.read().split("\n")
header = {line.split()[0].lower(): float(line.split()[1]) for line in lines[:6]}
heights = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
def cell(x, y):
    return (int(header["nrows"]) - math.floor((y - header["yllcorner"]) / header["cellsize"]),
            math.ceil((x - header["xllcorner"]) / header["cellsize"]))
points = [cell(x, y) for x, y in ((502500, 5209500), (509500, 5205500), (503500, 5200500))]
ncols = int(header["ncols"])
def value(name, row, column, level=None):
    values = read_doubles(name)
    if level is None:
        return values[12 + (row - 1) * ncols + column - 1]
    levels = int(values[11]) + 1
    return values[12 + ((row - 1) * ncols + column - 1) * levels + level]
def near(written, wanted, scale=None, rounding=5.01e-6):
    return abs(written - wanted) <= rounding * abs(wanted if scale is None else scale)
def rows(name):
    with open(name) as f:
        found = [[float(v) for v in line.split("\t")] for line in f if line.startswith("2012\t")]
    if len(found) != 4:
        sys.exit("%s has %d rows, not 4" % (name, len(found)))
    return found
for row in rows("points.txt"):
    date = "2012%02d%02d" % (row[1], row[2])
    for i, (r, c) in enumerate(points):
        if row[4 + i] != heights[r - 1][c - 1]:
            sys.exit("points.txt on %s: height %g, not %g" % (date, row[4 + i], heights[r - 1][c - 1]))
        theta = value("thet_%s.000" % date, r, c, (1, 5, 10)[i])
        if not near(row[7 + i], theta):
            sys.exit("points.txt on %s: water content %g, not %r" % (date, row[7 + i], theta))
    if row[10] != -9999:
        sys.exit("points.txt on %s: %g for the identifier without a grid" % (date, row[10]))
fluxes = rows("fluxes.txt")
for row in fluxes:
    date = "2012%02d%02d" % (row[1], row[2])
    for i, (r, c) in enumerate(points if substeps == 1 else points[:1]):
        baseflow = substeps * value("baseflow_%s.000" % date, r, c)
        if not near(row[4 + i], baseflow, rounding=5.01e-6 if substeps == 1 else 1e-5) or (i == 0 and baseflow <= 0):
            sys.exit("fluxes.txt on %s: baseflow %g, not %d times %r" % (date, row[4 + i], substeps, baseflow / substeps))
for i, (r, c) in enumerate(points):
    written = [row[7 + i] for row in fluxes]
    if not near(sum(written), value("precipitation.sum", r, c), sum(map(abs, written))):
        sys.exit("fluxes.txt: the precipitation in row %d, column %d sums to %r, not %r" % (r, c, sum(written), value("precipitation.sum", r, c)))
PY
  ) || mode_fail "$message"
}
check_special_output_every_entity() { check_points_file 1; }
sibling_special_output_every_entity=special_output_fluxes_over_substeps
mode_special_output_fluxes_over_substeps() {
  special_output_section "$1" && printf '\n[soil_surface_groundwater_substeps]\n4\n' >>"$1"
}
check_special_output_fluxes_over_substeps() { check_points_file 4; }
sibling_special_output_fluxes_over_substeps=special_output_every_entity

# Control cells ----------------------------------------------------------------
# The soil's control cell in row 9 (an irrigated cell of the strip of the
# last of three processes), the groundwater's in row 8, column 2.
mode_control_cells_on_other_processes() {
  set_line "$1" '5 3 control point: row 5, column 3 (subbasin 1, loam)' '9 6 control point' &&
    set_line "$1" '5 6 control row and column' '8 2 control row and column'
}
# Each file names its cell and holds a row a day; the soil's lower layers,
# saturated from the start, hold the water content at saturation of the
# sandy loam of row 9 (0.41; the example's cell is loam, 0.43).
check_control_cells_on_other_processes() {
  local f
  for f in soil_other_data.txt soil_q_bottom.txt soil_etr.txt; do
    [ "$(grep -c -P '^2012\t' "$f")" -eq 4 ] || { mode_fail "$f has not four rows"; return 1; }
  done
  head -n 1 soil_theta.txt | grep -q -F 'theta[9][6][1]' &&
    [ "$(awk -F'\t' '$1 == 2012 && $10 == 0.41 && $14 == 0.41 { n++ } END { print n + 0 }' soil_theta.txt)" -eq 4 ] ||
    { mode_fail "soil_theta.txt is not the sandy loam of row 9, column 6: $(head -n 2 soil_theta.txt | tr '\n' ' ')"; return 1; }
  head -n 1 gw_control_point.txt | grep -q -F 'control_point_fluxes[8][2]' &&
    [ "$(awk -F'\t' '$1 == 2012 && $5 > 0 && $5 != -9999 { n++ } END { print n + 0 }' gw_control_point.txt)" -eq 4 ] ||
    mode_fail "gw_control_point.txt is not the cell of row 8, column 2 a day: $(head -n 2 gw_control_point.txt | tr '\n' ' ')"
}
sibling_control_cells_on_other_processes=special_output_every_entity

# Irrigation on demand continues exactly: the amount of the last step and
# the trigger's values the soil left are kept beside the state file
# ("soil_state.txt_IrrigationAmounts"), and these legs are cut on a day on
# which cells are still irrigating.
