#!/usr/bin/env python3
"""The figures that examples/README.md (and docs/example.md, when given)
quote from a run of example.ctl, against that run's own outputs:
    example_readme_figures.py README RUN_FOLDER [EXAMPLE_PAGE]
Each quoted figure is found by the words around it and compared with the
output formatted as the page shows it; a mismatch names both, so that the
page is brought to what the program gives."""

import re
import sys


def grid_values(path):
    with open(path) as f:
        lines = f.read().split("\n")
    nodata = float(lines[5].split()[1])
    return [float(v) for line in lines[6:] for v in line.split() if float(v) != nodata]


def soil_water(run):
    with open(run + "/modell_0.log") as f:
        log = f.read()
    cell = re.search(r"for control point r=5 c=3\) at model-start: ([0-9.]+) mm", log)
    mean = re.search(r"mean soil water content for all cells at model-start: ([0-9.]+) m", log)
    if not cell or not mean:
        raise SystemExit("FAILED: modell_0.log lacks the soil water at the start")
    return [cell.group(1), mean.group(1)]


def frost(run):
    """Days of January with the control cell's top layer below 0 degC, the
    coldest of them, and both top layers on that day."""
    rows = []
    with open(run + "/soil_temperature.txt") as f:
        for line in f.read().split("\n")[1:]:
            v = line.split()
            if len(v) > 5 and v[1] == "1":
                rows.append((int(v[2]), float(v[4]), float(v[5])))
    frozen = [r for r in rows if r[1] < 0.0]
    if not frozen:
        raise SystemExit("FAILED: the control cell's top layer never froze")
    day, top, second = min(frozen, key=lambda r: r[1])
    return [str(len(frozen)), str(frozen[0][0]), str(frozen[-1][0]), str(day), "%.2f" % top,
            "%.2f" % second]


def extremes(path, decimals):
    v = grid_values(path)
    return ["%.*f" % (decimals, max(v)), "%.*f" % (decimals, min(v))]


def words(path):
    with open(path) as f:
        return " ".join(f.read().split())


def main():
    readme, run = sys.argv[1], sys.argv[2]
    high, low = extremes(run + "/air_pressure.mit", 2)
    correction = extremes(run + "/radiation_correction.mit", 2)
    cold = frost(run)
    quoted = [
        (readme, r"`modell_0.log`: ([0-9.]+) mm in the control cell and ([0-9.]+) m\^3/m\^2",
         soil_water(run)),
        (readme, r"layer 1 is below 0 degC on (\d+) days from (\d+) to (\d+) January, coldest on "
         r"(\d+) January at (-?[0-9.]+) degC, with layer 2 at (-?[0-9.]+) degC", cold),
        (readme, r"\(([0-9.]+) hPa on the highest cell at \d+ m, ([0-9.]+) hPa on the lowest",
         [low, high]),
        (readme, r"`radiation_correction.mit` \(about ([0-9.]+) to ([0-9.]+):",
         [correction[1], correction[0]])]
    if len(sys.argv) > 3:
        # The example's page quotes the control cell's coldest day of layer 1.
        quoted.append((sys.argv[3], r"\(layer 1 at (-?[0-9.]+) degC on (\d+) January,",
                       [cold[4], cold[3]]))
    failed = False
    for page, pattern, run_gives in quoted:
        m = re.search(pattern, words(page))
        if not m:
            print("FAILED: %s quotes nothing like /%s/" % (page, pattern))
            failed = True
        elif list(m.groups()) != run_gives:
            print("FAILED: %s quotes %s where the run gives %s; write the run's figures there"
                  % (page, " ".join(m.groups()), " ".join(run_gives)))
            failed = True
        else:
            print("quoted as the run gives: %s" % " ".join(run_gives))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
