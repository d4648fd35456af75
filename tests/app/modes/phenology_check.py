#!/usr/bin/env python3
"""Recomputes the dynamic phenology of the deciduous forest of a mode's run.

    phenology_check.py ENTRY_FILE   (- for standard input)

ENTRY_FILE holds a land-use entry "30 deciduous_forest { ... }" of the
method DynamicPhenology_2, _3 or _4. Runs in the folder of a run of the
example whose control file writes, at the end of the run and as binary double grids, the
phenology grids of land-use layer 1 (forcing.bin, pheno_start.bin,
chilling.bin, fstar.bin, leaf_fall.bin) and the daily temperature grids
(temperature_YYYYMMDD.000). From the entry's keys and the daily temperatures
it advances the entry's model day by day in every forest cell of layer 1,
independently of the program, and compares the sums, the thresholds, the
start days, the stage days of the stack "MultipleStartTimes1_End" and the
leaf-fall day with what the run wrote. For the degree-day stages
(DynamicPhenology_3) it also computes, after each day's step, every value
of the forest that follows the stages, interpolated by the forcing sum
between the threshold reached last and that of the stage approached: it
compares the last day's values and the means over the days with the grids
written at the end and as the run's mean (leaf_area_index1, root_depth1,
vegetation_coverage_degree1, RoughnessLength1, SurfaceCanopyResistance1),
and every day's albedo (albedo_written_YYYYMMDD.000) in the cells whose snow
pack (snow_total_YYYYMMDD.000) holds 5 mm or less, where the snow module
leaves the land use's albedo. Prints the first difference and ends with
status 1; requires that the vegetation started in some cells and not in
others, so that the run's temperatures decide, and for the stages a forest
cell without snow.
"""
import glob
import math
import os
import re
import struct
import sys

NODATA = -9999.0


def read_grid(name, levels=0):
    with open(name, "rb") as f:
        data = f.read()
    header = struct.unpack("<12d", data[:96])
    ncols, nrows = int(header[0]), int(header[1])
    per = levels + 1
    values = struct.unpack(f"<{ncols * nrows * per}d", data[96:96 + 8 * ncols * nrows * per])
    return [[list(values[((r * ncols) + c) * per:((r * ncols) + c + 1) * per]) if levels else
             values[(r * ncols) + c] for c in range(ncols)] for r in range(nrows)], int(header[11])


def read_ascii(name):
    with open(name) as f:
        lines = f.read().split("\n")
    return [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]


def forest_entry(name):
    text = sys.stdin.read() if name == "-" else open(name).read()
    match = re.search(r"^30 deciduous_forest \{(.*?)^\}", text, re.S | re.M)
    if not match:
        sys.exit("no entry 30 deciduous_forest in " + name)
    keys = {}
    for item in match.group(1).split(";"):
        if "=" in item:
            key, value = item.split("=", 1)
            keys[key.strip()] = value.split()
    return keys


def sigmoid(t, base):
    return 28.4 / (1.0 + math.exp(-0.185 * (t - base - 18.4))) if t > base else 0.0


def chilling(t, lower, optimum, upper):
    if lower < t <= optimum:
        return (t - lower) / (optimum - lower)
    if optimum < t < upper:
        return (t - upper) / (optimum - upper)
    return 0.0


def approached_stage(stages, n, day):
    """The stage a cell approaches on a day: the first not reached by then
    (its day is later or not yet known), the last stage at most."""
    if day < stages[1] or n <= 1 or stages[1] <= 0:
        return 1
    k = 2
    while not (day < stages[k] or k == n or stages[k] <= 0):
        k += 1
    return k


def stage_value(cell, values, day):
    """A land-use value of a cell of the degree-day stages on a day: between
    two forcing thresholds by the forcing sum, otherwise by the stage days."""
    s, v = cell.stages, values
    i = approached_stage(s, len(s) - 1, day)
    h = cell.thresholds[i]
    if h > 0:
        return v[i - 1] if h == s[0] else v[i - 1] * (h - cell.fu) / (h - s[0]) + v[i] * (cell.fu - s[0]) / (h - s[0])
    if s[i] == s[i - 1]:
        return v[i - 1]
    return v[i - 1] * (s[i] - day) / (s[i] - s[i - 1]) + v[i] * (day - s[i - 1]) / (s[i] - s[i - 1])


def fix_point_list(e, key):
    """The list of a key with its element 0, the value of the last fix point."""
    values = [float(x) for x in e[key]]
    return [values[-1]] + values


def current_stage(stages, day):
    n = len(stages) - 1
    for t in range(1, n):
        if day <= stages[t] or stages[t] <= 0:
            return t
    return max(n, 1)


