"""A copy of a mode's inputs in steps shorter than a day, so that a check can
see what the model does inside a day: the soil and the surface routing cut a
day into internal steps whose states no daily file holds, while a run whose
step is one of those internal steps writes every one of them.

    sub_daily.py FROM TO MINUTES EXAMPLES [at-start]

FROM is the folder of the mode's run, TO a new folder, MINUTES a number of
minutes that divides a day: a whole number of hours (60, 120, 180, ...) or
a part of an hour (10, 15, 20, 30); EXAMPLES the folder of the example's
inputs, whose file names say which files of FROM are inputs (the mode's own
edits of them are kept); example.ctl and MpiSpeedFactor.dat are copied too,
nothing the run wrote.

Every data row of a station file and of the observed discharge (a row that
begins with a year) becomes one row per step of its day, each stamped with
its hour. The sums of a day (precipitation in mm, global radiation in
Wh/m2) are shared evenly among its steps, or with at-start given whole in
its first step and 0 in the others (as a daily step hands the surface
routing the day's water at its start); every other value (a mean, a
fraction, a discharge) is repeated. In example.ctl the step, every module's
time interval and the radiation's splittings follow the step, and the run
ends with the last step of its end day.

A date holds no minutes (the label tokens after the hour are read as
nothing) and the station files and the observed discharge refuse a date
that does not follow the one before: in steps below an hour the rows are
stamped with consecutive hours, one per step, from the run's start, and
the run's end moves with them. The run's clock then runs 60 / MINUTES
times too fast: what the model takes from the date (the sun's course, the
day of the year, the end of a day) is not that of the step; what a check
reads of it is the work of the steps themselves. The observed discharge is
left out there (the routing goes without the comparison, an INFO), as its
rows pair with the example's own dates. Exits 1 naming what it could not
convert.
"""
import datetime
import os
import re
import shutil
import sys

SUMS = ("precipitation", "global_radiation")  # file names whose values are a day's sum
OBSERVED = "observed.dat"  # the observed discharge, rows of the example's dates


class Clock:
    """The stamp of step k of a data row's day: its hour, or below an hour
    the hour that many steps after the run's start."""

    def __init__(self, minutes, start):
        self.minutes, self.start = minutes, start

    def stamp(self, words, k):
        if self.minutes >= 60:
            return words[:3] + ["%02d" % (k * self.minutes // 60)]
        day = datetime.datetime(int(words[0]), int(words[1]), int(words[2]))
        if day < self.start:
            return None
        t = self.start + datetime.timedelta(hours=(day - self.start).days * (1440 // self.minutes) + k)
        return ["%d" % t.year, "%02d" % t.month, "%02d" % t.day, "%02d" % t.hour]


def station_rows(text, minutes, share, clock):
    steps = 1440 // minutes
    out = []
    for line in text.split("\n"):
        words = line.split()
        if len(words) > 4 and re.fullmatch(r"\d{4}", words[0]):
            if int(words[3]) != 0:
                raise ValueError("a data row of hour %s, not a daily row: %s" % (words[3], line))
            for k in range(steps):
                values = words[4:]
                if share == "evenly":
                    values = [w if float(w) <= -999 else repr(float(w) / steps) for w in values]
                elif share == "at-start":
                    values = [w if float(w) <= -999 or k == 0 else "0" for w in values]
                date = clock.stamp(words, k)
                if date is not None:
                    out.append(" ".join(date + values))
        else:
            out.append(line)
    return "\n".join(out)


def model_time(lines):
    """The start (a datetime) and the indexes of the end's lines (hour, day,
    month, year) and their values in [model_time]."""
    values, where = {}, {}
    for key in ("starting", "end"):
        for unit in ("hour", "day", "month", "year"):
            found = [i for i, line in enumerate(lines) if re.fullmatch(r"-?\d+ %s %s" % (key, unit), line)]
            if len(found) != 1:
                raise ValueError("example.ctl has %d lines '%s %s'" % (len(found), key, unit))
            values[key, unit] = int(lines[found[0]].split()[0])
            where[key, unit] = found[0]
    start = datetime.datetime(values["starting", "year"], values["starting", "month"], values["starting", "day"],
                              values["starting", "hour"])
    end = datetime.datetime(values["end", "year"], values["end", "month"], values["end", "day"])
    return start, end, where


def control_file(text, minutes):
    steps = 1440 // minutes
    rules = [("1440 minutes from the time stamp of the data to the end of the step", "%d minutes" % minutes, 1),
             ("1440 time interval in minutes", "%d time interval in minutes" % minutes, None),
             ("24 number of splittings: sub-steps of a step", "%d number of splittings" % max(1, 24 // steps), 1)]
    if minutes >= 60:
        rules.append(("0 end hour", "%d end hour" % (24 - minutes // 60), 1))
    lines = text.split("\n")
    for old, new, expected in rules:
        found = [i for i, line in enumerate(lines) if line == old]
        if not found or expected is not None and len(found) != expected:
            raise ValueError("example.ctl has %d lines '%s'" % (len(found), old))
        for i in found:
            lines[i] = new
    start, end, where = model_time(lines)
    if minutes < 60:
        if start.hour != 0:
            raise ValueError("the run starts at hour %d, not at the start of a day" % start.hour)
        last = start + datetime.timedelta(hours=((end - start).days + 1) * steps - 1)
        for unit, value in (("hour", last.hour), ("day", last.day), ("month", last.month), ("year", last.year)):
            lines[where["end", unit]] = "%d end %s" % (value, unit)
    return "\n".join(lines), start


def main(source, target, minutes, examples, share):
    if minutes <= 0 or 1440 % minutes or minutes >= 1440 or minutes > 60 and minutes % 60:
        raise ValueError("%d minutes: whole hours that divide a day, below a day, or a part of an hour" % minutes)
    os.makedirs(target)
    text, start = control_file(open(os.path.join(source, "example.ctl")).read(), minutes)
    open(os.path.join(target, "example.ctl"), "w").write(text)
    inputs = [n for n in os.listdir(examples) if n.endswith((".asc", ".dat", ".section"))]
    if minutes < 60:
        inputs.remove(OBSERVED)
    for name in inputs + ["MpiSpeedFactor.dat"]:
        if os.path.exists(os.path.join(source, name)):
            shutil.copy(os.path.join(source, name), target)
    clock = Clock(minutes, start)
    for name in inputs:
        path = os.path.join(target, name)
        if name.endswith(".dat") and os.path.exists(path):
            text = open(path).read()
            open(path, "w").write(station_rows(text, minutes, share if name.startswith(SUMS) else "repeated", clock))


if __name__ == "__main__":
    try:
        if len(sys.argv) not in (5, 6) or len(sys.argv) == 6 and sys.argv[5] != "at-start":
            raise ValueError("usage: sub_daily.py FROM TO MINUTES EXAMPLES [at-start]")
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], "at-start" if len(sys.argv) == 6 else "evenly")
    except (ValueError, OSError) as error:
        sys.exit("sub_daily.py: %s" % error)
