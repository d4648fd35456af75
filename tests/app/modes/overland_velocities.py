"""Recomputes the overland flow's velocities of a run of the wet example from
its inputs and the water surface the run wrote, for one flow path method.

    overland_velocities.py METHOD EXAMPLES [SHORTEST]

METHOD 1 to 5; EXAMPLES the folder of the example's grids (the terrain, the
subbasins, the rivers and the land use), read from there rather than from
the run's folder; SHORTEST the mode's shortest inner step (s, default 10).
In every cell that holds water (not a river cell, depth h = water surface -
terrain of 0.1 mm or more) on every day's velocity stack (velo_*.000,
levels 1 to 8 the velocities towards N, NE, ..., NW, level 9 the water
surface), the heads H = z for methods 1 and 2 and z + h for 3 to 5 (a river
cell's water has left it) give the directions that flow. An interior cell
(eight neighbours with a zone) takes the steepest gradient over the eight
neighbours (diagonals over 1.414 cells); where one direction d is steepest,
its aspect lies on d's axis: the outflow goes to d, and for the shared
methods 1 and 3, with a plan curvature of the terrain of 0 or below, the
two directions beside it share it (cos and sin of the 45-degree side
angle); a direction uphill of the cell's head takes none. A cell at the
grid's edge or beside a cell without a zone has no aspect: its water goes
to the neighbours whose head lies more than 1e-5 m below its own, for
methods 2, 4 and 5 to the one of the largest drop (over 1.4142135 for
diagonals). Only those directions flow, each at the velocity of
Manning-Strickler at the cell's own depth (the shallow flows of these days
are bound by the water the cell holds), v = k h^0.66667 s^0.5, with the
slope s = (H - H_d) / distance (1.4142135 cells for diagonals; an interior
cell whose neighbour's head lies above its terrain takes the central
difference over the opposite neighbour) and k the Strickler coefficient of
the cell's top land-use layer: 10 for grass (under the forest of code 100,
with the one-line form's default), 15 for the winter wheat of code 200;
method 5 takes the fixed 10 and caps v at the distance over 20 shortest
inner steps. Each velocity within 1e-9 of it (the run's own arithmetic: the
depth from the surface it wrote, the powers taken the same way).

The inner step: the day is one sub-step of 86400 s, cut into inner steps of
one length, T / (floor(T / m) + 1) with m the cell size over the fastest
velocity, held between the shortest (SHORTEST) and the longest inner step
(600 s). The velocities the run wrote on its last day, at most 0.12 m/s,
give m above 8000 s: the longest step binds, 144 steps of 600 s (m is taken
over every direction the run wrote a velocity above 1e-5 m/s for; the
run's own, over the directions of a weight above 1e-4, is no smaller, and
its step no shorter). The last inner step of the run then moved each cell's
surface water S (mm) from the depth its velocities were computed at (the
water surface of the last velocity stack, S = 1000 h) by that step times the
fluxes the run wrote at its end (fluxes.stack, the last inner step's):
S + step 1000 / dx^2 (the valid neighbours' fluxes towards it - its own
outflow), at least 0; a river cell passes its water on and keeps none.
Each subbasin's mean of those is the last row of surface_storage.stat,
within 1e-6 mm (the table's six decimals round by 5e-7 mm; the run lies
1e-9 mm from it). The last step moves each mean by 5e-3 mm and more, so a
step 1 % off misses the table by 50 times the tolerance; the check asks
for 1e-3 mm at least. Prints what differs and exits 1.

The inner steps before the last, where the velocity iteration acts on the
deeper water of a day's start, leave nothing a daily file holds: for
methods 1 to 4 tests/app/modes/overland_steps.py replays each of them on a
run of the mode's inputs in steps of one inner step.
"""
import glob
import math
import sys

from grid_files import read_doubles
from overland_grids import ExampleGrids

method, examples = int(sys.argv[1]), sys.argv[2]
shortest = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
water_surface, shared = method >= 3, method in (1, 3)


