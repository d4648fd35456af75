"""The snow pack of the energy balance (method 5), recomputed in every cell
on every day from the day's weather and the pack the day before.

    snow_energy_balance_check.py EXAMPLES LWINCORR LWOUTCORR SCALING
                                 ALBEDO_MIN ALBEDO_MAX T0 T0R TRANSZONE CWH
                                 LANDUSE_ALBEDOS

Runs in the folder of a run of the four days from 1 January 2012 (daily
steps, each a night and a day part) on the terrain and land use of EXAMPLES
that wrote every day the weather of its cells (temperature, corrected
temperature, sunshine, global radiation, radiation correction, humidity,
wind, precipitation) and the pack's solid and liquid stores, its snow and
surface temperatures, its age and the albedo after the step (binary
doubles). LANDUSE_ALBEDOS gives the albedo of each land-use code of the
land-use grid in January ("100:0.15,200:0.2").

Every day starts from the pack the day before (empty, its temperatures
unset, on the first) and takes the albedo before the melt: the snow's,
ALBEDO_MIN + (ALBEDO_MAX - ALBEDO_MIN) exp(c age) with c -0.05 above 0 deg C
and -0.12 otherwise, on a pack of more than 2.5 mm, else the land use's.
Each part of the day (the night's share from sunrise and sunset; the
temperatures those the evapotranspiration leaves) splits the day's input
at its temperature T as the snow methods do and adds its share to the pack.
On a part above T0 a pack warms by SCALING times the balance at a melting
surface: net short wave (1 - albedo) R with R the global radiation
corrected for exposure (at most 1260 W/m2 over the day part), the long wave in (1 + k c^2)(0.61 + 0.05 sqrt(e))
sigma LWINCORR TK^4 (c the cloudiness of the relative radiation of the
sunshine, k its factor: 0.24 on a day of input, else 0.2, 0.17 or 0.08 by
c), out sigma LWOUTCORR 273.16^4, sensible, latent and precipitation heat
and 1 W/m2 from the ground; the heat above 273.16 K melts (wet-bulb
temperature above 0) or sublimates, and only a loss of mass by the latent
heat is applied. On a part at or below T0 the surface temperature closes
the same balance (unscaled) by the secant search of the method, the pack
conducts towards it, exchanges the latent mass and refreezes its liquid
water. After both parts the melt moves to the liquid store and the liquid
beyond CWH times the solid store leaves. The snow age starts again on a
day of fresh snow (the day's temperature at most T0R + TRANSZONE, more than
1 mm of input, more than 5 mm of pack) and grows by a day otherwise; the
albedo after the step is the snow's on a pack above 5 mm, else the land
use's.
Checks every day's stores, temperatures, age and albedo within 1e-9 (of 1
mm, 1 K; the same expressions in doubles; the search and the wet-bulb
bracket follow the method's steps), that twenty cells at least keep snow at
the end of every day, and that the balance acted: a pack warmed to melting,
a pack melted and a pack's surface was found colder than the air. Prints
what differs and exits 1.
"""
import math
import sys

from grid_files import finish, read_grid
from lake_evaporation_check import RADIATION_COEFFICIENTS, corrected_radiation, part_temperatures
from radiation_correction_check import night_fraction, read_ascii

TOLERANCE = 1e-9
DAYS = (1, 2, 3, 4)
ZERO = 273.16  # K
SIGMA, ICE, WATER, FUSION, SUBLIMATION = 5.67e-8, 2100.0, 4180.0, 337500.0, 2835500.0
STEP = 1440.0  # minutes
ICE_AT_ZERO = 6.1071  # hPa


def vapour_pressure(t):
    if t > 0.0:
        return 6.1078 * math.exp(17.08085 * t / (t + 234.175))
    return ICE_AT_ZERO * math.exp(22.4429 * t / (t + 272.44))


def ice_at_surface(kelvin):
    t = kelvin - ZERO
    return ICE_AT_ZERO * math.exp(22.4429 * t / (t + 272.44))


