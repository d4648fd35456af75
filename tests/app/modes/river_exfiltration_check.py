"""The exfiltration of every cell into its river on every day of the river
exchange mode, recomputed from the river's bed and the clogging layer.

    river_exfiltration_check.py KOLMATION EXAMPLES

Runs in the folder of a run of four days with the exchange with the rivers
(exfiltration only) and the clogging layer's leakage KOLMATION (1/s) in
every cell, whose river depth and width are the grids river_depth.asc and
river_width.asc of the folder EXAMPLES (the mode's own, not the run
folder's), and which writes every day the exfiltration (river_exfiltration_),
the groundwater distance (groundwater_distance_, negative below the surface)
and the internal steps (number_of_substeps_).

Where the water table lies above the river bed (every river cell here: the
table about 0.8 m down, the bed 1.5 m), the saturated zone drains through
the clogging layer at
    Q(d) = KOLMATION (d + depth) width / cellsize
per internal step, d the distance of the table at the start of the step; the
layers between the table and the bed hold far more than that. An internal
step of n in a day starts from the distance the step before left: the first
from that of the end of the day before (-0.75 m on the first day, the top of
the saturated block of the start), the others from distances the files do
not hold, between the day's two ends while the table falls through the day
(it does in every river cell of these days: the river drains them and no
rain reaches the table). So a cell's day of one internal step exfiltrates
Q(d0) 86400 s, that of the day before's distance d0, within 1e-12 of it
(the grid's doubles); a day of n steps Q(d0) 86400 s / n and, in its other
steps, between (n - 1) / n of Q(d0) 86400 s and of Q(d1) 86400 s, d1 the
distance at the day's end, within 1e-12 of them as well: a bracket of at most
1.1 % of the day's flux (the table falls by 1 cm a day at most, a river 5 %
deeper raises the flux by 10 %). Every cell without a river exfiltrates
nothing. Prints what differs and exits 1.
"""
import sys

from grid_files import finish
from soil_columns import ascii, stack

DAY_S = 86400.0
START_DISTANCE = -0.75  # m: the top of the start's saturated block (layers 6 to 10)
RELATIVE = 1e-12


def main():
    kolmation, examples = float(sys.argv[1]), sys.argv[2]
    depth, width = ascii(examples + "/river_depth.asc"), ascii(examples + "/river_width.asc")
    cellsize = float(open(examples + "/river_depth.asc").read().split("\n")[4].split()[1])
    failures, single, bracketed, previous = [], 0, 0, None
    for day in range(1, 5):
        stamp = "2012010%d.000" % day
        _, nodata, out = stack("river_exfiltration_" + stamp)
        distance = stack("groundwater_distance_" + stamp)[2]
        steps = stack("number_of_substeps_" + stamp)[2]
        for cell, got in enumerate(out):
            if got == nodata:
                continue
            where = f"day {day}, row {cell // 12 + 1}, column {cell % 12 + 1}"
            if not (depth[cell] > 0 and width[cell] > 0):
                if got != 0:
                    failures.append(f"{where}: {got!r} mm into a river the cell does not have")
                continue

            def exfiltrated(d):  # mm over the day
                return kolmation * (d + depth[cell]) * width[cell] / cellsize * DAY_S * 1000

            start = previous[cell] if previous else START_DISTANCE
            n = int(steps[cell])
            first, last = exfiltrated(start), exfiltrated(distance[cell])
            rest = got - first / n
            low, high = sorted(((n - 1) / n * first, (n - 1) / n * last))
            if n == 1:
                single += 1
            else:
                bracketed += 1
            if not (low - RELATIVE * first <= rest <= high + RELATIVE * first):
                failures.append(f"{where}: {got!r} mm into the river in {n} internal steps, the clogging layer passes "
                                f"{first!r} mm a day at the table of the day before ({start!r} m), {last!r} mm at "
                                f"that of the day's end ({distance[cell]!r} m)")
        previous = distance
    if single < 5 or bracketed < 5:
        failures.append(f"{single} river cells' days of one internal step, {bracketed} of more")
    finish(failures[:10])


if __name__ == "__main__":
    main()
