#!/usr/bin/env bash
# Runs every mode of one group of the control file's modes on a few days of the
# example catchment, under one process of one thread and under three processes
# of two threads (binary double grids), and checks that each run ends with
# status 0, writes no FATAL entry, and writes the same files under both counts.
#   mode_matrix.sh GROUP TAVRO MPIEXEC [MODE...]
# TAVRO and MPIEXEC are absolute paths: the runs start in folders of their own.
# GROUP names tests/app/modes/GROUP.sh, which sets the array `modes` and, for
# each mode NAME, a function mode_NAME that turns the example in the current
# directory (example.ctl and the inputs beside it) into that mode; an optional
# check_NAME runs in the directory of the three-process run afterwards and
# proves that the mode did what it is named for. Without MODE arguments every
# mode of the group runs; every failing mode is reported, not only the first.
# A mode is an option of the control file (or a set of them) that changes what
# the model computes or writes, and ends with status 0 (or the status it
# declares); a failure, a message, an exit code, the console or a file that
# cannot be read or written is a program case instead (program_cases.sh), run
# once under the processes it needs.
# A group may list in the array `single_process_modes` the modes that the
# program allows under one process only (the external coupling, river cells
# that take river water): those run under one process of one thread and one
# process of two threads instead. An optional function beside_NAME runs
# beside each run of the mode, in the run's directory (a partner model that
# the run exchanges files with); it must end with status 0.
# Every check must be able to fail: after all modes ran, each check_NAME runs
# again in the folder of a plain example run of the same days and in that of
# the mode named by `sibling_NAME=OTHER` in the group file (the mode its check
# could be confused with), and must fail in both; a mode without a check or a
# sibling fails. Modes whose settings are the example's own are listed in the
# group's array `plain_modes`, with the reason, and are spared the plain run.
# `options_NAME="..."` puts program options before the control file;
# `status_NAME=N` is the exit status the mode's runs end with (default 0; a
# FATAL entry is then allowed). A group may list in `must_fail_modes` modes
# the frame must report as failing (they keep the frame honest).
# Every mode runs also continued from its state, as continued_runs.sh says
# (left out with TAVRO_MODE_CONTINUE=0); a partner beside it reads the days
# of the run it is beside from $mode_days.
# TAVRO_MODE_ONE_PROCESS=0 (with TAVRO_MODE_CONTINUE=0) leaves out the run
# under one process and with it the comparison of the two counts: only the
# run under three processes, its check and the negative checks remain (the
# sanitized suite, whose memory checks the three-process run covers, while the
# Release suite runs both counts). The modes of one process keep their run.
# The modes run two at a time (TAVRO_MODE_JOBS=N for N at a time, a whole
# number of at least 1; another value ends the frame with status 2), each
# reported whole once it has ended, in the group's order. A group passes
# only when every mode it ran reported that it passed: a mode whose shell
# ended without its report (killed, a shell error, an exit in a helper) is
# named as failed, and the modes after it are still reported.
# With TAVRO_MODE_KEEP=DIR, the files each mode wrote under one process (the
# per-process files left out) are kept in DIR/MODE, to compare the outputs of
# two builds with compare_kept_modes.sh.
# What a new mode costs: on two cores of the Release build, a mode takes
# about 2 s (at most 4): its runs 1.9 s (the run under one process, the
# run under three, the two legs; a run of three processes on two cores
# takes some 0.7 s, of one process 0.15 s), its comparisons and check a
# tenth of a second each; its report line says so for each mode. Beside
# another mode, as the group runs them, it adds some 1.2 s to the group on
# two cores. On eight cores, with the rest of the suite beside it, 1.7 s
# in the Release suite and 2 s in the sanitized one (under three processes
# only: its run 1.7 s, its check 0.3 s). A mode that needs a reference run
# of its own (reference_run) adds one run of one process.
set -u
group=$1 tavro=$2 mpiexec=$3
shift 3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
examples=$(cd "$here/../../examples" && pwd)
# A check's Python finds the modes' readers by name (from grid_files import
# read_grid): the folder of the groups is on its path in every mode.
export PYTHONPATH="$here/modes${PYTHONPATH:+:$PYTHONPATH}"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro_modes_XXXXXX")
trap 'rm -rf "$work"' EXIT
# A run that hangs (a collective some processes never reach) fails the mode
# instead of the whole test's time limit.
run_limit=${TAVRO_MODE_RUN_LIMIT:-240}

