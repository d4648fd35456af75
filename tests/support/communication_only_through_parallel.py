#!/usr/bin/env python3
"""Module folders that must reach other processes only through raster/parallel.

Usage: communication_only_through_parallel.py FOLDER... [--allow PATH]...
       communication_only_through_parallel.py --world FOLDER [--allow PATH]...

Fails, listing file and line, when a C++ source or header under one of the
folders includes <mpi.h> or names anything of MPI's own (MPI_Bcast,
MPI_COMM_WORLD, MPI_Datatype, ...), in code or in comments: the collectives,
exchanges and gathers of src/raster/parallel/ are the one way modules talk
to each other, so that their order and their byte layout are decided in one
place. Names of the program's own that merely begin with "MPI" (MPIRank,
MPIGatherGrid) are not MPI's and pass. The files and folders given with
--allow are skipped (a library whose one corner wraps MPI itself).

With --world, only the group of all processes is looked for: under each
--world folder it may be named in the files and folders given with --allow
alone (where the run starts and the decomposition's communicator is made);
everything else takes the communicator of the decomposition it works on.
"""

import argparse
import pathlib
import re
import sys

FORBIDDEN = re.compile(r"\bMPI_\w*|#\s*include\s*[<\"]mpi\.h[>\"]")
WORLD = re.compile(r"\bP?MPI_COMM_WORLD\b")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def sources(folder: pathlib.Path):
    for path in sorted(folder.rglob("*")):
        if path.suffix in SUFFIXES and path.is_file():
            yield path


def findings(folder: pathlib.Path, pattern, allowed=()):
    for path in sources(folder):
        resolved = path.resolve()
        if any(resolved == a or a in resolved.parents for a in allowed):
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, start=1):
            match = pattern.search(line)
            if match:
                yield f"{path}:{number}: {match.group(0)}"


def existing(names):
    paths = [pathlib.Path(name) for name in names]
    for path in paths:
        if not path.exists():
            print(f"no such file or folder: {path}", file=sys.stderr)
            return None
    return paths


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("folders", nargs="*")
    parser.add_argument("--world", action="append", default=[])
    parser.add_argument("--allow", action="append", default=[])
    args = parser.parse_args(argv)
    if not args.folders and not args.world:
        print(__doc__, file=sys.stderr)
        return 2
    folders, worlds, allowed = (existing(names) for names in (args.folders, args.world, args.allow))
    if folders is None or worlds is None or allowed is None:
        return 2
    if any(not folder.is_dir() for folder in folders + worlds):
        print("not a folder among: " + " ".join(map(str, folders + worlds)), file=sys.stderr)
        return 2
    allowed = [path.resolve() for path in allowed]
    found = []
    for folder in folders:
        found.extend(findings(folder, FORBIDDEN, allowed))
    for folder in worlds:
        found.extend(findings(folder, WORLD, allowed))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} use(s) of MPI outside raster/parallel or of the group of all "
              "processes outside where the run starts", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
