"""The melt of a moving glacier of a radiation method (12), recomputed in
every glacier cell on every day from the day's weather.

    glacier_melt_check.py EXAMPLES MF AICE_MIN AICE_MAX ASNOW_MIN ASNOW_MAX
                          T0 T0R TRANSZONE CWH FIRN_BASE FIRN_DELTA FIRN_LEVELS
                          DEBRIS_SCALING

Runs in the folder of a run of the four days from 1 January 2012 (daily
steps) on the terrain of EXAMPLES that wrote every day the weather of its
cells (temperature, corrected temperature, sunshine, global radiation,
radiation correction, precipitation), the glacier's ice melt, firn melt and
the outflow of the snow on the glacier, the outflow of the cell's own pack,
and at the end of the run the glacier fraction, the glacier's snow, the
firn stack, the mass balance and the cell's own pack (binary doubles).
In every cell of glacier fraction above 0 both packs, the cell's and the
glacier's, start empty and take the day's input P split at the day's
temperature T (the corrected one raised by its share of the day-night
amplitude): the snow share (T0R + TRANSZONE - T) / (2 TRANSZONE) between 0
and 1. Where T > T0 and the pack held water before the day, it melts
(MF + Asnow(day) I)(T - T0) of its solid store, I the global radiation
corrected for exposure as the evapotranspiration hands it on, Asnow the
seasonal coefficient between ASNOW_MIN and ASNOW_MAX (minimum near the
winter solstice); liquid water beyond CWH times the solid store leaves.
Where T > T0 and the glacier's snow has gone, the firn (FIRN_LEVELS layers
of (z - FIRN_BASE) FIRN_DELTA mm each at the start) melts
(MF + Asnow I)(T - T0) less the day's melt of the snow, layer by layer from
the top, the rest of that demand from the ice; a cell without firn melts
DEBRIS_SCALING (MF + Aice I)(T - T0) of ice, less the snow's melt. The
mass balance is the input less the glacier's outflows.
Checks every day's melt and outflow grids and the end's packs, firn layers
and mass balance within 1e-9 (1e-9 mm at least; the same expressions in
doubles), and that ice melted under radiation on some cell days and firn
on some (no snow falls on the glacier in the four days: their days are
warmer than T0R + TRANSZONE there). Prints what differs and exits 1.
"""
import math
import sys

from grid_files import finish, read_doubles, read_grid
from lake_evaporation_check import corrected_radiation, part_temperatures
from radiation_correction_check import read_ascii

TOLERANCE = 1e-9
DAYS = (1, 2, 3, 4)


def seasonal(minimum, maximum, day_of_year):
    """A seasonal coefficient of the glacier between its minimum and maximum."""
    return (minimum + maximum) / 2 + (maximum - minimum) / 2 * math.sin((day_of_year - 80) * 0.017214206)


def snow_share(t, t0r, tt):
    if t > t0r + tt:
        return 0.0
    return (t0r + tt - t) / (2 * tt) if t > t0r - tt else 1.0


class Pack:
    def __init__(self):
        self.solid = self.liquid = self.total = 0.0

    def day(self, snow, rain, melt_if_water, cwh):
        """The day's input and melt; the melt moved and the outflow."""
        before = self.total
        self.solid += snow
        self.liquid += rain
        melt = melt_if_water if before > 0 else 0.0
        moved = min(max(melt, 0.0), max(self.solid, 0.0))
        self.liquid += moved
        self.solid -= moved
        outflow = 0.0
        if self.liquid > cwh * self.solid:
            outflow = self.liquid - cwh * self.solid
            self.liquid = cwh * self.solid
        self.total = self.solid + self.liquid
        return moved, outflow


