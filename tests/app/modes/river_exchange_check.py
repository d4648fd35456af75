"""The water the river cells of the routing group's river-exchange modes
exchange with their rivers, recomputed in every river cell on every day.

    river_exchange_check.py one_way
    river_exchange_check.py two_way

Runs in the folder of a run of the four days from 1 January 2012 (daily
steps) that wrote every day's grids of the river infiltration and
exfiltration (mm) and of the soil's internal steps, with the rivers of the
modes as they state them: the last row's cells of columns 2 to 11, of 1 km2,
with the kolmation k = 1e-3 of every bed.

one_way (interaction 1): the beds lie 1.5 m deep, the rivers of columns 2 to
10 are 10 m wide, that of column 11 a ditch 1 cm wide; the groundwater
starts 0.75 m below the surface and its table is written every day, and so
are the soil's water contents (the theta stack). No cell takes river water.
A cell gives water to its river in an internal step when its table H_t lies
above the bed H_b, at most the leakage k (H_t - H_b) w / cellsize (m/s) and
at most the water the soil above the bed yields, (H_t - H_b) f per step,
with f the groundwater layer's water content (the mean of the step's start
and its iterate) less its content at field capacity (3.45 m of suction,
van Genuchten). Checked in every river cell on every day:
- it gives water exactly when the day starts with its table above its bed
  (the table the day before left; -0.75 m on the first day);
- on a day of one internal step (its table at the start is the day before's):
  the smaller of the two limits over the day, mm; the leakage to 1e-12 of
  its value (the same expression in doubles), the soil's yield within 5e-5
  of f: the mean of the contents written before and after the step stands
  for the solver's iterate, a running mean of its iterations;
- on a day of n steps of dt = 86400 s / n, each step gives the smaller of
  the leakage L = k w / cellsize dt and the yield f of each metre its table
  stands above the bed, at a table between the day's first (that of the
  first step) and its last, as the table falls through these dry days: the
  day's water lies between (x_0 + (n - 1) x_1) min(L, f_low) and
  n x_0 min(L, f_high), x_0 and x_1 the heights of the first and last table
  above the bed, within 1e-12. While the table stays in one layer, f lies
  between that layer's yields at the water it holds at the day's start and
  end (the layer drains through the day); where the table leaves its layer,
  between 0 and the yield of saturation, theta_s less field capacity. The
  ditch leaks about 0.6 mm a day, far below what the soil yields: its
  bracket is the leakage at the two tables, 1 % wide at most. The rivers
  of 10 m leak 0.86 m a day for each metre: on the first day, while their
  table falls from 0.75 m above the bed to near it, the leakage limits the
  first steps and the yield the last, and their bracket spans the fall; on
  the next days the yield limits every step and their bracket spans the
  table's fall of the day, up to a factor of 2.

two_way (interaction 2): beds 0.3 m deep above the groundwater, rivers 10 m
wide; the river of subbasin 1 (columns 2 to 4) dry, that of subbasin 2
(columns 5 to 11) carrying the flow Q of discharge.stat's subbasin 2 of the
day before (nothing on the first day). No cell gives water to a river. In
every internal step a cell takes from its river the smaller of the leakage,
many times the flow at these heads, and what the river carries less what
the cells before it took, and books the step's share 1/n of it (n its
internal steps): over its n steps a cell takes (1 - (1 - 1/n)^n) of the
water left to it, Q 86.4 mm a day on a cell of 1 km2, and leaves the cells
after it (the columns in order) (1 - 1/n)^n of it. discharge.stat prints
five decimals: 5e-6 m3/s, 4.4e-4 mm a day, so 5e-4 mm covers every cell.
The water taken fills the free pores of the layers from the bed's, i (the
first whose bottom reaches the bed: layer 2 of 0.15 m), down to the
groundwater layer g (layer 5), each to its limit before the next takes any;
the layers above the bed take river water only when those are full, which
these small flows never make them. The mode writes the fluxes across the
layers' lower bounds and the groundwater layer every day: on a day of one
internal step each layer's balance gives back what it took, its water
(theta - theta') dz plus the fluxes across its bounds over the day (q_(k-1)
- q_k) dt, with theta' the day before's, layer g's less the baseflow's
supply -qb dt (the baseflow the day before left). In every river cell on
such a day the layers 2 to 10 took the day's water, those above the bed and
below g none, and a layer below the bed only when the one above it took
some; within 0.05 mm: the balances close to 1e-14 mm, but the roots of the
cells of columns 9 to 11 take up to 0.03 mm a day from layers 2 to 5. A bed
in the next layer leaves layer i dry, tens of mm off.

Prints the first difference and exits 1.
"""
import sys

