#!/usr/bin/env python3
"""examples/own-catchment/catchment_grids.py on a made-up elevation model of
6 x 5 cells of 500 m (that of docs/own-catchment.md): the subbasins, flow
times and routing lines it derives from the elevation, the same from flow
directions given as a grid and from gauges given by coordinates, and the
gauges it refuses with their reason. The expected values are worked out by
hand below.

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


def write(path, rows):
    with open(path, "w") as f:
        f.write(HEADER + "".join(" ".join(str(v) for v in row) + "\n" for row in rows))


def grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    return [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]


def run(folder, *args):
    done = subprocess.run([sys.executable, script, os.path.join(work, "dem.asc"), folder] +
                          list(args), capture_output=True, text=True)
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
check(status == 0 and "30 cells, 7.50 km2, 2 subbasins" in out, "derived: %d %r" % (status, err))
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
    with open(os.path.join(given, "routing.txt")) as f:
        routing = f.read()
    check(" I= 0.00400 L= 3000 AE= 0.75\n" in routing, "routing.txt from the directions: %r"
          % routing)

# Gauges it refuses, each with its reason, status 1.
directions[0][5] = 64  # row 1, column 6 drains north, off the raster
write(os.path.join(work, "fdir.asc"), directions)
for args, reason in (
        (("--gauge", "6", "1"), "the gauge at row 6, column 1 lies outside %s (5 rows, 6 columns)"
         % os.path.join(work, "dem.asc")),
        (("--gauge-xy", "399000", "5200100"), "the gauge at x 399000, y 5.2001e+06 (row 5, column "
         "-1) lies outside %s (5 rows, 6 columns)" % os.path.join(work, "dem.asc")),
        (("--gauge", "5", "4", "--gauge", "5", "4"), "two gauges on one cell"),
        (("--flow-directions", os.path.join(work, "fdir.asc"), "--gauge", "5", "6", "--gauge", "1",
          "6"), "the gauge at row 1, column 6 does not drain into the outlet gauge at row 5, column "
         "6: a catchment has one outlet (run each catchment on its own)")):
    status, out, err = run(os.path.join(work, "refused"), *args)
    check(status == 1 and err == "catchment_grids.py: FATAL: %s\n" % reason,
          "%s: %d %r" % (" ".join(args), status, err))
status, out, err = run(os.path.join(work, "refused"))
check(status == 2 and "give at least the outlet gauge" in err, "no gauge: %d %r" % (status, err))

if failures:
    sys.exit(1)
print("PASSED")
