"""Checks that a run wrote binary float grids and stacks.

    float_files.py REFERENCE RUN

REFERENCE is a run with binary double grids (WriteDoubleGrids = 1), RUN the
same run with both grid switches 0. Every binary grid and stack of REFERENCE
(twelve header doubles, ncols and nrows first, then the values) must be in RUN
as floats: each value, header statistics included, the double rounded to the
nearest float. The state files of surface routing stay binary doubles (a
state is never rounded), byte for byte the reference's; the map of the owning
processes (MPIRegions_0) differs with the process count and is left out.
Prints what differs and exits 1; at least ten files must be compared.
"""
import os
import struct
import sys

from grid_files import finish, read_doubles


def main():
    reference, run = sys.argv[1], sys.argv[2]
    failures, compared = [], 0
    for name in sorted(os.listdir(reference)):
        path = os.path.join(reference, name)
        if not os.path.isfile(path):
            continue
        values = read_doubles(path)
        if values is None or name == "MPIRegions_0":
            continue
        compared += 1
        if name.startswith("soil_state.txt"):
            try:
                with open(os.path.join(run, name), "rb") as f, open(path, "rb") as g:
                    if f.read() != g.read():
                        failures.append(f"the state file {name} is not the double run's")
            except OSError:
                failures.append(f"no state file {name}")
            continue
        expected = struct.pack(f"<{len(values)}f", *values)
        try:
            with open(os.path.join(run, name), "rb") as f:
                got = f.read()
        except OSError:
            failures.append(f"no file {name}")
            continue
        if len(got) != len(expected):
            failures.append(f"{name} holds {len(got)} bytes, not the {len(expected)} of floats")
        elif got != expected:
            at = next(i for i in range(0, len(got), 4) if got[i:i + 4] != expected[i:i + 4]) // 4
            failures.append(f"{name}: value {at + 1} is {struct.unpack('<f', got[4 * at:4 * at + 4])[0]!r}, "
                            f"not the double {values[at]!r} as a float")
    if compared < 10:
        failures.append(f"only {compared} binary grids and stacks in the reference run")
    finish(failures)


if __name__ == "__main__":
    main()
