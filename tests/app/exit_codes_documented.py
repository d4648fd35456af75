#!/usr/bin/env python3
"""The README's table of exit codes against the codes the program defines.

Usage: exit_codes_documented.py SOURCE_DIR

Fails when a code that the sources in src/ and app/ can end a run with is
missing from the table, when the table lists a code that no source defines,
or when a program case in tests/app/ expects a code that the table lacks;
and when the table of what the shell sees of the codes above 255 misses one
of them, lists another, or gives a status other than the code modulo 256.

A code counts as defined by the sources when it is
- the value of an integer constant whose name ends in "ExitCode",
- the code argument of ThrowFatal(log, code, text), or the operand of
  "throw operand;": an integer literal, or a constant whose value the
  sources define (the last part of a qualified name), or
- one of the few codes below that reach the shell without either form.
"""

import pathlib
import re
import sys

# Codes that end a run without passing through an "...ExitCode" constant,
# ThrowFatal or a throw, with the reason.
INDIRECT_CODES = {
    # The shell's status of a process ended by SIGTERM (128 + 15); the
    # program also ends a run that it stops on SIGTERM with this code.
    143: "SIGTERM",
}
# Constants that the time loop returns as the run's status (the Ctrl-C
# dialogue's choices): named as statuses, not as exit codes.
STATUS_CONSTANTS = ("kCancelAfterPass", "kCancelNowStatus")

INTEGER_TYPE = r"(?:int|long|short|unsigned|std::u?int(?:8|16|32|64)_t)"
CONSTANT = re.compile(r"constexpr\s+" + INTEGER_TYPE + r"\s+(\w+)\s*=\s*(\d+)\s*;")
THROW_FATAL = re.compile(r"\bThrowFatal\s*\(\s*[^,;()]+(?:\([^()]*\))?\s*,\s*([\w:.>-]+)\s*,")
THROW = re.compile(r"\bthrow\s+([\w:.>-]+)\s*;")


