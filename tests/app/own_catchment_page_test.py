#!/usr/bin/env python3
"""docs/own-catchment.md followed as a user would: its shell blocks, in order,
from the repository's root with the built program, must run without an
error and reach a hydrograph of the made-up catchment's outlet; the routing
lines the page explains must be those the script writes.

    own_catchment_page_test.py SOURCE_DIR TAVRO MPIEXEC WORK_FOLDER
"""

import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

source, tavro, mpiexec, work = sys.argv[1:5]
page = os.path.join(source, "docs", "own-catchment.md")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        sys.stderr.write("FAILED: %s\n" % message)


with open(page) as f:
    text = f.read()
blocks = re.findall(r"^```sh\n(.*?)^```$", text, re.S | re.M)
check(len(blocks) >= 8, "the page holds %d shell blocks" % len(blocks))
shutil.rmtree(work, ignore_errors=True)
home = os.path.join(work, "home")
os.makedirs(home)
env = dict(os.environ, HOME=home, TAVRO=os.path.abspath(tavro), OMP_NUM_THREADS="1",
           PATH=os.path.dirname(os.path.abspath(mpiexec)) + os.pathsep + os.environ["PATH"])
done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", "\n".join(blocks)], cwd=source,
                      env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
output = done.stdout + done.stderr
check(done.returncode == 0, "the page's commands end with status %d:\n%s"
      % (done.returncode, output))
run = os.path.join(home, "tavro-mini")


def text_of(name):
    path = os.path.join(run, name)
    return open(path).read() if os.path.exists(path) else ""


# The routing lines the page explains are those catchment_grids.py wrote.
routing = text_of("routing.txt").split("\n")
for line in routing[:2]:
    explained = line.split(" kh=")[0] if line.startswith("OL") else line
    check(line and "`%s" % explained in text, "the page does not explain %r" % line)
check(routing[2:] == ["", ""], "routing.txt does not end with one empty line: %r" % routing)

# The station format written from a table of columns is the one the page
# shows for the same values, and the page's row check prints nothing on
# both files but does print a row that lacks a value.
shown = re.search(r"^cat > precipitation\.dat <<'EOF'\n(.*?)^EOF$", text, re.S | re.M)
check(shown is not None and text_of("precipitation.dat") == shown.group(1),
      "precipitation.dat written from precipitation.csv is not the file the page shows:\n%s"
      % text_of("precipitation.dat"))
row_check = [b for b in blocks if b.startswith("awk 'FNR > 5")]
check(len(row_check) == 1, "the page's row check of the station files: %s" % row_check)
if row_check:
    with open(os.path.join(run, "short_row.dat"), "w") as f:
        f.write(text_of("temperature.dat") + "2020 01 11 00 2.0\n")
    for files, printed in (("temperature.dat precipitation.dat", ""),
                           ("precipitation.dat short_row.dat", "2020 01 11 00 2.0\n")):
        done = subprocess.run(["bash", "-c", row_check[0].replace(
            "temperature.dat precipitation.dat", files)], cwd=run, capture_output=True, text=True)
        check(done.returncode == 0 and done.stdout == printed,
              "the row check on %s prints %r" % (files, done.stdout))

# The run: status 0 at its end, the routed discharge of both subbasins every day.
check(text_of("console.txt").rstrip().endswith("the end."), "the page's run did not end normally")
rows = [line.split("\t") for line in text_of("discharge.stat").split("\n") if line[:4] == "2020"]
check(len(rows) == 10 and all(len(r) == 6 and float(r[5]) > float(r[4]) > 0 for r in rows),
      "discharge.stat: not ten days of both subbasins, the outlet above its tributary: %s" % rows)

# The page's table of first errors quotes what the program says: each row's
# fault made in a copy of the run folder ends the run with the row's exit
# code and the quoted start of its FATAL entry.
quoted = {int(code): quote for code, quote in
          re.findall(r'^\| (\d+) \| "([^"]*)" \|', text, re.M)}
