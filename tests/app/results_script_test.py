#!/usr/bin/env python3
"""The upper Moselle's results.py and its figures on what a user hands them:
its help, a run folder that is not the upper Moselle's (four days of the
example catchment), grids and stacks of the model with and without a
coordinate system, the classes of a map over skewed values, a hydrograph of
a period without observations, and the threads a run's console names.

    results_script_test.py EXAMPLES_FOLDER TAVRO MPIEXEC WORK_FOLDER
"""

import datetime
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

examples, tavro, mpiexec, work = sys.argv[1:5]
moselle = os.path.join(examples, "upper-moselle")
results_py = os.path.join(moselle, "results.py")
sys.path.insert(0, moselle)
import readme_figures  # noqa: E402
import results  # noqa: E402
import svg_figures  # noqa: E402

NS = "{http://www.w3.org/2000/svg}"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        sys.stderr.write("FAILED: %s\n" % message)


def script(*args, cwd=None):
    """results.py with the arguments: (status, standard output, standard error)."""
    done = subprocess.run([sys.executable, results_py] + list(args), capture_output=True,
                          text=True, cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def no_traceback(name, err):
    check("Traceback" not in err, "%s ends in a Python traceback:\n%s" % (name, err))


def run_model(folder, control):
    """The model on a control file of folder, one process, its console in
    folder/console.txt."""
    with open(os.path.join(folder, "console.txt"), "w") as console:
        status = subprocess.run([mpiexec, "-n", "1", tavro, control], cwd=folder,
                                stdout=console, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL,
                                env=dict(os.environ, OMP_NUM_THREADS="1")).returncode
    if status != 0:
        sys.exit("FAILED: the run of %s ended with status %d" % (control, status))


def example_run(folder):
    """Four days of the example catchment (ESRI ASCII grids) in folder."""
    os.makedirs(folder)
    for name in os.listdir(examples):
        if name.endswith((".asc", ".dat")):
            shutil.copy(os.path.join(examples, name), folder)
    with open(os.path.join(examples, "example.ctl")) as f:
        control = f.read()
    assert "\n28 end day\n" in control, "no end day in example.ctl"
    with open(os.path.join(folder, "example.ctl"), "w") as f:
        f.write(control.replace("\n28 end day\n", "\n4 end day\n"))
    with open(os.path.join(folder, "MpiSpeedFactor.dat"), "w") as f:
        f.write("1.0\n")
    run_model(folder, "example.ctl")


def ascii_grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    head = {l.split()[0].lower(): float(l.split()[1]) for l in lines[:6]}
    return head, [[float(v) for v in l.split()] for l in lines[6:] if l.strip()]


def ascii_stack(path):
    """Header values and the levels of every cell (rows from the top),
    read here independently of results.py."""
    with open(path) as f:
        words = f.read().split()
    head = [float(v) for v in words[1:24:2]]
    values = [float(v) for v in words[24:]]
    ncols, nrows, per_cell = int(head[0]), int(head[1]), int(head[11]) + 1
    assert len(values) == ncols * nrows * per_cell, path
    cells = [values[k * per_cell:(k + 1) * per_cell] for k in range(ncols * nrows)]
    return head, [cells[r * ncols:(r + 1) * ncols] for r in range(nrows)]


def binary_file(path, head, values):
    with open(path, "wb") as f:
        f.write(struct.pack("<12d", *head))
        f.write(struct.pack("<%dd" % len(values), *values))


def vrt(path):
    root = ET.parse(path).getroot()
    return root.find("SRS"), root.findall("VRTRasterBand")


def gdal_value(source, col, row, band=1):
    out = subprocess.run(["gdallocationinfo", "-valonly", "-b", str(band), source, str(col),
                          str(row)], capture_output=True, text=True)
    return float(out.stdout.strip()) if out.returncode == 0 else None


run = os.path.join(work, "example")
shutil.rmtree(work, ignore_errors=True)
example_run(run)
gdal = shutil.which("gdallocationinfo") is not None

# --help and -h: the usage and what each mode does, status 0.
for option in ("--help", "-h"):
    status, out, err = script(option)
    check(status == 0, "%s: status %d" % (option, status))
    no_traceback(option, err)
    for text in ("Usage: results.py RUN_FOLDER", "--georeference [--prj PRJ_FILE]",
                 "--layer LEVEL", "zone.prj"):
        check(text in out, "%s does not say %s" % (option, text))

# An unknown option: the usage on standard error, status 2.
status, out, err = script("--figure", run)
check(status == 2 and err.startswith("results.py: unknown option --figure\nUsage:"),
      "an unknown option: status %d, %r" % (status, err))

# --figures on the example's run: no run folder of the upper Moselle, but its
# control file's copy names the outlet (subbasin 3, whose routing leads 1 and
# 2 into it), the observed discharge and the period, so the hydrograph is that
# of the run's outlet against its observations, over the example's 114 km2.
status, out, err = script("--figures", run)
no_traceback("--figures on the example's run", err)
check(status == 0 and "outlet subbasin 3 (114.00 km2)" in out and "hydrograph.svg" in out,
      "--figures on the example: %d %r %r" % (status, out, err))
with open(os.path.join(run, "discharge.stat")) as f:
    rows = [l.split("\t") for l in f.read().split("\n")[3:] if l[:4].isdigit()]
with open(os.path.join(examples, "observed.dat")) as f:
    measured = {tuple(int(v) for v in l.split()[:3]): float(l.split()[4])
                for l in f.read().split("\n")[2:] if l.strip()}
expected = ["%04d-%02d-%02d\t%s\t%.3f" % (int(r[0]), int(r[1]), int(r[2]), r[6].strip(),
                                          measured[(int(r[0]), int(r[1]), int(r[2]))])
            for r in rows]
with open(os.path.join(run, "results", "outlet_discharge.txt")) as f:
    written = f.read().split("\n")
check(len(expected) == 4 and written[1:-1] == expected,
      "outlet_discharge.txt of the example is not subbasin 3's discharge and observations: %r, "
      "expected %r" % (written, expected))
hydrograph = ET.parse(os.path.join(run, "results", "hydrograph.svg")).getroot()
lines = {p.get("class") for p in hydrograph.iter(NS + "path")}
titles = [t.text for t in hydrograph.iter(NS + "text")]
check({"simulated", "observed", "precipitation"} <= lines and
      "Daily discharge at the outlet (subbasin 3, 114 km\u00b2), 2012-01-01 to 2012-01-04"
      in titles, "the example's hydrograph: lines %s, titles %s" % (lines, titles))


def svg_texts(path):
    return [t.text or "" for t in ET.parse(path).getroot().iter(NS + "text")]


def read_bytes(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))}


def run_lines(folder):
    """The line under the title of every figure in folder that names its run
    (the text drawn as the run's), and whether the figure's own title holds
    it, by figure."""
    named = {}
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".svg")):
        root = ET.parse(os.path.join(folder, name)).getroot()
        lines = [t.text for t in root.iter(NS + "text") if t.get("data-run")]
        title = root.find(NS + "title")
        named[name] = (lines, bool(lines) and title is not None and lines[0] in title.text)
    return named


def check_run_named(folder, label):
    """Every figure in folder names the run label under its title and in its
    title element."""
    named = run_lines(folder)
    check(named and all(v == ([label], True) for v in named.values()),
          "the figures of %s do not name the run %r: %s" % (folder, label, named))


