#!/usr/bin/env python3
"""Makes the grids and the routing of a catchment of one's own from an
elevation model and its gauges.

Usage: catchment_grids.py DEM OUT_FOLDER --gauge ROW COLUMN [--gauge ROW COLUMN ...]
                          [--gauge-xy X Y ...] [--flow-directions FDIR] [--velocity M_PER_S]

DEM is an ESRI ASCII grid of the elevation in metres (cell size in metres,
nodata outside the data; NODATA_value nan, as GDAL writes it, is taken too).
Each gauge is a cell (row and column counted from 1,
rows from the north, as the grid's lines) or a point in the grid's coordinates
(--gauge-xy); the gauge that drains the most is the outlet, every other one
must drain into it (else it stops, naming each gauge's drained area and the
cells within two cells of a gauge that drain ten times as much: the stream
a gauge may stand beside), and each starts a subbasin. The flow directions are
derived from the elevation model (D8, steepest descent after its pits and
flats are filled from the raster's edges), or read from FDIR, a grid of D8
codes (1 east, 2 south-east, 4 south, 8 south-west, 16 west, 32 north-west,
64 north, 128 north-east; another whole number drains off the raster) on the
same raster, refused at once when the flow from a gauge runs round a cycle
(naming its cells).

Writes into OUT_FOLDER, every grid on the DEM's raster with -9999 outside
the catchment:
- zone.asc: the subbasin of every cell, codes 1..n upstream first (the
  outlet's subbasin has the highest code);
- elevation.asc: the elevation, pits and flats filled from the outlet so that
  every cell but the outlet has a lower neighbour (0.01 m rise per cell);
- flow_times.asc: every cell's flow time to its subbasin's outlet in seconds,
  the length of its D8 path over the velocity (0.5 m/s unless given);
- routing.txt: the routing descriptions, a TG line for every subbasin with
  tributaries and an OL line per tributary (channel length along the D8 path,
  slope from the DEM, bankfull geometry of the drained area), then an empty
  line that ends them: the end of the control file's [routing_model];
- subbasins.txt: per subbasin its code, gauge cell, cells, own area and
  drained area (km2);
- accumulation.asc: on the whole raster, the area (km2) that drains through
  every cell, the streams its large values; written first, so that it is
  there when a gauge is refused;
- zone.prj: the coordinate system, when the DEM has a .prj beside it (as
  GDAL writes one), for the grids and maps of results.py.
It prints the same table, a note for a gauge beside a stream that drains ten
times as much, the catchment's centre in the grid's coordinates, how much the
filling raised the elevation (a WARNING with what to do when it rises by more
than FILL_WARNING_M on average) and what it wrote; a WARNING names the cell
where the largest flow leaves the raster when the outlet's flow leaves it
elsewhere. Python 3 standard library
only; it uses the network functions of ../upper-moselle/prepare.py.
"""

import heapq
import math
import os
import shutil
import sys
from collections import defaultdict

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "upper-moselle"))
import prepare  # noqa: E402

VELOCITY = prepare.CONCENTRATION_VELOCITY  # m/s towards the subbasin's outlet
NEIGHBOURS = sorted(prepare.D8.items())  # (code, (row step, column step)), east first


def fail(message):
    sys.stderr.write("catchment_grids.py: FATAL: " + message + "\n")
    sys.exit(1)


def usage(problem):
    sys.stderr.write("catchment_grids.py: %s\n%s" % (problem, __doc__.split("\n\n")[1] + "\n"))
    sys.exit(2)


