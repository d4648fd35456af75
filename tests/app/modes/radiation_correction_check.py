"""The radiation correction of the meteo group's radiation modes, recomputed
from the solar geometry, the sub-steps and the shadow walk of the module.

    radiation_correction_check.py EXAMPLES METHOD RIDGE SPLITTINGS STEPS [every_step]

Runs in the folder of a run of the four days from 1 January 2012 with the
correction METHOD (1 or 2: cast shadows, 3 or 4: slope and aspect alone; 2
and 4 correct the temperature too, by the same factor) computed every STEPS
steps in SPLITTINGS sub-steps, on the example's terrain of EXAMPLES
whose southern row is raised to RIDGE metres, at the example's place and
times (47.6 N, 122.3 W, reference meridian 120 W, daily steps that end 24 h
after their time stamp, no time shift). The slope and the aspect are derived
here from that terrain as the set-up derives them. Checks the run mean of
the factor (radiation_correction.mit) and of the shadows of every sub-step
(shadow.mit) in every cell of the catchment, within 1e-9, and with
every_step the factor of each step too (radiation_correction_201201DD.000,
which the methods that correct the temperature read); prints what differs
and exits 1.
"""
import math
import os
import sys

from grid_files import finish, read_grid

PI = 3.141592653  # the constant of the solar geometry, not math.pi
DAYS_PER_MONTH = [0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
EQUATION_OF_TIME = [11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5, -3.5, -6.3, -0.3, 10, 16.4, 11.3, -3.2]
LATITUDE, LONGITUDE, REFERENCE_MERIDIAN = 47.6, -122.3, -120.0
STEP_HOURS, HOURS_TO_STEP_END, TIME_SHIFT = 24.0, 24.0, 0.0
DAYS = (1, 2, 3, 4)
TOLERANCE = 1e-9


def read_ascii(path):
    """The header values and the rows of an ASCII grid."""
    with open(path) as f:
        lines = f.read().split("\n")
    header = {line.split()[0].lower(): float(line.split()[1]) for line in lines[:6]}
    rows = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
    return header, rows


def declination(day, month):
    n = day + sum(DAYS_PER_MONTH[1:month])
    return -23.4 * math.cos((n + 10) / 58.09155423)


def equation_of_time(day, month):
    n = DAYS_PER_MONTH[month]
    return ((n - day + 1) / n * EQUATION_OF_TIME[month] + (day - 1) / n * EQUATION_OF_TIME[month + 1]) / 60


def sunrise_sunset(day, month):
    phi = math.fmod(LATITUDE, 360) * PI / 180
    delta = declination(day, month) * PI / 180
    x = math.sin(phi) / math.cos(phi) * (math.sin(delta) / math.cos(delta))
    if abs(x) > 1:
        return 24.0, 0.0
    rise, set_ = (6.0, 18.0) if x == 0 else (math.acos(x) * 12 / PI, 24 - math.acos(x) * 12 / PI)
    shift = (REFERENCE_MERIDIAN - math.fmod(LONGITUDE, 360)) / 15 - equation_of_time(day, month)
    return rise + shift, set_ + shift


def night_fraction(day):
    """The night's share of a daily step of January from 0 h to 24 h, as the
    modules that split a long step into a night and a day part take it."""
    rise, set_ = sunrise_sunset(day, 1)
    r, s = math.fmod(rise + 24, 24), math.fmod(set_ + 24, 24)
    before = r if 0 <= r < 24 else 0.0
    if s > r:
        after = 0.0 if r < 24 < s else (24 - s if 0 < s < 24 else 24.0)
    else:
        after = 0.0 if s > 24 else (24 - s if s > 0 else (24.0 if r > 24 else 0.0))
    night = (before + after) / 24
    night = night - 1 if night > 1 else night
    return 1.0 if night > 0.95 else night


def sun_position(day, month, hour):
    """The azimuth (clockwise from north) and the elevation, in radians."""
    phi = math.fmod(LATITUDE, 360) * PI / 180
    delta = declination(day, month) * PI / 180
    t = math.fmod(hour - (REFERENCE_MERIDIAN - math.fmod(LONGITUDE, 360)) / 15 + equation_of_time(day, month) + 24, 24)
    w = (12 - t) / 12 * PI
    s = math.sin(phi) * math.sin(delta) + math.cos(phi) * math.cos(delta) * math.cos(w)
    a = (math.cos(phi) * math.sin(delta) - math.sin(phi) * math.cos(delta) * math.cos(w)) / math.sqrt(1 - s * s)
    azimuth = math.acos(a) if -1 < a < 1 else 3.14159265359
    if t > 12:
        azimuth = 6.28318530718 - azimuth
    return azimuth, PI / 2 - math.acos(s)


def darkness(t, length, rise, set_):
    """The dark time before sunrise and the darkness fraction of a sub-step."""
    ts, te = t - length / 2, t + length / 2
    rise, set_ = math.fmod(24 + rise, 24), math.fmod(24 + set_, 24)
    before = rise - ts if ts <= rise < te else 0.0
    if set_ > rise:
        after = 0.0 if rise < te < set_ else (te - set_ if ts < set_ < te else length)
    else:
        after = 0.0 if set_ > te else (te - set_ if set_ > ts else (length if rise > te else 0.0))
    fraction = (before + after) / length
    return before, fraction - 1 if fraction > 1 else fraction


def slope_and_aspect(elevation, zone_nodata, cellsize):
    """Slope and aspect in degrees: central differences inside, the border
    and cells beside no-data filled from their neighbours."""
    nrows, ncols = len(elevation), len(elevation[0])
    nodata = zone_nodata
    slope = [[nodata] * ncols for _ in range(nrows)]
    aspect = [[nodata] * ncols for _ in range(nrows)]
    for r in range(1, nrows - 1):
        for c in range(1, ncols - 1):
            e = elevation
            if nodata in (e[r - 1][c], e[r][c - 1], e[r][c + 1], e[r + 1][c]):
                continue
            dx = (e[r][c + 1] - e[r][c - 1]) / (2 * cellsize)
            dy = (e[r - 1][c] - e[r + 1][c]) / (2 * cellsize)
            slope[r][c] = 0.0 if dx == 0 and dy == 0 else math.atan(math.sqrt(dx * dx + dy * dy)) * 57.29577951307855
            if dx == 0:
                aspect[r][c] = 180.0 if dy > 0 else 0.0
            else:
                aspect[r][c] = 180 - math.atan(dy / dx) * 57.29577951307855 + 90 * (1 if dx > 0 else -1)

    def fill(grid, r, c, directions):
        near = [grid[i][j] for i in range(r - 1, r + 2) for j in range(c - 1, c + 2)
                if (i, j) != (r, c) and 0 <= i < nrows and 0 <= j < ncols and grid[i][j] != nodata]
        if not near:
            return
        if not directions:
            grid[r][c] = sum(near) / len(near)
            return
        # An aspect is a direction: the mean of the neighbours' unit vectors.
        x = sum(math.sin(v / 57.29577951307855) for v in near)
        y = sum(math.cos(v / 57.29577951307855) for v in near)
        mean = math.atan2(x, y) * 57.29577951307855 if math.hypot(x, y) > 1e-9 * len(near) else 0.0
        grid[r][c] = mean + 360 if mean < 0 else mean

    for r in range(nrows):
        for c in range(ncols):
            if elevation[r][c] != nodata:
                for grid, directions in ((aspect, True), (slope, False)):
                    if grid[r][c] == nodata:
                        fill(grid, r, c, directions)
    return slope, aspect


def cast_shadows(azimuth, elevation_angle, elevation, zone, nodata, cellsize, shadow):
    """The shadow walk of one sun position (rows and columns from 1)."""
    nrows, ncols = len(elevation), len(elevation[0])
    dr = 1 if azimuth <= 1.570796326795 or azimuth > 4.7123889803850005 else -1
    dc = 1 if azimuth <= 3.14159265359 else -1
    cs = 1 if dc == 1 else ncols
    rs, re = (nrows, 0) if dr == 1 else (1, nrows + 1)
    end_row, end_column = rs + dr, cs - dc
    s, c = math.sin(azimuth), math.cos(azimuth)
    if abs(c) <= 0.707106781:
        by_columns, major, minor, drop = True, ncols, int(abs(ncols * c / s)), abs(cellsize / s) * math.tan(elevation_angle)
    else:
        by_columns, major, minor, drop = False, nrows, int(abs(nrows * s / c)), abs(cellsize / c) * math.tan(elevation_angle)

    def walk(row, column):
        h = elevation[row - 1][column - 1]
        error = -(major // 2)
        while True:
            if by_columns:
                if h > nodata:
                    h -= drop
                column -= dc
                error += minor
                if error >= 0:
                    error -= major
                    row += dr
            else:
                h -= drop
                row += dr
                error += minor
                if error >= 0:
                    error -= major
                    column -= dc
            if row == end_row or column == end_column:
                return
            if zone[row - 1][column - 1] == nodata:
                continue
            ground = elevation[row - 1][column - 1]
            if h > ground:
                shadow[row - 1][column - 1] = 1.0
            else:
                shadow[row - 1][column - 1] = 0.0
                h = ground

    edge_column = ncols if dc == 1 else 1
    row = rs
    while row != re:
        if row != re + dr:
            walk(row, edge_column)
        else:
            column = cs
            while 1 <= column <= ncols:
                walk(row, column)
                column += dc
        row -= dr


class Terrain:
    """The example's raster with the ridge: zones, heights, slope, aspect."""

    def __init__(self, examples, ridge):
        header, self.zone = read_ascii(os.path.join(examples, "zone.asc"))
        _, self.elevation = read_ascii(os.path.join(examples, "elevation.asc"))
        self.nodata, self.cellsize = header["nodata_value"], header["cellsize"]
        self.elevation[-1] = [ridge] * len(self.elevation[-1])
        self.slope, self.aspect = slope_and_aspect(self.elevation, self.nodata, self.cellsize)
        self.ncols = len(self.zone[0])
        self.cells = [(r, c) for r in range(len(self.zone)) for c in range(self.ncols) if self.zone[r][c] != self.nodata]


def sub_step_sun(day, t, length, rise, set_):
    """The direct radiation, the sun's azimuth and its zenith angle of a
    sub-step centred on t (0, 0 and 0 at night), and whether it is night."""
    before, dark = darkness(t, length, rise, set_)
    if dark > 0.95 or 1 - dark < 0.05:
        return 0.0, 0.0, 0.0, True
    azimuth, sun_elevation = sun_position(day, 1, t + before - dark * length / 2)
    zenith = 0.5 * PI - sun_elevation
    beam = 1367 * length * (1 - dark) * 0.86 ** (0.9 / math.cos(zenith)) if sun_elevation > 0.017 else 0.0
    return beam, azimuth, zenith, False


def computed_step(day, method, splittings, terrain, shadow_sum):
    """The factor of every cell on a computing step; adds every sub-step's
    shadows to shadow_sum and returns the factors, the sub-step count and
    the shadows of the last sub-step."""
    rise, set_ = sunrise_sunset(day, 1)
    length = STEP_HOURS / splittings
    end = 0 + HOURS_TO_STEP_END + TIME_SHIFT
    inclined = {cell: 0.0 for cell in terrain.cells}
    horizontal, substeps = 0.0, 0
    shadow = {}
    t = end - (1 - 0.5 / splittings) * STEP_HOURS
    while t < end + 0.01:
        beam, azimuth, zenith, night = sub_step_sun(day, t, length, rise, set_)
        horizontal += beam * (1.0 if night else math.cos(zenith))
        grid = [[0.0] * terrain.ncols for _ in terrain.zone]
        if not night and method in (1, 2):
            cast_shadows(azimuth, PI / 2 - zenith, terrain.elevation, terrain.zone, terrain.nodata, terrain.cellsize, grid)
        shadow = {(r, c): grid[r][c] for r, c in terrain.cells}
        # The sunshine of these days lies above 0.3 in every cell (a blend of
        # station values of 0.3 and more), so no cell counts as overcast.
        for (r, c), shaded in shadow.items():
            if night or shaded >= 0.5:
                continue
            a, b = terrain.aspect[r][c] * PI / 180, terrain.slope[r][c] * PI / 180
            m = math.cos(b) * math.cos(zenith) + math.sin(b) * math.sin(zenith) * math.cos(azimuth - a)
            inclined[(r, c)] += min(max(m, 0.0), 5 * math.cos(zenith)) * beam
        for cell, shaded in shadow.items():
            shadow_sum[cell] += shaded
        substeps += 1
        t += STEP_HOURS / splittings
    factor = {cell: inclined[cell] / horizontal if horizontal > 0 else 0.0 for cell in terrain.cells}
    return factor, substeps, shadow


def main():
    examples, method, ridge = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    splittings, steps = int(sys.argv[4]), int(sys.argv[5])
    every_step = sys.argv[6:] == ["every_step"]
    terrain = Terrain(examples, ridge)
    factor_sum = {cell: 0.0 for cell in terrain.cells}
    shadow_sum = {cell: 0.0 for cell in terrain.cells}
    factor, shadow, substeps = {}, {}, 0
    failures = []
    counter = steps  # the first step computes
    for day in DAYS:
        if counter >= steps:
            counter = 1
            factor, count, shadow = computed_step(day, method, splittings, terrain, shadow_sum)
            substeps += count
        else:
            # The factor and the shadows of the last sub-step stand and join
            # the step's output.
            counter += 1
            substeps += 1
            for cell, shaded in shadow.items():
                shadow_sum[cell] += shaded
        for cell in terrain.cells:
            factor_sum[cell] += factor[cell]
        if every_step:
            name = "radiation_correction_201201%02d.000" % day
            try:
                ncols, _, got = read_grid(name)
            except OSError as e:
                finish([str(e)])
            for r, c in terrain.cells:
                if abs(got[r * ncols + c] - factor[(r, c)]) > TOLERANCE:
                    failures.append(f"{name}, row {r + 1}, column {c + 1}: {got[r * ncols + c]!r}, not {factor[(r, c)]!r}")
                    break
    for name, sums, count in (("radiation_correction.mit", factor_sum, len(DAYS)), ("shadow.mit", shadow_sum, substeps)):
        ncols, _, got = read_grid(name)
        for r, c in terrain.cells:
            expected = sums[(r, c)] / count
            if abs(got[r * ncols + c] - expected) > TOLERANCE:
                failures.append(f"{name}, row {r + 1}, column {c + 1}: {got[r * ncols + c]!r}, not {expected!r}")
                break
    finish(failures)


if __name__ == "__main__":
    main()