def psychrometric(tw, t, p):
    return 6.1115 * math.exp(22.46 * tw / (272.62 + tw)) - 0.00066 * p * (t - tw) * (1.0 + 0.00115 * tw)


def wet_bulb(t, e, p):
    """The wet-bulb temperature, bracketed between the dew point and the air."""
    w = 0.622 * e / (p - e)
    try:
        x = math.log(p * w / ((w + 0.622) * 6.112))
        dew = 272.62 * x / (22.46 - x)
    except (ValueError, ZeroDivisionError):
        dew = math.nan
    low, high = (min(dew, t), max(dew, t)) if math.isfinite(dew) else (t - 50.0, t)
    for _ in range(20):
        if psychrometric(low, t, p) <= e:
            break
        low -= 10.0
    for _ in range(20):
        if psychrometric(high, t, p) >= e:
            break
        high += 10.0
    for _ in range(60):
        if high - low <= 0.05:
            break
        middle = 0.5 * (low + high)
        if psychrometric(middle, t, p) > e:
            high = middle
        else:
            low = middle
    return 0.5 * (low + high)


class Terms:
    """The balance's parts that do not follow the surface temperature."""

    def __init__(self, f, t, snow, rain, lwin, lwout):
        self.air = t + ZERO
        self.e = vapour_pressure(t) * f["humidity"]
        c = f["cloudiness"]
        k = 0.24 if f["input"] != 0.0 else (0.2 if c >= 0.6 else (0.08 if c <= 0.2 else 0.17))
        short = (1.0 - f["albedo"]) * f["radiation"] * 60.0 / STEP
        tk2 = self.air * self.air
        long_in = (1.0 + k * c * c) * (0.61 + 0.05 * math.sqrt(self.e)) * SIGMA * lwin * tk2 * tk2
        heat = (ICE * t * snow + WATER * t * rain) / (60.0 * STEP)
        self.fu = 0.18 + 0.098 * f["wind"]
        self.fixed = short + long_in + heat + 1.0
        self.out = SIGMA * lwout

    def latent(self, surface):
        return 32.82 * self.fu * (self.e - ice_at_surface(surface))

    def balance(self, surface):
        s2 = surface * surface
        latent = self.latent(surface)
        return self.fixed - self.out * s2 * s2 + 18.85 * self.fu * (self.air - surface) + latent, latent


def exchange(pack, mass):
    """Adds a latent mass to the pack; the mass exchanged, and whether it drained the pack."""
    pack["solid"] += mass
    if pack["solid"] < 0.0:
        pack["liquid"] += pack["solid"]
        pack["solid"] = 0.0
        if pack["liquid"] < 0.0:
            mass -= pack["liquid"]
            pack["liquid"] = 0.0
            return mass, True
    return mass, False


def store(pack, surface, snow):
    pack["total"] = pack["solid"] + pack["liquid"]
    pack["ts"], pack["tsnow"] = (surface, snow) if pack["total"] > 0.0 else (-9999.0, -9999.0)


def cold(p, terms, pack, call_snow, b, seen):
    surface = ZERO if pack["liquid"] > 0.0 or terms.air > ZERO + 2.0 else terms.air - 2.0
    step, bisecting, previous = -10.0, False, 0.0
    n = 1
    while True:
        balance, latent = terms.balance(surface)
        if abs(balance) <= 0.25 or n == 151 or pack["liquid"] > 0.0:
            break
        if n == 1:
            if balance >= 0.0:
                step = -step
        elif (balance < 0.0 and previous > 0.0) or (balance >= 0.0 and previous <= 0.0):
            q = abs(balance / (balance - previous))
            step *= -q if q < 1.0 else -0.5
            bisecting = True
        elif bisecting:
            step *= 0.5
        surface += step
        previous = balance
        n += 1
    if terms.air - surface > 13.0:
        surface = terms.air - 13.0
        latent = terms.latent(surface)
    if surface > ZERO:
        surface = ZERO
        latent = 32.82 * terms.fu * (terms.e - ICE_AT_ZERO)
    seen["colder surface"] += surface < terms.air
    seconds = 60.0 * STEP * b
    water = pack["total"]
    snow = call_snow + 0.3 * (surface - call_snow) * 2.0 * 0.3 * 1000.0 * seconds / (ICE * water * water)
    snow = min(snow, surface) if call_snow < surface else max(snow, surface)
    snow = min(snow, ZERO)
    _, drained = exchange(pack, latent * seconds / SUBLIMATION)
    refreezing = -balance * seconds / FUSION
    if not drained and refreezing > 0.0 and pack["liquid"] > 0.0:
        if pack["liquid"] >= refreezing:
            pack["liquid"] -= refreezing
            pack["solid"] += refreezing
        else:
            liquid = pack["liquid"]
            pack["solid"] += liquid
            pack["liquid"] = 0.0
            snow -= (refreezing - liquid) * FUSION / (ICE * pack["solid"])
            snow = min(max(snow, surface - 3.0), ZERO)
    store(pack, surface, snow)


