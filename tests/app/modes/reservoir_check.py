"""A reservoir that is no lake, day by day from its start volume: what its
rule releases and what it holds, recomputed and compared with its table.

    reservoir_check.py TABLE V0 [lake] [cap=C] [flow] [seasons=S1,S2,S3,S4]
                       [mode8=DAYS:K,V,...] KEY VALUE...

TABLE is the reservoir's table of the four daily steps (reservoir_N.txt),
V0 its start volume in m3. Each day, as the program balances it: the day's
irrigation and abstractions (Irrig[m3] and Abstr[m3] of the table) leave
first; then in each of the 144 sub-steps of 600 s (dTmin) the inflow
(Qin[m3s]) enters and the rule's value for the volume leaves: the rows KEY
VALUE (with `flow` the keys are flows and the values volumes) read by the
volume, times the day's share Sd of the season whose column holds these
values, capped at C; above the last key (by the volume) the reservoir passes
its inflow on. With `lake` the reservoir is a lake, whose day starts with
the water its cells gathered: the volume carried, the groundwater and the
rain (QGW[m3], PREC[m3]) less the evaporation (ETR[m3]) before the
irrigation and abstractions leave. The release is the mean of the sub-steps, limited to the
water the day leaves, and the volume carries over to the next day: the
table's volumes are never read back. With mode8, abstraction 2 takes per
sub-step the rate its own table (K V pairs, by the volume) gives on the days
flagged 1 in DAYS (one digit a day), and its water is the table's Abstr[m3]
less abstraction 7's (abstraction_7.txt, m3/s).

Also every row of a reservoir that is no lake (a lake's level, area and
balance are the lake check's): no level, no area, every mm
column, the groundwater, evaporation, precipitation, dV and Err 0, and each
m3 column the m3/s column times the day's 86400 s.

The table prints six significant digits (printf %lg). A value x read from it
lies within h(x) = half a unit of its sixth digit; so the release within
h(release) and what the volume's error moves it by (the rule's steepest
slope times that error), the carried volume within h(V) and the half units
of the inflows, irrigation and abstractions it carried (a day's sub-steps
only damp an error of the start volume). Prints the first difference and
exits 1.
"""
import math
import sys

DAY, SUBSTEP, SUBSTEPS = 86400.0, 600.0, 144


def half_unit(x):
    """Half a unit of the sixth significant digit of x, as %lg prints it."""
    return 0.0 if x == 0 else 0.5 * 10.0 ** (math.floor(math.log10(abs(x))) - 5)


def interpolate(x, index, other):
    for j in range(len(index) - 2, -1, -1):
        if index[j] < x:
            return other[j] + (other[j + 1] - other[j]) / (index[j + 1] - index[j]) * (x - index[j])
    return 0.0


def rows_of(name):
    return [[float(v) for v in line.split("\t")] for line in open(name) if line.startswith("2012")]


def main():
    name, v0, args = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    cap, flow, lake, seasons, days8, rule8 = -1.0, False, False, [1.0] * 4, "0000", []
    while args and not args[0][0].isdigit():
        if args[0].startswith("cap="):
            cap = float(args[0][4:])
        elif args[0] == "flow":
            flow = True
        elif args[0] == "lake":
            lake = True
        elif args[0].startswith("seasons="):
            seasons = [float(x) for x in args[0][8:].split(",")]
        elif args[0].startswith("mode8="):
            days8, pairs = args[0][6:].split(":")
            rule8 = [float(x) for x in pairs.split(",")]
        args = args[1:]
    keys, values = [float(a) for a in args[0::2]], [float(a) for a in args[1::2]]
    slopes = [abs((values[j + 1] - values[j]) / (keys[j + 1] - keys[j])) for j in range(len(keys) - 1) if keys[j + 1] != keys[j]]
    steepest = max(slopes + [0.0]) if not flow else max([1 / s for s in slopes if s > 0] + [0.0])
    steepest *= max(abs(s) for s in seasons)

    def table(v, inflow, share):
        if not flow and v > keys[-1]:
            return inflow
        return interpolate(v, values, keys) if flow else share * interpolate(v, keys, values)

    def abstraction(v):
        k, r = rule8[0::2], rule8[1::2]
        return r[-1] if v > k[-1] else interpolate(v, k, r)

    rows = rows_of(name)
    taken7 = [r[4] for r in rows_of("abstraction_7.txt")] if rule8 else [0.0] * len(rows)
    if len(rows) != 4:
        sys.exit("%s: %d rows, not 4" % (name, len(rows)))
    volume, carried = v0, 0.0  # the volume and the half units it carried
    for day, row in enumerate(rows, 1):
        for column in (5, 6, 9, 12, 15, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 32, 33, 34):
            if not lake and row[column - 1] != 0:
                sys.exit("%s, day %d: column %d is %g, not the 0 of a reservoir that is no lake" % (name, day, column, row[column - 1]))
        for m3, m3s in ((8, 10), (11, 13), (14, 16), (29, 31)):
            x, y = row[m3 - 1], row[m3s - 1]
            if abs(x - DAY * y) > half_unit(x) + DAY * half_unit(y):
                sys.exit("%s, day %d: column %d is %g m3, not %g m3/s over the day" % (name, day, m3, x, y))
        end, inflow, release, irrigation, taken = row[6], row[9], row[12], row[13], row[28]
        active = days8[day - 1] == "1"
        gathered = row[16] + row[22] - row[19] if lake else 0.0  # QGW + PREC - ETR
        before = volume + gathered - irrigation - (taken7[day - 1] * DAY if rule8 else taken)
        v, total, drawn = max(0.0, before), 0.0, 0.0
        start = v
        for _ in range(SUBSTEPS):
            v += inflow * SUBSTEP
            q = max(0.0, table(v, inflow, seasons[day - 1]))
            if cap > 0:
                q = min(q, cap)
            v -= q * SUBSTEP
            if v < 0:
                q, v = q + v / SUBSTEP, 0.0
            total += q / SUBSTEPS
            if active:
                a = min(abstraction(v) * SUBSTEP, v)
                v, drawn = v - a, drawn + a
        water = start - drawn + inflow * DAY
        total = min(total, max(0.0, water) / DAY)
        room = half_unit(release) + steepest * carried + 1e-12
        if abs(total - release) > room:
            sys.exit("%s, day %d: releases %r m3/s, not the %r of its rule (within %g)" % (name, day, release, total, room))
        got = taken - taken7[day - 1] * DAY
        if rule8 and (abs(got - drawn) > half_unit(taken) + DAY * half_unit(taken7[day - 1]) + steepest * carried * DAY
                      or (drawn > 0) != active):
            sys.exit("%s, day %d: abstraction 2 takes %r m3, not the %r of its rule" % (name, day, got, drawn))
        volume = max(0.0, water - total * DAY)
        carried += DAY * half_unit(inflow) + half_unit(irrigation) + half_unit(taken)
        if lake:
            carried += half_unit(row[16]) + half_unit(row[22]) + half_unit(row[19])
        room = half_unit(end) + carried
        if abs(volume - end) > room:
            sys.exit("%s, day %d: holds %r m3, not the %r m3 its balance from V0 = %g m3 leaves (within %g)"
                     % (name, day, end, volume, v0, room))


if __name__ == "__main__":
    main()