from grid_files import read_doubles, read_grid
from soil_columns import stack

ROW, COLUMNS, K, CELL = 10, range(2, 12), 1e-3, 1000.0
DAY_MM = 86400 * 1000  # a rate in m/s over a day, in mm
LAYERS, THICKNESS = 10, 0.15
SOILS = {5: (0.43, 0.078, 3.6, 1.56), 9: (0.41, 0.065, 7.5, 1.89)}  # theta_s, theta_r, alpha, n
CODES = {2: 5, 3: 5, 4: 5}  # loam in columns 2 to 4, sandy loam from column 5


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


def stamp(day):
    return "2012010%d.000" % day


def one_way():
    depth, widths, start = 1.5, {c: (0.01 if c == 11 else 10.0) for c in COLUMNS}, -0.75
    limited = exact = bracketed = 0
    for day in range(1, 5):
        for c in COLUMNS:
            where = "day %d, column %d" % (day, c)
            given, taken = cell("river_exfiltration_" + stamp(day), c), cell("river_infiltration_" + stamp(day), c)
            steps = cell("number_of_substeps_" + stamp(day), c)
            first = start if day == 1 else cell("groundwater_distance_" + stamp(day - 1), c)
            last = cell("groundwater_distance_" + stamp(day), c)
            if taken != 0 or given < 0:
                return "%s: the cell took %r mm and gave %r mm" % (where, taken, given)
            if abs(first + depth) > 1e-9 and (given > 0) != (first + depth > 0):
                return "%s: gave %r mm with the table %r m at the start, the bed %r m deep" % (where, given, first, depth)
            rate = K * widths[c] / CELL * DAY_MM  # mm a day per metre above the bed
            if steps == 1 and first + depth > 1e-9:
                g = min(LAYERS, int(-first / THICKNESS) + 1)
                before = SOILS[CODES.get(c, 9)][0] if day == 1 else cell("thet_" + stamp(day - 1), c, g)
                f = (before + cell("thet_" + stamp(day), c, g)) / 2 - field_capacity(CODES.get(c, 9))
                leakage, drained = rate * (first + depth), 1000 * (first + depth) * f
                if leakage <= drained:
                    if abs(given - leakage) > 1e-12 * leakage:
                        return "%s: gave %r mm in one step, not the leakage %r mm of its table %r m" % (where, given, leakage, first)
                    exact += 1
                else:
                    if abs(given / (1000 * (first + depth)) - f) > 5e-5:
                        return "%s: gave %r mm in one step, not what the soil above the bed yields, %r mm" % (where, given, drained)
                    limited += 1
            elif steps > 1 and first + depth > 1e-9:
                low, high = several_steps(day, c, int(steps), rate / steps, first, last, depth)
                if not low * (1 - 1e-12) <= given <= high * (1 + 1e-12):
                    return "%s: gave %r mm in %d steps, not between %r and %r mm of its tables %r and %r m" % (
                        where, given, steps, low, high, first, last)
                bracketed += 1
    if exact == 0 or limited == 0 or bracketed < 10:
        return "%d cell days of the leakage, %d of the soil's yield, %d of several steps: all must show" % (
            exact, limited, bracketed)
    return None