def warm(p, terms, pack, call_snow, t, b, elevation, seen):
    latent = 32.82 * terms.fu * (terms.e - ICE_AT_ZERO)
    s2 = ZERO * ZERO
    heat = (terms.fixed - terms.out * s2 * s2 + 18.85 * terms.fu * (terms.air - ZERO) + latent) * p["scaling"]
    seconds = 60.0 * STEP * b
    mass = latent * seconds / SUBLIMATION
    snow = call_snow
    if heat > 0.0:
        water = pack["solid"] + pack["liquid"]
        if pack["liquid"] > 0.0:
            snow += pack["solid"] / water * heat * seconds / (ICE * pack["solid"]) + \
                pack["liquid"] / water * heat * seconds / (WATER * pack["liquid"])
        else:
            snow += heat * seconds / (ICE * pack["solid"])
    pressure = 1013.25 * math.pow(1.0 - 0.0065 * elevation / 288.15, 5.255)
    melt = 0.0
    if snow > ZERO:
        seen["warmed to melting"] += 1
        excess = (snow - ZERO) * ICE * pack["solid"]
        if wet_bulb(t, terms.e, pressure) > 0.0:
            melt = excess / FUSION
        else:
            mass -= excess / SUBLIMATION
        snow = ZERO
    if mass < 0.0:
        exchange(pack, mass)
    store(pack, ZERO, snow)
    return melt


def snow_share(p, t):
    upper = p["t0r"] + p["tt"]
    if t > upper:
        return 0.0
    return (upper - t) / (2.0 * p["tt"]) if t > p["t0r"] - p["tt"] else 1.0


def part(p, f, pack, t, b, elevation, seen):
    """One part of the day: the input, then the balance; the part's melt."""
    share = snow_share(p, t)
    snow, rain = share * f["input"], (1.0 - share) * f["input"]
    pack["solid"] += snow * b
    pack["liquid"] += rain * b
    pack["total"] = pack["solid"] + pack["liquid"]
    air = t + ZERO
    if not pack["ts"] > 0.0:
        pack["ts"] = air - 3.0
    call_snow = min(air, ZERO) if not pack["tsnow"] > 0.0 else pack["tsnow"]
    if pack["solid"] <= 0.0:
        pack["ts"] = pack["tsnow"] = -9999.0
        return 0.0
    terms = Terms(f, t, snow, rain, p["lwin"], p["lwout"])
    if t <= p["t0"]:
        cold(p, terms, pack, call_snow, b, seen)
        return 0.0
    return warm(p, terms, pack, call_snow, t, b, elevation, seen)


def snow_albedo(p, age, t):
    return p["albedo_min"] + (p["albedo_max"] - p["albedo_min"]) * math.exp((-0.05 if t > 0.0 else -0.12) * age)