# Helpers for the mode functions (set_line and the others), which the
# trial's changes use too.
source "$here/mode_helpers.sh" || exit 2

# The frame ------------------------------------------------------------------
# TAVRO_MODE_JOBS is read before anything runs: a count below 1 would leave
# the frame waiting for a free place that never comes.
mode_jobs=${TAVRO_MODE_JOBS:-2}
if ! [[ $mode_jobs =~ ^[0-9]+$ ]] || [ "$((10#$mode_jobs))" -lt 1 ]; then
  echo "TAVRO_MODE_JOBS=$mode_jobs: the modes run at once must be a whole number of at least 1 (unset for 2)" >&2
  exit 2
fi
mode_jobs=$((10#$mode_jobs))
single_process_modes=() plain_modes=() must_fail_modes=()
source "$here/modes/common.sh" || exit 2
source "$here/modes/$group.sh" || { echo "no group $group"; exit 2; }
all_modes=("${modes[@]}")
[ $# -gt 0 ] && modes=("$@")

# Files that differ by design between process counts: the map of owning
# processes, the logs, the state files of the other processes and the
# per-process unit grids.
per_process='^(MPIRegions_0|Tavro_Diag_0\.xml|out\.txt|err\.txt|example\.ctl.*|modell_0\.log|soil_state\.txt_[12]|soil_state\.txt_SurfaceRouting[12]|.*HydrologicResponseUnits_[0-9]{3}|.*\.ctl_[0-9]+)$'
prepare() {
  mkdir -p "$1" && cp "$examples"/*.asc "$examples"/*.dat "$examples"/*.section "$1"/ &&
    echo 1.0 >"$1/MpiSpeedFactor.dat" && cp "$examples/example.ctl" "$1/" &&
    sed -i -e 's/^28 end day$/4 end day/' -e 's/^WriteAsciiGrids = 1$/WriteAsciiGrids = 0/' \
      -e 's/^WriteDoubleGrids = 0$/WriteDoubleGrids = 1/' "$1/example.ctl"
}
# Every run checks its modules' neighbour reads: a module that reaches a halo row it did not
# declare ends the run with 33 naming itself and the grid (a no-op under one process).
run_in() { # run_in DIR NP THREADS [OPTION...]: status in $status
  local dir=$1 np=$2 threads=$3
  shift 3
  (cd "$dir" && TAVRO_CHECK_NEIGHBOUR_READS=1 OMP_NUM_THREADS=$threads timeout -k 10 "$run_limit" \
    "$mpiexec" -n "$np" "$tavro" "$@" example.ctl >out.txt 2>err.txt </dev/null)
  status=$?
}
# mode_position: the place of the current mode in its group (from 0).
mode_position() {
  local i
  for i in "${!all_modes[@]}"; do [ "${all_modes[$i]}" = "$current" ] && echo "$i" && return; done
  echo 0
}
# mode_setting KIND [DEFAULT]: the group's KIND_NAME for the current mode.
mode_setting() {
  local var="$1_$current"
  echo "${!var:-${2:-}}"
}
# run_mode_in DIR NP THREADS: the run, with the mode's partner beside it.
run_mode_in() {
  local partner=-1 partner_status=0
  if declare -F "beside_$current" >/dev/null; then
    (cd "$1" && "beside_$current") >"$1.beside.txt" 2>&1 &
    partner=$!
  fi
  local options
  read -r -a options <<<"$(mode_setting options)"
  run_in "$@" "${options[@]}"
  if [ "$partner" -ne -1 ]; then
    wait "$partner" || partner_status=$?
    [ "$partner_status" -eq 0 ] || { mode_fail "the partner beside $1 ended with status $partner_status: $(tail -n 3 "$1.beside.txt")"; status=1; }
  fi
}
show_console() { echo "--- console of $1:"; tail -n 15 "$1/out.txt" "$1/err.txt"; }
# compare_runs CHECK ARGS...: the comparison of compare_runs.py, one process
# for all files of a mode (a cmp per file took most of a mode's time).
compare_runs() {
  local why
  why=$(python3 "$here/compare_runs.py" "$@") || { mode_fail "${why:-compare_runs.py $1 failed}"; return 1; }
}
same_files() { compare_runs same "$1" "$2" "$per_process"; } # same_files DIR1 DIR3

source "$here/continued_runs.sh"

# trial_record DIR: for scripts/mode-trial.sh, in $TAVRO_MODE_TRIAL: the
# statuses of the run and of the check ("result") and the files the mode
# wrote under three processes, whatever its check said (the second leg's in
# "legs"), to compare with the unchanged run; only what the runs wrote, not
# the inputs the change itself made.
trial_record() {
  local to=$TAVRO_MODE_TRIAL from
  mkdir -p "$to/files" &&
    printf 'status %s\nexpected %s\ncheck %s\n' "${np3_status:-none}" "$expected" "$check_status" >"$to/result"
  for from in np3 legs; do
    [ -d "$1/$from" ] || continue
    mkdir -p "$to/files/$from" &&
      (cd "$1/$from" && ls | grep -v -E "$per_process" | while read -r f; do
        [ -f "$f" ] && [ "$f" -nt "$1/trial_stamp" ] && printf '%s\0' "$f"
      done | xargs -0 -r cp -t "$to/files/$from/")
  done
}

# run_both_counts DIR NP: the mode's run under one process of one thread in
# DIR/np1 and under NP processes of two threads in DIR/np3, with the legs of
# the continued runs; their statuses in np1_status and np3_status. A run of
# one thread takes one core: the one-process run goes beside the first leg
# (beside the three-process run without the continued runs), and a second
# leg of one process beside the three-process run, so that a machine of two
# cores is kept busy.
# Without the one-process run (TAVRO_MODE_ONE_PROCESS=0) the three-process
# run goes alone and np1_status is the expected status.
one_process_run_on() { [ "${TAVRO_MODE_CONTINUE:-1}" != 0 ] || [ "${TAVRO_MODE_ONE_PROCESS:-1}" != 0 ]; }
run_both_counts() {
  local dir=$1 np=$2 one
  if continued_runs_on; then
    start_first_leg "$dir"
    run_mode_in "$dir/np1" 1 1
    np1_status=$status
    start_second_leg "$dir" "$(mode_position)"
    run_mode_in "$dir/np3" "$np" 2
    np3_status=$status
  elif ! one_process_run_on; then
    run_mode_in "$dir/np3" "$np" 2
    np3_status=$status np1_status=$(mode_setting status 0)
  else
    (run_mode_in "$dir/np1" 1 1; exit "$status") &
    one=$!
    run_mode_in "$dir/np3" "$np" 2
    np3_status=$status
    wait "$one"
    np1_status=$?
  fi
}

# must_fail_check NAME DIR WHAT: check_NAME fails on the outputs in DIR.
must_fail_check() {
  if (cd "$2" && "check_$1") >/dev/null 2>&1; then
    mode_fail "its check passes on the outputs of $3: it cannot tell the mode from it"
    return 1
  fi
}
# negative_checks NAME: the check of mode NAME fails on the plain example's
# outputs and on its sibling's.
negative_checks() {
  local name=$1 sibling plain
  declare -F "check_$name" >/dev/null || { mode_fail "no check proves that the mode acted"; return 1; }
  sibling=$(mode_setting sibling)
  [ -n "$sibling" ] || { mode_fail "names no sibling (sibling_$name=MODE in the group file)"; return 1; }
  [[ " ${all_modes[*]} " == *" $sibling "* ]] || { mode_fail "its sibling $sibling is no mode of group $group"; return 1; }
  if [[ " ${plain_modes[*]} " != *" $name "* ]]; then
    plain=$(plain_reference) || return 1
    must_fail_check "$name" "$plain" "the plain example" || return 1
  fi
  if [[ " ${passed[*]} " == *" $sibling "* ]]; then
    must_fail_check "$name" "$work/$sibling/np3" "its sibling $sibling"
  elif [[ " ${modes[*]} " == *" $sibling "* ]]; then
    mode_fail "its sibling $sibling failed, so its check could not run on the sibling's outputs"
  else
    echo "mode $name: its sibling $sibling was not run, its check not tried there"
  fi
}

# seconds_between FROM TO: the seconds between two of bash's clock readings
# ($EPOCHREALTIME), to a tenth: what a mode's runs, comparisons and check took.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# run_one_mode: the runs, comparisons and check of the mode $current; its
# result ("passed" or "failed") in $work/$current.result.
run_one_mode() {
  local start dir ok expected np runs_start runs_end compared checked check_status d
  # A mode of how a run goes on (its second leg set apart) is its continued
  # run: without the continued runs there is nothing of it to run.
  if [ "${TAVRO_MODE_CONTINUE:-1}" = 0 ] && declare -F "second_leg_$current" >/dev/null; then
    echo "mode $current: left out with the continued runs"
    echo left-out >"$work/$current.result"
    return
  fi
  start=$EPOCHREALTIME
  dir=$work/$current
  ok=1
  expected=$(mode_setting status 0)
  prepare "$dir/np1" || ok=0
  if [ $ok -eq 1 ]; then (cd "$dir/np1" && "mode_$current" example.ctl) || ok=0; fi
  # A trial of the check (scripts/mode-trial.sh) changes the mode's set-up
  # here, before the runs; its check stays at the mode's stated values.
  if [ $ok -eq 1 ] && [ -n "${TAVRO_MODE_CHANGE:-}" ]; then
    (cd "$dir/np1" && eval "$TAVRO_MODE_CHANGE") || { mode_fail "the trial's change failed: $TAVRO_MODE_CHANGE"; ok=0; }
  fi
  # With the continued runs the one-process run is the four days in one run
  # that the legs are compared with (it writes its state at the end).
  [ $ok -eq 1 ] && { prepare_continued "$dir" || ok=0; }
  [ $ok -eq 1 ] && { mkdir -p "$dir/np3" && cp -r "$dir/np1/." "$dir/np3/" || ok=0; }
  np=3
  [[ " ${single_process_modes[*]} " == *" $current "* ]] && np=1
  runs_start=$EPOCHREALTIME
  [ -n "${TAVRO_MODE_TRIAL:-}" ] && touch "$dir/trial_stamp"
  if [ $ok -eq 1 ]; then
    run_both_counts "$dir" "$np"
    if [ "$np1_status" -ne "$expected" ]; then mode_fail "-n 1 ended with status $np1_status, not $expected"; show_console "$dir/np1"; ok=0; fi
    if [ "$np3_status" -ne "$expected" ]; then mode_fail "-n $np (2 threads) ended with status $np3_status, not $expected"; show_console "$dir/np3"; ok=0; fi
  fi
  finish_legs "$dir" "$(mode_position)" "$ok" || ok=0
  runs_end=$EPOCHREALTIME
  if [ $ok -eq 1 ] && [ "$expected" -eq 0 ]; then
    for d in np1 np3; do
      [ "$d" = np1 ] && ! one_process_run_on && continue
      if grep -q 'FATAL' "$dir/$d/Tavro_Diag_0.xml"; then mode_fail "FATAL entry under $d"; ok=0; fi
    done
  fi
  if [ $ok -eq 1 ] && one_process_run_on; then same_files "$dir/np1" "$dir/np3" || ok=0; fi
  # The continued runs come first: a check of how a run goes on reads them
  # beside its directory, in ../long (the one-process run) and ../legs.
  [ $ok -eq 1 ] && { compare_continued "$dir" || ok=0; }
  compared=$EPOCHREALTIME
  check_status=none
  if [ $ok -eq 1 ] && declare -F "check_$current" >/dev/null; then
    if (cd "$dir/np3" && "check_$current"); then check_status=0; else check_status=1 ok=0; fi
  fi
  checked=$EPOCHREALTIME
  [ -n "${TAVRO_MODE_TRIAL:-}" ] && trial_record "$dir"
  if [ $ok -eq 1 ] && [ -n "${TAVRO_MODE_KEEP:-}" ]; then
    mkdir -p "$TAVRO_MODE_KEEP/$current" &&
      (cd "$dir/$(one_process_run_on && echo np1 || echo np3)" && ls | grep -v -E "$per_process" |
        xargs -r cp -t "$TAVRO_MODE_KEEP/$current") || ok=0
  fi
  if [ $ok -eq 1 ]; then
    echo "mode $current: passed ($(seconds_between "$start" "$EPOCHREALTIME") s: runs $(seconds_between "$runs_start" "$runs_end"), comparisons $(seconds_between "$runs_end" "$compared"), check $(seconds_between "$compared" "$checked"))"
    echo passed >"$work/$current.result"
  else
    echo failed >"$work/$current.result"
  fi
}

# The modes run TAVRO_MODE_JOBS at a time (default 2), each in a subshell of
# its own with its report in $work/MODE.report, printed in the group's order
# once the mode has ended. A mode's runs keep a core busy about two thirds of
# their time (a run of three processes waits on its processes more than it
# computes): two modes at once keep a machine of two cores busy, where one
# leaves it idle a third of the time. Nothing a mode does reaches another
# mode but through the folders of its reference runs, which reference_run
# makes under a lock.
failed=() passed=()
next_report=0
declare -A mode_pid=()
# report_ended: prints the reports of the modes that have ended, in order. A
# mode whose shell ended without writing its result (killed, as the
# out-of-memory killer does, or ended by a shell error or an exit in a
# helper) has failed: it is named, and the modes after it are still reported.
report_ended() {
  local name
  while [ "$next_report" -lt "${#modes[@]}" ]; do
    name=${modes[$next_report]}
    if [ ! -f "$work/$name.result" ]; then
      # Not started or still running: its report comes once it has ended.
      [ -n "${mode_pid[$name]:-}" ] || return 0
      [[ " $(jobs -r -p | tr '\n' ' ') " == *" ${mode_pid[$name]} "* ]] && return 0
      [ -f "$work/$name.result" ] ||
        echo "mode $name: its shell ended without a report (killed, or ended by a shell error or an exit)" >>"$work/$name.report"
    fi
    cat "$work/$name.report"
    case $(cat "$work/$name.result" 2>/dev/null) in
      passed) passed+=("$name") ;;
      left-out) ;;
      *) failed+=("$name") ;;
    esac
    next_report=$((next_report + 1))
  done
}
for current in "${modes[@]}"; do
  while [ "$(jobs -r -p | wc -l)" -ge "$mode_jobs" ]; do
    wait -n
    report_ended
  done
  rm -f "$work/$current.result"
  (run_one_mode >"$work/$current.report" 2>&1
   [ -f "$work/$current.result" ] || echo failed >"$work/$current.result") &
  mode_pid[$current]=$!
done
wait
report_ended
# A trial asks only what the check says of the changed run.
[ -n "${TAVRO_MODE_TRIAL:-}" ] && passed=() must_fail_modes=()
negatives_start=$EPOCHREALTIME
for current in "${passed[@]}"; do
  negative_checks "$current" || failed+=("$current")
done
echo "the negative checks of $group took $(seconds_between "$negatives_start" "$EPOCHREALTIME") s (with the plain example's run)"
# The modes that must fail: each is reported as failing, or the frame lets a
# fault through.
for current in "${must_fail_modes[@]}"; do
  [[ " ${modes[*]} " == *" $current "* ]] || continue
  if [[ " ${failed[*]} " == *" $current "* ]]; then
    echo "mode $current: failed, as it must"
    mapfile -t failed < <(printf '%s\n' "${failed[@]}" | grep -v -x -F "$current")
  else
    echo "mode $current: must fail, but the frame let it pass" >&2
    failed+=("$current")
  fi
done
# The group passes only when every mode it ran reported that it passed (or
# was left out): a mode with no report of its own is named as failed.
for current in "${modes[@]}"; do
  case $(cat "$work/$current.result" 2>/dev/null) in
    passed | left-out) ;;
    *) [[ " ${failed[*]} " == *" $current "* ]] || [[ " ${must_fail_modes[*]} " == *" $current "* ]] ||
      { echo "mode $current: no report that it passed" >&2; failed+=("$current"); } ;;
  esac
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED modes of $group: ${failed[*]}"
  exit 1
fi
echo "every mode of $group passed: ${modes[*]}"