grids = ExampleGrids(examples)
z, zone = grids.z, grids.zone
nrows, ncols, dx = grids.nrows, grids.ncols, grids.dx
river, curvature = grids.river, grids.curvature
steps = [(-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]  # N, NE, ..., NW


def outflow(r, c, head):
    """The directions (0 to 7) of the aspect split, None where the aspect
    is not that of a single steepest direction or the drops decide."""
    g = [(head(r, c) - head(r + a, c + b)) / (dx * (1.414 if a and b else 1)) for a, b in steps]
    top = max(g)
    if top <= 0 or g.count(top) > 1:
        return None
    d = g.index(top)
    shares = {d: 1.0}
    if shared and curvature(r, c) <= 0:
        side = math.sin(45 * 0.017453)  # cos and sin of the side angle, both about 0.7071
        shares[(d - 1) % 8] = shares[(d + 1) % 8] = side
    kept = [e for e, w in shares.items() if w >= 1e-4 and head(r, c) - head(r + steps[e][0], c + steps[e][1]) >= 0]
    return sorted(kept) or None


def drop_split(r, c, head):
    """The directions (0 to 7) an edge cell sends its water to: every
    neighbour of the grid with a zone whose head lies more than 1e-5 m
    below the cell's, or, for the single-direction methods, the one of them
    with the largest drop (over 1.4142135 for diagonals; the first of equal
    ones)."""
    drops = {}
    for e, (a, b) in enumerate(steps):
        if 0 <= r + a < nrows and 0 <= c + b < ncols and zone[r + a][c + b] != -9999:
            drop = head(r, c) - head(r + a, c + b)
            if drop > 1e-5:
                drops[e] = drop / 1.4142135 if a and b else drop
    if not drops:
        return None
    if shared:
        return sorted(drops)
    top = max(drops.values())
    return [min(e for e, w in drops.items() if w == top)]


checked = 0
days = sorted(glob.glob("velo_2*.000"))
for name in days:
    v = read_doubles(name)
    levels = int(v[11]) + 1

    def level(r, c, k):
        return v[12 + (r * ncols + c) * levels + k]

    def water(r, c):
        return 0.0 if river(r, c) or zone[r][c] <= 0 else level(r, c, 9) - z[r][c]

    def head(r, c):
        return z[r][c] + (water(r, c) if water_surface else 0.0)

    for r in range(nrows):
        for c in range(ncols):
            if zone[r][c] <= 0 or river(r, c):
                continue
            h = water(r, c)
            if h < 1e-4:
                continue
            interior = (0 < r < nrows - 1 and 0 < c < ncols - 1
                        and all(zone[r + a][c + b] > 0 for a, b in steps))
            want = outflow(r, c, head) if interior else drop_split(r, c, head)
            if want is None:
                continue
            k = 10.0 if method == 5 else grids.strickler(r, c)
            expected = {}
            for e in want:
                a, b = steps[e]
                length = dx * (1.4142135 if a and b else 1)
                if not interior or head(r + a, c + b) < z[r][c]:
                    s = (head(r, c) - head(r + a, c + b)) / length
                else:
                    s = (head(r - a, c - b) - head(r + a, c + b)) / (2 * length)
                velocity = k * h ** 0.66667 * math.sqrt(s) if s > 0 else 0.0
                if method == 5:
                    velocity = min(velocity, length / (shortest * 20.0))
                if velocity > 0:
                    expected[e] = velocity
            flowing = [e for e in range(8) if level(r, c, e + 1) > 0]
            if flowing != sorted(expected):
                sys.exit("%s: row %d, column %d flows towards %s, not %s (method %d)"
                         % (name, r + 1, c + 1, [e + 1 for e in flowing], [e + 1 for e in sorted(expected)], method))
            for e, velocity in expected.items():
                got = level(r, c, e + 1)
                if abs(got - velocity) > 1e-9 * velocity:
                    sys.exit("%s: row %d, column %d: the velocity towards %d is %r m/s, not %r of Manning-Strickler "
                             "with k = %g at the depth %r m (method %d)" % (name, r + 1, c + 1, e + 1, got, velocity, k, h, method))
            checked += 1
if checked < 100:
    sys.exit("only %d cells of the %d days flow as method %d has it" % (checked, len(days), method))


# The last inner step, from the last day's velocities and the fluxes the run
# wrote at its end.
day, longest = 86400.0, 600.0
v = read_doubles(days[-1])
levels = int(v[11]) + 1
fastest = max((x for i in range(nrows * ncols) for x in v[12 + i * levels + 1:12 + i * levels + 9] if x > 1e-5),
              default=0.0)
stable = dx / fastest if fastest > 0 else 1e36
step = min(max(day / (math.floor(day / stable) + 1), shortest), longest)
stored, moved, cells = grids.storage_update(v, read_doubles("fluxes.stack"), step)
table = [line.split() for line in open("surface_storage.stat").read().splitlines()]
names = [name.strip('"') for name in table[0][4:-1]]
if sorted(float(name) for name in names) != sorted(cells):
    sys.exit("surface_storage.stat lists the subbasins %s, the zones are %s" % (names, sorted(cells)))
for name, value in zip(names, table[-1][4:-1]):
    code = float(name)
    mean, change = stored[code] / cells[code], moved[code] / cells[code]
    if abs(mean - float(value)) > 1e-6 or abs(change) < 1e-3:
        sys.exit("subbasin %s stores %s mm of surface water at the end, not the %.7f mm that the last inner step "
                 "of %r s (the fastest velocity %r m/s) leaves, %+.7f mm from the depths its velocities had"
                 % (name, value, mean, step, fastest, change))