# A second run written into a folder of its own (DefaultOutputDirectory =
# leg2/, the folder made beforehand), 3 to 6 January: the model writes its
# control file's copy beside the control file and its outputs into leg2/,
# and --figures on the run folder draws them from there into leg2/results/,
# leaving the first run's results/ as they were; on leg2/ it names the run
# folder to draw. The summary, which reads the run's state beside its
# inputs, refuses it. Its routing leaves one step out before the goodness of
# fit.
with open(os.path.join(run, "example.ctl")) as f:
    control = f.read()
for line in ("WriteDoubleGrids = 0", "0 steps before the goodness of fit starts", "1 starting day",
             "4 end day"):
    assert "\n%s\n" % line in control, "no line %r in example.ctl" % line
leg2 = os.path.join(run, "leg2")
os.makedirs(leg2)
with open(os.path.join(run, "leg2.ctl"), "w") as f:
    for old, new in (("WriteDoubleGrids = 0",
                      "WriteDoubleGrids = 0\nDefaultOutputDirectory = leg2/"),
                     ("0 steps before the goodness", "1 steps before the goodness"),
                     ("1 starting day", "3 starting day"), ("4 end day", "6 end day")):
        control = control.replace("\n%s" % old, "\n%s" % new)
    f.write(control)
run_model(run, "leg2.ctl")
first_results = read_bytes(os.path.join(run, "results"))
status, out, err = script("--figures", run)
no_traceback("--figures on a run in its own folder", err)
check(status == 0 and "its outputs in %s (DefaultOutputDirectory)" % leg2 in out and
      "figures in %s: hydrograph.svg" % os.path.join(leg2, "results") in out,
      "--figures on a run in its own folder: %d %r %r" % (status, out, err))
leg2_copy = os.path.join(run, "leg2.ctl_0.$$$")
for args, said in (
        (("--figures", leg2),
         "%s holds no control-file copy: it is the output folder of the run of %s "
         "(DefaultOutputDirectory = leg2/), whose copy is beside its control file; draw that run: "
         "results.py --figures %s" % (leg2, leg2_copy, run)),
        ((run,), "%s writes its outputs into %s (DefaultOutputDirectory): the summary and "
         "--balance read a run's outputs and state in its run folder, beside its inputs; run it "
         "without that key (results.py --figures draws such a run)" % (leg2_copy, leg2))):
    status, out, err = script(*args)
    no_traceback(" ".join(args), err)
    check(status == 1 and err == "results.py: FATAL: %s\n" % said,
          "%s: %d %r, expected %r" % (" ".join(args), status, err, said))
with open(os.path.join(leg2, "discharge.stat")) as f:
    simulated = ["%04d-%02d-%02d\t%s" % (int(r[0]), int(r[1]), int(r[2]), r[6].strip())
                 for r in (l.split("\t") for l in f.read().split("\n")[3:]) if r[0][:4].isdigit()]
drawn_path = os.path.join(leg2, "results", "outlet_discharge.txt")
drawn = open(drawn_path).read().split("\n")[1:-1] if os.path.exists(drawn_path) else []
check(len(simulated) == 4 and [r.rsplit("\t", 1)[0] for r in drawn] == simulated,
      "leg2/results/outlet_discharge.txt is not leg2/discharge.stat's outlet: %r, %r"
      % (drawn, simulated))
check(read_bytes(os.path.join(run, "results")) == first_results,
      "--figures on the second leg changed the first leg's results/")

# Each figure names its run under its title: control file, the folder of its
# outputs and period, so that the figures of two runs are told apart.
for folder, label in (
        (os.path.join(run, "results"),
         "run of example.ctl in %s, 2012-01-01 to 2012-01-04" % os.path.abspath(run)),
        (os.path.join(leg2, "results"),
         "run of leg2.ctl in %s, 2012-01-03 to 2012-01-06" % os.path.abspath(leg2))):
    check_run_named(folder, label)

# The hydrograph's fit is the run's own: from the step after the routing's
# steps before the goodness of fit on, as the lag-0 linear R-square of the
# outlet (subbasin 3) in discharge.stat, and the title names that start when
# there is one. The model computes it from the unrounded discharge, the
# figure from the table's five decimals (each off by up to 5e-6 m3/s, which
# moves 1 - SSE/SSO by up to 1e-5 sum|e| / SSO), and the two print four and
# three decimals. The leg's four days give three to the fit, and its four
# days' fit differs.
observed_q = results.run_description.read_observed(os.path.join(run, "observed.dat"), 1)
for folder, offset in ((run, 0), (leg2, 1)):
    table = os.path.join(folder, "discharge.stat")
    with open(table) as f:
        r_square = [float(l.split("\t")[-1]) for l in f.read().split("\n")
                    if l.startswith("LIN. R-SQUARE\t0\t")]
    q_table = sorted((results.full_year(d[0]), d[1], d[2], v)
                     for d, v in results.column(table, "3").items())
    pairs = [(v, observed_q[(y, m, d)]) for y, m, d, v in q_table[offset:]]
    mean = sum(o for _, o in pairs) / len(pairs)
    sso = sum((o - mean) ** 2 for _, o in pairs)
    tolerance = 5.5e-4 + (1e-5 * sum(abs(v - o) for v, o in pairs) + len(pairs) * 2.5e-11) / sso
    subtitle = [t for t in svg_texts(os.path.join(folder, "results", "hydrograph.svg"))
                if t.startswith("Nash-Sutcliffe efficiency ")]
    since = "" if offset == 0 else " from 2012-01-04, as in discharge.stat"
    shown = re.fullmatch(r"Nash-Sutcliffe efficiency (-?\d+\.\d{3}), of the logarithms "
                         r"\S+, volume error \S+ % \((\d+) days(.*)\)", subtitle[0]) \
        if len(subtitle) == 1 else None
    check(len(r_square) == 1 and shown is not None and
          abs(float(shown.group(1)) - r_square[0]) <= tolerance and
          int(shown.group(2)) == 4 - offset and shown.group(3) == since,
          "%s: the hydrograph's fit %r is not the R-square %s (to %.2g) of its discharge table "
          "over its last %d days" % (folder, subtitle, r_square, tolerance, 4 - offset))
    if offset and len(r_square) == 1:
        every_day = results.fit([v for *_, v in q_table],
                                [observed_q[(y, m, d)] for y, m, d, _ in q_table])
        check(abs(every_day[1] - r_square[0]) > 10 * tolerance,
              "the fit of all the leg's days does not differ from that after its offset: %r %r"
              % (every_day, r_square))


def control_copy(folder, name, period, routing, mtime, readgrids=None, keys=""):
    """A control-file copy as the model leaves it beside its control file:
    the sections results.py reads, the model time from period ((day, month,
    year) of the start and of the end) and routing the lines of
    [routing_model] after its flow control; with readgrids an [unsatzon_model]
    of the documented layout whose readgrids (its 88th value) it is; keys
    lines of [output_interval]."""
    (sd, sm, sy), (ed, em, ey) = period
    text = ("[output_interval]\n1 hour divisor\n1 warnings\n0 further\n1440 minutes\n"
            "WriteAsciiGrids = 1\n%s\n[zone_grid]\nzone.asc\n\n[model_time]\n0 starting hour\n"
            "%d starting day\n%d starting month\n%d starting year\n0 end hour\n%d end day\n"
            "%d end month\n%d end year\n\n[routing_model]\n%s\n"
            % (keys, sd, sm, sy, ed, em, ey, routing))
    if readgrids is not None:
        text += ("[unsatzon_model]\n1 flow control parameter\n" + "2 a value\n" * 86
                 + "%d readgrids\nsoil_state.txt state file\n" % readgrids)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, (mtime, mtime))
    return path


