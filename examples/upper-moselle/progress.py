#!/usr/bin/env python3
"""Follows a run's console file and prints one line per simulated month: the
month done, the share of the run's days, the time since the start and an
estimate of the time left (at the pace of the days simulated so far, the
set-up before the first day not counted).

Usage: progress.py CONTROL_FILE CONSOLE_FILE PID LABEL
Reads the run's first and last day from the control file's [model_time]
section as the model reads it ("$set" symbols replaced, "#" comments cut,
values across blank lines, a number followed by text taken as far as it is a
number) and the dates of the progress lines ("D.M.YYYY H. h (time of meteo
data)") of the console file while the process PID lives; PID "-" reads the
file once to its end. Python 3 standard library only.
"""

import datetime
import os
import re
import sys
import time

PROGRESS = re.compile(r"\s(\d{1,2})\.(\d{1,2})\.(\d{4}) \d+\. h \(time of meteo data\)")


# White space as the model's C library sees it (Python's own also counts Latin-1's
# no-break space and next-line characters, which the model takes as part of a word).
SPACE = " \t\n\v\f\r"
WORDS = re.compile("[^%s]+" % re.escape(SPACE))


class ControlFileError(Exception):
    """What in the control file the model does not read either."""


def cut_comment(line):
    """A line (with the blank put in front) cut at its first "#" behind that blank:
    a note behind white space takes it along, a value directly before "#" stays whole."""
    hash_at = line.find("#", 1)
    if hash_at < 0:
        return line
    return line[:hash_at - 1 if line[hash_at - 1] in SPACE else hash_at] + "\n"


def substitute(text, symbols, number, own=None):
    """text with every "$" name replaced by its symbol's value, leftmost first; a
    name runs to white space and is cut before "//" and ";"."""
    for _ in range(len(text) + 1000):
        at = text.find("$")
        if at < 0:
            return text
        name = WORDS.match(text, at).group(0).split("//")[0].split(";")[0]
        if name not in symbols:
            raise ControlFileError("line %d: undefined symbol %s%s" % (
                number, name, " (in its own value)" if name == own else ""))
        text = text[:at] + symbols[name] + text[at + len(name):]
    raise ControlFileError("line %d: symbols that cannot be resolved" % number)


def substituted(text):
    """The control file as the model reads it: its "$set" symbols defined (the
    first definition of a name holds; a value may use those above it), every
    line with its comment cut, its symbols replaced and its "//" deleted, and
    the definition lines that begin in the first column left out."""
    lines = re.findall(r"[^\n]*\n|[^\n]+$", text)
    # An editor's UTF-8 byte-order mark (read as Latin-1) is no part of the text.
    if lines and lines[0].startswith("\xef\xbb\xbf"):
        lines[0] = lines[0][3:]
    symbols = {}
    for number, line in enumerate(lines, start=1):
        if line.startswith("#") or "$set" not in line:
            continue
        words = WORDS.findall(line)
        if not words[0].startswith("$set"):
            continue
        if words[0] != "$set" or len(words) < 4 or not words[1].startswith("$"):
            raise ControlFileError("line %d: not a symbol definition \"$set $name = value\""
                                   % number)
        value = words[3]
        if value.find("#", 1) > 0:
            value = value[:value.find("#", 1)]
        if "$set" not in value:
            value = substitute(value, symbols, number, words[1]).replace("//", "")
        symbols.setdefault(words[1], value)
    copy = []
    for number, line in enumerate(lines, start=1):
        line = cut_comment(" " + line)
        if "$set" not in line:
            line = substitute(line, symbols, number)
            while "//" in line:
                line = line.replace("//", "")
        if not line.startswith(" $"):
            copy.append(line[1:])
    return "".join(copy)


class Reader:
    """Sections and positional values of a substituted control file as the model
    reads them: a section is the line whose first word is its key; a value is
    read as C's scanf reads it (blank lines skipped, a number ends at the first
    character that cannot go on with it), and the rest of its line is its label."""

    def __init__(self, text):
        self.text, self.at = text, 0

    def skip_space(self):
        while self.at < len(self.text) and self.text[self.at] in SPACE:
            self.at += 1

    def rest_of_line(self):
        end = self.text.find("\n", self.at)
        self.at = len(self.text) if end < 0 else end + 1

    def find(self, key):
        self.at = 0
        while True:
            self.skip_space()
            word = WORDS.match(self.text, self.at)
            if word is None:
                raise ControlFileError("no section %s (the first word of a line)" % key)
            self.at = word.end()
            self.rest_of_line()
            if word.group(0) == key:
                return

    def integer(self, label):
        self.skip_space()
        number = re.compile(r"[-+]?\d+").match(self.text, self.at)
        if number is None or not -2 ** 31 <= int(number.group(0)) < 2 ** 31:
            raise ControlFileError("%s: no whole number at \"%s\"" % (
                label, self.text[self.at:].split("\n")[0][:40]))
        self.at = number.end()
        self.rest_of_line()
        return int(number.group(0))


MODEL_TIME = ("starting hour", "starting day", "starting month", "starting year", "end hour",
              "end day", "end month", "end year")


def model_time(control):
    """The first and the last day of the run, read from [model_time] as the model
    reads it (start hour, day, month, year, then end hour, day, month, year; a
    year below 1000 counts from 1900); fails naming what the model does not read."""
    try:
        with open(control, encoding="latin-1") as f:
            reader = Reader(substituted(f.read()))
        reader.find("[model_time]")
        values = dict((label, reader.integer(label)) for label in MODEL_TIME)
        start_year, end_year = (values[k] + (1900 if values[k] < 1000 else 0)
                                for k in ("starting year", "end year"))
        try:
            first = datetime.date(start_year, values["starting month"], values["starting day"])
            last = datetime.date(end_year, values["end month"], values["end day"])
        except ValueError as e:
            raise ControlFileError("[model_time]: %s" % e)
        if last < first:
            raise ControlFileError("[model_time]: the end %s lies before the start %s"
                                   % (last, first))
    except OSError as e:
        sys.exit("progress.py: cannot read %s (%s)" % (control, e.strerror))
    except ControlFileError as e:
        sys.exit("progress.py: %s: %s; the model stops on it as well (see its log)" % (control, e))
    return first, last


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
    """The months seen so far and the line of each finished one. The time left
    goes at the pace of the simulated days alone: from the first progress line
    on, so that the set-up before it (reading the grids, building the modules)
    does not count as if it were model time."""

    def __init__(self, label, first, last, start_time):
        self.label, self.first, self.days = label, first, (last - first).days + 1
        self.start_time, self.month, self.latest = start_time, None, None
        self.first_seen = None  # the first day of a progress line, and when it came

    def date(self, day, now):
        if self.first_seen is None:
            self.first_seen = (day, now)
        month = (day.year, day.month)
        if self.month is not None and month != self.month:
            self.report(self.latest, now)
        self.month, self.latest = month, day

    def time_left(self, day, now):
        """The seconds the days after day take at the pace of the days from the
        first one seen to day (that day's line came when it began)."""
        seen_day, seen_at = self.first_seen
        simulated = (day - seen_day).days + 1
        remaining = self.days - ((day - self.first).days + 1)
        return max(0.0, (now - seen_at) / simulated * remaining) if simulated > 0 else 0.0

    def report(self, day, now):
        done = (day - self.first).days + 1
        elapsed = now - self.start_time
        print("%s: %04d-%02d simulated, day %d of %d (%.0f %%), elapsed %s, about %s left"
              % (self.label, day.year, day.month, done, self.days, 100.0 * done / self.days,
                 clock(elapsed), clock(self.time_left(day, now))), flush=True)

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
