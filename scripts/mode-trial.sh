#!/usr/bin/env bash
# Tries whether the checks of the mode matrix hold their own formula: each
# mode of GROUP runs once as it stands and once per change of a parameter of
# its own formula (made after the mode's set-up, its check kept at the
# mode's stated values), and every changed run's files are compared with the
# unchanged run's. A change that moves bytes must fail the check; one that
# moves none is named, and says why in its label.
#   scripts/mode-trial.sh [-j JOBS] [-o DIR] [-n] GROUP [MODE...]
# The changes are listed in scripts/mode-trials/GROUP.sh: for a mode NAME,
# the array changes_NAME, each entry "LABEL => COMMAND", split at its first
# " => " (a label may hold ": ", never " => "), COMMAND run in the mode's run
# folder after its set-up (the frame's helpers of tests/app/mode_helpers.sh,
# set_line and the others, and the group's are at hand; the changes file is
# sourced first). A mode with no parameter of its own lists the reason in
# no_changes_NAME='WHY'.
# Before any run every entry of the modes asked for is read: one without
# " => ", with an empty label, or whose command is no shell command (it
# does not parse, or its first word names no command of the frame, the
# group, the changes file or the system, as when a label holds " => ") is
# an error of the trial, named with its mode and number, and nothing runs
# (status 2). With -n only this is done, and each entry is listed as
# "MODE | LABEL | COMMAND".
# Each mode's runs are those of the matrix without the continued runs and
# under three processes only (a mode of how a run goes on keeps its legs).
# The report, one line per change, is printed and kept in DIR/report.txt
# (default: a new folder under /tmp); the status is 1 when a change that
# moves bytes passes its check, a change cannot be made or did not run (its
# command failed, so that no run ended: an error of the trial, not a
# result), or a run ends with another status than the mode's. Run by hand:
# the matrix itself runs in CI.
# TAVRO_BUILD names the build folder (default: build beside this script).
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRO_BUILD:-$root/build}
jobs=2 out= dry=0
while getopts "j:o:n" opt; do
  case $opt in
  j) jobs=$OPTARG ;;
  o) out=$OPTARG ;;
  n) dry=1 ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-j JOBS] [-o DIR] [-n] GROUP [MODE...]" >&2; exit 2; }
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "-j $jobs: the modes tried at once must be a whole number of at least 1" >&2; exit 2; }
group=$1
shift
tavro=$build/app/tavro
changes_file=$root/scripts/mode-trials/$group.sh
[ -f "$changes_file" ] || { echo "no changes for group $group ($changes_file)" >&2; exit 2; }
[ -f "$root/tests/app/modes/$group.sh" ] || { echo "no group $group of the mode matrix" >&2; exit 2; }

# The group's modes, and a mode's reason for having no changes.
group_modes() {
  bash -c 'set_line() { :; }; source "$1/tests/app/modes/common.sh"; source "$1/tests/app/modes/$2.sh"; echo "${modes[@]}"' \
    _ "$root" "$group" 2>/dev/null
}
no_changes() { bash -c 'source "$1"; v="no_changes_$2"; echo "${!v:-}"' _ "$changes_file" "$1"; }

