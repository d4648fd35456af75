"""The regional superposition of the meteo group's mode regional_superposition,
recomputed in every cell of every step from the example's station files.

    meteo_superposition_check.py EXAMPLES

Runs in the folder of a run of example-superposition.ctl over the four days
from 1 January 2012 that wrote every step's grids of its inputs and of the
blend. Each input grid is recomputed from the example's station files:
precipitation_idw by inverse distance (exponent 2), precipitation_thiessen
and wind_speed by the nearest station, temperature by the nearest station
and -0.0065 K/m. The blended cell is the mix of its regions (the subbasins:
1 all inverse distance, 2 half of each, 3 all Thiessen) times the correction
factor of the cell's temperature and wind speed u (rain above 1 degC:
1 + 0.02 u, snow: 1 + 0.1 u). Within the transition band of Dc = 2 cells
(2000 m) a cell with one other region at the distance d (whole cells) weighs
its own region min(d, Dc) / (2 Dc) + 0.5 and the other the rest; the cells
with two other regions within the band are not checked. Among the checked
cells must be some of the band and some of subbasin 2, wet.
Every value is compared within 1e-9 (relative above 1) with the binary
double grids of the step; prints what differs and exits 1.
"""
import glob
import math
import os
import sys

from grid_files import finish, read_grid
from meteo_station_check import Raster, finish_some, interpolated, read_stations

TOLERANCE = 1e-9
BAND_CELLS = 2.0
IDW_SHARE = {1.0: 1.0, 2.0: 0.5, 3.0: 0.0}
THRESHOLD, RAIN, SNOW = 1.0, (1.0, 0.02), (1.0, 0.10)


def region_weights(raster, dc=BAND_CELLS):
    weights = {}
    zone, nr, nc = raster.zone, raster.nrows, raster.ncols
    for i, j in raster.cells:
        own = zone[i][j]
        near, b_max = {}, int(dc)
        for k in range(max(0, i - b_max), min(nr, i + b_max + 1)):
            h = int(math.sqrt(dc * dc - (i - k) ** 2))
            for l in range(max(0, j - h), min(nc, j + h + 1)):
                v = zone[k][l]
                if v != own and v != -9999.0:
                    d = int(math.sqrt((j - l) ** 2 + (i - k) ** 2))
                    near[v] = min(near.get(v, dc), d)
        if len(near) > 1:
            continue
        w = min(1.0, max(0.5, min(near.values(), default=dc) / (2 * dc) + 0.5))
        weights[i, j] = [(own, w)] + [(v, 1 - w) for v in near]
    return weights


def main(examples):
    raster = Raster(examples)
    precipitation = read_stations(os.path.join(examples, "precipitation.dat"))
    temperature = read_stations(os.path.join(examples, "temperature.dat"))
    wind = read_stations(os.path.join(examples, "wind_speed.dat"))
    names = sorted(n for n in glob.glob("precipitation_20*.*") if not n.endswith(".vrt"))
    if len(names) < 4:
        finish([f"{len(names)} per-step grids of the blended precipitation, not 4"])
    weights = region_weights(raster)
    failures = []
    checked = wet = band = half = 0
    for name in names:
        stamp = name[len("precipitation_"):]
        day = int(stamp[6:8])
        expected = {
            "precipitation_idw": interpolated(raster, precipitation, day, "idw", [2.0], 0.0, 0.0),
            "precipitation_thiessen": interpolated(raster, precipitation, day, "nearest", [], 0.0, 0.0),
            "temperature": interpolated(raster, temperature, day, "lapse", [-0.0065], -60.0, -60.0),
            "wind_speed": interpolated(raster, wind, day, "nearest", [], 0.0, 0.0),
        }
        grids = {}
        for variable in list(expected) + ["precipitation"]:
            try:
                grids[variable] = read_grid(f"{variable}_{stamp}")
            except (OSError, ValueError) as e:
                finish([str(e)])
        for variable, values in expected.items():
            nc, _, got = grids[variable]
            for (r, c), e in values.items():
                if abs(got[r * nc + c] - e) > TOLERANCE * max(1.0, abs(e)):
                    failures.append(f"{variable}_{stamp} row {r + 1} column {c + 1}: {got[r * nc + c]!r}, not {e!r}")
        nc, _, blend = grids["precipitation"]
        for (r, c), parts in weights.items():
            share = sum(w * IDW_SHARE[region] for region, w in parts)
            mix = share * expected["precipitation_idw"][r, c] + (1 - share) * expected["precipitation_thiessen"][r, c]
            u = expected["wind_speed"][r, c]
            constant, slope = RAIN if expected["temperature"][r, c] > THRESHOLD else SNOW
            e = (constant + slope * u) * mix
            if abs(blend[r * nc + c] - e) > TOLERANCE * max(1.0, abs(e)):
                failures.append(f"{name} row {r + 1} column {c + 1}: {blend[r * nc + c]!r}, not {e!r}")
            checked += 1
            wet += mix > 0
            band += mix > 0 and 0.5 < parts[0][1] < 1
            half += mix > 0 and parts[0][0] == 2.0
    if wet == 0 or band == 0 or half == 0:
        failures.append(f"of {checked} cells checked {wet} wet, {band} in the band, {half} of subbasin 2")
    finish_some(failures)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
