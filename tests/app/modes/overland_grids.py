"""The example's grids that the checks of the overland flow read: the
terrain, the subbasins, the rivers and the land use, read from the folder of
the example's inputs rather than from a run's (a run's copies may be the
changed ones), and what they give: the river cells, the Strickler
coefficient of a cell's top land use and the plan curvature of the terrain,
computed as the model computes them."""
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
