# Continued runs of the mode matrix (sourced by mode_matrix.sh): the mode's
# runs of its days (the example's four, or the mode's own model time) write
# their state at the end, and the days run once more as two legs split at
# 0 h of the third day, the second continued from the first's state with
# every read switch on (state_legs.sh). Every file of the second leg is
# compared with the one-process run of all days (the long run): the rows of
# the second leg's days in tables, everything else whole. Sums, means and
# extremes over a run and the work per cell cover each leg alone and are not
# compared. Every second mode of a group
# continues under three processes of two threads after one process; the
# others, and the modes of one process, under one process.
# A group declares beside a mode:
#   continue_excludes_NAME='REGEX'  the files the program by design does not
#       carry through its state for this mode (a comment says why); they are
#       left out of the comparison, and nothing else is.
#   continue_status_NAME=N  the status the second leg must end with (default:
#       the mode's status); a second leg that must fail is not compared.
#   second_leg_NAME CONTROL  a function that changes the second leg's control
#       file after the read switches are set (a mode of how a run goes on).
#   continue_skip_NAME='WHY'  the mode is not split; the run says so and why.
#   continue_zero_state_NAME='MODULE: WHY; ...'  the modules whose state is
#       zero everywhere at the split in this mode, each with the reason.
# The state a comparison can test: between the legs, the frame notes the grid
# and stack files whose every value is zero; the second leg's log names the
# state grids each module reads back ("<module> reads its state back from
# <file>"). A module all of whose grids read back are zero would pass the
# comparison with its read switch broken (a state started afresh is zero as
# well): the comparison is refused unless the mode declares that module in
# continue_zero_state_NAME, and the run reports each declared one. A
# declaration whose module holds a value at the split, or reads no grid back,
# is refused too (zero_state.py).
# TAVRO_MODE_CONTINUE=0 leaves the continued runs out.
source "$here/state_legs.sh"

continued_runs_on() { [ "${TAVRO_MODE_CONTINUE:-1}" != 0 ] && [ -z "$(mode_setting continue_skip)" ]; }

# Files that cover one leg alone, besides those that differ between process
# counts.
one_leg_only='^(work_per_cell\.asc|.*\.(sum|mit|min|max))$'

# prepare_continued DIR: the control files of the legs in DIR/legs, a copy of
# the mode's run directory DIR/np1 (before it ran); DIR/np1 then runs the four
# days in one run that writes its state, the long run, and DIR/long names it.
prepare_continued() {
  local dir=$1 why
  continued_runs_on || return 0
  mkdir -p "$dir/legs" && cp -r "$dir/np1/." "$dir/legs/" || return 1
  why=$(cd "$dir/legs" && state_legs example.ctl 1) || { mode_fail "$why"; return 1; }
  if declare -F "second_leg_$current" >/dev/null; then
    (cd "$dir/legs" && "second_leg_$current" second.ctl) || return 1
  fi
  # The state is written in binary doubles: a mode of other grid files runs
  # its four days once more for the comparison, in DIR/long.
  if grep -q -x -E 'WriteAsciiGrids = 1|WriteDoubleGrids = 0' "$dir/np1/example.ctl"; then
    mkdir -p "$dir/long" && cp -r "$dir/np1/." "$dir/long/" && mv "$dir/legs/long.ctl" "$dir/long/example.ctl"
  else
    mv "$dir/legs/long.ctl" "$dir/np1/example.ctl" && ln -s np1 "$dir/long"
  fi
}

# np1_is_long_run: the current mode's one-process run is its long run.
np1_is_long_run() { [ -L "$work/$current/long" ]; }
# as_long_run CONTROL: CONTROL, in the current directory, writes the state at
# its end as the long run does.
as_long_run() {
  local why
  why=$(state_legs "$1" 1) || { mode_fail "$why"; return 1; }
  mv long.ctl "$1" && rm -f first.ctl second.ctl
}

# continued_np POSITION: the processes of the second leg.
continued_np() {
  if [[ " ${single_process_modes[*]} " == *" $current "* ]] || [ $(($1 % 2)) -eq 0 ]; then
    echo 1
  else
    echo 3
  fi
}

# run_leg DIR CONTROL NP EXPECTED DAYS: runs CONTROL as example.ctl in DIR.
run_leg() {
  local dir=$1 control=$2 np=$3 expected=$4 threads=1
  [ "$np" -gt 1 ] && threads=2
  [ "$control" = example.ctl ] || cp "$dir/$control" "$dir/example.ctl"
  mode_days=$5 run_mode_in "$dir" "$np" "$threads"
  if [ "$status" -ne "$expected" ]; then
    mode_fail "the continued runs: $control under -n $np ended with status $status, not $expected"
    show_console "$dir"
    return 1
  fi
  if [ "$expected" -eq 0 ] && grep -q 'FATAL' "$dir/Tavro_Diag_0.xml"; then
    mode_fail "the continued runs: FATAL entry in the run of $control"
    return 1
  fi
  # A second leg that reads the soil's state grids goes on with the first
  # leg's series in its folder: those files are not an earlier run's.
  if [ "$control" = second.ctl ] && [ "$expected" -eq 0 ] && reads_soil_state "$dir/second.ctl" &&
    grep -q "left by an earlier run" "$dir/out.txt"; then
    mode_fail "the continued runs: the second leg takes the first leg's files for an earlier run's: $(grep -o 'the output folder.*left by an earlier run' "$dir/out.txt" | head -n 1)"
    return 1
  fi
}

