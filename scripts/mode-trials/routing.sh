# The changes of the routing modes' own parameters for scripts/mode-trial.sh: per mode, each value its formula reads, changed in turn.

# set_key FILE PREFIX KEY VALUE: on the one line of FILE that starts with
# PREFIX, the value after "KEY=" becomes VALUE.
set_key() {
  local file=$1 prefix=$2 key=$3 value=$4
  [ "$(awk -v p="$prefix" 'index($0, p) == 1' "$file" | wc -l)" -eq 1 ] || { echo "no one line '$prefix' in $file" >&2; return 1; }
  P=$prefix K="$key=" V=$value awk 'index($0, ENVIRON["P"]) == 1 {
      n = split($0, w, " "); line = ""
      for (i = 1; i <= n; ++i) { if (w[i - 1] == ENVIRON["K"] && i > 1) { w[i] = ENVIRON["V"]; done = 1 } line = line (i > 1 ? " " : "") w[i] }
      $0 = line } { print } END { exit !done }' "$file" >"$file.new" && mv "$file.new" "$file"
}
# scale_column FILE COLUMN FACTOR: the data rows (from the first that starts
# with a digit) of a table have COLUMN multiplied by FACTOR.
scale_column() {
  awk -v c="$2" -v f="$3" '/^[0-9]/ { $c = $c * f } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# rule_line SECTION OLD NEW: the one line OLD of [SECTION] becomes NEW.
rule_line() {
  local n
  n=$(awk -v s="[$1]" -v o="$2" '/^\[/ { here = ($1 == s) } here && $0 == o { ++n } END { print n + 0 }' example.ctl)
  [ "$n" -eq 1 ] || { echo "'$2' is $n lines of [$1], not one" >&2; return 1; }
  awk -v s="[$1]" -v o="$2" -v v="$3" '/^\[/ { here = ($1 == s) } here && $0 == o { $0 = v } { print }' example.ctl >example.ctl.new &&
    mv example.ctl.new example.ctl
}
# The lake's ponding depth on its cells (mm), the cells of example_lake.sh.
lake_ponding() {
  awk -v p="$1" 'NR <= 6 { print; next } { for (c = 1; c <= NF; ++c) if ($c == 1) $c = p; print }' max_ponding.asc >max_ponding.new &&
    mv max_ponding.new max_ponding.asc
}
lake_sp='SP 1 (file = reservoir_1.txt V0 = 2000000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 600)'
sp1='SP 1 (file = reservoir_1.txt V0 = 5000000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 600)'
sp2='SP 2 (file = reservoir_2.txt V0 = 1000000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 600)'

# The ten values of the example's channel of subbasin 2 ("OL 2"), each by
# about 5 %, and the table settings of [routing_model] its table is built by.
channel_values='kh= 3 kv= 8 Bm= 8 Bv= 80 Tm= 1.5 Mm= 30 Mv= 15 I= 0.003 L= 8000 AE= 61'
inflow_values='kh= 1 kv= 1 Bm= 2 Bv= 2 Tm= 1 Mm= 40 Mv= 20 I= 0.001 L= 2000 AE= 10'
channel_2=()
for kv in kh:3.15 kv:8.4 Bm:8.4 Bv:84 Tm:1.575 Mm:31.5 Mv:15.75 I:0.00315 L:8400 AE:64.05; do
  channel_2+=("channel of subbasin 2 ${kv%%:*} x 1.05 (${kv#*:}) => set_key example.ctl \"OL 2 \" ${kv%%:*} ${kv#*:}")
done
table_line='1 2000 20 1 min. and max. specific discharge (l/s/km2), table intervals, time sub-intervals'
table_settings=(
  "smallest specific discharge 1 -> 1.05 l/s/km2 => set_line example.ctl \"$table_line\" \"${table_line/#1 2000 20/1.05 2000 20}\""
  "largest specific discharge 2000 -> 2100 l/s/km2 => set_line example.ctl \"$table_line\" \"${table_line/#1 2000 20/1 2100 20}\""
  "table intervals 20 -> 21 => set_line example.ctl \"$table_line\" \"${table_line/#1 2000 20/1 2000 21}\""
)
# The ten values of the joined channel and of the inflow's, each by about 5 %.
joined=() inflow_1=()
for kv in kh:3.15 kv:8.4 Bm:8.4 Bv:84 Tm:1.575 Mm:31.5 Mv:15.75 I:0.00315 L:8400 AE:64.05; do
  joined+=("joined channel ${kv%%:*} x 1.05 (${kv#*:}) => set_key example.ctl \"SUMTRIB 1&2 \" ${kv%%:*} ${kv#*:}")
done
for kv in kh:1.05 kv:1.05 Bm:2.1 Bv:2.1 Tm:1.05 Mm:42 Mv:21 I:0.00105 L:2100 AE:10.5; do
  inflow_1+=("inflow channel ${kv%%:*} x 1.05 (${kv#*:}) => set_key example.ctl \"ZL 1 \" ${kv%%:*} ${kv#*:}")
done
# set_cell FILE ROW COLUMN VALUE: one cell of an ASCII grid (rows and
# columns from 1, below its six header lines).
set_cell() {
  awk -v r="$(($2 + 6))" -v c="$3" -v v="$4" 'NR == r { $c = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
# last_row FILE COLUMN VALUE: one river cell of the last row of a grid.
last_row() {
  awk -v c="$2" -v v="$3" 'NR == 16 { $c = v } { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}

changes_discharge_in_mm=(
  'unit 0 -> 2 (unknown measure) => set_line example.ctl "0 warnings of the interpolation" "2 warnings of the interpolation"'
  'outlet area factor F 1 -> 1.5 => set_line example.ctl "TG 3 (outlet) A= 114 F= 1" "TG 3 (outlet) A= 114 F= 1.5"'
  'outlet area factor F 1 -> 1.05 => set_line example.ctl "TG 3 (outlet) A= 114 F= 1" "TG 3 (outlet) A= 114 F= 1.05"'
  'outlet area A 114 -> 119.7 km2 (moves no byte, as the area a routed value is converted over is that of the zone grid'"'"'s cells, not the description'"'"'s A) => set_line example.ctl "TG 3 (outlet) A= 114 F= 1" "TG 3 (outlet) A= 119.7 F= 1"'
  'zone grid row 7, column 5 subbasin 3 -> 2 (passes rightly, as the check recomputes the outlet'"'"'s area and share from the changed zone grid and converts the release reservoir_1.txt holds; the other files moved are the example'"'"'s own, by subbasin) => set_cell zone.asc 7 5 2'
  'reservoir 1 release at 2e7 m3 231.48 -> 243.05 (passes rightly, as the check converts the changed release that reservoir_1.txt holds, and the rule of the release is the reservoir modes'"'"' concern) => set_line example.ctl "20000000 231.48" "20000000 243.05"'
)
changes_observed_substituted=(
  'observed discharges x 1.5 => scale_column observed.dat 5 1.5'
  'flow control 2 -> 1 (no substitution) => set_first_value routing_model example.ctl 1'
  'channel of subbasin 2 kh 3 -> 6 h => set_key example.ctl "OL 2 " kh 6'
  'observed discharges x 1.05 => scale_column observed.dat 5 1.05'
  'observed discharge of 2 January 1.272 -> 1.336 => sed -i "s/^2012 1 2 0 1.272$/2012 1 2 0 1.336/" observed.dat && grep -q " 1.336$" observed.dat'
  "${channel_2[@]}"
  'constant inflow 0.5 -> 0.525 m3/s => set_line example.ctl "ZL 1 Q= constant 0.5 $inflow_values" "ZL 1 Q= constant 0.525 $inflow_values"'
  "${table_settings[@]}"
  'outlet area factor F 1 -> 1.05 (moves no byte, the factor scales the channel'"'"'s share of the outlet'"'"'s area and divides the area its outflow is converted over, so it cancels) => set_line example.ctl "TG 3 (outlet) A= 114 F= 1" "TG 3 (outlet) A= 114 F= 1.05"'
)
changes_channels_joined_at_start=(
  'joined channel Bm 8 -> 12 => set_key example.ctl "SUMTRIB 1&2 " Bm 12'
  'joined channel Mm 30 -> 20 => set_key example.ctl "SUMTRIB 1&2 " Mm 20'
  'joined channel I 0.003 -> 0.006 => set_key example.ctl "SUMTRIB 1&2 " I 0.006'
  'joined channel kh 3 -> 6 => set_key example.ctl "SUMTRIB 1&2 " kh 6'
  'joined channel AE 61 -> 90 => set_key example.ctl "SUMTRIB 1&2 " AE 90'
  'joined channel kv 8 -> 16 => set_key example.ctl "SUMTRIB 1&2 " kv 16'
  'joined channel Bv 80 -> 40 => set_key example.ctl "SUMTRIB 1&2 " Bv 40'
  'joined channel Tm 1.5 -> 1.0 => set_key example.ctl "SUMTRIB 1&2 " Tm 1.0'
  'joined channel Mv 15 -> 25 => set_key example.ctl "SUMTRIB 1&2 " Mv 25'
  'joined channel L 8000 -> 16000 => set_key example.ctl "SUMTRIB 1&2 " L 16000'
  "${joined[@]}"
  "${table_settings[@]}"
  'zone grid row 2, column 4 subbasin 1 -> 2 (passes rightly, as the check recomputes the shares from the changed zone grid; the other files moved are the example'"'"'s own, by subbasin) => set_cell zone.asc 2 4 2'
)
changes_inflow_external=(
  'the file'"'"'s discharges x 1.5 => scale_column inflow_1.txt 5 1.5'
  'inflow channel kh 1 -> 3 h => set_key example.ctl "ZL 1 " kh 3'
  'inflow channel kv 1 -> 3 h => set_key example.ctl "ZL 1 " kv 3'
  'inflow channel Bm 2 -> 4 => set_key example.ctl "ZL 1 " Bm 4'
  'inflow channel Mm 40 -> 20 => set_key example.ctl "ZL 1 " Mm 20'
  'inflow channel I 0.001 -> 0.002 => set_key example.ctl "ZL 1 " I 0.002'
  'inflow channel L 2000 -> 200000 => set_key example.ctl "ZL 1 " L 200000'
  'inflow channel AE 10 -> 20 => set_key example.ctl "ZL 1 " AE 20'
  'inflow channel Bv 2 -> 4 => set_key example.ctl "ZL 1 " Bv 4'
  'inflow channel Tm 1 -> 0.5 => set_key example.ctl "ZL 1 " Tm 0.5'
  'inflow channel Mv 20 -> 10 => set_key example.ctl "ZL 1 " Mv 10'
  "${inflow_1[@]}"
  'the file'"'"'s discharges x 1.05 => scale_column inflow_1.txt 5 1.05'
  'the file'"'"'s discharge of 2 January 3.5 -> 3.675 m3/s => set_line inflow_1.txt "2012 1 2 0 3.5 7" "2012 1 2 0 3.675 7"'
  'the file'"'"'s chloride of 2 January 7 -> 7.35 (passes rightly, as the chloride is a tracer the inflow carries, not the discharge its channel routes; the files moved hold the tracer alone, the water columns of reservoir_1.txt and abstraction_7.txt and the volumes of the state are unchanged) => set_line inflow_1.txt "2012 1 2 0 3.5 7" "2012 1 2 0 3.5 7.35"'
)
changes_abstraction_intern=(
  'threshold 0.1 -> 0.05 m3/s (moves no byte, as the maximum 0.5 m3/s binds at the 3 m3/s and more that reservoir 1 offers) => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.05 0.3 0.5 m3/s)"'
  'threshold 0.1 -> 57 m3/s => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 57 0.3 0.5 m3/s)"'
  'share 0.3 -> 0.2 (moves no byte, as the maximum binds) => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.2 0.5 m3/s)"'
  'share 0.3 -> 0.005 => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.005 0.5 m3/s)"'
  'maximum 0.5 -> 0.3 m3/s => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.3 0.3 m3/s)"'
  'threshold 0.1 -> 0.105 m3/s (moves no byte, as the maximum binds) => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.105 0.3 0.5 m3/s)"'
  'share 0.3 -> 0.315 (moves no byte, as the maximum binds) => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.315 0.5 m3/s)"'
  'share 0.3 -> 0.285 (moves no byte, as the maximum binds, 0.285 of the 3 m3/s and more above the threshold being above 0.5 m3/s) => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.285 0.5 m3/s)"'
  'maximum 0.5 -> 0.525 m3/s => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.3 0.525 m3/s)"'
  'maximum 0.5 -> 0.475 m3/s => set_line example.ctl "AL 2 (modus = intern) 0.1 0.3 0.5 m3/s)" "AL 2 (modus = intern) 0.1 0.3 0.475 m3/s)"'
)
changes_abstraction_extern_in_mm=(
  'maximum 0.4 -> 0.6 mm => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.6 mm)"'
  'share 0.3 -> 0.15 => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.2 0.15 0.4 mm)"'
  'threshold 0.2 -> 2 mm => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 2 0.3 0.4 mm)"'
  'maximum 0.4 -> 0.42 mm => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.42 mm)"'
  'maximum 0.4 -> 0.38 mm => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.38 mm)"'
  'share 0.3 -> 0.315 (moves no byte, as the maximum binds, 30 % and more of the 2.3 mm a day and more that reservoir 1 offers above the threshold being above 0.4 mm) => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.2 0.315 0.4 mm)"'
  'share 0.3 -> 0.285 (moves no byte, as the maximum binds, 28.5 % of the 2.3 mm a day and more that reservoir 1 offers above the threshold being above 0.4 mm) => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.2 0.285 0.4 mm)"'
  'threshold 0.2 -> 0.21 mm (moves no byte, as the maximum binds, 30 % of the 2.3 mm a day and more that reservoir 1 offers above 0.21 mm being above 0.4 mm) => set_line example.ctl "AL 7 (modus = extern) abstraction_7.txt 0.2 0.3 0.4 mm)" "AL 7 (modus = extern) abstraction_7.txt 0.21 0.3 0.4 mm)"'
  'outlet area A 114 -> 119.7 km2 => set_line example.ctl "TG 3 (outlet) A= 114 F= 1" "TG 3 (outlet) A= 119.7 F= 1"'
  'zone grid row 10, column 11 (subbasin 3) 3 -> no data => set_cell zone.asc 10 11 -9999'
)
changes_abstraction_from_file=(
  'the series'"'"' values x 2 => scale_column abstraction_series.txt 6 2'
  'value column 1 -> 0 => sed -i "s/column = 1 table/column = 0 table/" example.ctl && grep -q "column = 0 table" example.ctl'
  'the series'"'"' value of 2 January 0.2 -> 0.21 m3/s => set_line abstraction_series.txt "2012 1 2 0 9 0.2" "2012 1 2 0 9 0.21"'
  'the series'"'"' column 0 of 2 January 9 -> 9.45 (moves no byte, as the mode reads value column 1 alone) => set_line abstraction_series.txt "2012 1 2 0 9 0.2" "2012 1 2 0 9.45 0.2"'
)
changes_abstraction_intern_with_rule=(
  'rule at no water 0.1 -> 0.2 m3/s => set_line example.ctl "0 0.1" "0 0.2"'
  'rule at 100 m3/s 2 -> 3 m3/s => set_line example.ctl "100 2" "100 3"'
  'rule key 100 -> 50 m3/s => set_line example.ctl "100 2" "50 2"'
  'rule at no water 0.1 -> 0.105 m3/s => set_line example.ctl "0 0.1" "0 0.105"'
  'rule at 100 m3/s 2 -> 2.1 m3/s => set_line example.ctl "100 2" "100 2.1"'
  'rule key 100 -> 105 m3/s => set_line example.ctl "100 2" "105 2"'
)
changes_abstraction_extern_with_rule=(
  'second season from day 180 -> 90 => set_line example.ctl "2 1 180" "2 1 90"'
  'first season at no flow 0.1 -> 0.3 => set_line example.ctl "0 0.1 0.2" "0 0.3 0.2"'
  'first season at 100 m3/s 1.1 -> 2.1 => set_line example.ctl "100 1.1 1.2" "100 2.1 1.2"'
  'second season at no flow 0.2 -> 0.6 => set_line example.ctl "0 0.1 0.2" "0 0.1 0.6"'
  'second season at 100 m3/s 1.2 -> 2.2 => set_line example.ctl "100 1.1 1.2" "100 1.1 2.2"'
  'second season from day 180 -> 189 => set_line example.ctl "2 1 180" "2 1 189"'
  'second season from day 180 -> 171 => set_line example.ctl "2 1 180" "2 1 171"'
  'first season from day 1 -> 2 => set_line example.ctl "2 1 180" "2 2 180"'
  'first season at no flow 0.1 -> 0.105 => set_line example.ctl "0 0.1 0.2" "0 0.105 0.2"'
  'second season at no flow 0.2 -> 0.21 => set_line example.ctl "0 0.1 0.2" "0 0.1 0.21"'
  'first season at 100 m3/s 1.1 -> 1.155 => set_line example.ctl "100 1.1 1.2" "100 1.155 1.2"'
  'second season at 100 m3/s 1.2 -> 1.26 => set_line example.ctl "100 1.1 1.2" "100 1.1 1.26"'
  'flow key 100 -> 105 m3/s => set_line example.ctl "100 1.1 1.2" "105 1.1 1.2"'
)
changes_abstraction_from_reservoir=(
  'rate at 1e7 m3 2 -> 4 m3/s => set_line example.ctl "10000000 2" "10000000 4"'
  'weekdays 712 -> 71 => set_line example.ctl "WeekDays = 712" "WeekDays = 71"'
  'start hour 0 -> 1 => set_line example.ctl "start_hour = 0" "start_hour = 1"'
  'rate at no volume 0 -> 1 m3/s => rule_line abstraction_rule_abstraction_2 "0 0" "0 1"'
  'stop hour 23 -> 12 (moves no byte, the hour of the daily steps, 0, lies within 0 to 12 as within 0 to 23) => set_line example.ctl "stop_hour = 23" "stop_hour = 12"'
  'rate at 1e7 m3 2 -> 2.1 m3/s => set_line example.ctl "10000000 2" "10000000 2.1"'
  'key 1e7 -> 1.05e7 m3 => set_line example.ctl "10000000 2" "10500000 2"'
  'rate at no volume 0 -> 0.1 m3/s => rule_line abstraction_rule_abstraction_2 "0 0" "0 0.1"'
  'weekdays 712 -> 12 (no Sunday) => set_line example.ctl "WeekDays = 712" "WeekDays = 12"'
  'weekdays 712 -> 7123 (moves no byte, as none of the four steps falls on a Wednesday) => set_line example.ctl "WeekDays = 712" "WeekDays = 7123"'
  'stop hour 23 -> 0 (moves no byte, the hour of the daily steps, 0, lies within 0 to 0) => set_line example.ctl "stop_hour = 23" "stop_hour = 0"'
  'reservoir 1 V0 5e6 -> 5.25e6 m3 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
)
changes_reservoir_seasons=(
  'second key day 3 -> 5 => set_line example.ctl "2 1 3" "2 1 5"'
  'first season at 2e7 m3 400 -> 300 => set_line example.ctl "20000000 400 0" "20000000 300 0"'
  'second season at 2e7 m3 0 -> 200 => set_line example.ctl "20000000 400 0" "20000000 400 200"'
  'both seasons at no volume 0 -> 50 => set_line example.ctl "0 0 0" "0 50 50"'
  'second key day 3 -> 4 => set_line example.ctl "2 1 3" "2 1 4"'
  'first key day 1 -> 2 => set_line example.ctl "2 1 3" "2 2 3"'
  'first season at 2e7 m3 400 -> 420 => set_line example.ctl "20000000 400 0" "20000000 420 0"'
  'first season at 2e7 m3 400 -> 380 => set_line example.ctl "20000000 400 0" "20000000 380 0"'
  'second season at 2e7 m3 0 -> 20 => set_line example.ctl "20000000 400 0" "20000000 400 20"'
  'key 2e7 -> 2.1e7 m3 => set_line example.ctl "20000000 400 0" "21000000 400 0"'
  'first season at no volume 0 -> 20 => set_line example.ctl "0 0 0" "0 20 0"'
  'V0 5e6 -> 5.25e6 m3 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
)
changes_reservoir_weekday_hours=(
  'weekdays 12 -> 123 (moves no byte, as none of the four steps falls on a Wednesday) => set_line example.ctl "WeekDays = 12" "WeekDays = 123"'
  'weekdays 12 -> 2 => set_line example.ctl "WeekDays = 12" "WeekDays = 2"'
  'start hour 0 -> 1 => set_line example.ctl "start_hour = 0" "start_hour = 1"'
  'release at 2e7 m3 231.48 -> 150 => set_line example.ctl "20000000 231.48" "20000000 150"'
  'stop hour 12 -> 6 (moves no byte, the hour of the daily steps, 0, lies within 0 to 6 as within 0 to 12) => set_line example.ctl "stop_hour = 12" "stop_hour = 6"'
  'release at no volume 0 -> 50 => set_line example.ctl "0 0" "0 50"'
  'weekdays 12 -> 1 => set_line example.ctl "WeekDays = 12" "WeekDays = 1"'
  'weekdays 12 -> 21 (moves no byte, the digits are a set) => set_line example.ctl "WeekDays = 12" "WeekDays = 21"'
  'stop hour 12 -> 0 (moves no byte, the hour of the daily steps, 0, lies within 0 to 0) => set_line example.ctl "stop_hour = 12" "stop_hour = 0"'
  'release at 2e7 m3 231.48 -> 243.05 => set_line example.ctl "20000000 231.48" "20000000 243.05"'
  'key 2e7 -> 2.1e7 m3 => set_line example.ctl "20000000 231.48" "21000000 231.48"'
  'release at no volume 0 -> 10 => set_line example.ctl "0 0" "0 10"'
  'V0 5e6 -> 5.25e6 m3 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
)
changes_reservoir_target_cap=(
  'cap 2.5 -> 1.5 => set_line example.ctl "TargetCap = 2.5" "TargetCap = 1.5"'
  'release at 2e7 m3 231.48 -> 5 (below the cap) => set_line example.ctl "20000000 231.48" "20000000 5"'
  'release at no volume 0 -> 50 (moves no byte, the table gives 58 m3/s and more at the volumes of these days either way, far above the cap of 2.5 m3/s) => set_line example.ctl "0 0" "0 50"'
  'cap 2.5 -> 2.625 => set_line example.ctl "TargetCap = 2.5" "TargetCap = 2.625"'
  'release at 2e7 m3 231.48 -> 243.05 (moves no byte, the table gives some 60 m3/s at the volumes of these days, far above the cap) => set_line example.ctl "20000000 231.48" "20000000 243.05"'
  'last key 2e7 -> 2.1e7 m3 (moves no byte, the table gives some 55 m3/s at the volumes of these days, far above the cap) => set_line example.ctl "20000000 231.48" "21000000 231.48"'
  'V0 5e6 -> 5.25e6 m3 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
  'dTmin 600 -> 630 s (every sub-step releases the cap, the mean of 137 sub-steps differs from that of 144 in the last bit of a double, far below the six digits of the table, and moves only the sign of coefficients of variation of 0.0000 in the goodness of fit of discharge.stat) => set_line example.ctl "$sp1" "${sp1/dTmin = 600/dTmin = 630}"'
)
changes_reservoir_flow_indexed=(
  'middle row flow 10 -> 20 => set_line example.ctl "10 10000000" "20 10000000"'
  'middle row volume 1e7 -> 2e7 => set_line example.ctl "10 10000000" "10 20000000"'
  'index Flow -> Volume => set_line example.ctl "TableIndex = Flow" "TableIndex = Volume"'
  'last row flow 231.48 -> 300 (moves no byte, the volumes of these days, 3.6 to 5 million m3, stay within the first two rows) => set_line example.ctl "231.48 20000000" "300 20000000"'
  'first row volume 0 -> 5e6 => set_line example.ctl "0 0" "0 5000000"'
  'middle row flow 10 -> 10.5 => set_line example.ctl "10 10000000" "10.5 10000000"'
  'middle row volume 1e7 -> 1.05e7 => set_line example.ctl "10 10000000" "10 10500000"'
  'first row flow 0 -> 0.5 => set_line example.ctl "0 0" "0.5 0"'
  'first row volume 0 -> 5e5 => set_line example.ctl "0 0" "0 500000"'
  'last row flow 231.48 -> 243.05 (moves no byte, the volumes of these days stay within the first two rows) => set_line example.ctl "231.48 20000000" "243.05 20000000"'
  'V0 5e6 -> 5.25e6 m3 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
  'dTmin 600 -> 630 s => set_line example.ctl "$sp1" "${sp1/dTmin = 600/dTmin = 630}"'
)
changes_reservoir_spill=(
  'last key 1e6 -> 1e7 m3 => set_line example.ctl "1000000 0" "10000000 0"'
  'release at the last key 0 -> 5 (moves no byte, as above the last key a reservoir passes its inflow whatever the table) => set_line example.ctl "1000000 0" "1000000 5"'
  'release at no volume 0 -> 5 (moves no byte, the volume of these days, 4.9 million m3, stays above the last key, where the reservoir passes its inflow whatever the table) => set_line example.ctl "0 0" "0 5"'
  'last key 1e6 -> 1.05e6 m3 (moves no byte, the volume of these days, 4.9 million m3, stays above it) => set_line example.ctl "1000000 0" "1050000 0"'
  'V0 5e6 -> 5.25e6 m3 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
  'dTmin 600 -> 630 s (every sub-step passes its inflow on, the mean of 137 sub-steps differs from that of 144 in the last bit of a double, far below the six digits of the table, and moves only the sign of coefficients of variation of 0.0000 in the goodness of fit of discharge.stat) => set_line example.ctl "$sp1" "${sp1/dTmin = 600/dTmin = 630}"'
)
changes_reservoirs_in_series=(
  'reservoir 2 V0 1e6 -> 2e6 => set_line example.ctl "$sp2" "${sp2/V0 = 1000000/V0 = 2000000}"'
  'reservoir 2 release at 1e7 m3 50 -> 100 => set_line example.ctl "10000000 50" "10000000 100"'
  'reservoir 1 V0 5e6 -> 3e6 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 3000000}"'
  'reservoir 2 dTmin 600 -> 3600 s => set_line example.ctl "$sp2" "${sp2/dTmin = 600/dTmin = 3600}"'
  'reservoir 2 release at no volume 0 -> 5 => rule_line abstraction_rule_reservoir_2 "0 0" "0 5"'
  'reservoir 2 V0 1e6 -> 1.05e6 => set_line example.ctl "$sp2" "${sp2/V0 = 1000000/V0 = 1050000}"'
  'reservoir 2 release at 1e7 m3 50 -> 52.5 => set_line example.ctl "10000000 50" "10000000 52.5"'
  'reservoir 2 key 1e7 -> 1.05e7 m3 => set_line example.ctl "10000000 50" "10500000 50"'
  'reservoir 2 release at no volume 0 -> 2.5 => rule_line abstraction_rule_reservoir_2 "0 0" "0 2.5"'
  'reservoir 1 V0 5e6 -> 5.25e6 => set_line example.ctl "$sp1" "${sp1/V0 = 5000000/V0 = 5250000}"'
  'reservoir 1 release at 2e7 m3 231.48 -> 243.05 => set_line example.ctl "20000000 231.48" "20000000 243.05"'
  'reservoir 2 dTmin 600 -> 630 s => set_line example.ctl "$sp2" "${sp2/dTmin = 600/dTmin = 630}"'
)
# The lakes: the start volume, the open water's albedo and roughness (its
# evaporation) and the ponding depth that makes the lake's table (the rule of
# its release is the example's reservoir's).
lake_changes=(
  'open water albedo 0.08 -> 0.4 => set_line example.ctl "0.08 albedo of open water" "0.4 albedo of open water"'
  'open water z0 0.001 -> 0.05 m => set_line example.ctl "0.001 z0 of open water" "0.05 z0 of open water"'
  'lake ponding depth 1 -> 2 => lake_ponding 2'
  'open water albedo 0.08 -> 0.084 => set_line example.ctl "0.08 albedo of open water" "0.084 albedo of open water"'
  'open water z0 0.001 -> 0.00105 m => set_line example.ctl "0.001 z0 of open water" "0.00105 z0 of open water"'
  'lake ponding depth 1 -> 1.05 => lake_ponding 1.05'
  'lake bottom and ponding depth of row 7, column 6 (subbasin 3) 500 m and 1 -> 499.95 m and 1.05 (the ponding depth of one cell alone ends the run with exit code 213, as the cells of a lake must share their terrain plus ponding depth) => set_cell elevation.asc 7 6 499.95 && set_cell max_ponding.asc 7 6 1.05'
  'lake release at 2e7 m3 231.48 -> 243.05 => set_line example.ctl "20000000 231.48" "20000000 243.05"'
  'lake release at no volume 0 -> 0.5 => rule_line abstraction_rule_reservoir_1 "0 0" "0 0.5"'
  'lake dTmin 600 -> 630 s => set_line example.ctl "$lake_sp" "${lake_sp/dTmin = 600/dTmin = 630}"'
)
changes_lake=(
  'V0 2e6 -> 3e6 m3 => set_line example.ctl "$lake_sp" "${lake_sp/V0 = 2000000/V0 = 3000000}"'
  'V0 2e6 -> 2.1e6 m3 => set_line example.ctl "$lake_sp" "${lake_sp/V0 = 2000000/V0 = 2100000}"'
  "${lake_changes[@]}"
)
changes_lake_adjusting_grids=(
  'V0 2e6 -> 3e6 m3 => set_line example.ctl "$lake_sp" "${lake_sp/V0 = 2000000/V0 = 3000000}"'
  'V0 2e6 -> 2.1e6 m3 => set_line example.ctl "$lake_sp" "${lake_sp/V0 = 2000000/V0 = 2100000}"'
  "${lake_changes[@]:0:6}"
  'lake ponding depth of row 7, column 6 (subbasin 3) 1 -> 1.05 (initialization method 2 lowers each lake cell by its own ponding depth, so that the cells keep one surface; with its terrain lowered by 0.05 m as well, as in mode lake, the run ends with exit code 213) => set_cell max_ponding.asc 7 6 1.05'
  "${lake_changes[@]:7}"
)
changes_lake_state_from_grids=(
  'V0 2e6 -> 3e6 m3 (moves no byte, as the lake starts from its cells) => set_line example.ctl "$lake_sp" "${lake_sp/V0 = 2000000/V0 = 3000000}"'
  "${lake_changes[@]}"
)
changes_river_exchange_one_way=(
  'kolmation 1e-3 -> 2e-3 => sed -i "s/^kolmation.asc kolmation readcode = 0 defaultValue = 1e-3/kolmation.asc kolmation readcode = 0 defaultValue = 2e-3/" example.ctl && grep -q "defaultValue = 2e-3" example.ctl'
  'river depth 1.5 -> 1.2 m => sed -i "\$ s/1\.5/1.2/g" river_depth.asc'
  'ditch width 0.01 -> 0.02 m => awk "NR == 16 { \$11 = 0.02 } { print }" river_width.asc >w.new && mv w.new river_width.asc'
  'kolmation 1e-3 -> 1.05e-3 => sed -i "s/^kolmation.asc kolmation readcode = 0 defaultValue = 1e-3/kolmation.asc kolmation readcode = 0 defaultValue = 1.05e-3/" example.ctl && grep -q "defaultValue = 1.05e-3" example.ctl'
  'river depth 1.5 -> 1.575 m => sed -i "\$ s/1\.5/1.575/g" river_depth.asc'
  'river depth 1.5 -> 1.425 m => sed -i "\$ s/1\.5/1.425/g" river_depth.asc'
  'ditch width 0.01 -> 0.0105 m => last_row river_width.asc 11 0.0105'
  'river width 10 -> 10.5 m => awk "NR == 16 { for (c = 2; c <= 10; ++c) \$c = 10.5 } { print }" river_width.asc >w.new && mv w.new river_width.asc'
  'river depth of column 5 1.5 -> 1.575 m => last_row river_depth.asc 5 1.575'
  'river depth of column 3 1.5 -> 1.425 m => last_row river_depth.asc 3 1.425'
  'river depth of the ditch 1.5 -> 1.425 m => last_row river_depth.asc 11 1.425'
  'river width of column 6 10 -> 10.5 m => last_row river_width.asc 6 10.5'
  'river link of column 7 3 -> 1 (moves no byte, a link decides only which river a cell takes water from, and these cells take none) => last_row river_links.asc 7 1'
  'river width of column 3 (loam) 10 -> 10.5 m => last_row river_width.asc 3 10.5'
  'river width of column 9 10 -> 9.5 m => last_row river_width.asc 9 9.5'
  'river depth of column 8 1.5 -> 1.575 m => last_row river_depth.asc 8 1.575'
  'ditch width 0.01 -> 0.0095 m => last_row river_width.asc 11 0.0095'
  'river depth of the ditch 1.5 -> 1.575 m => last_row river_depth.asc 11 1.575'
  'river depth of column 2 (loam) 1.5 -> 1.425 m => last_row river_depth.asc 2 1.425'
  'river width of column 4 (loam) 10 -> 9.5 m (moves no byte of the run of days, as the soil'"'"'s yield limits both steps of the loam'"'"'s first day; the check fails rightly on the run in steps of 3 h, whose first step the leakage limits, 76.95 mm instead of 81) => last_row river_width.asc 4 9.5'
  'river width of column 10 10 -> 10.5 m => last_row river_width.asc 10 10.5'
  'river depth of column 10 1.5 -> 1.425 m => last_row river_depth.asc 10 1.425'
  'kolmation 1e-3 -> 0.95e-3 => sed -i "s/^kolmation.asc kolmation readcode = 0 defaultValue = 1e-3/kolmation.asc kolmation readcode = 0 defaultValue = 0.95e-3/" example.ctl && grep -q "defaultValue = 0.95e-3" example.ctl'
)
changes_river_exchange_two_way=(
  'kolmation 1e-3 -> 2e-3 (moves no byte, as the leakage through the bed is many times the river flow, which limits what the cells take) => sed -i "s/^kolmation.asc kolmation readcode = 0 defaultValue = 1e-3/kolmation.asc kolmation readcode = 0 defaultValue = 2e-3/" example.ctl && grep -q "defaultValue = 2e-3" example.ctl'
  'river depth 0.3 -> 0.6 m => sed -i "\$ s/0\.3/0.6/g" river_depth.asc'
  'river width 10 -> 5 m (moves the input grid alone, as the leakage through the bed stays many times the river flow, which limits what the cells take) => awk "NR == 16 { for (c = 2; c <= 11; ++c) \$c = 5 } { print }" river_width.asc >w.new && mv w.new river_width.asc'
  'kolmation 1e-3 -> 1.05e-3 (moves no byte, as the leakage through the bed is many times the river flow, which limits what the cells take) => sed -i "s/^kolmation.asc kolmation readcode = 0 defaultValue = 1e-3/kolmation.asc kolmation readcode = 0 defaultValue = 1.05e-3/" example.ctl && grep -q "defaultValue = 1.05e-3" example.ctl'
  'river depth 0.3 -> 0.315 m => sed -i "\$ s/0\.3/0.315/g" river_depth.asc'
  'river width 10 -> 10.5 m (moves no byte, the leakage through the bed stays many times the river flow, which limits what the cells take) => awk "NR == 16 { for (c = 2; c <= 11; ++c) \$c = 10.5 } { print }" river_width.asc >w.new && mv w.new river_width.asc'
  'river depth of column 5 0.3 -> 0.315 m => last_row river_depth.asc 5 0.315'
  'river width of column 5 10 -> 10.5 m (moves no byte, as the width of all rivers) => last_row river_width.asc 5 10.5'
  'river link of column 11 2 -> 1 (the dry river) => last_row river_links.asc 11 1'
  'river link of column 3 1 -> 2 => last_row river_links.asc 3 2'
  'river depth of column 6 0.3 -> 0.315 m => last_row river_depth.asc 6 0.315'
  'river depth of column 8 0.3 -> 0.315 m => last_row river_depth.asc 8 0.315'
  'river depth of column 5 0.3 -> 0.285 m (moves no byte, the bed stays in layer 2 and the river flow, not the leakage, limits what the cell takes) => last_row river_depth.asc 5 0.285'
  'river depth of column 6 0.3 -> 0.285 m (moves no byte, as that of column 5) => last_row river_depth.asc 6 0.285'
  'river width of column 6 10 -> 9.5 m (moves no byte, the leakage through the bed stays many times the river flow, which limits what the cell takes, and the river'"'"'s water depth leaves the layers above the bed out of reach) => last_row river_width.asc 6 9.5'
  'river depth of column 7 0.3 -> 0.315 m => last_row river_depth.asc 7 0.315'
  'river depth of column 11 0.3 -> 0.315 m => last_row river_depth.asc 11 0.315'
  'river depth of column 9 0.3 -> 0.315 m => last_row river_depth.asc 9 0.315'
  'river depth of column 10 0.3 -> 0.315 m => last_row river_depth.asc 10 0.315'
  'river width of column 11 10 -> 10.5 m (moves no byte, as the width of all rivers) => last_row river_width.asc 11 10.5'
)
no_changes_routing_off='the routing off has no value of its own: its check asks that nothing is routed'
