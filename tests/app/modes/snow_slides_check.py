"""The snow slides of the last step of a run, recomputed from the mass each
cell set in motion.

    snow_slides_check.py EXAMPLES FRACTION MIN_SLOPE UP LEFT RIGHT DOWN
                         DEPOSITION_SLOPE DEPOSITION_FACTOR [--glacier]
                         [--before REFERENCE] [--no-snow-zone ZONE]

Runs in the folder of a run of a slide method that wrote, at the end of the
run, the grids input_mass.asc, mobile_mass.asc, deposition.asc and
snow_total.asc (binary doubles), on the terrain and zones of EXAMPLES; the
slope of every cell is the set-up's (elevation.$sl). The slide parameters
are FRACTION of a pack set in motion on slopes of MIN_SLOPE degrees and more,
the shares UP, LEFT, RIGHT, DOWN of the four neighbours (the same in every
cell) and a deposition capacity of DEPOSITION_FACTOR (1 - slope /
DEPOSITION_SLOPE) in every cell. Checks, in every cell of the catchment,
within 1e-9 mm:
- the cascade: visiting the cells from the highest, each passes what it set
  in motion and what reached it to its neighbours of the same zone by their
  shares, where it settles up to the capacity and moves on beyond it: the
  deposition and the mobile mass written;
- the pack: it kept 1 - FRACTION of itself and took what settled and stayed,
  so that FRACTION / (1 - FRACTION) times what it kept is the mass set in
  motion; with --glacier the pack on the glacier (glacier_snow_total.asc) and
  the glacier fraction w of EXAMPLES/glacier_fraction.asc weigh in, the
  cell's pack by 1 - w and the glacier's by w;
- with --before, the pack before the slides is the pack that the run in the
  folder REFERENCE, the same method without slides, ends with, so the mass
  set in motion is FRACTION of it (ZONE, with --no-snow-zone, keeps no snow);
and that the slides acted: cells set snow in motion, and some settle to
their capacity. Prints what differs and exits 1.
"""
import argparse
import os

from grid_files import finish, read_grid

TOLERANCE = 1e-9


def read_ascii(path):
    """The no-data value and the rows of an ASCII grid."""
    with open(path) as f:
        lines = [line for line in f.read().split("\n") if line.strip()]
    nodata = float(lines[5].split()[1])
    return nodata, [[float(v) for v in line.split()] for line in lines[6:]]


def written(name, ncols):
    """The rows of a binary double grid of the run."""
    _, _, cells = read_grid(name)
    return [list(cells[r:r + ncols]) for r in range(0, len(cells), ncols)]


def descending(zone, elevation, nodata):
    """The cells of the catchment from the highest; of equal heights the one
    later in row-major order first."""
    cells = [(r, c) for r in range(len(zone)) for c in range(len(zone[0])) if zone[r][c] != nodata]
    ordered = sorted(cells, key=lambda cell: elevation[cell[0]][cell[1]])  # stable
    return ordered[::-1]


def cascade(order, zone, nodata, inputs, shares, capacity):
    """The deposition and the mobile mass of every cell."""
    nrows, ncols = len(zone), len(zone[0])
    deposition = [[0.0] * ncols for _ in range(nrows)]
    mobile = [[0.0] * ncols for _ in range(nrows)]
    for r, c in order:
        near = []
        for (dr, dc), share in zip(((-1, 0), (0, -1), (0, 1), (1, 0)), shares):
            n = (r + dr, c + dc)
            if 0 <= n[0] < nrows and 0 <= n[1] < ncols and zone[n[0]][n[1]] != nodata and zone[n[0]][n[1]] == zone[r][c]:
                near.append((n, share))
            else:
                near.append((n, 0.0))
        total = sum(share for _, share in near)
        moving = inputs[r][c] + mobile[r][c]
        if total <= 0:
            mobile[r][c] = moving
            continue
        mobile[r][c] = 0.0
        for (nr, nc), share in near:
            part = share / total * moving
            if part <= 0:
                continue
            if deposition[nr][nc] + part <= capacity[nr][nc]:
                deposition[nr][nc] += part
            else:
                mobile[nr][nc] += deposition[nr][nc] + part - capacity[nr][nc]
                deposition[nr][nc] = capacity[nr][nc]
    return deposition, mobile


