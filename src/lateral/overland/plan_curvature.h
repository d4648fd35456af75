// Plan curvature of the terrain (1/m) from a cell's 3x3 elevation window,
// which decides whether a cell's outflow spreads to the side directions, and
// the filling of its gaps from neighbouring values.
#pragma once

#include <array>
#include <span>

namespace tavro::overland {

// z[i][j]: i = 0 the northern row, 1 the cell's, 2 the southern; j = 0 the
// western column, 1 the cell's, 2 the eastern. 0 on a flat window.
double PlanCurvature(const std::array<std::array<double, 3>, 3> &z, double cellSize);

// The size of a raster: rows 1..Rows, columns 1..Columns.
struct RasterSize {
  long Rows = 0;
  long Columns = 0;
  bool Inside(long r, long c) const { return r >= 1 && r <= Rows && c >= 1 && c <= Columns; }
};

// The plan curvature of cell (r, c) from elevation(row, column): no-data in
// the outer rows and columns and where the window holds no-data. Reads the
// rows r - 1 to r + 1 only.
template <class Elevation>
double PlanCurvatureAt(const Elevation &elevation, long r, long c, RasterSize size, double cellSize,
                       double noData) {
  if (r <= 1 || r >= size.Rows || c <= 1 || c >= size.Columns)
    return noData;
  std::array<std::array<double, 3>, 3> z{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      z[i][j] = elevation(r - 1 + i, c - 1 + j);
      if (z[i][j] == noData)
        return noData;
    }
  return PlanCurvature(z, cellSize);
}

// The mean of the neighbours of cell (r, c) inside the raster whose
// values(row, column) are not no-data, taken in the order NE, E, SE, S, SW,
// W, NW, N; no-data without any.
template <class Values>
double MeanOfNeighboursAt(const Values &values, long r, long c, RasterSize size, double noData) {
  static constexpr int kRows[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static constexpr int kColumns[8] = {1, 1, 1, 0, -1, -1, -1, 0};
  double sum = 0.0;
  int count = 0;
  for (int k = 0; k < 8; ++k) {
    const long rr = r + kRows[k];
    const long cc = c + kColumns[k];
    if (!size.Inside(rr, cc))
      continue;
    const double v = values(rr, cc);
    if (v != noData) {
      sum += v;
      ++count;
    }
  }
  return count > 0 ? sum / count : noData;
}

// Rows firstRow..lastRow, each column by column: every cell that
// needsValue(row, column) accepts and whose value (values(row, column), a
// reference) is no-data takes the mean of its neighbours; cells filled
// earlier count. A cell's value thus depends on the filled values of the
// cells before it in this order and on the unfilled ones after it.
template <class Values, class NeedsValue>
void FillGapsInRows(Values &&values, const NeedsValue &needsValue, long firstRow, long lastRow,
                    RasterSize size, double noData) {
  for (long r = firstRow; r <= lastRow; ++r)
    for (long c = 1; c <= size.Columns; ++c)
      if (needsValue(r, c) && values(r, c) == noData)
        values(r, c) = MeanOfNeighboursAt(values, r, c, size, noData);
}

// A whole raster stored row by row (row 1 first, ncols values each).
struct RasterView {
  long Columns = 0;
  long Rows = 0;
  double &At(std::span<double> values, long r, long c) const {
    return values[static_cast<std::size_t>((r - 1) * Columns + (c - 1))];
  }
  double At(std::span<const double> values, long r, long c) const {
    return values[static_cast<std::size_t>((r - 1) * Columns + (c - 1))];
  }
  RasterSize Size() const { return {Rows, Columns}; }
};

// Plan curvature of every cell: no-data in the outer rows and columns and
// where the window holds no-data.
void ComputePlanCurvatureRaster(std::span<const double> elevation, std::span<double> curvature,
                                const RasterView &raster, double cellSize, double noData);

// The mean of a cell's neighbours inside the raster that are not no-data,
// taken in the order NE, E, SE, S, SW, W, NW, N; no-data without any.
double MeanOfNeighbours(std::span<const double> values, const RasterView &raster, long r, long c,
                        double noData);

// Row by row, column by column: every cell marked in needsValue whose value
// is no-data takes the mean of its neighbours; cells filled earlier count.
void FillGapsFromNeighbours(std::span<double> values, std::span<const char> needsValue,
                            const RasterView &raster, double noData);

} // namespace tavro::overland
