#!/usr/bin/env python3
"""What the catchment bench's MPI counts predict beyond one machine.

Usage: scale_model.py COUNTS [--layout 8x1] [--processes 64,256,1024]
                             [--cells 10e6,50e6,200e6] [--cost-us US]
                             [assumptions, --help]

COUNTS is the mpi_counts.json that catchment_bench.py --count-mpi writes
beside its runs. From the layout measured (the most processes by default) it
takes per process and step the collectives, the point-to-point messages and
bytes, the files written and their bytes, the time per step, the cells per
process and the peak memory, and prints a Markdown table of the time per step,
the parallel efficiency and the memory of rank 0 and of the median process for
every number of processes and cells:

  time per step = compute + collectives + halo + files
  compute     = cells per process x cost per cell (the measured layout's time
                per step x its processes / the cells: the cost of a cell on a
                fully loaded node, its waits and imbalance included)
  collectives = collectives per step x latency(P), latency(P) = a x log2 P
                (--collective-us); plus the bytes of the busiest process's
                collectives / bandwidth, rank 0's growing with all the cells
                (it gathers whole grids), the others' with their own cells
  halo        = messages per step x the point-to-point latency + the bytes /
                bandwidth; strips of whole rows: the bytes grow with the row
                width, the square root of the cells, not with the processes;
                what rank 0 receives beyond the others is gathered from every
                process: its messages grow with the processes, its bytes with
                all the cells
  files       = the files written per step, each process adding its own cells
                to the header statistics as exact sums (--statistics-ns-per-
                cell; the one reduction that merges them is counted among the
                collectives), plus all the processes' bytes / the file
                system's bandwidth
  memory      = bytes per cell x cells per process, rank 0 with its extra
                over the median grown with all the cells
  set-up      = rank 0's hand-out of the set-up's grids beyond the median
                process: its messages (one per raster row and grid) grow with
                the rows, its bytes with the cells

--cost-us replaces the measured cost of a cell and step, e.g. by one measured
on an idle machine when the counted run shared its machine.

The catchment keeps its shape: a larger one has the measured share of valid
cells in a raster whose rows and columns grow with the square root. The
latencies and bandwidths are assumptions stated by the options, not
measurements of this machine.

Python 3 standard library only.
"""

import argparse
import json
import math
import statistics
import sys

MIB = 1024.0 * 1024.0
GIB = 1024.0 * MIB


def arguments():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("counts", help="mpi_counts.json of catchment_bench.py --count-mpi")
    p.add_argument("--layout", default="", help="the measured layout (default: most processes)")
    p.add_argument("--processes", default="64,256,1024")
    p.add_argument("--cells", default="10e6,50e6,200e6")
    p.add_argument("--collective-us", type=float, default=2.0,
                   help="latency of a small collective per doubling of the processes, µs "
                   "(default %(default)s: InfiniBand Allreduce of a few values, an assumption)")
    p.add_argument("--message-us", type=float, default=1.5,
                   help="latency of a point-to-point message, µs (default %(default)s)")
    p.add_argument("--network-gbs", type=float, default=10.0,
                   help="bandwidth of one process's link, GB/s (default %(default)s)")
    p.add_argument("--file-gbs", type=float, default=5.0,
                   help="bandwidth of the parallel file system for all processes, GB/s "
                   "(default %(default)s)")
    p.add_argument("--statistics-ns-per-cell", type=float, default=8.0,
                   help="time to add one cell to a file's header statistics as exact sums, "
                   "ns (default %(default)s: the three exact sums of a cell, measured here)")
    p.add_argument("--cost-us", type=float, default=0.0,
                   help="compute cost of a cell and step, µs (default: the measured layout's "
                   "time per step x its processes / its cells)")
    p.add_argument("--memory-gib", type=float, default=4.0,
                   help="memory a process may use, GiB (default %(default)s: 256 GB nodes "
                   "of 64 cores)")
    return p.parse_args()


def measured(data, name):
    layouts = data["layouts"]
    if not layouts:
        sys.exit("scale_model.py: no layout with counts in the file")
    chosen = [l for l in layouts if l["name"] == name] if name else \
        [max(layouts, key=lambda l: l["processes"])]
    if not chosen:
        sys.exit("scale_model.py: layout %s not in the file" % name)
    layout = chosen[0]
    if layout["per_step"] is None:
        sys.exit("scale_model.py: layout %s ran one step: run the bench with --steps 2 or more"
                 % layout["name"])
    return layout