def arguments(args):
    """DEM, output folder, gauges as ("cell", row, column) or ("xy", x, y),
    flow-direction grid (or None) and velocity."""
    if len(args) < 2 or args[0].startswith("-") or args[1].startswith("-"):
        usage("give the DEM and the output folder first")
    dem, out, rest = args[0], args[1], args[2:]
    gauges, fdir, velocity = [], None, VELOCITY
    while rest:
        option = rest[0]
        if option in ("--gauge", "--gauge-xy") and len(rest) >= 3:
            try:
                if option == "--gauge":
                    gauges.append(("cell", int(rest[1]), int(rest[2])))
                else:
                    gauges.append(("xy", float(rest[1]), float(rest[2])))
                    if not all(map(math.isfinite, gauges[-1][1:])):
                        raise ValueError
            except ValueError:
                usage("%s takes two %snumbers, not %s %s" % (
                    option, "whole " if option == "--gauge" else "finite ", rest[1], rest[2]))
            rest = rest[3:]
        elif option == "--flow-directions" and len(rest) >= 2:
            fdir, rest = rest[1], rest[2:]
        elif option == "--velocity" and len(rest) >= 2:
            try:
                velocity = float(rest[1])
            except ValueError:
                velocity = 0.0
            if not 0.0 < velocity < math.inf:
                usage("--velocity takes a finite speed in m/s above 0, not %s" % rest[1])
            rest = rest[2:]
        else:
            usage("unknown option or missing value: %s" % " ".join(rest))
    if not gauges:
        usage("give at least the outlet gauge (--gauge ROW COLUMN or --gauge-xy X Y)")
    return dem, out, gauges, fdir, velocity


def gauge_cell(dem, gauge):
    """The 0-based (row, column) of a gauge, checked to be a data cell of the DEM."""
    kind, a, b = gauge
    if kind == "xy":
        row = dem.nrows - 1 - int(math.floor((b - dem.yll) / dem.cellsize))
        col = int(math.floor((a - dem.xll) / dem.cellsize))
        where = "x %g, y %g (row %d, column %d)" % (a, b, row + 1, col + 1)
    else:
        row, col = a - 1, b - 1
        where = "row %d, column %d" % (a, b)
    if not (0 <= row < dem.nrows and 0 <= col < dem.ncols):
        fail("the gauge at %s lies outside %s (%d rows, %d columns)"
             % (where, dem.path, dem.nrows, dem.ncols))
    if dem.values[row][col] == dem.nodata:
        fail("the gauge at %s lies on a no-data cell of %s" % (where, dem.path))
    return row, col


class FlowDirections:
    """D8 codes on the DEM's raster (0: drains off the raster), in the form
    prepare.py's network functions read (values, nodata, nrows, ncols)."""

    def __init__(self, values, nodata, nrows, ncols):
        self.values, self.nodata, self.nrows, self.ncols = values, nodata, nrows, ncols


def valid(dem, r, c):
    return 0 <= r < dem.nrows and 0 <= c < dem.ncols and dem.values[r][c] != dem.nodata


def filled_raster(dem):
    """The whole raster's data cells in whole centimetres, pits and flats
    filled by a priority-flood from the open cells (the raster's edge and the
    cells beside no-data), each cell at least prepare.FILL_RISE_CM above the
    one it is flooded from (Barnes, Lehman and Mulla 2014)."""
    own = {(r, c): round(dem.values[r][c] * 100.0)
           for r in range(dem.nrows) for c in range(dem.ncols) if valid(dem, r, c)}
    filled, shore = {}, []
    for (r, c), height in own.items():
        if any(not valid(dem, r + dr, c + dc) for dr, dc in prepare.D8.values()):
            filled[(r, c)] = height
            heapq.heappush(shore, (height, (r, c)))
    while shore:
        height, (r, c) = heapq.heappop(shore)
        for dr, dc in prepare.D8.values():
            n = (r + dr, c + dc)
            if n in own and n not in filled:
                filled[n] = max(own[n], height + prepare.FILL_RISE_CM)
                heapq.heappush(shore, (filled[n], n))
    return filled


def derived_directions(dem):
    """D8 codes of steepest descent on the filled raster; a cell without a
    lower neighbour (only on the edge of the data) drains off the raster."""
    filled = filled_raster(dem)
    values = [[dem.nodata] * dem.ncols for _ in range(dem.nrows)]
    for (r, c), height in filled.items():
        best, code = 0.0, 0
        for d, (dr, dc) in NEIGHBOURS:
            n = (r + dr, c + dc)
            if n in filled and filled[n] < height:
                drop = (height - filled[n]) / math.hypot(dr, dc)
                if drop > best:
                    best, code = drop, d
        values[r][c] = code
    return FlowDirections(values, dem.nodata, dem.nrows, dem.ncols)


