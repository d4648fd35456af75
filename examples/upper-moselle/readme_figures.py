#!/usr/bin/env python3
"""The figures that the README of the upper Moselle quotes from runs, written
from the runs' own outputs so that they cannot drift from the program.

The README holds each set between a marker pair
    <!-- figures:NAME -->
    ...
    <!-- /figures -->
and this script writes or checks the text between them:

  readme_figures.py water_balance ON_BALANCE OFF_BALANCE [--write] [--readme README]
      January 1990 with the groundwater module on and off: the two
      water_balance.txt of the CTest case upper_moselle_water_balance. Without
      --write it compares the README's block with these numbers and exits 1
      when they differ (the test does that).
  readme_figures.py five_year RUN_FOLDER [--write] [--readme README]
      the five-year run's blocks five_year_fit and five_year_balance as
      results.py wrote them into RUN_FOLDER/results/figures.md at the end of
      run.sh (a user's run writes there, never into the README). Without
      --write it compares the README's blocks with them and exits 1 when they
      differ; with --write it puts them into the README and the run's
      hydrograph beside it as hydrograph-1990-1993.svg (the README's figures
      are those of the run it documents).
  readme_figures.py --check-well-formed [--readme README]
      every marker pair opened and closed once, none empty, and each of
      QUOTED there.

Python 3 standard library only.
"""

import math
import os
import re
import shutil
import sys
import textwrap

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "README.md")
END = "<!-- /figures -->"
# The blocks the README holds: the CTest case's month (checked against its
# run) and the five-year run's figures (results.py writes a run's into its
# figures.md; five_year puts them into the README).
QUOTED = ("water_balance", "five_year_fit", "five_year_balance")
FIVE_YEAR = ("five_year_fit", "five_year_balance")
RUN_PAGE = os.path.join("results", "figures.md")  # in the run folder, written by results.py
HYDROGRAPH = "hydrograph-1990-1993.svg"  # the README's run's hydrograph, beside it
OPEN = re.compile(r"<!-- figures:([a-z0-9_]+) -->")


def fail(message):
    sys.stderr.write("FATAL: %s\n" % message)
    sys.exit(1)


def blocks(text):
    """The blocks of text: name -> (start, end) of the text between the
    markers. Fails on a marker without its pair, a name twice or an empty
    block."""
    found = {}
    pos = 0
    while True:
        m = OPEN.search(text, pos)
        if not m:
            break
        end = text.find(END, m.end())
        if end < 0:
            fail("%s opened but never closed by %s" % (m.group(0), END))
        nested = OPEN.search(text, m.end(), end)
        if nested:
            fail("%s opened inside %s" % (nested.group(0), m.group(0)))
        if m.group(1) in found:
            fail("%s twice" % m.group(0))
        if not text[m.end():end].strip():
            fail("%s is empty" % m.group(0))
        found[m.group(1)] = (m.end(), end)
        pos = end + len(END)
    if text.count(END) != len(found):
        fail("%s without its opening marker" % END)
    return found


def replace_block(readme, name, body):
    """Writes body between the markers of name in the file readme; returns
    whether the file changed."""
    with open(readme) as f:
        text = f.read()
    where = blocks(text).get(name)
    if where is None:
        fail("%s has no block <!-- figures:%s -->" % (readme, name))
    new = text[:where[0]] + "\n" + body.strip("\n") + "\n" + text[where[1]:]
    if new != text:
        with open(readme, "w") as f:
            f.write(new)
    return new != text


def run_page(label, fit, balance):
    """The page of a run's figures as the README quotes those of its own run:
    the blocks five_year_fit (with the run's hydrograph after it) and
    five_year_balance."""
    return "\n".join([
        "# The upper Moselle: figures of the %s" % label, "",
        prose("What `results.py` gives for this run in the words of the README's \"What it gives\"",
              "(examples/upper-moselle/README.md), whose own figures are those of the run it",
              "documents and stay so. `readme_figures.py five_year RUN_FOLDER` compares them with",
              "these; with `--write` it puts these there."), "",
        "<!-- figures:five_year_fit -->", fit, END, "",
        "![Daily discharge at the outlet, simulated against observed](hydrograph.svg)", "",
        "<!-- figures:five_year_balance -->", balance, END, ""])