def small_grid(path, values):
    with open(path, "w") as f:
        f.write("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n")
        f.write("\n".join(" ".join("%g" % v for v in row) for row in values) + "\n")


def days_from(first, count):
    start = datetime.date(*first)
    return [start + datetime.timedelta(days=k) for k in range(count)]


def stat_table(path, codes, shares, days, value):
    with open(path, "w") as f:
        f.write("YY\tMM\tDD\tHH\t%s\n" % "\t".join('"%s"' % c for c in codes))
        f.write("routed discharge [ m3 per sec ] _submodel:routing_model\n")
        f.write("--\t--\t--\t--\t%s\n" % "\t".join("%.7f" % a for a in shares))
        for d in days:
            f.write("%d\t%2d\t%2d\t 0\t%s\n" % (d.year, d.month, d.day, "\t".join(
                "%.5f" % value(d, c) for c in codes)))


# Two runs in one folder: 25 December 1989 to 15 January 1990, then 16 to 31
# January 1990 (the later one's control file the newer copy). The earlier run
# left its yearly sums of 1989, its daily snow grids of its days (deeper snow
# than the later run's) and its precipitation table; the later one wrote its
# discharge table and daily snow grids. Only the later run's files are drawn,
# and the output names every file left out.
ROUTING = ("1 flow control parameter\n1440 time interval in minutes\n1 5000 40 1 four values\n"
           "discharge.stat 2001 routed discharge table\nobserved.dat observed discharge\n"
           "1 number of column descriptors\n2 1 the outlet in column 1\n0 fit offset\n"
           "TG 2 (outlet) A= 6 F= 1\nOL 1 kh= 1 kv= 1 Bm= 3 Bv= 30 Tm= 0.3 Mm= 30 Mv= 15 "
           "I= 0.01 L= 1000 AE= 2\n")
two = os.path.join(work, "two_runs")
os.makedirs(os.path.join(two, "daily_swe"))
small_grid(os.path.join(two, "zone.asc"), [[1, 1, 2], [2, 2, 2]])
early_days, late_days = days_from((1989, 12, 25), 22), days_from((1990, 1, 16), 16)
control_copy(two, "early.ctl_0.$$$", ((25, 12, 1989), (15, 1, 1990)), ROUTING, 1000000000)
control_copy(two, "late.ctl_0.$$$", ((16, 1, 1990), (31, 1, 1990)), ROUTING, 1000000100)
for days, depth in ((early_days, 80.0), (late_days, 10.0)):
    for k, d in enumerate(days):
        small_grid(os.path.join(two, "daily_swe", "snow_total_%04d%02d%02d.000"
                                % (d.year, d.month, d.day)),
                   [[depth + k, -9999, depth - k], [depth, depth + 2 * k, 1.0]])
for name in ("etr", "precipitation", "direct_runoff", "interflow", "baseflow"):
    small_grid(os.path.join(two, "%s_8900.sum" % name), [[400.0, 410.0, 420.0], [5, 6, 7]])
stat_table(os.path.join(two, "discharge.stat"), ["1", "2"], [1.0 / 3.0, 1.0], late_days,
           lambda d, c: 0.1 * d.day * int(c))
stat_table(os.path.join(two, "precipitation.stat"), ["1", "2", "tot_average"], [1.0 / 3.0,
           2.0 / 3.0, 1.0], early_days, lambda d, c: 3.0)
with open(os.path.join(two, "observed.dat"), "w") as f:
    f.write("observed\nYY MM DD HH Q2\n" + "".join(
        "%d %d %d 0 %.3f\n" % (d.year, d.month, d.day, 1.0 + 0.05 * d.day)
        for d in early_days + late_days))
swe_before = read_bytes(os.path.join(two, "daily_swe"))
status, out, err = script("--figures", two)
no_traceback("--figures on a folder of two runs", err)
late_grids = sorted(os.path.join(two, "daily_swe", "snow_total_1990%02d%02d.000"
                                 % (d.month, d.day)) for d in late_days)
check(status == 0 and "the run of %s (the newest of 2 control-file copies" % os.path.join(
      two, "late.ctl_0.$$$") in out and "1990-01-16 to 1990-01-31, outlet subbasin 2 (6.00 km2)"
      in out, "--figures on two runs does not draw the later run: %d %r %r" % (status, out, err))
check("left out, not written by the run of 1990-01-16 to 1990-01-31 (an earlier run's): the "
      "yearly sums baseflow_8900.sum, direct_runoff_8900.sum, etr_8900.sum, interflow_8900.sum, "
      "precipitation_8900.sum; 22 daily grids of daily_swe/ dated 1989-12-25 to 1990-01-15; "
      "precipitation.stat (its rows are not of the run's days)\n" in out,
      "--figures does not name what it left out: %r" % out)
drawn = sorted(os.listdir(os.path.join(two, "results")))
check(drawn == ["hydrograph.svg", "max_swe_1990.asc", "max_swe_1990.svg",
                "outlet_discharge.txt"], "two runs: drawn %s" % drawn)
_, largest = ascii_grid(os.path.join(two, "results", "max_swe_1990.asc"))
check(largest == [[25.0, -9999.0, 10.0], [10.0, 40.0, 1.0]],
      "max_swe_1990.asc is not the later run's largest snow: %s" % largest)
left = read_bytes(os.path.join(two, "daily_swe"))
check(left == swe_before and len(left) == 38 and all(os.path.exists(g) for g in late_grids),
      "daily_swe/ changed by --figures: %d grids of 38 left, the later run's %s"
      % (len(left), "kept" if all(os.path.exists(g) for g in late_grids) else "removed"))
hydrograph = ET.parse(os.path.join(two, "results", "hydrograph.svg")).getroot()
check("precipitation" not in {p.get("class") for p in hydrograph.iter(NS + "path")},
      "the hydrograph draws the earlier run's precipitation")
# Named, the earlier run's control file: the discharge table is not its own.
status, out, err = script("--figures", two, os.path.join(two, "early.ctl_0.$$$"))
check(status == 1 and err == "results.py: FATAL: %s holds the days 1990-01-16 to 1990-01-31, "
      "outside the period 1989-12-25 to 1990-01-15 of %s (as named): its rows are another "
      "run's; name the control file of the run that wrote them (results.py --figures RUN_FOLDER "
      "CONTROL_FILE)\n" % (os.path.join(two, "discharge.stat"), os.path.join(
          two, "early.ctl_0.$$$")), "the earlier run named: %d %r" % (status, err))

# The later run as a continued one (its soil reads the state): it goes on
# with the series of the run whose state it reads, and what that run wrote
# (its yearly sums of the years whose 31 December it reached, its daily grids)
# is listed apart; every other file stays an earlier run's, an unrelated
# earlier run's yearly sums of 1988 among them. The run it continues is the
# one of a control-file copy whose period ends on the day before its start
# (early.ctl, 25 December 1989 to 15 January 1990), else, without that copy,
# the one whose daily grids end on that day; a run that starts a day later
# continues neither. It reads the state with the soil water's readgrids 1,
# 2 or 3 (3: a calibration from a spun-up state), as the model counts a
# continued run; with 0 or 4 it reads none and continues no run.
for name in ("etr", "precipitation", "direct_runoff", "interflow", "baseflow"):
    small_grid(os.path.join(two, "%s_8800.sum" % name), [[300.0, 310.0, 320.0], [5, 6, 7]])
