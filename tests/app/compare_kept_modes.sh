#!/usr/bin/env bash
# Compares the files two builds wrote for the same modes, as kept by
# mode_matrix.sh under TAVRO_MODE_KEEP: every mode kept in BEFORE must be kept
# in AFTER with the same file names and the same bytes.
#   compare_kept_modes.sh BEFORE AFTER
set -u
before=$1 after=$2
status=0
for mode in $(cd "$before" && ls); do
  if [ ! -d "$after/$mode" ]; then echo "mode $mode: not kept in $after"; status=1; continue; fi
  if ! diff <(cd "$before/$mode" && ls) <(cd "$after/$mode" && ls) >/dev/null; then
    echo "mode $mode: different files"; status=1; continue
  fi
  for f in $(cd "$before/$mode" && ls); do
    cmp -s "$before/$mode/$f" "$after/$mode/$f" || { echo "mode $mode: $f differs"; status=1; }
  done
done
[ $status -eq 0 ] && echo "every kept mode is byte-identical"
exit $status
