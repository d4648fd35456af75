"""The water the tile drains take from every cell on every day of the
drainage mode, recomputed from the drains' formula.

    drainage_check.py DEPTH DISTANCE

Runs in the folder of a run of four days of the example with drains DEPTH m
deep and DISTANCE m apart in every cell, which writes every day the drains'
water (drainage_flow_), the water contents (thet_), hydraulic heads (hydr_),
fluxes across the layers' lower bounds (q_do_), the groundwater layer
(groundwater_level_) and the internal steps (number_of_substeps_), and the
records of the control point (row 5, column 3, loam).

In each internal step of dt seconds the drains in the layer that holds
DEPTH (k, 0.15 m thick) take, while k lies above the groundwater layer,
    min((theta_i - theta_fc) dz / dt, 2 Krel(theta_i) ksat dz / D * cellsize / D)
with theta_i the layer's relaxed iterate of the step, theta_fc its water at
3.45 m suction and D = DISTANCE. No file holds theta_i, but the step's last
heads were computed from it: head_k = centre_k - (suction(theta_i) +
suction(theta_o)) / 2, theta_o the water the step started from, which the
layer's balance gives back, theta = theta_o + (q_k - q_(k-1) - drained)
dt / dz. So where a cell solves its day in one internal step, the drains'
water of the day, its iterate recovered from the written head and balance,
is the formula's within 1e-9 of it (the recovery closes to 1e-11 in the
run's doubles). At the control point the last internal step's water of the
layer is recorded every day (soil_interflow.txt, six significant digits):
recovered the same way over that step, it is the formula's within 1e-5. The
other days take two internal steps in the loam, eight in the sandy loam,
and only the last step's head and balance are written. Solved for the
iterate that gives the written head with the formula's water, the last
step's water is known; each step before it lies between the rates at the
water of the day before and at the water the last step started from,
within 3 % above the larger (a loam layer wetted by a day of rain ends its
first step up to 2.6 % above it) and 0.2 % below the smaller (the roots
take some 0.02 mm of the layer's water at the start of each step, 0.06 % of
its rate), or the flux limit of a rainy first step closed the drains for it
(four loam cells on the second day), and the last step took the day's water
to the grid's doubles. A distance 5 % off moves a day's water by 10 %.
Prints what differs and exits 1.
"""
import sys

from grid_files import finish
from soil_columns import (THICKNESS, ascii, field_capacity, relative_conductivity, soils, stack, start_profile, suction,
                          suction_water)

DAY_S = 86400.0
EXACT, RECORDED = 1e-9, 1e-5
BELOW, ABOVE = 0.002, 0.03  # of the earlier steps' bracket: the roots' take, a rainy step's wetting
CONTROL_CELL = 4 * 12 + 2  # row 5, column 3


def drained(code, theta, dt, distance, cellsize):
    """The drains' rate (m/s) at the iterate theta in a step of dt s."""
    qmax = max(0.0, (theta - field_capacity(code)) * THICKNESS / dt)
    return min(qmax, 2 * relative_conductivity(code, theta) * soils[code][4] * THICKNESS / distance * cellsize / distance)


def recovered(code, k, at, theta, flux, head, centre, water, dt, distance, cellsize):
    """The drains' water (mm) of a step of dt s whose recorded water is
    `water` mm, from the iterate its head and balance give back; None where
    the suction leaves the soil's steps."""
    taken = water / (dt * 1000)
    start = theta[at + k] - (flux[at + k] - flux[at + k - 1] - taken) * dt / THICKNESS
    wanted = 2 * (centre - head[at + k]) - suction(code, start)
    if not 0 < wanted < 150:
        return None
    return drained(code, suction_water(code, wanted), dt, distance, cellsize) * dt * 1000