def read_directions(path, dem):
    grid = prepare.AsciiGrid(path)
    if not grid.same_geometry(dem):
        fail("%s: %s, the DEM %s has %s" % (path, grid.geometry(), dem.path, dem.geometry()))
    for r, row in enumerate(grid.values):
        for c, code in enumerate(row):
            if code != grid.nodata and code != int(code):
                fail("%s: row %d, column %d holds %g, not a D8 code: a flow direction is 1 (east), "
                     "2, 4, ... or 128 (north-east), a cell that drains off the raster another "
                     "whole number" % (path, r + 1, c + 1, code))
    return grid


def drained_cells(fdir):
    """The number of cells that drain through each data cell of the raster
    (itself included) along the D8 codes, by (row, column): a count passed
    down from the cells that nothing drains into (a cycle of given codes keeps
    what reached it)."""
    below, inflows = {}, defaultdict(int)
    cells = [(r, c) for r in range(fdir.nrows) for c in range(fdir.ncols)
             if fdir.values[r][c] != fdir.nodata]
    for cell in cells:
        down = prepare.downstream(fdir, *cell)
        if down is not None and fdir.values[down[0]][down[1]] != fdir.nodata:
            below[cell] = down
            inflows[down] += 1
    count = dict.fromkeys(cells, 1)
    ready = [cell for cell in cells if inflows[cell] == 0]
    while ready:
        cell = ready.pop()
        down = below.get(cell)
        if down is not None:
            count[down] += count[cell]
            inflows[down] -= 1
            if inflows[down] == 0:
                ready.append(down)
    return count


# How far around a gauge (cells) to look for the stream it may stand beside,
# and how many times more than the gauge a cell there must drain to be
# named: a cell of the stream beside a gauge off it drains tens of times more,
# the next cells down a stream the gauge is on only a little more.
NEAR_CELLS = 2
BESIDE_FACTOR = 10


def gauge_text(cell, drained, cell_km2):
    return "row %d, column %d (drains %d cell%s, %.2f km2)" % (
        cell[0] + 1, cell[1] + 1, drained, "" if drained == 1 else "s", drained * cell_km2)


def stream_nearby(gauge, drained):
    """The cell within NEAR_CELLS of the gauge that drains the most (the first
    by rows and columns of equal ones), when it drains at least BESIDE_FACTOR
    times as many cells as the gauge; else None."""
    best = max(((drained.get((gauge[0] + dr, gauge[1] + dc), 0), -dr, -dc)
                for dr in range(-NEAR_CELLS, NEAR_CELLS + 1)
                for dc in range(-NEAR_CELLS, NEAR_CELLS + 1)))
    if best[0] < BESIDE_FACTOR * drained[gauge]:
        return None
    return gauge[0] - best[1], gauge[1] - best[2]


def beside_streams(gauges, drained, cell_km2):
    """A line for every gauge that stands beside a stream draining far more
    than itself (stream_nearby): where that stream's cell is."""
    lines = []
    for g in gauges:
        near = stream_nearby(g, drained)
        if near is not None:
            lines.append("the gauge at %s stands within %d cells of the cell at %s: move the gauge "
                         "there (--gauge %d %d) if it stands on that stream, not on a smaller one "
                         "that joins it"
                         % (gauge_text(g, drained[g], cell_km2), NEAR_CELLS,
                            gauge_text(near, drained[near], cell_km2), near[0] + 1, near[1] + 1))
    return lines


