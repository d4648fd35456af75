"""Replays every inner step of the overland flow of a run whose step is one
inner step, for one flow path method of 1 to 4, at the mode's stated values.

    overland_steps.py METHOD EXAMPLES

run in the folder of that run (tests/app/modes/sub_daily.py: the mode's
inputs in steps of 10 minutes, each day's rain given whole in its first
step, as the daily step hands the surface routing the day's water at its
start; the velocity stack velo_* and the flux stack flux_* written every
step). METHOD 1 to 4; EXAMPLES the folder of the example's grids (the
terrain, the subbasins, the rivers and the land use), read from there
rather than from the run's folder. A step of 600 s is one inner step of the
mode's longest, 600 s: the step starts the surface routing from the soil's
direct runoff, and each of its states is written.

In every step but the first, every cell that is no river cell is computed
as the model does it, from the water surface of the step's velocity stack
(level 9, z + h with h the cell's depth as the kernel took it) and the
velocities of the step before (levels 1 to 8, the iteration's start
values): the slope, aspect and slope case over the eight neighbours'
heads (the terrain for methods 1 and 2, the water surface for 3 and 4;
ties by the central differences), the outflow weights (the aspect split
of an interior cell over its steepest direction and the two beside it,
those beside it only where the plan curvature is 0 or below and only for
the shared methods 1 and 3, uphill directions dropped; an edge cell's
split over the drops of more than 1e-5 m, the largest alone for 2 and 4),
then in each direction of a weight the head difference E and the gradient
s, the volume limit Q_max = min(E, h) dx^2 W / 600 s, the velocity
iteration from the step before's velocity (0.1 where it was none): the
mean v_m of the last two iterates, the depth y = Q_max / v_m / dx_d, the
next iterate k y^0.66667 s^0.5 with the Strickler coefficient k of the
cell's top land use (10 grass, 15 winter wheat), at least once and at most
20 times while two iterates differ by more than 0.001 m/s; no rills (the
concentration factor 1); where y exceeds h, the velocity at the depth h;
no flow below a depth of 1e-4 m; the flux v dx_d y; the cell's fluxes cut
to dx^2 h / 600 s; then every cell's outflow cut to the water it holds
over the inner step (600 s over one more than the whole part of 600 s
over the cell size's time at the fastest velocity written, held between 10
and 600 s). Each velocity and flux of levels 1 to 8 must be the run's
within 1e-9 of it (the depth read back from the water surface is off by
1e-13 m at most). Under methods 3 and 4 a cell beside a river cell is left
out: its head there holds the water the soil gave the river cell in the
step, which no file holds. Then every step's storage update: each cell's
surface water S = 1000 h plus the step times the valid neighbours' fluxes
towards it less its own outflow, at least 0, a river cell keeping none;
each subbasin's mean of those is the step's row of surface_storage.stat
within 1e-6 mm. At least 10000 directions must flow, and 10 of them at
the iteration's own velocity, whose depth the cell's water holds (the
shared methods 1 and 3 have hundreds, in the first steps of a day on its
60 mm of water; the single-direction 2 and 4, whose one direction takes
the cell's whole volume, about twenty). Prints what differs and exits 1.
"""
import glob
import math
import sys

from grid_files import read_doubles
from overland_grids import ExampleGrids

method, examples = int(sys.argv[1]), sys.argv[2]
TOLERANCE, ITERATIONS, LONGEST, SHORTEST, DX = 0.001, 20, 600.0, 10.0, 1000.0
water_surface, single = method >= 3, method in (2, 4)