def five_year(run, readme, write):
    """The README's five-year blocks against (or, with write, from) the
    figures.md of the run folder run; with write the run's hydrograph goes
    beside the README too."""
    page = os.path.join(run, RUN_PAGE)
    if not os.path.isfile(page):
        fail("%s not found: results.py writes it at the end of run.sh" % page)
    bodies = {name: block_text(page, name) for name in FIVE_YEAR}
    if write:
        changed = [name for name in FIVE_YEAR if replace_block(readme, name, bodies[name])]
        shutil.copyfile(os.path.join(run, "results", "hydrograph.svg"),
                        os.path.join(os.path.dirname(os.path.abspath(readme)), HYDROGRAPH))
        print("%s: blocks %s written from the run of %s (%s), its hydrograph beside it as %s"
              % (readme, " ".join(FIVE_YEAR), run,
                 "changed: " + " ".join(changed) if changed else "unchanged", HYDROGRAPH))
        return
    stale = [name for name in FIVE_YEAR if block_text(readme, name) != bodies[name]]
    if stale:
        fail("%s: the blocks %s differ from the run of %s (the README documents another run; "
             "readme_figures.py five_year %s --write puts this run's there)"
             % (readme, " ".join(stale), run, run))
    print("%s: blocks %s match the run of %s" % (readme, " ".join(FIVE_YEAR), run))


def block_text(readme, name):
    with open(readme) as f:
        text = f.read()
    where = blocks(text).get(name)
    if where is None:
        fail("%s has no block <!-- figures:%s -->" % (readme, name))
    return text[where[0]:where[1]].strip("\n")


def prose(*parts):
    """A paragraph of the README: the parts joined and wrapped as its lines."""
    return textwrap.fill(" ".join(parts), width=95, break_long_words=False,
                         break_on_hyphens=False)


def read_balance(path):
    """The rows of a water_balance.txt of results.py: catchment, columns and
    transit as dicts by column name, groundwater and lateral as numbers,
    concentration and channels as dicts."""
    with open(path) as f:
        lines = f.read().split("\n")
    out = {}
    heads = {"P\tET\tQ\t": "catchment", "P\tET\tQD\t": "columns", "R\tQ\tdS\t": "transit"}
    for i, line in enumerate(lines):
        for head, key in heads.items():
            if line.startswith(head):
                out[key] = dict(zip(line.split("\t"), map(float, lines[i + 1].split("\t"))))
        fields = line.split("\t")
        if fields[0] == "GW_balance":
            out["groundwater"] = float(fields[1])
        elif fields[0] == "GW_lateral":
            out["lateral"] = float(fields[1])
        elif fields[0] in ("concentration", "channels") and len(fields) == 6:
            out[fields[0]] = dict(zip(("in", "out", "dS", "residual"), map(float, fields[1:5])))
    for key in ("catchment", "columns", "transit", "concentration", "channels"):
        if key not in out:
            fail("%s has no %s row" % (path, key))
    return out


def sci(value, digits=2):
    """Exponent notation with the given significant digits, without the
    exponent's leading zero (-4.1e-8)."""
    text = "%.*e" % (digits - 1, value)
    return re.sub(r"e([+-])0*(\d)", r"e\1\2", text).replace("e+", "e")


def residual(value, p):
    """A residual as the README shows it: mm and share of P, two digits."""
    return "%s mm, %s of P" % (sci(value), sci(value / p))


def mm(value):
    return "%.3f" % value


def stores(c):
    return ("%+.3f (snow), %+.3f (interception), %+.3f (soil), %+.3f (surface)"
            % tuple(c[k] for k in ("dS_snow", "dS_interception", "dS_soil", "dS_surface")))


def balance_rows(b, p, rows):
    """The table's residual column of one run; None where the run has no such
    row (the groundwater module off)."""
    values = {"catchment": b["catchment"]["residual"], "columns": b["columns"]["residual"],
              "transit": b["transit"]["residual"], "groundwater": b.get("groundwater"),
              "lateral": b.get("lateral"), "concentration": b["concentration"]["residual"],
              "channels": b["channels"]["residual"]}
    return [None if values[k] is None else residual(values[k], p) for k, _ in rows]


BALANCE_ROWS = (
    ("catchment", "catchment: P - ET - Q - dS"),
    ("columns", "columns (snow, interception, soil with the aquifer, surface): P - ET - R - dS"),
    ("transit", "in transit (concentration and channels): R - Q - dS"),
    ("groundwater", "the groundwater layer's own balance"),
    ("lateral", "its lateral flow over the catchment, QB"),
    ("concentration", "concentration alone, through Qg of `surface_total_runoff.stat`"),
    ("channels", "channels alone, through the same Qg"))


