#!/usr/bin/env python3
"""Compares two output trees whose binary grid files may differ in the
header statistics alone.

compare-grid-headers.py OLD NEW

Every file of OLD must be in NEW. Files that differ must be binary grids
(double or float) of the same size, with the same cells and the same header
but for the sum, mean and standard deviation fields. For a double grid whose
count is the number of its counted cells (every weight 1), the new sum, mean
and deviation must be those of an exact computation: the exact sums of the
values and of their squares rounded once, the mean and deviation from them.
Prints the differing files and fields; exit status 0 when all holds.
"""
import math
import os
import struct
import sys
from fractions import Fraction

NODATA = -9999.0
FIELDS = ["ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata",
          "count", "minimum", "maximum", "sum", "mean", "deviation"]
STATISTICS = {"sum", "mean", "deviation"}


def binary_grid(data):
    """(header values, cell values, format) of a binary grid file, or None."""
    for code, size in (("d", 8), ("f", 4)):
        if len(data) < 12 * size:
            continue
        header = struct.unpack("=12" + code, data[:12 * size])
        if header[5] != NODATA or header[0] < 1 or header[1] < 1:
            continue
        cells = int(header[0]) * int(header[1])
        if len(data) != (12 + cells) * size:
            continue
        values = struct.unpack("=%d%s" % (cells, code), data[12 * size:])
        return header, values, code
    return None


def exact_statistics(values):
    """(count, sum, mean, deviation) with every weight 1, as the writer
    derives them from sums rounded once."""
    counted = [v for v in values if v > NODATA + 1.0]
    count = float(len(counted))
    total = float(sum((Fraction(v) for v in counted), Fraction(0)))
    squares = float(sum((Fraction(v * v) for v in counted), Fraction(0)))
    mean = total / count if count > 0 else -9999.0
    deviation = -9999.0
    if count > 2:
        variance = (squares - total * total / count) / (count - 1.0)
        deviation = math.sqrt(variance) if variance > 0 else 0.0
    return count, total, mean, deviation


def same(a, b):
    return struct.pack("=d", a) == struct.pack("=d", b)


def compare(old_path, new_path, report):
    """(holds, number of header fields that changed)."""
    with open(old_path, "rb") as f:
        old = f.read()
    with open(new_path, "rb") as f:
        new = f.read()
    if old == new:
        return True, 0
    old_grid, new_grid = binary_grid(old), binary_grid(new)
    if old_grid is None or new_grid is None or len(old) != len(new):
        report.append("%s: differs and is not a binary grid of the same size" % new_path)
        return False, 0
    size = 8 if old_grid[2] == "d" else 4
    if old[12 * size:] != new[12 * size:]:
        report.append("%s: the cells differ" % new_path)
        return False, 0
    changed = [FIELDS[i] for i in range(12) if not same(old_grid[0][i], new_grid[0][i])]
    if not set(changed) <= STATISTICS:
        report.append("%s: header fields %s differ" % (new_path, ", ".join(changed)))
        return False, len(changed)
    check = "not checked (float cells)"
    if old_grid[2] == "d":
        count, total, mean, deviation = exact_statistics(new_grid[1])
        header = new_grid[0]
        if not same(header[6], count):
            check = "not checked (weighted count)"
        elif same(header[9], total) and same(header[10], mean) and same(header[11], deviation):
            check = "exact"
        else:
            report.append("%s: header statistics are not the exact ones: %r against %r"
                          % (new_path, header[9:12], (total, mean, deviation)))
            return False, len(changed)
    report.append("%s: %s (%s)" % (new_path, ", ".join(changed), check))
    return True, len(changed)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    old_root, new_root = sys.argv[1], sys.argv[2]
    report, good, files, fields = [], True, 0, 0
    for folder, _, names in os.walk(old_root):
        for name in sorted(names):
            if name.endswith((".log", ".xml")) or name == "console.txt":
                continue
            old_path = os.path.join(folder, name)
            new_path = os.path.join(new_root, os.path.relpath(old_path, old_root))
            if not os.path.exists(new_path):
                report.append("%s: missing" % new_path)
                good = False
                continue
            holds, changed = compare(old_path, new_path, report)
            good = good and holds
            files += 1 if changed else 0
            fields += changed
    print("\n".join(report))
    print("%d files differ, %d header fields in all, only in the statistics: %s"
          % (files, fields, "yes" if good else "NO"))
    sys.exit(0 if good else 1)


if __name__ == "__main__":
    main()