class Cell:
    def __init__(self, e, method, n):
        self.fu, self.ps, self.cu, self.leaf_fall = 0.0, -1.0, 0.0, 0.0
        self.fstar = float(e["F*"][0]) if "F*" in e else -1.0
        days = [int(d) for d in e["JulDays"]]
        self.days = [days[-1] - 366] + days
        self.thresholds = [0.0] + [float(v) for v in e.get("ForcingThreshold", [])]
        start = next((i for i in range(1, n) if self.days[i] < 0), -1)
        stages = [0.0]
        for t in range(1, n + 1):
            if method == 3 and self.thresholds[t] >= 0 and self.days[t] > 1:
                stages.append(-1.0)
            else:
                stages.append(float(self.days[t]))  # no altitude shift: AltDep 0
            if method == 3 and self.thresholds[t] > 0 and self.days[t] <= 1:
                stages[0] = self.thresholds[t]
        self.stages = stages
        self.start_index = start


def day_of_dp2(e, cell, d, t):
    g = lambda k: float(e[k][0])
    if cell.ps < 0 and d >= g("DP2_t1_dorm"):
        cell.fu += sigmoid(t, g("DP2_T_Bf"))
        if cell.fu > cell.fstar:
            cell.ps = d
    if d >= g("DP2_t0_dorm") or d < g("DP2_t1_dorm"):
        cell.cu += chilling(t, g("DP2_Offset_1"), g("DP2_T_Bc"), g("DP2_Offset_2"))
    if d == g("JDReset_TStart"):
        cell.fu, cell.ps = 0.0, -1.0
    if d == g("DP2_t0_dorm") - 1:
        cell.cu = 0.0
    if d == g("DP2_t1_dorm") - 1:
        cell.fstar = g("DP2_Par_a") * math.exp(cell.cu * g("DP2_Par_b"))


def day_of_dp3(e, cell, d, t):
    s, n = cell.stages, len(cell.stages) - 1
    k = current_stage(s, d)
    if cell.days[k] <= d and cell.thresholds[k] > 0:
        s[k], s[0] = cell.days[k], cell.thresholds[k]
    cell.fu += max(t - float(e["DP1_T_Bf"][0]), 0.0)
    h = cell.thresholds[k] if k <= n else -1.0
    if s[k] < 0 and h <= cell.fu:
        s[k], s[0] = d, h
    if d == 1:
        cell.fu, s[0] = 0.0, 0.0
        for i in range(1, n + 1):
            s[i] = cell.days[i] if cell.thresholds[i] < 0 or cell.days[i] < 2 else -1.0


def day_of_dp4(e, cell, d, t):
    g = lambda k: float(e[k][0])
    s, n = cell.stages, len(cell.stages) - 1
    if cell.ps < 0 and d >= g("DP4_t1_dorm"):
        k = current_stage(s, d)
        cell.fu += t - g("DP4_T1") if t >= g("DP4_T1") else 0.0
        if cell.fu > cell.fstar:
            cell.ps = d
            s[k] = d
            if k < n:
                s[k + 1] = d + cell.days[k + 1]
    if (d >= g("DP4_t0_dorm") or cell.ps < 0) and t <= g("DP4_T0"):
        cell.cu += 1.0
    if d == g("JDReset_TStart"):
        cell.fu, cell.leaf_fall, cell.ps = 0.0, 0.0, -1.0
        for i in range(1, n + 1):
            s[i] = cell.days[i]
    if d == g("DP4_t0_dorm") - 1:
        cell.cu = 0.0
    if d >= g("DP4_t1_dorm") - 1 and cell.ps < 0:
        cell.fstar = g("DP4_Par_a") + g("DP4_Par_b") * math.log(cell.cu) if cell.cu > 0 else g("DP4_Par_a")
    # Leaf fall on the fix point DP4_SPSLF, whose day is here before the run
    # (the moving mean then does not matter).
    spslf = int(g("DP4_SPSLF"))
    if d >= g("DP4_t_xs1") and cell.leaf_fall <= 0 and cell.ps > 0:
        if not (0 <= spslf <= n and d >= cell.days[spslf]):
            sys.exit("the mode must put the leaf-fall fix point before the run")
        if spslf < n:
            s[spslf + 1] += d - s[spslf]
        s[spslf] = d
        for i in range(1, spslf):
            if s[i] > d or s[i] < 0 or s[i] < s[i - 1]:
                s[i] = d - 1
        cell.leaf_fall = d


# The run and this check evaluate the same expressions in doubles; a mean over
# the days may add up in another order. 1e-9 (relative) leaves that rounding
# room and is far below what a change of a threshold or a value moves.
def close(a, b):
    return abs(a - b) <= 1e-9 * max(1.0, abs(a), abs(b))


