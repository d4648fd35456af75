"""The fixed inflow of the groundwater mode groundwater_fixed_inflow,
recomputed from each cell's balance on every day.

    groundwater_inflow_check.py EXAMPLES

Runs in the folder of a run of four days of the example (one groundwater
sub-step of 86400 s a day, one layer, fully implicit) with the inflow
q = 1e-8 m/s in every cell, which wrote every day the heads of layer 1
(gw_heads_), the soil's groundwater table (groundwater_distance_, m above
the surface) and the baseflow rate (baseflow_). EXAMPLES holds the
mode's own terrain, zones and fixed heads (the conductivity 1e-4 m/s is
the example's default; the set-up gives layer 1 the depth of each cell's
soil column as its thickness, 1.5 m in both soils).

A cell without a fixed head gains in a sub-step its storage change
S (h - h_old), which the baseflow rate hands back to the soil as
-baseflow dt, from its four neighbours at the new heads and from the
inflow: S (h - h_old) = dt / A sum C (h_n - h) + q dt. The conductance C
of a pair of cells is the harmonic mean 2 T_c T_n / (T_c + T_n) of their
transmissivities T = K s, with s the saturated thickness at the heads the
sub-step starts from, the soil's table of that day (the soil runs first):
its distance d below the surface plus the thickness, both unconfined (the
table lies below the surface; above it by more than 0.01 m the layer would
be confined, s the thickness). A fixed cell's transmissivity is that of
the table as well: the sweep puts its fixed head in place later.
Neighbours outside the raster or the catchment conduct nothing.

So -baseflow dt - dt / A sum C (h_n - h) is each cell's inflow of the day,
q dt = 8.64e-4 m, within 1e-9 m: the solver stops when no sweep moves a
head by 1e-6 m, which leaves the balances some 1e-11 m off; an inflow 1 %
off in one cell moves its own by 8.6e-6 m. Prints the first cell that
differs and exits 1.
"""
import sys

from grid_files import finish, read_grid

INFLOW, CONDUCTIVITY, THICKNESS, DT, CELL = 1e-8, 1e-4, 1.5, 86400.0, 1000.0
TOLERANCE = 1e-9  # m a day


def ascii_cells(name):
    lines = open(name).read().split("\n")
    return [float(v) for line in lines[6:] if line.strip() for v in line.split()]


def main():
    examples = sys.argv[1]
    fixed = ascii_cells(examples + "/fixed_heads.asc")
    zone = ascii_cells(examples + "/zone.asc")
    failures, checked = [], 0
    for day in range(1, 5):
        stamp = "2012010%d.000" % day
        ncols, nodata, heads = read_grid("gw_heads_" + stamp)
        distance = read_grid("groundwater_distance_" + stamp)[2]
        baseflow = read_grid("baseflow_" + stamp)[2]
        nrows = len(heads) // ncols

        def transmissivity(i):
            d = distance[i]
            return CONDUCTIVITY * (d + THICKNESS if d <= 0.01 else THICKNESS)

        for i, h in enumerate(heads):
            if zone[i] == -9999 or fixed[i] != -9999:
                continue
            r, c = divmod(i, ncols)
            lateral = 0.0
            for j, inside in ((i - ncols, r > 0), (i + ncols, r < nrows - 1), (i - 1, c > 0), (i + 1, c < ncols - 1)):
                if not inside or zone[j] == -9999:
                    continue
                tc, tn = transmissivity(i), transmissivity(j)
                lateral += 2 * tc * tn / (tc + tn) * (heads[j] - h) * DT / CELL ** 2
            inflow = -baseflow[i] * DT - lateral
            if abs(inflow - INFLOW * DT) > TOLERANCE:
                failures.append("day %d, row %d, column %d: the cell took %r m of inflow, not %r m (its storage change "
                                "%r m, its neighbours' inflow %r m)" % (day, r + 1, c + 1, inflow, INFLOW * DT,
                                                                        -baseflow[i] * DT, lateral))
            checked += 1
    if checked < 400:
        failures.append("only %d cell days of the inflow" % checked)
    finish(failures)


if __name__ == "__main__":
    main()
