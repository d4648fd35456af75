#!/usr/bin/env python3
"""examples/upper-moselle/prepare.py on what a user hands it, without the
catchment's data: the keys of --control (each listed key acts and is in the
README, a misspelt one is refused naming the keys), READ_STATE's read switches of every module
(3 for the soil alone, the others reading their state), a folder prepared from
an earlier template, a gauge cell outside the grids or without a value, and
outputs that would write over an input.

    prepare_script_test.py EXAMPLES_FOLDER WORK_FOLDER
"""

import contextlib
import io
import json
import os
import shutil
import subprocess
import sys
import traceback

examples, work = sys.argv[1:3]
folder = os.path.join(examples, "upper-moselle")
script = os.path.join(folder, "prepare.py")
sys.path.insert(0, folder)
import prepare  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        sys.stderr.write("FAILED: %s\n" % message)


def run(*args):
    """The script's main on args in this process (a process per call would cost
    most of the test's time): its exit status and what it wrote to stderr."""
    sys.argv = [script] + list(args)
    err, status = io.StringIO(), 0
    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
        try:
            prepare.main()
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else 1
        except Exception:  # noqa: BLE001 - a traceback is the failure looked for
            check(False, "%s: a traceback:\n%s" % (args, traceback.format_exc()))
            status = None
    return status, err.getvalue()


# The script as a user runs it: a refusal ends in status 1 and its line, no traceback.
done = subprocess.run([sys.executable, script, "--control", work, "x.ctl", "kelsqd=4"],
                      capture_output=True, text=True, timeout=60)
check(done.returncode == 1 and done.stderr.startswith("prepare.py: FATAL: --control: kelsqd=4: "),
      "prepare.py run on a misspelt key: %s %r" % (done.returncode, done.stderr))


def read(path):
    with open(path) as f:
        return f.read()


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

# A prepared folder as the preparation leaves it: the template beside the
# script and its values, the generated tables made up (the land-use table
# holds a key of its own, as the real one does).
with open(os.path.join(folder, "upper-moselle.ctl.in")) as f:
    TEMPLATE = f.read()
GENERATED = {"@LANDUSE_TABLE@": "1 grass { HReduDry = @HREDUDRY@; }", "@MULTILAYER_LANDUSE@": "",
             "@SOIL_TABLE@": "", "@HAMON_FACTORS@": " ".join(["1.0"] * 12),
             "@SUBBASIN_CODES@": "1 2", "@OUTLET@": "2", "@ROUTING@": "",
             "@CONTROL_POINT@": "3 4"}


def prepared(name, template=TEMPLATE):
    run_folder = os.path.join(work, name)
    os.makedirs(run_folder)
    values = dict(prepare.GLOBAL_PARAMETERS, **prepare.RUN_DEFAULTS, **GENERATED)
    with open(os.path.join(run_folder, "control-values.json"), "w") as f:
        json.dump({"template": template, "values": values, "subbasins": 2}, f)
    return run_folder


run_folder = prepared("run")
status, err = run("--control", run_folder, "default.ctl")
check(status == 0 and err == "", "the default control file: %s %r" % (status, err))
default = read(os.path.join(run_folder, "default.ctl"))

# Every key that a refusal lists acts: the control file differs from the
# default one where its value stands.
refusal = "prepare.py: FATAL: --control: KELSQ_D=4: no key KELSQ_D (KELSQD?); the keys, as written here: "
status, err = run("--control", run_folder, "x.ctl", "KELSQ_D=4")
check(status == 1 and err.startswith(refusal), "a misspelt key: %s %r" % (status, err))
listed = err[len(refusal):].split() if err.startswith(refusal) else []
check("KELSQD" in listed and "READ_STATE" in listed and "START_YEAR" in listed,
      "the keys listed: %s" % listed)
# The README lists every key.
page = read(os.path.join(folder, "README.md"))
check(all("`%s`" % key in page for key in listed), "README.md does not list the keys %s"
      % [key for key in listed if "`%s`" % key not in page])
