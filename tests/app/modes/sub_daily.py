"""A copy of a mode's inputs in steps shorter than a day, so that a check can
see what the model does inside a day: the soil and the surface routing cut a
day into internal steps whose states no daily file holds, while a run whose
step is one of those internal steps writes every one of them.

    sub_daily.py FROM TO MINUTES EXAMPLES

FROM is the folder of the mode's run, TO a new folder, MINUTES a whole
number of hours in minutes that divides a day (60, 120, 180, ...), EXAMPLES
the folder of the example's inputs, whose file names say which files of
FROM are inputs (the mode's own edits of them are kept); example.ctl and
MpiSpeedFactor.dat are copied too, nothing the run wrote.

Every data row of a station file and of the observed discharge (a row that
begins with a year) becomes one row per step of its day, each stamped with
its hour; the sums of a day (precipitation in mm, global radiation in Wh/m2)
are shared evenly among its steps, every other value (a mean, a fraction,
a discharge) is repeated. In example.ctl the step, every module's time
interval and the radiation's splittings follow the step, and the run ends
with the last step of its end day. Exits 1 naming what it could not convert.
"""
import os
import re
import shutil
import sys

SUMS = ("precipitation", "global_radiation")  # file names whose values are a day's sum


def station_rows(text, steps, share):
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
                out.append(" ".join(words[:3] + ["%02d" % (k * 24 // steps)] + values))
        else:
            out.append(line)
    return "\n".join(out)


def control_file(text, minutes):
    steps = 1440 // minutes
    rules = [("1440 minutes from the time stamp of the data to the end of the step", "%d minutes" % minutes, 1),
             ("1440 time interval in minutes", "%d time interval in minutes" % minutes, None),
             ("24 number of splittings: sub-steps of a step", "%d number of splittings" % max(1, 24 // steps), 1),
             ("0 end hour", "%d end hour" % (24 - minutes // 60), 1)]
    lines = text.split("\n")
    for old, new, expected in rules:
        found = [i for i, line in enumerate(lines) if line == old]
        if not found or expected is not None and len(found) != expected:
            raise ValueError("example.ctl has %d lines '%s'" % (len(found), old))
        for i in found:
            lines[i] = new
    return "\n".join(lines)


def main(source, target, minutes, examples):
    if minutes % 60 or 1440 % minutes or minutes >= 1440:
        raise ValueError("%d minutes: whole hours that divide a day, below a day" % minutes)
    os.makedirs(target)
    inputs = [n for n in os.listdir(examples) if n.endswith((".asc", ".dat", ".section"))]
    for name in inputs + ["MpiSpeedFactor.dat"]:
        if os.path.exists(os.path.join(source, name)):
            shutil.copy(os.path.join(source, name), target)
    steps = 1440 // minutes
    for name in inputs:
        path = os.path.join(target, name)
        if name.endswith(".dat") and os.path.exists(path):
            text = open(path).read()
            open(path, "w").write(station_rows(text, steps, name.startswith(SUMS)))
    text = open(os.path.join(source, "example.ctl")).read()
    open(os.path.join(target, "example.ctl"), "w").write(control_file(text, minutes))


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4])
    except (ValueError, OSError) as error:
        sys.exit("sub_daily.py: %s" % error)
