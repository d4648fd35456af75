"""The example's grids that the checks of the overland flow read: the
terrain, the subbasins, the rivers and the land use, read from the folder of
the example's inputs rather than from a run's (a run's copies may be the
changed ones), and what they give: the river cells, the Strickler
coefficient of a cell's top land use, the plan curvature of the terrain and
the surface water an inner step leaves, computed as the model computes
them."""
import os

STRICKLER = {100.0: 10.0, 200.0: 15.0}  # grass over forest, winter wheat alone


class ExampleGrids:
    def __init__(self, examples):
        def ascii_grid(name):
            lines = open(os.path.join(examples, name)).read().split("\n")
            return [[float(x) for x in line.split()] for line in lines[6:] if line.strip()]

        self.z, self.zone = ascii_grid("elevation.asc"), ascii_grid("zone.asc")
        self.depth, self.width = ascii_grid("river_depth.asc"), ascii_grid("river_width.asc")
        self.landuse = ascii_grid("landuse.asc")
        self.nrows, self.ncols, self.dx = len(self.z), len(self.z[0]), 1000.0

    def river(self, r, c):
        return self.depth[r][c] > 0 and self.width[r][c] > 0

    def strickler(self, r, c):
        return STRICKLER[self.landuse[r][c]]

    def curvature(self, r, c):
        """The plan curvature of an interior cell (rows and columns from 0)."""
        z, dx = self.z, self.dx
        zx = (z[r][c + 1] - z[r][c - 1]) / (2 * dx)
        zy = (z[r - 1][c] - z[r + 1][c]) / (2 * dx)
        if zx == 0 and zy == 0:
            return 0.0
        return 2 * (((z[r - 1][c] + z[r + 1][c]) / 2 - z[r][c]) / dx ** 2 * zx * zx
                    + ((z[r][c - 1] + z[r][c + 1]) / 2 - z[r][c]) / dx ** 2 * zy * zy
                    - (z[r + 1][c - 1] - z[r - 1][c - 1] + z[r - 1][c + 1] - z[r + 1][c + 1]) / (4 * dx ** 2) * zy * zx) / (zy * zy + zx * zx)

    def storage_update(self, velocity, fluxes, step):
        """What an inner step of `step` s leaves on the surface, from the
        water surface of a velocity stack (level 9, z + h) and the fluxes of
        a flux stack (levels 1 to 8, m3/s): each cell's water S = 1000 h plus
        the step times the valid neighbours' fluxes towards it less its own
        outflow, at least 0, a river cell keeping none. Per subbasin code the
        sum of those (mm), the sum of their changes and the cell count."""
        z, zone, ncols, dx = self.z, self.zone, self.ncols, self.dx
        v_levels, f_levels = int(velocity[11]) + 1, int(fluxes[11]) + 1
        around = [(-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1)]  # N, NE, ..., NW

        def flux(r, c, k):
            return fluxes[12 + (r * ncols + c) * f_levels + k]

        stored, moved, cells = {}, {}, {}
        for r in range(self.nrows):
            for c in range(ncols):
                code = zone[r][c]
                if code == -9999:
                    continue
                s = after = 0.0
                if not self.river(r, c):
                    s = (velocity[12 + (r * ncols + c) * v_levels + 9] - z[r][c]) * 1000.0
                    inflow = sum(flux(r + a, c + b, (e + 4) % 8 + 1) for e, (a, b) in enumerate(around)
                                 if 0 <= r + a < self.nrows and 0 <= c + b < ncols and zone[r + a][c + b] != -9999)
                    outflow = sum(flux(r, c, k) for k in range(1, 9) if flux(r, c, k) > 0)
                    after = max(s + step * 1000.0 / dx ** 2 * (inflow - outflow), 0.0)
                stored[code] = stored.get(code, 0.0) + after
                moved[code] = moved.get(code, 0.0) + after - s
                cells[code] = cells.get(code, 0) + 1
        return stored, moved, cells
