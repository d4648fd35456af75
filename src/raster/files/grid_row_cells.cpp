// The counted and kept cells of a grid file's row.
#include "raster/files/grid_row_cells.h"

#include "kernel/grid.h"

#include <algorithm>

namespace tavro {

// Without a rowRange callback, or when the row's range ends before column 1, hasRange stays false;
// otherwise the range is clamped, so (0, 500) on 400 columns gives 1..400.
ColumnSpan RangeOf(const GridFileContext &context, int row) {
  const int ncols = context.geometry.ncols;
  if (!context.rowRange)
    return {};
  const auto [first, last] = context.rowRange(row);
  if (last < 1)
    return {};
  return {std::max(first, 1), std::min(last, ncols), true};
}

ConstGridRow WeightRow(const GridFileContext &context, int row, const ColumnSpan &span) {
  const Grid *weights = context.cellWeights;
  // A weights grid narrower than the raster also gives null, so a weight is never read beyond its
  // columns.
  if (!span.hasRange || weights == nullptr || !weights->HasRow(row) ||
      weights->LastColumn() < context.geometry.ncols)
    return ConstGridRow{};
  return (*weights)[row];
}

} // namespace tavro
