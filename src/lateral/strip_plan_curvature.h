// The plan curvature of one process's strip and its halo rows, computed from
// the strip's own rows and two rows of elevation beyond each edge: the same
// values as one pass over the whole raster, without a copy of it anywhere.
#pragma once

#include "kernel/grid.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

class DiagnosticsLog;

// Collective. curvature holds the strip with one row more on each side
// inside the raster, every column; elevation and zone hold at least the
// rows of the process's strip with their halo rows (rank 0 may hold the
// whole raster). Every cell of those rows gets the curvature of its window
// (no-data at the raster's edge and where the window holds no-data); then,
// in the raster's cell order across the processes, every own cell with an
// elevation and a zone that is left without a value takes the mean of its
// neighbours, the cells filled before it counting. Own cells and the halo
// copies of cells owned by processes before this one end with the values of
// that whole-raster pass; the copies of later owners' cells still need the
// halo exchange.
void ComputeStripPlanCurvature(const MpiDecomposition &decomposition, const Grid &elevation,
                               const Grid &zone, Grid &curvature, double cellSize, double noData,
                               DiagnosticsLog &log);

} // namespace tavro
