#!/usr/bin/env python3
"""The bench's MPI counting library on a program whose calls are known.

Usage: mpi_counts_test.py PROBE MPIEXEC WORK_FOLDER

Builds the library as the bench does, runs mpi_counts_probe under three
processes with 1 and with 4 rounds, and checks what the library wrote: the
collectives are the same on every process, and one round (the difference of
the two runs over 3 rounds, as the bench separates a step from the set-up)
holds exactly the calls and bytes the probe makes in its two wait modes, so a
call is counted once whether it comes in through MPI_ or through the
profiling interface or a non-blocking twin, and a collective of one process
counts apart from the collectives. Then scale_model.py reads the two
runs as a bench's counts file (a round as a step) and predicts from them.
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench", "catchment")
sys.path.insert(0, BENCH)
sys.dont_write_bytecode = True  # nothing written into the source tree
import mpi_counts  # noqa: E402

PROCESSES = 3
MODES = 2  # the probe runs its rounds polling and sleeping
DOUBLE, INT = 8, 4


def run(probe, mpiexec, library, work, rounds):
    folder = os.path.join(work, "rounds-%d" % rounds)
    shutil.rmtree(folder, ignore_errors=True)
    env = mpi_counts.environment(os.environ, library, folder)
    subprocess.run([mpiexec, "-n", str(PROCESSES), probe, str(rounds),
                    os.path.join(folder, "probe.bin")], env=env, check=True, timeout=120)
    return mpi_counts.read(folder, PROCESSES)


def expected_round(rank):
    """Calls and bytes of one round of the probe on one process, both modes."""
    last = PROCESSES - 1
    gathered = sum(r + 1 for r in range(PROCESSES)) if rank == 0 else rank + 1
    one = {
        "Allreduce": (1, DOUBLE), "One_process": (1, DOUBLE), "Bcast": (1, 10 * INT), "Gatherv": (1, gathered * DOUBLE),
        "Alltoall": (1, PROCESSES * INT),
        "Send": (1 + (rank == 0), 100 * DOUBLE + (16 * DOUBLE if rank == 0 else 0)),
        "Recv": (1 + (rank == last), 100 * DOUBLE + (16 * DOUBLE if rank == last else 0)),
        "File_write": (1, (rank + 1) * DOUBLE),
    }
    return {kind: (MODES * calls, MODES * moved) for kind, (calls, moved) in one.items()}


def check_model(failures, work, short, long):
    """scale_model.py on the probe's counts: 3,000 cells in 30 rows, 0.01 s a
    round, predicted for 64 processes on a million cells."""
    cells, seconds = 3000, 0.01
    path = os.path.join(work, "counts.json")
    record = mpi_counts.layout_record("%dx1" % PROCESSES, 1, 4, seconds, [100.0, 50.0, 50.0],
                                      [cells // PROCESSES] * PROCESSES, long, short)
    mpi_counts.write_document(path, cells, 100.0, (30, 100), "1989-01-01", [record])
    out = subprocess.run([sys.executable, os.path.join(BENCH, "scale_model.py"), path,
                          "--processes", "64", "--cells", "1e6"], capture_output=True,
                         text=True, check=True).stdout
    check(failures, "at most %.1f collectives" % (MODES * 4) in out,
          "scale_model.py does not report %d collectives per step:\n%s" % (MODES * 4, out))
    rows = [line.split("|")[1:-1] for line in out.splitlines()
            if re.match(r"\| 1 M \| 64 \|", line)]
    check(failures, len(rows) == 1, "no row for 1 M cells on 64 processes:\n%s" % out)
    if rows:
        compute = float(rows[0][3])
        expected = 1e6 / 64 * seconds * PROCESSES / cells
        check(failures, abs(compute - expected) < 1e-3,
              "compute %g s per step, expected %g" % (compute, expected))


def check(failures, condition, message):
    if not condition:
        failures.append(message)


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: mpi_counts_test.py PROBE MPIEXEC WORK_FOLDER\n")
        return 2
    probe, mpiexec, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    library = mpi_counts.build(os.path.join(work, "library"))
    short, long = run(probe, mpiexec, library, work, 1), run(probe, mpiexec, library, work, 4)
    failures = []
    kinds = mpi_counts.collective_kinds(long[0])
    check(failures, {"Allreduce", "Gatherv", "Barrier", "Comm_create"} <= set(kinds) and
          "One_process" not in kinds and "Send" not in kinds, "collective kinds %s" % kinds)
    for run_counts, rounds in ((short, 1), (long, 4)):
        check(failures, [c["rank"] for c in run_counts] == list(range(PROCESSES)),
              "ranks of the %d-round run: %s" % (rounds, [c["rank"] for c in run_counts]))
        for kind in kinds:
            seen = [c["calls"][kind][0] for c in run_counts]
            check(failures, len(set(seen)) == 1,
                  "%d rounds: %s calls differ between the processes: %s" % (rounds, kind, seen))
        for c in run_counts:
            for kind in ("File_open", "File_close"):
                check(failures, c["calls"][kind][0] == MODES,
                      "%d rounds, process %d: %d %s, expected %d"
                      % (rounds, c["rank"], c["calls"][kind][0], kind, MODES))
            check(failures, c["calls"]["Barrier"][0] >= MODES,
                  "%d rounds, process %d: %d barriers" % (rounds, c["rank"],
                                                          c["calls"]["Barrier"][0]))
            check(failures, c["system_io"].get("wchar", -1) >= 0,
                  "process %d: no system counters" % c["rank"])
    per_round = mpi_counts.per_step(long, short, 4, 1)
    for rank, values in enumerate(per_round):
        expected = expected_round(rank)
        for kind in list(long[0]["calls"]):
            calls, moved = expected.get(kind, (0, 0))
            check(failures, (values[kind], values[kind + " bytes"]) == (calls, moved),
                  "process %d, one round: %s %g calls of %g bytes, expected %d of %d"
                  % (rank, kind, values[kind], values[kind + " bytes"], calls, moved))
        figures = mpi_counts.summary(values, kinds)
        check(failures, figures["collectives"] == MODES * 4,
              "process %d: %g collectives per round" % (rank, figures["collectives"]))
    check_model(failures, work, short, long)
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
