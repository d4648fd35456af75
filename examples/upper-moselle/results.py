#!/usr/bin/env python3
"""Summarises a run of the upper Moselle in its run folder, and draws the
figures of any run.

Usage: results.py RUN_FOLDER [WALL_SECONDS [PROCESSES]]
       results.py --balance RUN_FOLDER START_FOLDER
       results.py --figures RUN_FOLDER [CONTROL_FILE]
       results.py --georeference [--prj PRJ_FILE] GRID_OR_STACK...
       results.py --layer LEVEL [--prj PRJ_FILE] STACK...
       results.py --help

RUN_FOLDER is the folder a run wrote in, beside its inputs. The run is the
one of its control file: the copy the model writes beside it (NAME_0.$$$,
the newest in RUN_FOLDER), or CONTROL_FILE when named. From it results.py
takes the period, the outlet (the one subbasin that the routing descriptions
lead every other into), its drained area (its share in the header of the
routed discharge table times the zone grid's area) and the observed
discharge (the file and column the routing compares the outlet with), and
it reads the run's tables and grids. Without the summary's figures of the
upper Moselle (--figures) any catchment whose routing leads to one outlet
is drawn; what results.py cannot draw it says, with what it needs. The
summary and --balance need a run folder of the upper Moselle prepared by
prepare.py (run.sh makes examples/upper-moselle/run): its subbasins.txt and
the stores of its state files.

Writes into RUN_FOLDER/results/:
- outlet_discharge.txt: date, simulated and observed daily discharge (m3/s);
- fit.txt: Nash-Sutcliffe efficiency, that of the logarithms and the volume
  error over 1990-1993 (the run's own goodness-of-fit blocks are at the end of
  discharge.stat);
- water_balance.txt: the balance over 1990-1993 of the catchment and of its
  parts (mm over the catchment): fluxes from the yearly sum grids (binary
  doubles), the stores at the end of 1993 from the run's state grids and state
  files, those at the end of 1989 from RUN_FOLDER/end_1989 (the spin-up year
  run alone, kept by run.sh);
- evapotranspiration_YYYY.asc, runoff_YYYY.asc, max_swe_YYYY.asc: yearly
  grids (sums in mm, the largest snow water equivalent in mm);
- figures (SVG, drawn by svg_figures.py beside this script): hydrograph.svg
  (simulated against observed discharge at the outlet, 1990-1993, the fit in
  its title), a map NAME.svg of every yearly grid NAME.asc, and
  water_balance.svg (each year's P, ET, Q and change of storage).
- figures.md: the run's figures as the README quotes those of its own run
  (the blocks five_year_fit and five_year_balance, see readme_figures.py)
  beside its hydrograph. The README and the files beside it stay as they are:
  readme_figures.py five_year RUN_FOLDER compares its blocks with a run's,
  and with --write puts that run's figures there.
results.py --figures RUN_FOLDER [CONTROL_FILE] writes the outlet's discharge,
the yearly grids and the figures of a run of any period, without the fit
summary and the balance table. The hydrograph's fit is that of the days with
observations from the day on which the run's own goodness of fit starts
(after [routing_model]'s steps before it), as in the discharge table, and
its title names that day. The balance bars give each year whose 31 December
the run reached (labelled with its days when the run began after 1 January)
and, for a run that begins on another day than 1 January, each whole year
from its first day (a hydrological year), from the daily tables
precipitation.stat and etr.stat.
It draws only what that run wrote: the discharge table's rows must lie in its
period, a yearly sum NAME_YY00.sum counts when the run reached that year's 31
December, a daily grid when it is dated on one of the run's days, the
precipitation table when its rows are the run's days; it says (prints) what
else of those files the folder holds, an earlier run's, and leaves it out.
A run that reads the modules' state (the soil water's readgrids 1, 2 or 3)
continues the run that wrote it in the same folder: what that run wrote (the
run of a control-file copy whose period ends on the day before the start,
else the run whose daily grids end then) is listed apart as that run's.
A run whose DefaultOutputDirectory names a folder wrote its outputs there:
they are drawn from it, into its results/ (name the run folder, where the
copy of the control file is).
It draws into a results/ that holds its own files alone: the files of an
earlier call there (those results.py writes) move into
results_FIRST_LAST/ beside it, named after the first and last day of their
outlet_discharge.txt, replacing what that folder held of them; files of
one's own in results/ stay. It says what it moved and kept.

Every ESRI ASCII grid written gets a .prj beside it, and every binary double
grid read a GDAL virtual raster: the whole file name with .vrt added
(etr_9000.sum.vrt beside etr_9000.sum), so that GIS programs open them in
place. Their coordinate system is the data's: the .prj beside a grid
(NAME.prj), else zone.prj in its folder or the folder above (prepare.py
writes the data's there; every grid of a run has the zone grid's raster).
results.py --georeference writes them for any grids of the model, and for a
binary stack a virtual raster of one band per level (band k + 1 holds level
k); --prj PRJ_FILE gives the coordinate system instead. When there is none,
it says so and writes the virtual rasters without one. An ASCII stack
(theta.stack, the daily thet_* and velo_*) opens in no GIS program:
results.py --layer LEVEL STACK... writes level LEVEL of each stack as an
ESRI ASCII grid STACK_levelLEVEL.asc with its .prj.
Python 3 standard library only.
"""

import calendar
import datetime
import math
import os
import re
import struct
import sys
from collections import defaultdict
from xml.sax.saxutils import escape

import prepare
import readme_figures
import run_description
import svg_figures

FIRST_YEAR, LAST_YEAR = 1990, 1993  # the years compared (1989 is spin-up)
SPIN_UP_STATE = "end_1989"  # grids and state file of the spin-up year run alone


def fail(message):
    sys.stderr.write("results.py: FATAL: " + message + "\n")
    sys.exit(1)


def warn(message):
    sys.stderr.write("results.py: WARNING: " + message + "\n")


def read_table(path):
    """A statistics table: the zone codes of its header and its dated rows."""
    try:
        with open(path) as f:
            lines = f.read().split("\n")
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e.strerror))
    codes = None
    rows = []
    for line in lines:
        w = line.split("\t")
        if len(w) > 4 and w[:4] == ["YY", "MM", "DD", "HH"] and codes is None:
            codes = [c.strip('"') for c in w[4:]]
            continue
        if codes is None or len(w) < 5:
            continue
        try:
            date = tuple(int(v) for v in w[:3])
            values = [float(v) for v in w[4:4 + len(codes)]]
        except ValueError:
            continue  # the goodness-of-fit blocks
        if len(values) == len(codes):
            rows.append((date, values))
    if codes is None:
        fail("%s has no header line" % path)
    return codes, rows


def column(path, code):
    codes, rows = read_table(path)
    if code not in codes:
        fail("%s has no column %s" % (path, code))
    i = codes.index(code)
    return {d: v[i] for d, v in rows}


full_year = run_description.full_year


def fit(sim, obs):
    pairs = [(s, o) for s, o in zip(sim, obs) if o > 0]
    n = len(pairs)
    mean_o = sum(o for _, o in pairs) / n
    sse = sum((s - o) ** 2 for s, o in pairs)
    sso = sum((o - mean_o) ** 2 for _, o in pairs)
    log_pairs = [(math.log(s), math.log(o)) for s, o in pairs if s > 0]
    mean_lo = sum(o for _, o in log_pairs) / len(log_pairs)
    lsse = sum((s - o) ** 2 for s, o in log_pairs)
    lsso = sum((o - mean_lo) ** 2 for _, o in log_pairs)
    volume = (sum(s for s, _ in pairs) - sum(o for _, o in pairs)) / sum(o for _, o in pairs)
    return n, 1.0 - sse / sso, 1.0 - lsse / lsso, volume


BINARY_HEADER_BYTES = 96  # twelve doubles
# The coordinate system of a run folder: that of its zone grid, whose raster
# every grid of the run has (prepare.py writes the data's there).
RUN_PRJ = "zone.prj"


def read_prj(path):
    """The text of a .prj file (ESRI WKT); fails on an empty or unreadable one."""
    try:
        with open(path) as f:
            text = f.read().strip()
    except OSError as e:
        fail("cannot read the coordinate system %s (%s)" % (path, e.strerror))
    if not text:
        fail("%s is empty: no coordinate system" % path)
    return text


def prj_beside(grid_path):
    """NAME.prj beside the grid NAME.asc (or NAME)."""
    return os.path.splitext(grid_path)[0] + ".prj"


def projection_near(grid_path):
    """The coordinate system of a grid of the model, as the ESRI WKT of a
    .prj file: its own .prj beside it, else zone.prj in its folder or the
    folder above (a run's results/ and daily_swe/); None when there is none."""
    folder = os.path.dirname(grid_path)
    for path in (prj_beside(grid_path), os.path.join(folder, RUN_PRJ),
                 os.path.join(folder, os.pardir, RUN_PRJ)):
        if os.path.isfile(path):
            return read_prj(path)
    return None


def no_projection_text(grid_path):
    return ("no coordinate system for %s: no %s beside it, no %s in its folder or the one "
            "above, no --prj given" % (grid_path, os.path.basename(prj_beside(grid_path)),
                                       RUN_PRJ))


def projection_label(wkt):
    """The name of a coordinate system for the maps: the data's by its EPSG
    name, another by the name its WKT gives; None without one."""
    if wkt is None:
        return None
    if wkt == prepare.DATA_WKT:
        return prepare.DATA_PROJECTION
    m = re.match(r'\s*(?:PROJCS|GEOGCS|PROJCRS|GEOGCRS)\["([^"]*)"', wkt)
    return m.group(1) if m else "as in %s" % RUN_PRJ


def write_prj(grid_path, wkt):
    """NAME.prj beside the ESRI ASCII grid NAME.asc (or NAME): its coordinate
    system, where GIS programs look for it; nothing without one."""
    if wkt is not None:
        with open(prj_beside(grid_path), "w") as f:
            f.write(wkt)


