#!/usr/bin/env python3
"""examples/own-catchment/catchment_grids.py on a made-up elevation model of
6 x 5 cells of 500 m (that of docs/own-catchment.md): the subbasins, flow
times and routing lines it derives from the elevation, the same from flow
directions given as a grid and from gauges given by coordinates, the
accumulation grid that shows the streams, the gauges it refuses with their
reason and drained areas, a gauge beside a stream, the filled elevation
that rises by metres, a largest flow that leaves the raster elsewhere than
below the outlet, a DEM whose no-data value is nan, and inputs it refuses
with their cause and fix (a cycle of the flow directions, a header line
missing, a value that is not a finite number, an output folder that is a
file, an input in the output folder under an output's name). The expected
values are worked out by hand below.

    catchment_grids_test.py EXAMPLES_FOLDER WORK_FOLDER
"""

import os
import shutil
import subprocess
import sys

examples, work = sys.argv[1:3]
script = os.path.join(examples, "own-catchment", "catchment_grids.py")
failures = []
HEADER = "ncols 6\nnrows 5\nxllcorner 400000\nyllcorner 5200000\ncellsize 500\nNODATA_value -9999\n"
DEM = [[612, 598, 583, 570, 575, 590],
       [590, 571, 556, 541, 548, 566],
       [571, 552, 533, 514, 522, 545],
       [566, 545, 520, 497, 505, 530],
       [580, 556, 531, 489, 512, 540]]


def check(condition, message):
    if not condition:
        failures.append(message)
        sys.stderr.write("FAILED: %s\n" % message)


def write(path, rows, header=HEADER):
    with open(path, "w") as f:
        f.write(header + "".join(" ".join(str(v) for v in row) + "\n" for row in rows))


def grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    return [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]


