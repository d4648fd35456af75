#!/usr/bin/env python3
"""Module folders that must reach other processes only through raster/parallel.

Usage: communication_only_through_parallel.py FOLDER...

Fails, listing file and line, when a C++ source or header under one of the
folders includes <mpi.h> or names anything of MPI's own (MPI_Bcast,
MPI_COMM_WORLD, MPI_Datatype, ...), in code or in comments: the collectives,
exchanges and gathers of src/raster/parallel/ are the one way modules talk
to each other, so that their order and their byte layout are decided in one
place. Names of the program's own that merely begin with "MPI" (MPIRank,
MPIGatherGrid) are not MPI's and pass.
"""

import pathlib
import re
import sys

FORBIDDEN = re.compile(r"\bMPI_\w*|#\s*include\s*[<\"]mpi\.h[>\"]")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def findings(folder: pathlib.Path):
    for path in sorted(folder.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = FORBIDDEN.search(line)
            if match:
                yield f"{path}:{number}: {match.group(0)}"


def main(folders):
    if not folders:
        print(__doc__, file=sys.stderr)
        return 2
    found = []
    for name in folders:
        folder = pathlib.Path(name)
        if not folder.is_dir():
            print(f"no such folder: {folder}", file=sys.stderr)
            return 2
        found.extend(findings(folder))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} use(s) of MPI outside raster/parallel", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
