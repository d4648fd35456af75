"""Checks the grid files that writecodes wrote, against a reference run.

    writecode_files.py REFERENCE RUN NAME:CODE...

REFERENCE is a run of the same mode in which every grid NAME is written every
step with a date stamp (writecode 2, binary doubles); RUN the run whose
grids NAME carry the writecodes CODE. For each grid the files of RUN named
NAME.asc, NAME.asc.filled, NAME.min, NAME.max, NAME.sum, NAME.mit,
NAME_YYMM.DDs, NAME_YYMM.DDm, NAME_YY00.sum, NAME_YY00.mit, NAME_YYMM.sum,
NAME_YYMM.mit, NAME_YYYYMMDD.HHH and NAME_00YY_vegper.sum/.mit must be
exactly those that CODE writes, with the values the reference's step grids
give them: the grid itself at its moments (units digit), sums and means over
days, months, years and the run (tens), the minimum or maximum (hundreds) and
the sum or mean over the balance vegetation period (thousands). The moments
follow the steps' stamps: a step ends a day when its hour plus the step
length is 24, a month on the month's last day (February 28), a year on 31
December, the run with the last step. Prints what differs and exits 1.
"""
import datetime
import os
import re
import sys

from grid_files import finish, read_doubles

HEADER = 12
NODATA = -9999.0
MONTH_DAYS = [0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]


def read_grid(path):
    values = read_doubles(path)
    if values is None:
        raise ValueError(f"{path} is no binary double grid")
    return list(values[:HEADER]), list(values[HEADER:])


class Step:
    def __init__(self, stamp, name, hours):
        self.year, self.month, self.day, self.hour = stamp
        self.name = name
        self.end_of_day = self.hour + hours == 24
        self.end_of_month = self.end_of_day and self.day == MONTH_DAYS[self.month]
        self.end_of_year = self.end_of_day and self.day == 31 and self.month == 12
        self.end_of_run = False

    def stamp(self, grid):
        return f"{grid}_{self.year:04d}{self.month:02d}{self.day:02d}.{self.hour:03d}"


