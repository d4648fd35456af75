# The output options that the other groups leave at the example's values:
# the writecode digits (what each writes and when), binary float grids, and
# the folder the grids, stacks and state of a run are read from.
#
# The writecode modes give the six interpolated weather grids one writecode
# each and compare every file written with the step grids of a reference run
# of the same mode in which those grids are written every step (writecode 2).
# One mode runs two steps a day across the end of January, the other one step
# a day across the end of 2011, so that the moments of a day, a month and a
# year fall inside the four days; the weather files are stamped anew for it.
modes=(writecodes_twice_a_day_over_a_month_end writecodes_over_a_year_end
  vegetation_period_written_and_restarted_on_new_year float_grids state_from_another_folder)
sibling_writecodes_twice_a_day_over_a_month_end=writecodes_over_a_year_end
sibling_writecodes_over_a_year_end=writecodes_twice_a_day_over_a_month_end
sibling_vegetation_period_written_and_restarted_on_new_year=writecodes_over_a_year_end
sibling_float_grids=state_from_another_folder
sibling_state_from_another_folder=float_grids

# Helpers ----------------------------------------------------------------------
source "$here/weather_stamps.sh" # restamp_weather
# model_time FILE START_HOUR DAY MONTH YEAR END_HOUR DAY MONTH YEAR
model_time() {
  replace_section model_time "$1" <<EOF
$2 starting hour
$3 starting day
$4 starting month
$5 starting year
$6 end hour
$7 end day
$8 end month
$9 end year
EOF
}
# The weather grids and the writecode each gets; the digits are read from
# the right: units (the grid itself), tens (period aggregate), hundreds
# (minimum or maximum), thousands (vegetation period).
weather_writecodes=(temperature:1241 air_humidity:2184 global_radiation:35 wind_speed:76
  sunshine_duration:67 air_pressure:8)