for key in listed:
    value = "1" if key == "READ_STATE" else "12345"
    status, err = run("--control", run_folder, "key.ctl", "%s=%s" % (key, value))
    text = read(os.path.join(run_folder, "key.ctl")) if status == 0 else default
    check(status == 0 and text != default and value in text.replace(default, ""),
          "%s=%s: %s %r, the control file %s" % (key, value, status, err,
                                                  "unchanged" if text == default else "changed"))

# Arguments refused, each naming the keys; no control file written.
for args, cause in (
        (("kelsqd=4",), "kelsqd=4: no key kelsqd (KELSQD?)"),
        (("KELSQD=4", "DEGREE_DAY_FACTOR=4"), "DEGREE_DAY_FACTOR=4: no key DEGREE_DAY_FACTOR"),
        (("START_YEARS=1990",), "START_YEARS=1990: no key START_YEARS"),
        (("KELSQD",), "KELSQD: not KEY=VALUE"),
        (("=4",), "=4: no key ")):
    status, err = run("--control", run_folder, "refused.ctl", *args)
    check(status == 1 and err == "prepare.py: FATAL: --control: %s; the keys, as written here: "
          "%s\n" % (cause, " ".join(listed)) and
          not os.path.exists(os.path.join(run_folder, "refused.ctl")),
          "%s: %s %r" % (" ".join(args), status, err))

# The read switch of every module for READ_STATE: the soil's own value, and
# 1 (read) for the others when the soil reads a state, 0 when it starts afresh
# (the snow, interception, surface routing and groundwater read their state
# with 1 alone; the surface store's readcode with any value above 0).
SWITCHES = {  # module: how its line ends
    "soil": "readgrids (0: the initial state is computed from ini_gw_level; 1: read with the "
            "state section; 3: read without it)",
    "snow": "readgrid: 1 reads the stores from the grids above, 0 starts without snow",
    "interception": "readgrid parameter (0: the stores start empty)",
    "surface routing": "readgrids (0: start with empty flow-time zones and storages)",
    "groundwater": "grid read parameter (0: heads from the soil-water module's groundwater table)",
}


def switches(text):
    found = {module: [line.split()[0] for line in text.split("\n") if line.endswith(end)]
             for module, end in SWITCHES.items()}
    found["surface store"] = [line.split("readcode = ")[1].split()[0] for line in text.split("\n")
                              if " SurfStorSiltingUp readcode = " in line]
    return found


for value, soil, others in (("0", "0", "0"), ("1", "1", "1"), ("3", "3", "1")):
    status, err = run("--control", run_folder, "state.ctl", "READ_STATE=" + value)
    got = switches(read(os.path.join(run_folder, "state.ctl"))) if status == 0 else {}
    expected = {module: [others] for module in list(SWITCHES) + ["surface store"]}
    expected["soil"] = [soil]
    check(status == 0 and got == expected, "READ_STATE=%s: %s %r, switches %s" % (
        value, status, err, got))
for value in ("2", "4", "x", ""):
    status, err = run("--control", run_folder, "refused.ctl", "READ_STATE=" + value)
    check(status == 1 and err.startswith("prepare.py: FATAL: --control: READ_STATE=%s: it takes "
                                         "0: every module starts afresh; 1: " % value) and
          "; 3: as 1, but the soil reads its state grids without its state section" in err and
          not os.path.exists(os.path.join(run_folder, "refused.ctl")),
          "READ_STATE=%s: %s %r" % (value, status, err))

# A folder prepared from an earlier template: one key for every module's read
# switch (3 would restart all but the soil), and no place for a later key.
earlier = prepared("earlier", TEMPLATE.replace("@MODULES_READ_STATE@", "@READ_STATE@").replace(
    "@VELOCITY_WRITECODE@ its writecode", "0 its writecode"))