def january_block(on_path, off_path):
    """The README's January 1990 figures from the two balances of the CTest
    case (groundwater module on and off)."""
    on, off = read_balance(on_path), read_balance(off_path)
    p = on["catchment"]["P"]
    c = on["catchment"]
    k = on["columns"]
    lines = [prose("January 1990 continued from the state file of 1 January (the CTest case,",
                   "surface routing on in both runs; P %s mm):" % mm(p)),
             "",
             "| balance, January 1990 | groundwater module on | off |",
             "|---|---|---|"]
    for (key, label), a, b in zip(BALANCE_ROWS, balance_rows(on, p, BALANCE_ROWS),
                                  balance_rows(off, off["catchment"]["P"], BALANCE_ROWS)):
        lines.append(" ".join(["|", label, "|", a or "", "|", b or "", "|"]).replace("  ", " "))
    lines += ["",
              prose("With the module on: ET %s, Q %s, R %s (direct runoff into the river cells"
                    % (mm(c["ET"]), mm(c["Q"]), mm(k["R"])),
                    "%s, exfiltration %s), stores %s," % (mm(k["QD"]), mm(k["GWEX"]), stores(c)),
                    "%+.3f (concentration) and %+.3f mm (channels)."
                    % (c["dS_concentration"], c["dS_channels"]))]
    return "\n".join(lines)


MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December")


def day_name(d):
    return "%d %s %d" % (d[2], MONTHS[d[1] - 1], d[0])


def flows(values):
    return "%s m³/s" % " and ".join("{:,.0f}".format(v) for v in values)


def floods(q, observed, days):
    """The two largest observed floods (a month apart at least), in the order
    of their days, each with the run's largest discharge within two days."""
    gauged = sorted((d for d in days if observed.get(d, -1.0) >= 0.0),
                    key=lambda d: -observed[d])
    index = {d: i for i, d in enumerate(days)}
    peaks = []
    for d in gauged:
        if all(abs(index[d] - index[e]) > 30 for e in peaks):
            peaks.append(d)
        if len(peaks) == 2:
            break
    out = []
    for d in sorted(peaks):
        near = days[max(0, index[d] - 2):index[d] + 3]
        s = max(near, key=lambda e: q[e])
        out.append((d, observed[d], q[s], index[s] - index[d]))
    return out


def lag(shift):
    if shift == 0:
        return "on the same day"
    return "%s day%s %s" % ({1: "a", 2: "two"}.get(abs(shift), str(abs(shift))),
                          "" if abs(shift) == 1 else "s", "later" if shift > 0 else "earlier")


def threads_text(threads):
    """The threads of each process as the run's console gave them: (count,
    where from) or None when the console did not say."""
    if threads is None:
        return ("with the threads the program chose (without OMP_NUM_THREADS: the node's "
                "cores shared among its processes)")
    count, origin = threads
    return "%d thread%s each (%s)" % (count, "" if count == 1 else "s", origin)


def fit_block(date, wall, processes, threads, n, nse, lnse, volume, q, observed, days, groups,
              stores):
    """The five-year run's fit, floods, low flows and yearly balance bars;
    threads as threads_text takes them."""
    peaks = floods(q, observed, days)
    summer_sim, summer_obs = [], []
    for year in sorted(set(d[0] for d in days)):
        summer = [d for d in days if d[0] == year and 6 <= d[1] <= 10]
        summer_sim.append(min(q[d] for d in summer))
        gauged = [observed[d] for d in summer if observed.get(d, -1.0) >= 0.0]
        if gauged:
            summer_obs.append(min(gauged))
    bars = list(zip(*[g[1] for g in groups]))

    def four(values):
        values = ["%.0f" % v for v in values]
        return ", ".join(values[:-1]) + " and " + values[-1]

    return "\n".join([
        prose("Written by `run.sh` (`results.py`) from its run of %s: the five-year run took %s s"
              % (date, "{:,.1f}".format(float(wall)) if wall != "?" else "?"),
              "under `mpiexec -n %s`, %s; the" % (processes, threads_text(threads)),
              "time depends on the machine and its load. Daily discharge at the outlet, %d-%d"
              % (days[0][0], days[-1][0]), "(%d days):" % n),
        "",
        "| measure | this run | aim |",
        "|---|---|---|",
        "| Nash-Sutcliffe efficiency | %.3f | at least 0.6 |" % nse,
        "| the same on logarithms | %.3f | |" % lnse,
        "| volume error (simulated - observed) / observed | %.1f %% | within ±15 %% |"
        % (100.0 * volume),
        "",
        prose("`fit.txt`: %.4f, %.4f and %+.2f %%." % (nse, lnse, 100.0 * volume),
              "The largest observed floods, %s, reach %s in the run;"
              % (" and ".join("{:,.0f} m³/s on {}".format(o, day_name(d)) for d, o, _, _ in peaks),
                 " and ".join("{:,.0f} m³/s {}".format(s, lag(shift))
                              for _, _, s, shift in peaks)),
              "the summers' lowest flows (June to October, the lower panel) fall to %.1f to"
              % min(summer_sim),
              "%.1f m³/s where %.0f to %.0f m³/s were observed." % (
                  max(summer_sim), min(summer_obs), max(summer_obs)),
              "The four years' water-balance bars (`water_balance.svg`) give P %s mm, ET %s mm,"
              % (four(bars[0]), four(bars[1])),
              "Q %s mm and dS %s mm: together %.2f mm, the stores' change of"
              % (four(bars[2]), four(bars[4]), math.fsum(bars[4])),
              "`water_balance.txt` %.2f mm." % stores)])