# The later run's own daily grids aside: the earlier run's alone end on 15
# January.
late_aside = os.path.join(work, "late_daily_swe")
os.makedirs(late_aside)
for grid in late_grids:
    if os.path.exists(grid):
        os.rename(grid, os.path.join(late_aside, os.path.basename(grid)))


def sums(*years):
    return ", ".join(sorted("%s_%s.sum" % (n, yy) for yy in years for n in (
        "baseflow", "direct_runoff", "etr", "interflow", "precipitation")))


EARLY_GRIDS = "22 daily grids of daily_swe/ dated 1989-12-25 to 1990-01-15"
RAIN = "precipitation.stat (its rows are not of the run's days)"
early_copy = os.path.join(two, "early.ctl_0.$$$")
EVERY_FILE_EARLIER = "the yearly sums %s; %s; %s" % (sums("8800", "8900"), EARLY_GRIDS, RAIN)
for case, first, copy_kept, readgrids, earlier, continued in (
        ("the earlier run's copy kept", (16, 1, 1990), True, 1,
         "the yearly sums %s; %s" % (sums("8800"), RAIN),
         "the run of 1989-12-25 to 1990-01-15 (early.ctl_0.$$$)"),
        ("readgrids 2", (16, 1, 1990), True, 2, "the yearly sums %s; %s" % (sums("8800"), RAIN),
         "the run of 1989-12-25 to 1990-01-15 (early.ctl_0.$$$)"),
        ("readgrids 3", (16, 1, 1990), True, 3, "the yearly sums %s; %s" % (sums("8800"), RAIN),
         "the run of 1989-12-25 to 1990-01-15 (early.ctl_0.$$$)"),
        ("readgrids 0", (16, 1, 1990), True, 0, EVERY_FILE_EARLIER, None),
        ("readgrids 4", (16, 1, 1990), True, 4, EVERY_FILE_EARLIER, None),
        ("the earlier run's copy gone", (16, 1, 1990), False, 1,
         "the yearly sums %s; %s" % (sums("8800"), RAIN),
         "the run whose daily grids of daily_swe/ run from 1989-12-25 to 1990-01-15"),
        ("readgrids 3, the earlier run's copy gone", (16, 1, 1990), False, 3,
         "the yearly sums %s; %s" % (sums("8800"), RAIN),
         "the run whose daily grids of daily_swe/ run from 1989-12-25 to 1990-01-15"),
        ("a day after the earlier run's end", (17, 1, 1990), True, 1, EVERY_FILE_EARLIER,
         None)):
    if not copy_kept:
        os.rename(early_copy, early_copy + ".aside")
    control = control_copy(two, "continued.ctl_0.$$$", (first, (31, 1, 1990)), ROUTING,
                           1000000200, readgrids=readgrids)
    days = [(d.year, d.month, d.day) for d in days_from(first[::-1], 32 - first[0])]
    span = "%04d-%02d-%02d to %04d-%02d-%02d" % (days[0] + days[-1])
    expected = "left out, not written by the run of %s (an earlier run's): %s" % (span, earlier)
    if continued:
        expected += ("\nleft out, of %s, which the run of %s continues (it reads that run's "
                     "state): the yearly sums %s; %s" % (continued, span, sums("8900"),
                                                         EARLY_GRIDS))
    run_of = results.describe(two, control)
    said = results.left_out(two, days, results.continued_leg(two, run_of, days))
    check(said == expected, "a continued run, %s: %r, expected %r" % (case, said, expected))
    if first == (16, 1, 1990):  # its discharge table's days: the script draws it
        status, out, err = script("--figures", two)
        no_traceback("--figures on a continued run, %s" % case, err)
        check(status == 0 and expected + "\n" in out,
              "--figures on a continued run, %s: %d %r %r" % (case, status, out, err))
        # The run's own daily grids are aside: no snow map, and it says why.
        check("no map of the largest snow water equivalent: %s holds no daily snow grid "
              "(NAME_YYYYMMDD.HHH) dated on a day of the run (%s)\n"
              % (os.path.join(two, "daily_swe"), span) in out,
              "--figures on a run without its daily snow grids does not say so: %r" % out)
    if not copy_kept:
        os.rename(early_copy + ".aside", early_copy)
    os.remove(control)
for name in ("etr", "precipitation", "direct_runoff", "interflow", "baseflow"):
    os.remove(os.path.join(two, "%s_8800.sum" % name))
for grid in late_grids:
    if os.path.exists(os.path.join(late_aside, os.path.basename(grid))):
        os.rename(os.path.join(late_aside, os.path.basename(grid)), grid)

# One folder, two runs one after the other, each drawn by --figures: 25
# December 1989 to 5 January 1990 (its yearly sums of 1989 and daily snow
# grids), then 6 to 15 January 1990 (daily snow grids). Each call leaves
# results/ with its own files alone and moves an earlier call's into a
# folder named after their period: the second call the first's into
# results_1989-12-25_1990-01-05/, a third of the second's period the
# second's into results_1990-01-06_1990-01-15/. The daily snow grids stay as
# the runs wrote them, so the third call draws the second's snow map again,
# the same. A file of the user's own stays in results/; every call names
# what it moved and kept.
again = os.path.join(work, "one_after_the_other")
results_dir = os.path.join(again, "results")
os.makedirs(os.path.join(again, "daily_swe"))
small_grid(os.path.join(again, "zone.asc"), [[1, 1, 2], [2, 2, 2]])
first_days, second_days = days_from((1989, 12, 25), 12), days_from((1990, 1, 6), 10)
with open(os.path.join(again, "observed.dat"), "w") as f:
    f.write("observed\nYY MM DD HH Q2\n" + "".join(
        "%d %d %d 0 %.3f\n" % (d.year, d.month, d.day, 1.0 + 0.05 * d.day)
        for d in first_days + second_days))
for name in ("etr", "precipitation", "direct_runoff", "interflow", "baseflow"):
    small_grid(os.path.join(again, "%s_8900.sum" % name), [[400.0, 410.0, 420.0], [5, 6, 7]])
FIRST_CALL = ["evapotranspiration_1989.asc", "evapotranspiration_1989.svg", "hydrograph.svg",
              "max_swe_1989.asc", "max_swe_1989.svg", "max_swe_1990.asc", "max_swe_1990.svg",
              "outlet_discharge.txt", "runoff_1989.asc", "runoff_1989.svg", "water_balance.svg"]
