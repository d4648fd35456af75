#!/usr/bin/env python3
"""The progress lines of the upper Moselle's run.sh: progress.py follows a
console file as the run writes it and prints one line per simulated month,
with the share of the run's days, the elapsed time and the time left (at the
pace of the simulated days, the set-up not counted). It reads the period of
control files as the model does ("$set" symbols, "#" comments, "//" joins,
blank lines, a number running into text, two-digit years) and names what the
model does not read either; its copy of a control file equals the model's own.

    run_progress_test.py EXAMPLE_FOLDER WORK_FOLDER [TAVRO MPIEXEC]
"""

import contextlib
import datetime
import io
import os
import re
import shutil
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


# [model_time] as a user writes it, and the first and last day the model takes
# from it (worked out by hand), or the text of a refusal.
PERIOD = ("[model_time]\n0 starting hour\n1 starting day\n2 starting month\n1990 starting year\n"
          "0 end hour\n10 end day\n3 end month\n1990 end year\n")
FEB_TO_MAR = (datetime.date(1990, 2, 1), datetime.date(1990, 3, 10))
MODEL_TIME_CASES = (
    ("as the page writes it", PERIOD, FEB_TO_MAR),
    ("years by a symbol defined below its use",
     PERIOD.replace("1990 ", "$year ") + "$set $year = 1990\n", FEB_TO_MAR),
    ("a symbol whose value uses one above it, and a note cut from the value",
     "$set $century = 19\n$set $year = $century//90#note\n" + PERIOD.replace("1990 ", "$year "),
     FEB_TO_MAR),
    ("the first of two definitions of a name",
     "$set $y = 1990\n$set $y = 1991\n" + PERIOD.replace("1990 end", "$y end"), FEB_TO_MAR),
    ("comment lines, notes and a key with a note",
     "# the period of the run\n" + PERIOD.replace("[model_time]\n", "[model_time] # period\n# hours"
                                                  " first\n").replace("\n3 end", " # day\n3 end"),
     FEB_TO_MAR),
    ("a day written with a letter after it, and blank lines",
     PERIOD.replace("10 end day", "\n\n10B end day").replace("\n1 starting", "\n\n1 starting"),
     FEB_TO_MAR),
    ("values across lines, two on one line (the second a label)",
     PERIOD.replace("0 starting hour\n1 starting day", "0\n1 2 starting day, not month"),
     FEB_TO_MAR),
    ("two-digit years, a \"//\" joining a value",
     PERIOD.replace("1990 starting", "89 starting").replace("1990 end", "19//91 end"),
     (datetime.date(1989, 2, 1), datetime.date(1991, 3, 10))),
    ("a section key inside a line is no key", "x [model_time]\n" + PERIOD, FEB_TO_MAR),
    ("an undefined symbol", PERIOD.replace("1990 end", "$end end"),
     "line 12: undefined symbol $end"),
    ("no section", PERIOD.replace("[model_time]", "[model-time]"),
     "no section [model_time] (the first word of a line)"),
    ("a section key only after a comment mark", PERIOD.replace("[model_time]", "#[model_time]"),
     "no section [model_time] (the first word of a line)"),
    ("a word for a value", PERIOD.replace("1 starting day", "first starting day"),
     "starting day: no whole number at \"first starting day\""),
    ("a day the calendar does not have", PERIOD.replace("10 end day", "31 end day").replace(
        "3 end month", "2 end month"), "[model_time]: day is out of range for month"),
    ("an end before the start", PERIOD.replace("1990 end", "1989 end"),
     "[model_time]: the end 1989-03-10 lies before the start 1990-02-01"),
)