def set_in_motion(cells, fraction, min_slope, slope, pack, deposition, mobile, glacier, glacier_pack):
    """The mass each cell set in motion, from what its packs kept of
    themselves: a pack keeps 1 - fraction of itself and takes what settled
    in the cell and stayed; with a glacier fraction w the cell's pack counts
    1 - w and the glacier's pack w (a wholly glacierized cell's own pack
    neither slides nor takes anything). A cell below the least slope of the
    slides sets nothing in motion."""
    expected = [[0.0] * len(row) for row in pack]
    for r, c in cells:
        if slope[r][c] < min_slope:
            continue
        arrived = deposition[r][c] + mobile[r][c]
        w = min(max(glacier[r][c], 0.0), 1.0) if glacier else 0.0
        kept = (1 - w) * (pack[r][c] - (arrived if w < 1 else 0.0))
        if w > 0:
            kept += w * (glacier_pack[r][c] - arrived)
        expected[r][c] = fraction / (1 - fraction) * kept
    return expected


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("examples")
    parser.add_argument("numbers", type=float, nargs=8)
    parser.add_argument("--glacier", action="store_true")
    parser.add_argument("--before")
    parser.add_argument("--no-snow-zone", type=float)
    args = parser.parse_args()
    fraction, min_slope, up, left, right, down, deposition_slope, deposition_factor = args.numbers
    nodata, zone = read_ascii(os.path.join(args.examples, "zone.asc"))
    _, elevation = read_ascii(os.path.join(args.examples, "elevation.asc"))
    ncols = len(zone[0])
    cells = [(r, c) for r in range(len(zone)) for c in range(ncols) if zone[r][c] != nodata]
    slope = written("elevation.$sl", ncols)
    inputs, mobile, deposition, pack = (written(name, ncols) for name in
                                        ("input_mass.asc", "mobile_mass.asc", "deposition.asc", "snow_total.asc"))
    capacity = [[deposition_factor * (1 - s / deposition_slope) for s in row] for row in slope]
    failures = []

    def compare(what, got, expected):
        for r, c in cells:
            if abs(got[r][c] - expected[r][c]) > TOLERANCE:
                failures.append(f"{what}, row {r + 1}, column {c + 1}: {got[r][c]!r} mm, not {expected[r][c]!r} mm")
                return

    settled, moved = cascade(descending(zone, elevation, nodata), zone, nodata, inputs, (up, left, right, down), capacity)
    compare("deposition", deposition, settled)
    compare("mobile mass", mobile, moved)

    glacier = glacier_pack = None
    if args.glacier:
        glacier = read_ascii(os.path.join(args.examples, "glacier_fraction.asc"))[1]
        glacier_pack = written("glacier_snow_total.asc", ncols)
    expected = set_in_motion(cells, fraction, min_slope, slope, pack, deposition, mobile, glacier, glacier_pack)
    compare("mass set in motion by the pack it left", inputs, expected)

    if args.before:
        before = written(os.path.join(args.before, "snow_total.asc"), ncols)
        expected = [[0.0 if zone[r][c] == args.no_snow_zone else fraction * before[r][c] for c in range(ncols)]
                    for r in range(len(zone))]
        compare(f"mass set in motion by the pack of {os.path.basename(args.before)}", inputs, expected)

    if sum(inputs[r][c] > 0 for r, c in cells) < 20:
        failures.append("fewer than 20 cells set snow in motion")
    if not any(abs(deposition[r][c] - capacity[r][c]) <= TOLERANCE and capacity[r][c] > 0 for r, c in cells):
        failures.append("no cell fills its deposition capacity")
    finish(failures)


if __name__ == "__main__":
    main()
