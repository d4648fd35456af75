// A band of whole rows of a grid for a process that needs a few rows beyond
// those it holds (a window two rows deep at its strip's edge): each missing
// row comes from a process that holds it, never from a copy of the raster.
#pragma once

#include "kernel/grid.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

class DiagnosticsLog;

// Collective: a new grid of rows `wanted` (cut to 1..nrows), columns
// 1..ncols, holding this process's values of source where it holds the rows
// and, for every other row, the values of the process holding the fewest
// rows that holds it (the lowest rank among equals). Every process calls it
// with a grid that holds a contiguous band of rows (rank 0 may hold the
// whole raster). A row that no process holds ends every process with
// kStripExchangeExitCode.
Grid RowBand(const MpiDecomposition &decomposition, const Grid &source, StripRows wanted,
             DiagnosticsLog &log);

} // namespace tavro
