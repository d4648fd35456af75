#!/usr/bin/env bash
# Tries whether the checks of the mode matrix hold their own formula: each
# mode of GROUP runs once as it stands and once per change of a parameter of
# its own formula (made after the mode's set-up, its check kept at the
# mode's stated values), and every changed run's files are compared with the
# unchanged run's. A change that moves bytes must fail the check; one that
# moves none is named, and says why in its label.
#   scripts/mode-trial.sh [-j JOBS] [-o DIR] GROUP [MODE...]
# The changes are listed in scripts/mode-trials/GROUP.sh: for a mode NAME,
# the array changes_NAME, each entry "LABEL: COMMAND", COMMAND run in the
# mode's run folder after its set-up (the frame's helpers, set_line and the
# others, and the group's are at hand; the changes file is sourced first). A
# mode with no parameter of its own lists the reason in
# no_changes_NAME='WHY'.
# Each mode's runs are those of the matrix without the continued runs and
# under three processes only (a mode of how a run goes on keeps its legs).
# The report, one line per change, is printed and kept in DIR/report.txt
# (default: a new folder under /tmp); the status is 1 when a change that
# moves bytes passes its check, a change cannot be made, or a run ends with
# another status than the mode's. Run by hand: the matrix itself runs in CI.
# TAVRO_BUILD names the build folder (default: build beside this script).
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVRO_BUILD:-$root/build}
jobs=2 out=
while getopts "j:o:" opt; do
  case $opt in
  j) jobs=$OPTARG ;;
  o) out=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-j JOBS] [-o DIR] GROUP [MODE...]" >&2; exit 2; }
group=$1
shift
tavro=$build/app/tavro
mpiexec=$(command -v mpiexec) || { echo "no mpiexec" >&2; exit 2; }
[ -x "$tavro" ] || { echo "no program $tavro: build first" >&2; exit 2; }
changes_file=$root/scripts/mode-trials/$group.sh
[ -f "$changes_file" ] || { echo "no changes for group $group ($changes_file)" >&2; exit 2; }
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/tavro_trial_${group}_XXXXXX")
mkdir -p "$out"

# The group's modes, and each mode's changes (one line each) or reason.
group_modes() {
  bash -c 'set_line() { :; }; source "$1/tests/app/modes/common.sh"; source "$1/tests/app/modes/$2.sh"; echo "${modes[@]}"' \
    _ "$root" "$group" 2>/dev/null
}
mode_changes() { # mode_changes NAME: the entries of changes_NAME, one a line
  bash -c 'source "$1"; a="changes_$2[@]"; printf "%s\n" "${!a}"' _ "$changes_file" "$1"
}
no_changes() { bash -c 'source "$1"; v="no_changes_$2"; echo "${!v:-}"' _ "$changes_file" "$1"; }

if [ $# -gt 0 ]; then modes=("$@"); else read -r -a modes <<<"$(group_modes)"; fi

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
  local name=$1 dir=$out/$1 i=0 entry label command files status expected check line
  rm -rf "$dir" && mkdir -p "$dir"
  local why
  why=$(no_changes "$name")
  mapfile -t entries < <(mode_changes "$name" | grep -v '^$')
  if [ ${#entries[@]} -eq 0 ]; then
    if [ -n "$why" ]; then line="$name | - | no parameter of its own | $why"; else line="$name | - | NO CHANGES LISTED |"; fi
    echo "$line" >"$dir/report.txt"
    return
  fi
  run_one "$name" "$dir/unchanged"
  if [ "$(result_of "$dir/unchanged" check)" != 0 ]; then
    echo "$name | (unchanged) | THE UNCHANGED RUN FAILS | see $dir/unchanged/log.txt" >"$dir/report.txt"
    return
  fi
  for entry in "${entries[@]}"; do
    i=$((i + 1))
    label=${entry%%: *} command=${entry#*: }
    run_one "$name" "$dir/change_$i" "$command"
    status=$(result_of "$dir/change_$i" status) expected=$(result_of "$dir/change_$i" expected)
    check=$(result_of "$dir/change_$i" check)
    if [ -z "$status" ]; then
      line="$name | $label | THE CHANGE CANNOT BE MADE | $(grep -m 1 "trial's change\|mode $name:" "$dir/change_$i/log.txt")"
    elif [ "$status" != "$expected" ]; then
      line="$name | $label | RUN ENDS $status | $(grep -m 1 'FATAL' "$dir/change_$i/log.txt")"
    else
      files=$(moved "$dir/unchanged" "$dir/change_$i")
      if [ -z "$files" ]; then
        line="$name | $label | moves no byte |"
      elif [ "$check" = 1 ]; then
        line="$name | $label | check fails | $(echo "$files" | wc -l) files moved; $(grep -m 1 "^mode $name: " "$dir/change_$i/log.txt" | cut -c 1-200)"
      else
        line="$name | $label | CHECK PASSES, BYTES MOVED | $(echo "$files" | head -n 5 | tr '\n' ' ')"
      fi
    fi
    echo "$line" >>"$dir/report.txt"
  done
}
export -f trial_mode run_one moved result_of mode_changes no_changes
export root group tavro mpiexec changes_file out

printf '%s\n' "${modes[@]}" | xargs -P "$jobs" -I{} bash -c 'trial_mode "$1"' _ {}
for m in "${modes[@]}"; do cat "$out/$m/report.txt"; done | tee "$out/report.txt"
echo "(runs and logs in $out)"
! grep -q -E '\| (CHECK PASSES|THE CHANGE CANNOT|RUN ENDS|THE UNCHANGED|NO CHANGES)' "$out/report.txt"
