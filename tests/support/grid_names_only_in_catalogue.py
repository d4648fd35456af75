#!/usr/bin/env python3
"""Shared grid names are written once, in the catalogue.

Usage: grid_names_only_in_catalogue.py CATALOGUE_HEADER FOLDER...

Fails, listing file and line, when a grid look-up or registration under one
of the folders (outside the catalogue's own folder) is passed a string
literal: GetGridIndex("..."), FindGrid("...", false), AddGrid(..., "...", ...),
Required(Concat("...", k)) and the like. Names come from the catalogue's
entries (kPrecipitation.Name) or its name functions instead. An empty
literal ("", no file name) passes.

Also fails when an entry declared in a header of the catalogue's folder is
missing from the list of all entries in CATALOGUE_HEADER, so that the checks
over that list see every entry.
"""

import pathlib
import re
import sys

from cpp_source import without_comments

# Functions that look a grid up by name or register one under a name: the
# registry's, the module base's, and the modules' own thin wrappers of them.
FUNCTIONS = [
    "GetGridIndex", "GetGridIndexOf3", "GetGridIndexOf4", "FindGrid", "Find",
    "Required", "RequiredGridData", "RegisteredData", "Optional", "OptionalMutable",
    "Lookup", "LookupMutable", "AddGrid", "Register", "RegisterNewGrid",
    "RegisterGrid", "FindOrCreateParameterGrid", "OptionalGrid", "OptionalOwnGrid",
    "Reads", "ReadsIfPresent", "ReadsRegistrySlot", "ReadsFirstRegistrySlotOf",
    "ProbesRegistrySlot", "Rewrites", "RewritesRegistrySlot", "Writes", "WritesNamed",
    "Declares", "DeclaresRewrite", "DeclaresWrite",
]
CALL = re.compile(r"\b(" + "|".join(FUNCTIONS) + r")\s*\(")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def arguments(text, start):
    """The argument text of the call whose '(' ends just before start."""
    depth, j = 1, start
    while j < len(text) and depth:
        if text[j] == '"':
            k = j + 1
            while k < len(text) and text[k] != '"':
                k += 2 if text[k] == "\\" else 1
            j = k
        elif text[j] == "(":
            depth += 1
        elif text[j] == ")":
            depth -= 1
        j += 1
    return text[start:j - 1]


def literal_names(path):
    text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
    for call in CALL.finditer(text):
        names = [s for s in LITERAL.findall(arguments(text, call.end())) if s]
        if names:
            line = text.count("\n", 0, call.start()) + 1
            yield f"{path}:{line}: {call.group(1)}({', '.join(map(repr, names))})"


def unlisted_entries(header):
    declared = []
    for path in sorted(header.parent.glob("*.h")):
        text = without_comments(path.read_text(encoding="utf-8"))
        declared += re.findall(r"inline\s+constexpr\s+GridEntry\s+(k\w+)\s*\{", text)
    text = without_comments(header.read_text(encoding="utf-8"))
    listed = re.search(r"kAllEntries\s*\{(.*?)\};", text, re.S)
    listed = set(re.findall(r"&\s*(k\w+)", listed.group(1))) if listed else set()
    for name in declared:
        if name not in listed:
            yield f"{header}: {name} is missing from kAllEntries"


def main(args):
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    header = pathlib.Path(args[0])
    if not header.is_file():
        print(f"no such file: {header}", file=sys.stderr)
        return 2
    catalogue = header.parent.resolve()
    found = list(unlisted_entries(header))
    for name in args[1:]:
        folder = pathlib.Path(name)
        if not folder.is_dir():
            print(f"no such folder: {folder}", file=sys.stderr)
            return 2
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            if catalogue in path.resolve().parents:
                continue
            found.extend(literal_names(path))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} grid name(s) written outside the catalogue", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