def check_model_time(example, script, work):
    """Each case of MODEL_TIME_CASES read by progress.py's reader (in this
    process: a process per case would cost most of the test's time): the
    first and last day, or a refusal that names the file and the cause with
    status 1. One case as a user runs it: its first console line names the
    month and the run's days."""
    sys.path.insert(0, example)
    import progress
    path = os.path.join(work, "case.ctl")
    for name, text, expected in MODEL_TIME_CASES:
        with open(path, "w") as f:
            f.write("[output_interval]\n1 hour divisor\n\n" + text + "\n[next]\n")
        try:
            got = progress.model_time(path)
        except SystemExit as e:
            got = e.code
        except Exception as e:  # noqa: BLE001 - a traceback is the failure looked for
            got = "a traceback: %r" % e
        if isinstance(expected, str):
            expected = "progress.py: %s: %s; the model stops on it as well (see its log)" % (
                path, expected)
        if got != expected:
            fail("%s: %r, expected %r" % (name, got, expected))
    name, text, (first, last) = MODEL_TIME_CASES[2]
    with open(path, "w") as f:
        f.write(text)
    console = os.path.join(work, "case_console.txt")
    with open(console, "w") as f:
        f.write(progress_line("snow_model", first))
    done = subprocess.run([sys.executable, script, path, console, "-", "run"],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0 or not done.stdout.startswith("run: %04d-%02d simulated, day 1 of %d "
                                                          % (first.year, first.month,
                                                             (last - first).days + 1)):
        fail("%s, run as a user does: status %d, %r %r" % (name, done.returncode, done.stdout,
                                                          done.stderr))


def check_model_copy(example, work, tavro, mpiexec):
    """The control file as progress.py reads it equals the copy that the model
    writes of it (NAME_0.$$$) before it reads a section, with every rule of that
    copy at work: an editor's byte-order mark, symbols, notes, joins, an
    indented definition kept, a no-break space inside a word."""
    sys.path.insert(0, example)
    import progress
    text = ("\ufeff# a note line\n$set $root = /tmp/\n $set $kept = 1\n[model_time] # a note\n"
            "$root//file.txt $kept\n1990#9 a value before its note\n\n$set $late = 7 # late\n"
            "a;$late;b\n$late//x $late; //\nx\u00a0$late\n")
    folder = os.path.join(work, "copy")
    os.makedirs(folder)
    with open(os.path.join(folder, "copy.ctl"), "w", encoding="utf-8") as f:
        f.write(text)
    text = text.encode("utf-8").decode("latin-1")  # as progress.py reads a file
    subprocess.run([mpiexec, "-n", "1", os.path.abspath(tavro), "copy.ctl"], cwd=folder,
                   capture_output=True, timeout=60)
    try:
        with open(os.path.join(folder, "copy.ctl_0.$$$"), encoding="latin-1") as f:
            copy = f.read()
    except OSError:
        fail("the model wrote no copy of copy.ctl")
    try:
        read = progress.substituted(text)
    except progress.ControlFileError as e:
        read = "refused: %s" % e
    if read != copy:
        fail("progress.py reads %r, the model's copy is %r" % (read, copy))


# The first estimate of the time left: a set-up of SETUP seconds, then PACE
# seconds per day from the first day on; the line of the first month comes
# when the next month's first day begins. The days left at that pace, not at
# that of the set-up and the days together.
ESTIMATE_CASES = (  # first day, last day, set-up (s), pace (s per day)
    (datetime.date(1989, 1, 1), datetime.date(1989, 12, 31), 600.0, 2.0),
    (datetime.date(1989, 1, 31), datetime.date(1989, 3, 31), 3600.0, 10.0),
    (datetime.date(1990, 2, 10), datetime.date(1993, 12, 31), 0.0, 1.5),
)


def check_first_estimate(example):
    sys.path.insert(0, example)
    import progress
    for first, last, setup, pace in ESTIMATE_CASES:
        follower = progress.Progress("run", first, last, 0.0)
        day, printed = first, io.StringIO()
        with contextlib.redirect_stdout(printed):
            while day.month == first.month:
                follower.date(day, setup + (day - first).days * pace)
                day += datetime.timedelta(days=1)
            follower.date(day, setup + (day - first).days * pace)
        left = (last - day).days + 1
        m = re.search(r"about (\d+):(\d\d):(\d\d) left", printed.getvalue())
        got = None if not m else int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3))
        if got != round(left * pace):
            fail("first estimate from %s to %s after a set-up of %g s at %g s a day: %r, expected "
                 "%d s" % (first, last, setup, pace, printed.getvalue(), round(left * pace)))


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

    check_model_time(example, script, work)
    check_first_estimate(example)
    if len(sys.argv) > 4:
        check_model_copy(example, work, sys.argv[3], sys.argv[4])
    shutil.rmtree(work, ignore_errors=True)
    print("PASSED")


if __name__ == "__main__":
    main()
