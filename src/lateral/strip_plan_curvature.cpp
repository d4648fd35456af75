// Plan curvature by strips; see strip_plan_curvature.h.
#include "lateral/strip_plan_curvature.h"

#include "lateral/overland/plan_curvature.h"
#include "raster/parallel/ordered_halo.h"
#include "raster/parallel/row_band.h"

namespace tavro {

void ComputeStripPlanCurvature(const MpiDecomposition &decomposition, const Grid &elevation,
                               const Grid &zone, Grid &result, double cellSize, double noData,
                               DiagnosticsLog &log) {
  // Every column gets a value: worked out in whole rows, then kept as the
  // result holds its cells.
  Grid curvature(result.FirstRow(), result.LastRow(), result.LastColumn(), result.TableRows(), log);
  const overland::RasterSize size{decomposition.shape.nrows, decomposition.shape.ncols};
  const StripRows rows{curvature.FirstRow(), curvature.LastRow()};
  // A window of a halo row reaches one row further.
  const Grid band = RowBand(decomposition, elevation, {rows.first - 1, rows.last + 1}, log);
  const auto z = [&](long r, long c) { return band[r][c]; };
  for (long r = rows.first; r <= rows.last; ++r)
    for (long c = 1; c <= size.Columns; ++c)
      curvature[r][c] = overland::PlanCurvatureAt(z, r, c, size, cellSize, noData);
  // The cells before this process's in the cell order are filled already.
  ReceiveHaloOfEarlierOwners(decomposition, curvature, log);
  const StripRows strip = decomposition.strip;
  const auto needsValue = [&](long r, long c) {
    return OwnerOf(decomposition.regions[r][c]) == decomposition.rank && band[r][c] != noData &&
           zone[r][c] != noData;
  };
  overland::FillGapsInRows([&](long r, long c) -> double & { return curvature[r][c]; }, needsValue,
                           strip.first, strip.last, size, noData);
  SendHaloToLaterHolders(decomposition, curvature, log);
  CopyCells(curvature, result, log);
}

} // namespace tavro
