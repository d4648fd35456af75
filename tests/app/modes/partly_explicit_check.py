"""Recomputes the partly explicit groundwater update of the last sub-step in
every cell of a run of the mode groundwater_partly_explicit.

    partly_explicit_check.py EXAMPLES

EXAMPLES the folder of the example's grids (the terrain and the example's
fixed heads), read from there rather than from the run's folder, so that a
changed input of the run fails. In every cell that holds no fixed head, the
storage change of the last sub-step, S (h - h_old) = -baseflow dt (the
baseflow of the last day, m/s, dt = 86400 s; S the drainable pore space the
soil-water module sets), is the inflow from its four neighbours weighted by
alpha = 0.5 between the heads the sub-step starts from and the new ones:
    dt / (dx dy) sum_n T_n [(1 - alpha) (h_old_n - h_old) + alpha (h_n - h)]
with T_n the harmonic mean 2 T_c T_n / (T_c + T_n) of the two cells'
transmissivities T = K s. K is the conductivity the mode gives (0.1 m/s in
the cell of row 3, column 6 and its four neighbours, 1e-4 m/s elsewhere, in
both directions); s the saturated thickness at the heads the sub-step starts
from (gw_heads_old.asc), from the aquifer's bottom 1.5 m below the terrain
up to its head or the terrain. A cell of fixed head holds it in both heads;
its thickness is the 0.75 m the soil's table starts it at (the fixed heads
give it no baseflow, so that table stays where the soil's initial state put
it). The catchment's edges let nothing through. Each cell within 1e-9 m of
it: the run lies within 2.1e-10 m (the sweeps stop at a head change of 1e-6
m, and the largest coefficient, 0.03 m of inflow per m of head, takes that
to 3e-8 m at most in the five cells, while the others' coefficients of 3.5e-5
take it below 1e-10 m). A conductivity 5 % off in one cell of 1e-4 m/s moves
its neighbours' sums by 1e-6 m and more. Prints what differs and exits 1.
"""
import os
import sys

from grid_files import read_grid

examples = sys.argv[1]
ALPHA, DT, AREA, THICKNESS, FIXED_THICKNESS = 0.5, 86400.0, 1000.0 * 1000.0, 1.5, 0.75
NODATA = -9999.0


def ascii_grid(name):
    lines = open(os.path.join(examples, name)).read().split("\n")
    return [[float(x) for x in line.split()] for line in lines[6:] if line.strip()]


z, fixed = ascii_grid("elevation.asc"), ascii_grid("fixed_heads.asc")
nrows, ncols = len(z), len(z[0])
fast = [(3, 6), (2, 6), (4, 6), (3, 5), (3, 7)]  # rows and columns from 1
for r, c in fast[1:]:
    fixed[r - 1][c - 1] = 694.9
conductivity = [[0.1 if (r + 1, c + 1) in fast else 1e-4 for c in range(ncols)] for r in range(nrows)]
_, nodata, h = read_grid("gw_heads.asc")
h_old = read_grid("gw_heads_old.asc")[2]
baseflow = read_grid("baseflow_20120104.000")[2]


def at(grid, r, c):
    return grid[r * ncols + c]


def transmissivity(r, c):
    if fixed[r][c] != NODATA:
        return conductivity[r][c] * FIXED_THICKNESS
    return conductivity[r][c] * (min(at(h_old, r, c), z[r][c]) - (z[r][c] - THICKNESS))


def heads(r, c):
    """The heads the sub-step starts from and ends with."""
    if fixed[r][c] != NODATA:
        return fixed[r][c], fixed[r][c]
    return at(h_old, r, c), at(h, r, c)


checked, worst, where = 0, 0.0, (0, 0, 0.0, 0.0)
for r in range(nrows):
    for c in range(ncols):
        if at(h, r, c) == nodata or fixed[r][c] != NODATA:
            continue
        old, new = heads(r, c)
        inflow = 0.0
        for rr, cc in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1)):
            if not (0 <= rr < nrows and 0 <= cc < ncols) or at(h, rr, cc) == nodata:
                continue
            t1, t2 = transmissivity(r, c), transmissivity(rr, cc)
            mean = 2 * t1 * t2 / (t1 + t2) if t1 + t2 > 0 else 0.0
            old_n, new_n = heads(rr, cc)
            inflow += DT / AREA * mean * ((1 - ALPHA) * (old_n - old) + ALPHA * (new_n - new))
        stored = -at(baseflow, r, c) * DT
        if abs(stored - inflow) > worst:
            worst, where = abs(stored - inflow), (r + 1, c + 1, stored, inflow)
        checked += 1
if checked < 100 or worst > 1e-9:
    sys.exit("%d cells: row %d, column %d stores %r m in the last sub-step, the inflow weighted by alpha = 0.5 between "
             "its old and new heads gives %r m" % ((checked,) + where))