grids = ExampleGrids(examples)
z, zone, nrows, ncols, river = grids.z, grids.zone, grids.nrows, grids.ncols, grids.river
STEPS = [None, (-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]  # 1 N, 2 NE, ..., 8 NW
INTERIOR, EDGE = 2, 3


def inside(r, c, d):
    return 0 <= r + STEPS[d][0] < nrows and 0 <= c + STEPS[d][1] < ncols


def valid(r, c, d):
    return inside(r, c, d) and zone[r + STEPS[d][0]][c + STEPS[d][1]] != -9999


def positive(r, c, d):
    return valid(r, c, d) and zone[r + STEPS[d][0]][c + STEPS[d][1]] > 0


def diagonal(d):
    return d % 2 == 0


def opposite(d):
    return (d + 3) % 8 + 1


def length(d):
    return DX * 1.4142135 if diagonal(d) else DX


class Cell:
    """A cell's heads and its neighbours' in one step (h the depths)."""

    def __init__(self, r, c, h):
        self.r, self.c, self.h = r, c, h
        self.head = z[r][c] + (h[r][c] if water_surface else 0.0)

    def z_of(self, d):
        return z[self.r + STEPS[d][0]][self.c + STEPS[d][1]]

    def head_of(self, d):
        wet = water_surface and positive(self.r, self.c, d)
        return self.z_of(d) + (self.h[self.r + STEPS[d][0]][self.c + STEPS[d][1]] if wet else 0.0)


def aspect_of(north, east, south, west):
    dx = (east - west) / (2.0 * DX)
    dy = (north - south) / (2.0 * DX)
    if dx != 0.0:
        return 180.0 - math.atan(dy / dx) * 57.29577951307855 + (dx / abs(dx)) * 90.0
    return 180.0 if dy > 0.0 else 0.0


def surface_slope(cell):
    """The steepest gradient, the aspect and the slope case (interior: at no
    edge of the grid and eight neighbours of a zone above 0)."""
    r, c = cell.r, cell.c
    interior = 0 < r < nrows - 1 and 0 < c < ncols - 1 and all(positive(r, c, d) for d in range(1, 9))
    gradient = [None] * 9
    for d in range(1, 9):
        if not interior and not positive(r, c, d):
            gradient[d] = -9999.0
        else:
            gradient[d] = (cell.head - cell.head_of(d)) / (1.414 * DX if diagonal(d) else DX)
    top, direction = gradient[1], 1
    for d in range(2, 9):
        if gradient[d] > top:
            top, direction = gradient[d], d
    aspect = (direction - 1) * 45.0
    if interior and gradient[1:].count(top) > 1:
        aspect = aspect_of(cell.head_of(1), cell.head_of(3), cell.head_of(5), cell.head_of(7))
    # An edge cell's aspect (and its slope on a tie) is not used: its split goes by the drops.
    return top, aspect, INTERIOR if interior else EDGE


def sector(a):
    if a < 22.5 or a >= 337.5:
        return 1
    for k, bound in enumerate((67.5, 112.5, 157.5, 202.5, 247.5, 292.5)):
        if a < bound:
            return k + 2
    return 8


def aspect_split(cell, aspect):
    w = [0.0] * 9
    d = sector(aspect)
    c = aspect - (d - 1) * 45.0
    c_prime = c - 360.0 if c > 22.5 else c
    beta = (45.0 - c_prime if c >= 0.0 else 45.0 + c_prime) * 0.017453
    alpha = c_prime * 0.017453
    main = math.cos(alpha)
    if alpha > 0.0:
        a, b = abs(math.cos(beta) * math.cos(alpha)), abs(math.sin(beta) * math.cos(alpha))
    else:
        a, b = abs(math.sin(beta) * math.cos(alpha)), abs(math.cos(beta) * math.cos(alpha))
    main, a, b = [0.0 if v < 1e-4 else v for v in (main, a, b)]
    if single:
        a = b = 0.0
    total = main + a + b
    w[d] = main / total
    if grids.curvature(cell.r, cell.c) <= 0.0:
        w[8 if d == 1 else d - 1] = a / total
        w[1 if d == 8 else d + 1] = b / total
    total = 0.0
    for e in range(1, 9):
        if w[e] > 0.0 and cell.head - cell.head_of(e) < 0.0:
            w[e] = 0.0
        total += w[e]
    if total == 0.0:
        return None
    return [x / total for x in w]


def drop_split(cell):
    w = [0.0] * 9
    for e in range(1, 9):
        if valid(cell.r, cell.c, e):
            drop = cell.head - cell.head_of(e)
            if drop > 1e-5:
                w[e] = drop / 1.4142135 if diagonal(e) else drop
    largest = 0
    for e in range(1, 9):
        if w[e] > 0.0 and (largest == 0 or w[e] > w[largest]):
            largest = e
    if single:
        return [1.0 if e == largest else 0.0 for e in range(9)]
    total = sum(w[1:])
    return [x / total for x in w] if total > 0.0 else w


def weights_of(cell):
    slope, aspect, case = surface_slope(cell)
    if slope != 0.0 and case == INTERIOR:
        w = aspect_split(cell, aspect)
        if w is not None:
            return w, case
        case = EDGE
    return drop_split(cell), case


def power(y):
    return y ** 0.66667 if y >= 0.0 else math.nan


def direction_flow(cell, case, weight, start, d, k):
    """The velocity and the flux of direction d, as the model's iteration
    gives them, and whether the velocity is the iteration's own (not that
    at the cell's depth)."""
    h = cell.h[cell.r][cell.c]
    if weight <= 0.0 or h <= 0.0:
        return 0.0, 0.0, False
    v = start if start > 0.0 else 0.1
    target = cell.head_of(d)
    if case != INTERIOR:
        drop, s = cell.head - cell.z_of(d), (cell.head - target) / length(d)
    elif target < z[cell.r][cell.c]:
        drop = cell.head - target
        s = drop / length(d)
    else:
        drop, s = cell.head - target, (cell.head_of(opposite(d)) - target) / (2.0 * length(d))
    sigma = math.sqrt(s) if s > 0.0 else 0.0
    area = DX * DX * weight
    q_max = min(drop * area / LONGEST, area * h / LONGEST)
    va = vb = v
    count = 0
    while True:
        vm = (va + vb) / 2.0
        y = q_max / vm / length(d) * 1.0
        va = vb
        vb = sigma * power(y) * k
        count += 1
        if not (count < ITERATIONS and abs(va - vb) > TOLERANCE):
            break
    velocity, iterated = vb, h >= y
    if not iterated:
        y = h
        velocity = sigma * power(y) * k
    if y < 1e-4:
        y = velocity = 0.0
    return velocity, velocity * length(d) * y / 1.0, iterated and velocity > 0.0


def levels(stack, r, c, first, last):
    n = int(stack[11]) + 1
    base = 12 + (r * ncols + c) * n
    return stack[base + first:base + last + 1]


velocity_files = sorted(glob.glob("velo_*"))
flux_files = sorted(glob.glob("flux_*"))
if len(velocity_files) < 2 or [n[4:] for n in velocity_files] != [n[4:] for n in flux_files]:
    sys.exit("the run wrote %d velocity stacks and %d flux stacks, not one of each every step"
             % (len(velocity_files), len(flux_files)))
table = [line.split() for line in open("surface_storage.stat").read().splitlines()]
rows = [row for row in table if row and row[0].isdigit()]
names = [name.strip('"') for name in table[0][4:-1]]
if len(rows) != len(velocity_files):
    sys.exit("surface_storage.stat has %d rows, the run wrote %d steps" % (len(rows), len(velocity_files)))

checked = iterated = left_out = 0
before = read_doubles(velocity_files[0])
for step_index in range(1, len(velocity_files)):
    name = velocity_files[step_index]
    v, f = read_doubles(name), read_doubles(flux_files[step_index])
    h = [[0.0 if zone[r][c] == -9999 or river(r, c) else levels(v, r, c, 9, 9)[0] - z[r][c]
          for c in range(ncols)] for r in range(nrows)]
    fastest = max((x for r in range(nrows) for c in range(ncols) for x in levels(v, r, c, 1, 8) if x > 1e-5),
                  default=0.0)
    stable = DX / fastest if fastest > 0 else 1e36
    inner = min(max(LONGEST / (math.floor(LONGEST / stable) + 1), SHORTEST), LONGEST)
    for r in range(nrows):
        for c in range(ncols):
            if zone[r][c] == -9999 or river(r, c):
                continue
            if water_surface and any(positive(r, c, d) and river(r + STEPS[d][0], c + STEPS[d][1])
                                     for d in range(1, 9)):
                left_out += 1
                continue
            cell = Cell(r, c, h)
            w, case = weights_of(cell)
            starts = levels(before, r, c, 1, 8)
            k = grids.strickler(r, c)
            flows = [direction_flow(cell, case, w[d], starts[d - 1], d, k) for d in range(1, 9)]
            fluxes = [x[1] for x in flows]
            total = sum(fluxes)
            cap = DX * DX * h[r][c] / LONGEST
            if total > 0.0 and cap / total < 1.0:
                fluxes = [x * (cap / total) if x > 0.0 else x for x in fluxes]
            total = sum(x for x in fluxes if x > 0.0)
            water = h[r][c] * 1000.0
            if total > 0.0:
                available = water * DX * DX / 1000.0 if water > 0.0 else 0.0
                factor = available / (inner * total)
                if factor < 1.0:
                    fluxes = [x * factor if x > 0.0 else x for x in fluxes]
            got_v, got_f = levels(v, r, c, 1, 8), levels(f, r, c, 1, 8)
            for d in range(1, 9):
                for what, want, got in (("velocity", flows[d - 1][0], got_v[d - 1]),
                                        ("flux", fluxes[d - 1], got_f[d - 1])):
                    if abs(got - want) > 1e-9 * abs(want) + 1e-15:
                        sys.exit("%s: row %d, column %d: the %s towards %d is %r, not the %r of the inner step "
                                 "from the velocity %r at the depth %r m with the weight %r (method %d)"
                                 % (name, r + 1, c + 1, what, d, got, want, starts[d - 1], h[r][c], w[d], method))
                if flows[d - 1][0] > 0:
                    checked += 1
                iterated += flows[d - 1][2]
    # The storage update of the step, from the fluxes the run wrote.
    stored, _, cells = grids.storage_update(v, f, inner)
    for code_name, value in zip(names, rows[step_index][4:-1]):
        mean = stored[float(code_name)] / cells[float(code_name)]
        if abs(mean - float(value)) > 1e-6:
            sys.exit("%s: subbasin %s stores %s mm of surface water after the step, not the %.7f mm that its inner "
                     "step of %r s leaves" % (name, code_name, value, mean, inner))
    before = v
if checked < 10000 or iterated < 10:
    sys.exit("only %d directions of the %d steps flow, %d at the velocity of the iteration (method %d, %d cells "
             "left out)" % (checked, len(velocity_files), iterated, method, left_out))
print("%d velocities and fluxes of %d inner steps as method %d gives them, %d of them the iteration's (%d cells "
      "beside a river left out)" % (checked, len(velocity_files) - 1, method, iterated, left_out))
