"""The interpolation modes' check, cell by cell: every cell of the catchment
on every step of a run holds the value that the mode's formula gives it.

    meteo_interpolation_check.py VARIABLE ZONE ELEVATION TERM...

reads the step grids VARIABLE_YYYYMMDD.000 (binary doubles, written every
step) of the current folder and compares each cell of the catchment (ZONE)
with the sum of the TERMs' values there, each "WEIGHT:KIND:FILE:PARAMETERS":

  idw       inverse distance weighting of the stations of FILE (a station
            data file); PARAMETERS exponent, slope of the anisotropy
            ellipse's main axis in degrees, its b/a (default 2,0,1); a
            station at the cell counts as 1 m away
  nearest   the nearest station's value, the last of equally near ones
  lapse     the nearest station's value, the first of equally near ones, plus
            the lapse rate times the height above it; PARAMETERS lapse rate
            [, inversion height (-9999 none), lapse rate above it]
  segments  the elevation regression of three segments and a trend surface;
            PARAMETERS A1,B1,Lo,A2,B2,Hi,A3,B3,T,TX,TY (no trend when T is
            below -9999)
  curve     the pressure modes' mesh (FILE unused): rows of stations whose
            values follow 1000 + day + 3 t^2 (t the distance north of the
            southern row in 5 km, the rows at t = 0, 1, 2) joined by straight
            lines or by the natural cubic spline; PARAMETERS bilinear or
            spline [, gradient: plus (-0.12 + 0.001 day + 1e-6 (x - xll) +
            2e-6 (y - yll)) times the height]
  value     one value in every cell; PARAMETERS the value

PARAMETERS of one step each, separated by ';', when they change with the
day (the first for the first step ...); one set serves every step. A cell's
coordinates are those of its lower-left corner; heights are ELEVATION's.
With --corrected TEMPERATURE_STEPS,WIND_STEPS the sum is then corrected as a
grid is: times c + s u by the cell's wind speed u, with the rain's constant
and slope (1.0, 0.02) above the threshold of 1 degC of the cell's
temperature, the snow's (1.0, 0.10) at or below it.

The step grids hold doubles (16 digits): a cell passes within 1e-9 of the
value's magnitude (at least 1), room for the order of the sums and powers,
far below the least change of any parameter that moves the cell.
"""
import glob
import math
import sys

from grid_files import read_grid
from radiation_correction_check import read_ascii

TOLERANCE = 1e-9


def stations(path):
    with open(path) as f:
        lines = f.read().split("\n")
    heights, xs, ys = ([float(v) for v in lines[i].split()[4:]] for i in (1, 2, 3))
    days = {}
    for line in lines[5:]:
        t = line.split()
        if len(t) > 4 and t[0] == "2012":
            days[(int(t[1]), int(t[2]))] = [float(v) for v in t[4:]]
    return heights, xs, ys, days


