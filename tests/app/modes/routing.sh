# The modes of the river routing: the elements of the routing descriptions
# (channels joined at their start, inflows of every kind, abstractions of
# every mode, reservoirs with every kind of operation rule, several
# reservoirs in series), the routed discharge in mm, observed discharges
# put in place of routed ones, lakes on the raster and the river exchange
# with the soil's river cells.
#
# The example routes subbasin 1 into 2 and 2 into 3; subbasin 3 takes the
# constant inflow 1, gives water to the external abstraction 7 and holds
# reservoir 1. Its four days run from 1 January 2012, a Sunday, with one
# step a day dated at hour 0.
modes=(discharge_in_mm observed_substituted channels_joined_at_start
  inflow_external abstraction_intern abstraction_extern_in_mm abstraction_from_file
  abstraction_intern_with_rule abstraction_extern_with_rule abstraction_from_reservoir
  reservoir_seasons reservoir_weekday_hours reservoir_target_cap reservoir_flow_indexed
  reservoir_spill reservoirs_in_series
  lake lake_adjusting_grids lake_state_from_grids
  river_exchange_one_way river_exchange_two_way routing_off)
# River cells that take water from the river need the soil's river exchange
# of one process.
single_process_modes=(river_exchange_two_way)

# Helpers ------------------------------------------------------------------
# The routing descriptions of the example (the lines from "TG 2" to the line
# before the empty line that ends them) become standard input.
set_descriptions() {
  local body
  body=$(cat)
  grep -q -x -F 'TG 2 (middle brook) A= 61 F= 1' "$1" || { mode_fail "no routing descriptions in $1"; return 1; }
  BODY=$body awk '$0 == "TG 2 (middle brook) A= 61 F= 1" { skip = 1; print ENVIRON["BODY"]; next }
    skip && NF == 0 { skip = 0 } !skip { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# The channel values of the example's "OL 2" line, for further channels.
channel_values='kh= 3 kv= 8 Bm= 8 Bv= 80 Tm= 1.5 Mm= 30 Mv= 15 I= 0.003 L= 8000 AE= 61'
inflow_values='kh= 1 kv= 1 Bm= 2 Bv= 2 Tm= 1 Mm= 40 Mv= 20 I= 0.001 L= 2000 AE= 10'
reservoir_1='SP 1 (file = reservoir_1.txt V0 = 5000000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 600)'
# The descriptions of the example with reservoir 1 of subbasin 3 giving
# water to the inflow 2 of subbasin 2 through the abstraction line $2
# (number 2). These dry days give no runoff: the reservoir's water alone
# reaches subbasin 2.
descriptions_with_abstraction_to_2() {
  set_descriptions "$1" <<EOF
TG 2 (middle brook) A= 61 F= 1
OL 1 kh= 2 kv= 6 Bm= 5 Bv= 50 Tm= 1 Mm= 25 Mv= 15 I= 0.005 L= 6000 AE= 37
ZL 2 Q= intern $inflow_values
TG 3 (outlet) A= 114 F= 1
OL 2 $channel_values
ZL 1 Q= constant 0.5 $inflow_values
AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 m3/s)
$2
$reservoir_1
EOF
}
# Subbasin 2 routes the abstracted water (fields 5 to 7 of discharge.stat
# are subbasins 1 to 3), on the days given as 0 or 1 per day.
expect_routed_in_2() {
  local days
  days=$(awk -F'\t' '$1 == 2012 { printf "%d", ($6 > 0) }' discharge.stat)
  [ "$days" = "$1" ] || mode_fail "subbasin 2 routes water on the days $days, not $1"
}
# The rule of reservoir 1 (its section body from standard input).
reservoir_rule() { replace_section abstraction_rule_reservoir_1 "$1"; }
# column N of the data rows (from the fourth line) of a table, as lines.
column_of() { tail -n +4 "$2" | cut -f "$1"; }
# Every value of column N of table FILE satisfies the awk condition on v.
all_rows() { column_of "$1" "$2" | awk "{ v = \$1 + 0; if (!($3)) bad = 1; n++ } END { exit bad || n == 0 }" ||
  mode_fail "column $1 of $2 is not ($3) in every row: $(column_of "$1" "$2" | tr '\n' ' ')"; }
any_row() { column_of "$1" "$2" | awk "{ v = \$1 + 0; if ($3) ok = 1 } END { exit !ok }" ||
  mode_fail "column $1 of $2 is ($3) in no row: $(column_of "$1" "$2" | tr '\n' ' ')"; }
# half(x): half a unit of the sixth significant digit of x, the precision of
# the routing's tables (an awk function).
half_unit='function half(x, e) { if (x < 0) x = -x; if (x == 0) return 0; e = int(log(x) / log(10)); if (10 ^ e > x) --e; if (10 ^ (e + 1) <= x) ++e; return 0.5 * 10 ^ (e - 5) }'
# The area of the zone grid's cells in km2, the outlet's upstream area.
zone_area() { awk 'NR == 5 { size = $2 / 1000 } NR > 6 { for (c = 1; c <= NF; ++c) if ($c != -9999) n++ } END { print n * size * size }' zone.asc; }
# Reservoir table columns: 7 V[m3], 10 Qin[m3s], 13 Qout[m3s], 29 Abstr[m3].
# expect_release [reservoir=N V0] [cap=C] [flow] [seasons=S1,S2,S3,S4]
# [mode8=DAYS:K,V,...] KEY VALUE...: every day's release and volume of
# reservoir 1 (N), carried from its start volume of 5 million m3 (V0), are
# those its rule gives (the rows KEY VALUE, capped at C, by the season's
# share Sd, with the abstraction 2 of mode 8 by its own rows K V on the days
# flagged 1 in DAYS), as reservoir_check.py recomputes them within the
# table's six digits; the columns of a lake are 0 (with `lake` after V0, a
# lake: its day starts with the water its cells gathered).
expect_release() {
  local result file=reservoir_1.txt v0=5e6
  if [ "${1%%=*}" = reservoir ]; then file=reservoir_${1#reservoir=}.txt v0=$2 && shift 2; fi
  result=$(python3 "$here/modes/reservoir_check.py" "$file" "$v0" "$@" 2>&1) || mode_fail "$result"
}

# Modes ---------------------------------------------------------------------
mode_discharge_in_mm() { set_line "$1" '1 warnings of the interpolation' '0 warnings of the interpolation'; }
# The outlet's routed discharge is the release of reservoir 1 (m3/s), here
# in mm a day over the outlet's upstream area: the zone grid's area (km2)
# times the outlet's share (line 3 of the table): Q * 86.4 / area.
check_discharge_in_mm() {
  local area
  expect_in discharge.stat '^routed discharge \[mm per subbasin\] ' || return 1
  area=$(zone_area)
  paste <(column_of 13 reservoir_1.txt) <(awk -F'\t' 'NR == 3 { share = $7 } $1 == 2012 { print $7, share }' discharge.stat) |
    awk -v area="$area" '{ want = $1 * 86.4 / (area * $3); d = $2 - want; if (d < 0) d = -d; if (!(want > 0 && d <= 1e-5 * want + 1e-5)) bad = 1; n++ }
      END { exit bad || n != 4 }' ||
    mode_fail "the outlet's routed discharge is not the release in mm over $area km2: $(cut -f 7 discharge.stat | tr '\n' ' ')"
}
sibling_discharge_in_mm=observed_substituted

# Subbasin 2, the tributary of subbasin 3, is named as observed: its
# channel carries the observed discharge instead of its routed runoff (none
# in these dry days), which reaches reservoir 1 beside the constant inflow
# of 0.5 m3/s: damped by the channel, more every day as the observations
# rise (1.2 to 1.35 m3/s), never more than the day's observation.
mode_observed_substituted() {
  set_first_value routing_model "$1" 2 &&
    set_line "$1" '3 1 the outlet, subbasin 3, in the first value column' '2 1 subbasin 2 in the first value column'
}
# The channel of subbasin 2 (kh = 3 h, no translation and no flood plain at
# these flows) is a linear storage of coefficient c = exp(-1/3) a step: it
# starts empty (no runoff) and takes the first day's observation o1 in the
# one initialisation pass, and each day's observation o_d on that day
# (observed.dat: 1.2, 1.272, 1.326 and 1.35 m3/s), so
# its outflow on day d is out_d = (1 - c) o_d + c out_(d-1), out_0 =
# (1 - c) o1. That outflow counts as mm over subbasin 2's share of the
# outlet's upstream area, so reservoir 1 receives it in m3/s over the area
# drained through subbasin 2 (the cells of subbasins 1 and 2: A km2,
# x A / 86.4), beside the constant inflow of 0.5 m3/s, within half a unit of
# the sixth digit the reservoir's table prints. And the channel that carries
# it has the table its ten values give (expect_channel_table).
check_observed_substituted() {
  local result area
  area=$(awk 'NR == 5 { size = $2 / 1000 } NR > 6 { for (c = 1; c <= NF; ++c) if ($c == 1 || $c == 2) n++ } END { print n * size * size }' zone.asc)
  result=$(paste <(column_of 10 reservoir_1.txt) <(printf '%s\n' 1.2 1.272 1.326 1.35) |
    python3 -c '
import math, sys
area = float(sys.argv[1])
c = math.exp(-1 / 3)
rows, out = [line.split() for line in sys.stdin], None
for day, (got, observed) in enumerate(rows, 1):
    got, observed = float(got), float(observed)
    out = (1 - c) * observed + c * ((1 - c) * observed if out is None else out)
    want = 0.5 + out * area / 86.4
    if abs(got - want) > 0.5 * 10 ** (math.floor(math.log10(want)) - 5) + 1e-12:
        sys.exit("day %d: %r m3/s, not the %r of the observed %g through the channel" % (day, got, want, observed))
if len(rows) != 4:
    sys.exit("%d rows, not 4" % len(rows))
' "$area" 2>&1) || { mode_fail "reservoir 1's inflow: $result"; return 1; }
  expect_in wq_table.002 '^waterlevel-discharge-table for the channel of subbasin 2 to the outlet of subbasin 3$' &&
    expect_channel_table wq_table.002 $channel_values
}
sibling_observed_substituted=inflow_external

# Subbasins 1 and 2 both flow into subbasin 3 at its start, in one channel.
mode_channels_joined_at_start() {
  set_descriptions "$1" <<EOF
TG 3 (outlet) A= 114 F= 1
SUMTRIB 1&2 $channel_values
ZL 1 Q= constant 0.5 $inflow_values
AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 m3/s)
$reservoir_1
EOF
}
# Subbasin 1 no longer flows through subbasin 2: the routed discharge of 2
# covers its own cells alone (its share of the zone grid's cells on line 3
# of discharge.stat), that of 1 its own, the outlet's every cell; the joined
# channel's table names both.
check_channels_joined_at_start() {
  local shares
  shares=$(awk 'NR > 6 { for (c = 1; c <= NF; ++c) if ($c != -9999) { n[$c]++; t++ } }
    END { printf "%.7f %.7f 1.0000000", n[1] / t, n[2] / t }' zone.asc)
  [ "$(awk -F'\t' 'NR == 3 { print $5, $6, $7 }' discharge.stat)" = "$shares" ] ||
    { mode_fail "discharge.stat's shares are $(awk -F'\t' 'NR == 3 { print $5, $6, $7 }' discharge.stat), not $shares"; return 1; }
  expect_in wq_table.001 '^waterlevel-discharge-table for the channel of subbasins 1 and 2 to the outlet of subbasin 3$' &&
    expect_channel_table wq_table.001 $channel_values
}
# expect_channel_table TABLE CHANNEL-VALUES: the channel's
# water-level/discharge table is the one its ten values give with the
# example's table settings of [routing_model] (1 to 2000 l/s/km2 in 20
# intervals, one sub-interval of the daily step): every row's specific
# discharge, depths, velocities (the Manning iteration, with the flood
# plain where the water leaves the main channel), travel time, translation
# and flood-plain share, and the header's echo of the values, sub-channels
# and storage elements, each line as the table prints it
# (channel_table_check.py), so within the table's own digits.
expect_channel_table() {
  local result
  result=$(python3 "$here/modes/channel_table_check.py" "$1" 1 2000 20 1 1440 "${@:2}" 2>&1) || mode_fail "$1: $result"
}
sibling_channels_joined_at_start=observed_substituted

# Inflow 1 from a file: 2 m3/s and more, one row a step.
mode_inflow_external() {
  set_line "$1" "ZL 1 Q= constant 0.5 $inflow_values" "ZL 1 Q= extern inflow_1.txt 1 1 $inflow_values" &&
    { echo 'YY MM DD HH Q Chloride'; for d in 1 2 3 4 5 6; do echo "2012 1 $d 0 $((d + 1)).5 7"; done; } >inflow_1.txt
}
# The inflow's channel (one sub-interval, no translation at these flows, the
# main channel and the flood plain both of kh = kv = 1 h, so that the flood
# plain's share does not matter) is a linear storage of coefficient
# c = exp(-1/1) a step that starts full at the first day's 2.5 m3/s: its
# outflow on day d is out_d = (1 - c) q_d + c out_(d-1), out_0 = q_1, with
# q_d = 2.5, 3.5, 4.5 and 5.5 m3/s the file's values, and it is what
# reservoir 1 receives in these dry days (the conversion to mm over the
# channel's area and back cancels). The reservoir's table prints six digits:
# 1e-5 of the value covers them, below what 3 % of a value of the file or a
# storage constant of 1.1 h moves. The channel's own table holds its ten
# values and their Manning-Strickler rows.
check_inflow_external() {
  local result
  result=$(paste <(column_of 10 reservoir_1.txt) <(printf '%s\n' 2.5 3.5 4.5 5.5) |
    python3 -c '
import math, sys
c = math.exp(-1 / 1)
rows, out = [line.split() for line in sys.stdin], None
for day, (got, inflow) in enumerate(rows, 1):
    got, inflow = float(got), float(inflow)
    out = inflow if out is None else (1 - c) * inflow + c * out
    if abs(got - out) > 1e-5 * out:
        sys.exit("day %d: %g m3/s, not the %g of the inflow %g through its channel" % (day, got, out, inflow))
if len(rows) != 4:
    sys.exit("%d rows, not 4" % len(rows))
' 2>&1) || { mode_fail "reservoir 1's inflow: $result"; return 1; }
  expect_in wq_tabZL.001 '^waterlevel-discharge-table for the channel of inflow 1 to the outlet of subbasin 3$' &&
    expect_channel_table wq_tabZL.001 $inflow_values
}
sibling_inflow_external=observed_substituted

# expect_taken WHO GOT WANT SLOPE: what abstraction WHO takes each day, the
# awk expression GOT of $2 (reservoir 1's Abstr[m3]) and $3 (abstraction 7's
# m3/s in abstraction_7.txt), is the awk expression WANT of the day d (1 to
# 4) and a, the water reservoir 1 offers in m3/s (its volume at the day's
# start, 5 million m3 on the first, over the day). Both files print six
# significant digits: GOT lies within half a unit of the sixth digit of each
# value it reads, and WANT within SLOPE (its steepest slope in a) times that
# of the day before's volume.
expect_taken() {
  local took
  took=$(paste <(column_of 7 reservoir_1.txt) <(column_of 29 reservoir_1.txt) <(column_of 5 abstraction_7.txt) |
    awk -v slope="$4" "$half_unit
      { a = (NR == 1 ? 5e6 : last) / 86400; d = NR; want = $3; got = $2; printf \"%g \", got
        room = half(\$2) / 86400 + half(\$3) + slope * (NR == 1 ? 0 : half(last)) / 86400 + 1e-12; last = \$1
        e = got - want; if (e < 0) e = -e; if (!(want > 0 && e <= room)) bad = 1; n++ } END { exit bad || n != 4 }") ||
    mode_fail "abstraction $1 took ${took}m3/s, not $3 of the water a (m3/s) reservoir 1 offers on day d"
}
# Abstraction 2 takes from reservoir 1 (the reservoir's Abstr[m3] less
# abstraction 7's share) what WANT ($1, of slope $2) says; subbasin 2 routes it every day
# and no table is written for an internal abstraction.
expect_taken_by_2() {
  expect_taken 2 '($2 - $3 * 86400) / 86400' "$1" "$2" &&
    { expect_routed_in_2 1111 && [ ! -e abstraction_2.txt ] || mode_fail "an internal abstraction wrote a table"; }
}
# Reservoir 1 gives 30 % of its water above 0.1 m3/s, at most 0.5 m3/s, to
# inflow 2 of subbasin 2.
mode_abstraction_intern() { descriptions_with_abstraction_to_2 "$1" 'AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)'; }
check_abstraction_intern() { expect_taken_by_2 '(0.3 * (a - 0.1) < 0.5 ? 0.3 * (a - 0.1) : 0.5)' 0.3; }
sibling_abstraction_intern=abstraction_intern_with_rule
# The abstracted water reaches its inflow upstream in the next step, and the
# inflow and abstraction values of the last step are not in the state: the
# second leg starts the inflow without them, so the discharge, the reservoir
# below and the routing section of the state file differ.
continue_excludes_abstraction_intern='^(discharge\.stat|reservoir_1\.txt|soil_state\.txt_0)$'

# The example's external abstraction with its threshold and maximum in mm
# per step instead of m3/s: 0.2 mm remain, 30 % of the rest, at most 0.4 mm.
mode_abstraction_extern_in_mm() {
  set_line "$1" 'AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 m3/s)' \
    'AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)'
}
# The water reservoir 1 offers, 2.3 mm a day and more over the outlet's
# area, leaves 30 % of its water above 0.2 mm above the maximum: every day the
# abstraction takes 0.4 mm over the zone grid's area A km2 (114 in the
# example), 0.4 A / 86.4 m3/s, within half a unit of the sixth digit
# abstraction_7.txt prints.
check_abstraction_extern_in_mm() {
  local area
  area=$(zone_area)
  column_of 5 abstraction_7.txt | awk -v want="$(awk -v a="$area" 'BEGIN { printf "%.17g", 0.4 * a / 86.4 }')" \
    "$half_unit"'{ e = $1 - want; if (e < 0) e = -e; if (e > half(want) + 1e-12) bad = 1; n++ } END { exit bad || n != 4 }' ||
    mode_fail "abstraction 7 took $(column_of 5 abstraction_7.txt | tr '\n' ' ')m3/s, not 0.4 mm a day over $area km2"
}
sibling_abstraction_extern_in_mm=abstraction_extern_with_rule

mode_abstraction_from_file() {
  set_line "$1" 'AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 m3/s)' \
    'AL 7 (modus = from_file input_file = abstraction_series.txt column = 1 table = abstraction_7.txt)' &&
    { echo 'YY MM DD HH A B'; for d in 1 2 3 4 5 6; do echo "2012 1 $d 0 9 0.$d"; done; } >abstraction_series.txt
}
# Value column 1 of the series (counted from 0), 0.1 to 0.4 m3/s, one row a step.
check_abstraction_from_file() {
  [ "$(column_of 5 abstraction_7.txt | tr '\n' ' ')" = "0.1 0.2 0.3 0.4 " ] ||
    mode_fail "abstraction_7.txt does not follow the series: $(column_of 5 abstraction_7.txt | tr '\n' ' ')"
}
sibling_abstraction_from_file=abstraction_extern_in_mm

# Reservoir 1 gives inflow 2 of subbasin 2 what its rule gives for the
# water it may give: 0.1 m3/s at none up to 2 m3/s at 100 m3/s and above.
mode_abstraction_intern_with_rule() {
  descriptions_with_abstraction_to_2 "$1" 'AL 2 (modus = intern_with_rule)' &&
    replace_section abstraction_rule_abstraction_2 "$1" <<EOF
2
0 0.1
100 2
EOF
}
check_abstraction_intern_with_rule() { expect_taken_by_2 '0.1 + 0.019 * a' 0.019; }
sibling_abstraction_intern_with_rule=abstraction_intern
# As the internal abstraction without its rule.
continue_excludes_abstraction_intern_with_rule=$continue_excludes_abstraction_intern

# The example's abstraction by a rule on the flow: 0.1 m3/s at no flow up to
# 1.1 m3/s at 100 m3/s from day 1, 0.1 m3/s more from day 180: on day d the
# second season weighs (d - 1) / 179.
mode_abstraction_extern_with_rule() {
  set_line "$1" 'AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 m3/s)' \
    'AL 7 (modus = extern_with_rule abstraction_7.txt)' &&
    replace_section abstraction_rule_abstraction_7 "$1" <<EOF
2 1 180
0 0.1 0.2
100 1.1 1.2
EOF
}
check_abstraction_extern_with_rule() { expect_taken 7 '$3' '0.1 + 0.01 * a + 0.1 * (d - 1) / 179' 0.01; }
sibling_abstraction_extern_with_rule=abstraction_extern_in_mm

# Reservoir 1 gives inflow 2 of subbasin 2 a rate by its volume on Sunday
# to Tuesday, hours 0 to 23. A step's weekday is that of its last hour: the
# steps dated 2, 3 and 4 January at hour 0 are Sunday, Monday and Tuesday,
# the one dated 1 January a Saturday.
mode_abstraction_from_reservoir() {
  descriptions_with_abstraction_to_2 "$1" 'AL 2 (modus = intern_with_rule_from_reservoir)' &&
    replace_section abstraction_rule_abstraction_2 "$1" <<EOF
2
0 0
10000000 2
WeekDays = 712
start_hour = 0
stop_hour = 23
EOF
}
# Inside the reservoir's sub-steps abstraction 2 takes what its rule gives at
# the volume left after each release, on the days in the window; subbasin 2
# routes that water a step later.
# As the internal abstraction: the reservoir's abstraction feeds an inflow.
continue_excludes_abstraction_from_reservoir=$continue_excludes_abstraction_intern
check_abstraction_from_reservoir() {
  expect_release mode8=0111:0,0,10000000,2 0 0 20000000 231.48 && expect_routed_in_2 0011
}
sibling_abstraction_from_reservoir=abstraction_intern

# Release by the season: up to 400 m3/s at day 1 of the year, 0 at day 3.
mode_reservoir_seasons() {
  reservoir_rule "$1" <<EOF
2 1 3
0 0 0
20000000 400 0
EOF
}
# Day d of the year weighs the second season (d - 1) / 2: the first day
# releases by the first column alone, the second by half of it, the third
# by none, the fourth extrapolates below 0 and releases nothing.
check_reservoir_seasons() { expect_release seasons=1,0.5,0,-0.5 0 0 20000000 400; }
sibling_reservoir_seasons=reservoir_weekday_hours

# Release only on Monday and Tuesday, hours 0 to 12: the steps dated 3 and
# 4 January at hour 0 (their last hour is on Monday and Tuesday).
mode_reservoir_weekday_hours() {
  reservoir_rule "$1" <<EOF
2
0 0
20000000 231.48
WeekDays = 12
start_hour = 0
stop_hour = 12
EOF
}
# Outside the window the release is 0 (a share of 0 of the table), inside it
# the table's value for the volume of every sub-step, as expect_release
# computes it: so the days and the amount both follow the rule.
check_reservoir_weekday_hours() {
  [ "$(column_of 13 reservoir_1.txt | awk '{ printf "%d", ($1 > 0) }')" = 0011 ] ||
    { mode_fail "the release is not on 3 and 4 January alone: $(column_of 13 reservoir_1.txt | tr '\n' ' ')"; return 1; }
  expect_release seasons=0,0,1,1 0 0 20000000 231.48
}
sibling_reservoir_weekday_hours=reservoir_seasons

mode_reservoir_target_cap() {
  reservoir_rule "$1" <<EOF
2
0 0
20000000 231.48
TargetCap = 2.5
EOF
}
# The table's 57.9 m3/s and more at the volumes of these days, capped at 2.5:
# every day releases 2.5 m3/s, and the volume carried from the start's 5
# million m3 is the table's.
check_reservoir_target_cap() { expect_release cap=2.5 0 0 20000000 231.48 && all_rows 13 reservoir_1.txt 'v == 2.5'; }
sibling_reservoir_target_cap=reservoir_flow_indexed

# The table by the release: 0 m3/s at no volume, 10 m3/s at 10 million m3,
# 231.48 m3/s at 20 million m3. The 5 million m3 of the start give 5 m3/s
# and less (read by the volume, the same numbers would let the reservoir
# spill beyond its last key).
mode_reservoir_flow_indexed() {
  reservoir_rule "$1" <<EOF
3
0 0
10 10000000
231.48 20000000
TableIndex = Flow
EOF
}
check_reservoir_flow_indexed() { expect_release flow 0 0 10 10000000 231.48 20000000; }
sibling_reservoir_flow_indexed=reservoir_spill

# A volume above the table's last key: the reservoir passes its inflow on.
mode_reservoir_spill() {
  reservoir_rule "$1" <<EOF
2
0 0
1000000 0
EOF
}
# Every sub-step's volume lies above the last key, so every day releases
# its inflow, to the table's digits, and the volume carried from the
# start's 5 million m3 loses only what abstraction 7 takes.
check_reservoir_spill() {
  paste <(column_of 10 reservoir_1.txt) <(column_of 13 reservoir_1.txt) |
    awk '{ d = $1 - $2; if (d > 1e-9 || d < -1e-9) bad = 1; n++ } END { exit bad || n != 4 }' ||
    { mode_fail "the release is not the inflow"; return 1; }
  expect_release 0 0 1000000 0
}
sibling_reservoir_spill=reservoir_flow_indexed

# Reservoir 2 below reservoir 1 in subbasin 3: it receives what 1 releases.
mode_reservoirs_in_series() {
  set_line "$1" "$reservoir_1" "$reservoir_1
SP 2 (file = reservoir_2.txt V0 = 1000000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 600)" &&
    replace_section abstraction_rule_reservoir_2 "$1" <<EOF
2
0 0
10000000 50
EOF
}
# Each releases by its own rule: reservoir 1 by the example's from its 5
# million m3, with no abstraction (abstraction 7 takes from the last
# reservoir), and reservoir 2 from its 1 million m3, 50 m3/s at 10 million m3,
# after abstraction 7 took its water.
check_reservoirs_in_series() {
  expect_file reservoir_2.txt &&
    [ "$(column_of 13 reservoir_1.txt)" = "$(column_of 10 reservoir_2.txt)" ] ||
    { mode_fail "reservoir 2 does not receive the release of reservoir 1"; return 1; }
  all_rows 29 reservoir_1.txt 'v == 0' && expect_release 0 0 20000000 231.48 &&
    expect_release reservoir=2 1e6 0 0 10000000 50
}
sibling_reservoirs_in_series=reservoir_spill

# Reservoir 1 as a lake on four cells of subbasin 3 in rows 7 and 8 (the
# strips of two processes under three), on a bottom of 500 m
# (example_lake.sh). $2: the lake's initialization method, $3 its readgrids.
source "$here/example_lake.sh"
with_lake() { example_with_lake "$@" && lake_weather_every_day "$1" || mode_fail "no lake, or its weather not written every day"; }
# The weather the lake's cells evaporate by, written every day besides the
# run means the example writes (its result grids, the corrected temperature
# and the correction factor), and every day what the interception stores
# evaporated: the grids the lake's evaporation is recomputed from.
lake_weather_every_day() {
  awk '/^\[/ { section = $1 }
    section ~ /^\[(temperature|air_humidity|global_radiation|sunshine_duration|wind_speed|air_pressure)\]$/ &&
      $0 == "50 grid write code: run mean" { $0 = "52 grid write code: run mean and every day"; ++n }
    previous ~ /^(corr_temperature|radiation_correction)\.asc / && $0 == "50 its writecode: run mean" {
      $0 = "52 its writecode: run mean and every day"; ++n }
    $0 == "0 write code potential interception evaporation grid" { $0 = "2 write code interception evaporation grid: every day"; ++n }
    { previous = $0; print } END { exit n != 9 }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# expect_lake_evaporation V0 ELEVATION: every day's evaporation of the lake
# that started from V0 m3 on its cells at ELEVATION m is that of open water
# of albedo 0.08 and roughness length 0.001 m under the day's weather, less
# what the cells' interception stores evaporated, as
# lake_evaporation_check.py recomputes it (within 1e-5 of the table's value).
expect_lake_evaporation() {
  local out
  out=$(python3 "$here/modes/lake_evaporation_check.py" "$1" "$2" 2>&1) ||
    mode_fail "the lake's evaporation: $out"
}
# The lake's table of levels and volumes, its cells counted on the processes
# that own them, and a water level in the reservoir's table.
check_lake_common() {
  expect_file W_V_Table_01.dat && expect_in Tavro_Diag_0.xml 'lakeCellsPerMPIRank\[0\] 2' &&
    expect_in Tavro_Diag_0.xml 'lakeCellsPerMPIRank\[1\] 2'
}
mode_lake() { with_lake "$1" 1 0; }
# The lake's four cells of 1 km2 on their bottom of 500 m, with 1 m of
# ponding, hold 4e6 m3 at 501 m and nothing at 500 m. It starts from its V0 of
# 2e6 m3: after each day it holds what it held before (V0 on the first day)
# and the day's inflow, groundwater and rain, less its evaporation,
# irrigation, abstraction and release (each written to six digits), and its
# level is the table's at that volume, between the two entries around it, as
# the level written to three decimals. Every day its cells are open water,
# whose evaporation is the lake's, and its release is the rule's at the
# water it gathered.
check_lake() {
  check_lake_common && lake_days 2e6 && lake_release 2e6 && expect_lake_evaporation 2e6 500
}
# lake_release V0: every day the lake releases by the example's rule of
# reservoir 1 what its sub-steps give from the water it gathered (the volume
# carried from V0, its groundwater and rain less its evaporation), as
# reservoir_check.py recomputes it within the table's six digits.
lake_release() { expect_release reservoir=1 "$1" lake 0 0 20000000 231.48; }
# lake_days V0 [BOTTOM]: the lake on its bottom (500 m unless BOTTOM),
# 1 m below the table's 4e6 m3; every day it holds the volume it started
# from (V0 on the first day, the day before's after) with the day's balance,
# within 5e-6 of the volumes it adds (each within half a unit of its sixth
# digit), and its level is the table's at that volume, within half a unit of
# the level's third decimal.
lake_days() {
  local bottom=${2:-500}
  [ "$(sed -n 3p W_V_Table_01.dat)" = "$(printf '%s\t4e+06' $((bottom + 1)))" ] &&
    [ "$(tail -n 1 W_V_Table_01.dat)" = "$(printf '%s\t0' "$bottom")" ] ||
    { mode_fail "the lake's table does not run from 4e6 m3 at $((bottom + 1)) m to its bottom of $bottom m"; return 1; }
  local out
  out=$(awk -v v0="$1" 'FNR == NR { if (FNR > 2) { level[n] = $1; volume[n++] = $2 } next }
    $1 == 2012 { ++day
      v = v0 + $8 + $17 + $23 - $20 - $14 - $29 - $11
      room = 5e-6 * (v0 + $8 + $17 + $23 + $20 + $14 + $29 + $11 + $7) + 1e-6
      for (b = 1; b < n - 1 && volume[b] > $7; ++b) {}
      a = b - 1
      w = ((volume[a] - $7) * level[b] + ($7 - volume[b]) * level[a]) / (volume[a] - volume[b])
      if ((v - $7) ^ 2 > room ^ 2 || (w - $5) ^ 2 > (5e-4 + 1e-9) ^ 2) {
        printf "day %d holds %s m3 at %s m, not the %.6g m3 its balance from %.6g m3 leaves at the table'"'"'s %.3f m\n", day, $7, $5, v, v0, w
        bad = 1 }
      v0 = $7 }
    END { exit bad || day != 4 }' W_V_Table_01.dat reservoir_1.txt) ||
    mode_fail "the lake's days from V0 = $1 m3: $out"
}
sibling_lake=lake_adjusting_grids
# Initialization method 2 lowers the lake cells' terrain by their largest
# ponding, 1 m: the lake lies on 499 m.
mode_lake_adjusting_grids() { with_lake "$1" 2 0; }
# Its days are those of mode lake one metre lower: from V0 = 2e6 m3 with
# each day's balance, at its table's level, releasing by its rule; its open water evaporates by the
# day-night temperatures of 499 m.
check_lake_adjusting_grids() {
  check_lake_common && [ "$(tail -n 1 W_V_Table_01.dat)" = "$(printf '499\t0')" ] && all_rows 5 reservoir_1.txt 'v > 499 && v < 500' ||
    { mode_fail "the lake does not lie on its lowered bottom of 499 m"; return 1; }
  lake_days 2e6 499 && lake_release 2e6 && expect_lake_evaporation 2e6 499
}
sibling_lake_adjusting_grids=lake
# readgrids 1: the lake starts from the water ponded on its cells (none, as
# the soil starts without ponds) instead of the 2 million m3 of its
# description, and so holds less water than the lake of mode lake.
mode_lake_state_from_grids() { with_lake "$1" 1 1; }
# After the first day it holds that day's balance alone, V0 = 0 (the first
# day of mode lake with no start volume), at its table's level, and each day
# after the day before's with that day's balance. It starts
# dry: no open water evaporates on the first day, the next days' as in mode
# lake.
check_lake_state_from_grids() { check_lake_common && lake_days 0 && lake_release 0 && expect_lake_evaporation 0 500; }
sibling_lake_state_from_grids=lake

# The soil's river cells (the last row, 1.5 m deep, columns 2 to 4 linked to
# subbasin 1, 5 to 11 to subbasin 3) exchange water with their rivers.
river_cells() {
  sed -i -e 's/^river_links.asc river_links fillcode = 0$/&\nkolmation.asc kolmation readcode = 0 defaultValue = 1e-3 fillcode = 0/' \
    -e '/^river_infiltration.asc GWIN grid or stack file$/ { n; s/^0 its writecode.*/2 its writecode/ }' \
    -e '/^river_exfiltration.asc GWEX grid or stack file$/ { n; s/^0 its writecode.*/2 its writecode/ }' "$1" &&
    set_line "$1" '22 number of standard grids' '23 number of standard grids'
}
# The sum of the daily binary grids NAME_<date>.000 over their valid cells.
river_grid_sum() {
  local f
  for f in "$1"_2012*.000; do od -A n -t f8 -v -j 96 "$f"; done | tr -s ' ' '\n' |
    awk 'NF && $1 != -9999 { s += $1 } END { print s + 0 }'
}
# check_river_exchange KIND [FIRST...]: river_exchange_check.py KIND on the
# mode's run of days, then on its inputs run in steps of 3 h (sub_daily_run)
# in a folder beside the run's, made afresh, so that the run's own files
# stay as they are; a run whose days fail is not run again in steps. Each
# FIRST (default 5) is one run in steps whose river cells from column 5 to
# FIRST - 1 are linked to subbasin 1's dry river, so that subbasin 2's flow
# reaches column FIRST first.
check_river_exchange() {
  local kind=$1 result steps first
  shift
  result=$(python3 "$here/modes/river_exchange_check.py" "$kind" 2>&1) || { mode_fail "the river cells: $result"; return 1; }
  for first in "${@:-5}"; do
    steps="../$(basename "$PWD").steps_$first"
    first_linked=$first
    rm -rf "$steps" && sub_daily_run "$steps" 180 evenly river_from_first_linked || return 1
    result=$(cd "$steps" && python3 "$here/modes/river_exchange_check.py" "$kind" 180 "$first" 2>&1) ||
      { mode_fail "the river cells in steps of 3 h (subbasin 2's river from column $first): $result"; return 1; }
  done
}
# river_from_first_linked: the river cells of the last row from column 5 to
# $first_linked - 1 are linked to subbasin 1.
river_from_first_linked() {
  awk -v f="$first_linked" 'NR == 16 { for (c = 5; c < f; ++c) $c = 1 } { print }' river_links.asc >river_links.new &&
    mv river_links.new river_links.asc
}
# Interaction 1: the groundwater, 0.75 m below the surface, lies above the
# beds and gives water to the rivers; no cell takes river water. The river of
# column 11 is a ditch 1 cm wide, through whose bed the clogging layer lets
# less water than the aquifer above the bed holds, so that its flux is the
# leakage formula uncut; the groundwater table is written every day.
mode_river_exchange_one_way() {
  set_line "$1" '0 surface water interaction (0: none)' '1 surface water interaction' && river_cells "$1" &&
    sed -i '/^groundwater_distance.asc GWSTAND grid or stack file$/ { n; s/^0 its writecode.*/2 its writecode/ }' "$1" &&
    awk 'NR == 16 { $11 = 0.01 } { print }' river_width.asc >river_width.new && mv river_width.new river_width.asc
}
# Every river cell, every day: it gives water to its river exactly when
# its table lies above its bed at the day's start, and on a day of one
# internal step the leakage k (H_t - H_b) w / cellsize of that table (the
# ditch; 1e-12) or, where the soil above the bed yields less (the rivers of
# 10 m), that yield (the water content above field capacity, within 5e-5);
# on a day of several steps, each the smaller of the two, it lies between
# what they give at the day's first and last table. Then the mode's inputs
# run in steps of 3 h (check_river_exchange), each step of every river cell
# one internal step, and every step holds the same rule and the one step's
# formula over the step's length: the smaller of the leakage (to 1e-12; the
# rivers' first step, 81 mm, and the ditch's every step) and the soil's
# yield (within 2e-4 of the water content) or, where a layer down to the
# bed is dry, less than both (river_exchange_check.py).
check_river_exchange_one_way() { check_river_exchange one_way; }
sibling_river_exchange_one_way=river_exchange_two_way
# Interaction 2: beds 0.3 m deep, below them the groundwater; cells take
# water from their river. The rivers of these dry days carry only what
# reservoir 1 gives to subbasin 2 (as in mode abstraction_intern), so the
# river cells of columns 5 to 11 are linked to subbasin 2. The fluxes across
# the soil layers' bounds and the groundwater layer are written every day.
mode_river_exchange_two_way() {
  set_line "$1" '0 surface water interaction (0: none)' '2 surface water interaction' && river_cells "$1" &&
    soil_grids_every_step "$1" q_down.stack groundwater_level.asc &&
    descriptions_with_abstraction_to_2 "$1" 'AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)' &&
    sed -i '$ s/1\.5/0.3/g' river_depth.asc &&
    awk 'NR == 16 { for (c = 5; c <= 11; ++c) $c = 2 } { print }' river_links.asc >river_links.new &&
    mv river_links.new river_links.asc
}
# The river water the cells took back in the last step is not in the state:
# besides the routing files of the internal abstraction, the soil water of
# the river cells on the second leg's last day (with the fluxes across their
# layers' bounds) and the state at its end differ.
continue_excludes_river_exchange_two_way='^(chlunsat\.asc|discharge\.stat|hydraulic_heads\.stack|q_do_20120104\.000|q_down\.stack|reservoir_1\.txt|river_infiltration\.asc|river_infiltration_20120104\.000|soil_20120104\.000|soil_state\.txt_0|soil_temperature\.stack|thet_20120104\.000|theta\.stack)$'
# Every river cell, every day: none gives water to its river, none of
# subbasin 1's dry river takes any; along subbasin 2's river (in column order),
# whose leakage through these beds is many times its flow, each cell takes
# in each internal step all that the river carries less what the cells
# before it booked, and books the step's share: over n steps
# (1 - (1 - 1/n)^n) of the day's flow left to it (river_exchange_check.py,
# within the five decimals of discharge.stat). On a day of one internal step
# the layers' balances give back where the water went: into the bed's layer
# and those below it down to the groundwater layer, each filled before the
# next, within 0.05 mm. Then the mode's inputs run in steps of 3 h
# (check_river_exchange), every step one internal step: in each a cell takes
# all the river carries (the flow of the step before) less what the cells
# before it took or, full, the free pores of its layers from the bed's down
# to the groundwater layer, and gives water only once its table has risen
# to the bed; the layers' balances close in every step to 1e-9 mm, with the
# same rule of where the water went. In steps the first cell with room takes
# the whole flow (column 5 until it is full late on the third day, then
# column 6), so three more runs in steps link the cells before column 7, 9
# and 11 to the dry river: each has its first two columns take water (the
# last, column 11, alone), and every bed of columns 5 to 11 takes some.
check_river_exchange_two_way() { check_river_exchange two_way 5 7 9 11; }
sibling_river_exchange_two_way=river_exchange_one_way

# Flow control 0: the routing is off (and with it the irrigation, which
# needs the routing's water). The soil still concentrates its runoff per
# subbasin, but nothing routes it: no routed discharge, no channel tables,
# no reservoir or abstraction tables.
mode_routing_off() { set_first_value routing_model "$1" 0 && set_first_value irrigation "$1" 0; }
check_routing_off() {
  expect_file total_runoff.stat &&
    for f in discharge.stat reservoir_1.txt abstraction_7.txt wq_table.001 wq_tabZL.001; do
      [ ! -e "$f" ] || { mode_fail "the routing is off, but $f is written"; return 1; }
    done
}
sibling_routing_off=observed_substituted
