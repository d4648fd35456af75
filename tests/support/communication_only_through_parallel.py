#!/usr/bin/env python3
"""Module folders that must reach other processes only through raster/parallel.

Usage: communication_only_through_parallel.py FOLDER... [--allow PATH]...
                                              [--allow-calls FILE=NAME,NAME...]...
       communication_only_through_parallel.py --world FOLDER [--allow PATH]...

Fails, listing file and line, when the code of a C++ source or header under
one of the folders includes <mpi.h> or names anything of MPI's own (MPI_Bcast,
MPI_COMM_WORLD, MPI_Datatype, ...): the collectives, exchanges and gathers of
src/raster/parallel/ are the one way modules talk to each other, so that their
order and their byte layout are decided in one place. Comments do not count:
a comment may say what the layer below does in MPI's words. Names of the
program's own that merely begin with "MPI" (MPIRank, MPIGatherGrid) are not
MPI's and pass. The files and folders given with --allow are skipped (a
library whose one corner wraps MPI itself); a file given with --allow-calls
may include <mpi.h> and name the listed names, and nothing else of MPI (the
program's start and end of MPI in its main).

With --world, only the group of all processes is looked for: under each
--world folder it may be named in the files and folders given with --allow
alone (where the run starts and the decomposition's communicator is made);
everything else takes the communicator of the decomposition it works on.
"""

import argparse
import pathlib
import re
import sys

from cpp_source import without_comments

FORBIDDEN = re.compile(r"\bMPI_\w*|#\s*include\s*[<\"]mpi\.h[>\"]")
WORLD = re.compile(r"\bP?MPI_COMM_WORLD\b")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def sources(folder: pathlib.Path):
    for path in sorted(folder.rglob("*")):
        if path.suffix in SUFFIXES and path.is_file():
            yield path


def findings(folder: pathlib.Path, pattern, allowed=(), allowed_calls=None):
    allowed_calls = allowed_calls or {}
    for path in sources(folder):
        resolved = path.resolve()
        if any(resolved == a or a in resolved.parents for a in allowed):
            continue
        names = allowed_calls.get(resolved, set())
        text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
        for number, line in enumerate(text.splitlines(), start=1):
            for match in pattern.finditer(line):
                name = match.group(0)
                if name in names or (names and name.startswith("#")):
                    continue
                yield f"{path}:{number}: {name}"
                break


def calls_allowed(specs):
    """FILE=NAME,NAME... each; None when a file does not exist."""
    allowed = {}
    for spec in specs:
        file_name, _, names = spec.partition("=")
        path = pathlib.Path(file_name)
        if not path.is_file() or not names:
            print(f"not FILE=NAME,...: {spec}", file=sys.stderr)
            return None
        allowed.setdefault(path.resolve(), set()).update(names.split(","))
    return allowed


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
    parser.add_argument("--allow-calls", action="append", default=[])
    args = parser.parse_args(argv)
    if not args.folders and not args.world:
        print(__doc__, file=sys.stderr)
        return 2
    folders, worlds, allowed = (existing(names) for names in (args.folders, args.world, args.allow))
    allowed_calls = calls_allowed(args.allow_calls)
    if folders is None or worlds is None or allowed is None or allowed_calls is None:
        return 2
    if any(not folder.is_dir() for folder in folders + worlds):
        print("not a folder among: " + " ".join(map(str, folders + worlds)), file=sys.stderr)
        return 2
    allowed = [path.resolve() for path in allowed]
    found = []
    for folder in folders:
        found.extend(findings(folder, FORBIDDEN, allowed, allowed_calls))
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
