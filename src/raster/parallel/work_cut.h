// The cut of the strips by measured work instead of cell counts: the work of
// each valid cell (counted by an earlier run of the same raster) decides how
// many cells of the walk each process takes, so that the processes carry
// shares of the work in proportion to their speed weights. Pure functions
// over plain data, like mpi_regions.h, whose walk and owners they feed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "raster/parallel/mpi_regions.h"

namespace tavro {

class Grid;

// Why a work grid cannot cut this raster: the first valid zone cell whose work
// is nodata, negative or not finite, named by row and column; empty when every
// valid cell holds a usable work value. Both grids hold rows 1..nrows.
std::string CellWorkProblem(const Grid &zone, const Grid &work, const RasterShape &shape);

// The work of the valid cells in the order of the walk (rows from the top,
// columns from the left); invalid cells are left out.
std::vector<double> WorkInWalkOrder(const Grid &zone, const Grid &work, const RasterShape &shape);

// Cell counts whose cells carry each process's share of the work: the same
// shape as TargetCellCounts, which it equals for uniform work. Process k < P-1
// takes the share W * w_k (W the total work) from the cells left at the bottom
// of the walk: as many cells as the work curve reaches at that share, read as
// a fractional cell count and rounded as TargetCellCounts rounds; the last
// process takes the rest, and an empty share is raised to one cell. Without
// any work (W = 0) the cut falls back to cell counts.
CellCountTargets WorkCellCounts(std::span<const double> walkWork, std::span<const double> weights);

// Work of the cells each process owns under the counts (the highest rank
// takes the first cells of the walk).
std::vector<double> WorkOfProcesses(std::span<const double> walkWork, const MpiCellCounts &counts);

} // namespace tavro
