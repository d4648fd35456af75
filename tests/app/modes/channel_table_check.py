"""A channel's water-level/discharge table, rebuilt from its ten values and
compared with the table file line by line.

    channel_table_check.py TABLE QSPEC_MIN QSPEC_MAX INTERVALS SUB_INTERVALS
                           STEP_MINUTES KEY= VALUE ...

TABLE is the file the routing wrote for one channel (wq_table.NNN or
wq_tabZL.NNN); the next five numbers are those of [routing_model] (the
smallest and largest specific discharge in l/s/km2, the table's intervals N,
the time sub-intervals K) and the routing step in minutes; the KEY= VALUE
pairs are the channel's ten values as its description line gives them (kh,
kv, Bm, Bv, Tm, Mm, Mv, I, L, AE). The table is the program's: rows of
specific discharges spaced evenly in the logarithm from the largest down,
each row's depth and velocity found by the Manning iteration on the velocity
(carried from row to row, exponent 0.66667, tolerance 0.005 m/s, at most 50
rounds), water above the main channel's depth shared with the flood plain
until both stand at one level (within 0.01 m, at most 50 rounds), the travel
time L / v, the sub-channels that keep the travel times of the smallest and
the largest discharge within one step of each other, each row's translation
in sub-intervals and the storage elements. Every line of the file, the
header's echo of the values and every row, must be the recomputed one
printed with the table's own formats: the check holds the formula to the
digits the table prints. Prints the first line that differs and exits 1.
"""
import math
import sys

EXPONENT, TOLERANCE, ROUNDS, LEVEL = 0.66667, 0.005, 50, 0.01


def manning(discharge, width, coefficient, slope_root, velocity):
    """Depth, hydraulic radius and velocity of a rectangular channel."""
    depth = radius = 0.0
    for _ in range(ROUNDS):
        previous = velocity
        area = discharge / previous if previous > 0 else 0.0
        depth = area / width
        perimeter = 2 * depth + width
        following = 0.0
        if perimeter > 0:
            radius = area / perimeter
            following = coefficient * math.pow(radius, EXPONENT) * slope_root if radius > 0 else 0.0
        else:
            radius = 0.0
        velocity = following
        if abs(previous - following) <= TOLERANCE:
            break
    return depth, radius, velocity


def row_of(c, discharge, velocity):
    """The row of a discharge, and the velocity carried to the next row."""
    q_main, q_flood = discharge, 0.0
    d_main, _, v_main = manning(q_main, c["Bm"], c["Mm"], c["slope_root"], velocity)
    velocity = v_main
    d_flood = v_flood = 0.0
    if d_main > c["Tm"]:
        v_flood = v_main
        for _ in range(ROUNDS):
            old = d_main
            level = (d_flood + d_main + c["Tm"]) / 2
            d_main, d_flood = level, level - c["Tm"]
            h = abs(old - d_main)
            moved = min(c["Bm"] * h * v_main, c["Bv"] * h * v_flood)
            if old > d_main:
                q_main, q_flood = q_main - moved, q_flood + moved
            else:
                q_main, q_flood = q_main + moved, q_flood - moved
            d_main, _, v_main = manning(q_main, c["Bm"], c["Mm"], c["slope_root"], velocity)
            velocity = v_main
            d_flood, _, v_flood = manning(q_flood, c["Bv"], c["Mv"], c["slope_root"], v_flood)
            if abs(d_main - d_flood - c["Tm"]) <= LEVEL:
                break
    total = q_main + q_flood
    v_mean = q_main / total * v_main + q_flood / total * v_flood
    return {"dm": d_main, "df": d_flood, "v": v_mean, "vm": v_main, "vf": v_flood,
            "t": c["L"] / v_mean / 3600, "share": q_flood / total}, velocity


def storage_hours(coefficient):
    return 0.0 if coefficient == 1 else (-9999.0 if coefficient <= 0 else -1 / math.log(coefficient))


def expected_lines(c, qmin, qmax, n, k, dt):
    step = math.log(qmax / qmin) / n
    rows, x, velocity = {}, math.log(qmax) + step, 1.0
    for r in range(int(n) + 1, 0, -1):
        x -= step
        q = math.exp(x)
        row, velocity = row_of(c, q / 1000 * c["AE"], velocity)
        row.update(qspec=q, qmm=0.0036 * q * dt / 60, Q=q / 1000 * c["AE"])
        rows[r] = row
    last = int(n) + 1
    channels = 1
    while rows[1]["t"] / channels > rows[last]["t"] / channels + dt / 60:
        channels += 1
    largest = 0
    for r in rows.values():
        r["delta"] = int(r["t"] / channels / dt * 60 * k)
        largest = max(largest, r["delta"])
    elements = int((k + largest) * channels)
    header = [
        "storage constant mean channel [h] : %7.2f" % storage_hours(math.exp(-1 / c["kh"])),
        "storage constant flood plain [h]  : %7.2f" % storage_hours(math.exp(-1 / c["kv"])),
        "width of the mean channel [m]     : %7.2f" % c["Bm"],
        "width of flood plains  [m]        : %7.2f" % c["Bv"],
        "depth of mean channel  [m]        : %7.2f" % c["Tm"],
        "Manning-coef. mean chan[m^(1/3)/s]: %7.2f" % c["Mm"],
        "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f" % c["Mv"],
        "slope angle            [1/1]      : %7.4f" % (c["slope_root"] ** 2),
        "channel length         [m]        : %7.1f" % c["L"],
        "catchment area         [km^2]     : %7.2f" % c["AE"],
        "min. spec. discharge   [l/s/km^2] : %7.1f" % qmin,
        "max. spec. discharge   [l/s/km^2] : %7.1f" % qmax,
        "intervals for w-q-table[-]        : %7.0f" % (n + 1),
        "sub-intervals (time)   [-]        : %7d  " % k,
        "number of sub-channels            : %7.0f" % channels,
        "total number of storage elements  : %7d  " % (elements + k),
    ]
    table = ["%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f"
             % (r, rows[r]["qmm"], rows[r]["qspec"], rows[r]["Q"], rows[r]["dm"], rows[r]["df"], rows[r]["v"],
                rows[r]["vm"], rows[r]["vf"], rows[r]["t"], rows[r]["delta"], rows[r]["share"]) for r in range(1, last + 1)]
    return header, table


def main():
    name, numbers, words = sys.argv[1], sys.argv[2:7], sys.argv[7:]
    qmin, qmax, n, k, dt = float(numbers[0]), float(numbers[1]), float(numbers[2]), int(numbers[3]), float(numbers[4])
    c = {words[i].rstrip("="): float(words[i + 1]) for i in range(0, len(words) - 1, 2)}
    c["slope_root"] = math.sqrt(c["I"])
    header, table = expected_lines(c, qmin, qmax, n, k, dt)
    lines = open(name).read().split("\n")
    for got, want in zip(lines[3:3 + len(header)] + [""] * len(header), header):
        if got != want:
            sys.exit("the header line '%s' is not the channel's '%s'" % (got, want))
    start = 3 + len(header) + 4
    rows = lines[start:start + len(table)]
    for got, want in zip(rows, table):
        if got != want:
            sys.exit("the row '%s' is not the recomputed '%s'" % (got, want))
    if len(rows) != len(table) or any(line.strip() for line in lines[start + len(table):]):
        sys.exit("%d rows, not the table's %d" % (len(rows), len(table)))


if __name__ == "__main__":
    main()