class Measure:
    """The figures of one measured layout that the model scales."""

    def __init__(self, data, layout):
        self.cells = data["cells"]
        self.rows = data["raster_rows"]
        self.processes = layout["processes"]
        per = layout["per_step"]
        kinds = layout["collective_kinds"]
        median = sorted(range(self.processes), key=lambda r: layout["peak_mib"][r])[
            self.processes // 2]
        self.cost_per_cell = layout["seconds_per_step"] * self.processes / self.cells
        self.collectives = max(sum(v[k] for k in kinds) for v in per)
        self.rank0_collective_bytes = sum(per[0][k + " bytes"] for k in kinds)
        self.other_collective_bytes = max([sum(v[k + " bytes"] for k in kinds)
                                           for v in per[1:]] or [0.0])
        # Halo traffic: the other processes' sends and receives (at once, so
        # the larger sets the time). What rank 0 receives beyond them comes
        # from every process (gathers): one message from each, bytes of the
        # whole catchment.
        others = per[1:] or per
        self.messages = max(max(v["Send"], v["Recv"]) for v in others)
        self.message_bytes = max(max(v["Send bytes"], v["Recv bytes"]) for v in others)
        self.rank0_messages = max(0.0, per[0]["Recv"] - statistics.median(
            v["Recv"] for v in others))
        self.rank0_bytes = max(0.0, per[0]["Recv bytes"] - statistics.median(
            v["Recv bytes"] for v in others))
        self.files = max(v["File_open"] for v in per)
        self.file_bytes = sum(v["File_write bytes"] + v["File_read bytes"] for v in per)
        # The set-up: what rank 0 sends beyond the median process (the set-up's
        # grids it hands out a raster row at a time: messages grow with the
        # rows, bytes with the cells).
        setup = layout["setup"]
        self.setup_messages = max(0.0, setup[0]["Send"] - statistics.median(
            v["Send"] for v in setup))
        self.setup_bytes = max(0.0, setup[0]["Send bytes"] - statistics.median(
            v["Send bytes"] for v in setup))
        cells_median = layout["cells_per_process"][median] \
            if len(layout["cells_per_process"]) == self.processes else self.cells / self.processes
        self.median_mib = layout["peak_mib"][median]
        self.bytes_per_cell = self.median_mib * MIB / cells_median
        self.rank0_extra_per_cell = (layout["peak_mib"][0] - statistics.median(
            layout["peak_mib"])) * MIB / self.cells


def predict(m, a, processes, cells):
    """Seconds per step by part, efficiency, and memory of rank 0 and the median, GiB."""
    grow = cells / m.cells
    per_process = cells / processes
    compute = per_process * m.cost_per_cell
    latency = a.collective_us * 1e-6 * math.log2(processes)
    network = a.network_gbs * 1e9
    collectives = m.collectives * latency + max(m.rank0_collective_bytes * grow,
                                                m.other_collective_bytes * grow * m.processes
                                                / processes) / network
    gathered = m.rank0_messages * (processes - 1) / max(1, m.processes - 1)
    halo = (m.messages + gathered) * a.message_us * 1e-6 \
        + (m.message_bytes * math.sqrt(grow) + m.rank0_bytes * grow) / network
    files = m.files * per_process * a.statistics_ns_per_cell * 1e-9 \
        + m.file_bytes * grow / (a.file_gbs * 1e9)
    total = compute + collectives + halo + files
    median = m.bytes_per_cell * per_process / GIB
    rank0 = median + m.rank0_extra_per_cell * cells / GIB
    rows = m.rows * math.sqrt(grow) / processes
    return {"rows": rows, "compute": compute, "collectives": collectives, "halo": halo,
            "files": files,
            "total": total, "efficiency": compute / total, "rank0": rank0, "median": median}


def setup_seconds(m, a, cells):
    """Rank 0's hand-out of the set-up's grids: a message per raster row and
    grid (the rows grow with the square root of the cells), all the cells' bytes."""
    grow = cells / m.cells
    return m.setup_messages * math.sqrt(grow) * a.message_us * 1e-6 \
        + m.setup_bytes * grow / (a.network_gbs * 1e9)


def main():
    a = arguments()
    with open(a.counts) as f:
        data = json.load(f)
    layout = measured(data, a.layout)
    m = Measure(data, layout)
    if a.cost_us > 0:
        m.cost_per_cell = a.cost_us * 1e-6
    processes = [int(p) for p in a.processes.split(",")]
    cells = [float(c) for c in a.cells.split(",")]
    print("Measured: %s on %d cells: %.3f s per step; per process and step at most %.1f "
          "collectives, %.1f messages of %.2f MiB, %.1f files; rank 0's collectives %.2f MiB, "
          "its gathers %.1f messages of %.2f MiB; all processes' MPI-IO %.1f MiB; memory %.0f "
          "bytes per cell (the median process), rank 0's extra %.0f bytes per cell of the "
          "catchment. Cost of a cell and step: %.2f µs (%s)."
          % (layout["name"], m.cells, layout["seconds_per_step"], m.collectives, m.messages,
             m.message_bytes / MIB, m.files, m.rank0_collective_bytes / MIB, m.rank0_messages,
             m.rank0_bytes / MIB, m.file_bytes / MIB, m.bytes_per_cell, m.rank0_extra_per_cell,
             m.cost_per_cell * 1e6, "given" if a.cost_us > 0 else "measured"))
    print()
    print("| cells | processes | rows/process | compute s | collectives s | halo s | files s "
          "| per step s | efficiency | rank 0 GiB | median GiB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for n in cells:
        for p in processes:
            r = predict(m, a, p, n)
            over = " (over %g)" % a.memory_gib
            fits = "" if r["rank0"] <= a.memory_gib else over
            median_fits = "" if r["median"] <= a.memory_gib else over
            print("| %.0f M | %d | %.0f | %.3f | %.3f | %.3f | %.3f | %.3f | %.0f %% | %.1f%s "
                  "| %.2f%s |" % (n / 1e6, p, r["rows"], r["compute"], r["collectives"], r["halo"],
                                  r["files"], r["total"], 100.0 * r["efficiency"], r["rank0"], fits,
                                  r["median"], median_fits))
    print()
    print("Set-up: rank 0 sends %.0f messages of %.1f MiB beyond the median process; that hand-out "
          "takes %s, whatever the processes." % (m.setup_messages, m.setup_bytes / MIB, ", ".join(
              "%.1f s at %.0f M cells" % (setup_seconds(m, a, n), n / 1e6) for n in cells)))
    print()
    print("Assumptions: collective latency %.1f µs x log2 P, message latency %.1f µs, link %.0f "
          "GB/s, file system %.0f GB/s for all processes, %g ns per cell for a file's header "
          "statistics, %.0f GiB per process."
          % (a.collective_us, a.message_us, a.network_gbs, a.file_gbs, a.statistics_ns_per_cell,
             a.memory_gib))


if __name__ == "__main__":
    main()