def without_comments_and_strings(text):
    """The source with comments removed and string and character literals
    emptied, so that neither can pose as code."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def last_name(expression):
    return re.split(r"::|\.|->", expression)[-1]


def defined_codes(root):
    """{code: [where it comes from]} over the sources of src/ and app/."""
    sources = {}
    for folder in ("src", "app"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                sources[path.relative_to(root)] = without_comments_and_strings(path.read_text())
    constants = {}
    for text in sources.values():
        for name, value in CONSTANT.findall(text):
            constants.setdefault(name, set()).add(int(value))

    codes = {}

    def add(code, origin):
        codes.setdefault(code, []).append(origin)

    for name, values in constants.items():
        if name.endswith("ExitCode") or name in STATUS_CONSTANTS:
            for value in values:
                add(value, name)
    for path, text in sources.items():
        for pattern in (THROW_FATAL, THROW):
            for expression in pattern.findall(text):
                name = last_name(expression)
                if name.isdigit():
                    add(int(name), f"{path}: {expression}")
                for value in constants.get(name, ()):
                    add(value, f"{path}: {name}")
    for code, reason in INDIRECT_CODES.items():
        add(code, reason)
    return codes


def table_codes(readme):
    """{code: line} of the first table after the heading that names exit codes;
    its first cell lists the codes of a row, separated by commas."""
    lines = readme.read_text().splitlines()
    heading = next((i for i, line in enumerate(lines)
                    if re.match(r"#+ .*\b[Ee]xit (codes|status)", line)), None)
    if heading is None:
        raise SystemExit(f"{readme}: no heading that names exit codes")
    rows = []
    for i in range(heading + 1, len(lines)):
        if lines[i].startswith("#"):
            break
        if lines[i].startswith("|"):
            rows.append((i + 1, lines[i]))
        elif rows:
            break
    if len(rows) < 3:
        raise SystemExit(f"{readme}: no table of exit codes after line {heading + 1}")
    codes = {}
    for number, row in rows[2:]:  # after the header and its rule
        cell = row.split("|")[1].strip()
        if not re.fullmatch(r"\d+(\s*,\s*\d+)*", cell):
            raise SystemExit(f"{readme}:{number}: the first cell is not a list of codes: {cell!r}")
        for code in re.findall(r"\d+", cell):
            if int(code) in codes:
                raise SystemExit(f"{readme}:{number}: code {code} also on line {codes[int(code)]}")
            codes[int(code)] = number
    return codes


SHELL_TABLE_INTRO = "What the shell sees of the codes above 255"


def shell_table(readme):
    """{code: (status, line)} of the table after the line that begins with
    SHELL_TABLE_INTRO: the status the shell sees, then the codes."""
    lines = readme.read_text().splitlines()
    intro = next((i for i, line in enumerate(lines) if line.startswith(SHELL_TABLE_INTRO)), None)
    if intro is None:
        raise SystemExit(f"{readme}: no table of what the shell sees of the codes above 255")
    rows = []
    for i in range(intro + 1, len(lines)):
        if lines[i].startswith("|"):
            rows.append((i + 1, lines[i]))
        elif rows:
            break
    seen = {}
    for number, row in rows[2:]:
        cells = [cell.strip() for cell in row.split("|")[1:3]]
        if not cells[0].isdigit() or not re.fullmatch(r"\d+(\s*,\s*\d+)*", cells[1]):
            raise SystemExit(f"{readme}:{number}: not a status and a list of codes: {row!r}")
        for code in re.findall(r"\d+", cells[1]):
            seen[int(code)] = (int(cells[0]), number)
    return seen


def shell_table_problems(table, seen):
    problems = []
    for code in sorted(c for c in table if c > 255):
        if code not in seen:
            problems.append(f"code {code} is above 255 but not in the table of what the shell sees")
        elif seen[code][0] != code % 256:
            problems.append(f"README.md line {seen[code][1]}: the shell sees {code % 256} of {code}, "
                            f"not {seen[code][0]}")
    for code in sorted(c for c in seen if c <= 255 or c not in table):
        problems.append(f"code {code} (README.md line {seen[code][1]}) is not a code above 255 of the table")
    return problems


# What the program cases expect: "expect_status 17", "expect_status $((1050 % 256))",
# '[ "$status" -eq 52 ]', "Exception 1036 caught", "Program aborted with exit code 403",
# and the status of a broken variant of the example ("zone_nodata_half) echo 3 ;;").
EXPECTED = (re.compile(r"expect_status (\d+)"), re.compile(r"expect_status \$\(\((\d+) % 256\)\)"),
            re.compile(r'"\$status" -eq (\d+)'), re.compile(r"Exception (\d+) caught"),
            re.compile(r"exit code (\d+)"), re.compile(r"\) echo (\d+) ;;"))


def expected_by_tests(root):
    codes = {}
    for path in sorted((root / "tests" / "app").glob("*.sh")):
        text = path.read_text()
        for pattern in EXPECTED:
            for code in pattern.findall(text):
                if int(code) != 0:
                    codes.setdefault(int(code), path.name)
    return codes


def main():
    root = pathlib.Path(sys.argv[1])
    defined = defined_codes(root)
    table = table_codes(root / "README.md")
    problems = []
    for code in sorted(set(defined) - set(table)):
        problems.append(f"code {code} is defined ({', '.join(sorted(set(defined[code]))[:3])}) "
                        "but not in the README's table")
    for code in sorted(set(table) - set(defined)):
        problems.append(f"code {code} (README.md line {table[code]}) is defined nowhere in src/ or app/")
    for code, script in sorted(expected_by_tests(root).items()):
        if code not in table:
            problems.append(f"code {code}, expected by tests/app/{script}, is not in the README's table")
    problems += shell_table_problems(table, shell_table(root / "README.md"))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("every exit code of the sources is in the README's table, each code there defined, "
          "and what the shell sees of each code above 255 is listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