SECOND_CALL = ["hydrograph.svg", "max_swe_1990.asc", "max_swe_1990.svg", "outlet_discharge.txt"]
first_aside = os.path.join(again, "results_1989-12-25_1990-01-05")
second_aside = os.path.join(again, "results_1990-01-06_1990-01-15")
kept = "kept in %s, not written by results.py: notes.txt\n" % results_dir
drawn_before = {}
for step, (days, new_run, in_results, moved_to, moved) in enumerate((
        (first_days, True, FIRST_CALL, None, None),
        (second_days, True, sorted(SECOND_CALL + ["notes.txt"]), first_aside, FIRST_CALL),
        (second_days, False, sorted(SECOND_CALL + ["notes.txt"]), second_aside, SECOND_CALL))):
    if new_run:
        first, last = days[0], days[-1]
        control_copy(again, "run%d.ctl_0.$$$" % step, ((first.day, first.month, first.year),
                     (last.day, last.month, last.year)), ROUTING, 1000000000 + 100 * step)
        stat_table(os.path.join(again, "discharge.stat"), ["1", "2"], [1.0 / 3.0, 1.0], days,
                   lambda d, c: 0.1 * d.day * int(c))
        stat_table(os.path.join(again, "precipitation.stat"), ["1", "2", "tot_average"],
                   [1.0 / 3.0, 2.0 / 3.0, 1.0], days, lambda d, c: 3.0)
        for k, d in enumerate(days):
            small_grid(os.path.join(again, "daily_swe", "snow_total_%04d%02d%02d.000"
                                    % (d.year, d.month, d.day)), [[20.0 + k, -9999, 5.0]] * 2)
    swe_before = read_bytes(os.path.join(again, "daily_swe"))
    status, out, err = script("--figures", again)
    call = "call %d in one folder" % (step + 1)
    no_traceback(call, err)
    check(read_bytes(os.path.join(again, "daily_swe")) == swe_before,
          "%s changed or removed daily snow grids of daily_swe/" % call)
    drawn = sorted(os.listdir(results_dir))
    check(status == 0 and drawn == in_results, "%s: status %d, results/ holds %s, expected %s"
          % (call, status, drawn, in_results))
    if moved_to:
        check("moved to %s, an earlier call's (of %s to %s): %s\n" % (
            moved_to, moved_to[-21:-11], moved_to[-10:], " ".join(moved)) in out and kept in out,
            "%s does not name what it moved and kept: %r" % (call, out))
        held = sorted(os.listdir(moved_to)) if os.path.isdir(moved_to) else None
        check(held == moved, "%s: %s holds %s, expected %s" % (call, moved_to, held, moved))
        for name in ("outlet_discharge.txt", "hydrograph.svg", "max_swe_1990.asc"):
            path = os.path.join(moved_to, name)
            check(os.path.exists(path) and open(path).read() == drawn_before[name],
                  "%s: %s is not the earlier call's %s" % (call, moved_to, name))
    else:
        check("moved to" not in out and "kept in" not in out, "%s: %r" % (call, out))
    for name in ("outlet_discharge.txt", "hydrograph.svg", "max_swe_1990.asc"):
        path = os.path.join(results_dir, name)
        drawn_before[name] = open(path).read() if os.path.exists(path) else None
    check(drawn_before["outlet_discharge.txt"].split("\n")[1][:10] == str(days[0]),
          "%s: outlet_discharge.txt does not start on %s" % (call, days[0]))
    check_run_named(results_dir, "run of run%d.ctl in %s, %s to %s" % (
        1 if step else 0, os.path.abspath(again), days[0], days[-1]))
    # The maps say that their classes are this run's.
    for name in drawn:
        if name.startswith("max_swe_") and name.endswith(".svg"):
            check(any(t.endswith("; classes over this run's years alone")
                      for t in svg_texts(os.path.join(results_dir, name))),
                  "%s: %s does not say that its classes are the run's" % (call, name))
    if step == 0:
        with open(os.path.join(results_dir, "notes.txt"), "w") as f:
            f.write("my notes\n")
check(sorted(os.listdir(first_aside)) == FIRST_CALL, "the third call touched %s" % first_aside)
snow_maps = [os.path.join(folder, "max_swe_1990.asc") for folder in (results_dir, second_aside)]
check(all(os.path.exists(p) for p in snow_maps) and
      open(snow_maps[0]).read() == open(snow_maps[1]).read(),
      "the third call's snow map is not the second's")
# Without an outlet_discharge.txt the period is unknown: results_earlier/.
unknown = os.path.join(work, "unknown_period")
os.makedirs(os.path.join(unknown, "results"))
for name in ("hydrograph.svg", "runoff_1990.prj", "runoff.txt"):
    with open(os.path.join(unknown, "results", name), "w") as f:
        f.write(name)
notes = results.clear_results(unknown, os.path.join(unknown, "results"))
check(notes == ["moved to %s, an earlier call's (of a period unknown: no outlet_discharge.txt): "
                "hydrograph.svg runoff_1990.prj" % os.path.join(unknown, "results_earlier"),
                "kept in %s, not written by results.py: runoff.txt"
                % os.path.join(unknown, "results")] and
      sorted(os.listdir(os.path.join(unknown, "results_earlier"))) ==
      ["hydrograph.svg", "runoff_1990.prj"], "an earlier call of an unknown period: %s" % notes)

# A run that results.py cannot draw: it says what it needs, status 1.
late = ((16, 1, 1990), (31, 1, 1990))
for name, routing, keys, needs in (
        ("two_outlets.ctl", ROUTING.replace("TG 2 (outlet) A= 6 F= 1\nOL 1", "ZL 1"), "",
         "the routing of %s leads the subbasins of discharge.stat to 2 outlets (1, 2: subbasins "
         "that flow into no other): results.py draws the hydrograph of one outlet; give every "
         "other subbasin an OL line under the TG line of the subbasin it flows into "
         "(docs/own-catchment.md)"),
        ("routing_off.ctl", ROUTING.replace("1 flow control", "0 flow control"), "",
         "%s routes no discharge ([routing_model] is off or missing): results.py draws the routed "
         "discharge at the outlet; switch the routing on and give it the routing descriptions of "
         "the subbasins (docs/own-catchment.md)"),
        ("areal_mean_only.ctl", ROUTING.replace(" 2001 routed", " 1001 routed"), "",
         "%s writes the routed discharge discharge.stat with statcode 1001: results.py needs "
         "every subbasin every step, statcode 2001"),
        ("output_prefix.ctl", ROUTING, "DefaultOutputDirectory = run1_\n",
         "%s puts the prefix run1_ in front of its output files (DefaultOutputDirectory = run1_ "
         "names no folder): results.py draws the outputs of a folder; give the run a folder of "
         "its own (DefaultOutputDirectory = FOLDER/, the folder made beforehand) and run it again"),
        ("output_folder_missing.ctl", ROUTING, "DefaultOutputDirectory = leg2/\n",
         "%%s writes its outputs into DefaultOutputDirectory = leg2/, but %s is no folder: "
         "results.py takes that folder from the run folder, the one the run started in "
         "(results.py --figures RUN_FOLDER)" % os.path.join(two, "leg2/"))):
    control = control_copy(two, name, late, routing, 1000000200, keys=keys)
    status, out, err = script("--figures", two, control)
    no_traceback(name, err)
    check(status == 1 and err == "results.py: FATAL: " + needs % control + "\n",
          "%s: %d %r" % (name, status, err))
empty = os.path.join(work, "no_control")
os.makedirs(empty)
status, out, err = script("--figures", empty)
check(status == 1 and err == "results.py: FATAL: %s holds no control-file copy (NAME_0.$$$, "
      "which the model writes beside its control file when it runs): name the run's control "
      "file, results.py --figures %s CONTROL_FILE\n" % (empty, empty),
      "a folder without a control file: %d %r" % (status, err))
for args in (("--figures", os.path.join(work, "nowhere")), (os.path.join(work, "nowhere"),)):
    status, out, err = script(*args)
    no_traceback(" ".join(args), err)
    check(status == 1 and err == "results.py: FATAL: run folder %s not found\n"
          % os.path.join(work, "nowhere"), "%s: %d %r" % (" ".join(args), status, err))