def reference_steps(reference, grid):
    pattern = re.compile(rf"^{re.escape(grid)}_(\d{{4}})(\d{{2}})(\d{{2}})\.(\d{{3}})$")
    found = sorted(
        (tuple(int(x) for x in m.groups()), name)
        for name in os.listdir(reference)
        if (m := pattern.match(name))
    )
    if len(found) < 2:
        raise ValueError(f"the reference run wrote {len(found)} step grids of {grid}")
    first = datetime.datetime(*found[0][0])
    second = datetime.datetime(*found[1][0])
    hours = int((second - first).total_seconds() // 3600)
    steps = [Step(stamp, os.path.join(reference, name), hours) for stamp, name in found]
    steps[-1].end_of_run = True
    return steps


def vegetation_days(reference):
    with open(os.path.join(reference, "example.ctl")) as f:
        text = f.read()
    reset = re.search(r"JDVegetationResetForBalance = (\d+);", text)
    write = re.search(r"JDVegetationWriteForBalance = (\d+);", text)
    return (int(reset.group(1)) if reset else 1), (int(write.group(1)) if write else 365)


def day_of_year(step):
    return sum(MONTH_DAYS[1:step.month]) + step.day


class Expected:
    """The files one grid's writecode writes: name -> (kind, payload)."""

    def __init__(self):
        self.files = {}

    def copy_of(self, name, step):
        self.files[name] = ("copy", step.name)

    def values(self, name, header, values):
        self.files[name] = ("values", (header, values))


def combine(grids, operation):
    out = list(grids[0])
    for grid in grids[1:]:
        out = [NODATA if a == NODATA else operation(a, b) for a, b in zip(out, grid)]
    return out


def expected_files(grid, code, steps, reset_day, write_day):
    units, tens, hundreds, thousands = code % 10, code // 10 % 10, code // 100 % 10, code // 1000
    out = Expected()
    plain = f"{grid}.asc"
    last = steps[-1]
    grids = [read_grid(step.name) for step in steps]
    header = grids[0][0][:6]

    # The grid itself.
    due = {1: lambda s: True, 4: lambda s: s.end_of_day, 5: lambda s: s.end_of_day,
           6: lambda s: s.end_of_month, 7: lambda s: s.end_of_year, 8: lambda s: True}
    if units in (1, 4):
        written = [s for s in steps if due[units](s)]
        if written:
            out.copy_of(plain, written[-1])
    elif units in (5, 6, 7):
        for s in steps:
            if due[units](s):
                out.copy_of(s.stamp(grid), s)
        out.copy_of(plain, last)
    elif units == 8:
        out.copy_of(plain + ".filled", last)
        out.copy_of(plain, last)

    # Period aggregates: the sum from the step after the period's last file.
    if tens:
        mean = tens >= 5
        period = (tens - 1) % 4 + 1
        complete = {1: lambda s: s.end_of_run, 2: lambda s: s.end_of_year,
                    3: lambda s: s.end_of_month, 4: lambda s: s.end_of_day}[period]
        start = 0
        for i, s in enumerate(steps):
            if not complete(s):
                continue
            values = [v for _, v in grids[start:i + 1]]
            total = [0.0] * len(values[0])
            for g in values:
                total = [t + v for t, v in zip(total, g)]
            count = i + 1 - start
            result = [NODATA if v == NODATA else (t / count if mean else t)
                      for t, v in zip(total, values[-1])]
            yy, ext = s.year % 100, "mit" if mean else "sum"
            name = {1: f"{grid}.{ext}", 2: f"{grid}_{yy:02d}00.{ext}",
                    3: f"{grid}_{yy:02d}{s.month:02d}.{ext}",
                    4: f"{grid}_{yy:02d}{s.month:02d}.{s.day:02d}{'m' if mean else 's'}"}[period]
            out.values(name, header, result)
            start = i + 1

    # Minimum and maximum over the run.
    if hundreds in (1, 3):
        out.values(f"{grid}.min", header, combine([v for _, v in grids], min))
    if hundreds in (2, 3):
        out.values(f"{grid}.max", header, combine([v for _, v in grids], max))

    # The balance vegetation period: the sum restarts with the closing step
    # of the reset day and is written with the closing step of the write day;
    # the mean divides by the steps counted in the period. When both days are
    # one, the period written holds that step, its mean divides by its steps
    # with that one, and the next period begins after it.
    if thousands in (1, 2):
        total, count = None, 0
        for s, (_, values) in zip(steps, grids):
            restarts = s.end_of_day and day_of_year(s) == reset_day
            written = s.end_of_day and day_of_year(s) == write_day
            if (restarts and not written) or total is None:
                total, count = [0.0 if v != NODATA else NODATA for v in values], 0
            total = [t if v == NODATA else t + v for t, v in zip(total, values)]
            count += 1
            if written:
                mean = thousands == 2
                result = [t if t == NODATA else (t / count if mean else t) for t in total]
                name = f"{grid}_{s.year % 100:04d}_vegper.{'mit' if mean else 'sum'}"
                out.values(name, header, result)
                if restarts:
                    total, count = [0.0 if v != NODATA else NODATA for v in values], 0
    return out


def written_files(run, grid):
    pattern = re.compile(
        rf"^{re.escape(grid)}(\.asc|\.asc\.filled|\.min|\.max|\.sum|\.mit|_\d{{4}}\.\d{{2}}[sm]"
        rf"|_\d{{4}}\.(sum|mit)|_\d{{8}}\.\d{{3}}(_\d{{3}})?|_\d{{4}}_vegper\.(sum|mit))$")
    return sorted(name for name in os.listdir(run) if pattern.match(name))


def compare(run, name, kind, payload):
    path = os.path.join(run, name)
    if kind == "copy":
        with open(path, "rb") as a, open(payload, "rb") as b:
            if a.read() != b.read():
                return f"{name} is not the grid of {os.path.basename(payload)}"
        return None
    header, values = payload
    got_header, got = read_grid(path)
    if got_header[:6] != header or len(got) != len(values):
        return f"{name}: another raster than the reference's"
    for i, (g, e) in enumerate(zip(got, values)):
        if g != e:
            return f"{name}: cell {i + 1} holds {g!r}, not {e!r}"
    return None


def main():
    reference, run = sys.argv[1], sys.argv[2]
    reset_day, write_day = vegetation_days(reference)
    failures = []
    for pair in sys.argv[3:]:
        grid, code = pair.split(":")
        try:
            steps = reference_steps(reference, grid)
            expected = expected_files(grid, int(code), steps, reset_day, write_day)
            got = written_files(run, grid)
        except (OSError, ValueError) as error:
            failures.append(f"{grid}: {error}")
            continue
        if got != sorted(expected.files):
            failures.append(f"{grid} (writecode {code}) wrote {' '.join(got) or 'nothing'}; "
                            f"expected {' '.join(sorted(expected.files))}")
            continue
        for name, (kind, payload) in sorted(expected.files.items()):
            try:
                problem = compare(run, name, kind, payload)
            except (OSError, ValueError) as error:
                problem = str(error)
            if problem:
                failures.append(f"{grid} (writecode {code}): {problem}")
    finish(failures)


if __name__ == "__main__":
    main()