def main():
    examples = sys.argv[1]
    names = ("lwin", "lwout", "scaling", "albedo_min", "albedo_max", "t0", "t0r", "tt", "cwh")
    p = dict(zip(names, map(float, sys.argv[2:11])))
    by_code = {float(code): float(a) for code, a in (pair.split(":") for pair in sys.argv[11].split(","))}
    elevation = [v for row in read_ascii(examples + "/elevation.asc")[1] for v in row]
    landuse = [v for row in read_ascii(examples + "/landuse.asc")[1] for v in row]
    c = RADIATION_COEFFICIENTS
    ncols, nodata, zone = read_grid("snow_solid_20120101.000")
    cells = [i for i, v in enumerate(zone) if v != nodata]
    packs = {i: {"solid": 0.0, "liquid": 0.0, "total": 0.0, "ts": 0.0, "tsnow": 0.0} for i in cells}
    age = {i: 0.0 for i in cells}
    failures, seen = [], {"warmed to melting": 0, "melted": 0, "colder surface": 0}
    for day in DAYS:
        date = "201201%02d.000" % day
        g = {name: read_grid(name + "_" + date)[2] for name in (
            "temperature", "corr_temperature", "sunshine_duration", "global_radiation", "radiation_correction",
            "air_humidity", "wind_speed", "precipitation", "snow_solid", "snow_liquid", "snowtemp", "surftemp",
            "snow_age", "albedo_written")}
        b_night = night_fraction(day)
        for i in cells:
            pack = packs[i]
            s = g["sunshine_duration"][i]
            night, by_day = part_temperatures(g["temperature"][i], g["corr_temperature"][i], s, elevation[i], day)
            relative = c[0] + s * (c[1] + s * (c[2] + s * c[3]))
            cloudiness = 0.0 if relative > 1.0 else min(1.0, 0.997 + 0.4473 * relative - 1.4059 * relative * relative)
            land = by_code[landuse[i]]
            f = {"input": g["precipitation"][i], "humidity": g["air_humidity"][i], "wind": g["wind_speed"][i],
                 "radiation": min(corrected_radiation(g["global_radiation"][i], s, g["radiation_correction"][i]),
                                  1260.0 * STEP / 60.0 * (1.0 - b_night)),
                 "cloudiness": cloudiness,
                 "albedo": snow_albedo(p, age[i], by_day) if pack["solid"] + pack["liquid"] > 2.5 else land}
            melt = part(p, f, pack, night, b_night, elevation[i], seen) + \
                part(p, f, pack, by_day, 1.0 - b_night, elevation[i], seen)
            moved = min(max(melt, 0.0), max(pack["solid"], 0.0))
            seen["melted"] += moved > 0.0
            pack["liquid"] += moved
            pack["solid"] -= moved
            pack["liquid"] = min(pack["liquid"], p["cwh"] * pack["solid"])
            water = pack["solid"] + pack["liquid"]
            fresh = by_day <= p["t0r"] + p["tt"] and f["input"] > 1.0 and water > 5.0
            age[i] = 0.0 if fresh else age[i] + 1.0
            albedo = snow_albedo(p, age[i], by_day) if water > 5.0 else land
            for what, got, want in (("solid store", g["snow_solid"][i], pack["solid"]),
                                    ("liquid store", g["snow_liquid"][i], pack["liquid"]),
                                    ("snow temperature", g["snowtemp"][i], pack["tsnow"]),
                                    ("surface temperature", g["surftemp"][i], pack["ts"]),
                                    ("snow age", g["snow_age"][i], age[i]), ("albedo", g["albedo_written"][i], albedo)):
                if abs(got - want) > TOLERANCE * max(abs(want), 1.0) and len(failures) < 10:
                    failures.append("day %d, row %d, column %d: the %s %r, not %r"
                                    % (day, i // ncols + 1, i % ncols + 1, what, got, want))
        covered = sum(1 for i in cells if packs[i]["solid"] > 0.0)
        if covered < 20:
            failures.append("day %d: only %d cells keep snow: 20 at least must, for the balance to act" % (day, covered))
    missing = [what for what in seen if seen[what] == 0]
    if missing:
        failures.append("no pack %s" % ", none ".join(missing))
    finish(failures)


if __name__ == "__main__":
    main()
