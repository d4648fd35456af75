"""The dump files of the misbehaving cell and the groundwater module's
baseflow they report, recomputed from the aquifer's heads.

    dump_file_check.py ROW COLUMN INFLOW CONDUCTIVITY THICKNESS

Runs in the folder of a run of the example (ten soil layers of 0.15 m, two
land-use layers, the heat model on, the loam of soil type 1 at the cell)
with a fixed inflow of INFLOW m/s into the aquifer below the cell (ROW,
COLUMN) and none elsewhere, in an aquifer of one layer of CONDUCTIVITY m/s
and THICKNESS m (the soil's column, which the groundwater module takes for
its first layer's thickness), whose soil writes every day the baseflow (baseflow_), the
groundwater distance (groundwater_distance_), the thaw depth (thaw_depth_)
and the internal steps (number_of_substeps_), and whose groundwater module
writes the day's heads (gw_heads_) and those it started from
(gw_heads_old_); the dump files (*.dmp) are the run's.

The groundwater module solves each day fully implicitly: a cell's head h
rises from h0, the soil's water table of the day, by its inflow and what its
four neighbours bring,
    S (h - h0) / dt = q_fix + sum T (h_n - h) / (dx dy),
T the harmonic mean of the two cells' transmissivities, each its
conductivity times its saturated thickness at the day's start (h0 less the
surface, plus THICKNESS or the thaw depth where that is shallower); and it
hands the soil the baseflow S (h0 - h) / dt, that is
    -q_fix - sum T (h_n - h) / (dx dy)
(the cells of fixed heads excepted). At the misbehaving cell that is about
-INFLOW, plus the water its raised head drives into its neighbours (0.003
m/s on the first day, 0.006 later); on every other cell the lateral flow
alone. Every cell's baseflow of every day is that within 1e-11 m/s (the
heads converge to 1e-6 m, which leaves up to 3e-12 m/s; the misbehaving
cell's lies within 1e-14 m/s), and a dump file of a day reports, as the
cell's baseflow, the misbehaving cell's of the day before, with its layers
(0.15 m, the loam's saturated and residual water, their bottoms down from
the surface), its soil type, its date, and its internal steps and their
length.
Prints what differs and exits 1.
"""
import glob
import re
import struct
import sys

from grid_files import finish
from soil_columns import LAYERS, THICKNESS, ascii, soils, stack

DAY_S = 86400.0
TOLERANCE = 1e-11  # m/s
NEIGHBOURS = ((-1, 0), (1, 0), (0, -1), (0, 1))


def baseflows(day, inflow_at, inflow, conductivity, thickness, shape, zone, fixed):
    """The baseflow of every cell of the day (None for fixed heads and
    cells outside), from the day's heads."""
    nrows, ncols = shape
    h = stack("gw_heads_2012010%d.000" % day)[2]
    distance = stack("groundwater_distance_2012010%d.000" % day)[2]
    thaw = stack("thaw_depth_2012010%d.000" % day)[2]
    area = float(open("zone.asc").read().split("\n")[4].split()[1]) ** 2

    def transmissivity(i):
        wet = thickness if thaw[i] <= -9999 else min(thickness, -thaw[i])
        return max(0.0, distance[i] + wet) * conductivity

    result = [None] * len(h)
    for i in range(len(h)):
        if zone[i] == -9999 or fixed[i] != -9999:
            continue
        r, c = divmod(i, ncols)
        lateral = 0.0
        for dr, dc in NEIGHBOURS:
            if 0 <= r + dr < nrows and 0 <= c + dc < ncols and zone[i + dr * ncols + dc] != -9999:
                j = i + dr * ncols + dc
                a, b = transmissivity(i), transmissivity(j)
                lateral += (2 * a * b / (a + b) if a + b > 0 else 0.0) * (h[j] - h[i]) / area
        result[i] = -(inflow if i == inflow_at else 0.0) - lateral
    return result


def main():
    row, column = int(sys.argv[1]), int(sys.argv[2])
    inflow, conductivity, thickness = (float(v) for v in sys.argv[3:6])
    zone, elevation, fixed = ascii("zone.asc"), ascii("elevation.asc"), ascii("fixed_heads.asc")
    header = open("zone.asc").read().split("\n")
    shape = (int(header[1].split()[1]), int(header[0].split()[1]))
    at = (row - 1) * shape[1] + column - 1
    failures, expected = [], {}
    days = sorted(int(name[-5]) for name in glob.glob("gw_heads_2012010?.000"))
    for day in days:
        expected[day] = baseflows(day, at, inflow, conductivity, thickness, shape, zone, fixed)
        _, nodata, got = stack("baseflow_2012010%d.000" % day)
        for i, want in enumerate(expected[day]):
            if want is not None and abs(got[i] - want) > TOLERANCE:
                failures.append(f"day {day}, row {i // shape[1] + 1}, column {i % shape[1] + 1}: the baseflow is "
                                f"{got[i]!r} m/s, the inflow and the aquifer's lateral flow give {want!r} m/s")
    ts, tr = soils[5][0], soils[5][1]
    bottoms = [elevation[at]]
    for _ in range(LAYERS):
        bottoms.append(bottoms[-1] - THICKNESS)
    for name in sorted(glob.glob("*.dmp")):
        found = re.fullmatch(r"dgw_dump_row_(\d+)_col_(\d+)_substep_(\d+)_2012010(\d)00\.dmp", name)
        data = open(name, "rb").read()
        if not found or (int(found[1]), int(found[2])) != (row, column) or len(data) != 1980:
            failures.append(f"{name}: not a dump file of row {row}, column {column} ({len(data)} bytes, not 1980)")
            continue
        day = int(found[4])
        steps = stack("number_of_substeps_2012010%d.000" % day)[2][at] if day in days else None
        def layers(offset):  # layers 1 to 10 of a layer array
            return struct.unpack_from("<11d", data, offset)[1:]

        problems = []
        baseflow = struct.unpack_from("<d", data, 20)[0]
        before = expected[day - 1][at] if day - 1 in expected else None
        if before is None or abs(baseflow - before) > TOLERANCE:
            problems.append(f"baseflow {baseflow!r} m/s, not the {before!r} m/s of the day before")
        if struct.unpack_from("<11d", data, 580) != tuple(bottoms):
            problems.append(f"layer bottoms {struct.unpack_from('<11d', data, 580)}")
        if layers(844) != (ts,) * LAYERS or layers(1108) != (tr,) * LAYERS or layers(932) != (THICKNESS,) * LAYERS:
            problems.append(f"layers {layers(932)} of saturation {layers(844)}, residual water {layers(1108)}")
        if struct.unpack_from("<i", data, 1908)[0] != 1 or struct.unpack_from("<4i", data, 1928) != (0, day, 1, 2012):
            problems.append(f"soil type {struct.unpack_from('<i', data, 1908)[0]}, date {struct.unpack_from('<4i', data, 1928)}")
        n, dt = struct.unpack_from("<2d", data, 1944)
        if steps is not None and (n != steps or dt != DAY_S / steps or int(found[3]) > n):
            problems.append(f"internal step {found[3]} of {n} of {dt} s, not of {steps} of the day")
        if problems:
            failures.append(f"{name}: " + ", ".join(problems))
    if not days or not glob.glob("*.dmp"):
        failures.append("no heads of a day or no dump file")
    finish(failures[:10])


if __name__ == "__main__":
    main()