def balance_block(path):
    """The five-year run's balance over 1990-1993 from its water_balance.txt."""
    b = read_balance(path)
    c, k = b["catchment"], b["columns"]
    p = c["P"]
    parts = [("catchment", "catchment: P - ET - Q - dS", c["residual"]),
             ("columns", BALANCE_ROWS[1][1], k["residual"]),
             ("transit", BALANCE_ROWS[2][1], b["transit"]["residual"]),
             ("groundwater", BALANCE_ROWS[3][1], b.get("groundwater")),
             ("lateral", BALANCE_ROWS[4][1], b.get("lateral")),
             ("concentration", BALANCE_ROWS[5][1], b["concentration"]["residual"]),
             ("channels", BALANCE_ROWS[6][1], b["channels"]["residual"])]
    parts = [x for x in parts if x[2] is not None]
    worst = max(abs(v) for _, _, v in parts) / p
    lines = [prose("The water balance over 1990-1993 (`run/results/water_balance.txt` of this",
                   "run, mm over the catchment): P %s, ET %s, Q at the outlet %s;"
                   % (mm(p), mm(c["ET"]), mm(c["Q"])),
                   "stores %+.3f (snow), %+.3f (interception), %+.3f (soil with the aquifer),"
                   % (c["dS_snow"], c["dS_interception"], c["dS_soil"]),
                   "%+.3f (the water on the surface), %+.3f (runoff concentration, surface"
                   % (c["dS_surface"], c["dS_concentration"]),
                   "routing's flow-time zones and linear storages) and %+.3f (channels);"
                   % c["dS_channels"],
                   "residual %s. Each part:" % residual(c["residual"], p)),
             "",
             "| balance, 1990-1993 | residual (mm) | of P |",
             "|---|---|---|"]
    lines += ["| %s | %s | %s |" % (label, sci(v), sci(v / p, 3)) for _, label, v in parts]
    lines += ["",
              prose("R, the runoff that leaves the columns, is %s mm: direct runoff into the"
                    % mm(k["R"]),
                    "river cells %s, interflow %s, exfiltration of the groundwater into the river"
                    % (mm(k["QD"]), mm(k["QI"])),
                    "cells %s." % mm(k["GWEX"]),
                    "Every part, and the catchment, closes within 1e-9 of P." if worst < 1e-9 else
                    "The largest residual is %s of P." % sci(worst))]
    return "\n".join(lines)


def main(argv):
    readme = README
    if "--readme" in argv:
        i = argv.index("--readme")
        readme = argv[i + 1]
        del argv[i:i + 2]
    write = "--write" in argv
    argv = [a for a in argv if a != "--write"]
    if argv == ["--check-well-formed"]:
        with open(readme) as f:
            names = sorted(blocks(f.read()))
        missing = sorted(set(QUOTED) - set(names))
        if missing:
            fail("%s lacks the blocks %s" % (readme, " ".join(missing)))
        print("%s: blocks %s well-formed" % (readme, " ".join(names)))
        return
    if len(argv) == 2 and argv[0] == "five_year":
        five_year(argv[1], readme, write)
        return
    if len(argv) != 3 or argv[0] != "water_balance":
        sys.stderr.write(__doc__)
        sys.exit(2)
    body = january_block(argv[1], argv[2])
    if write:
        changed = replace_block(readme, "water_balance", body)
        print("%s: block water_balance %s" % (readme, "rewritten" if changed else "unchanged"))
        return
    if block_text(readme, "water_balance") != body:
        sys.stderr.write("the README's January 1990 figures differ from this run's:\n%s\n" % body)
        fail("%s: block water_balance is stale; regenerate it with "
             "UPDATE_README_FIGURES=1 ctest --test-dir build -R upper_moselle_water_balance" % readme)
    print("%s: block water_balance matches the run" % readme)


if __name__ == "__main__":
    main(sys.argv[1:])