again = "prepare the folder again (prepare.py DATA_FOLDER %s)\n" % earlier
for args, expected in (
        (("READ_STATE=3",), "READ_STATE=3: %s was prepared by an earlier prepare.py whose template "
         "gives every module's read switch that value: " % earlier + again),
        (("VELOCITY_WRITECODE=1",), "VELOCITY_WRITECODE: %s was prepared by an earlier prepare.py "
         "whose template has no place for it: " % earlier + again),
        (("READ_STATE=1",), None)):
    status, err = run("--control", earlier, "leg.ctl", *args)
    if expected is None:
        check(status == 0 and set(sum(switches(read(os.path.join(earlier, "leg.ctl"))).values(),
                                      [])) == {"1"}, "earlier folder, READ_STATE=1: %r" % err)
    else:
        check(status == 1 and err == "prepare.py: FATAL: --control: " + expected,
              "earlier folder, %s: %s %r" % (args[0], status, err))

# A control file named as a prepared input is refused, the input kept.
with open(os.path.join(run_folder, "zone.asc"), "w") as f:
    f.write("the subbasins\n")
status, err = run("--control", run_folder, "zone.asc", "READ_STATE=1")
check(status == 1 and err == "prepare.py: FATAL: %s is the prepared input of the run, and this "
      "script writes zone.asc: name the control file otherwise (NAME.ctl)\n"
      % os.path.join(run_folder, "zone.asc") and
      read(os.path.join(run_folder, "zone.asc")) == "the subbasins\n", "--control zone.asc: %r"
      % err)

# The gauge cell of gauges/00398.csv on grids of 4 rows and 5 columns whose
# flow directions have no value at row 1, column 1: outside the grids (rows
# 0 and -3 would be Python's last rows), without a value, and inside (the
# preparation goes on past the gauge and stops later, on the data these
# grids lack).
data = os.path.join(work, "data")
for sub in ("grids", "gauges", "meteo"):
    os.makedirs(os.path.join(data, sub))
HEADER = "ncols 5\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 500\nNODATA_value -9999\n"
for name in ("dem", "slope", "aspect", "fdir", "facc", "idgauges", "lc_1991", "LAI_class",
             "soil_class"):  # the grids of the data folder's README
    rows = [[4] * 5 for _ in range(3)] + [[1] * 5]
    if name == "fdir":
        rows[0][0] = -9999
    with open(os.path.join(data, "grids", name + ".asc"), "w") as f:
        f.write(HEADER + "".join(" ".join(str(v) for v in row) + "\n" for row in rows))
gauge_file = os.path.join(data, "gauges", "00398.csv")
fdir = os.path.join(data, "grids", "fdir.asc")
outside = ("%s: the gauge cell row %%s, column %%s lies outside the grids (%s: rows 1 to 4, "
           "columns 1 to 5, counted from 1 from the north-west corner)" % (gauge_file, fdir))
for row, column, expected in (
        ("0", "3", outside), ("-3", "3", outside), ("5", "3", outside), ("1000", "3", outside),
        ("2", "0", outside), ("2", "6", outside), ("2", "-1", outside), ("2", "100000", outside),
        ("1", "1", "%s: the gauge cell row %%s, column %%s has no value in %s" % (gauge_file,
                                                                             fdir)),
        ("4", "5", None)):
    with open(gauge_file, "w") as f:
        f.write("# gauge 00398 at cell row %s, column %s of the grids\ndate,discharge_m3s\n"
                % (row, column))
    status, err = run(data, os.path.join(work, "gauge_run"))
    if expected is None:
        check(status == 1 and "FATAL" in err and gauge_file not in err,
              "a gauge inside the grids refused: %r" % err)
    else:
        said = "prepare.py: FATAL: " + expected % (row, column)
        check(status == 1 and err.startswith(said), "gauge at row %s, column %s: %s %r"
              % (row, column, status, err))

# A run folder that is the data's grids folder: the preparation would write
# its slope.asc over the data's. Refused before anything is written.
before = read(os.path.join(data, "grids", "slope.asc"))
status, err = run(data, os.path.join(data, "grids"))
check(status == 1 and err == "prepare.py: FATAL: %s is the data file, and this script writes "
      "slope.asc: name another output folder, or move the input out of it\n"
      % os.path.join(data, "grids", "slope.asc") and
      read(os.path.join(data, "grids", "slope.asc")) == before and
      not os.path.exists(os.path.join(data, "grids", "zone.asc")),
      "the run folder is the grids folder: %s %r" % (status, err))

if failures:
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("PASSED")
