#!/usr/bin/env bash
# The mode frame (mode_matrix.sh) and the trial of its checks
# (scripts/mode-trial.sh) on a group of this test's own, in a tree that
# links the real scripts and the example:
# - a mode whose shell is killed (as the out-of-memory killer does), at its
#   set-up or in its check, fails the group by name, and the modes after it
#   are still reported and negatively checked, whatever the modes at once;
# - TAVRO_MODE_JOBS that is not a whole number of at least 1 is refused;
# - the trial splits an entry at " => " (a label may hold ": "), runs the
#   entry's own command, refuses a malformed entry before any run, and takes
#   a change whose command failed for an error, not a result.
#   mode_frame_test.sh SOURCE_DIR TAVRO MPIEXEC
set -u
source_dir=$1 tavro=$2 mpiexec=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro_mode_frame_XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
# The trial takes mpiexec from the path.
PATH=$(dirname "$mpiexec"):$PATH

tree=$work/tree
mkdir -p "$tree/tests/app/modes" "$tree/scripts/mode-trials" "$tree/build/app"
for f in "$source_dir"/tests/app/*.sh "$source_dir"/tests/app/*.py; do ln -s "$f" "$tree/tests/app/"; done
for f in "$source_dir"/tests/app/modes/*; do ln -s "$f" "$tree/tests/app/modes/"; done
ln -s "$source_dir/scripts/mode-trial.sh" "$tree/scripts/mode-trial.sh"
ln -s "$source_dir/examples" "$tree/examples"
ln -s "$tavro" "$tree/build/app/tavro"

# The group: two modes that pass (one runs the example, one a run the
# program refuses at once) between modes whose shell dies.
cat >"$tree/tests/app/modes/probe.sh" <<'GROUP'
modes=(killed_at_set_up plain killed_in_check refused terminated_in_check)
plain_modes+=(plain)
# kill_mode_shell SIGNAL: the shell of the mode that calls it (the parent of
# the subshell its set-up and its check run in) ends by SIGNAL.
kill_mode_shell() {
  local me=$BASHPID
  kill "-$1" "$(ps -o ppid= -p "$me" | tr -d ' ')"
}
mode_plain() { :; }
check_plain() { expect_file discharge.stat; }
sibling_plain=refused
options_refused="-diaglevel:NOSUCH"
status_refused=2
mode_refused() { :; }
check_refused() { expect_in out.txt 'unknown diagnostics level "NOSUCH"'; }
sibling_refused=plain
mode_killed_at_set_up() { kill_mode_shell KILL; }
check_killed_at_set_up() { :; }
sibling_killed_at_set_up=plain
options_killed_in_check="-diaglevel:NOSUCH"
status_killed_in_check=2
mode_killed_in_check() { :; }
check_killed_in_check() { kill_mode_shell KILL; }
sibling_killed_in_check=plain
options_terminated_in_check="-diaglevel:NOSUCH"
status_terminated_in_check=2
mode_terminated_in_check() { :; }
check_terminated_in_check() { kill_mode_shell TERM; }
sibling_terminated_in_check=plain
GROUP

frame() { # frame [MODE...]: the frame on the probe group, its output in $out, its status in $status
  out=$(cd "$work" && TAVRO_MODE_CONTINUE=0 TAVRO_MODE_ONE_PROCESS=0 timeout -k 10 600 \
    bash "$tree/tests/app/mode_matrix.sh" probe "$tavro" "$mpiexec" "$@" 2>&1)
  status=$?
}

# Modes whose shell dies fail the group by name under any count of modes at
# once; the modes after them are reported, in order, and checked negatively.
died=(killed_at_set_up killed_in_check terminated_in_check)
for jobs in 1 2 3; do
  export TAVRO_MODE_JOBS=$jobs
  frame
  [ "$status" -eq 1 ] || fail "TAVRO_MODE_JOBS=$jobs: the group ended with status $status, not 1: $out"
  grep -q -x -F "FAILED modes of probe: ${died[*]}" <<<"$out" ||
    fail "TAVRO_MODE_JOBS=$jobs: the failed modes are not named as ${died[*]}: $out"
  for name in "${died[@]}"; do
    grep -q -F "mode $name: its shell ended without a report" <<<"$out" ||
      fail "TAVRO_MODE_JOBS=$jobs: $name is not named as ended without a report: $out"
  done
  for name in plain refused; do
    grep -q "^mode $name: passed" <<<"$out" || fail "TAVRO_MODE_JOBS=$jobs: no report of $name: $out"
  done
  order=$(grep -o -E '^mode [a-z_]+: (passed|its shell ended)' <<<"$out" | cut -d' ' -f2 | tr -d ':' | tr '\n' ' ')
  [ "$order" = "killed_at_set_up plain killed_in_check refused terminated_in_check " ] ||
    fail "TAVRO_MODE_JOBS=$jobs: the reports are not in the group's order: $order"
  grep -q "^the negative checks of probe took" <<<"$out" || fail "TAVRO_MODE_JOBS=$jobs: no negative checks ran: $out"
done
# A killed mode alone fails its group too.
frame killed_in_check
[ "$status" -eq 1 ] && grep -q -x -F "FAILED modes of probe: killed_in_check" <<<"$out" ||
  fail "a group of one killed mode ended with status $status: $out"

# A count of modes at once that is no whole number of at least 1 is
# refused before any mode runs.
for jobs in 0 00 -1 abc 1.5 " 2" 2x; do
  export TAVRO_MODE_JOBS=$jobs
  frame plain
  [ "$status" -eq 2 ] || fail "TAVRO_MODE_JOBS='$jobs' ended with status $status, not 2: $out"
  grep -q -F "TAVRO_MODE_JOBS=$jobs: " <<<"$out" || fail "TAVRO_MODE_JOBS='$jobs' refused without naming it: $out"
  ! grep -q '^mode ' <<<"$out" || fail "TAVRO_MODE_JOBS='$jobs': a mode ran: $out"
done
unset TAVRO_MODE_JOBS

# The trial ---------------------------------------------------------------
trial() { # trial ENTRY... (-n first for the dry run): the trial of the mode refused with these changes
  local dry=
  [ "$1" = -n ] && { dry=-n; shift; }
  {
    printf 'changes_refused=('
    printf '%q ' "$@"
    printf ')\n'
  } >"$tree/scripts/mode-trials/probe.sh"
  rm -rf "$work/trial"
  out=$(cd "$work" && TAVRO_BUILD=$tree/build timeout -k 10 600 bash "$tree/scripts/mode-trial.sh" -j 1 \
    -o "$work/trial" $dry probe refused 2>&1)
  status=$?
}
# A label that holds ": " (its reason) keeps it, and its command is the
# entry's own, in the dry run and in a run.
entry='marker (moves no byte: it lies outside the run: none of its files) => touch "$TAVRO_PROBE_MARK"'
trial -n "$entry" 'plain => set_line example.ctl "4 end day" "3 end day"'
[ "$status" -eq 0 ] || fail "the dry run of well-formed entries ended with status $status: $out"
grep -q -x -F 'refused | marker (moves no byte: it lies outside the run: none of its files) | touch "$TAVRO_PROBE_MARK"' <<<"$out" ||
  fail "the dry run does not split the label that holds ': ': $out"
grep -q -x -F 'refused | plain | set_line example.ctl "4 end day" "3 end day"' <<<"$out" || fail "the dry run lost an entry: $out"
export TAVRO_PROBE_MARK=$work/mark
trial "$entry"
[ "$status" -eq 0 ] || fail "the trial of a change that moves no byte ended with status $status: $out"
[ -f "$TAVRO_PROBE_MARK" ] || fail "the entry's command did not run: $out"
grep -q -x -F 'refused | marker (moves no byte: it lies outside the run: none of its files) | moves no byte |' <<<"$out" ||
  fail "no line of the change that moves no byte: $out"
# A change whose command fails runs nothing: an error of the trial.
trial 'a failing command => false'
[ "$status" -ne 0 ] || fail "the trial of a change that did not run ended with status 0: $out"
grep -q -F 'refused | a failing command | THE CHANGE DID NOT RUN |' <<<"$out" || fail "no error for the change that did not run: $out"
# Malformed entries stop the trial before any run, each named.
while IFS='|' read -r entry why; do
  rm -f "$TAVRO_PROBE_MARK"
  for dry in -n ""; do
    # shellcheck disable=SC2086
    trial $dry 'good => touch "$TAVRO_PROBE_MARK"' "$entry"
    [ "$status" -eq 2 ] || fail "'$entry' ($why) ${dry:+in the dry run }ended with status $status, not 2: $out"
    grep -q -F "changes_refused, entry 2: $why" <<<"$out" || fail "'$entry' is not named as $why: $out"
    [ ! -e "$TAVRO_PROBE_MARK" ] && [ ! -d "$work/trial/refused" ] || fail "'$entry': a change ran: $out"
  done
done <<'CASES'
station 1 +3 K: touch x|no " => " between its label and its command
 => touch x|an empty label
label => |an empty command
label (reason => why) => touch x|its command starts with "why)"
two => labels => touch x|its command starts with "labels"
label => touch "x|its command does not parse
label => for x in; done|its command does not parse
CASES
echo PASSED
