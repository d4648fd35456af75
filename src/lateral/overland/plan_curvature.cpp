// Plan curvature from the central differences of the elevation window.
#include "lateral/overland/plan_curvature.h"

namespace tavro::overland {

double PlanCurvature(const std::array<std::array<double, 3>, 3> &z, double cellSize) {
  const double dx2 = cellSize * cellSize;
  // zx is the east-minus-west difference and zy the north-minus-south difference. A zero gradient
  // returns 0 before the division below could be by zero.
  const double zx = (z[1][2] - z[1][0]) / (2.0 * cellSize);
  const double zy = (z[0][1] - z[2][1]) / (2.0 * cellSize);
  if (zx == 0.0 && zy == 0.0)
    return 0.0;
  // These are the second differences down the column and along the row, and twist is the cross
  // derivative taken from the four corners.
  const double alongColumn = ((z[0][1] + z[2][1]) / 2.0 - z[1][1]) / dx2;
  const double alongRow = ((z[1][0] + z[1][2]) / 2.0 - z[1][1]) / dx2;
  const double twist = (z[2][0] - z[0][0] + z[0][2] - z[2][2]) / (4.0 * dx2);
  // For a plane rising 1 m per cell to the east with dx = 1, alongRow = (0 + 2) / 2 - 1 = 0, and
  // so are alongColumn and twist, giving 0.
  return 2.0 * (alongColumn * zx * zx + alongRow * zy * zy - twist * zy * zx) / (zy * zy + zx * zx);
}

void ComputePlanCurvatureRaster(std::span<const double> elevation, std::span<double> curvature,
                                const RasterView &raster, double cellSize, double noData) {
  const auto z = [&](long r, long c) { return raster.At(elevation, r, c); };
  for (long r = 1; r <= raster.Rows; ++r)
    for (long c = 1; c <= raster.Columns; ++c)
      raster.At(curvature, r, c) = PlanCurvatureAt(z, r, c, raster.Size(), cellSize, noData);
}

double MeanOfNeighbours(std::span<const double> values, const RasterView &raster, long r, long c,
                        double noData) {
  const auto at = [&](long rr, long cc) { return raster.At(values, rr, cc); };
  return MeanOfNeighboursAt(at, r, c, raster.Size(), noData);
}

void FillGapsFromNeighbours(std::span<double> values, std::span<const char> needsValue,
                            const RasterView &raster, double noData) {
  const auto needs = [&](long r, long c) {
    // Cells are indexed row-major, the same layout RasterView::At uses.
    return needsValue[static_cast<std::size_t>((r - 1) * raster.Columns + (c - 1))] != 0;
  };
  // The fill runs over every row, so a cell filled earlier feeds the means of the cells after it.
  FillGapsInRows([&](long r, long c) -> double & { return raster.At(values, r, c); }, needs, 1,
                 raster.Rows, raster.Size(), noData);
}

} // namespace tavro::overland