def write_vrt(grid_path, head, wkt, levels=None):
    """PATH.vrt beside the binary double grid PATH (its file name kept whole,
    NAME.sum.vrt beside NAME.sum): a GDAL virtual raster that reads the file's
    cells in place (a raw band of little-endian doubles after the header, rows
    from the top), with the grid's geometry from the header values head and
    the coordinate system wkt (none when None). With levels, PATH is a binary
    stack of levels + 1 values per cell: one band per level, band k + 1 holding
    level k."""
    ncols, nrows = int(head[0]), int(head[1])
    xll, yll, cellsize, nodata = head[2], head[3], head[4], head[5]
    per_cell = 1 if levels is None else levels + 1
    bands = "".join(
        '  <VRTRasterBand dataType="Float64" band="%d" subClass="VRTRawRasterBand">\n'
        '%s'
        '    <NoDataValue>%r</NoDataValue>\n'
        '    <SourceFilename relativeToVRT="1">%s</SourceFilename>\n'
        '    <ImageOffset>%d</ImageOffset>\n'
        '    <PixelOffset>%d</PixelOffset>\n'
        '    <LineOffset>%d</LineOffset>\n'
        '    <ByteOrder>LSB</ByteOrder>\n'
        '  </VRTRasterBand>\n'
        % (k + 1, "" if levels is None else "    <Description>level %d</Description>\n" % k,
           nodata, escape(os.path.basename(grid_path)), BINARY_HEADER_BYTES + 8 * k,
           8 * per_cell, 8 * ncols * per_cell)
        for k in range(per_cell))
    text = ('<VRTDataset rasterXSize="%d" rasterYSize="%d">\n'
            '%s'
            '  <GeoTransform>%r, %r, 0.0, %r, 0.0, %r</GeoTransform>\n'
            '%s'
            '</VRTDataset>\n'
            % (ncols, nrows, "" if wkt is None else "  <SRS>%s</SRS>\n" % escape(wkt), xll,
               cellsize, yll + nrows * cellsize, -cellsize, bands))
    with open(grid_path + ".vrt", "w") as f:
        f.write(text)


