"""The MPI counts of a run: builds the counting library (mpi_counts.c), reads
what it wrote per process, and separates the set-up from the steps.

A run under the library writes mpi_counts_<rank>.json per process at
MPI_Finalize (calls and bytes by kind, and the process's system reads and
writes). The counts of one step are those of a run of N steps minus those of
a run of 1 step of the same layout, divided by N - 1: the set-up, the first
step's extra work (tables read once, the first output) and the end (the state
files, the closing of the files) are in both runs and cancel.

Python 3 standard library only; used by catchment_bench.py and its test.
"""

import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "mpi_counts.c")
LIBRARY = "libmpi_counts.so"
FOLDER_VARIABLE = "MPI_COUNTS_DIR"
FILE_KINDS = ("File_open", "File_close", "File_write", "File_read", "File_other")


def build(folder, compiler="mpicc"):
    """The counting library in folder, compiled when missing or older than its source."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, LIBRARY)
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(SOURCE):
        subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", target + ".new", SOURCE, "-ldl"],
                       check=True)
        os.replace(target + ".new", target)
    return target


def environment(base, library, folder):
    """The environment of a program whose MPI calls are counted into folder."""
    os.makedirs(folder, exist_ok=True)
    env = dict(base)
    env["LD_PRELOAD"] = library + (":" + base["LD_PRELOAD"] if base.get("LD_PRELOAD") else "")
    env[FOLDER_VARIABLE] = folder
    return env


def read(folder, processes):
    """The counts of every process, by rank."""
    found = []
    for rank in range(processes):
        path = os.path.join(folder, "mpi_counts_%d.json" % rank)
        try:
            with open(path) as f:
                found.append(json.load(f))
        except (OSError, ValueError) as e:
            raise RuntimeError("MPI counts of process %d not readable: %s" % (rank, e))
    return found


def collective_kinds(counts):
    """The kinds counted as collectives, in the library's order."""
    kinds = list(counts["calls"])
    return kinds[:kinds.index(counts["collectives_up_to"]) + 1]


def flat(counts):
    """Calls and bytes of one process as one dict of numbers (kind -> calls,
    kind bytes -> bytes, the system's counters by their names)."""
    values = {}
    for kind, (calls, moved) in counts["calls"].items():
        values[kind] = calls
        values[kind + " bytes"] = moved
    values.update(counts.get("system_io", {}))
    return values


def per_step(long_run, short_run, long_steps, short_steps):
    """Per process, what one step adds: (long - short) / (long_steps - short_steps)."""
    if len(long_run) != len(short_run) or long_steps <= short_steps:
        raise ValueError("runs of the same layout and of different lengths expected")
    steps = long_steps - short_steps
    result = []
    for a, b in zip(long_run, short_run):
        fa, fb = flat(a), flat(b)
        result.append({k: (fa[k] - fb.get(k, 0)) / steps for k in fa})
    return result


def step_and_setup(long_run, short_run, steps):
    """Per process: the counts of one step and of the set-up (the one-step run
    less one step), or None and the whole run's when there is no one-step run."""
    if short_run is None:
        return None, [flat(c) for c in long_run]
    per = per_step(long_run, short_run, steps, 1)
    setup = [{k: v - p[k] for k, v in flat(c).items()} for c, p in zip(short_run, per)]
    return per, setup


def layout_record(name, threads, steps, seconds_per_step, peak_mib, cells_per_process, long_run,
                  short_run):
    """What scale_model.py reads of one layout: its counts per step and
    set-up, its time per step, and per process the cells and peak memory."""
    per, setup = step_and_setup(long_run, short_run, steps)
    return {"name": name, "processes": len(long_run), "threads": threads, "steps": steps,
            "seconds_per_step": seconds_per_step, "peak_mib": peak_mib,
            "cells_per_process": cells_per_process,
            "collective_kinds": collective_kinds(long_run[0]),
            "per_step": per, "setup": setup}


def write_document(path, cells, cell_size_m, raster, start, layouts):
    """The counts file of a bench: the catchment and its layouts' records."""
    with open(path, "w") as f:
        json.dump({"cells": cells, "cell_size_m": cell_size_m, "raster_rows": raster[0],
                   "raster_cols": raster[1], "start": start, "layouts": layouts}, f, indent=1)


def summary(values, kinds):
    """The figures the bench prints of one process's flat counts."""
    return {
        "collectives": sum(values[k] for k in kinds),
        "collective bytes": sum(values[k + " bytes"] for k in kinds),
        "messages": values["Send"],
        "message bytes": values["Send bytes"],
        "file operations": sum(values[k] for k in FILE_KINDS),
        "file bytes written": values["File_write bytes"],
        "file bytes read": values["File_read bytes"],
        "files opened": values["File_open"],
        "system bytes written": values.get("wchar", 0),
    }
