"""What the checks of the output modes share: binary grid files read as
doubles, and the end of a check (what differs printed, exit status 1)."""
import struct
import sys


def read_doubles(path):
    """The values of a binary double grid or stack (the twelve header values
    first), or None when the file cannot be one: ncols and nrows whole
    numbers, then whole rows of cells."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 96 or len(data) % 8:
        return None
    ncols, nrows = struct.unpack("<2d", data[:16])
    if not (1 <= ncols <= 1e6 and 1 <= nrows <= 1e6 and ncols == int(ncols) and nrows == int(nrows)):
        return None
    if (len(data) - 96) % int(ncols * nrows * 8):
        return None
    return struct.unpack(f"<{len(data) // 8}d", data)


def read_grid(path):
    """The columns, the no-data value and the cells, row by row from the
    first, of a binary double grid."""
    values = read_doubles(path)
    if values is None:
        raise ValueError(f"{path} is no binary double grid")
    ncols, nrows = int(values[0]), int(values[1])
    return ncols, values[5], values[12:12 + ncols * nrows]


def finish(failures):
    """Prints every failure and ends the check: status 1 when there is one."""
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)
