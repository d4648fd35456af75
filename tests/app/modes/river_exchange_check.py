"""The water the river cells of the routing group's river-exchange modes
exchange with their rivers, recomputed in every river cell in every step.

    river_exchange_check.py one_way|two_way [MINUTES [FIRST]]

Runs in the folder of a run of the four days from 1 January 2012 in daily
steps, or with MINUTES in steps of MINUTES (the mode's inputs converted by
sub_daily.py: 180, steps of 3 h stamped .000 to .021), that wrote every
step's grids of the river infiltration and exfiltration (mm) and of the
soil's internal steps, with the rivers of the modes as they state them: the
last row's cells of columns 2 to 11, of 1 km2, with the kolmation k = 1e-3
of every bed. The daily run cuts some days into internal steps whose
states no file holds; in steps of 3 h every step of every river cell is
one internal step (a step cut into more fails), so that the one step's
formulas hold in each, over the step's length dt.

one_way (interaction 1): the beds lie 1.5 m deep, the rivers of columns 2 to
10 are 10 m wide, that of column 11 a ditch 1 cm wide; the groundwater
starts 0.75 m below the surface and its table is written every step, and so
are the soil's water contents (the theta stack). No cell takes river water.
A cell gives water to its river in an internal step when its table H_t lies
above the bed H_b, at most the leakage k (H_t - H_b) w / cellsize (m/s) and
at most the water the soil above the bed yields, (H_t - H_b) f per step,
with f the groundwater layer's water content (the mean of the step's start
and its iterate) less its content at field capacity (3.45 m of suction,
van Genuchten); the groundwater layer is that of the table the step leaves
(the layer the solver's last iteration found). Checked in every river cell
in every step:
- it gives water exactly when the step starts with its table above its bed
  (the table the step before left; -0.75 m in the first);
- in a step of one internal step: the smaller of the two limits over the
  step, mm; the leakage to 1e-12 of its value (the same expression in
  doubles), the soil's yield within a tolerance of f: the mean of the
  contents written before and after the step stands for the solver's
  iterate, a running mean of its iterations, within 5e-5 over a day and
  1.0e-4 in the steps of 3 h in which the table falls through two or three
  layers (held to 2e-4). Where a layer the cell draws from, down to the bed,
  ends the step at its residual content, the layers' balance has cut the
  draw (the second step of 3 h of the sandy rivers): there the cell gives
  less than both limits, and nothing more is held;
- in steps of 3 h the rivers of 10 m give the leakage of the table 0.75 m
  above the bed in the first step, 81 mm; the loam's (columns 2 to 4) the
  soil's yield in the next two, after which their tables lie at the bed;
  the sandy ones less than both in the second (a dry layer), the leakage
  in the third and the yield in every later one; the ditch the leakage in
  every step. Each kind must show;
- in the daily run, on a day of n internal steps of dt = 86400 s / n, each
  step gives the smaller of the leakage L = k w / cellsize dt and the yield
  f of each metre its table stands above the bed, at a table between the
  day's first (that of the first step) and its last, as the table falls
  through these dry days: the day's water lies between (x_0 + (n - 1) x_1)
  min(L, f_low) and n x_0 min(L, f_high), x_0 and x_1 the heights of the
  first and last table above the bed, within 1e-12. While the table stays
  in one layer, f lies between that layer's yields at the water it holds at
  the day's start and end (the layer drains through the day); where the
  table leaves its layer, between 0 and the yield of saturation, theta_s
  less field capacity. This bracket spans the table's fall of the day, up to
  a factor of 2: the steps of 3 h hold those days to their formula.

two_way (interaction 2): beds 0.3 m deep above the groundwater, rivers 10 m
wide; the river of subbasin 1 (columns 2 to 4) dry, that of subbasin 2
(columns 5 to 11) carrying the flow Q of discharge.stat's subbasin 2 of the
step before (a row per step; nothing in the first step). In every internal
step a cell takes from its river the smaller of the leakage, many times the
flow at these heads, what the river carries less what the cells before it
took, and the free pores of its layers, and books the step's share 1/n of
it (n its internal steps): over its n steps a cell takes (1 - (1 - 1/n)^n)
of the water left to it, Q dt / 1000 mm in a step of dt s on a cell of
1 km2 (86.4 Q a day), and leaves the cells after it (the columns in order)
(1 - 1/n)^n of it. discharge.stat prints five decimals: 5e-6 m3/s, 4.4e-4
mm a day, 5.4e-5 mm in 3 h, so 5e-4 mm a day (6.25e-5 in 3 h) covers every
cell. A cell of one internal step that takes less than that is full: it
took the free pores of its layers from the bed's down to the groundwater
layer (that of the step before), theta_s less the mean of their contents
before and after the step, within 0.05 mm (0.024 mm seen: the written
contents stand for the iterate). No table reaches its bed in the daily run;
in steps of 3 h column 5, the first to take the whole flow, fills up to the
bed on the fourth day and gives water back: a cell gives water only when
its groundwater layer at the step's start is the bed's or one above it (or
the one below with its table at the bed, giving 1e-10 mm at most), and then
takes none. Cells that shared the river (in the daily run over several
internal steps), that were full, and that gave water must show.
The water taken fills the free pores of the layers from the bed's, i (the
first whose bottom reaches the bed: layer 2 of 0.15 m), down to the
groundwater layer g, each to its limit before the next takes any; the
layers above the bed take river water only when those are full, which
these flows never make them. The mode writes the fluxes across the layers'
lower bounds and the groundwater layer every step: in a step of one
internal step after the first, each layer's balance gives back what it
took, its water (theta - theta') dz plus the fluxes across its bounds over
the step (q_(k-1) - q_k) dt, with theta' the step before's, less the
baseflow's supply -qb dt (the baseflow the step before left) in the lowest
layer not saturated (below 0.9995 theta_s) at the step's start. In every
river cell in such a step the layers 2 to 10 took what the cell took less
what it gave, and where it took, those above the bed and below g took
none, and a layer below the bed only when the one above it took some;
within 0.05 mm over a day (the balances close to 1e-14 mm, but the roots of
the cells of columns 9 to 11 take up to 0.03 mm a day from layers 2 to 5),
1e-9 mm in steps of 3 h (they close to 1e-13 mm). A bed in the next layer
leaves layer i dry: tens of mm off over a day, the whole step's water in a
step of 3 h.

two_way with FIRST: the run in steps links the river cells of columns 5 to
FIRST - 1 to subbasin 1's dry river, so that subbasin 2's flow reaches
column FIRST first; they take none, and columns FIRST and FIRST + 1 (where
there is one) must take some, the rules above holding from column FIRST on.

Prints the first difference and exits 1.
"""
import sys