# set_weather_writecodes FILE [CODE]: the result grid of every weather
# variable above gets its writecode (or CODE for all of them).
set_weather_writecodes() { set_writecodes "$1" "${2:-}" "${weather_writecodes[@]}"; }
# set_writecodes FILE CODE NAME:CODE...: the result grid of each weather
# variable named gets its writecode (or CODE for all of them, when not empty).
set_writecodes() {
  local file=$1 all=$2 pair name code
  shift 2
  for pair in "$@"; do
    name=${pair%%:*} code=${all:-${pair#*:}}
    grep -q -x "$name.asc result grid" "$file" || { mode_fail "no result grid $name.asc in $file"; return 1; }
    sed -i "/^$name.asc result grid\$/ { n; s/^[0-9]* grid write code.*/$code grid write code/ }" "$file" || return 1
  done
}
# vegetation_days FILE WRITE: the balance vegetation period of the land-use
# table is written on the day of the year WRITE. It restarts on 1 January:
# the first entry, the grass of the one-line form, gives the table its reset
# day 1, and both entries of the first land-use layer (forest and wheat)
# restart their count of steps in the period then too.
vegetation_days() {
  sed -i -e "s/^30 deciduous_forest { method = DynamicPhenology_1;\$/& JDVegetationResetForBalance = 1; JDVegetationWriteForBalance = $2;/" \
    -e "s/^40 winter_wheat { method = VariableDayCount;\$/& JDVegetationResetForBalance = 1;/" "$1" &&
    [ "$(grep -c "JDVegetationResetForBalance = 1;" "$1")" -eq 2 ] || mode_fail "no vegetation days set in $1"
}

# Writecodes -------------------------------------------------------------------
# Two steps a day from 30 January 0 h to 2 February 0 h (the run ends in the
# middle of a day): the day's moments fall on the 12 h steps, the month's on
# 31 January; the vegetation period (from the start) is written on 1 February.
mode_writecodes_twice_a_day_over_a_month_end() {
  restamp_weather "2012-01-30 00" 12 &&
    model_time "$1" 0 30 1 2012 0 2 2 2012 &&
    sed -i -e 's/^1440 time interval in minutes/720 time interval in minutes/' \
      -e 's/^1440 minutes from the time stamp/720 minutes from the time stamp/' "$1" &&
    vegetation_days "$1" 32 && set_weather_writecodes "$1"
}
# One step a day from 30 December 2011 to 2 January 2012: the month's and the
# year's moments fall on 31 December; the vegetation period restarts on 1
# January and is written on 2 January.
mode_writecodes_over_a_year_end() {
  restamp_weather "2011-12-30 00" 24 &&
    model_time "$1" 0 30 12 2011 0 2 1 2012 &&
    vegetation_days "$1" 2 && set_weather_writecodes "$1"
}
# One step a day from 30 December 2011 to 2 January 2012, the vegetation
# period written and restarted on 1 January: the file of 1 January holds 30
# December to 1 January, and the period after it begins on 2 January. Two
# sums and a mean: the mean divides by the three days of the period written
# (its duration restarts after the day, as the sum does), not by 1 January
# alone.
vegetation_writecodes=(temperature:1000 global_radiation:1001 air_humidity:2000)
mode_vegetation_period_written_and_restarted_on_new_year() {
  restamp_weather "2011-12-30 00" 24 &&
    model_time "$1" 0 30 12 2011 0 2 1 2012 &&
    vegetation_days "$1" 1 && set_writecodes "$1" "" "${vegetation_writecodes[@]}"
}
every_step_vegetation_period_written_and_restarted_on_new_year() {
  mode_vegetation_period_written_and_restarted_on_new_year "$1" &&
    set_writecodes "$1" 2 "${vegetation_writecodes[@]}"
}
every_step_writecodes_twice_a_day_over_a_month_end() {
  mode_writecodes_twice_a_day_over_a_month_end "$1" && set_weather_writecodes "$1" 2
}
every_step_writecodes_over_a_year_end() {
  mode_writecodes_over_a_year_end "$1" && set_weather_writecodes "$1" 2
}
# check_writecodes MODE [NAME:CODE...]: every file of the weather grids (of
# those named, else of all above) is the one its writecode names, at its
# moments, with the values of the reference run's step grids
# (tests/app/modes/writecode_files.py).
check_writecodes() {
  local ref out mode=$1
  shift
  [ $# -gt 0 ] || set -- "${weather_writecodes[@]}"
  ref=$(reference_run "every_step_$mode" "every_step_$mode") || return 1
  out=$(python3 "$here/modes/writecode_files.py" "$ref" . "$@" 2>&1) ||
    mode_fail "$(head -n 5 <<<"$out")"
}
check_writecodes_twice_a_day_over_a_month_end() {
  check_writecodes writecodes_twice_a_day_over_a_month_end
}
check_writecodes_over_a_year_end() { check_writecodes writecodes_over_a_year_end; }
check_vegetation_period_written_and_restarted_on_new_year() {
  check_writecodes vegetation_period_written_and_restarted_on_new_year "${vegetation_writecodes[@]}"
}

# Binary float grids -------------------------------------------------------------
# Both grid switches 0: every grid and stack is written as binary floats.
mode_float_grids() { set_line "$1" 'WriteDoubleGrids = 1' 'WriteDoubleGrids = 0'; }
# Every binary grid and stack of the plain example (binary doubles) is here
# as floats, each value the double rounded to the nearest float.
check_float_grids() {
  local ref out
  ref=$(plain_reference) || return 1
  out=$(python3 "$here/modes/float_files.py" "$ref" . 2>&1) || mode_fail "$(head -n 5 <<<"$out")"
}

# The state read from another folder ---------------------------------------------
# state_writecodes FILE: the grids and stacks of the state that the modules
# read back are written at the end of the run.
state_writecodes() {
  sed -i -e '/^snow_days.asc grid of/ { n; s/^10 its writecode.*/13 its writecode: the sum over the run and the grid at the end/ }' \
    -e '/^snow_age.asc snow age grid$/ { n; s/^0 its writecode$/3 its writecode/ }' \
    -e 's/^0 write code interception storage grid$/3 write code interception storage grid/' \
    -e '/^siltingup_disposition.asc file/ { n; s/^50 its writecode: run mean$/53 its writecode: run mean and the grid at the end/ }' \
    -e 's/^surface_storage.asc SurfStorSiltingUp readcode = 0 \(.*\)$/surface_storage.asc SurfStorSiltingUp readcode = 0 \1 writecode = 3/' \
    "$1" &&
    awk '/^\[/ { soil = ($1 == "[unsatzon_model]" || $1 == "[heat_transfer]") }
         soil && state { sub(/^0 its writecode.*/, "3 its writecode: at the end"); state = 0 }
         soil && $1 ~ /^(geodetic_heads|hydraulic_heads|theta|soil_temperature)\.stack$|^(groundwater_distance|groundwater_level|theta_in_groundwater_level|baseflow|ponding)\.asc$/ { state = 1 }
         { print }' "$1" >"$1.new" && mv "$1.new" "$1"
}
first_two_days() { state_writecodes "$1" && set_line "$1" '4 end day' '2 end day'; }
# The example continued on 3 January from the state of its first two days,
# with every grid, stack and state file read from a folder beside the run's:
# the run's own folder holds no grid and no state, only the weather files.
mode_state_from_another_folder() {
  local first folder n
  first=$(reference_run first_two_days first_two_days) || return 1
  folder=$(cd .. && pwd)/initial_state
  rm -rf "$folder" && mkdir "$folder" && mv -- *.asc "$folder"/ &&
    (cd "$first" && ls | grep -v -E "$per_process|\.(dat|section|ctl)\$|^done\$" | xargs cp -n -t "$folder") || return 1
  state_writecodes "$1" &&
    set_line "$1" '1 starting day' '3 starting day' && set_line "$1" '4 end day' '6 end day' &&
    set_line "$1" 'WriteDoubleGrids = 1' "$(printf 'WriteDoubleGrids = 1\nInitialStateDirectory = %s/' "$folder")" &&
    sed -i -e 's/^\(surface_storage.asc SurfStorSiltingUp\) readcode = 0 /\1 readcode = 1 /' \
      -e 's/^0 readgrid: 1 reads/1 readgrid: 1 reads/' \
      -e 's/^0 readgrid parameter (0: the stores start empty)$/1 readgrid parameter/' \
      -e 's/^0 read the state grids (0: they start from 0)$/1 read the state grids/' \
      -e 's/^0 readgrids (0: the initial state is computed from ini_gw_level)$/1 readgrids/' \
      -e 's/^0 readgrids (0: start from the computed flow-time zones)$/1 readgrids/' \
      -e "s/^0 grid read parameter (0: heads from the soil-water module's groundwater table)\$/1 grid read parameter/" "$1" || return 1
  n=$(grep -c -E '^1 (readgrids?|readgrid parameter|read the state grids|grid read parameter)( |:|$)|readcode = 1 ' "$1")
  [ "$n" -ge 7 ] || mode_fail "only $n read switches of $1 set"
}
# The example's first six days in one run, which writes at its end the
# state that this mode's run writes at its end.
six_days() { state_writecodes "$1" && set_line "$1" '4 end day' '6 end day'; }
# No grid lies in the run's folder, nothing was written for 1 or 2 January,
# and every file is that of the example's six days in one run: the rows of
# 3 to 6 January in the tables, and byte for byte the grids of every step of
# those days and what the run leaves at its end, the state grids and stacks
# and the state file. Sums, means and extremes over a run and the work per
# cell cover the run alone and are left out, as are the example's inputs
# that the long run holds in its folder.
check_state_from_another_folder() {
  local ref message
  ref=$(reference_run six_days six_days) || return 1
  [ ! -e zone.asc ] || { mode_fail "zone.asc lies in the run's folder"; return 1; }
  ! ls | grep -q -E '_2012010[12]\.[0-9]{3}$' || { mode_fail "grids of 1 or 2 January were written"; return 1; }
  message=$(python3 - "$ref" "$examples" "$per_process" "$one_leg_only" 2>&1 <<'PY'
import os, re, sys
ref, examples = sys.argv[1], sys.argv[2]
left_out = [re.compile(p) for p in sys.argv[3:]] + [re.compile(r".*\.(dat|section|ctl)|done|.*_2012010[12]\.[0-9]{3}")]
days = re.compile(rb"^2012\t ?1\t ?[3-6]\t.*$", re.MULTILINE)
def read(folder, name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except OSError:
        return None
compared = 0
for name in sorted(os.listdir(ref)):
    long_run = read(ref, name)
    if any(p.fullmatch(name) for p in left_out) or long_run is None or long_run == read(examples, name):
        continue
    own = read(".", name)
    if own is None:
        sys.exit("the run writes no %s" % name)
    if re.search(rb"^2012\t", long_run, re.MULTILINE):
        if own[:own.find(b"\n2012\t")] != long_run[:long_run.find(b"\n2012\t")] or days.findall(own) != days.findall(long_run):
            sys.exit("the rows of 3 to 6 January of %s are not those of the six days in one run" % name)
    elif own != long_run:
        sys.exit("%s is not that of the six days in one run" % name)
    compared += 1
if compared < 100:
    sys.exit("only %d files to compare" % compared)
PY
  ) || mode_fail "$message"
}

# The writecode modes run across a month and a year end, which their checks
# need. The run of two steps a day is split at 0 h of 1 February (its third
# day), so that a run of steps shorter than a day is continued across a
# month end; the daily runs across a year's end spare their legs, which
# that split stands for. The state read from another folder is itself the
# second leg of a continued run.
continue_skip_writecodes_over_a_year_end="a daily run across a period's end, as the run of two steps a day continued on 1 February"
continue_skip_vegetation_period_written_and_restarted_on_new_year="a daily run across a period's end, as the run of two steps a day continued on 1 February"
continue_skip_state_from_another_folder="it is itself the second leg of a continued run, checked against the long run"
