#!/usr/bin/env python3
"""The example's first days on a machine that other work keeps busy.

Usage: shared_machine.py TAVRO [options]   (--help lists them)

Starts one busy loop per core of this process's affinity (a shell's empty
loop each), then runs the example catchment, cut to --days days, in turns:

  one     one run of one process with the defaults (no OMP_NUM_THREADS, no
          OMP_WAIT_POLICY), against the same run with OMP_NUM_THREADS=1;
  four    four such runs at once, against four at once of one thread each;
  np3     two runs of three processes at once with the defaults, against two
          at once with OMP_NUM_THREADS=1.

--groups names the groups to run (one,four by default).

Each pair runs --repeat times, A and B alternating, and the table gives the
median wall time of each side (the slowest run of a group that runs at once)
and the median of the ratios A/B pair by pair. The defaults hold up beside
other work when the ratios stay near 1 (1.5 at the most). With --idle no loop is started: the same pairs on an idle machine,
where the defaults should be the faster side. With --against OTHER_TAVRO the
B side is OTHER_TAVRO with the defaults instead of one thread: the defaults of
two builds side by side. The busy loops end with the script, whatever ends
it. Python 3 standard library only; writes below a temporary folder.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.normpath(os.path.join(HERE, "..", "examples"))
# The settings the defaults replace; none of them reaches the A side.
CHOSEN = ("OMP_NUM_THREADS", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT", "TAVRO_MPI_WAIT")


def fail(message):
    sys.stderr.write("shared_machine.py: FATAL: " + message + "\n")
    sys.exit(1)


def prepare(folder, days):
    """The example's inputs in folder, its control file cut to the days."""
    os.makedirs(folder)
    for name in os.listdir(EXAMPLES):
        if name.endswith((".asc", ".dat")):
            shutil.copy(os.path.join(EXAMPLES, name), folder)
    with open(os.path.join(folder, "MpiSpeedFactor.dat"), "w") as f:
        f.write("1.0\n")
    with open(os.path.join(EXAMPLES, "example.ctl")) as f:
        lines = f.read().split("\n")
    if lines.count("28 end day") != 1:
        fail("examples/example.ctl has no line '28 end day' to cut")
    lines[lines.index("28 end day")] = "%d end day" % days
    with open(os.path.join(folder, "example.ctl"), "w") as f:
        f.write("\n".join(lines))


class Side:
    """One side of a pair: a binary and what it sets in the environment."""

    def __init__(self, name, tavro, settings):
        self.name, self.tavro, self.settings = name, tavro, settings

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in CHOSEN}
        env.update(self.settings)
        return env


def run_group(side, runs, processes, work):
    """Starts runs runs of the example at once; returns the slowest's seconds."""
    started = []
    begin = time.perf_counter()
    for i in range(runs):
        folder = os.path.join(work, "%s_%d" % (side.name, i))
        shutil.rmtree(folder, ignore_errors=True)
        prepare(folder, ARGS.days)
        started.append(subprocess.Popen(
            ["mpiexec", "-n", str(processes), side.tavro, "example.ctl"], cwd=folder,
            env=side.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for process in started:
        if process.wait() != 0:
            fail("a run of %s ended with status %d (in %s)" % (side.name, process.returncode, work))
    return time.perf_counter() - begin


def compare(label, a, b, runs, processes, work):
    times_a, times_b, ratios = [], [], []
    run_group(a, runs, processes, work)  # warm-up, not counted
    for _ in range(ARGS.repeat):
        ta = run_group(a, runs, processes, work)
        tb = run_group(b, runs, processes, work)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
    print("%-6s %-28s %9.2f %9.2f %8.2f %8.2f %8.2f" % (
        label, "%d x -n %d" % (runs, processes), statistics.median(times_a),
        statistics.median(times_b), min(ratios), statistics.median(ratios), max(ratios)),
        flush=True)


def busy_loops(count):
    loops = []
    for cpu in sorted(os.sched_getaffinity(0))[:count]:
        loops.append(subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                      start_new_session=True))
        os.sched_setaffinity(loops[-1].pid, {cpu})
    return loops


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tavro", help="the program to measure")
    parser.add_argument("--days", type=int, default=3, help="days of the example (3)")
    parser.add_argument("--repeat", type=int, default=3, help="pairs counted per group (3)")
    parser.add_argument("--idle", action="store_true", help="start no busy loops")
    parser.add_argument("--groups", default="one,four",
                        help="of one, four, np3, comma-separated (one,four)")
    parser.add_argument("--against", metavar="OTHER_TAVRO",
                        help="B: this program with the defaults, instead of one thread")
    ARGS = parser.parse_args()
    if shutil.which("mpiexec") is None:
        fail("no mpiexec on the PATH")
    tavro = os.path.abspath(ARGS.tavro)
    a = Side("defaults", tavro, {})
    b = (Side("against", os.path.abspath(ARGS.against), {}) if ARGS.against
         else Side("one_thread", tavro, {"OMP_NUM_THREADS": "1"}))
    cores = len(os.sched_getaffinity(0))
    loops = [] if ARGS.idle else busy_loops(cores)

    def stop(*_):
        for loop in loops:
            try:
                os.killpg(loop.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        sys.exit(1)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    work = tempfile.mkdtemp(prefix="tavro_shared_machine_")
    try:
        print("%d cores, %s; %d days of the example; %d pairs a group; A: %s, B: %s" % (
            cores, "idle" if ARGS.idle else "%d busy loops" % len(loops), ARGS.days,
            ARGS.repeat, "the defaults", b.name if not ARGS.against else ARGS.against))
        print("%-6s %-28s %9s %9s %8s %8s %8s" % ("group", "runs at once", "A s", "B s",
                                                  "A/B min", "median", "max"))
        layouts = {"one": (1, 1), "four": (4, 1), "np3": (2, 3)}
        for group in ARGS.groups.split(","):
            if group not in layouts:
                fail("no group %s (one, four, np3)" % group)
            compare(group, a, b, *layouts[group], work)
    finally:
        for loop in loops:
            try:
                os.killpg(loop.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