from grid_files import read_doubles, read_grid
from soil_columns import stack

ROW, COLUMNS, K, CELL = 10, range(2, 12), 1e-3, 1000.0
LAYERS, THICKNESS = 10, 0.15
SOILS = {5: (0.43, 0.078, 3.6, 1.56), 9: (0.41, 0.065, 7.5, 1.89)}  # theta_s, theta_r, alpha, n
CODES = {2: 5, 3: 5, 4: 5}  # loam in columns 2 to 4, sandy loam from column 5


class Run:
    """The steps of a run of the four days from 1 January 2012 in steps of
    the given minutes: their date stamps, their length, and the tolerances
    that depend on it."""

    def __init__(self, minutes):
        self.daily = minutes == 1440
        self.seconds = 60 * minutes
        self.mm = 1000 * self.seconds  # a rate in m/s over a step, in mm
        self.stamps = ["2012010%d.%03d" % (day, hour) for day in range(1, 5) for hour in range(0, 24, minutes // 60)]
        # The contents written before and after a step for the solver's
        # iterate: 5e-5 over a day; in steps of 3 h the first day's second
        # and third steps drop the table through up to three layers, 1.0e-4.
        self.yield_tolerance = 5e-5 if self.daily else 2e-4
        # discharge.stat's five decimals, 5e-6 m3/s, over a step on 1 km2.
        self.flow_tolerance = 5e-4 * self.seconds / 86400
        # The layers' balances: the roots take up to 0.03 mm a day from the
        # layers of a river cell; in steps of 3 h they close to 1e-13 mm.
        self.balance_tolerance = 0.05 if self.daily else 1e-9

    def where(self, i, c):
        return "%s %s, column %d" % ("day" if self.daily else "step", self.stamps[i], c)

    def cell(self, name, i, column, level=None):
        return cell("%s_%s" % (name, self.stamps[i]), column, level)


def cell(name, column, level=None):
    """A river cell of a binary double grid, or a level of it in a stack."""
    if level is None:
        ncols, _, values = read_grid(name)
        return values[(ROW - 1) * ncols + column - 1]
    values = read_doubles(name)
    return values[12 + ((ROW - 1) * int(values[0]) + column - 1) * (LAYERS + 1) + level]


def field_capacity(code):
    ts, tr, alpha, n = SOILS[code]
    return tr + (ts - tr) / (1 + (alpha * 3.45) ** n) ** (1 - 1 / n)


def layer_of(table):
    """The layer whose water table lies at the given distance (m, below the
    surface), the lowest."""
    return min(LAYERS, int(-table / THICKNESS) + 1)


def bed_layer(depth):
    """The first layer whose bottom reaches the bed."""
    bottom = 0.0
    for k in range(1, LAYERS + 1):
        bottom += THICKNESS
        if bottom >= depth:
            return k
    return LAYERS


def one_way(run):
    depth, widths, start = 1.5, {c: (0.01 if c == 11 else 10.0) for c in COLUMNS}, -0.75
    kinds = {"the leakage": 0, "the soil's yield": 0, "a dry layer": 0, "several steps": 0}
    for i in range(len(run.stamps)):
        for c in COLUMNS:
            where = run.where(i, c)
            given, taken = run.cell("river_exfiltration", i, c), run.cell("river_infiltration", i, c)
            steps = run.cell("number_of_substeps", i, c)
            first = start if i == 0 else run.cell("groundwater_distance", i - 1, c)
            last = run.cell("groundwater_distance", i, c)
            if taken != 0 or given < 0:
                return "%s: the cell took %r mm and gave %r mm" % (where, taken, given)
            if abs(first + depth) > 1e-9 and (given > 0) != (first + depth > 0):
                return "%s: gave %r mm with the table %r m at the start, the bed %r m deep" % (where, given, first, depth)
            if first + depth <= 1e-9:
                continue
            rate = K * widths[c] / CELL * run.mm  # mm a step per metre above the bed
            if steps == 1:
                failure, kind = one_step(run, i, c, given, rate, first + depth, last)
            elif run.daily:
                low, high = several_steps(run, i, c, int(steps), rate / steps, first, last, depth)
                failure, kind = None, "several steps"
                if not low * (1 - 1e-12) <= given <= high * (1 + 1e-12):
                    failure = "gave %r mm in %d steps, not between %r and %r mm of its tables %r and %r m" % (
                        given, steps, low, high, first, last)
            else:
                failure = "cut into %d internal steps: the run in steps of %d s must see each" % (steps, run.seconds)
            if failure:
                return "%s: %s" % (where, failure)
            kinds[kind] += 1
    # Over a day the sandy rivers' layers never run dry in one step; in
    # steps of 3 h no step is cut.
    least = {"the leakage": 1, "the soil's yield": 1, "several steps" if run.daily else "a dry layer": 10 if run.daily else 1}
    if any(kinds[kind] < count for kind, count in least.items()):
        return "the steps limited by each kind: %r; at least %r must show" % (kinds, least)
    return None


def one_step(run, i, c, given, rate, height, last):
    """The failure (or None) and the limit of the water (mm) that a cell
    whose table stands height (m) above its bed gives in a step of one
    internal step: the leakage rate (mm per metre above the bed), the yield
    of the groundwater layer's water above field capacity, or less where a
    layer it draws from is dry."""
    code, g = CODES.get(c, 9), layer_of(last)
    before = SOILS[code][0] if i == 0 else run.cell("thet", i - 1, c, g)
    f = (before + run.cell("thet", i, c, g)) / 2 - field_capacity(code)
    leakage, drained = rate * height, 1000 * height * f
    if leakage <= drained and abs(given - leakage) <= 1e-12 * leakage:
        return None, "the leakage"
    if leakage > drained and abs(given / (1000 * height) - f) <= run.yield_tolerance:
        return None, "the soil's yield"
    dry = [k for k in range(g, bed_layer(1.5) + 1) if abs(run.cell("thet", i, c, k) - SOILS[code][1]) <= 1e-12]
    if dry and given < min(leakage, drained):
        return None, "a dry layer"
    return "gave %r mm in one step, not the smaller of the leakage %r mm and the soil's yield %r mm (layer %d) " \
           "of its table %r m above the bed, no layer down to the bed dry" % (given, leakage, drained, g, height), None


def several_steps(run, i, c, n, leakage, first, last, depth):
    """The bracket of the water (mm) that n internal steps give, each at
    most the leakage (mm per metre above the bed) and the yield of a table
    between the step's first and last (m, below the surface) above the bed."""
    code, (top, bottom) = CODES.get(c, 9), (layer_of(t) for t in (first, last))
    if top == bottom and last + depth > 0:
        before = SOILS[code][0] if i == 0 else run.cell("thet", i - 1, c, top)
        yields = [max(0.0, x - field_capacity(code)) for x in (before, run.cell("thet", i, c, top))]
    else:
        yields = [0.0, SOILS[code][0] - field_capacity(code)]
    low, high = (min(leakage, 1000 * f) for f in sorted(yields))
    return (first + depth + (n - 1) * max(last + depth, 0.0)) * low, n * (first + depth) * high


def two_way(run, first=5):
    """first: the first column linked to subbasin 2's river (those before it
    from column 5 on are linked to subbasin 1's dry river in the run)."""
    flows = [float(line.split("\t")[5]) for line in open("discharge.stat") if line.startswith("2012")]
    if len(flows) != len(run.stamps):
        return "discharge.stat has %d rows, not %d" % (len(flows), len(run.stamps))
    bed, kinds = bed_layer(0.3), {"shared": 0, "full": 0, "gave": 0}
    took = {c: 0.0 for c in COLUMNS}
    for i in range(len(run.stamps)):
        left = 0.0 if i == 0 else flows[i - 1] * run.seconds / 1000
        for c in COLUMNS:
            where = run.where(i, c)
            taken, given = run.cell("river_infiltration", i, c), run.cell("river_exfiltration", i, c)
            n = run.cell("number_of_substeps", i, c)
            g = None if i == 0 else int(run.cell("groundwater_level", i - 1, c))
            if given != 0:
                # A table at the top of the layer below the bed's lies at the
                # bed: 1e-9 m above it leaks 1e-10 mm.
                at_bed = g == bed + 1 and given <= K * 1e-9 * 10.0 / CELL * run.mm
                if g is None or g > bed and not at_bed or taken != 0 or given < 0:
                    return "%s: the cell gave %r mm to its river and took %r mm, its groundwater layer %r, the bed " \
                           "in layer %d" % (where, given, taken, g, bed)
                kinds["gave"] += 1
                continue
            river = 0.0 if c < first else left
            share = 1 - (1 - 1 / n) ** n
            if abs(taken - share * river) > run.flow_tolerance:
                room = free_pores(run, i, c, range(bed, g + 1)) if n == 1 and g is not None else None
                # The written contents for the iterate: 0.024 mm seen.
                if room is None or taken > share * river or abs(taken - room) > 0.05:
                    return "%s: took %r mm in %d steps, not %r of the %r mm left to it, nor the free pores %r mm " \
                           "of its layers from the bed's down to the groundwater layer" % (where, taken, n, share, river, room)
                kinds["full"] += 1
            else:
                kinds["shared"] += c >= first and taken > 0 and (0 < share < 1 or not run.daily)
            if c >= first:
                left -= taken
            took[c] += taken
    if kinds["shared"] == 0 or not run.daily and first == 5 and min(kinds.values()) == 0:
        return "cells that shared the river, that were full, that gave water: %r; all must show" % kinds
    reached = [c for c in (first, first + 1) if c in COLUMNS]
    if first != 5 and not all(took[c] > 0 for c in reached):
        return "columns %r took %r mm: the river must reach both" % (reached, [took[c] for c in reached])
    return layers_taking(run, bed)


def free_pores(run, i, c, layers):
    """What the layers of a river cell take of river water in a step that
    fills them: theta_s less the mean of their contents before and after."""
    ts = SOILS[CODES.get(c, 9)][0]
    return sum((ts - (run.cell("thet", i - 1, c, k) + run.cell("thet", i, c, k)) / 2) * THICKNESS * 1000 for k in layers)


def layers_taking(run, bed):
    """In every step of one internal step after the first, what each layer
    of a river cell took or gave, from its balance."""
    tolerance, checked = run.balance_tolerance, 0
    for i in range(1, len(run.stamps)):
        levels, _, theta = stack("thet_" + run.stamps[i])
        before, flux = stack("thet_" + run.stamps[i - 1])[2], stack("q_do_" + run.stamps[i])
        for c in COLUMNS:
            if run.cell("number_of_substeps", i, c) != 1:
                continue
            where = run.where(i, c)
            at, q = ((ROW - 1) * 12 + c - 1) * levels, ((ROW - 1) * 12 + c - 1) * flux[0]
            g = int(run.cell("groundwater_level", i - 1, c))
            # The baseflow the step before left supplies the lowest layer not
            # saturated (below 0.9995 theta_s) at the step's start.
            supply = -run.cell("baseflow", i - 1, c) * run.mm
            ts = SOILS[CODES.get(c, 9)][0]
            fed = max([k for k in range(1, LAYERS + 1) if before[at + k] <= 0.9995 * ts], default=0)
            took = [(theta[at + k] - before[at + k]) * THICKNESS * 1000 + (flux[2][q + k - 1] - flux[2][q + k]) * run.mm
                    - (supply if k == fed else 0) for k in range(LAYERS + 1)]
            taken = run.cell("river_infiltration", i, c) - run.cell("river_exfiltration", i, c)
            if abs(sum(took[2:]) - taken) > tolerance:
                return "%s: the layers 2 to 10 took %r mm, the cell %r mm from its river" % (where, sum(took[2:]), taken)
            for k in range(2, LAYERS + 1):
                outside = k < bed or k > g
                if taken > 0 and (outside or not took[k - 1] > tolerance and k > bed) and took[k] > tolerance:
                    return "%s: layer %d took %r mm of river water (layers 2 to 10: %r mm), the bed in layer %d, " \
                           "the groundwater in layer %d" % (where, k, took[k], took[2:], bed, g)
            checked += taken > 0
    if checked == 0:
        return "no cell took river water in a step of one internal step"
    return None


if __name__ == "__main__":
    minutes = int(sys.argv[2]) if len(sys.argv) > 2 else 1440
    run = Run(minutes)
    failure = one_way(run) if sys.argv[1] == "one_way" else two_way(run, *map(int, sys.argv[3:4]))
    if failure:
        sys.exit(failure)
