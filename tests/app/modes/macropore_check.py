"""The water the macropores put into each layer of every cell on every day of
the macropores mode, recomputed from the soil table's macropore keys.

    macropore_check.py CAPACITY REDUCTION DEPTH

Runs in the folder of a run of four days on the wet surface (rain of 60 mm
a day at 15 degC on soils of ksat 1e-9 m/s), whose soils carry the macropore
keys MacroCapacity = CAPACITY (mm/h), CapacityRedu = REDUCTION and
MacroDepth = DEPTH (m) and a threshold PMacroThresh below the input less the
capacity (the input, some 62 mm a day below the canopy, is 2.6 mm/h), and
which writes every day the water contents (thet_), the fluxes across the
layers' lower bounds (q_do_), the baseflow (baseflow_) and the internal
steps (number_of_substeps_) besides the table macropore_infiltration.stat.

Every cell solves each day in one internal step (the wet input makes every
layer count as saturated, and 0.15 m at 1e-9 m/s takes longer than the
day). The step fills the macropores first, at the bypass rate
min(CAPACITY, input - PMacroThresh) = CAPACITY: each layer whose centre lies
above DEPTH has the capacity CAPACITY * REDUCTION ** (depth of its centre),
and the water goes into the deepest of them with room, a layer taking its
room when that is less than both the rest and its capacity, else the rest or
its capacity, and the next layer up the remainder. Then the baseflow of the
day before (the groundwater module's rate, 0 on the first day) fills the
layers upwards from the lowest one below 99.95 % of saturation when
negative, or leaves that layer when positive; and the layers balance the
day's fluxes: layer k's water changes by the macropores' and the baseflow's
share plus (q[k] - q[k-1]) 86400 s. The roots (the forest's 0.8 m, the
wheat's 0.3 m) take their water from the layers they reach, so there the
share is not the only unknown; in every layer below them, of every cell and
day, the water left after the fluxes is the recomputed share within 1e-9 mm
(the balance of the stack's doubles closes to 1e-11 mm). The day's
macropore water of each subbasin, the mean of its cells' sums over all
layers, is the table's within 5e-7 mm, its six decimals.
Prints what differs and exits 1.
"""
import sys

from grid_files import finish
from soil_columns import LAYERS, THICKNESS, ascii, field_capacity, soils, stack, start_profile

DAY_MS = 86400000.0  # one internal step of the day, ms: a rate in m/s times it is mm
SATURATED_SHARE = 0.9995
ROOTED_LAYERS = {100: 6, 200: 2}  # forest over grass (0.8 m), arable field (wheat, 0.3 m)
TOLERANCE, TABLE_DIGITS = 1e-9, 5e-7  # mm


def macropore_shares(theta, ts, capacity, reduction, depth):
    """The mm each layer takes through the macropores at the bypass rate
    capacity (theta filled in place), as the soil module fills them in one
    step of DAY_MS."""
    shares = [0.0] * (LAYERS + 1)
    if depth - THICKNESS / 2 <= 0:
        return shares
    caps, bottom, deepest = [0.0] * (LAYERS + 1), 0.0, 0
    for i in range(1, LAYERS + 1):
        caps[i] = capacity * reduction ** (bottom + THICKNESS / 2)
        deepest, bottom = i, bottom + THICKNESS
        if not (i < LAYERS and depth - THICKNESS / 2 > bottom):
            break
    e = capacity
    for i in range(deepest, 0, -1):
        if e <= 0:
            break
        room = (ts - theta[i]) * THICKNESS * 1000
        if room <= 0:
            continue
        if room < e * DAY_MS and room < caps[i] * DAY_MS:
            taken, e = room, e - room / DAY_MS
        elif e <= caps[i]:
            taken, e = e * DAY_MS, 0.0
        else:
            taken, e = caps[i] * DAY_MS, e - caps[i]
        theta[i] += taken / (1000 * THICKNESS)
        shares[i] = taken
    return shares


