// The disc scan and the weight formulas of the region weights.
#include "setup/region_weights.h"

#include "kernel/grid.h"

#include <algorithm>
#include <cmath>

namespace tavro {

// Converts the distance into cells, and a distance of 0 or less becomes 0.01. A distance of 500
// with cellSize 100 gives 5 cells.
double TransitionCells(double distance, double cellSize) {
  return (distance <= 0.0 ? 0.01 : distance) / cellSize;
}

// Scans the disc of radius transitionCells around the cell, clipped to rows and columns 1..n.
// Second keeps the nearest cell of the first foreign region met, and Third a further region when
// levels is 3. A Region of 0 marks an empty slot, and distances start at the radius, so only cells
// within it are taken.
RegionNeighbours ScanRegionDisc(const Grid &regions, const RasterShape &shape, long row,
                                long column, double transitionCells, int levels) {
  RegionNeighbours found;
  found.Nearest2 = transitionCells;
  found.Second.Distance = transitionCells;
  found.Third.Distance = transitionCells;
  RegionCandidate &second = found.Second;
  RegionCandidate &third = found.Third;
  const double own = regions[row][column];
  const double squaredRadius = transitionCells * transitionCells;
  const long reach = static_cast<long>(transitionCells);
  const long lastRow = std::min(shape.nrows, row + reach);
  for (long k = std::max(1L, row - reach); k <= lastRow; ++k) {
    const long b = row - k;
    // Half width of row k; with radius 5 and b = 3 this gives sqrt(16) = 4, so columns column−4 to
    // column+4.
    const long half = static_cast<long>(std::sqrt(squaredRadius - static_cast<double>(b * b)));
    const long lastColumn = std::min(shape.ncols, column + half);
    const auto cells = regions[k];
    for (long l = std::max(1L, column - half); l <= lastColumn; ++l) {
      const double v = cells[l];
      if (v == own || v <= shape.nodata)
        continue;
      const long g = column - l;
      // The distance is floored to whole cells, so a diagonal neighbour at sqrt(2) counts as 1.
      const double dist = std::floor(std::sqrt(static_cast<double>(g * g + b * b)));
      const auto take = [&](RegionCandidate &slot) { slot = {v, dist, k, l}; };
      if (second.Region == 0.0)
        second.Region = v;
      if (v == second.Region) {
        // With >=, a later cell at an equal distance replaces the one kept.
        if (found.Nearest2 >= dist) {
          found.Nearest2 = dist;
          take(second);
        }
      } else if (levels < 3) {
        continue;
      } else if (third.Region == 0.0 || v == third.Region) {
        if (third.Distance >= dist)
          take(third);
        third.Region = v;
      } else if (third.Distance > second.Distance) {
        // A further region replaces the farther of the two kept ones.
        if (third.Distance > dist)
          take(third);
      } else if (second.Distance > dist) {
        take(second);
      }
    }
  }
  return found;
}

// Own weight x = nearest/(2·tc) + 0.5; with nearest 2 and tc 4, x is 0.75, which gives {0.75,
// 0.25, 0}. When nearest exceeds tc, the own region gets 1; a negative nearest gives 0.5 each.
RegionWeights TwoRegionWeights(double nearest, double transitionCells) {
  const double x = nearest / (2.0 * transitionCells) + 0.5;
  if (x > 1.0)
    return {1.0, 0.0, 0.0};
  if (x < 0.5)
    return {0.5, 0.5, 0.0};
  return {x, 1.0 - x, 0.0};
}

// With no third region this reduces to the two-region rule. Otherwise the weights come from the
// inverse lengths, less the threshold t and floored at 0, then normalised; W3 is the remainder, so
// the three always add to 1.
RegionWeights ThreeRegionWeights(const RegionNeighbours &found, long row, long column,
                                 double transitionCells) {
  const double dc = transitionCells;
  const double own = std::clamp(found.Nearest2 / (2.0 * dc) + 0.5, 0.5, 1.0);
  if (found.Third.Region <= 0.0)
    return {own, found.Second.Region > 0.0 ? 1.0 - own : 0.0, 0.0};
  const auto distanceTo = [&](const RegionCandidate &candidate) {
    return std::hypot(static_cast<double>(row - candidate.Row),
                      static_cast<double>(column - candidate.Column));
  };
  const double d2 = distanceTo(found.Second);
  const double d3 = distanceTo(found.Third);
  // The inverse of a positive length; a length of 0 or less counts as 1.
  const auto inverse = [](double &length) {
    if (length > 0.0)
      return 1.0 / length;
    length = 1.0;
    return 1.0;
  };
  double a = dc - std::min(d2, d3);
  double b2 = dc + d2;
  double b3 = dc + d3;
  const double e1 = inverse(a);
  const double e2 = inverse(b2);
  const double e3 = inverse(b3);
  const double m = std::min({a, b2, b3});
  // 1.5707963 is π/2, so as m goes from 0 to dc the cosine falls from 1 to 0, and t rises from
  // 0.4/(2·dc) to 0.9/(2·dc).
  const double t = (0.9 - 0.5 * std::cos(1.5707963 * m / dc)) / (2.0 * dc);
  const double a1 = std::max(e1 - t, 0.0);
  const double a2 = std::max(e2 - t, 0.0);
  const double a3 = std::max(e3 - t, 0.0);
  const double sum = a1 + a2 + a3;
  RegionWeights weights;
  weights.W1 = a1 / sum;
  weights.W2 = a2 / sum;
  if (weights.W1 + weights.W2 > 1.0)
    weights.W2 = 1.0 - weights.W1;
  weights.W3 = 1.0 - (weights.W1 + weights.W2);
  return weights;
}

// Counts consecutive complete levels: with Regions3 null the answer is 2, and with Weights1 null
// it is 0.
int RegionWeightGrids::Levels() const {
  if (Weights1 == nullptr)
    return 0;
  if (Regions2 == nullptr || Weights2 == nullptr)
    return 1;
  return Regions3 == nullptr || Weights3 == nullptr ? 2 : 3;
}

void GenerateRegionWeights(const Grid &zone, const RasterShape &shape,
                           const OneBasedArray<RowColumnRange> &rowRanges, double transitionCells,
                           RegionWeightGrids &grids) {
  const int levels = grids.Levels();
  Grid *const levelGrids[] = {grids.Regions1, grids.Weights1, grids.Regions2,
                              grids.Weights2, grids.Regions3, grids.Weights3};
  // Two grids per level, so with levels 2 the first four grids are prepared.
  const std::size_t present = 2 * static_cast<std::size_t>(levels);
  // Every invalid cell, also outside a row's column range, holds nodata
  // (a grid that holds only the catchment's cells reads it beyond them).
  for (std::size_t g = 0; g < present; ++g) {
    Grid &grid = *levelGrids[g];
    SetOutside(grid, shape.nodata);
    for (long r = 1; r <= shape.nrows; ++r) {
      const HeldColumns held = HeldWithin(grid, r, 1, shape.ncols);
      for (long c = held.first; c <= held.last; ++c)
        if (zone[r][c] <= shape.nodata)
          grid[r][c] = shape.nodata;
    }
  }

  const Grid &regions = *grids.Regions1;
#pragma omp parallel for schedule(runtime)
  for (long i = 1; i <= shape.nrows; ++i) {
    const RowColumnRange range = rowRanges[static_cast<std::size_t>(i)];
    // Row ranges are clipped at column 1; cells outside the zone keep the nodata written above.
    for (long j = std::max<long>(range.first, 1); j <= range.last; ++j) {
      if (zone[i][j] <= shape.nodata)
        continue;
      if (levels == 1) {
        (*grids.Weights1)[i][j] = 1.0;
        continue;
      }
      const RegionNeighbours found = ScanRegionDisc(regions, shape, i, j, transitionCells, levels);
      const RegionWeights weights = levels == 2 ? TwoRegionWeights(found.Nearest2, transitionCells)
                                                : ThreeRegionWeights(found, i, j, transitionCells);
      (*grids.Weights1)[i][j] = weights.W1;
      (*grids.Regions2)[i][j] = found.Second.Region;
      (*grids.Weights2)[i][j] = weights.W2;
      if (levels == 3) {
        (*grids.Regions3)[i][j] = found.Third.Region;
        (*grids.Weights3)[i][j] = weights.W3;
      }
    }
  }
}

} // namespace tavro