def outlet_and_cells(fdir, gauges, drained, cell_km2, accumulation_grid, derived):
    """The outlet gauge (the one that drains the most cells), its catchment's
    cells and their upstream neighbours; every gauge must lie in it, else it
    fails naming each gauge's drained area, the streams beside gauges and
    the accumulation grid that shows where the streams run."""
    outlet = max(gauges, key=lambda g: drained[g])
    cells, upstream = prepare.catchment(fdir, outlet)
    for g in gauges:
        if g not in cells:
            hints = beside_streams(gauges, drained, cell_km2)
            hints.append("%s holds the area (km2) that drains through every cell: the streams are "
                         "its cells of large values%s" % (
                             accumulation_grid, "; where no cell near a gauge drains about its "
                             "published catchment area, the directions derived from the "
                             "elevation miss the stream: take published ones (--flow-directions "
                             "FDIR)" if derived else ""))
            fail("the gauge at %s does not drain into the outlet gauge at %s, the gauge that "
                 "drains the most: a catchment has one outlet (run each catchment on its own)%s"
                 % (gauge_text(g, drained[g], cell_km2),
                    gauge_text(outlet, drained[outlet], cell_km2),
                    "".join("\n  " + h for h in hints)))
    return outlet, cells, upstream


def leaves_raster(fdir, cell):
    """Whether the flow from cell leaves the raster there: off its edge, into
    a no-data cell, or by a code of no direction."""
    down = prepare.downstream(fdir, *cell)
    return down is None or fdir.values[down[0]][down[1]] == fdir.nodata


def exit_below(fdir, cell):
    """The cell where the flow from cell leaves the raster (the directions
    hold no cycle below it)."""
    while not leaves_raster(fdir, cell):
        cell = prepare.downstream(fdir, *cell)
    return cell


def exit_warning(fdir, drained, outlet, cell_km2, accumulation_grid, derived):
    """The WARNING of a raster whose largest flow leaves it elsewhere than
    below the outlet gauge (None when the outlet's flow leaves where the most
    does): the catchment's stream may be that flow, missed by the gauge or
    led away by the directions."""
    exits = [cell for cell in drained if leaves_raster(fdir, cell)]
    largest = max(exits, key=lambda cell: (drained[cell], -cell[0], -cell[1]))
    if drained[largest] <= drained[exit_below(fdir, outlet)]:
        return None
    return ("the largest flow of the raster leaves it at %s, not below the outlet gauge at %s: "
            "when the catchment's stream is that flow, %s and the catchment is too small; "
            "compare the outlet's area with its published catchment area%s. %s shows where the "
            "streams run."
            % (gauge_text(largest, drained[largest], cell_km2),
               gauge_text(outlet, drained[outlet], cell_km2),
               "the directions derived from the elevation model lead it out of the raster "
               "elsewhere (a cut too tight, flats, a valley narrower than a cell)" if derived else
               "the gauge stands off it or the flow directions given (--flow-directions) lead it "
               "elsewhere",
               ", and take published flow directions (--flow-directions FDIR), cut like the "
               "elevation model" if derived else "", accumulation_grid))


def grid_of(dem, cells, value):
    return [[value((r, c)) if (r, c) in cells else None for c in range(dem.ncols)]
            for r in range(dem.nrows)]


class Network:
    """The catchment of the outlet gauge as the model's inputs need it: its
    cells, subbasins (codes upstream first), flow path lengths (m), filled
    elevation and routing descriptions."""

    def __init__(self, dem, fdir, gauges, drained, accumulation_grid, derived):
        self.cell_km2 = dem.cellsize ** 2 / 1e6
        self.outlet, self.cells, upstream = outlet_and_cells(
            fdir, gauges, drained, self.cell_km2, accumulation_grid, derived)
        self.beside = beside_streams(gauges, drained, self.cell_km2)
        acc, order = prepare.accumulation(self.cells, upstream, self.outlet)
        self.ranked, self.code_of_outlet, self.zone = prepare.subbasins(order, gauges, acc, fdir)
        self.path_len = prepare.flow_path_lengths(order, self.code_of_outlet, fdir, dem.cellsize)
        self.elevation, (self.raised, self.largest_rise, self.mean_rise) = \
            prepare.filled_elevation(dem, self.cells, self.outlet)
        self.area_km2 = {self.code_of_outlet[o]: acc[o] * self.cell_km2 for o in self.ranked}
        self.routing = prepare.routing_descriptions(self.ranked, self.code_of_outlet, self.zone,
                                                    fdir, dem, self.area_km2, self.outlet)
        # The centre of the catchment's cells in the grid's coordinates.
        self.centre = tuple(math.fsum(v) / len(self.cells) for v in zip(*(
            (dem.xll + (c + 0.5) * dem.cellsize, dem.yll + (dem.nrows - r - 0.5) * dem.cellsize)
            for r, c in self.cells)))