def several_steps(day, c, n, leakage, first, last, depth):
    """The bracket of the water (mm) that n steps give, each at most the
    leakage (mm per metre above the bed) and the yield of a table between
    the day's first and last (m, below the surface) above the bed."""
    code, (top, bottom) = CODES.get(c, 9), (min(LAYERS, int(-t / THICKNESS) + 1) for t in (first, last))
    if top == bottom and last + depth > 0:
        before = SOILS[code][0] if day == 1 else cell("thet_" + stamp(day - 1), c, top)
        yields = [max(0.0, x - field_capacity(code)) for x in (before, cell("thet_" + stamp(day), c, top))]
    else:
        yields = [0.0, SOILS[code][0] - field_capacity(code)]
    low, high = (min(leakage, 1000 * f) for f in sorted(yields))
    return (first + depth + (n - 1) * max(last + depth, 0.0)) * low, n * (first + depth) * high


def two_way():
    flows = [float(line.split("\t")[5]) for line in open("discharge.stat") if line.startswith("2012")]
    if len(flows) != 4:
        return "discharge.stat has %d rows, not 4" % len(flows)
    shared = 0
    for day in range(1, 5):
        left = 0.0 if day == 1 else flows[day - 2] * 86.4
        for c in COLUMNS:
            where = "day %d, column %d" % (day, c)
            taken, given = cell("river_infiltration_" + stamp(day), c), cell("river_exfiltration_" + stamp(day), c)
            n = cell("number_of_substeps_" + stamp(day), c)
            if given != 0:
                return "%s: the cell gave %r mm to its river" % (where, given)
            river = 0.0 if c < 5 else left
            share = 1 - (1 - 1 / n) ** n
            if abs(taken - share * river) > 5e-4:
                return "%s: took %r mm in %d steps, not %r of the %r mm left to it" % (where, taken, n, share, river)
            shared += c >= 5 and 0 < share < 1 and taken > 0
            if c >= 5:
                left -= taken
    if shared == 0:
        return "no cell shared the river over several internal steps"
    return layers_taking()


def bed_layer(depth):
    """The first layer whose bottom reaches the bed."""
    bottom = 0.0
    for k in range(1, LAYERS + 1):
        bottom += THICKNESS
        if bottom >= depth:
            return k
    return LAYERS


def layers_taking():
    """On every day of one internal step, what each layer of a river cell
    took, from its balance."""
    bed, tolerance, checked = bed_layer(0.3), 0.05, 0
    for day in range(2, 5):
        levels, _, theta = stack("thet_" + stamp(day))
        before, flux = stack("thet_" + stamp(day - 1))[2], stack("q_do_" + stamp(day))
        for c in COLUMNS:
            if cell("number_of_substeps_" + stamp(day), c) != 1:
                continue
            where = "day %d, column %d" % (day, c)
            at, q = ((ROW - 1) * 12 + c - 1) * levels, ((ROW - 1) * 12 + c - 1) * flux[0]
            g = int(cell("groundwater_level_" + stamp(day - 1), c))
            supply = -cell("baseflow_" + stamp(day - 1), c) * DAY_MM
            took = [(theta[at + k] - before[at + k]) * THICKNESS * 1000 + (flux[2][q + k - 1] - flux[2][q + k]) * DAY_MM
                    - (supply if k == g else 0) for k in range(LAYERS + 1)]
            taken = cell("river_infiltration_" + stamp(day), c)
            if abs(sum(took[2:]) - taken) > tolerance:
                return "%s: the layers 2 to 10 took %r mm, the cell %r mm from its river" % (where, sum(took[2:]), taken)
            for k in range(2, LAYERS + 1):
                outside = k < bed or k > g
                if (outside or not took[k - 1] > tolerance and k > bed) and took[k] > tolerance:
                    return "%s: layer %d took %r mm of river water (layers 2 to 10: %r mm), the bed in layer %d, " \
                           "the groundwater in layer %d" % (where, k, took[k], took[2:], bed, g)
            checked += taken > 0
    if checked == 0:
        return "no cell took river water on a day of one internal step"
    return None


if __name__ == "__main__":
    failure = {"one_way": one_way, "two_way": two_way}[sys.argv[1]]()
    if failure:
        sys.exit(failure)
