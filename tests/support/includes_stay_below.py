#!/usr/bin/env python3
"""A folder whose code includes nothing of the layer above it.

Usage: includes_stay_below.py FOLDER --above PREFIX [--except PREFIX]...

Fails, listing file and line, when a C++ source or header under FOLDER
includes a project header whose path begins with PREFIX (say "module/")
unless it also begins with one of the --except prefixes (the folder's own,
"module/catalogue/"). The catalogue and the contract sit below the module
base: the base includes them, so an include the other way makes a cycle
that only the link order hides.
"""

import argparse
import pathlib
import re
import sys

from cpp_source import without_comments

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def findings(folder: pathlib.Path, above: str, exceptions):
    for path in sorted(folder.rglob("*")):
        if path.suffix not in SUFFIXES or not path.is_file():
            continue
        text = without_comments(path.read_text(encoding="utf-8", errors="replace"))
        for match in INCLUDE.finditer(text):
            header = match.group(1)
            if header.startswith(above) and not any(header.startswith(e) for e in exceptions):
                line = text.count("\n", 0, match.start()) + 1
                yield f"{path}:{line}: includes {header}"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--above", required=True)
    parser.add_argument("--except", dest="exceptions", action="append", default=[])
    args = parser.parse_args()
    if not args.folder.is_dir():
        print(f"no such folder: {args.folder}", file=sys.stderr)
        return 2
    found = list(findings(args.folder, args.above, args.exceptions))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) of {args.above} from below it", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
