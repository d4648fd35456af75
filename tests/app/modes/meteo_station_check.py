"""The station interpolation of the meteo group's lapse-rate and
inverse-distance modes, recomputed in every cell of the catchment on every
day of the run from the example's station files and terrain.

    meteo_station_check.py EXAMPLES VARIABLE KIND PARAMETERS [CORRECTION]

Runs in the folder of a run of the four days from 1 January 2012 whose
VARIABLE (temperature or precipitation) is interpolated from the example's
station file EXAMPLES/VARIABLE.dat by KIND with the comma-separated
PARAMETERS:
  lapse  the nearest station (the first of equally near ones) moved to the
         cell's height by the lapse rate g, with an inversion at h (-9999:
         none) above which the lapse rate gu holds; P-type 1 keeps a station
         value of 0 at 0 (g,h,gu,ptype)
  idw    inverse distance weighting with the exponent p (a station at the
         cell counts as 1 m away) (p)
CORRECTION (threshold,rain constant,rain slope,snow constant,snow slope)
multiplies each station value first by the catch factor of its station's
temperature (the example's temperature stations moved to it by -0.0065 K/m)
and wind speed (the nearest wind station's, the last of equally near ones).
Every value is then held within the section's limits (lower limit, its
replacement). The cells are those of the example's zone.asc, their heights
those of its elevation.asc, a cell's point its lower-left corner.

Checks, against what the run wrote:
- the run aggregate grid of every cell (temperature.mit: the mean of the
  four days; precipitation.sum: their sum), binary doubles, within 1e-9
  (relative above 1): a value that moves in one cell on one day moves it;
- every day's mean of every subbasin and of the catchment in VARIABLE.stat,
  written with three decimals, within 0.0006 (half the last digit and the
  rounding of the mean).
Prints what differs and exits 1.
"""
import math
import os
import sys

from grid_files import finish, read_grid
from radiation_correction_check import read_ascii

DAYS = (1, 2, 3, 4)
GRID_TOLERANCE = 1e-9
TABLE_TOLERANCE = 0.0006
TEMPERATURE_LAPSE = -0.0065
# lower limit and its replacement of the example's sections
LIMITS = {"temperature": (-60.0, -60.0), "precipitation": (0.0, 0.0)}


def read_stations(path):
    """The stations' heights, x, y and their values of each day of January 2012."""
    with open(path) as f:
        lines = [line.split() for line in f.read().split("\n")]
    heights, xs, ys = ([float(v) for v in lines[i][4:]] for i in (1, 2, 3))
    days = {}
    for t in lines[5:]:
        if len(t) > 4 and t[0] == "2012" and int(t[1]) == 1:
            days[int(t[2])] = [float(v) for v in t[4:]]
    return heights, xs, ys, days


def nearest(xs, ys, x, y, last):
    best, index = None, 0
    for k, (sx, sy) in enumerate(zip(xs, ys)):
        d2 = (sx - x) ** 2 + (sy - y) ** 2
        if best is None or d2 < best or (last and d2 == best):
            best, index = d2, k
    return index


def lapse(stations, day, x, y, z, g, h=-9999.0, gu=0.0, ptype=0.0):
    heights, xs, ys, days = stations
    k = nearest(xs, ys, x, y, last=False)
    v, zs = days[day][k], heights[k]
    if ptype == 1 and v == 0:
        return 0.0
    if h <= -9998:
        return v + (z - zs) * g
    if zs <= h:
        return v + (z - zs) * g if z <= h else v + (h - zs) * g + (z - h) * gu
    return v + (z - zs) * gu if z > h else v + (h - zs) * gu + (z - h) * g


def idw(stations, values, x, y, p):
    _, xs, ys, _ = stations
    s = w = 0.0
    for sx, sy, v in zip(xs, ys, values):
        d2 = (sx - x) ** 2 + (sy - y) ** 2
        if d2 == 0:
            d2 = 1.0
        weight = 1 / d2 if p == 2 else (1 / math.sqrt(d2) if p == 1 else math.sqrt(d2) ** -p)
        s += weight * v
        w += weight
    return s / w


