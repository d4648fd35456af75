#!/usr/bin/env python3
"""Follows a run's console file and prints one line per simulated month: the
month done, the share of the run's days, the time since the start and an
estimate of the time left (at the pace so far).

Usage: progress.py CONTROL_FILE CONSOLE_FILE PID LABEL
Reads the run's first and last day from the control file's [model_time]
section and the dates of the progress lines ("D.M.YYYY H. h (time of meteo
data)") of the console file while the process PID lives; PID "-" reads the
file once to its end. Python 3 standard library only.
"""

import datetime
import os
import re
import sys
import time

PROGRESS = re.compile(r"\s(\d{1,2})\.(\d{1,2})\.(\d{4}) \d+\. h \(time of meteo data\)")


def model_time(control):
    """The first and the last day of the run ([model_time]: start hour, day,
    month, year, then end hour, day, month, year; the first word of a line)."""
    with open(control, encoding="latin-1") as f:
        lines = f.read().split("\n")
    try:
        start = lines.index("[model_time]") + 1
    except ValueError:
        sys.exit("progress.py: %s has no [model_time] section" % control)
    values = [int(line.split()[0]) for line in lines[start:start + 8]]
    return datetime.date(values[3], values[2], values[1]), datetime.date(values[7], values[6],
                                                                       values[5])


def clock(seconds):
    seconds = int(round(seconds))
    return "%d:%02d:%02d" % (seconds // 3600, seconds % 3600 // 60, seconds % 60)


def alive(pid):
    if pid is None:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


class Progress:
    """The months seen so far and the line of each finished one."""

    def __init__(self, label, first, last, start_time):
        self.label, self.first, self.days = label, first, (last - first).days + 1
        self.start_time, self.month, self.latest = start_time, None, None

    def date(self, day, now):
        month = (day.year, day.month)
        if self.month is not None and month != self.month:
            self.report(self.latest, now)
        self.month, self.latest = month, day

    def report(self, day, now):
        done = (day - self.first).days + 1
        elapsed = now - self.start_time
        share = done / self.days
        left = elapsed / share - elapsed if share > 0 else 0.0
        print("%s: %04d-%02d simulated, day %d of %d (%.0f %%), elapsed %s, about %s left"
              % (self.label, day.year, day.month, done, self.days, 100.0 * share, clock(elapsed),
                 clock(left)), flush=True)

    def finish(self, now):
        if self.latest is not None:
            self.report(self.latest, now)


def follow(path, pid, progress):
    """Reads the console file as it grows, line by line, while the process lives."""
    while not os.path.exists(path) and alive(pid):
        time.sleep(0.5)
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8", errors="replace") as f:
        pending = ""
        while True:
            chunk = f.read()
            if chunk:
                pending += chunk
                *lines, pending = pending.split("\n")
                for line in lines:
                    m = PROGRESS.search(line)
                    if m:
                        day = datetime.date(int(m.group(3)), int(m.group(2)), int(m.group(1)))
                        progress.date(day, time.monotonic())
                continue
            if not alive(pid):
                break
            time.sleep(1.0)
    m = PROGRESS.search(pending)
    if m:
        progress.date(datetime.date(int(m.group(3)), int(m.group(2)), int(m.group(1))),
                      time.monotonic())
    progress.finish(time.monotonic())


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: progress.py CONTROL_FILE CONSOLE_FILE PID LABEL")
    control, console, pid, label = sys.argv[1:]
    first, last = model_time(control)
    progress = Progress(label, first, last, time.monotonic())
    follow(console, None if pid == "-" else int(pid), progress)


if __name__ == "__main__":
    main()