if [ $# -gt 0 ]; then modes=("$@"); else read -r -a modes <<<"$(group_modes)"; fi

# split_entries DIR NAME...: the entries of each changes_NAME, split into
# LABEL and COMMAND (each ended by a NUL) in DIR/NAME; an entry that cannot
# be told apart so is named on the standard error, and the status is 1. Run
# in a shell of its own: it reads the frame's helpers, the group's functions
# and the changes file, the commands a change may start with beside the
# system's.
split_entries() {
  local to=$1 current here=$root/tests/app entry label command first why bad=0 i k list all_parse=1
  shift
  # A compound command or an assignment needs no command's name.
  local compound='^([{(!]|\[\[|[A-Za-z_][A-Za-z0-9_]*=)'
  local -a modes_of=() numbers=() labels=() commands=() entries=()
  { source "$here/mode_helpers.sh" && source "$here/modes/common.sh" && source "$here/modes/$group.sh" &&
    source "$changes_file"; } >/dev/null 2>&1 || { echo "the trial cannot read the group $group" >&2; return 2; }
  for current in "$@"; do
    list="changes_$current[@]" i=0
    : >"$to/$current"
    for entry in ${!list+"${!list}"}; do
      i=$((i + 1))
      why=
      if [[ $entry != *" => "* ]]; then
        why='no " => " between its label and its command'
      else
        label=${entry%%" => "*} command=${entry#*" => "}
        read -r first _ <<<"$command"
        if [ -z "${label// /}" ]; then
          why="an empty label"
        elif [ -z "${command// /}" ]; then
          why="an empty command"
        elif ! [[ $first =~ $compound ]] && ! type -t -- "$first" >/dev/null; then
          why="its command starts with \"$first\", which names no command (does its label hold \" => \"?)"
        fi
      fi
      if [ -n "$why" ]; then
        echo "changes_$current, entry $i: $why: $entry" >&2
        bad=1
      else
        modes_of+=("$current") numbers+=("$i") labels+=("$label") commands+=("$command") entries+=("$entry")
      fi
    done
  done
  # Every command read at once as the body of a function, which bash reads
  # without running; one by one only when that fails, to name the entry.
  for k in "${!commands[@]}"; do printf 'change_%s() {\n%s\n}\n' "$k" "${commands[$k]}"; done |
    bash -n 2>/dev/null || all_parse=0
  for k in "${!commands[@]}"; do
    if [ "$all_parse" -eq 0 ] && ! bash -n -c "${commands[$k]}" 2>/dev/null; then
      echo "changes_${modes_of[$k]}, entry ${numbers[$k]}: its command does not parse as a shell command: ${entries[$k]}" >&2
      bad=1
    else
      printf '%s\0%s\0' "${labels[$k]}" "${commands[$k]}" >>"$to/${modes_of[$k]}"
    fi
  done
  return $bad
}
# read_entries: the entries of every mode asked for, split, in
# $out/entries/NAME; the status is 1 when one of them cannot be split.
read_entries() {
  mkdir -p "$out/entries" && bash -c 'split_entries "$@"' _ "$out/entries" "${modes[@]}"
}
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/tavro_trial_${group}_XXXXXX")
mkdir -p "$out"
export -f split_entries
export root group changes_file
if ! read_entries; then
  echo "the trial of $group stops before any run: the entries above cannot be split into a label and a command (\"LABEL => COMMAND\")" >&2
  exit 2
fi
if [ "$dry" -eq 1 ]; then
  for m in "${modes[@]}"; do
    while IFS= read -r -d "" label && IFS= read -r -d "" command; do
      printf '%s | %s | %s\n' "$m" "$label" "$command"
    done <"$out/entries/$m"
  done
  exit 0
fi
mpiexec=$(command -v mpiexec) || { echo "no mpiexec" >&2; exit 2; }
[ -x "$tavro" ] || { echo "no program $tavro: build first" >&2; exit 2; }

# run_one NAME TO [COMMAND]: one run of the mode (changed by COMMAND) in TO.
run_one() {
  local name=$1 to=$2 change=${3:-} continue=0 one=0
  # A mode of how a run goes on is its continued run.
  if bash -c 'source "$1/tests/app/modes/common.sh" 2>/dev/null; source "$1/tests/app/modes/$2.sh" 2>/dev/null; declare -F "second_leg_$3"' \
    _ "$root" "$group" "$name" >/dev/null; then continue=1 one=1; fi
  mkdir -p "$to"
  [ -z "$change" ] || change="source \"$changes_file\" && $change"
  TAVRO_MODE_CONTINUE=$continue TAVRO_MODE_ONE_PROCESS=$one TAVRO_MODE_TRIAL=$to TAVRO_MODE_CHANGE=$change \
    bash "$root/tests/app/mode_matrix.sh" "$group" "$tavro" "$mpiexec" "$name" >"$to/log.txt" 2>&1
}
# moved FROM TO: the files that differ between two runs' folders (one a line).
moved() {
  diff -rq "$1/files" "$2/files" 2>&1 | sed -E -e 's|^Files .*/files/([^ ]+) and .* differ$|\1|' \
    -e "s|^Only in $1/files/?(.*): (.*)|only unchanged: \1/\2|" -e "s|^Only in $2/files/?(.*): (.*)|only changed: \1/\2|"
}
result_of() { awk -v k="$2" '$1 == k { print $2 }' "$1/result" 2>/dev/null; }

# trial_mode NAME: the mode's unchanged run and its changes; one report line
# a change, in $out/NAME/report.txt.
trial_mode() {
  local name=$1 dir=$out/$1 i label command run files status expected check line why
  local -a labels=() commands=()
  rm -rf "$dir" && mkdir -p "$dir"
  why=$(no_changes "$name")
  while IFS= read -r -d "" label && IFS= read -r -d "" command; do
    labels+=("$label") commands+=("$command")
  done <"$out/entries/$name"
  if [ ${#labels[@]} -eq 0 ]; then
    if [ -n "$why" ]; then line="$name | - | no parameter of its own | $why"; else line="$name | - | NO CHANGES LISTED |"; fi
    echo "$line" >"$dir/report.txt"
    return
  fi
  run_one "$name" "$dir/unchanged"
  if [ "$(result_of "$dir/unchanged" check)" != 0 ]; then
    echo "$name | (unchanged) | THE UNCHANGED RUN FAILS | see $dir/unchanged/log.txt" >"$dir/report.txt"
    return
  fi
  for i in "${!labels[@]}"; do
    label=${labels[$i]} run=$dir/change_$((i + 1))
    run_one "$name" "$run" "${commands[$i]}"
    status=$(result_of "$run" status) expected=$(result_of "$run" expected) check=$(result_of "$run" check)
    if [ -z "$status" ]; then
      line="$name | $label | THE CHANGE CANNOT BE MADE | $(grep -m 1 "trial's change\|mode $name:" "$run/log.txt")"
    elif [ "$status" = none ]; then
      # No run ended: the command failed before the runs (or the set-up did).
      line="$name | $label | THE CHANGE DID NOT RUN | $(grep -m 1 "mode $name:" "$run/log.txt" | cut -c 1-300)"
    elif [ "$status" != "$expected" ]; then
      line="$name | $label | RUN ENDS $status | $(grep -m 1 'FATAL' "$run/log.txt")"
    else
      files=$(moved "$dir/unchanged" "$run")
      if [ -z "$files" ]; then
        line="$name | $label | moves no byte |"
      elif [ "$check" = 1 ]; then
        line="$name | $label | check fails | $(echo "$files" | wc -l) files moved; $(grep -m 1 "^mode $name: " "$run/log.txt" | cut -c 1-200)"
      else
        line="$name | $label | CHECK PASSES, BYTES MOVED | $(echo "$files" | head -n 5 | tr '\n' ' ')"
      fi
    fi
    echo "$line" >>"$dir/report.txt"
  done
}
export -f trial_mode run_one moved result_of no_changes
export root group tavro mpiexec changes_file out

printf '%s\n' "${modes[@]}" | xargs -P "$jobs" -I{} bash -c 'trial_mode "$1"' _ {}
for m in "${modes[@]}"; do cat "$out/$m/report.txt"; done | tee "$out/report.txt"
echo "(runs and logs in $out)"
! grep -q -E '\| (CHECK PASSES|THE CHANGE CANNOT|THE CHANGE DID NOT RUN|RUN ENDS|THE UNCHANGED|NO CHANGES)' "$out/report.txt"