def baseflow_shares(theta, ts, fc, qb):
    """The mm each layer gains (negative: loses) by the baseflow rate qb of
    the step (theta changed in place)."""
    dt = DAY_MS / 1000
    shares = [0.0] * (LAYERS + 1)
    lowest = next((j for j in range(LAYERS, 0, -1) if theta[j] <= SATURATED_SHARE * ts), 1)
    if qb < 0:
        rest = -qb
        start = 0 if theta[lowest] > SATURATED_SHARE * ts else lowest
        for j in range(start, 0, -1):
            if rest <= 0:
                break
            given = max(0.0, min((ts - theta[j]) * THICKNESS / dt, rest))
            theta[j] += given * dt / THICKNESS
            shares[j], rest = given * dt * 1000, rest - given
        return shares
    rest = qb
    for j in range(lowest, LAYERS + 1):
        if rest <= 0:
            break
        if theta[j] > fc:
            taken = min(rest, (theta[j] - fc) * THICKNESS / dt)
            theta[j] -= taken * dt / THICKNESS
            shares[j], rest = -taken * dt * 1000, rest - taken
    return shares


def zone_means(name):
    rows = [line.split() for line in open(name).read().split("\n")[3:] if line.strip()]
    return [[float(v) for v in row[4:-1]] for row in rows]


def main():
    capacity = float(sys.argv[1]) / 3.6e6  # m/s
    reduction, depth = float(sys.argv[2]), float(sys.argv[3])
    codes, landuse, zones = ascii("soil_types.asc"), ascii("landuse.asc"), ascii("zone.asc")
    codes_of_zones = sorted({int(z) for z in zones if z != -9999})
    table = zone_means("macropore_infiltration.stat")
    failures, layers_checked = [], 0
    if len(table) != 4:
        failures.append(f"macropore_infiltration.stat holds {len(table)} days, not 4")
    for day in range(1, 5):
        stamp = "2012010%d.000" % day
        n, nodata, theta = stack("thet_" + stamp)
        flux = stack("q_do_" + stamp)[2]
        steps = stack("number_of_substeps_" + stamp)[2]
        before_day = stack("thet_2012010%d.000" % (day - 1))[2] if day > 1 else None
        baseflow = stack("baseflow_2012010%d.000" % (day - 1))[2] if day > 1 else None
        sums = {z: [0.0, 0] for z in codes_of_zones}
        for cell, code in enumerate(codes):
            at = cell * n
            if code == -9999 or theta[at + 1] == nodata:
                continue
            if steps[cell] != 1:
                failures.append(f"day {day}, row {cell // 12 + 1}, column {cell % 12 + 1}: {steps[cell]} internal "
                                f"steps, not one")
                continue
            code = int(code)
            ts = soils[code][0]
            before = list(before_day[at:at + n]) if before_day else start_profile(code)
            water = list(before)
            macro = macropore_shares(water, ts, capacity, reduction, depth)
            supply = baseflow_shares(water, ts, field_capacity(code), baseflow[cell] if baseflow else 0.0)
            for k in range(ROOTED_LAYERS[int(landuse[cell])] + 1, LAYERS + 1):
                left = (theta[at + k] - before[k]) * THICKNESS * 1000 - (flux[at + k] - flux[at + k - 1]) * DAY_MS
                layers_checked += 1
                if abs(left - macro[k] - supply[k]) > TOLERANCE:
                    failures.append(f"day {day}, row {cell // 12 + 1}, column {cell % 12 + 1}, layer {k}: "
                                    f"{left!r} mm left after the fluxes, not the {macro[k]!r} mm of the macropores "
                                    f"and {supply[k]!r} mm of the baseflow")
            sums[int(zones[cell])][0] += sum(macro)
            sums[int(zones[cell])][1] += 1
        for i, z in enumerate(codes_of_zones):
            mean = sums[z][0] / sums[z][1]
            if day <= len(table) and abs(table[day - 1][i] - mean) > TABLE_DIGITS + 1e-12:
                failures.append(f"day {day}: subbasin {z} takes {table[day - 1][i]} mm through the macropores, "
                                f"the cells' layers {mean!r} mm")
    if layers_checked < 1000:
        failures.append(f"only {layers_checked} layers below the roots checked")
    finish(failures[:10])


if __name__ == "__main__":
    main()