# --georeference: the example's made-up catchment has no coordinate system,
# and results.py says so instead of stamping one on it.
grids = os.path.join(work, "grids")
os.makedirs(grids)
shutil.copy(os.path.join(run, "gw_heads.asc"), grids)
gw_heads = os.path.join(grids, "gw_heads.asc")
status, out, err = script("--georeference", gw_heads)
check(status == 0, "--georeference without a coordinate system: status %d" % status)
check(err == "results.py: WARNING: no coordinate system for %s: no gw_heads.prj beside it, no "
      "zone.prj in its folder or the one above, no --prj given; no .prj written\n" % gw_heads,
      "--georeference without a coordinate system says %r" % err)
check(not os.path.exists(os.path.join(grids, "gw_heads.prj")), "a .prj written without one")
# A binary double grid named as a sum grid: its virtual raster is the whole
# name with .vrt added, without a coordinate system.
head, cells = ascii_grid(gw_heads)
ncols, nrows = int(head["ncols"]), int(head["nrows"])
flat = [v for row in cells for v in row]
binary_head = [ncols, nrows, head["xllcorner"], head["yllcorner"], head["cellsize"],
               head["nodata_value"], 0, 0, 0, 0, 0, 0]
binary_file(os.path.join(grids, "gw_heads.sum"), binary_head, flat)
status, out, err = script("--georeference", os.path.join(grids, "gw_heads.sum"))
check(status == 0 and "no coordinate system for" in err and err.endswith("its .vrt has none\n"),
      "a binary grid without a coordinate system: %d %r" % (status, err))
check(os.path.exists(os.path.join(grids, "gw_heads.sum.vrt")) and
      not os.path.exists(os.path.join(grids, "gw_heads.vrt")), "not gw_heads.sum.vrt written")
srs, bands = vrt(os.path.join(grids, "gw_heads.sum.vrt"))
check(srs is None and len(bands) == 1, "gw_heads.sum.vrt: a coordinate system or not one band")
# --prj names one; zone.prj of the grid's folder is the run's.
wkt = 'PROJCS["Made_Up_Transverse_Mercator",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",' \
      'SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],' \
      'UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],' \
      'PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],' \
      'PARAMETER["Central_Meridian",9.0],PARAMETER["Scale_Factor",0.9996],' \
      'PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]'
with open(os.path.join(work, "given.prj"), "w") as f:
    f.write(wkt + "\n")
status, out, err = script("--georeference", "--prj", os.path.join(work, "given.prj"), gw_heads,
                          os.path.join(grids, "gw_heads.sum"))
check(status == 0 and err == "", "--georeference --prj: %d %r" % (status, err))
with open(os.path.join(grids, "gw_heads.prj")) as f:
    check(f.read() == wkt, "gw_heads.prj is not the one --prj names")
srs, _ = vrt(os.path.join(grids, "gw_heads.sum.vrt"))
check(srs is not None and srs.text == wkt, "gw_heads.sum.vrt lacks the coordinate system given")
os.remove(os.path.join(grids, "gw_heads.prj"))
with open(os.path.join(grids, "zone.prj"), "w") as f:
    f.write(wkt.replace("Made_Up", "Zone_Grids"))
status, out, err = script("--georeference", gw_heads)
with open(os.path.join(grids, "gw_heads.prj")) as f:
    check(status == 0 and err == "" and f.read() == wkt.replace("Made_Up", "Zone_Grids"),
          "--georeference does not take the folder's zone.prj: %r" % err)
check(results.projection_label(wkt) == "Made_Up_Transverse_Mercator" and
      results.projection_label(results.prepare.DATA_WKT) == "ETRS89 / LAEA Europe (EPSG:3035)",
      "the maps do not name the coordinate system given")
if gdal:
    for col, row in ((3, 1), (6, 5)):
        got = gdal_value(os.path.join(grids, "gw_heads.sum.vrt"), col, row)
        check(got == cells[row][col], "gw_heads.sum.vrt: GDAL reads %r at (%d, %d), the grid "
              "holds %r" % (got, col, row, cells[row][col]))

# A stack of the model: an ASCII one (the daily thet_*) gives a level as an
# ESRI ASCII grid; a binary one a virtual raster of a band per level.
stack = os.path.join(run, "thet_20120102.000")
stack_head, stack_cells = ascii_stack(stack)
levels = int(stack_head[11])
status, out, err = script("--georeference", stack)
check(status == 0 and "is an ASCII stack, which GIS programs do not open" in err,
      "--georeference on an ASCII stack: %d %r" % (status, err))
status, out, err = script("--layer", "3", "--prj", os.path.join(work, "given.prj"), stack)
layer = stack + "_level3.asc"
check(status == 0 and err == "" and os.path.exists(layer), "--layer 3: %d %r" % (status, err))
if os.path.exists(layer):
    layer_head, layer_cells = ascii_grid(layer)
    check([int(layer_head["ncols"]), int(layer_head["nrows"])] == stack_head[:2] and
          layer_head["xllcorner"] == stack_head[2] and layer_head["cellsize"] == stack_head[4],
          "%s: not the stack's geometry" % layer)
    check(layer_cells == [[cell[3] for cell in row] for row in stack_cells],
          "%s does not hold level 3 of every cell" % layer)
    with open(os.path.join(run, "thet_20120102.000_level3.prj")) as f:
        check(f.read() == wkt, "the level's .prj is not the one --prj names")
status, out, err = script("--layer", str(levels + 1), stack)
check(status == 1 and err == "results.py: FATAL: %s has levels 0 to %d, no level %d\n"
      % (stack, levels, levels + 1), "a level beyond the stack: %d %r" % (status, err))
binary_stack = os.path.join(grids, "theta.stack")
binary_file(binary_stack, stack_head,
            [v for row in stack_cells for cell in row for v in cell])
status, out, err = script("--georeference", binary_stack)
srs, bands = vrt(binary_stack + ".vrt")
check(status == 0 and len(bands) == levels + 1 and srs is not None,
      "theta.stack.vrt: %d bands for %d levels (%r)" % (len(bands), levels + 1, err))
status, out, err = script("--layer", "3", binary_stack)
_, binary_layer = ascii_grid(binary_stack + "_level3.asc")
check(binary_layer == [[cell[3] for cell in row] for row in stack_cells],
      "--layer of a binary stack differs from its ASCII twin")
if gdal:
    for level in (0, 3, levels):
        got = gdal_value(binary_stack + ".vrt", 4, 2, level + 1)
        check(got == stack_cells[2][4][level], "theta.stack.vrt band %d: %r, level %d holds %r"
              % (level + 1, got, level, stack_cells[2][4][level]))

# The classes of a map: skewed values (2 % far below the rest, as the upper
# Moselle's hollows of 1989) keep the bulk between the 2nd and 98th
# percentile in closed classes, not an open top class.
values = [-3000.0 + 20.0 * k for k in range(100)] + [-900.0 + 0.3 * k for k in range(4900)]
ordered = sorted(values)
p2, p98 = svg_figures.quantile(ordered, 0.02), svg_figures.quantile(ordered, 0.98)
for steps in ((50.0, 100.0), None):
    breaks, open_low, open_high = svg_figures.class_breaks(values, steps=steps)
    inside = sum(1 for v in values if breaks[0] <= v <= breaks[-1]) / len(values)
    check(breaks[0] <= p2 and breaks[-1] >= p98 and len(breaks) - 1 <= 10 and inside >= 0.96,
          "classes %s (steps %s) do not resolve the bulk %g to %g" % (breaks, steps, p2, p98))
