#!/usr/bin/env python3
"""A module registers the grids it produces only through its contract.

Usage: registrations_only_through_contract.py [--allow PATH]... FOLDER...

Fails, listing file and line, when code under the folders (comments left
out) registers a grid by hand: it calls AddGrid or takes a free registry
entry with FirstFreeIndex. Such a registration keeps its own index and its
own "no free grid" message, and declares no write, so the contract's check
cannot see who produces the grid. ModuleContract::Registers takes the free
entry, registers through the owning module, keeps the entry for the owner's
release and declares the write in one call.

--allow names a file (or a folder) that may register directly: the
contract's own files and the module base that it calls, and the set-up's
files that register the standard grids as the registry's owner.
"""

import argparse
import pathlib
import re
import sys

from cpp_source import without_comments

REGISTRATION = re.compile(r"\b(AddGrid|FirstFreeIndex)\s*\(")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def findings(path):
    text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
    for number, line in enumerate(text.splitlines(), start=1):
        for match in REGISTRATION.finditer(line):
            yield number, match.group(1)


def allowed(path, allow):
    resolved = path.resolve()
    return any(resolved == a or a in resolved.parents for a in allow)


def scan(folders, allow):
    found = []
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in SUFFIXES and not allowed(path, allow):
                found += [(path, n, name) for n, name in findings(path)]
    return found


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--allow", action="append", default=[])
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args(argv)
    allow = [pathlib.Path(a).resolve() for a in args.allow]
    missing = [a for a in allow if not a.exists()]
    if missing:
        print(f"allowed paths that do not exist: {', '.join(map(str, missing))}")
        return 1
    found = scan(args.folders, allow)
    for path, number, name in found:
        print(f"{path}:{number}: registration {name}(...) outside the module's contract")
    if found:
        print(f"{len(found)} registrations outside the contract; register through the module's "
              "ModuleContract (Declare().Registers(entry, GridRegistration{...})), which takes "
              "the free entry, keeps it for the release and declares the write")
        return 1
    print("every grid a module produces is registered through its contract")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