def write_accumulation(path, dem, drained):
    """accumulation.asc: the area that drains through every cell of the
    raster (km2), -9999 outside the data: the streams are its large values."""
    cell_km2 = dem.cellsize ** 2 / 1e6
    prepare.write_grid(path, dem, [[drained[(r, c)] * cell_km2 if (r, c) in drained else None
                                    for c in range(dem.ncols)] for r in range(dem.nrows)],
                       "%.6g")


# What the script writes into the output folder (zone.prj only beside a DEM with a .prj).
OUTPUTS = ("zone.asc", "elevation.asc", "flow_times.asc", "routing.txt", "subbasins.txt",
           "accumulation.asc", "zone.prj")


def write_outputs(out, dem, dem_path, net, velocity):
    """The grids, routing.txt, subbasins.txt and zone.prj; returns the names written."""
    prepare.write_grid(os.path.join(out, "zone.asc"), dem, grid_of(dem, net.cells, net.zone.get),
                       "%d")
    prepare.write_grid(os.path.join(out, "elevation.asc"), dem,
                       grid_of(dem, net.cells, net.elevation.get), "%.2f")
    prepare.write_grid(os.path.join(out, "flow_times.asc"), dem,
                       grid_of(dem, net.cells, lambda cell: net.path_len[cell] / velocity), "%.0f")
    with open(os.path.join(out, "routing.txt"), "w") as f:
        f.write("".join(line + "\n" for line in net.routing) + "\n")
    prepare.write_subbasins(os.path.join(out, "subbasins.txt"), net.cells, net.ranked,
                            net.code_of_outlet, net.zone, net.cell_km2, net.area_km2)
    written = ["zone.asc", "elevation.asc", "flow_times.asc", "routing.txt", "subbasins.txt",
               "accumulation.asc"]
    prj = os.path.splitext(dem_path)[0] + ".prj"
    if os.path.isfile(prj):
        shutil.copyfile(prj, os.path.join(out, "zone.prj"))
        written.append("zone.prj")
    return written


# The mean rise of the filled elevation over the catchment's cells (m) above
# which the script warns: filling the pits and flats of a sound elevation
# model raises it by centimetres on average (the whole upper Moselle on the
# directions of its data set: 0.2 m); metres mean that the flow crosses
# cells higher than those above them, and the lapse rate of the air
# temperature and the surface routing read the filled elevation.
FILL_WARNING_M = 2.0


def fill_warning(net, dem, derived):
    """The WARNING of a filled elevation that rises by metres on average (None
    below FILL_WARNING_M): how much, why where it can tell (an outlet cell
    above the valley it drains) and what to do."""
    if net.mean_rise <= FILL_WARNING_M:
        return None
    height = {cell: dem.values[cell[0]][cell[1]] for cell in net.cells}
    lowest = min(sorted(net.cells), key=height.get)
    text = ("the filled elevation (elevation.asc) lies %.1f m above the elevation model on "
            "average over the catchment's %d cells (%d raised, by up to %.2f m); the air "
            "temperature's lapse rate and the surface routing read it."
            % (net.mean_rise, len(net.cells), net.raised, net.largest_rise))
    if height[net.outlet] - height[lowest] > FILL_WARNING_M:
        text += (" The outlet cell (row %d, column %d, %.2f m) lies %.2f m above the catchment's "
                 "lowest cell (row %d, column %d, %.2f m), and every cell lower than the outlet "
                 "is raised to it: a gauge cell on the valley's side. Give that cell the valley's "
                 "height in the elevation model, or move the gauge up the stream to a cell of "
                 "the valley."
                 % (net.outlet[0] + 1, net.outlet[1] + 1, height[net.outlet],
                    height[net.outlet] - height[lowest], lowest[0] + 1, lowest[1] + 1,
                    height[lowest]))
    if derived:
        text += (" The directions derived from the elevation model cross its pits and the "
                 "raster's edges cut its valleys: take published flow directions "
                 "(--flow-directions FDIR), on a cut a few cells larger than the catchment.")
    else:
        text += (" The flow directions cross cells higher than those above them, as directions "
                 "made from another (finer) elevation model do: a finer elevation model, or one "
                 "that the directions were made from, is raised less.")
    return text