def main(entry):
    e = forest_entry(entry)
    method = {"DynamicPhenology_2": 2, "DynamicPhenology_3": 3, "DynamicPhenology_4": 4}[e["method"][0]]
    landuse = read_ascii("landuse.asc")
    zone = read_ascii("zone.asc")
    temperatures = sorted(glob.glob("temperature_2012????.000"))
    if not temperatures:
        sys.exit("no daily temperature grids temperature_YYYYMMDD.000")
    days = [int(name[-8:-4]) - 100 for name in temperatures]  # January: the day of the year
    grids = [read_grid(name)[0] for name in temperatures]
    outputs = ["forcing", "pheno_start", "chilling", "fstar", "leaf_fall"]
    stack_name = "MultipleStartTimes1_End"
    missing = [n + ".bin" for n in outputs if not os.path.isfile(n + ".bin")]
    if method in (3, 4) and not os.path.isfile(stack_name):
        missing.append(stack_name)
    if missing:
        print("the run wrote no " + ", ".join(missing))
        return 1
    out = {name: read_grid(name + ".bin")[0] for name in outputs}
    # The land-use values of the stages: (key, grid name) of each.
    staged = [("LAI", "leaf_area_index1"), ("RootDepth", "root_depth1"), ("VCF", "vegetation_coverage_degree1"),
              ("Z0", "RoughnessLength1"), ("rsc", "SurfaceCanopyResistance1")] if method == 3 else []
    for key, grid in staged:
        for kind, suffix in (("end", ".asc"), ("mean", ".mit")):
            if not os.path.isfile(grid + suffix):
                print(f"the run wrote no {grid}{suffix}")
                return 1
            out[f"{grid} ({kind})"] = read_grid(grid + suffix)[0]
    lists = {key: fix_point_list(e, key) for key, _ in staged}
    # The albedo of every day where the snow module leaves the land use's
    # (a pack of 5 mm at most), with the pack the snow module left.
    albedo = {}
    if method == 3:
        lists["Albedo"] = fix_point_list(e, "Albedo")
        for d, name in zip(days, temperatures):
            stamp = name[len("temperature_"):]
            for grid in ("albedo_written_", "snow_total_"):
                if not os.path.isfile(grid + stamp):
                    print(f"the run wrote no {grid}{stamp}")
                    return 1
            albedo[d] = (read_grid("albedo_written_" + stamp)[0], read_grid("snow_total_" + stamp)[0])
    bare = 0
    stack = None
    if method in (3, 4):
        stack = read_grid(stack_name, levels=read_grid(stack_name)[1])[0]
    n = len(e["JulDays"])
    started = waiting = 0
    for r, row in enumerate(landuse):
        for c, code in enumerate(row):
            if code != 100 or zone[r][c] == NODATA:
                continue
            cell = Cell(e, method, n)
            daily = {key: [] for key, _ in staged}
            for d, grid in zip(days, grids):
                {2: day_of_dp2, 3: day_of_dp3, 4: day_of_dp4}[method](e, cell, d, grid[r][c])
                for key in daily:
                    daily[key].append(stage_value(cell, lists[key], d))
                if d in albedo and albedo[d][1][r][c] <= 5:
                    value = stage_value(cell, lists["Albedo"], d)
                    if not close(albedo[d][0][r][c], value):
                        print(f"row {r + 1}, column {c + 1}, day {d}: the albedo is {albedo[d][0][r][c]!r}, computed {value!r}")
                        return 1
                    bare += 1
            expected = {"forcing": cell.fu}
            for key, grid in staged:
                expected[f"{grid} (end)"] = daily[key][-1]
                expected[f"{grid} (mean)"] = sum(daily[key]) / len(daily[key])
            if method == 3:
                reached = cell.stages[2] > 0
            else:
                expected.update(pheno_start=cell.ps, chilling=cell.cu, fstar=cell.fstar)
                reached = cell.ps > 0
            if method == 4:
                expected["leaf_fall"] = cell.leaf_fall
            for name, value in expected.items():
                if not close(out[name][r][c], value):
                    print(f"row {r + 1}, column {c + 1}: {name} is {out[name][r][c]!r}, computed {value!r}")
                    return 1
            if stack is not None:
                written = stack[r][c][:n + 1]
                if not all(close(a, b) for a, b in zip(written, cell.stages)):
                    print(f"row {r + 1}, column {c + 1}: the stage days are {written}, computed {cell.stages}")
                    return 1
            started += reached
            waiting += not reached
    if method == 3 and bare == 0:
        print("no forest cell without snow shows the albedo of its stages")
        return 1
    if started == 0 or waiting == 0:
        print(f"the vegetation started in {started} forest cells and waits in {waiting}: the temperatures decide nothing")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
