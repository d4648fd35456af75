"""The soil columns of the example as the soil-water checks recompute them:
the van Genuchten-Mualem curves of the soil table's loam (5) and sandy loam
(9) as the soil module holds them (its 31 suction steps, the water content,
the suction and the relative conductivity linear between them), the start's
profile, and the readers of the run's binary double stacks and of the
example's ASCII grids.

soils[code] = (theta_sat, theta_res, alpha, n, ksat); relative_conductivity
(code, theta), water_content(code, suction), suction(code, theta) and its
inverse suction_water(code, suction) within the curve's steps.
"""
import struct

soils = {5: (0.43, 0.078, 3.6, 1.56, 2.89e-6), 9: (0.41, 0.065, 7.5, 1.89, 1.23e-5)}
suctions = [0, 0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3,
            0.4, 0.6, 0.8, 1.2, 1.6, 2.6, 3.45, 6.9, 20, 35, 50, 75, 100, 125, 150]
LAYERS, THICKNESS = 10, 0.15  # m, every layer of both soils
FIELD_SUCTION = 3.45  # m: the water a layer holds against drainage


def curves(ts, tr, alpha, n, _):
    m = 1 - 1 / n
    theta, krel = [ts] * 31, [1.0] * 31
    for i in range(1, 30):
        se = (1 / (1 + (alpha * suctions[i]) ** n)) ** m
        theta[i] = tr + (ts - tr) * se
        krel[i] = se ** 0.5 * (1 - (1 - se ** (1 / m)) ** m) ** 2
    theta[30], krel[30] = tr, 0.0
    return theta, krel


tables = {code: curves(*soil) for code, soil in soils.items()}


def relative_conductivity(code, x):
    theta, krel = tables[code]
    if x < theta[30]:
        return 0.0
    if x >= theta[1]:
        return 1.0
    i = max(i for i in range(1, 30) if theta[i] >= x)
    f = (x - theta[i + 1]) / (theta[i] - theta[i + 1])
    return f * krel[i] + (1 - f) * krel[i + 1]


def water_content(code, h):
    theta = tables[code][0]
    if h >= suctions[30]:
        return theta[30]
    i = max((i for i in range(30) if suctions[i] < h), default=0)
    d = suctions[i + 1] - suctions[i]
    return theta[i] if d < 0.001 else (h - suctions[i]) / d * theta[i + 1] + (1 - (h - suctions[i]) / d) * theta[i]


def suction(code, x):
    """The suction (m) at the water content x, linear between the steps."""
    theta = tables[code][0]
    if x <= theta[30]:
        return suctions[30]
    if x >= theta[1]:
        return 0.0
    i = max(i for i in range(1, 30) if theta[i] > x)
    f = (x - theta[i + 1]) / (theta[i] - theta[i + 1])
    return f * suctions[i] + (1 - f) * suctions[i + 1]


def suction_water(code, s):
    """The water content whose suction is s (0 < s < 150 m): the inverse of
    suction() on its steps."""
    theta = tables[code][0]
    i = next(i for i in range(1, 30) if suctions[i] <= s <= suctions[i + 1])
    f = (s - suctions[i + 1]) / (suctions[i] - suctions[i + 1])
    return theta[i + 1] + f * (theta[i] - theta[i + 1])


def field_capacity(code):
    return water_content(code, FIELD_SUCTION)


def start_profile(code):
    """Layers 0 (unused) to 10 at the start: 1 to 5 in equilibrium with a
    table at the centre of layer 6, the others saturated."""
    table = 5.5 * THICKNESS
    return [0.0] + [water_content(code, table - THICKNESS * (k - 0.5)) if k < 6 else soils[code][0]
                    for k in range(1, LAYERS + 1)]


def stack(name):
    """The levels, the no-data value and the values of a binary double grid
    or stack (each cell's levels 0 to L in turn)."""
    data = open(name, "rb").read()
    header = struct.unpack("<12d", data[:96])
    return int(header[11]) + 1, header[5], struct.unpack(f"<{(len(data) - 96) // 8}d", data[96:])


def ascii(name):
    return [float(v) for line in open(name).read().split("\n")[6:] for v in line.split()]