def main():
    examples = sys.argv[1]
    mf, aice_min, aice_max, asnow_min, asnow_max, t0, t0r, tt, cwh, base, delta = map(float, sys.argv[2:13])
    levels, kd = int(sys.argv[13]), float(sys.argv[14])
    elevation = [v for row in read_ascii(examples + "/elevation.asc")[1] for v in row]
    ncols, nodata, fraction = read_grid("glacier_fraction_end.asc")
    cells = [i for i, w in enumerate(fraction) if w != nodata and w > 0]
    own = {i: Pack() for i in cells}
    glacier = {i: Pack() for i in cells}
    firn = {i: [max(0.0, (elevation[i] - base) * delta)] * levels for i in cells}
    balance = {i: 0.0 for i in cells}
    failures, counts = [], {"ice": 0, "firn": 0}

    def compare(what, where, i, got, want):
        if abs(got - want) > TOLERANCE * max(abs(want), 1.0) and len(failures) < 10:
            failures.append("%s, row %d, column %d: %s %r mm, not %r mm"
                            % (where, i // ncols + 1, i % ncols + 1, what, got, want))

    for day in DAYS:
        date = "201201%02d.000" % day
        g = {name: read_grid(name + "_" + date)[2] for name in (
            "temperature", "corr_temperature", "sunshine_duration", "global_radiation", "radiation_correction",
            "precipitation", "glacier_ice_melt", "glacier_firn_melt", "glacier_snow_outflow", "snow_outflow")}
        asnow, aice = seasonal(asnow_min, asnow_max, day), seasonal(aice_min, aice_max, day)
        for i in cells:
            s = g["sunshine_duration"][i]
            _, t = part_temperatures(g["temperature"][i], g["corr_temperature"][i], s, elevation[i], day)
            radiation = corrected_radiation(g["global_radiation"][i], s, g["radiation_correction"][i])
            p = g["precipitation"][i]
            share = snow_share(t, t0r, tt)
            warm = t > t0
            snow_melt = (mf + asnow * radiation) * (t - t0) if warm else 0.0
            _, own_outflow = own[i].day(share * p, (1 - share) * p, snow_melt, cwh)
            moved, outflow = glacier[i].day(share * p, (1 - share) * p, snow_melt, cwh)
            ice = firn_melt = 0.0
            if warm and glacier[i].solid <= 0:
                if sum(firn[i]) > 0:
                    demand = (mf + asnow * radiation) * (t - t0) - moved
                    if demand > 0:
                        given = 0.0
                        for level in range(levels):
                            take = min(firn[i][level], demand - given)
                            if given >= demand or take <= 0:
                                continue
                            firn[i][level] -= take
                            given += take
                        firn_melt, ice = given, demand - given
                else:
                    ice = max(kd * (mf + aice * radiation) * (t - t0) - moved, 0.0)
            where = "day %d" % day
            compare("ice melt", where, i, g["glacier_ice_melt"][i], ice)
            compare("firn melt", where, i, g["glacier_firn_melt"][i], firn_melt)
            compare("outflow of the glacier's snow", where, i, g["glacier_snow_outflow"][i], outflow)
            compare("outflow of the cell's own snow", where, i, g["snow_outflow"][i], own_outflow)
            balance[i] += p - outflow - firn_melt - ice
            counts["ice"] += ice > 0 and aice * radiation > 0
            counts["firn"] += firn_melt > 0
    ends = {name: read_grid(name)[2] for name in (
        "glacier_snow_solid.asc", "glacier_snow_liquid.asc", "snow_solid.asc", "snow_liquid.asc",
        "glacier_mass_balance.asc")}
    stack = read_doubles("firn.stk")
    for i in cells:
        where = "the end"
        compare("solid store of the glacier's snow", where, i, ends["glacier_snow_solid.asc"][i], glacier[i].solid)
        compare("liquid store of the glacier's snow", where, i, ends["glacier_snow_liquid.asc"][i], glacier[i].liquid)
        compare("solid store of the cell's snow", where, i, ends["snow_solid.asc"][i], own[i].solid)
        compare("liquid store of the cell's snow", where, i, ends["snow_liquid.asc"][i], own[i].liquid)
        compare("mass balance", where, i, ends["glacier_mass_balance.asc"][i], balance[i])
        for level in range(levels + 1):
            want = sum(firn[i]) if level == 0 else firn[i][level - 1]
            compare("firn of level %d" % level, where, i, stack[12 + i * (levels + 1) + level], want)
    for what, n in counts.items():
        if n == 0:
            failures.append("no cell day of %s melt: the radiation method must melt it" % what)
    finish(failures)


if __name__ == "__main__":
    main()