def report(out, net, velocity, written, warnings):
    print("catchment of the outlet gauge at row %d, column %d: %d cells, %.2f km2, %d subbasins"
          % (net.outlet[0] + 1, net.outlet[1] + 1, len(net.cells), len(net.cells) * net.cell_km2,
             len(net.ranked)))
    with open(os.path.join(out, "subbasins.txt")) as f:
        sys.stdout.write(f.read())
    for line in net.beside:
        print("note: " + line)
    print("centre of the catchment: x %.0f, y %.0f in the grid's coordinates ([coordinates] of "
          "the control file takes it in degrees)" % net.centre)
    times = [net.path_len[c] / velocity for c in net.cells]
    print("flow times %.0f to %.0f s at %g m/s; elevation filled: %d cells raised, by %.2f m on "
          "average over the catchment, at most %.2f m"
          % (min(times), max(times), velocity, net.raised, net.mean_rise, net.largest_rise))
    print("routing descriptions (%d TG, %d OL lines):" % (
        sum(line.startswith("TG") for line in net.routing),
        sum(line.startswith("OL") for line in net.routing)))
    sys.stdout.write("".join(line + "\n" for line in net.routing) or "(none: one subbasin)\n")
    print("written to %s: %s" % (out, " ".join(written)))
    for warning in warnings:
        if warning:
            sys.stderr.write("catchment_grids.py: WARNING: %s\n" % warning)


def main():
    dem_path, out, given, fdir_path, velocity = arguments(sys.argv[1:])
    prepare.make_folder(out)
    # A DEM named elevation.asc in the output folder would be replaced by its filled copy.
    prepare.refuse_overwriting([os.path.join(out, name) for name in OUTPUTS], [
        ("DEM", dem_path), ("DEM's coordinate system", os.path.splitext(dem_path)[0] + ".prj")] +
        ([("flow-direction grid", fdir_path)] if fdir_path else []))
    dem = prepare.AsciiGrid(dem_path)
    if dem.cellsize < 1.0:
        fail("%s: cell size %g: the model takes cell sizes in metres (project the DEM first)"
             % (dem_path, dem.cellsize))
    gauges = [gauge_cell(dem, g) for g in given]
    if len(set(gauges)) < len(gauges):
        fail("two gauges on one cell")
    fdir = read_directions(fdir_path, dem) if fdir_path else derived_directions(dem)
    for r, c in gauges:
        if fdir.values[r][c] == fdir.nodata:
            fail("the gauge at row %d, column %d lies on a no-data cell of %s"
                 % (r + 1, c + 1, fdir_path))
    derived = fdir_path is None
    if not derived:  # each derived direction leads to a lower cell: no cycle
        prepare.refuse_cycles(fdir, gauges, "give these cells directions that lead out of it, or "
                              "leave out --flow-directions to derive the directions from the "
                              "elevation model")
    # The accumulation first: it shows where the streams run when a gauge is refused.
    drained = drained_cells(fdir)
    accumulation_grid = os.path.join(out, "accumulation.asc")
    write_accumulation(accumulation_grid, dem, drained)
    net = Network(dem, fdir, gauges, drained, accumulation_grid, derived)
    report(out, net, velocity, write_outputs(out, dem, dem_path, net, velocity),
           (exit_warning(fdir, drained, net.outlet, net.cell_km2, accumulation_grid, derived),
            fill_warning(net, dem, derived)))


if __name__ == "__main__":
    main()
