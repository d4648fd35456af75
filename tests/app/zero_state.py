#!/usr/bin/env python3
"""Whether a continued comparison can fail: a module whose state grids are
zero everywhere at the split would pass it with its read switch broken, since
a state started afresh is zero as well.

  zero_state.py at-split LEGS OUT
      writes to OUT the names of the grid and stack files in LEGS (binary
      doubles or ESRI ASCII) whose every value other than no data is zero:
      run between the legs, when the files are the first leg's state.
  zero_state.py refuse OUT LOG DECLARED
      the state grids the second leg read back are those its log LOG names
      ("<module> reads its state back from <file>"); a module all of whose
      grids read back are in OUT has a state that is zero everywhere at the
      split. DECLARED (may be empty) lists such modules with the reason,
      "module: why; module: why". Prints one line per module whose state is
      zero: refused (exit status 1) unless declared; a declared module whose
      state is not zero, or that reads no grid back, is refused as well, so
      that no declaration outlives its reason.
"""

import os
import re
import sys

from grid_files import read_doubles  # the mode frame puts modes/ on PYTHONPATH

READ_BACK = re.compile(r"([^\s\"]+) reads its state back from ([^\"]+?)\s*\"")


def values_of(path):
    """The values (no data aside) of a grid or stack file, or None when the
    file is neither a binary double nor an ESRI ASCII grid."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:5].lower() == b"ncols":
        try:
            words = data.decode("ascii").split()
            header = {words[i].lower(): words[i + 1] for i in range(0, 12, 2)}
            nodata = float(header["nodata_value"])
            return [v for v in map(float, words[12:]) if v != nodata]
        except (ValueError, KeyError, IndexError, UnicodeDecodeError):
            return None
    values = read_doubles(path)
    if values is None:
        return None
    nodata = values[5]
    return [v for v in values[12:] if v != nodata]


def at_split(legs, out):
    zero = []
    for name in sorted(os.listdir(legs)):
        path = os.path.join(legs, name)
        if not os.path.isfile(path):
            continue
        values = values_of(path)
        if values is not None and all(v == 0 for v in values):
            zero.append(name)
    with open(out, "w") as f:
        f.write("".join(n + "\n" for n in zero))


def refuse(out, log, declared):
    with open(out) as f:
        zero = set(f.read().split())
    grids = {}
    with open(log, errors="replace") as f:
        for module, path in READ_BACK.findall(f.read()):
            grids.setdefault(module, set()).add(os.path.basename(path))
    reasons = {}
    for item in filter(None, (i.strip() for i in declared.split(";"))):
        module, _, why = item.partition(":")
        reasons[module.strip()] = why.strip()
    refused = False
    for module in sorted(grids):
        if not grids[module] <= zero:
            continue
        files = ", ".join(sorted(grids[module]))
        if module in reasons:
            print(f"the state of {module} is zero everywhere at the split ({files}), as declared: "
                  f"{reasons[module]}")
        else:
            print(f"the state of {module} is zero everywhere at the split ({files}): the continued "
                  "comparison cannot fail for it; split where it holds a value, or declare why "
                  "(continue_zero_state_NAME)")
            refused = True
    for module in sorted(set(reasons) - {m for m in grids if grids[m] <= zero}):
        print(f"{module} is declared zero at the split, but "
              + ("reads no state grid back" if module not in grids else "its state holds a value"))
        refused = True
    return 1 if refused else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "at-split":
        at_split(sys.argv[2], sys.argv[3])
        sys.exit(0)
    if len(sys.argv) == 5 and sys.argv[1] == "refuse":
        sys.exit(refuse(*sys.argv[2:]))
    sys.exit(__doc__)