breaks, _, _ = svg_figures.class_breaks([10.0 * k for k in range(60)], steps=(50.0, 100.0))
check(breaks[1] - breaks[0] == 100.0, "a range of nine classes of 100: step %g"
      % (breaks[1] - breaks[0]))

# The runoff map names its quantity: with the groundwater module (its yearly
# balance sum beside the runoff's) net of the lateral flow, and why it falls
# below 0; without it the columns' runoff alone.
maps = os.path.join(work, "maps")
os.makedirs(maps)
rows = [[-9999.0, -700.0, 150.0], [420.0, -40.0, 260.0]]
header = ["ncols 3", "nrows 2", "xllcorner 0", "yllcorner 0", "cellsize 500",
          "NODATA_value -9999"]
results.write_grid(os.path.join(maps, "runoff_1989.asc"), header, rows, -9999.0, None)
days = [(1989, 1, 1 + k) for k in range(31)]
for coupled, title, what in (
        (True, "Runoff from the columns, net of their lateral groundwater flow, 1989",
         "direct runoff + interflow + lateral groundwater outflow (inflow below 0)"),
        (False, "Runoff from the columns, 1989", "direct runoff + interflow + baseflow, sum")):
    balance = os.path.join(maps, "gw_balance_8900.sum")
    if coupled:
        results.write_grid(balance, header, rows, -9999.0, None)
    elif os.path.exists(balance):
        os.remove(balance)
    results.map_figures(maps, maps, ["runoff_1989.asc"], days)
    texts = [t.text for t in ET.parse(os.path.join(maps, "runoff_1989.svg")).getroot()
             .iter(NS + "text")]
    check(title in texts and any(t and t.startswith(what) for t in texts) and
          any(t and t.startswith("Below 0: cells into which the aquifer's lateral flow")
              for t in texts) == coupled,
          "the runoff map %s the groundwater module does not say what it shows: %s"
          % ("with" if coupled else "without", texts))

# The water balance's bars of a run by its period: a year whose 31 December
# the run reached gets its group from the yearly sum grids, labelled with its
# days when the run began after its 1 January; every whole year from a first
# day other than 1 January (a hydrological year) a group of its own from the
# run's daily tables, or a note that says which table it lacks.
bal = os.path.join(work, "balance")
AREA = 20.0
MM = 86.4 / AREA  # m3/s over a day, in mm over the catchment
QUANTITIES = ("precipitation P, evapotranspiration ET, simulated discharge Q at the outlet, the "
              "observed one and dS = P - ET - Q")
PART_YEARS = "each calendar year over its days in the run (yearly sums)"
FROM_START = "each year from the run's first day (daily tables)"
for first, last, tables, labels, subtitle, note in (
        ((1989, 11, 1), (1990, 10, 31), ("precipitation", "etr"),
         ["1989\n61 days, from 1 Nov", "1 Nov 1989 to\n31 Oct 1990"],
         [QUANTITIES, "%s, %s" % (PART_YEARS, FROM_START)], None),
        ((1990, 7, 1), (1990, 12, 31), ("precipitation", "etr"), ["1990\n184 days, from 1 Jul"],
         [QUANTITIES, PART_YEARS], None),
        ((1990, 1, 1), (1990, 12, 31), ("precipitation", "etr"), ["1990"],
         ["each year's " + QUANTITIES], None),
        ((1988, 11, 1), (1990, 10, 31), ("precipitation", "etr"),
         ["1988\n61 days, from 1 Nov", "1989", "1 Nov 1988 to\n31 Oct 1989",
          "1 Nov 1989 to\n31 Oct 1990"], [QUANTITIES, "%s, %s" % (PART_YEARS, FROM_START)],
         None),
        ((1989, 11, 1), (1990, 10, 31), ("precipitation",), ["1989\n61 days, from 1 Nov"],
         [QUANTITIES, PART_YEARS],
         "no balance bars of the whole years from the run's first day (1 Nov 1989 to 31 Oct "
         "1990): they take P and ET from precipitation.stat and etr.stat with the areal mean of "
         "every day of the run (statcode 2001), and etr.stat is missing or of other days")):
    shutil.rmtree(bal, ignore_errors=True)
    os.makedirs(bal)
    run_days = days_from(first, (datetime.date(*last) - datetime.date(*first)).days + 1)
    q = {(d.year, d.month, d.day): 1.0 + 0.1 * (d.toordinal() % 7) for d in run_days}
    observed = {k: 0.5 * v + 0.2 for k, v in q.items()}
    daily = {"precipitation": lambda d: 1.0 + d.day % 5,
             "etr": lambda d: 0.5 + 0.25 * (d.month % 3)}
    for name in tables:
        stat_table(os.path.join(bal, name + ".stat"), ["1", "tot_average"], [1.0, 1.0], run_days,
                   lambda d, c, name=name: daily[name](d))
    grid_means = {}
    for year in {d.year for d in run_days if (d.month, d.day) == (12, 31)}:
        for name, base in (("precipitation", 700.0), ("etr", 400.0)):
            cells = [base + year - 1980 + k for k in range(5)]
            small_grid(os.path.join(bal, "%s_%02d00.sum" % (name, year % 100)),
                       [cells[:3], [cells[3], -9999, cells[4]]])
            grid_means[(name, year)] = sum(cells) / 5.0
    expected = []
    for label in labels:
        if label[:4].isdigit():
            year = int(label[:4])
            span = [k for k in q if k[0] == year]
            p, et = grid_means[("precipitation", year)], grid_means[("etr", year)]
        else:
            start = datetime.datetime.strptime(label.split(" to")[0], "%d %b %Y").date()
            end = datetime.datetime.strptime(label.split("\n")[1], "%d %b %Y").date()
            window = [d for d in run_days if start <= d <= end]
            span = [(d.year, d.month, d.day) for d in window]
            p = sum(daily["precipitation"](d) for d in window)
            et = sum(daily["etr"](d) for d in window)
        discharge = sum(q[k] for k in span) * MM
        expected.append((label, [p, et, discharge, sum(observed[k] for k in span) * MM,
                             p - et - discharge]))
    groups, said = results.balance_figure(bal, bal, AREA, q, observed, sorted(
        {d.year for d in run_days if (d.month, d.day) == (12, 31)}), True)
    period = "%s to %s" % (run_days[0], run_days[-1])
    check(groups is not None and [g[0] for g in groups] == labels and all(
          abs(a - b) <= 1e-9 * max(1.0, abs(b)) for g, e in zip(groups, expected)
          for a, b in zip(g[1], e[1])) and said == note,
          "the balance bars of %s: %r, %r; expected %r, %r"
          % (period, groups, said, expected, note))
    texts = svg_texts(os.path.join(bal, "water_balance.svg"))
    check(all(line in texts for label in labels for line in label.split("\n")) and
          all(line in texts for line in subtitle),
          "water_balance.svg of %s does not say %s and %s: %s" % (period, labels, subtitle, texts))