def last_step(code, k, at, theta, flux, head, centre, dt, distance, cellsize):
    """The water (mm) and start water of the last internal step of dt s, its
    iterate solved so that the written head holds with the formula's
    drains; None where no iterate of the soil's steps does."""
    def start_of(x):
        return theta[at + k] - (flux[at + k] - flux[at + k - 1] - drained(code, x, dt, distance, cellsize)) * dt / THICKNESS

    def excess(x):  # falls with x
        return (suction(code, x) + suction(code, start_of(x))) / 2 - (centre - head[at + k])

    low, high = soils[code][1] + 1e-9, soils[code][0] - 1e-12
    if not excess(low) > 0 > excess(high):
        return None
    for _ in range(100):
        middle = (low + high) / 2
        low, high = (middle, high) if excess(middle) > 0 else (low, middle)
    x = (low + high) / 2
    return drained(code, x, dt, distance, cellsize) * dt * 1000, start_of(x)


def control_point_records():
    rows = [line.split() for line in open("soil_interflow.txt").read().split("\n")[1:] if line.strip()]
    return {int(row[2]): [float(v) for v in row[4:]] for row in rows}


def main():
    depth, distance = float(sys.argv[1]), float(sys.argv[2])
    codes, elevation = ascii("soil_types.asc"), ascii("elevation.asc")
    cellsize = float(open("soil_types.asc").read().split("\n")[4].split()[1])
    k = next(j for j in range(1, 11) if j * THICKNESS >= depth - 1e-9)
    records = control_point_records()
    failures, exact, bracketed = [], 0, 0
    for day in range(1, 5):
        stamp = "2012010%d.000" % day
        n, nodata, theta = stack("thet_" + stamp)
        before = stack("thet_2012010%d.000" % (day - 1))[2] if day > 1 else None
        got = stack("drainage_flow_" + stamp)[2]
        flux, head = stack("q_do_" + stamp)[2], stack("hydr_" + stamp)[2]
        level, steps = stack("groundwater_level_" + stamp)[2], stack("number_of_substeps_" + stamp)[2]
        for cell, code in enumerate(codes):
            at = cell * n
            if code == -9999 or theta[at + 1] == nodata:
                continue
            code, where = int(code), f"day {day}, row {cell // 12 + 1}, column {cell % 12 + 1}"
            centre = elevation[cell] - (k - 0.5) * THICKNESS
            if level[cell] <= k:
                if got[cell] != 0:
                    failures.append(f"{where}: {got[cell]!r} mm drained from layer {k} at or below the table")
                continue
            steps_of_day = int(steps[cell])
            dt = DAY_S / steps_of_day
            if steps_of_day == 1:
                expected = recovered(code, k, at, theta, flux, head, centre, got[cell], dt, distance, cellsize)
                exact += 1
                if expected is None or abs(got[cell] - expected) > EXACT * expected:
                    failures.append(f"{where}: the drains took {got[cell]!r} mm, the formula at the layer's "
                                    f"iterate {expected!r} mm")
                continue
            if cell == CONTROL_CELL:
                last = records[day][k - 1]
                expected = recovered(code, k, at, theta, flux, head, centre, last, dt, distance, cellsize)
                exact += 1
                if expected is None or abs(last - expected) > RECORDED * expected:
                    failures.append(f"{where}: the drains took {last} mm in the last internal step, the formula at "
                                    f"the layer's iterate {expected!r} mm")
            solved = last_step(code, k, at, theta, flux, head, centre, dt, distance, cellsize)
            if solved is None:
                failures.append(f"{where}: no iterate of layer {k} gives its head {head[at + k]!r} m")
                continue
            last, last_start = solved
            start = before[at + k] if before else start_profile(code)[k]
            rates = sorted(drained(code, w, dt, distance, cellsize) * dt * 1000 for w in (start, last_start))
            rest, earlier = got[cell] - last, steps_of_day - 1
            low, high = earlier * rates[0] * (1 - BELOW), earlier * rates[1] * (1 + ABOVE)
            bracketed += 1
            if not (low <= rest <= high or abs(rest) <= EXACT * got[cell]):
                failures.append(f"{where}: the drains took {got[cell]!r} mm in {steps_of_day} internal steps, "
                                f"{last!r} mm in the last, the others {rest!r} mm, not between {low!r} and {high!r} mm")
    if exact < 50 or bracketed < 50:
        failures.append(f"{exact} days of cells recomputed, {bracketed} bracketed")
    finish(failures[:10])


if __name__ == "__main__":
    main()
