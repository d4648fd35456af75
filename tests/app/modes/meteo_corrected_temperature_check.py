"""The temperature correction of the meteo group's radiation modes that
correct the temperature, recomputed in every cell of every step.

    meteo_corrected_temperature_check.py EXAMPLES RIDGE SCALING

Runs in the folder of a run of the four days from 1 January 2012 that wrote
every step's grids of the temperature, the relative sunshine duration, the
correction factor and the corrected temperature (binary doubles), on the
example's terrain whose southern row is raised to RIDGE metres. The
temperature is recomputed from the example's temperature stations (the
nearest one, moved to the cell's height by -0.0065 K/m), the sunshine s from
its sunshine stations (inverse distance, exponent 2, held within 0 and 1);
the corrected temperature is T + ln(f) k s with the step's factor f (which
radiation_correction_check.py recomputes) above 0.2, else
T - 1.6094 k s, k = SCALING. Every value within 1e-9 (relative above 1);
some cell's temperature must be corrected by more than 0.01 K. Prints what
differs and exits 1.
"""
import math
import os
import sys

from grid_files import finish, read_grid
from meteo_station_check import Raster, finish_some, interpolated, read_stations

TOLERANCE = 1e-9
DAYS = (1, 2, 3, 4)


def main(examples, ridge, scaling):
    raster = Raster(examples, float(ridge))
    scaling = float(scaling)
    temperature = read_stations(os.path.join(examples, "temperature.dat"))
    sunshine = read_stations(os.path.join(examples, "sunshine_duration.dat"))
    failures, acted = [], 0
    for day in DAYS:
        stamp = "_201201%02d.000" % day
        try:
            grids = {n: read_grid(n + stamp) for n in ("temperature", "sunshine_duration", "radiation_correction",
                                                       "corr_temperature")}
        except (OSError, ValueError) as e:
            finish([str(e)])
        t = interpolated(raster, temperature, day, "lapse", [-0.0065], -60.0, -60.0)
        s = {cell: min(v, 1.0) for cell, v in interpolated(raster, sunshine, day, "idw", [2.0], 0.0, 0.0).items()}
        nc = grids["temperature"][0]
        for (r, c) in raster.cells:
            i = r * nc + c
            f = grids["radiation_correction"][2][i]
            shift = math.log(f) * scaling * s[r, c] if f > 0.2 else -1.6094 * scaling * s[r, c]
            for name, e in (("temperature", t[r, c]), ("sunshine_duration", s[r, c]),
                            ("corr_temperature", t[r, c] + shift)):
                got = grids[name][2][i]
                if abs(got - e) > TOLERANCE * max(1.0, abs(e)):
                    failures.append(f"{name}{stamp} row {r + 1} column {c + 1}: {got!r}, not {e!r}")
            acted += abs(shift) > 0.01
    if acted == 0:
        failures.append("no cell's temperature is corrected")
    finish_some(failures)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