# reads_soil_state CONTROL: the soil water module of CONTROL is on and reads
# state grids: the modules' state (readgrids 1), the groundwater distance
# alone (2) or the grids without the soil's section (3).
reads_soil_state() {
  awk '/^\[/ { soil = ($1 == "[unsatzon_model]"); first = soil; next }
    soil && first && NF { on = ($1 != "0"); first = 0 }
    soil && $0 ~ /^[123] readgrids$/ { reads = 1 }
    END { exit !(on && reads) }' "$1"
}

# The legs run beside the mode's own runs (see run_both_counts): the one
# running in the background, and whether the second waits for the end of
# the three-process run.
leg_pid=-1 second_leg_later=0
second_leg_status() { mode_setting continue_status "$(mode_setting status 0)"; }

# start_first_leg DIR: the first leg, in the background (after a long run of
# its own).
start_first_leg() {
  local expected
  leg_pid=-1 second_leg_later=0
  continued_runs_on || return 0
  expected=$(mode_setting status 0)
  {
    if [ ! -L "$1/long" ]; then run_leg "$1/long" example.ctl 1 "$expected" 4 || exit 1; fi
    run_leg "$1/legs" first.ctl 1 "$expected" 2
  } &
  leg_pid=$!
}

# start_second_leg DIR POSITION: once the first leg has ended, the second: in
# the background when it runs under one process, after the mode's
# three-process run otherwise (finish_legs).
start_second_leg() {
  local np
  [ "$leg_pid" -ne -1 ] || return 0
  wait "$leg_pid" || { leg_pid=-1 first_leg_failed=1; return 0; }
  leg_pid=-1 first_leg_failed=0
  # The first leg's state, before the second leg writes its own.
  python3 "$here/zero_state.py" at-split "$1/legs" "$1/zero_at_split.txt" ||
    { mode_fail "the continued runs: the state at the split could not be read"; first_leg_failed=1; return 0; }
  np=$(continued_np "$2")
  if [ "$np" -eq 1 ]; then
    run_leg "$1/legs" second.ctl 1 "$(second_leg_status)" 2 &
    leg_pid=$!
  else
    second_leg_later=1
  fi
}

# finish_legs DIR POSITION OK: the legs have ended; with OK 1, a second leg
# left for after the three-process run runs now. Fails when a leg failed.
finish_legs() {
  local failed=0
  if [ "$leg_pid" -ne -1 ]; then
    wait "$leg_pid" || failed=1
    leg_pid=-1
  fi
  [ "${first_leg_failed:-0}" -eq 1 ] && failed=1
  first_leg_failed=0
  if [ "$second_leg_later" -eq 1 ]; then
    second_leg_later=0
    [ "$3" -eq 1 ] && [ $failed -eq 0 ] &&
      { run_leg "$1/legs" second.ctl "$(continued_np "$2")" "$(second_leg_status)" 2 || failed=1; }
  fi
  return $failed
}

# second_leg_day CONTROL: the first day of the run of CONTROL (YYYY-MM-DD).
second_leg_day() {
  awk '/^\[model_time\]/ { on = 1; next } on && NF { v[++n] = $1; if (n == 4) { printf "%04d-%02d-%02d\n", v[4], v[3], v[2]; exit } }' "$1"
}
# same_as_long LONG LEGS EXCLUDED: every file of the long run that is not
# EXCLUDED is in LEGS, with the same rows of the second leg's days in tables
# and the same bytes otherwise.
same_as_long() {
  compare_runs continued "$1" "$2" "$per_process" "$one_leg_only" "$3" "$(second_leg_day "$2/second.ctl")"
}

# compare_continued DIR: the second leg compared with the long run, once every
# run of the mode has passed.
compare_continued() {
  local dir=$1
  if [ -n "$(mode_setting continue_skip)" ]; then
    echo "mode $current: not continued: $(mode_setting continue_skip)"
    return 0
  fi
  continued_runs_on || return 0
  [ "$(second_leg_status)" -eq 0 ] || return 0
  state_can_differ "$dir" || return 1
  same_as_long "$dir/long" "$dir/legs" "$(mode_setting continue_excludes)"
}

# state_can_differ DIR: no module's state grids read back by the second leg
# are zero everywhere at the split, unless the mode declares it (see above).
state_can_differ() {
  local why status=0
  why=$(python3 "$here/zero_state.py" refuse "$1/zero_at_split.txt" "$1/legs/Tavro_Diag_0.xml" \
    "$(mode_setting continue_zero_state)") || status=1
  if [ $status -ne 0 ]; then
    mode_fail "the continued runs: $(echo "$why" | paste -s -d '|' | sed 's/|/; /g')"
    return 1
  fi
  [ -z "$why" ] || echo "$why" | sed "s/^/mode $current: /"
}
