#!/usr/bin/env python3
"""Compares the files of two runs of the mode matrix in one process (a shell
loop of cmp and grep per file took most of a mode's time on a small machine).

  compare_runs.py same DIR1 DIR3 PER_PROCESS
      the files of DIR1 and DIR3 not matching PER_PROCESS have the same names
      and the same bytes (the runs under one and under several processes).
  compare_runs.py continued LONG LEGS PER_PROCESS ONE_LEG_ONLY [EXCLUDED [FROM]]
      every file of LONG that matches neither PER_PROCESS nor ONE_LEG_ONLY nor
      EXCLUDED (searched anywhere in the name) is in LEGS: a table (a file
      with rows of dates) with the same rows of the second leg's days, from
      FROM (YYYY-MM-DD, the second leg's first day; 2012-01-03 when not
      given) on, any other file with the same bytes; and the tables hold such
      rows.

The names are those `ls` lists (dot files left out); the patterns are
extended regular expressions of whole names, EXCLUDED one that may match
part of a name. On a difference it prints why on one line and ends with 1.
"""

import os
import re
import sys

# A row of a table: year, month, day and hour, tab-separated, the month and
# the day padded to two characters.
ROW = re.compile(rb"^(\d{4})\t ?(\d{1,2})\t ?(\d{1,2})\t.*$", re.MULTILINE)


def listed(folder, *patterns):
    names = (n for n in os.listdir(folder) if not n.startswith("."))
    return sorted(n for n in names if not any(p.fullmatch(n) for p in patterns))


def read(path):
    """The bytes of a regular file; None for anything else (a folder), which
    then differs from everything, as cmp has it."""
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def pattern(text):
    # Python's expressions lack the POSIX classes: refuse one rather than
    # read it as a set of letters.
    if "[[:" in text:
        raise SystemExit(f"compare_runs.py: POSIX class in '{text}': write it out ([0-9], ...)")
    return re.compile(text)


def same(first, third, per_process):
    one = listed(first, per_process)
    three = listed(third, per_process)
    if one != three:
        changes = [f"< {n}" for n in one if n not in three] + [f"> {n}" for n in three if n not in one]
        print(f"different files under 1 and 3 processes: {' '.join(changes[:5])}")
        return 1
    for name in one:
        ones, threes = read(os.path.join(first, name)), read(os.path.join(third, name))
        if ones is None or ones != threes:
            print(f"{name} differs between 1 and 3 processes")
            return 1
    return 0


def rows_from(content, first_day):
    """The table rows of content dated first_day (year, month, day) or later."""
    return [m.group(0) for m in ROW.finditer(content)
            if tuple(int(g) for g in m.groups()) >= first_day]


def continued(long_run, legs, per_process, one_leg_only, excluded, first_day):
    differing = []
    rows = 0
    for name in listed(long_run, per_process, one_leg_only):
        if excluded is not None and excluded.search(name):
            continue
        if not os.path.isfile(os.path.join(legs, name)):
            differing.append(f"{name}(missing)")
            continue
        whole = read(os.path.join(long_run, name))
        split = read(os.path.join(legs, name))
        if whole is None:
            differing.append(name)
        elif ROW.search(whole):
            kept = rows_from(whole, first_day)
            rows += len(kept)
            if kept != rows_from(split, first_day):
                differing.append(name)
        elif whole != split:
            differing.append(name)
    if differing:
        print(f"the continued run differs from the long run in: {' '.join(differing)}")
        return 1
    if rows == 0:
        print("the continued runs: no table rows from %d-%02d-%02d on" % first_day)
        return 1
    return 0


def main(argv):
    if len(argv) == 4 and argv[0] == "same":
        return same(argv[1], argv[2], pattern(argv[3]))
    if len(argv) in (5, 6, 7) and argv[0] == "continued":
        excluded = pattern(argv[5]) if len(argv) >= 6 and argv[5] else None
        first_day = (2012, 1, 3)
        if len(argv) == 7:
            try:
                first_day = tuple(int(part) for part in argv[6].split("-"))
            except ValueError:
                first_day = ()
            if len(first_day) != 3:
                raise SystemExit(f"compare_runs.py: '{argv[6]}' is no day (YYYY-MM-DD)")
        return continued(argv[1], argv[2], pattern(argv[3]), pattern(argv[4]), excluded, first_day)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
