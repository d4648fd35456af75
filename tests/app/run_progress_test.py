#!/usr/bin/env python3
"""The progress lines of the upper Moselle's run.sh: progress.py follows a
console file as the run writes it and prints one line per simulated month,
with the share of the run's days, the elapsed time and the time left.

    run_progress_test.py EXAMPLE_FOLDER WORK_FOLDER
"""

import datetime
import os
import re
import subprocess
import sys
import tempfile
import time


def fail(message):
    sys.stderr.write("FAILED: %s\n" % message)
    sys.exit(1)


def control(path, first, last):
    with open(path, "w") as f:
        f.write("[output_interval]\n1 hour divisor\n\n[model_time]\n0 starting hour\n"
                "%d starting day\n%d starting month\n%d starting year\n0 end hour\n"
                "%d end day\n%d end month\n%d end year\n\n[next]\n"
                % (first.day, first.month, first.year, last.day, last.month, last.year))


def progress_line(module, day):
    return "(mpi-rank  0) %20s %d.%d.%d 0. h (time of meteo data)\n" % (module, day.day, day.month,
                                                                       day.year)


def expect_months(output, first, days, months):
    """One line per month, in order, each with the last day of that month
    reached, its share of the run and a time left."""
    lines = [l for l in output.split("\n") if l]
    if len(lines) != len(months):
        fail("%d lines for %d months:\n%s" % (len(lines), len(months), output))
    for line, (label, last_day) in zip(lines, months):
        done = (last_day - first).days + 1
        m = re.fullmatch(r"run: %s simulated, day %d of %d \((\d+) %%\), elapsed "
                         r"\d+:\d\d:\d\d, about \d+:\d\d:\d\d left" % (label, done, days), line)
        if not m or int(m.group(1)) != round(100.0 * done / days):
            fail("unexpected line %r for %s (day %d of %d)" % (line, label, done, days))


def main():
    example, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    work = tempfile.mkdtemp(dir=work)
    script = os.path.join(example, "progress.py")
    first, last = datetime.date(1989, 1, 1), datetime.date(1989, 12, 31)
    control(os.path.join(work, "run.ctl"), first, last)
    days = [first + datetime.timedelta(days=i) for i in range(70)]  # to 11 March
    console = os.path.join(work, "console.txt")
    months = [("1989-01", datetime.date(1989, 1, 31)), ("1989-02", datetime.date(1989, 2, 28)),
              ("1989-03", datetime.date(1989, 3, 11))]

    # A finished run: the file read once; the last line without its line end.
    with open(console, "w") as f:
        f.write("(mpi-rank  0) banner\n")
        for day in days:
            for module in ("snow_model", "routing_model"):
                f.write(progress_line(module, day))
        f.write("(mpi-rank  0) the end.")
    done = subprocess.run([sys.executable, script, os.path.join(work, "run.ctl"), console, "-",
                           "run"], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        fail("progress.py failed: %s" % done.stderr)
    expect_months(done.stdout, first, 365, months)

    # A run under way: the console grows while the process lives, and the
    # follower ends with it.
    os.remove(console)
    holder = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"],
                              stdin=subprocess.PIPE)
    follower = subprocess.Popen([sys.executable, script, os.path.join(work, "run.ctl"), console,
                                 str(holder.pid), "run"], stdout=subprocess.PIPE, text=True)
    time.sleep(0.5)
    with open(console, "w") as f:
        for k, day in enumerate(days):
            f.write(progress_line("routing_model", day))
            if k % 20 == 0:
                f.flush()
                time.sleep(0.3)
    holder.stdin.close()
    holder.wait()
    output, _ = follower.communicate(timeout=60)
    expect_months(output, first, 365, months)
    print("PASSED")


if __name__ == "__main__":
    main()
