"""The evaporation of the routing group's lake, recomputed from the weather
of its cells by the Penman formula of open water.

    lake_evaporation_check.py V0 ELEVATION

Runs in the folder of a run of the four days from 1 January 2012 (daily
steps that end 24 h after their time stamp, at 47.6 N, 122.3 W, reference
meridian 120 W) with reservoir 1 as the lake on the four cells of rows 7
and 8, columns 6 and 7, at ELEVATION metres, that starts from V0 m3. The
run writes every day's grids of the weather those cells evaporate by
(temperature, corrected temperature, radiation correction factor, global
radiation, sunshine, humidity, air pressure and wind) and of what their
interception stores evaporated. A day that starts with water in the lake
(V0, or the volume the day before, above 0: its flat bottom puts water on
every cell) makes each cell open water: the example's one land-use layer on
them (arable field) gives way to water of albedo 0.08 and roughness length
0.001 m, which evaporates in the night and the day part of the step
    E = (D max(0, A) + Q) / (D + 1),
with D the slope of the saturation vapour pressure over the psychrometric
constant, A the part's available energy ((1 - albedo) of the global radiation
corrected for exposure, less the long-wave loss, by day; none at night) and
Q the drying power of the air through the aerodynamic resistance
4.72 ln(20 / z0)^2 / (1 + 0.54 wind); each part's temperature is the day's
(corrected by day) shifted by the day-night amplitude. The interception
stores take their evaporation out of that demand first, so the lake's
ETR[m3] of the day is the sum over its cells of E less the cell's
interception evaporation, in mm over 1 km2. A day that starts with the lake
empty has no open water and books no evaporation. The table prints six
significant digits, so each day's ETR lies within a relative 1e-5 of the
recomputed value (the recomputation itself agrees with the program's
potential evaporation to the last bits); a change of the albedo or the
roughness moves it by a third and more, the lake one metre lower by 4e-5.
Prints what differs and exits 1.
"""
import math
import sys

from grid_files import finish, read_grid
from radiation_correction_check import sunrise_sunset

ALBEDO, ROUGHNESS = 0.08, 0.001  # of the open water, m
LAKE_CELLS = [(7, 6), (7, 7), (8, 6), (8, 7)]
CELL_AREA = 1e6  # m2
STEP_MINUTES = 1440.0
# The example's evapotranspiration section: the relative radiation from the
# sunshine (c0 to c3), the day-night amplitude of January (K), its elevation
# scale (m), its share by day and annual variation.
RADIATION_COEFFICIENTS = (0.25, 0.75, 0.0, 0.0)
AMPLITUDE, AMPLITUDE_SCALE, DAY_SHARE, ANNUAL_AMPLITUDE = 7.0, 1000.0, 0.6, 0.1
TOLERANCE = 1e-5  # relative, above the table's six significant digits


def day_fraction(day):
    """The share of the day's step between sunrise and sunset."""
    rise, set_ = sunrise_sunset(day, 1)
    return (math.fmod(set_ + 24, 24) - math.fmod(rise + 24, 24)) / 24


def part_temperatures(temperature, corrected, sunshine, elevation, day):
    """The temperatures of the night and the day part of a daily step of
    January with the Penman-Monteith evapotranspiration: the interpolated
    temperature falls and the one corrected for exposure rises by their
    shares of the day-night amplitude, which the relative radiation of the
    sunshine scales and the elevation damps."""
    c0, c1, c2, c3 = RADIATION_COEFFICIENTS
    relative = c0 + sunshine * (c1 + sunshine * (c2 + sunshine * c3))
    shift = relative * AMPLITUDE * math.exp(-elevation / AMPLITUDE_SCALE)
    annual = ANNUAL_AMPLITUDE * math.cos(2 * 3.14159265359 * day / 365)
    return temperature - ((1 - DAY_SHARE) - annual) * shift, corrected + (DAY_SHARE + annual) * shift


def corrected_radiation(global_radiation, sunshine, correction):
    """The global radiation corrected for exposure, as the evapotranspiration
    hands it on to the modules after it: its diffuse share c0 unchanged."""
    c0 = RADIATION_COEFFICIENTS[0]
    return global_radiation * (1 + (1 - c0) * sunshine * (correction - 1))


def open_water_evaporation(weather, day, elevation, fraction):
    """The open water's evaporation of one cell and day (mm)."""
    c0 = RADIATION_COEFFICIENTS[0]
    s = weather["sunshine_duration"]
    corrected = corrected_radiation(weather["global_radiation"], s, weather["radiation_correction"])
    net_shortwave = (1 - ALBEDO) * min(corrected, 1260 * STEP_MINUTES / 60 * fraction)
    resistance = 4.72 * math.log(20 / ROUGHNESS) ** 2 / (1 + 0.54 * weather["wind_speed"])
    night, by_day = part_temperatures(weather["temperature"], weather["corr_temperature"], s, elevation, day)
    parts = ((False, night, 1 - fraction), (True, by_day, fraction))
    total = 0.0
    for by_day, t, share in parts:
        saturation = 6.1078 * math.exp(17.269 * t / (t + 237.3))
        vapour = weather["air_humidity"] * saturation
        loss = (0.48 - 0.065 * math.sqrt(vapour)) * (c0 + (1 - c0) * s) * share * \
            (5.67e-8 * STEP_MINUTES / 60) * (t + 273.15) ** 4
        latent = 694.67 - 0.6589 * t
        energy = 0.9 * (net_shortwave - loss) / latent if by_day else -loss / latent
        d = 25029 * math.exp(17.26 * t / (t + 237.3)) / (t + 237.3) ** 2 / \
            (1.6158 * weather["air_pressure"] / (2500.8 - 2.372 * t))
        drying = share * STEP_MINUTES * 60 * 0.216876 * max(0.0, saturation - vapour) / (t + 273.15) / resistance
        total += (d * max(0.0, energy) + drying) / (d + 1)
    return max(0.0, total)


def cells_of(name, day):
    ncols, _, values = read_grid("%s_2012010%d.000" % (name, day))
    return [values[(r - 1) * ncols + c - 1] for r, c in LAKE_CELLS]


def main():
    v0, elevation = float(sys.argv[1]), float(sys.argv[2])
    rows = [line.split("\t") for line in open("reservoir_1.txt") if line.startswith("2012")]
    if len(rows) != 4:
        finish(["reservoir_1.txt has %d rows, not 4" % len(rows)])
    names = ("temperature", "corr_temperature", "radiation_correction", "global_radiation",
             "sunshine_duration", "air_humidity", "air_pressure", "wind_speed")
    failures, before = [], v0
    for day, row in enumerate(rows, 1):
        got = float(row[19])
        want = 0.0
        if before > 0:
            columns = {name: cells_of(name, day) for name in names}
            intercepted = cells_of("interception_evaporation", day)
            fraction = day_fraction(day)
            for i in range(len(LAKE_CELLS)):
                weather = {name: columns[name][i] for name in names}
                want += (open_water_evaporation(weather, day, elevation, fraction) - intercepted[i]) * CELL_AREA / 1000
        if abs(got - want) > TOLERANCE * want + 1e-9:
            failures.append("day %d: the lake evaporates %g m3, not the %g m3 of its open water" % (day, got, want))
        before = float(row[6])
    finish(failures)


if __name__ == "__main__":
    main()
