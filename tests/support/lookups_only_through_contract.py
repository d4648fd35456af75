#!/usr/bin/env python3
"""A module reaches the grids others produce only through its contract.

Usage: lookups_only_through_contract.py FOLDER...

Fails, listing file and line, when code under the folders (comments left
out) calls one of the registry's look-ups by name or a module's own wrapper
of them: GetGridIndex, GetGridIndexOf3/4, FindGrid, Find, and functions
named Needed, Required, Optional..., Lookup.... Such a look-up finds a grid
without declaring the read, so the contract's check and the demand for
grids would not see it. The contract's reads (Reads, ReadsIfPresent,
ReadsWithNeighbours, ReadsNamed, ...) declare and return the grid in one
call.

It fails as well on a halo exchanged by hand (ExchangeHalo, ExchangeStackHalo,
BeginHalo and the index-based MPIExchange...Halo): a producer publishes what
it wrote through its contract (Publishes), which refreshes the halo when some
module declared a read with neighbours; a module's own fields go through
RefreshOwnHalo or BeginOwnHalo, which refuse another module's grid.
"""

import pathlib
import re
import sys

from cpp_source import without_comments

LOOKUP = re.compile(
    r"\b(GetGridIndex|GetGridIndexOf[34]|FindGrid|Find|Needed|Required|Optional\w*|Lookup\w*)\s*\(")
HALO = re.compile(
    r"\b(ExchangeHalo|ExchangeStackHalo|BeginHalo|MPIExchangeHalo|MPIExchangeStackHalo)\s*\(")
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def findings(path):
    text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
    for number, line in enumerate(text.splitlines(), start=1):
        for match in LOOKUP.finditer(line):
            yield number, match.group(1), "look-up"
        for match in HALO.finditer(line):
            yield number, match.group(1), "halo exchange"


def main(folders):
    found = []
    for folder in folders:
        for path in sorted(pathlib.Path(folder).rglob("*")):
            if path.suffix in SUFFIXES:
                found += [(path, n, name, kind) for n, name, kind in findings(path)]
    for path, number, name, kind in found:
        print(f"{path}:{number}: {kind} {name}(...) outside the module's contract")
    if found:
        print(f"{len(found)} look-ups or halo exchanges outside the contract; read through the "
              "module's ModuleContract (Declare().Reads(entry) and its kin), publish what it "
              "writes (Publishes), refresh its own fields with RefreshOwnHalo")
        return 1
    print("every shared grid is read, and its halo refreshed, through a module's contract")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
