"""A copy of a mode's inputs in steps shorter than a day, so that a check can
see what the model does inside a day: the soil and the surface routing cut a
day into internal steps whose states no daily file holds, while a run whose
step is one of those internal steps writes every one of them.

    sub_daily.py FROM TO MINUTES EXAMPLES

FROM is the folder of the mode's run, TO a new folder, MINUTES a number of
minutes that divides a day and is a whole number of hours (60, 120, 180,
...) or divides an hour (10, 15, 20, 30, ...), EXAMPLES
the folder of the example's inputs, whose file names say which files of
FROM are inputs (the mode's own edits of them are kept); example.ctl and
MpiSpeedFactor.dat are copied too, nothing the run wrote.

Every data row of a station file and of the observed discharge (a row that
begins with a year) becomes one row per step of its day, each stamped with
its hour. The rows carry no minutes: a date holds the hour alone, so the
steps of one hour share its stamp (the model takes them one row per step,
and names the files it writes of a repeated date with a running number
after the hour, velo_20120101.000_001). The observed discharge is the
exception: its reader pairs each row with the step's date and refuses a
repeated one, so below an hour the copy goes without it, and the routing
without the comparison (an INFO, nothing upstream of the routing moves).
The sums of a day (precipitation in mm, global radiation in Wh/m2)
are shared evenly among its steps, every other value (a mean, a fraction,
a discharge) is repeated. In example.ctl the step, every module's time
interval and the radiation's splittings follow the step, and the run ends
with the last step of its end day; in steps below an hour, with the first
step of its last hour (the run ends at the first row of its end date). Exits 1 naming what it could not convert.
"""
import os
import re
import shutil
import sys

SUMS = ("precipitation", "global_radiation")  # file names whose values are a day's sum
OBSERVED = "observed.dat"  # the observed discharge, one row of a date of its own per step


def station_rows(text, minutes, share):
    steps = 1440 // minutes
    out = []
    for line in text.split("\n"):
        words = line.split()
        if len(words) > 4 and re.fullmatch(r"\d{4}", words[0]):
            if int(words[3]) != 0:
                raise ValueError("a data row of hour %s, not a daily row: %s" % (words[3], line))
            for k in range(steps):
                values = words[4:]
                if share:
                    values = [w if float(w) <= -999 else repr(float(w) / steps) for w in values]
                out.append(" ".join(words[:3] + ["%02d" % (k * minutes // 60)] + values))
        else:
            out.append(line)
    return "\n".join(out)


def control_file(text, minutes):
    steps = 1440 // minutes
    rules = [("1440 minutes from the time stamp of the data to the end of the step", "%d minutes" % minutes, 1),
             ("1440 time interval in minutes", "%d time interval in minutes" % minutes, None),
             ("24 number of splittings: sub-steps of a step", "%d number of splittings" % max(1, 24 // steps), 1),
             ("0 end hour", "%d end hour" % ((1440 - minutes) // 60), 1)]
    lines = text.split("\n")
    for old, new, expected in rules:
        found = [i for i, line in enumerate(lines) if line == old]
        if not found or expected is not None and len(found) != expected:
            raise ValueError("example.ctl has %d lines '%s'" % (len(found), old))
        for i in found:
            lines[i] = new
    return "\n".join(lines)


def main(source, target, minutes, examples):
    if minutes <= 0 or (60 % minutes if minutes < 60 else minutes % 60 or 1440 % minutes or minutes >= 1440):
        raise ValueError("%d minutes: whole hours that divide a day, below a day, or a part of an hour" % minutes)
    os.makedirs(target)
    inputs = [n for n in os.listdir(examples) if n.endswith((".asc", ".dat", ".section"))]
    if minutes < 60:
        inputs.remove(OBSERVED)
    for name in inputs + ["MpiSpeedFactor.dat"]:
        if os.path.exists(os.path.join(source, name)):
            shutil.copy(os.path.join(source, name), target)
    for name in inputs:
        path = os.path.join(target, name)
        if name.endswith(".dat") and os.path.exists(path):
            text = open(path).read()
            open(path, "w").write(station_rows(text, minutes, name.startswith(SUMS)))
    text = open(os.path.join(source, "example.ctl")).read()
    open(os.path.join(target, "example.ctl"), "w").write(control_file(text, minutes))


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
    except (ValueError, OSError) as error:
        sys.exit("sub_daily.py: %s" % error)