control = text_of("mini.ctl")
for code, edit in (
        (10, lambda c, t: (c.replace("\n1 2 SET subbasin codes", "\n1 SET subbasin codes"), t)),
        (38, lambda c, t: (c.rstrip("\n") + "\n", t)),
        (41, lambda c, t: (c.replace("\nOL 1 ", "\nOL 7 "), t)),
        (51, lambda c, t: (c, "\n".join(l for l in t.split("\n") if not l.startswith(
            "2020 01 01 "))))):
    faulty = os.path.join(work, "error_%d" % code)
    shutil.copytree(run, faulty)
    changed, temperature = edit(control, text_of("temperature.dat"))
    check(changed != control or temperature != text_of("temperature.dat"),
          "exit code %d: the fault was not made" % code)
    with open(os.path.join(faulty, "mini.ctl"), "w") as f:
        f.write(changed)
    with open(os.path.join(faulty, "temperature.dat"), "w") as f:
        f.write(temperature)
    done = subprocess.run([mpiexec, "-n", "1", os.path.abspath(tavro), "mini.ctl"], cwd=faulty,
                          env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    said = done.stdout + done.stderr
    check(code in quoted and "FATAL: " + quoted[code] in said and
          said.rstrip().endswith("tavro ends with exit code %d" % code),
          "the page quotes %r for exit code %d; the run says:\n%s"
          % (quoted.get(code), code, said[-1500:]))

# The script's messages that the page quotes ("..." for any text, R, C and N
# for numbers) are those it prints: the note of a gauge beside a stream (row
# 4, column 2 beside the outlet's stream) and the WARNING of a largest flow
# that leaves the raster elsewhere than below the outlet (directions given:
# every column south, the bottom row east off the raster, but row 1, column 6
# north, where the gauge stands).
flat = " ".join(text.split())


def quote_pattern(start):
    found = re.search(r'"(%s[^"]*)"' % re.escape(start), flat)
    check(found is not None, "the page quotes no message beginning %r" % start)
    quote = found.group(1) if found else start
    pattern = re.escape(quote).replace(r"\.\.\.", ".*")
    return quote, re.compile(re.sub(r"\b[RCN]\b", r"\\d+", pattern))


with open(os.path.join(run, "fdir.asc"), "w") as f:
    f.write("\n".join(text_of("dem.asc").split("\n")[:6]) + "\n4 4 4 4 4 64\n" +
            "4 4 4 4 4 4\n" * 3 + "1 1 1 1 1 1\n")
script = os.path.join(source, "examples", "own-catchment", "catchment_grids.py")
for args, start, said in (
        (("--gauge", "5", "4", "--gauge", "4", "2"), "note: the gauge at", "stdout"),
        (("--flow-directions", "fdir.asc", "--gauge", "1", "6"),
         "catchment_grids.py: WARNING: the largest flow", "stderr")):
    done = subprocess.run([sys.executable, script, "dem.asc", "quoted"] + list(args), cwd=run,
                          capture_output=True, text=True)
    lines = [line for line in getattr(done, said).split("\n") if line.startswith(start)]
    quote, pattern = quote_pattern(start)
    check(done.returncode == 0 and len(lines) == 1 and pattern.fullmatch(lines[0]),
          "the page's quote %r is not what the script prints: %r" % (quote, lines))

# The coordinate system the page gives the upper Moselle's grids in
# gdaltransform is the one prepare.py writes into its run folders.
sys.path.insert(0, os.path.join(source, "examples", "upper-moselle"))
import prepare  # noqa: E402
epsg = re.findall(r"gdaltransform -s_srs (EPSG:\d+)", flat)
check(epsg and all(code in prepare.DATA_PROJECTION for code in epsg),
      "the page's gdaltransform takes %s, prepare.py writes %s" % (epsg, prepare.DATA_PROJECTION))

# The page says when interflow arises: the template's soil, whose layers
# all have one ksat, gives none over the run, and the key it quotes on the
# soil's line makes ksat fall with depth, and the layers give it.


def interflow_mm(folder):
    with open(os.path.join(folder, "interflow.stat")) as f:
        return sum(float(line.split("\t")[-1]) for line in f.read().split("\n")
                   if line[:4] == "2020")


quoted_key = re.search(r"`(k_recession = [0-9.]+;)` in the\s+braces", text)
check(quoted_key is not None, "the page does not say which key makes the soil give interflow")
if quoted_key:
    check(interflow_mm(run) == 0.0, "the page's run gives interflow: %g mm" % interflow_mm(run))
    falling = os.path.join(work, "falling_ksat")
    shutil.copytree(run, falling)
    changed = control.replace("ksat = 2.89e-6; ", "ksat = 2.89e-6; %s " % quoted_key.group(1))
    check(changed != control, "the soil's line of mini.ctl not found")
    with open(os.path.join(falling, "mini.ctl"), "w") as f:
        f.write(changed)
    done = subprocess.run([mpiexec, "-n", "1", os.path.abspath(tavro), "mini.ctl"], cwd=falling,
                          env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(done.returncode == 0 and interflow_mm(falling) > 0.1,
          "%s on the soil's line: status %d, interflow %s mm" % (
              quoted_key.group(1), done.returncode,
              interflow_mm(falling) if done.returncode == 0 else "none"))

# The hydrograph: the outlet (subbasin 2, 7.5 km2) against the observations.
svg = os.path.join(run, "results", "hydrograph.svg")
if os.path.exists(svg):
    root = ET.parse(svg).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    lines = {p.get("class") for p in root.iter(ns + "path")}
    titles = [t.text for t in root.iter(ns + "text")]
    check({"simulated", "observed", "precipitation"} <= lines,
          "the hydrograph draws %s" % sorted(lines))
    check("Daily discharge at the outlet (subbasin 2, 7.5 km\u00b2), 2020-01-01 to 2020-01-10"
          in titles, "the hydrograph's title: %s" % titles[:2])
else:
    check(False, "no results/hydrograph.svg:\n%s" % output)

if failures:
    sys.exit(1)
print("PASSED")