# A hydrograph of a period without observations: no empty flow-duration
# panel, no "observed" in the legend; with observations both are there.
q = {d: 10.0 + d[2] for d in days}
for observed, expected in (({}, False), ({d: 12.0 + d[2] % 5 for d in days}, True)):
    results.hydrograph_figure(maps, maps, "3", 53.0, days, q, observed)
    root = ET.parse(os.path.join(maps, "hydrograph.svg")).getroot()
    groups = [g.get("data-duration") for g in root.iter(NS + "g") if g.get("data-duration")]
    legend = [t.text for t in root.iter(NS + "text") if t.text == "observed"]
    check(bool(groups) == expected and bool(legend) == expected,
          "hydrograph %s observations: duration panel %s, observed in the legend %s"
          % ("with" if expected else "without", groups, legend))

# The README's sentence on threads: from the run's console, not a default
# that the program does not have.
threads = results.threads_of_run(run)
check(threads == (1, "from OMP_NUM_THREADS"), "threads of the example's run: %r" % (threads,))
with open(os.path.join(maps, "console.txt"), "w") as f:
    f.write("(mpi-rank  0) 4 processes x 2 threads per node (threads: the node's cores shared "
            "among its processes)\n")
check(readme_figures.threads_text(results.threads_of_run(maps)) ==
      "2 threads each (by default: the node's cores shared among its processes)",
      "threads by default: %r" % readme_figures.threads_text(results.threads_of_run(maps)))
with open(readme_figures.README) as f:
    check("one thread each unless" not in f.read(), "the README says one thread by default")

# The value over a bar: the chart's decimals (none among hundreds of mm, one
# below), more where those would show a value that is not 0 as 0, and never
# "-0" (a dS of -0.3 mm among the bars of a year).
for value, decimals, shown in ((-0.3, 0, "-0.3"), (0.3, 0, "0.3"), (-0.04, 1, "-0.04"),
                               (-0.0006, 1, "-0.001"), (-0.0004, 0, "0"), (0.0, 1, "0"),
                               (-0.96, 0, "-1"), (-73.5, 0, "-74"), (-72.44, 1, "-72.4"),
                               (996.4, 0, "996")):
    check(svg_figures.bar_label(value, decimals) == shown,
          "a bar of %r with %d decimals is labelled %r, not %r"
          % (value, decimals, svg_figures.bar_label(value, decimals), shown))
svg_figures.bar_chart(os.path.join(maps, "bars.svg"), "Balance", "a year",
                      [("1990", [996.0, 587.0, 409.3, None, -0.3])],
                      ["P", "ET", "Q", "Q observed", "dS"], ["#000"] * 5, "mm")
labels = svg_texts(os.path.join(maps, "bars.svg"))
check("-0.3" in labels and "996" in labels and "-0" not in labels,
      "the bars of 996, 587, 409.3 and -0.3 mm are labelled %s" % labels)

# The summary's figures of a run go into its results/figures.md, never into
# the README or beside it: the README's are those of the run it documents.
# readme_figures.py five_year compares them with a README's (status 1 when
# they differ) and with --write puts them there, the run's hydrograph
# beside it.
summary = os.path.join(work, "summary")
summary_out = os.path.join(summary, "results")
os.makedirs(summary_out)
tracked = {path: open(path, "rb").read() for path in (
    readme_figures.README, os.path.join(moselle, readme_figures.HYDROGRAPH))}
four_years = days_from((1990, 1, 1), 1461)
q = {(d.year, d.month, d.day): 50.0 + 40.0 * math.sin(d.toordinal() / 20.0) for d in four_years}
observed = {k: 1.1 * v + 3.0 for k, v in q.items()}
keys = sorted(q)
bars = [(str(y), [900.0 + y % 10, 550.0, 300.0, 320.0, 50.0 - y % 10]) for y in range(1990, 1994)]
stores = {"d" + k: 1.0 for k in ("snow", "interception", "soil", "surface", "concentration",
                                 "channels")}
with open(os.path.join(summary_out, "water_balance.txt"), "w") as f:
    f.write("P\tET\tQ\tdS_snow\tdS_interception\tdS_soil\tdS_surface\tdS_concentration\t"
            "dS_channels\tresidual\tresidual/P\n"
            "3641.3\t2321.7\t1219.9\t2.6\t0.3\t50.1\t13.3\t11.2\t22.1\t-5.0e-7\t-1.4e-10\n"
            "P\tET\tQD\tQI\tQB\tGWEX\tGWIN\tR\tdS\tresidual\tresidual/P\n"
            "3641.3\t2321.7\t904.3\t140.3\t0.0\t208.6\t0.0\t1253.2\t66.4\t7.8e-7\t2.2e-10\n"
            "R\tQ\tdS\tresidual\tresidual/P\n1253.2\t1219.9\t33.3\t-2.0e-6\t-5.6e-10\n"
            "concentration\t1253.2\t1242.0\t11.2\t-3.6e-6\t-9.9e-10\n"
            "channels\t1242.0\t1219.9\t22.1\t1.6e-6\t4.4e-10\n")
svg_figures.bar_chart(os.path.join(summary_out, "hydrograph.svg"), "made up", "", bars, "PQRST",
                      ["#000"] * 5, "mm")
summary_run = results.run_description.RunDescription(
    control=os.path.join(summary, "upper-moselle.ctl_0.$$$"), outputs=summary,
    start=datetime.date(1989, 1, 1), end=datetime.date(1993, 12, 31))
results.quote_in_run(summary_run, summary_out, "3", "446.0", results.fit(
    [q[k] for k in keys], [observed[k] for k in keys]), q, observed, keys, bars, stores)
for path, held in tracked.items():
    check(open(path, "rb").read() == held, "the summary of a run changed %s" % path)
page = os.path.join(summary_out, "figures.md")
check(os.path.isfile(page), "the summary wrote no results/figures.md")
if os.path.isfile(page):
    with open(page) as f:
        text = f.read()
    check(text.startswith("# The upper Moselle: figures of the run of upper-moselle.ctl in %s, "
                          "1989-01-01 to 1993-12-31\n" % summary) and
          sorted(readme_figures.blocks(text)) == ["five_year_balance", "five_year_fit"] and
          "under `mpiexec -n 3`" in " ".join(text.split()) and
          "P 3641.300, ET 2321.700" in " ".join(text.split()),
          "results/figures.md does not hold the run's blocks: %r" % text)
    copy = os.path.join(work, "readme_copy")
    os.makedirs(copy)
    shutil.copy(readme_figures.README, copy)
    copied = os.path.join(copy, "README.md")
    compare = [sys.executable, os.path.join(moselle, "readme_figures.py"), "five_year", summary,
               "--readme", copied]
    for args, status, said in (
            ([], 1, "differ from the run of %s" % summary),
            (["--write"], 0, "written from the run of %s (changed: five_year_fit "
             "five_year_balance)" % summary),
            ([], 0, "match the run of %s" % summary)):
        done = subprocess.run(compare + args, capture_output=True, text=True)
        check(done.returncode == status and said in done.stdout + done.stderr,
              "readme_figures.py five_year %s: %d %r" % (" ".join(args), done.returncode,
                                                          done.stdout + done.stderr))
    with open(copied) as f:
        written = f.read()
    check(all(readme_figures.blocks(written)[name] and readme_figures.block_text(copied, name) ==
              readme_figures.block_text(page, name) for name in readme_figures.FIVE_YEAR) and
          open(os.path.join(copy, readme_figures.HYDROGRAPH), "rb").read() ==
          open(os.path.join(summary_out, "hydrograph.svg"), "rb").read(),
          "five_year --write did not put the run's blocks and hydrograph beside the README copy")

if failures:
    sys.exit(1)
print("PASSED%s" % ("" if gdal else " (without GDAL: the virtual rasters not opened)"))
