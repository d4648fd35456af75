// Which cells of a row a grid file's header statistics count, and with what
// weight, and which cells the strip writer keeps: shared by the writer of a
// whole grid on one process and the writer in which every process writes its
// own cells, so that both give the same bytes.
#pragma once

#include "kernel/grid.h"
#include "raster/files/grid_file_context.h"

namespace tavro {

// The row's column range (context.rowRange) clamped to the raster; hasRange
// false when the row has none or no ranges are known.
struct ColumnSpan {
  int first = 1;
  int last = 0;
  bool hasRange = false;

  // A cell the strip writer keeps (every other cell becomes nodata).
  bool Keeps(int column) const { return hasRange && column >= first && column <= last; }
  // A cell the header statistics count.
  bool Counts(int column) const { return !hasRange || (column >= first && column <= last); }
};

ColumnSpan RangeOf(const GridFileContext &context, int row);

// The weights of the row's counted cells (context.cellWeights), or null for
// weight 1: rows without a range, and rows the weights grid does not hold.
ConstGridRow WeightRow(const GridFileContext &context, int row, const ColumnSpan &span);

} // namespace tavro