def corrected(examples, stations, day, factors):
    """The station values of the day times their catch factors."""
    threshold, rain_constant, rain_slope, snow_constant, snow_slope = factors
    temperature = read_stations(os.path.join(examples, "temperature.dat"))
    wind = read_stations(os.path.join(examples, "wind_speed.dat"))
    heights, xs, ys, days = stations
    values = []
    for k, v in enumerate(days[day]):
        t = lapse(temperature, day, xs[k], ys[k], heights[k], TEMPERATURE_LAPSE)
        u = wind[3][day][nearest(wind[1], wind[2], xs[k], ys[k], last=True)]
        values.append(v * (rain_slope * u + rain_constant if t > threshold else snow_slope * u + snow_constant))
    return values


def finish_some(failures, shown=8):
    """finish with the first SHOWN failures and the number of the others."""
    finish(failures[:shown] + ([f"... and {len(failures) - shown} more"] if len(failures) > shown else []))


class Raster:
    """The example's raster: its header, the zone codes and heights by row
    and column, the catchment's cells, a cell's point (its lower-left
    corner). RIDGE, when given, is the height of the southern row."""

    def __init__(self, examples, ridge=None):
        self.header, self.zone = read_ascii(os.path.join(examples, "zone.asc"))
        _, self.height = read_ascii(os.path.join(examples, "elevation.asc"))
        if ridge is not None:
            self.height[-1] = [ridge] * len(self.height[-1])
        self.nrows, self.ncols = int(self.header["nrows"]), int(self.header["ncols"])
        self.cells = [(r, c) for r in range(self.nrows) for c in range(self.ncols) if self.zone[r][c] != -9999]

    def point(self, r, c):
        size = self.header["cellsize"]
        return self.header["xllcorner"] + c * size, self.header["yllcorner"] + (self.nrows - 1 - r) * size


def interpolated(raster, stations, day, kind, p, lower, replacement, values=None):
    """The value of every cell of the catchment on DAY by KIND (lapse, idw
    or nearest: the last of equally near stations) with the parameters P,
    from VALUES (default: the day's station values), held above LOWER."""
    values = stations[3][day] if values is None else values
    result = {}
    for r, c in raster.cells:
        x, y = raster.point(r, c)
        if kind == "lapse":
            v = lapse(stations, day, x, y, raster.height[r][c], *p)
        elif kind == "idw":
            v = idw(stations, values, x, y, p[0])
        else:
            v = values[nearest(stations[1], stations[2], x, y, last=True)]
        result[r, c] = replacement if v < lower else v
    return result


def main(examples, variable, kind, parameters, correction=None):
    p = [float(v) for v in parameters.split(",")]
    stations = read_stations(os.path.join(examples, variable + ".dat"))
    raster = Raster(examples)
    cells, zone = raster.cells, raster.zone
    daily = {}
    for day in DAYS:
        values = None
        if correction:
            values = corrected(examples, stations, day, [float(v) for v in correction.split(",")])
        for cell, v in interpolated(raster, stations, day, kind, p, *LIMITS[variable], values).items():
            daily[(day,) + cell] = v

    failures = []
    aggregate = variable + (".mit" if variable == "temperature" else ".sum")
    divisor = len(DAYS) if variable == "temperature" else 1
    try:
        ncols_run, _, run = read_grid(aggregate)
    except (OSError, ValueError) as e:
        finish([str(e)])
    for r, c in cells:
        e = sum(daily[day, r, c] for day in DAYS) / divisor
        got = run[r * ncols_run + c]
        if abs(got - e) > GRID_TOLERANCE * max(1.0, abs(e)):
            failures.append(f"{aggregate} row {r + 1} column {c + 1}: {got!r}, not {e!r}")
    codes = sorted({zone[r][c] for r, c in cells})
    with open(variable + ".stat") as f:
        rows = {int(t[2]): t for t in (line.split() for line in f) if len(t) > 4 and t[0] == "2012" and t[1] == "1"}
    for day in DAYS:
        if day not in rows:
            failures.append(f"{variable}.stat has no row of day {day}")
            continue
        means = [sum(daily[day, r, c] for r, c in cells if zone[r][c] == code) /
                 sum(1 for r, c in cells if zone[r][c] == code) for code in codes]
        means.append(sum(daily[day, r, c] for r, c in cells) / len(cells))
        for column, (got, e) in enumerate(zip(rows[day][4:], means)):
            if abs(float(got) - e) > TABLE_TOLERANCE:
                failures.append(f"{variable}.stat day {day} column {column + 5}: {got}, not {e:.6f}")
    finish_some(failures)


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    main(*sys.argv[1:])
