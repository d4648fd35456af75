# Continued runs of the mode matrix (sourced by mode_matrix.sh): every mode
# runs its four days once more in one run that writes its state at the end,
# and as two legs of two days, the second continued from the first's state
# with every read switch on (state_legs.sh). Every file of the second leg is
# compared with the long run's: the rows of the second leg's days in tables,
# everything else whole. Sums, means and extremes over a run and the work per
# cell cover each leg alone and are not compared. Every second mode of a group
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
#   continue_skip_NAME='WHY'  the mode is not split (its days are not the four
#       from 1 January the legs are cut from); the run says so and why.
# TAVRO_MODE_CONTINUE=0 leaves the continued runs out.
source "$here/state_legs.sh"

continued_runs_on() { [ "${TAVRO_MODE_CONTINUE:-1}" != 0 ] && [ -z "$(mode_setting continue_skip)" ]; }

# Files that cover one leg alone, besides those that differ between process
# counts.
one_leg_only='^(work_per_cell\.asc|.*\.(sum|mit|min|max))$'

# prepare_continued DIR: copies of the mode's run directory DIR/np1 (before it
# ran) in DIR/long and DIR/legs, with the control files of the legs.
prepare_continued() {
  local dir=$1 why d
  continued_runs_on || return 0
  for d in long legs; do
    mkdir -p "$dir/$d" && cp -r "$dir/np1/." "$dir/$d/" || return 1
  done
  why=$(cd "$dir/legs" && state_legs example.ctl 1) || { mode_fail "$why"; return 1; }
  if declare -F "second_leg_$current" >/dev/null; then
    (cd "$dir/legs" && "second_leg_$current" second.ctl) || return 1
  fi
  mv "$dir/legs/long.ctl" "$dir/long/example.ctl"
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
}

# same_as_long LONG LEGS EXCLUDED: every file of the long run that is not
# EXCLUDED is in LEGS, with the same rows of days 3 and 4 in tables and the
# same bytes otherwise.
same_as_long() {
  local long=$1 legs=$2 excluded=$3 f rows=0 differing=()
  for f in $(cd "$long" && ls | grep -v -E "$per_process" | grep -v -E "$one_leg_only"); do
    [ -n "$excluded" ] && [[ $f =~ $excluded ]] && continue
    [ -f "$legs/$f" ] || { differing+=("$f(missing)"); continue; }
    if grep -q -P '^2012\t' "$long/$f"; then
      rows=$((rows + $(grep -c -P '^2012\t ?1\t ?[34]\t' "$long/$f")))
      cmp -s <(grep -P '^2012\t ?1\t ?[34]\t' "$long/$f") <(grep -P '^2012\t ?1\t ?[34]\t' "$legs/$f") ||
        differing+=("$f")
    else
      cmp -s "$long/$f" "$legs/$f" || differing+=("$f")
    fi
  done
  [ ${#differing[@]} -eq 0 ] || { mode_fail "the continued run differs from the long run in: ${differing[*]}"; return 1; }
  [ "$rows" -gt 0 ] || mode_fail "the continued runs: no table rows of days 3 and 4"
}

# continued_runs DIR POSITION: the long run and the two legs of the current
# mode, compared.
continued_runs() {
  local dir=$1 np expected second excluded
  if [ -n "$(mode_setting continue_skip)" ]; then
    echo "mode $current: not continued: $(mode_setting continue_skip)"
    return 0
  fi
  continued_runs_on || return 0
  np=$(continued_np "$2")
  expected=$(mode_setting status 0)
  second=$(mode_setting continue_status "$expected")
  excluded=$(mode_setting continue_excludes)
  run_leg "$dir/long" example.ctl 1 "$expected" 4 &&
    run_leg "$dir/legs" first.ctl 1 "$expected" 2 &&
    run_leg "$dir/legs" second.ctl "$np" "$second" 2 || return 1
  [ "$second" -eq 0 ] || return 0
  same_as_long "$dir/long" "$dir/legs" "$excluded"
}