def read_grid(path):
    """A grid file as written by the model: ESRI ASCII, or binary doubles (a
    header of twelve doubles: ncols, nrows, xllcorner, yllcorner, cellsize,
    nodata and statistics, then the rows from the top, each west to east),
    beside which it writes a GDAL virtual raster PATH.vrt (write_vrt) in the
    coordinate system found near it (projection_near).
    Returns the ESRI ASCII header lines, the rows and the nodata value."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"ncol":
        if len(data) < BINARY_HEADER_BYTES:
            fail("%s is neither an ASCII nor a binary grid" % path)
        head = struct.unpack("<12d", data[:BINARY_HEADER_BYTES])
        ncols, nrows = int(head[0]), int(head[1])
        if len(data) != BINARY_HEADER_BYTES + 8 * ncols * nrows:
            fail("%s: %d bytes, not a binary double grid of %d x %d cells"
                 % (path, len(data), ncols, nrows))
        write_vrt(path, head, projection_near(path))
        cells = struct.unpack("<%dd" % (ncols * nrows), data[96:])
        values = [list(cells[r * ncols:(r + 1) * ncols]) for r in range(nrows)]
        header = ["ncols %d" % ncols, "nrows %d" % nrows, "xllcorner %s" % repr(head[2]),
                  "yllcorner %s" % repr(head[3]), "cellsize %s" % repr(head[4]),
                  "NODATA_value %d" % head[5]]
        return header, values, head[5]
    lines = data.decode().split("\n")
    header = lines[:6]
    values = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
    nodata = float(header[5].split()[1])
    return header, values, nodata


def write_grid(path, header, values, nodata, wkt):
    """An ESRI ASCII grid and its .prj in the coordinate system wkt (none
    when None)."""
    with open(path, "w") as f:
        f.write("\n".join(header) + "\n")
        for row in values:
            f.write(" ".join("%d" % nodata if v == nodata else "%.6g" % v for v in row) + "\n")
    write_prj(path, wkt)


def binary_stack_levels(path, size, head):
    """The levels (L, with L + 1 values per cell) of a binary double stack of
    size bytes and header values head, whose twelfth value counts them; None
    for a binary grid (one value per cell)."""
    cells = int(head[0]) * int(head[1])
    levels = head[11]
    if size == BINARY_HEADER_BYTES + 8 * cells or levels != int(levels) or levels < 1:
        return None
    if size != BINARY_HEADER_BYTES + 8 * cells * (int(levels) + 1):
        fail("%s: %d bytes, neither a binary double grid nor a stack of %d x %d cells"
             % (path, size, int(head[0]), int(head[1])))
    return int(levels)


def read_stack(path):
    """A stack file of the model, ASCII (a header of twelve words and values,
    "stack_ncols" first, then every cell's levels 0 to L, one value a line)
    or binary doubles (the same after a header of twelve doubles); rows from
    the top. Returns the header values and the cells' levels by row."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:5] == b"stack":
        words = data.decode().split()
        try:
            head = [float(v) for v in words[1:24:2]]
            values = [float(v) for v in words[24:]]
        except ValueError:
            fail("%s: not an ASCII stack (a word where a number belongs)" % path)
    elif data[:4] == b"ncol":
        fail("%s is an ESRI ASCII grid, not a stack" % path)
    elif len(data) >= BINARY_HEADER_BYTES:
        head = struct.unpack("<12d", data[:BINARY_HEADER_BYTES])
        if binary_stack_levels(path, len(data), head) is None:
            fail("%s is a binary grid, not a stack" % path)
        values = struct.unpack("<%dd" % ((len(data) - BINARY_HEADER_BYTES) // 8),
                               data[BINARY_HEADER_BYTES:])
    else:
        fail("%s is neither an ASCII nor a binary double stack" % path)
    ncols, nrows, per_cell = int(head[0]), int(head[1]), int(head[11]) + 1
    if len(head) != 12 or len(values) != ncols * nrows * per_cell:
        fail("%s: %d values, not %d x %d cells of %d levels"
             % (path, len(values), ncols, nrows, per_cell))
    row = ncols * per_cell
    return head, [[values[r * row + c * per_cell:r * row + (c + 1) * per_cell]
                   for c in range(ncols)] for r in range(nrows)]


def options(args, takes_level):
    """The arguments of --georeference or --layer: [LEVEL] [--prj PRJ_FILE]
    FILE...; returns the level (or None), the coordinate system given (or
    None) and the files."""
    level = None
    if takes_level:
        if not args or not re.fullmatch(r"\d+", args[0]):
            usage("--layer takes the level to write, a number from 0")
        level, args = int(args[0]), args[1:]
    wkt = None
    if args[:1] == ["--prj"]:
        if len(args) < 2:
            usage("--prj takes a .prj file")
        wkt, args = read_prj(args[1]), args[2:]
    if not args:
        usage("no grid or stack given")
    return level, wkt, args


def georeference(args):
    """results.py --georeference [--prj PRJ_FILE] GRID_OR_STACK...: the .prj
    beside every ESRI ASCII grid, the .vrt beside every binary double grid
    and stack of the model, in the coordinate system given or found near each
    (projection_near); says when there is none."""
    _, given, paths = options(args, False)
    for path in paths:
        with open(path, "rb") as f:
            start = f.read(BINARY_HEADER_BYTES)
            size = os.fstat(f.fileno()).st_size
        if start[:5] == b"stack":
            warn("%s is an ASCII stack, which GIS programs do not open: write its levels as "
                 "grids with --layer LEVEL" % path)
            continue
        wkt = given if given is not None else projection_near(path)
        if start[:4] == b"ncol":
            if wkt is None:
                warn(no_projection_text(path) + "; no .prj written")
            elif given is not None or not os.path.isfile(prj_beside(path)):
                write_prj(path, wkt)
            continue
        if len(start) < BINARY_HEADER_BYTES:
            fail("%s is neither an ASCII nor a binary grid" % path)
        head = struct.unpack("<12d", start)
        if wkt is None:
            warn(no_projection_text(path) + "; its .vrt has none")
        levels = binary_stack_levels(path, size, head)
        if levels is None and size != BINARY_HEADER_BYTES + 8 * int(head[0]) * int(head[1]):
            fail("%s: %d bytes, not a binary double grid of %d x %d cells"
                 % (path, size, int(head[0]), int(head[1])))
        write_vrt(path, head, wkt, levels)


def layers(args):
    """results.py --layer LEVEL [--prj PRJ_FILE] STACK...: level LEVEL of
    every stack as the ESRI ASCII grid STACK_levelLEVEL.asc with its .prj."""
    level, given, paths = options(args, True)
    for path in paths:
        head, cells = read_stack(path)
        if level > int(head[11]):
            fail("%s has levels 0 to %d, no level %d" % (path, int(head[11]), level))
        wkt = given if given is not None else projection_near(path)
        nodata = head[5]
        header = ["ncols %d" % head[0], "nrows %d" % head[1], "xllcorner %r" % head[2],
                  "yllcorner %r" % head[3], "cellsize %r" % head[4], "NODATA_value %r" % nodata]
        grid = "%s_level%d.asc" % (path, level)
        with open(grid, "w") as f:
            f.write("\n".join(header) + "\n")
            for row in cells:
                f.write(" ".join("%r" % cell[level] for cell in row) + "\n")
        if wkt is None:
            warn(no_projection_text(path) + "; no .prj written beside " + grid)
        write_prj(grid, wkt)
        sys.stdout.write("%s: level %d of %s\n" % (grid, level, path))


def combine(paths, reduce_cells):
    header, acc, nodata = read_grid(paths[0])
    for p in paths[1:]:
        _, values, _ = read_grid(p)
        for r, row in enumerate(values):
            for c, v in enumerate(row):
                if acc[r][c] != nodata:
                    acc[r][c] = reduce_cells(acc[r][c], v)
    return header, acc, nodata


def run_projection(run):
    """The coordinate system of a run folder (its zone.prj), None without one."""
    path = os.path.join(run, RUN_PRJ)
    return read_prj(path) if os.path.isfile(path) else None


# The yearly sum grids that the maps and the balance bars read, NAME_YY00.sum.
YEARLY_SUMS = ("etr", "precipitation", "direct_runoff", "interflow", "baseflow",
               "river_exfiltration", "river_infiltration", "gw_balance")
DAILY_SWE = "daily_swe"  # the folder of the daily snow grids of the yearly maxima


def summed_years(days):
    """The years whose yearly sums the run wrote: those whose 31 December is
    one of its days (a sum is written on that day only)."""
    return sorted(d[0] for d in days if d[1:] == (12, 31))


def daily_grid_date(name):
    """The date (year, month, day) of a date-stamped grid NAME_YYYYMMDD.HHH,
    None for another file (a .vrt beside it among them)."""
    m = re.search(r"_(\d{4})(\d{2})(\d{2})\.\d{3}(?:_\d{3})?$", name)
    return tuple(int(v) for v in m.groups()) if m else None


def daily_grids(run, days):
    """The daily snow grids of daily_swe/ dated on the run's days by year,
    and the dates of those dated on other days (an earlier run's)."""
    mine, others = defaultdict(list), []
    folder = os.path.join(run, DAILY_SWE)
    period = set(days)
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        date = daily_grid_date(name)
        if date is None:
            continue
        if date in period:
            mine[date[0]].append(os.path.join(folder, name))
        else:
            others.append(date)
    return mine, others


def sum_year(name, first_year):
    """The year of a yearly sum NAME_YY00.sum: the one ending in YY nearest
    the run's first year (up to 50 years before it, 49 after), as the model
    reads such a stamp."""
    base = first_year - 50
    return base + (int(name[-8:-6]) - base) % 100


def listing(files, grids):
    """The yearly sums and daily grids of one listing, as text parts."""
    parts = []
    if files:
        parts.append("the yearly sums %s" % ", ".join(files))
    if grids:
        parts.append("%d daily grids of %s/ dated %s to %s" % (
            len(grids), DAILY_SWE, "%04d-%02d-%02d" % min(grids), "%04d-%02d-%02d" % max(grids)))
    return parts


def continued_leg(run, run_of, days):
    """The run that the run of these days continues in its output folder
    (it reads the modules' state, the soil water's readgrids 1, 2 or 3, and
    goes on with the series of the run that wrote it), as far as the folder shows
    it: the run of a control-file copy in run whose period ends on the day
    before (run_description.continued_run), else the run whose daily grids
    end on that day, from the first of them that follow each other up to
    it. (what it is, its first day, its last day), None when the run reads
    no state or the folder shows no such run."""
    if not run_of.reads_state:
        return None
    first = datetime.date(*days[0])
    found = run_description.continued_run(run, run_of.outputs, first, run_of.control)
    if found:
        copy, start, end = found
        return ("the run of %s to %s (%s)" % (start, end, os.path.basename(copy)),
                (start.year, start.month, start.day), (end.year, end.month, end.day))
    _, others = daily_grids(run_of.outputs, days)
    dated, day = set(others), first - datetime.timedelta(days=1)
    if (day.year, day.month, day.day) not in dated:
        return None
    last = day
    while (day - datetime.timedelta(days=1)).timetuple()[:3] in dated:
        day -= datetime.timedelta(days=1)
    return ("the run whose daily grids of %s/ run from %s to %s" % (DAILY_SWE, day, last),
            (day.year, day.month, day.day), (last.year, last.month, last.day))


def left_out(run, days, continued=None):
    """What the folder of a run's outputs holds of the files results.py reads
    that the run of these days did not write: yearly sums of years whose 31
    December the run did not reach, daily snow grids of other days, a
    precipitation table of other days. With continued (continued_leg), the
    run whose state this one reads: its yearly sums (of the years whose 31
    December it reached) and daily grids (of its days) are listed apart, as
    the model leaves them out of its WARNING of an earlier run's files;
    every other file stays an earlier run's. Lines of text, None when there
    are none."""
    years = {"%02d00" % (y % 100) for y in summed_years(days)}
    sums = sorted(name for name in os.listdir(run)
                  if re.fullmatch(r"(%s)_(\d{4})\.sum" % "|".join(YEARLY_SUMS), name)
                  and name[-8:-4] not in years)
    _, others = daily_grids(run, days)
    if continued:
        what, first, last = continued
        continued_sums = [n for n in sums if first <= (sum_year(n, days[0][0]), 12, 31) <= last]
        continued_grids = [d for d in others if first <= d <= last]
    else:
        continued_sums, continued_grids = [], []
    parts = listing([n for n in sums if n not in continued_sums],
                    [d for d in others if d not in continued_grids])
    rain = os.path.join(run, PRECIPITATION_TABLE)
    if os.path.exists(rain) and precipitation_means(run, days) is None:
        parts.append("%s (its rows are not of the run's days)" % PRECIPITATION_TABLE)
    span = days[0] + days[-1]
    lines = []
    if parts:
        lines.append("left out, not written by the run of %04d-%02d-%02d to %04d-%02d-%02d (an "
                     "earlier run's): %s" % (span + ("; ".join(parts),)))
    continued_parts = listing(continued_sums, continued_grids)
    if continued_parts:
        lines.append("left out, of %s, which the run of %04d-%02d-%02d to %04d-%02d-%02d "
                     "continues (it reads that run's state): %s"
                     % ((continued[0],) + span + ("; ".join(continued_parts),)))
    return "\n".join(lines) if lines else None


def yearly_grids(run, out, days, outputs=None):
    """The yearly grids of the run of these days: evapotranspiration and
    runoff of each year whose sums it wrote, the largest snow water
    equivalent of each year from its daily grids (left as they are);
    outputs is the folder of its outputs (run when None)."""
    outputs = outputs or run
    wkt = run_projection(run)
    written = []
    for year in summed_years(days):
        yy = "%02d00" % (year % 100)
        etr = os.path.join(outputs, "etr_%s.sum" % yy)
        if os.path.exists(etr):
            write_grid(os.path.join(out, "evapotranspiration_%d.asc" % year), *read_grid(etr),
                       wkt)
            written.append("evapotranspiration_%d.asc" % year)
        # What leaves each column, as in the balance table: the river exchange of
        # the groundwater module counts when the run wrote it.
        parts = [os.path.join(outputs, "%s_%s.sum" % (n, yy))
                 for n in ("direct_runoff", "interflow")]
        baseflow = os.path.join(outputs, "baseflow_%s.sum" % yy)
        if all(os.path.exists(p) for p in parts + [baseflow]):
            header, acc, nodata = combine(parts, lambda a, b: a + b)
            # With the groundwater module the baseflow grid sums its hand-over
            # rates (m/s, a day each; the rate of the last day of the year moves
            # water on the first of the next, that of the last day before it on
            # this year's first).
            coupled = os.path.exists(os.path.join(outputs, "gw_balance_%s.sum" % yy))
            scale = DAY_MM if coupled else 1.0
            _, values, _ = read_grid(baseflow)
            acc = [[a if a == nodata else a + scale * v for a, v in zip(ra, rv)]
                   for ra, rv in zip(acc, values)]
            for name, sign in (("river_exfiltration", 1.0), ("river_infiltration", -1.0)):
                path = os.path.join(outputs, "%s_%s.sum" % (name, yy))
                if os.path.exists(path):
                    _, values, _ = read_grid(path)
                    acc = [[a if a == nodata else a + sign * v for a, v in zip(ra, rv)]
                           for ra, rv in zip(acc, values)]
            write_grid(os.path.join(out, "runoff_%d.asc" % year), header, acc, nodata, wkt)
            written.append("runoff_%d.asc" % year)
    # Largest snow water equivalent of each year from the run's daily grids;
    # they stay as the run wrote them (a later call draws the same maps).
    daily, _ = daily_grids(outputs, days)
    for year, paths in sorted(daily.items()):
        write_grid(os.path.join(out, "max_swe_%d.asc" % year), *combine(sorted(paths), max),
                   wkt)
        written.append("max_swe_%d.asc" % year)
    if written and wkt is None:
        warn("no %s in %s: the yearly grids get no .prj and the maps name no coordinate system "
             "(prepare.py writes one there, catchment_grids.py a copy of the .prj beside the "
             "elevation model when it has one): put the coordinate system of the run's grids there "
             "as %s, a .prj file (ESRI WKT)"
             % (RUN_PRJ, run, RUN_PRJ))
    return written


def areal_mean(path):
    """The catchment mean column of a statistics table by date."""
    codes, rows = read_table(path)
    i = codes.index("tot_average") if "tot_average" in codes else len(codes) - 1
    return {(full_year(d[0]), d[1], d[2]): v[i] for d, v in rows}


PRECIPITATION_TABLE = "precipitation.stat"


ETR_TABLE = "etr.stat"


def table_means(run, name, days):
    """The catchment's daily values (areal means) of the run's table name,
    None when the folder has none or its rows are of other days than the
    run's (a table of an earlier run, or of another interval)."""
    path = os.path.join(run, name)
    if not os.path.exists(path):
        return None
    means = areal_mean(path)
    return means if sorted(means) == list(days) else None


def precipitation_means(run, days):
    """The catchment's daily precipitation of the run's precipitation table
    (table_means)."""
    return table_means(run, PRECIPITATION_TABLE, days)


def grid_sum(path):
    """The exact sum (math.fsum) and count of a grid's cells, None when absent."""
    if not os.path.exists(path):
        return None
    _, values, nodata = read_grid(path)
    cells = [v for row in values for v in row if v != nodata]
    return math.fsum(cells), len(cells)


def grid_mean(path):
    """The mean over the catchment's cells of a grid (all cells are alike)."""
    s = grid_sum(path)
    return s[0] / s[1] if s and s[1] else None


# Sum grids of the run (binary doubles: every cell's sum as the model holds it).
FLUX_GRIDS = (("P", "precipitation"), ("ET", "etr"), ("QD", "direct_runoff"),
              ("QI", "interflow"), ("QB", "baseflow"))
# The river exchange of the groundwater module: exfiltration into the river
# cells (the subbasins' baseflow when the module is on) and infiltration from
# them. A run without the module writes neither grid; both are 0 there.
RIVER_GRIDS = (("GWEX", "river_exfiltration"), ("GWIN", "river_infiltration"))
# The groundwater module's own balance per cell (mm): the storage change of the
# layer that its lateral inflows do not explain; absent without the module.
GROUNDWATER_BALANCE = ("GWB", "gw_balance")
# The stores of the columns, from the grids written at the end of a run
# (binary doubles): the snow pack's solid and liquid water, the interception
# store, the water of the soil profile (mm; the aquifer is the profile below
# the water table).
STATE_GRIDS = (("snow", ("snow_solid.asc", "snow_liquid.asc")),
               ("interception", ("interception_storage.asc",)),
               ("soil", ("soil_moisture_profile.asc",)))
# The soil's water, exactly: the water contents of the layers (theta.stack)
# times their thicknesses (the differences of geodetic_heads.stack, whose
# levels are the surface and the lower boundary of every layer), binary
# stacks written at the end of a run. The profile grid of the soil
# (soil_moisture_profile.asc) integrates the water down to 1e-8 m above the
# bottom of the column, so its change misses that of the lowest sliver (the
# lateral groundwater flow and the river exchange change the bottom layer);
# it gives the cells of the catchment.
SOIL_STACKS = ("theta.stack", "geodetic_heads.stack")
STATE_FILE = "soil_state.txt"  # the state file of the control file; each process appends _<rank>
# Surface routing (its section in the state file): the water standing on the
# cells that are no river cells at the end of a step (mm; the soil takes it
# back in the next step, and the overland flow's depth is this water), and the
# subbasins' runoff Qg handed to the routing in place of the soil module's.
SURFACE_SECTION = "SurfaceRoutingModel"
SURFACE_GRID = "surface_storage.asc"
SURFACE_QG = "surface_total_runoff.stat"


def flux_sums(run, suffixes):
    """Catchment means (mm) of the sum grids NAME<suffix>.sum added over the
    suffixes (per cell, exactly); None unless all are there."""
    out = {}
    for key, name in FLUX_GRIDS + RIVER_GRIDS:
        total, count = [], None
        for suffix in suffixes:
            s = grid_sum(os.path.join(run, "%s%s.sum" % (name, suffix)))
            if s is None:
                break
            total.append(s[0])
            count = s[1]
        if len(total) < len(suffixes):
            if (key, name) in RIVER_GRIDS:
                out[key] = 0.0
                continue
            return None
        out[key] = math.fsum(total) / count
    key, name = GROUNDWATER_BALANCE
    parts = [grid_sum(os.path.join(run, "%s%s.sum" % (name, suffix))) for suffix in suffixes]
    out[key] = (math.fsum(p[0] for p in parts) / parts[0][1]
                if all(p is not None for p in parts) else None)
    return out


# With the groundwater module on, "baseflow" is its hand-over to the columns:
# at the end of every day the grid holds the rate (m/s) at which each column
# gives water (negative: takes it) on the next day, and the sum grids add
# those rates. The water the columns moved laterally from the first to the
# last day of a period is therefore the rates summed, less that of the last
# day (moved after the period), plus the rate handed over on the day before
# the first (the grid baseflow.asc that the run ending there left), times the
# seconds of a day; in mm.
HAND_OVER = "baseflow.asc"
DAY_MM = 86400.0 * 1000.0  # a rate in m/s over a day, in mm


def lateral_baseflow(run, start, suffixes):
    """The catchment mean (mm) of the water the columns gave through the
    groundwater module's hand-over over the period of the sum grids
    baseflow<suffix>.sum; None when a grid is missing."""
    parts = [grid_sum(os.path.join(run, "baseflow%s.sum" % suffix)) for suffix in suffixes]
    end = grid_sum(os.path.join(run, HAND_OVER))
    begin = grid_sum(os.path.join(start, HAND_OVER))
    if any(part is None for part in parts) or end is None or begin is None:
        return None
    total = math.fsum([part[0] for part in parts] + [-end[0], begin[0]])
    return total * DAY_MM / parts[0][1]


def state_sections(folder):
    """The sections of the state file of rank 0 (which holds the delay lines of
    the runoff concentration and the routing) by name, as lists of lines."""
    path = os.path.join(folder, STATE_FILE + "_0")
    if not os.path.exists(path):
        path = os.path.join(folder, STATE_FILE)
    if not os.path.exists(path):
        return None
    sections, name = {}, None
    with open(path) as f:
        for line in f.read().split("\n"):
            if line.startswith("["):
                name = line.strip().strip("[]")
                sections[name] = []
            elif name is not None:
                sections[name].append(line)
    return sections


def numbers(line):
    """The numbers of a state line before its annotation in parentheses."""
    return [float(v) for v in line.split("(")[0].split()]


def concentration_storage(lines, cells, step_minutes, surface_lines=None):
    """Water in the runoff concentration (mm over the catchment) from the
    soil-water module's state section, or with surface_lines from surface
    routing's (which concentrates the water of the river cells and the
    interflow itself, with the soil module's subbasins and storage constants):
    zones 2 and later of the flow-time zones of every subbasin (sx, weighted
    runoff, over the weight that zone 1 carries in every step: what the zone
    gives when it leaves), and the two linear storages, whose content is
    a / (1 - a) times their outflow (a = exp(-step / storage constant)), as the
    module keeps its balance. With surface routing on, the soil module's own
    zones and storages pass their inflow on (one zone, a = 0): only surface
    routing's hold water."""
    n = int(numbers(lines[0])[0])
    codes = [int(v) for v in numbers(lines[1])]
    kelsqd, kelsqi = numbers(lines[2]), numbers(lines[3])
    if surface_lines is None:
        i = 8
        if int(numbers(lines[i])[0]) < 0:
            fail("unexpected state section")
        i += 2  # the tracer count and the "0 (0=runoff...)" line
    else:
        lines = surface_lines
        if int(numbers(lines[0])[0]) != n:
            fail("surface routing's state section holds %s subbasins, the soil's %d"
                 % (lines[0].split()[0], n))
        i = 3  # the subbasin count, the tracer count and the "0 (0=runoff...)" line
    total_cells = sum(cells.values())
    held = []
    for k in range(n):
        max_zone = int(numbers(lines[i])[1])
        zones = [numbers(l) for l in lines[i + 1:i + 1 + 2 * max_zone]]
        i += 1 + 2 * max_zone
        qdd, qii = numbers(lines[i])[0], numbers(lines[i + 1])[0]
        i += 2
        weight = zones[0][4]
        in_zones = math.fsum(z[1] for z in zones[2:]) / weight if weight > 0 else 0.0
        ad = math.exp(-step_minutes / kelsqd[k]) if kelsqd[k] > 0 else 0.0
        ai = math.exp(-step_minutes / kelsqi[k]) if kelsqi[k] > 0 else 0.0
        content = in_zones + ad / (1.0 - ad) * qdd + ai / (1.0 - ai) * qii
        held.append(content * cells[codes[k]] / total_cells)
    return math.fsum(held)


def routing_channels(control):
    """The channels of the routing description: tributary code -> (storage
    constants of the main channel and the flood plain in h, drained area AE in km2)."""
    channels = {}
    with open(control) as f:
        for line in f:
            m = re.match(r"OL\s+(\d+)\s.*kh=\s*(\S+)\s+kv=\s*(\S+).*AE=\s*(\S+)", line)
            if m:
                channels[int(m.group(1))] = (float(m.group(2)), float(m.group(3)),
                                             float(m.group(4)))
    return channels


def channel_storage(lines, channels, area_km2):
    """Water in the channels (mm over the catchment) from the routing's state
    section, per tributary's channel (mm over its drained area AE):
    - the translation: the chain elements behind the part that drained in the
      last step, up to the end position of the held water, in every
      sub-channel (part length = (chain length - K) / sub-channels);
    - every sub-channel's linear storage, c / (1 - c) times its outflow of the
      last step (c = exp(-1 / k), k in h): the main channel's with its part of
      the outflow, the flood plain's with its own (a state without the flood
      plain's part needs equal constants)."""
    blocks, current, chain_open = [], None, False
    for line in lines:
        m = re.match(r"\s*(\d+) (\d+) \(tracer/flow index and (tributary subbasin|external inflow)\)",
                     line)
        if m:
            if m.group(3) != "tributary subbasin":
                fail("the balance does not know the storage of external inflows")
            chain_open = m.group(1) == "0"
            if chain_open:
                current = {"code": int(m.group(2)), "chain": [], "parts": []}
                blocks.append(current)
            continue
        if ".Qaus[subchannel" in line:
            chain_open = False
            current["parts"].append([numbers(line), None])
        elif "].qvzuq[subchannel" in line:
            # " end position N" and, since the flood plain keeps its own water,
            # " flood plain outflow v1 .. vK" (its part of the outflows).
            rest = line.split("end position")[1].split("flood plain outflow")
            current["parts"][-1][1] = int(rest[0])
            current["parts"][-1].append(numbers(rest[1]) if len(rest) > 1 else None)
        elif chain_open:
            current["chain"] += numbers(line)
    held = []
    for block in blocks:
        kh, kv, area = channels[block["code"]]
        cm, cf = math.exp(-1.0 / kh), math.exp(-1.0 / kv)
        k = len(block["parts"][0][0])
        part_length = (len(block["chain"]) - k) // len(block["parts"])
        water = []
        for sc, (outflow, end, flood) in enumerate(block["parts"], start=1):
            base = (sc - 1) * part_length
            water += block["chain"][base + k:end]  # elements base+K+1 .. end (1-based)
            if flood is None:
                if kh != kv:
                    fail("channel %d: the balance needs the flood plain's outflow" % block["code"])
                flood = [0.0] * len(outflow)
            water += [cm / (1.0 - cm) * (q - f) + cf / (1.0 - cf) * f
                      for q, f in zip(outflow, flood)]
        held.append(math.fsum(water) * area / area_km2)
    return math.fsum(held)


def soil_water(folder):
    """The mean water of the soil columns (mm), from the stacks of folder over
    the cells of its profile grid; None when a file is missing."""
    stacks = [os.path.join(folder, name) for name in SOIL_STACKS]
    path = os.path.join(folder, STATE_GRIDS[2][1][0])
    if not all(os.path.exists(p) for p in stacks + [path]):
        return None
    (_, theta), (_, geodetic) = (read_stack(p) for p in stacks)
    _, profile, nodata = read_grid(path)
    water = []
    for r, row in enumerate(profile):
        for c, v in enumerate(row):
            if v == nodata:
                continue
            t, z = theta[r][c], geodetic[r][c]
            water.extend(t[k] * (z[k - 1] - z[k]) * 1000.0 for k in range(1, len(t)))
    return math.fsum(water) / sum(1 for row in profile for v in row if v != nodata)


def storages(folder, run, area_km2, cells, step_minutes):
    """Every store of the catchment (mm) at the end of the run that left its
    grids and state file in folder; None when something is missing. With
    surface routing on, the water on the surface is one of the columns' stores
    and its runoff concentration replaces the soil module's (whose storages
    then pass their inflow on)."""
    out = {}
    for key, names in STATE_GRIDS:
        means = [grid_mean(os.path.join(folder, n)) for n in names]
        if any(m is None for m in means):
            return None
        out[key] = math.fsum(means)
    out["soil"] = soil_water(folder)
    if out["soil"] is None:
        return None
    sections = state_sections(folder)
    if sections is None or "unsatzon_model" not in sections or "routing_model" not in sections:
        return None
    if SURFACE_SECTION in sections:
        out["surface"] = grid_mean(os.path.join(folder, SURFACE_GRID))
        if out["surface"] is None:
            return None
        out["concentration"] = concentration_storage(sections["unsatzon_model"], cells, step_minutes,
                                                     sections[SURFACE_SECTION])
    else:
        out["surface"] = 0.0
        out["concentration"] = concentration_storage(sections["unsatzon_model"], cells, step_minutes)
    out["channels"] = channel_storage(sections["routing_model"],
                                      routing_channels(os.path.join(run, "upper-moselle.ctl")),
                                      area_km2)
    return out


def subbasin_cells(run):
    cells = {}
    with open(os.path.join(run, "subbasins.txt")) as f:
        for line in f.read().split("\n")[1:]:
            w = line.split()
            if len(w) >= 4:
                cells[int(w[0])] = int(w[3])
    return cells


def water_balance(run, out, area_km2, outlet, start, first, last, suffixes):
    """The catchment balance and each module's from first to last (dates),
    fluxes from the sum grids NAME<suffix>.sum of run added over suffixes, the
    stores at the start from the folder start (grids and state file of a run
    that ended the day before first), those at the end from run. Returns the
    lines written and the rows (None when something is missing)."""
    cells = subbasin_cells(run)
    begin = storages(start, run, area_km2, cells, 1440.0)
    end = storages(run, run, area_km2, cells, 1440.0)
    sums = flux_sums(run, suffixes)
    if begin is None or end is None or sums is None:
        return [], None
    q = column(os.path.join(run, "discharge.stat"), outlet)
    q = {(full_year(d[0]), d[1], d[2]): v for d, v in q.items()}
    surface = SURFACE_SECTION in state_sections(run)
    qg = areal_mean(os.path.join(run, SURFACE_QG if surface else "total_runoff.stat"))
    days = [d for d in sorted(q) if first <= d <= last]
    mm = 86400.0 / (area_km2 * 1e3)  # m3/s over a day -> mm over the catchment
    r = dict(sums)
    coupled = r["GWB"] is not None  # the groundwater module's balance grids exist
    if coupled:
        r["QB"] = lateral_baseflow(run, start, suffixes)
        if r["QB"] is None:
            return [], None
    r["Q"] = math.fsum(q[d] for d in days) * mm
    r["Qg"] = math.fsum(qg[d] for d in days)
    r["R"] = r["QD"] + r["QI"] + r["QB"] + r["GWEX"] - r["GWIN"]
    # What reaches the runoff concentration: with the groundwater module the
    # baseflow moves water between the columns (its sum is what the module's
    # solver leaves unbalanced), and the rivers get the exfiltration instead.
    r["lateral"] = r["QB"] if coupled else 0.0
    r["Rriver"] = r["R"] - r["lateral"]
    for k in end:
        r["d" + k] = end[k] - begin[k]
    columns = r["dsnow"] + r["dinterception"] + r["dsoil"] + r["dsurface"]
    transit = r["dconcentration"] + r["dchannels"]
    r["residual"] = r["P"] - r["ET"] - r["Q"] - columns - transit
    r["columns"] = r["P"] - r["ET"] - r["R"] - columns
    r["transit"] = r["Rriver"] - r["Q"] - transit
    r["concentration"] = r["Rriver"] - r["Qg"] - r["dconcentration"]
    r["routing"] = r["Qg"] - r["Q"] - r["dchannels"]
    # Q is written with five decimals in m3/s: each day's value is off by at
    # most half a unit of the last one, independently of the others.
    half = 0.5e-5 * mm
    r["Q_bound"] = len(days) * half
    r["Q_expected"] = math.sqrt(len(days) / 3.0) * half
    # total_runoff.stat: six decimals of mm.
    r["Qg_expected"] = math.sqrt(len(days) / 3.0) * 0.5e-6
    p = r["P"]

    def rel(v):
        return "%.2e" % (v / p) if p else "nan"

    label = "%04d-%02d-%02d..%04d-%02d-%02d" % (first + last)
    lines = ["Water balance of the upper Moselle, mm over the catchment (%.2f km2), %s (%d days)"
             % (area_km2, label, len(days)),
             "",
             "Catchment: residual = P - ET - Q - dS, dS the change of every store (snow,",
             "interception, soil columns with the aquifer, the water standing on the surface",
             "of the cells that are no river cells (surface routing), runoff concentration,",
             "channels)",
             "P\tET\tQ\tdS_snow\tdS_interception\tdS_soil\tdS_surface\tdS_concentration\tdS_channels\t"
             "residual\tresidual/P",
             "%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.6e\t%s" % (
                 p, r["ET"], r["Q"], r["dsnow"], r["dinterception"], r["dsoil"], r["dsurface"],
                 r["dconcentration"], r["dchannels"], r["residual"], rel(r["residual"])),
             "",
             "Snow, interception and soil columns with the aquifer (the groundwater module's",
             "layer is the soil profile below the water table, so its water is in dS_soil):",
             "in P; out ET and the runoff R that leaves the columns: direct runoff QD +",
             "interflow QI + QB + exfiltration into the river cells GWEX - infiltration from",
             "them GWIN. QB is the column's own baseflow without the groundwater module, with",
             "it the net lateral groundwater outflow of the cells (0 over a closed catchment),",
             "the water the columns gave through the module's hand-over (its rates from",
             "the day before the first to the day before the last, from the sum grids and",
             "the grids baseflow.asc at both ends).",
             "With surface routing the water standing on the surface is one of the columns'",
             "stores (dS holds dS_surface) and QD is the direct runoff that reached the river",
             "cells; residual = P - ET - R - dS",
             "P\tET\tQD\tQI\tQB\tGWEX\tGWIN\tR\tdS\tresidual\tresidual/P",
             "%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.9f\t%.6e\t%s" % (
                 p, r["ET"], r["QD"], r["QI"], r["QB"], r["GWEX"], r["GWIN"], r["R"], columns,
                 r["columns"], rel(r["columns"])),
             ] + ([] if r["GWB"] is None else [
             "The groundwater module's own balance: the storage change of its layer that",
             "the lateral inflows do not explain, summed over the cells (its solver stops",
             "at a head change of maxerror_allowed):",
             "GW_balance\t%.6e\t%s" % (r["GWB"], rel(r["GWB"])),
             "Its lateral flow over the catchment: QB, what the columns gave less what they",
             "took, which is that balance a day later (catchment residual = columns +",
             "water in transit + QB):",
             "GW_lateral\t%.6e\t%s" % (r["lateral"], rel(r["lateral"]))]) + [
             "",
             "Water in transit: runoff concentration (flow-time zones and linear storages of",
             "every subbasin, surface routing's when it is on) and channels together: in R",
             "(less QB with the groundwater module: that water stays in the columns), out Q",
             "at the outlet;",
             "residual = R - Q - dS_concentration - dS_channels",
             "R\tQ\tdS\tresidual\tresidual/P",
             "%.9f\t%.9f\t%.9f\t%.6e\t%s" % (r["Rriver"], r["Q"], transit, r["transit"],
                                             rel(r["transit"])),
             "",
             "Each on its own, through the subbasins' runoff Qg (%s, six" % (
                 SURFACE_QG if surface else "total_runoff.stat"),
             "decimals of mm a day: expected rounding %.1e of P over these days):" % (
                 r["Qg_expected"] / p if p else 0.0),
             "module\tin\tout\tdS\tresidual\tresidual/P",
             "concentration\t%.9f\t%.9f\t%.9f\t%.6e\t%s" % (
                 r["Rriver"], r["Qg"], r["dconcentration"], r["concentration"],
                 rel(r["concentration"])),
             "channels\t%.9f\t%.9f\t%.9f\t%.6e\t%s" % (
                 r["Qg"], r["Q"], r["dchannels"], r["routing"], rel(r["routing"])),
             "",
             "Sources: P, ET and R from the sum grids (binary doubles, added exactly over the",
             "cells); the stores at both ends from the grids written at the end of a run",
             "(binary doubles) and the state file (round-trip digits); Q from",
             "discharge.stat, five decimals of m3/s: rounding at most %.1e of P, expected" % (
                 r["Q_bound"] / p if p else 0.0),
             "%.1e of P (independent roundings of the %d days)." % (
                 r["Q_expected"] / p if p else 0.0, len(days))]
    with open(os.path.join(out, "water_balance.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return lines, r


def describe(run, control=None):
    """The run in the folder as its control file describes it (the copy the
    model wrote there, or the one named): run_description.describe."""
    if not os.path.isdir(run):
        fail("run folder %s not found" % run)
    try:
        return run_description.describe(run, control)
    except run_description.RunFolderError as e:
        fail(str(e))


# The summary and the balance read the run's state beside its inputs.
ONE_FOLDER = ("%s writes its outputs into %s (DefaultOutputDirectory): the summary and --balance "
              "read a run's outputs and state in its run folder, beside its inputs; run it "
              "without that key (results.py --figures draws such a run)")


def balance_only(args):
    """results.py --balance RUN_FOLDER START_FOLDER: the water balance table of
    a run with whole-run sum grids over its whole period, the stores at its
    start from START_FOLDER (grids and state file of the run that ended where
    this one began), without the fit and the grids."""
    run, start = args[0], args[1]
    out = os.path.join(run, "results")
    os.makedirs(out, exist_ok=True)
    run_of = describe(run)
    if run_of.outputs != run:
        fail(ONE_FOLDER % (run_of.control, run_of.outputs))
    dates = sorted(run_discharge(run_of))
    lines, rows = water_balance(run, out, run_of.area, run_of.outlet, start, dates[0], dates[-1],
                                [""])
    if not rows:
        fail("%s: no sum grids or no stores at both ends (%s)" % (run, start))
    sys.stdout.write("\n".join(lines) + "\n")


MM_PER_M3S_DAY = 86400.0 * 1e-3  # m3/s over a day, over 1 km2, in mm

# The yearly grids and their maps: title, what a cell holds, whether it is a
# sum over the year's days (else the largest value of those days).
MAPPED_GRIDS = (
    ("evapotranspiration", "Actual evapotranspiration", "sum of the days", True),
    ("runoff", "Runoff from the columns, net of their lateral groundwater flow",
     "direct runoff + interflow + lateral groundwater outflow (inflow below 0) + exfiltration "
     "- infiltration, sum of the days", True),
    ("max_swe", "Largest snow water equivalent", "largest of the daily grids", False))
# The runoff map's title and note of a run without the groundwater module:
# its baseflow is the columns' own.
RUNOFF_WITHOUT_GROUNDWATER = ("Runoff from the columns",
                              "direct runoff + interflow + baseflow, sum of the days")


def area_text(km2):
    """An area for a title: whole km2 with thousands separated, three
    digits below 100 km2."""
    return "{:,.0f}".format(km2) if km2 >= 100.0 else "%.3g" % km2


def fit_start(run_of):
    """The first day of the run's goodness of fit (the routing compares from
    the step after its offset on, a step a day) and the table it is written
    into; None when the run leaves out no step: then every day counts."""
    if run_of.fit_offset <= 0:
        return None
    d = run_of.start + datetime.timedelta(days=run_of.fit_offset)
    return (d.year, d.month, d.day), os.path.basename(run_of.table)


def run_label(run_of):
    """The line under every figure's title that names its run: the control
    file, the folder of its outputs (where results/ is) and its period, as
    the control file gives them."""
    name = os.path.basename(run_of.control)
    if name.endswith(run_description.COPY_SUFFIX):
        name = name[:-len(run_description.COPY_SUFFIX)]
    return "run of %s in %s, %s to %s" % (name, os.path.abspath(run_of.outputs), run_of.start,
                                          run_of.end)


def hydrograph_figure(run, out, outlet, area, days, q, observed, fit_from=None, run_name=None):
    """hydrograph.svg: simulated and observed discharge at the outlet over the
    days (consecutive dates), the fit over those with observations in its
    title, the catchment's daily precipitation (the areal mean of the run's
    precipitation.stat) above them and their flow-duration curves below.
    With fit_from (fit_start: the first day of the run's goodness of fit and
    its table) the fit is that of the days from then on, as the run's own in
    its discharge table, and the title says so; run_name (run_label) is
    the line under the title. Returns the fit (n, NSE, NSE of the
    logarithms, volume error) or None without observations."""
    first = datetime.date(*days[0])
    count = (datetime.date(*days[-1]) - first).days + 1
    dates = [first + datetime.timedelta(days=i) for i in range(count)]
    keys = [(d.year, d.month, d.day) for d in dates]
    sim = [q.get(k) for k in keys]
    obs = [observed[k] if observed.get(k, -1.0) >= 0.0 else None for k in keys]
    measured = [k for k in keys if observed.get(k, -1.0) > 0.0 and k in q
                and (fit_from is None or k >= fit_from[0])]
    result = fit([q[k] for k in measured], [observed[k] for k in measured]) if measured else None
    since = ("" if fit_from is None else
             " from %04d-%02d-%02d, as in %s" % (fit_from[0] + (fit_from[1],)))
    if result:
        n, nse, lnse, volume = result
        subtitle = ("Nash-Sutcliffe efficiency %.3f, of the logarithms %.3f, volume error %+.1f %%"
                    " (%d days%s)" % (nse, lnse, 100.0 * volume, n, since))
    elif fit_from is None:
        subtitle = "no observed discharge in this period"
    else:
        subtitle = "no observed discharge%s" % since
    title = ("Daily discharge at the outlet (subbasin %s, %s km\u00b2), %s to %s"
             % (outlet, area_text(area), dates[0].isoformat(), dates[-1].isoformat()))
    means = precipitation_means(run, sorted(q))
    precipitation = None if means is None else [means.get(k) for k in keys]
    # A period without observations shows the simulated discharge alone.
    series = [("observed", obs, "#222222", 1.0)] if any(v is not None for v in obs) else []
    series.append(("simulated", sim, "#e66101", 1.2))
    svg_figures.hydrograph(os.path.join(out, "hydrograph.svg"), title, subtitle, first, series,
                           "m\u00b3/s", precipitation, run_name)
    return result


# River cells: those of the prepared river grid with a bankfull depth above 0.
RIVER_GRID = "river_depth.asc"
RIVER_COLOUR = "#9ecae1"  # light blue: water, apart from the sequential scale
# Why a runoff map holds values below 0: with the groundwater module the
# "baseflow" grid is the module's lateral hand-over, what the aquifer's
# lateral flow took out of each cell's water table (below 0 where it
# brought water in); the direct runoff of a cell that is no river cell is 0
# under surface routing, which counts it at the river cell it reaches.
RUNOFF_NOTE = ("Below 0: cells into which the aquifer's lateral flow brings more water than "
               "leaves them",
               "(hollows below their neighbours). That water leaves them over the surface "
               "(surface routing counts",
               "a cell's direct runoff at the river cell it reaches) or by evapotranspiration.")
# The snow maps show the temperature's interpolation: square blocks.
SNOW_NOTE = ("Square blocks: each cell takes the temperature of its nearest virtual station "
             "(Thiessen polygons of",
             "the 34 stations of meteo/stations.csv, a regular grid 24 km apart), adjusted to its "
             "elevation by -0.0065 K/m;",
             "where the snow line runs through a block, the block's edges show.")


def river_cells(run):
    """The (row, column) of every river cell of the run's river grid (0-based,
    rows from the top); empty when the run has no such grid."""
    path = os.path.join(run, RIVER_GRID)
    if not os.path.exists(path):
        return set()
    _, rows, nodata = read_grid(path)
    return {(r, c) for r, row in enumerate(rows) for c, v in enumerate(row)
            if v != nodata and v > 0.0}


def map_figures(run, out, grids, days, outputs=None, run_name=None):
    """A map NAME.svg of every yearly grid NAME.asc written, on one scale per
    quantity over its years (of this run alone: another run's maps have
    their own classes); days: the dates of the run, outputs the folder of
    its outputs (run when None), run_name (run_label) the line under the
    title. The runoff maps draw the river cells apart (they take the
    aquifer's exfiltration, tens of times what a hill cell gives) and class
    the other cells in steps of 50 or 100 mm, or a larger nice step, over the
    bulk of their values."""
    outputs = outputs or run
    written = []
    rivers = river_cells(run)
    projection = projection_label(run_projection(run))
    for prefix, title, what, summed in MAPPED_GRIDS:
        names = sorted(g for g in grids if re.fullmatch(prefix + r"_\d{4}\.asc", g))
        if not names:
            continue
        # The groundwater module writes its balance's yearly sums beside the runoff's.
        coupled = any(os.path.exists(os.path.join(outputs, "gw_balance_%s00.sum" % name[-6:-4]))
                      for name in names)
        if prefix == "runoff" and not coupled:
            title, what = RUNOFF_WITHOUT_GROUNDWATER
        loaded = {name: read_grid(os.path.join(out, name)) for name in names}
        apart = (rivers, RIVER_COLOUR, "river cells") if prefix == "runoff" and rivers else None
        special = apart[0] if apart else set()
        scale = svg_figures.class_breaks(
            [v for _, rows, nodata in loaded.values() for r, row in enumerate(rows)
             for c, v in enumerate(row) if v != nodata and (r, c) not in special],
            steps=(50.0, 100.0) if apart else None)
        footnotes = {"max_swe": SNOW_NOTE, "runoff": RUNOFF_NOTE}.get(prefix, ())
        if prefix == "runoff" and (scale[0][0] >= 0.0 or not coupled):
            footnotes = ()
        for name in names:
            header, rows, nodata = loaded[name]
            year = int(name[-8:-4])
            n = sum(1 for d in days if d[0] == year)
            full = n in (365, 366)
            unit = ("mm per year" if full else "mm in %d days" % n) if summed else "mm"
            note = "%s of %d%s; classes over this run's years alone" % (
                what, year, "" if full else " in the run (%d days)" % n)
            svg = name[:-4] + ".svg"
            svg_figures.grid_map(os.path.join(out, svg), "%s, %d" % (title, year), rows, nodata,
                                 scale, unit, note, float(header[4].split()[1]), apart, footnotes,
                                 projection, run_name)
            written.append(svg)
    return written


def day_text(d, year=True):
    """A date (year, month, day) as "1 Nov 1989" (or "1 Nov")."""
    text = "%d %s" % (d[2], calendar.month_abbr[d[1]])
    return "%s %d" % (text, d[0]) if year else text


def years_from_start(days):
    """The whole years of the run that begin on its first day (1 November
    1989 to 31 October 1990, ...) as (first, last) dates, the last within
    its days; none when it begins on 1 January (its calendar years)."""
    first, last = datetime.date(*days[0]), datetime.date(*days[-1])
    if (first.month, first.day) == (1, 1):
        return []
    windows = []
    for k in range(last.year - first.year + 1):
        begin, end = years_after(first, k), years_after(first, k + 1) - datetime.timedelta(days=1)
        if end > last:
            break
        windows.append((begin.timetuple()[:3], end.timetuple()[:3]))
    return windows


def years_after(d, k):
    """The date k years after d (1 March for a 29 February of a common year)."""
    try:
        return d.replace(year=d.year + k)
    except ValueError:
        return datetime.date(d.year + k, 3, 1)


def balance_bars(p, et, dates, q, observed, mm):
    """P, ET, the simulated and observed discharge over the dates (mm; the
    observed one missing when a day has no observation) and dS = P - ET - Q."""
    discharge = math.fsum(q[d] for d in dates) * mm
    measured = [observed.get(d, -1.0) for d in dates]
    gauged = math.fsum(measured) * mm if all(v >= 0.0 for v in measured) else None
    return [p, et, discharge, gauged, p - et - discharge]


def balance_figure(run, out, area, q, observed, years, whole_years=False, run_name=None):
    """water_balance.svg: each year's P and ET (catchment means of the yearly
    sum grids), Q (the outlet's simulated discharge over the year's days of
    the run), the observed discharge over the same days (missing when a day
    has no observation) and the change of storage that closes the simulated
    balance, dS = P - ET - Q. A year that the run covers in part (it began
    after 1 January) is labelled with its days in the run. With whole_years,
    every whole year from a first day other than 1 January (a hydrological
    year: 1 November to 31 October) gets a group of its own, P and ET from
    the run's daily tables (precipitation.stat, etr.stat; areal means).
    run_name (run_label) is the line under the title. Returns the groups (None when there is none) and a note on the whole
    years left out (None when none is)."""
    groups = []
    mm = MM_PER_M3S_DAY / area
    for year in years:
        yy = "_%02d00" % (year % 100)
        p = grid_mean(os.path.join(run, "precipitation%s.sum" % yy))
        et = grid_mean(os.path.join(run, "etr%s.sum" % yy))
        if p is None or et is None:
            continue
        dates = sorted(d for d in q if d[0] == year)
        whole = not dates or dates[0] == (year, 1, 1)
        label = str(year) if whole else "%d\n%d days, from %s" % (year, len(dates),
                                                                   day_text(dates[0], False))
        groups.append((label, balance_bars(p, et, dates, q, observed, mm)))
    calendar_groups = len(groups)
    note = None
    windows = years_from_start(sorted(q)) if whole_years else []
    if windows:
        days = sorted(q)
        rain, etr = (table_means(run, name, days) for name in (PRECIPITATION_TABLE, ETR_TABLE))
        if rain is None or etr is None:
            note = ("no balance bars of the whole years from the run's first day (%s): they take "
                    "P and ET from %s and %s with the areal mean of every day of the run "
                    "(statcode 2001), %s" % (", ".join(
                        "%s to %s" % (day_text(a), day_text(b)) for a, b in windows),
                        PRECIPITATION_TABLE, ETR_TABLE, "which the folder does not hold"
                        if rain is None and etr is None else "and %s is missing or of other days"
                        % (PRECIPITATION_TABLE if rain is None else ETR_TABLE)))
        else:
            for a, b in windows:
                dates = [d for d in days if a <= d <= b]
                groups.append(("%s to\n%s" % (day_text(a), day_text(b)), balance_bars(
                    math.fsum(rain[d] for d in dates), math.fsum(etr[d] for d in dates), dates,
                    q, observed, mm)))
    if not groups:
        return None, note
    quantities = ("precipitation P, evapotranspiration ET, simulated discharge Q at the outlet, "
                  "the observed one and dS = P - ET - Q")
    if all(label.isdigit() for label, _ in groups):
        subtitle = "each year's " + quantities
    else:
        subtitle = quantities + "\n" + ", ".join(
            ([] if not calendar_groups else
             ["each calendar year over its days in the run (yearly sums)"])
            + ([] if len(groups) == calendar_groups else
               ["each year from the run's first day (daily tables)"]))
    svg_figures.bar_chart(os.path.join(out, "water_balance.svg"),
                          "Water balance of the catchment, mm over its %s km\u00b2"
                          % area_text(area), subtitle,
                          groups, ["P", "ET", "Q", "Q observed", "dS"],
                          ["#4575b4", "#1a9850", "#74add1", "#08306b", "#999999"], "mm", run_name)
    return groups, note


def figures(run, out, outlet, area, days, q, observed, grids, years, outputs=None, fit_from=None,
            whole_years=False, run_name=None):
    """The figures of the results: the hydrograph over days (its fit from
    fit_from on when given, hydrograph_figure), a map of every yearly grid,
    the water balance of the years (and with whole_years of the whole years
    from the run's first day); outputs is the folder of the run's outputs
    (run when None), run_name (run_label) the line under every title. Returns the files written, the balance's bars (None
    without yearly sum grids) and a note on bars left out (or None)."""
    outputs = outputs or run
    hydrograph_figure(outputs, out, outlet, area, days, q, observed, fit_from, run_name)
    written = ["hydrograph.svg"] + map_figures(run, out, grids, sorted(q), outputs, run_name)
    bars, note = balance_figure(outputs, out, area, q, observed, years, whole_years, run_name)
    if bars:
        written.append("water_balance.svg")
    return written, bars, note


def run_discharge(run_of):
    """The outlet's simulated discharge by date from the run's discharge
    table, whose rows must lie in the period of its control file (else the
    table is another run's)."""
    q = column(run_of.table, run_of.outlet)
    q = {(full_year(d[0]), d[1], d[2]): v for d, v in q.items()}
    if not q:
        fail("%s has no rows" % run_of.table)
    first, last = datetime.date(*min(q)), datetime.date(*max(q))
    if first < run_of.start or last > run_of.end:
        fail("%s holds the days %s to %s, outside the period %s to %s of %s (%s): its rows are "
             "another run's; name the control file of the run that wrote them (results.py "
             "--figures RUN_FOLDER CONTROL_FILE)"
             % (run_of.table, first, last, run_of.start, run_of.end, run_of.control,
                run_of.chosen))
    return q


def outlet_discharge(run_of, out):
    """Writes outlet_discharge.txt; returns the simulated discharge at the
    outlet by date and the observed one."""
    q = run_discharge(run_of)
    observed = (run_description.read_observed(run_of.observed, run_of.column)
                if run_of.observed else {})
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "outlet_discharge.txt"), "w") as f:
        f.write("date\tsimulated_m3s\tobserved_m3s\n")
        for d in sorted(q):
            f.write("%04d-%02d-%02d\t%.5f\t%.3f\n" % (d + (q[d], observed.get(d, -9999.0))))
    return q, observed


# The page of the summary's figures in RUN_FOLDER/results/, as the README quotes them.
FIGURES_PAGE = "figures.md"
# The files results.py writes into RUN_FOLDER/results/ (the summary's and --figures').
RESULT_FILE = re.compile(r"outlet_discharge\.txt|fit\.txt|water_balance\.(?:txt|svg)|figures\.md|"
                         r"hydrograph\.svg|(?:evapotranspiration|runoff|max_swe)_\d{4}\."
                         r"(?:asc|prj|svg)")


def drawn_period(out):
    """The first and last date of the outlet_discharge.txt in out, as
    YYYY-MM-DD; None without one or without rows."""
    try:
        with open(os.path.join(out, "outlet_discharge.txt")) as f:
            dates = [line.split("\t")[0] for line in f.read().split("\n")[1:]
                     if re.match(r"\d{4}-\d{2}-\d{2}\t", line)]
    except OSError:
        return None
    return (dates[0], dates[-1]) if dates else None


def clear_results(run, out):
    """Empties out (RUN_FOLDER/results/) of the files an earlier call of
    results.py wrote, so that it holds this call's alone: they move into the
    folder results_FIRST_LAST beside it, named after the period of their
    outlet_discharge.txt (results_earlier without one), replacing what that
    folder held of such files. Files that results.py does not write stay.
    Returns what it did, a line each."""
    if not os.path.isdir(out):
        return []
    names = sorted(os.listdir(out))
    earlier = [n for n in names
               if RESULT_FILE.fullmatch(n) and os.path.isfile(os.path.join(out, n))]
    notes = []
    if earlier:
        period = drawn_period(out)
        aside = os.path.join(run, "results_%s_%s" % period if period else "results_earlier")
        os.makedirs(aside, exist_ok=True)
        for n in os.listdir(aside):
            if RESULT_FILE.fullmatch(n) and os.path.isfile(os.path.join(aside, n)):
                os.remove(os.path.join(aside, n))
        for n in earlier:
            os.replace(os.path.join(out, n), os.path.join(aside, n))
        notes.append("moved to %s, an earlier call's (%s): %s" % (
            aside, "of %s to %s" % period if period else "of a period unknown: no "
            "outlet_discharge.txt", " ".join(earlier)))
    others = [n for n in names if n not in earlier]
    if others:
        notes.append("kept in %s, not written by results.py: %s" % (out, " ".join(others)))
    return notes


def figures_only(run, control=None):
    """results.py --figures RUN_FOLDER [CONTROL_FILE]: the outlet's discharge,
    the yearly grids and the figures of the run of the control file (the
    copy the model wrote in the folder, or the one named), of any period and
    any catchment whose routing leads to one outlet, into a results/ cleared
    of an earlier call's files (clear_results) in the folder of its outputs
    (the run folder, or the folder its DefaultOutputDirectory names); says
    what of that folder is not that run's and was left out, and what of
    results/ it moved or kept."""
    run_of = describe(run, control)
    outputs = run_of.outputs
    out = os.path.join(outputs, "results")
    run_discharge(run_of)  # a discharge table of another run is refused before results/ moves
    sys.stdout.write("the run of %s (%s): %s to %s, outlet subbasin %s (%s km2)%s\n"
                     % (run_of.control, run_of.chosen, run_of.start, run_of.end, run_of.outlet,
                        "{:,.2f}".format(run_of.area), "" if outputs == run else
                        ", its outputs in %s (DefaultOutputDirectory)" % outputs))
    cleared = clear_results(outputs, out)
    q, observed = outlet_discharge(run_of, out)
    days = sorted(q)
    if datetime.date(*days[-1]) < run_of.end:
        sys.stdout.write("its discharge ends on %04d-%02d-%02d, before the end of its period "
                         "(the run stopped or its data ended)\n" % days[-1])
    skipped = left_out(outputs, days, continued_leg(run, run_of, days))
    grids = yearly_grids(run, out, days, outputs)
    written, _, whole_years_note = figures(run, out, run_of.outlet, run_of.area, days, q,
                                           observed, grids, summed_years(days), outputs,
                                           fit_start(run_of), True, run_label(run_of))
    sys.stdout.write("figures in %s: %s\n" % (out, " ".join(written)))
    for note in cleared + [skipped, no_yearly_map_reason(grids, days),
                           no_snow_map_reason(outputs, grids, days), whole_years_note]:
        if note:
            sys.stdout.write(note + "\n")


def no_yearly_map_reason(grids, days):
    """Why --figures drew no map of a yearly sum (evapotranspiration, runoff),
    None when it drew one: the run writes those sums on the 31 December of each
    year it passes, so a run that ends before one has none."""
    if any(re.fullmatch(r"(evapotranspiration|runoff)_\d{4}\.asc", g) for g in grids):
        return None
    first, last = days[0], days[-1]
    span = "%04d-%02d-%02d to %04d-%02d-%02d" % (first + last)
    if not any(d[1:] == (12, 31) for d in days):
        return ("no yearly map of evapotranspiration or runoff: the run writes the yearly sums "
                "(etr_YY00.sum, ...) on the 31 December of a year, which this run (%s) does "
                "not reach" % span)
    return ("no yearly map of evapotranspiration or runoff: the run (%s) reaches a 31 December, "
            "but its folder holds no yearly sum grids (etr_YY00.sum, ...)" % span)


def no_snow_map_reason(outputs, grids, days):
    """Why --figures drew no map of the largest snow water equivalent although
    the folder of the run's outputs has a daily_swe/ (the upper Moselle's
    control file writes the daily snow grids there), None otherwise."""
    if any(g.startswith("max_swe_") for g in grids):
        return None
    folder = os.path.join(outputs, DAILY_SWE)
    if not os.path.isdir(folder):
        return None
    return ("no map of the largest snow water equivalent: %s holds no daily snow grid "
            "(NAME_YYYYMMDD.HHH) dated on a day of the run (%04d-%02d-%02d to %04d-%02d-%02d)"
            % ((folder,) + days[0] + days[-1]))


def usage(problem=None):
    """The usage on standard error, after the problem when given; status 2."""
    if problem:
        sys.stderr.write("results.py: %s\n" % problem)
    sys.stderr.write(__doc__.split("\n\n")[1] + "\n(results.py --help says more)\n")
    sys.exit(2)


def main():
    args = sys.argv[1:]
    if args[:1] in (["--help"], ["-h"]):
        sys.stdout.write(__doc__)
        return
    if args[:1] == ["--balance"] and len(args) == 3:
        balance_only(args[1:])
        return
    if args[:1] == ["--georeference"]:
        georeference(args[1:])
        return
    if args[:1] == ["--layer"]:
        layers(args[1:])
        return
    if args[:1] == ["--figures"] and len(args) in (2, 3):
        figures_only(*args[1:])
        return
    if not args or args[0].startswith("-") or len(args) > 3:
        usage("unknown option %s" % args[0] if args and args[0].startswith("-") else None)
    run = args[0]
    wall = args[1] if len(args) > 1 else "?"
    processes = args[2] if len(args) > 2 else "?"
    out = os.path.join(run, "results")
    run_of = describe(run)
    if run_of.outputs != run:
        fail(ONE_FOLDER % (run_of.control, run_of.outputs))
    outlet, area = run_of.outlet, run_of.area
    q, observed = outlet_discharge(run_of, out)
    if max(q) < (LAST_YEAR, 12, 31):
        fail("discharge.stat ends at %s, before %d-12-31: the run did not cover the period"
             % ("-".join(str(v) for v in max(q)), LAST_YEAR))
    compared = [d for d in sorted(q) if FIRST_YEAR <= d[0] <= LAST_YEAR]
    n, nse, lnse, volume = fit([q[d] for d in compared], [observed.get(d, -1.0) for d in compared])
    text = ("daily discharge at the outlet (subbasin %s), %d-%d, %d days\n"
            "Nash-Sutcliffe efficiency\t%.4f\nNSE of the logarithms\t%.4f\n"
            "volume error (sim - obs) / obs\t%+.2f %%\nwall time of the run (s)\t%s\n"
            % (outlet, FIRST_YEAR, LAST_YEAR, n, nse, lnse, 100.0 * volume, wall))
    with open(os.path.join(out, "fit.txt"), "w") as f:
        f.write(text)
    sys.stdout.write(text)
    # The stores at the end of the spin-up year come from the run of that year
    # alone, which run.sh kept in SPIN_UP_STATE (it equals the five-year run on
    # that day bit for bit: a run continued from the state file equals one long run).
    balance, rows = water_balance(run, out, area, outlet, os.path.join(run, SPIN_UP_STATE),
                                  (FIRST_YEAR, 1, 1), (LAST_YEAR, 12, 31),
                                  ["_%02d00" % (y % 100) for y in range(FIRST_YEAR, LAST_YEAR + 1)])
    if rows is None:
        fail("no water balance: sum grids or the stores of %s or of the run's end missing"
             % SPIN_UP_STATE)
    sys.stdout.write("\n".join(balance) + "\n")
    grids = yearly_grids(run, out, sorted(q))
    sys.stdout.write("yearly grids in %s: %s\n" % (out, " ".join(grids)))
    written, bars, _ = figures(run, out, outlet, area, compared, q, observed, grids,
                               range(FIRST_YEAR, LAST_YEAR + 1), run_name=run_label(run_of))
    sys.stdout.write("figures in %s: %s\n" % (out, " ".join(written)))
    quote_in_run(run_of, out, processes, wall, (n, nse, lnse, volume), q, observed, compared, bars,
                 rows)


def threads_of_run(run):
    """The threads of each process of the run in the folder run, from the line
    of its console (console.txt, as run.sh keeps it) that gives them: (count,
    where from), None when there is no such line."""
    path = os.path.join(run, "console.txt")
    if not os.path.isfile(path):
        return None
    with open(path, errors="replace") as f:
        m = re.search(r"\d+ process(?:es)? x (\d+) threads? per node \(threads(?: from|:) ([^)]*)\)",
                      f.read())
    if not m:
        return None
    origin = ("from OMP_NUM_THREADS" if m.group(2) == "OMP_NUM_THREADS" else
              "by default: " + m.group(2))
    return int(m.group(1)), origin


def quote_in_run(run_of, out, processes, wall, fitted, q, observed, days, bars, rows):
    """Writes the run's figures as the README quotes those of its own run
    (its blocks five_year_fit and five_year_balance, readme_figures.py) into
    out/figures.md beside the run's hydrograph. The README, which holds the
    figures of the run it documents, is not touched."""
    if not bars:
        fail("no yearly balance bars: the run's figures.md not written")
    stores = math.fsum(rows["d" + k] for k in ("snow", "interception", "soil", "surface",
                                                "concentration", "channels"))
    date = datetime.date.today().isoformat()
    path = os.path.join(out, FIGURES_PAGE)
    with open(path, "w") as f:
        f.write(readme_figures.run_page(
            run_label(run_of),
            readme_figures.fit_block(date, wall, processes, threads_of_run(run_of.outputs),
                                     *fitted, q, observed, days, bars, stores),
            readme_figures.balance_block(os.path.join(out, "water_balance.txt"))))
    sys.stdout.write("figures of this run in %s (the README's stay those of the run it "
                     "documents: readme_figures.py five_year %s --write puts these there)\n"
                     % (path, run_of.outputs))

if __name__ == "__main__":
    try:
        main()
    except OSError as e:
        # A file the run should hold is missing or unreadable: say which.
        fail("%s: %s" % (e.filename or "a file", e.strerror or e))