class Term:
    def __init__(self, text, steps):
        weight, self.kind, self.file, parameters = text.split(":", 3)
        self.weight = float(weight)
        sets = parameters.split(";")
        self.parameters = [sets[min(i, len(sets) - 1)].split(",") for i in range(steps)]
        if self.kind in ("idw", "nearest", "lapse"):
            self.heights, self.xs, self.ys, self.values = stations(self.file)

    def value(self, step, month, day, x, y, z, xll, yll):
        p = self.parameters[step]
        kind = self.kind
        if kind == "value":
            return float(p[0])
        if kind == "segments":
            a1, b1, lo, a2, b2, hi, a3, b3, t, tx, ty = (float(v) for v in p)
            base = t + tx * x + ty * y if t >= -9999 else a1
            if z > hi:
                return base - a1 + a3 + b3 * z
            if z < lo:
                return base + b1 * z
            return base - a1 + a2 + b2 * z
        if kind == "curve":
            v = [1000.0 + day, 1003.0 + day, 1012.0 + day]
            middle = 1.5 * (v[0] - 2 * v[1] + v[2])
            t = (y - 5200000) / 5000
            k = 0 if t < 1 else 1
            b = t - k
            a = 1 - b
            value = a * v[k] + b * v[k + 1]
            if p[0] == "spline":
                value += ((a ** 3 - a) * (0 if k == 0 else middle) + (b ** 3 - b) * (middle if k == 0 else 0)) / 6
            if len(p) > 1 and p[1] == "gradient":
                value += (-0.12 + 0.001 * day + 0.000001 * (x - 500000) + 0.000002 * (y - 5200000)) * z
            return value
        values = self.values[(month, day)]
        if kind == "idw":
            exponent, slope, ratio = (float(v) for v in (p + ["2", "0", "1"][len(p):]))
            turn = math.radians(slope)
            c, s = math.cos(turn), math.sin(turn)
            cx, cy = (x - xll) * c + (y - yll) * s, (y - yll) * c - (x - xll) * s
            total = weights = 0.0
            for sx, sy, sv in zip(self.xs, self.ys, values):
                rx, ry = (sx - xll) * c + (sy - yll) * s, (sy - yll) * c - (sx - xll) * s
                d2 = ((cx - rx) * ratio) ** 2 + (cy - ry) ** 2
                w = (d2 if d2 > 0 else 1.0) ** (-exponent / 2)
                total += sv * w
                weights += w
            return total / weights
        best = None
        for k, (sx, sy) in enumerate(zip(self.xs, self.ys)):
            d2 = (x - sx) ** 2 + (y - sy) ** 2
            if best is None or d2 < best_d2 or (kind == "nearest" and d2 == best_d2):
                best, best_d2 = k, d2
        sv, zs = values[best], self.heights[best]
        if kind == "nearest":
            return sv
        lapse = float(p[0])
        if len(p) < 3 or float(p[1]) <= -9999:
            return sv + lapse * (z - zs)
        h, above = float(p[1]), float(p[2])
        if zs <= h:
            return sv + lapse * (z - zs) if z <= h else sv + (h - zs) * lapse + (z - h) * above
        return sv + (z - zs) * above if z > h else sv + (h - zs) * above + (z - h) * lapse


def step_grids(variable):
    names = sorted(n for n in glob.glob(variable + "_20*.*") if not n.endswith(".vrt"))
    return [(n, int(n[len(variable) + 5:len(variable) + 7]), int(n[len(variable) + 7:len(variable) + 9])) for n in names]


def main(argv):
    corrected = None
    if argv[0] == "--corrected":
        corrected = argv[1].split(",")
        argv = argv[2:]
    variable, zone_path, elevation_path = argv[:3]
    header, zone = read_ascii(zone_path)
    _, height = read_ascii(elevation_path)
    steps = step_grids(variable)
    if len(steps) < 4:
        return "%d step grids of %s, not 4 or more" % (len(steps), variable)
    terms = [Term(text, len(steps)) for text in argv[3:]]
    nrows, ncols = int(header["nrows"]), int(header["ncols"])
    xll, yll, size = header["xllcorner"], header["yllcorner"], header["cellsize"]
    checked = 0
    for step, (name, month, day) in enumerate(steps):
        columns, _, cells = read_grid(name)
        if corrected:
            stamp = name[len(variable):]
            temperature, wind = (read_grid(v + stamp)[2] for v in corrected)
        for r in range(nrows):
            for c in range(ncols):
                if zone[r][c] == -9999:
                    continue
                x, y = xll + c * size, yll + (nrows - 1 - r) * size
                expected = sum(t.weight * t.value(step, month, day, x, y, height[r][c], xll, yll) for t in terms)
                i = r * columns + c
                if corrected:
                    u = wind[i]
                    expected *= 1.0 + 0.02 * u if temperature[i] > 1.0 else 1.0 + 0.10 * u
                got = cells[i]
                if abs(got - expected) > TOLERANCE * max(1.0, abs(expected)):
                    return "%s row %d column %d (subbasin %d): %r, not %r" % (
                        name, r + 1, c + 1, zone[r][c], got, expected)
                checked += 1
    if checked == 0:
        return "no cell of %s checked" % variable
    return None


if __name__ == "__main__":
    failure = main(sys.argv[1:])
    if failure:
        sys.exit(failure)
