#!/usr/bin/env python3
"""Checks that a linear combination of statistics tables vanishes.

    table_combination.py C1 TABLE1 C2 TABLE2 ...

The tables are zonal statistics tables of the same run length: three title
rows, then per step the date (four columns) and one value per zone and the
areal mean. For every row and value column, C1 * v1 + C2 * v2 + ... must be 0
within the rounding of the tables (five decimals: half a unit of the last
digit per value), so that `1 A -1 B` says A equals B, `2 A -1 B` says B is
twice A, and `1 A -2 B 1 C` says the three lie on a line. The tables must
hold at least one value that is not 0. Prints the first difference and ends
with status 1 when the combination does not vanish.
"""
import sys


def rows_of(name):
    with open(name) as f:
        lines = f.read().split("\n")
    rows = [line.split() for line in lines[3:] if line.strip()]
    if not rows:
        sys.exit(f"{name}: no rows")
    return rows


def main(args):
    if len(args) < 4 or len(args) % 2:
        sys.exit("usage: table_combination.py C1 TABLE1 C2 TABLE2 ...")
    factors = [float(c) for c in args[0::2]]
    names = args[1::2]
    tables = [rows_of(n) for n in names]
    if len({len(t) for t in tables}) != 1:
        sys.exit(f"the tables {' '.join(names)} have different numbers of rows")
    rounding = 0.5e-5 * sum(abs(c) for c in factors) * 1.01
    nonzero = False
    for r, rows in enumerate(zip(*tables)):
        if len({len(row) for row in rows}) != 1 or len({tuple(row[:4]) for row in rows}) != 1:
            sys.exit(f"row {r + 4}: the dates or column counts differ: {rows}")
        for col in range(4, len(rows[0])):
            values = [float(row[col]) for row in rows]
            nonzero = nonzero or any(v != 0.0 for v in values)
            total = sum(c * v for c, v in zip(factors, values))
            if abs(total) > rounding + 1e-9 * sum(abs(c * v) for c, v in zip(factors, values)):
                print(f"row {r + 4} ({' '.join(rows[0][:3])}), column {col + 1}: "
                      f"{' + '.join(f'{c:g} * {v:g}' for c, v in zip(factors, values))} = {total:g}")
                return 1
    if not nonzero:
        print(f"the tables {' '.join(names)} hold only zeros")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