def run(folder, *args, dem="dem.asc"):
    try:
        done = subprocess.run([sys.executable, script, os.path.join(work, dem), folder] +
                              list(args), capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        check(False, "%s %s: still running after 30 s" % (dem, " ".join(args)))
        return None, "", ""
    check("Traceback" not in done.stderr, "%s: a Python traceback:\n%s" % (args, done.stderr))
    return done.returncode, done.stdout, done.stderr


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
write(os.path.join(work, "dem.asc"), DEM)
with open(os.path.join(work, "dem.prj"), "w") as f:
    f.write('PROJCS["Made_Up"]')

# From the elevation, gauges at row 5, column 4 (the outlet, the lowest cell
# of the edge) and row 3, column 4. Steepest descent: row 1, column 2 (598)
# drops 42 m over a diagonal of 707 m to row 2, column 3 (556), more than
# 27 m over 500 m to row 2, column 2; row 2, column 3 drops 42 m diagonally to
# the upper gauge (514). Row 2, column 2 (571) drops 38 m diagonally to row 3,
# column 3 (533), which drains past the upper gauge to row 4, column 4.
# Flow times at 0.5 m/s: row 4, column 4 is 500 m above the outlet, 1000 s;
# row 1, column 4 two cells of 500 m above the upper gauge, 2000 s; row 1,
# column 3 a diagonal and a straight step, 707 + 500 m, 2414 s.
ZONES = [[2, 1, 1, 1, 2, 2],
         [2, 2, 1, 1, 2, 2],
         [2, 2, 2, 1, 2, 2],
         [2, 2, 2, 2, 2, 2],
         [2, 2, 2, 2, 2, 2]]
derived = os.path.join(work, "derived")
status, out, err = run(derived, "--gauge", "5", "4", "--gauge", "3", "4")
check(status == 0 and "30 cells, 7.50 km2, 2 subbasins" in out and err == "",
      "derived: %d %r" % (status, err))
check("centre of the catchment: x 401500, y 5201250 in the grid's coordinates" in out,
      "derived: the catchment's centre (the raster's, every cell in it): %r" % out)
if status == 0:
    check(grid(os.path.join(derived, "zone.asc")) == ZONES,
          "zone.asc from the elevation: %s" % grid(os.path.join(derived, "zone.asc")))
    times = grid(os.path.join(derived, "flow_times.asc"))
    check((times[3][3], times[0][3], times[0][2], times[2][3], times[4][3]) ==
          (1000, 2000, 2414, 0, 0), "flow times from the elevation: %s" % times)
    check(grid(os.path.join(derived, "elevation.asc")) == DEM,
          "a DEM without pits is changed by the filling")
    with open(os.path.join(derived, "routing.txt")) as f:
        routing = f.read()
    # The channel from the upper gauge to the outlet: two cells south, 1000 m,
    # slope (514 - 489) / 1000; its tributary drains 6 cells, 1.5 km2.
    check(routing.startswith("TG 2 (subbasin 2) A= 7.50 F= 1\nOL 1 kh= 1 kv= 1 ") and
          " I= 0.02500 L= 1000 AE= 1.50\n\n" in routing, "routing.txt: %r" % routing)
    with open(os.path.join(derived, "zone.prj")) as f:
        check(f.read() == 'PROJCS["Made_Up"]', "zone.prj is not the DEM's .prj")
# The same gauges by their coordinates (cell centres and any point in the cell).
by_xy = os.path.join(work, "by_xy")
status, out, err = run(by_xy, "--gauge-xy", "401750", "5200250", "--gauge-xy", "401600", "5201400")
for name in ("zone.asc", "flow_times.asc", "routing.txt"):
    with open(os.path.join(derived, name)) as a, open(os.path.join(by_xy, name)) as b:
        check(status == 0 and a.read() == b.read(), "%s differs with gauges by coordinates" % name)

# Directions given as a grid: every cell drains south, the bottom row east,
# and row 5, column 6 off the raster: the outlet there, a gauge at row 3,
# column 2 draining rows 1 to 3 of column 2. Row 1, column 1 flows four cells
# south and five east, 4500 m, 9000 s; the channel from row 3, column 2 runs
# two south and four east, 3000 m, slope (552 - 540) / 3000, 3 cells, 0.75 km2.
directions = [[4] * 6 for _ in range(4)] + [[1] * 6]
write(os.path.join(work, "fdir.asc"), directions)
given = os.path.join(work, "given")
status, out, err = run(given, "--flow-directions", os.path.join(work, "fdir.asc"), "--gauge", "5",
                       "6", "--gauge", "3", "2")
check(status == 0, "directions given: %d %r" % (status, err))
if status == 0:
    zones = grid(os.path.join(given, "zone.asc"))
    check(zones == [[2, 1, 2, 2, 2, 2]] * 3 + [[2] * 6] * 2, "zone.asc from the directions: %s"
          % zones)
    check(grid(os.path.join(given, "flow_times.asc"))[0][0] == 9000, "flow time of row 1, "
          "column 1 along the given directions")
    # Down column c the cells of rows 1 to r drain through row r; the bottom
    # row gathers the five cells of every column to its west and its own.
    drained = grid(os.path.join(given, "accumulation.asc"))
    check(drained == [[0.25 * (r + 1)] * 6 for r in range(4)] +
          [[1.25 * (c + 1) for c in range(6)]], "accumulation.asc of the directions: %s" % drained)
    with open(os.path.join(given, "routing.txt")) as f:
        routing = f.read()
    check(" I= 0.00400 L= 3000 AE= 0.75\n" in routing, "routing.txt from the directions: %r"
          % routing)

# Gauges it refuses, each with its reason, status 1. Refused for not draining
# into the outlet, every gauge's drained area is named, and a gauge that
# stands within two cells of a cell draining ten times as much gets that
# cell: from the elevation, the gauge at row 5, column 3 (531 m, beside the
# outlet cell of 489 m) drains itself alone, the upper gauge (row 3, column 4,
# 6 cells) is taken as the outlet, and the stream's cell at row 5, column 4
# drains 30 cells; the upper gauge's 6 cells are not a tenth of them. With the
# directions given, row 1, column 6 drains itself (north, off the raster)
# and within two cells no cell drains more than 3 (column 4 down to row 3).
directions[0][5] = 64  # row 1, column 6 drains north, off the raster
write(os.path.join(work, "fdir.asc"), directions)
refused = os.path.join(work, "refused")
accumulation = ("\n  %s holds the area (km2) that drains through every cell: the streams are its "
                "cells of large values" % os.path.join(refused, "accumulation.asc"))
for args, reason in (
        (("--gauge", "6", "1"), "the gauge at row 6, column 1 lies outside %s (5 rows, 6 columns)"
         % os.path.join(work, "dem.asc")),
        (("--gauge-xy", "399000", "5200100"), "the gauge at x 399000, y 5.2001e+06 (row 5, column "
         "-1) lies outside %s (5 rows, 6 columns)" % os.path.join(work, "dem.asc")),
        (("--gauge", "5", "4", "--gauge", "5", "4"), "two gauges on one cell"),
        (("--flow-directions", os.path.join(work, "fdir.asc"), "--gauge", "5", "6", "--gauge", "1",
          "6"), "the gauge at row 1, column 6 (drains 1 cell, 0.25 km2) does not drain into the "
         "outlet gauge at row 5, column 6 (drains 29 cells, 7.25 km2), the gauge that drains the "
         "most: a catchment has one outlet (run each catchment on its own)" + accumulation),
        (("--gauge", "5", "3", "--gauge", "3", "4"), "the gauge at row 5, column 3 (drains 1 cell, "
         "0.25 km2) does not drain into the outlet gauge at row 3, column 4 (drains 6 cells, 1.50 "
         "km2), the gauge that drains the most: a catchment has one outlet (run each catchment on "
         "its own)\n  the gauge at row 5, column 3 (drains 1 cell, 0.25 km2) stands within 2 cells "
         "of the cell at row 5, column 4 (drains 30 cells, 7.50 km2): move the gauge there (--gauge "
         "5 4) if it stands on that stream, not on a smaller one that joins it" + accumulation + "; where no cell near a gauge "
         "drains about its published catchment area, the directions derived from the elevation "
         "miss the stream: take published ones (--flow-directions FDIR)")):
    shutil.rmtree(refused, ignore_errors=True)
    status, out, err = run(refused, *args)
    check(status == 1 and err == "catchment_grids.py: FATAL: %s\n" % reason,
          "%s: %d %r" % (" ".join(args), status, err))
    if "drains the most" in reason:
        drained = grid(os.path.join(refused, "accumulation.asc"))
        check(drained[4][3 if "--gauge 5 4" in reason else 5] in (7.5, 7.25),
              "%s: accumulation.asc not written before the refusal" % " ".join(args))
# Accepted, a gauge beside a larger stream gets a note: row 4, column 2 (545 m)
# drains 3 cells, the outlet cell two columns east and a row south 30.
status, out, err = run(os.path.join(work, "beside"), "--gauge", "5", "4", "--gauge", "4", "2")
check(status == 0 and "note: the gauge at row 4, column 2 (drains 3 cells, 0.75 km2) stands "
      "within 2 cells of the cell at row 5, column 4 (drains 30 cells, 7.50 km2): move the gauge "
      "there (--gauge 5 4) if it stands on that stream, not on a smaller one that joins it\n" in out and "note: the gauge at row 5"
      not in out, "a gauge beside the stream: %d %r %r" % (status, out, err))

# A filled elevation that rises by metres: a WARNING that says how much, why
# where it can, and what to do. A row of four cells draining east, its
# outlet (110 m) above the two cells west of it (100 m): filled from the
# outlet they rise to 110.01 and 110.02 m, 20.03 m over 4 cells, 5.0 m on
# average. A pit of 3 x 3 cells of 50 m inside a ring of 100 m with a notch
# of 90 m at row 1, column 3, directions derived: the pit's rows rise to
# 90.01, 90.02 and 90.03 m, 360.18 m over the 25 cells, 14.4 m on average.
write(os.path.join(work, "row.asc"), [[120, 100, 100, 110]],
      HEADER.replace("ncols 6\nnrows 5", "ncols 4\nnrows 1"))
write(os.path.join(work, "row_fdir.asc"), [[1, 1, 1, 1]],
      HEADER.replace("ncols 6\nnrows 5", "ncols 4\nnrows 1"))
pit = [[100] * 5] + [[100, 50, 50, 50, 100] for _ in range(3)] + [[100] * 5]
pit[0][2] = 90
write(os.path.join(work, "pit.asc"), pit, HEADER.replace("ncols 6\nnrows 5", "ncols 5\nnrows 5"))
outlet_high = ("The outlet cell (row 1, column %d, %s m) lies %s m above the catchment's lowest "
               "cell (row %s, column 2, %s m), and every cell lower than the outlet is raised to "
               "it: a gauge cell on the valley's side. Give that cell the valley's height in the "
               "elevation model, or move the gauge up the stream to a cell of the valley.")
for dem, args, rise, advice in (
        ("row.asc", ("--flow-directions", os.path.join(work, "row_fdir.asc"), "--gauge", "1",
                     "4"),
         "5.0 m above the elevation model on average over the catchment's 4 cells (2 raised, by "
         "up to 10.02 m)", outlet_high % (4, "110.00", "10.00", 1, "100.00") + " The flow "
         "directions cross cells higher than those above them, as directions made from another "
         "(finer) elevation model do: a finer elevation model, or one that the directions were "
         "made from, is raised less."),
        ("pit.asc", ("--gauge", "1", "3"),
         "14.4 m above the elevation model on average over the catchment's 25 cells (9 raised, by "
         "up to 40.03 m)", outlet_high % (3, "90.00", "40.00", 2, "50.00") + " The directions "
         "derived from the elevation model cross its pits and the raster's edges cut its "
         "valleys: take published flow directions (--flow-directions FDIR), on a cut a few cells "
         "larger than the catchment.")):
    status, out, err = run(os.path.join(work, "raised"), *args, dem=dem)
    check(status == 0 and err == "catchment_grids.py: WARNING: the filled elevation "
          "(elevation.asc) lies %s; the air temperature's lapse rate and the surface routing read "
          "it. %s\n" % (rise, advice), "%s: %d %r" % (dem, status, err))
status, out, err = run(os.path.join(work, "refused"))
check(status == 2 and "give at least the outlet gauge" in err, "no gauge: %d %r" % (status, err))

# The largest flow of the raster leaving it elsewhere than below the outlet
# gauge: a WARNING naming that cell, its area and the outlet's. A ridge of one
# row, directions derived: rows 1 to 3 drain west off the raster (3 cells),
# columns 4 and 5 east (2 cells), the gauge at the east end. The directions
# given above with row 1, column 6 draining north: a gauge there drains 1
# cell, the bottom row's end 29. The made-up elevation's upper gauge alone
# drains 6 cells into the stream that leaves the raster with all 30: none.
write(os.path.join(work, "ridge.asc"), [[10, 20, 30, 25, 5]],
      HEADER.replace("ncols 6\nnrows 5", "ncols 5\nnrows 1"))
warning = ("catchment_grids.py: WARNING: the largest flow of the raster leaves it at %s, not below "
           "the outlet gauge at %s: when the catchment's stream is that flow, %s and the "
           "catchment is too small; compare the outlet's area with its published catchment "
           "area%s. %s shows where the streams run.\n")
elsewhere = os.path.join(work, "elsewhere")
for dem, args, expected in (
        ("ridge.asc", ("--gauge", "1", "5"), warning % (
            "row 1, column 1 (drains 3 cells, 0.75 km2)",
            "row 1, column 5 (drains 2 cells, 0.50 km2)", "the directions derived from the "
            "elevation model lead it out of the raster elsewhere (a cut too tight, flats, a "
            "valley narrower than a cell)", ", and take published flow directions "
            "(--flow-directions FDIR), cut like the elevation model",
            os.path.join(elsewhere, "accumulation.asc"))),
        ("dem.asc", ("--flow-directions", os.path.join(work, "fdir.asc"), "--gauge", "1", "6"),
         warning % ("row 5, column 6 (drains 29 cells, 7.25 km2)",
                    "row 1, column 6 (drains 1 cell, 0.25 km2)", "the gauge stands off it or the "
                    "flow directions given (--flow-directions) lead it elsewhere", "",
                    os.path.join(elsewhere, "accumulation.asc"))),
        ("dem.asc", ("--gauge", "3", "4"), "")):
    shutil.rmtree(elsewhere, ignore_errors=True)
    status, out, err = run(elsewhere, *args, dem=dem)
    check(status == 0 and err == expected, "%s %s: %s %r" % (dem, " ".join(args), status, err))

# A DEM as GDAL writes a raster whose no-data value is NaN: its nan cells are
# no-data, as -9999 in the same DEM (row 1, column 1 outside the data).
nan_header = HEADER.replace("NODATA_value -9999", "NODATA_value  nan")
outside = [["nan"] + DEM[0][1:]] + DEM[1:]
write(os.path.join(work, "dem_nan.asc"), outside, nan_header)
write(os.path.join(work, "dem_9999.asc"), [[-9999] + DEM[0][1:]] + DEM[1:])
results = []
for dem in ("dem_nan.asc", "dem_9999.asc"):
    folder = os.path.join(work, dem[:-4])
    status, out, err = run(folder, "--gauge", "5", "4", "--gauge", "3", "4", dem=dem)
    check(status == 0 and "29 cells, 7.25 km2" in out and err == "", "%s: %s %r %r"
          % (dem, status, out, err))
    results.append([open(os.path.join(folder, name)).read() if status == 0 else None for name in (
        "zone.asc", "elevation.asc", "flow_times.asc", "routing.txt", "accumulation.asc")])
check(results[0] == results[1], "a DEM with NODATA_value nan gives other grids than with -9999")

# Inputs refused with their cause and fix, before a grid is written: status 1
# and a FATAL line, or status 2 and the usage for a wrong option. Flow
# directions that run round a cycle below a gauge: row 5, column 6 pointing
# west at row 5, column 5, which points back (the outlet on it); four cells
# of rows 4 and 5, columns 5 and 6, going round below the gauge at row 1,
# column 5; a ring of 14 cells round rows 1 to 3 that the gauge at row 2,
# column 3 drains into at row 3, column 3, named as far as its eighth cell.
south = [[4] * 6 for _ in range(4)] + [[1] * 6]


def variant(name, rows, changes, header=HEADER):
    """A grid written from rows with {(row, column) from 1: value} changed."""
    rows = [list(row) for row in rows]
    for (r, c), v in changes.items():
        rows[r - 1][c - 1] = v
    write(os.path.join(work, name), rows, header)
    return os.path.join(work, name)


ring = {(1, c): 1 for c in range(1, 6)}
ring.update({(1, 6): 4, (2, 6): 4, (2, 1): 64, (3, 1): 64})
ring.update({(3, c): 16 for c in range(2, 7)})
cycles = {name: variant(name + ".asc", south, changes) for name, changes in (
    ("cycle2", {(5, 6): 16}), ("cycle4", {(4, 5): 1, (4, 6): 4, (5, 6): 16, (5, 5): 64}),
    ("cycle14", ring))}
cycle = ("%s: the flow from the gauge at row %d, column %d runs round a cycle of %d cells, each "
         "pointing to the next: %s, back to the first; its water never leaves the raster: give "
         "these cells directions that lead out of it, or leave out --flow-directions to derive "
         "the directions from the elevation model")
not_finite = ("grid %s: row 2, column 3 holds %s, not a finite number: give the cell its value, "
              "or the NODATA_value (-9999) when it lies outside the data")
header_lines = "ncols, nrows, xllcorner, yllcorner, cellsize, NODATA_value"
for name, changes in (("dem_inf", {(2, 3): "inf"}), ("dem_nan_cell", {(2, 3): "nan"})):
    variant(name + ".asc", DEM, changes)
variant("fdir_nan.asc", south, {(2, 3): "nan"})
variant("fdir_half.asc", south, {(2, 3): 2.5})
variant("dem_no_nodata.asc", DEM, {}, HEADER.replace("NODATA_value -9999\n", ""))
variant("dem_no_cellsize.asc", DEM, {}, HEADER.replace("cellsize 500\n", ""))
variant("dem_centre.asc", DEM, {}, HEADER.replace("xllcorner 400000", "xllcenter 400250"))
a_file = os.path.join(work, "a_file")
with open(a_file, "w") as f:
    f.write("not a folder\n")
refused = os.path.join(work, "refused")
given = lambda name, *gauge: ("--flow-directions", os.path.join(work, name + ".asc"),
                              "--gauge") + gauge
for dem, folder, args, status, reason in (
        ("dem.asc", refused, given("cycle2", "5", "6"), 1, cycle % (
            cycles["cycle2"], 5, 6, 2, "row 5, column 6 (code 16) -> row 5, column 5 (code 1)")),
        ("dem.asc", refused, given("cycle4", "1", "5"), 1, cycle % (
            cycles["cycle4"], 1, 5, 4, "row 4, column 5 (code 1) -> row 4, column 6 (code 4) -> "
            "row 5, column 6 (code 16) -> row 5, column 5 (code 64)")),
        ("dem.asc", refused, given("cycle14", "2", "3"), 1, cycle % (
            cycles["cycle14"], 2, 3, 14, "row 3, column 3 (code 16) -> row 3, column 2 (code 16) "
            "-> row 3, column 1 (code 64) -> row 2, column 1 (code 64) -> row 1, column 1 (code "
            "1) -> row 1, column 2 (code 1) -> row 1, column 3 (code 1) -> row 1, column 4 (code "
            "1) -> ...")),
        ("dem_inf.asc", refused, ("--gauge", "5", "4"), 1,
         not_finite % (os.path.join(work, "dem_inf.asc"), "inf")),
        ("dem_nan_cell.asc", refused, ("--gauge", "5", "4"), 1,
         not_finite % (os.path.join(work, "dem_nan_cell.asc"), "nan")),
        ("dem.asc", refused, given("fdir_nan", "5", "6"), 1,
         not_finite % (os.path.join(work, "fdir_nan.asc"), "nan")),
        ("dem.asc", refused, given("fdir_half", "5", "6"), 1, "%s: row 2, column 3 holds 2.5, "
         "not a D8 code: a flow direction is 1 (east), 2, 4, ... or 128 (north-east), a cell that "
         "drains off the raster another whole number" % os.path.join(work, "fdir_half.asc")),
        ("dem_no_nodata.asc", refused, ("--gauge", "5", "4"), 1, "grid %s: the header has no "
         "NODATA_value line (GDAL leaves it out of a raster without a no-data value): add the "
         "line 'NODATA_value -9999' after the cellsize line"
         % os.path.join(work, "dem_no_nodata.asc")),
        ("dem_no_cellsize.asc", refused, ("--gauge", "5", "4"), 1, "grid %s: the header has no "
         "cellsize line: an ESRI ASCII grid begins with the six lines %s, each the name and a "
         "number" % (os.path.join(work, "dem_no_cellsize.asc"), header_lines)),
        ("dem_centre.asc", refused, ("--gauge", "5", "4"), 1, "grid %s: line 3 ('xllcenter "
         "400250') is not a line of the header: its lines are %s, each the name and a number "
         "(NODATA_value may be nan)" % (os.path.join(work, "dem_centre.asc"), header_lines)),
        ("dem.asc", a_file, ("--gauge", "5", "4"), 1, "the output folder %s is a file: name a "
         "folder (it is made when missing), or move the file away" % a_file),
        ("dem.asc", os.path.join(a_file, "run"), ("--gauge", "5", "4"), 1, "cannot make the "
         "output folder %s (Not a directory): name a folder that can be made there"
         % os.path.join(a_file, "run")),
        ("dem.asc", refused, ("--gauge-xy", "nan", "5200250"), 2,
         "--gauge-xy takes two finite numbers, not nan 5200250"),
        ("dem.asc", refused, ("--gauge-xy", "401750", "inf"), 2,
         "--gauge-xy takes two finite numbers, not 401750 inf"),
        ("dem.asc", refused, ("--gauge", "5", "4", "--velocity", "inf"), 2,
         "--velocity takes a finite speed in m/s above 0, not inf")):
    shutil.rmtree(refused, ignore_errors=True)
    done, out, err = run(folder, *args, dem=dem)
    said = "catchment_grids.py: %s%s\n" % ("FATAL: " if status == 1 else "", reason)
    check(done == status and (err == said if status == 1 else err.startswith(said)) and
          not os.path.exists(os.path.join(refused, "accumulation.asc")),
          "%s %s: %s %r" % (dem, " ".join(args), done, err))

# Inputs in the output folder under the name of an output (or linked there):
# refused before anything is written, naming the input, which stays as it
# was. A DEM in the folder under a name of its own, beside its .prj, is none.
own = os.path.join(work, "own")
dem_text = open(os.path.join(work, "dem.asc")).read()
fdir_text = open(os.path.join(work, "fdir.asc")).read()
overwrite = ("catchment_grids.py: FATAL: %s is the %s%s, and this script writes %s: name another "
             "output folder, or move the input out of it\n")
for files, dem, args, expected in (
        ({"elevation.asc": dem_text}, "elevation.asc", (), ("elevation.asc", "DEM", "")),
        ({"zone.asc": dem_text, "zone.prj": 'PROJCS["Made_Up"]'}, "zone.asc", (),
         ("zone.asc", "DEM", "")),
        ({"zone.asc": dem_text}, "zone.asc", (), ("zone.asc", "DEM", "")),
        ({"accumulation.asc": dem_text}, "accumulation.asc", (),
         ("accumulation.asc", "DEM", "")),
        ({"flow_times.asc": fdir_text}, os.path.join(work, "dem.asc"),
         ("--flow-directions", os.path.join(own, "flow_times.asc")),
         ("flow_times.asc", "flow-direction grid", "")),
        ({"elevation.asc": os.path.join(work, "dem.asc")}, os.path.join(work, "dem.asc"), (),
         ("elevation.asc", "DEM", " (%s)" % os.path.join(work, "dem.asc"))),
        ({"my_dem.asc": dem_text, "my_dem.prj": 'PROJCS["Made_Up"]'}, "my_dem.asc", (), None)):
    shutil.rmtree(own, ignore_errors=True)
    os.makedirs(own)
    for name, content in files.items():
        if content.startswith(os.sep):  # a link to a file elsewhere
            os.symlink(content, os.path.join(own, name))
        else:
            with open(os.path.join(own, name), "w") as f:
                f.write(content)
    before = {name: open(os.path.join(own, name)).read() for name in files}
    status, out, err = run(own, "--gauge", "5", "4", *args, dem=os.path.join(own, dem))
    kept = {name: open(os.path.join(own, name)).read() for name in files}
    if expected is None:
        check(status == 0 and err == "" and kept == before and
              grid(os.path.join(own, "zone.asc")) == [[1] * 6] * 5,
              "inputs beside the outputs, %s: %s %r" % (" ".join(files), status, err))
    else:
        name, what, where = expected
        check(status == 1 and err == overwrite % (os.path.join(own, name), what, where, name) and
              kept == before and (name == "accumulation.asc" or not os.path.exists(
                  os.path.join(own, "accumulation.asc"))),
              "an input named %s in the output folder: %s %r" % (name, status, err))

if failures:
    sys.exit(1)
print("PASSED")
