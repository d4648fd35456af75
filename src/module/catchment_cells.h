// Registered grids that hold only the catchment's cells: the memory of a
// grid follows the cells of the catchment, not its bounding raster.
#pragma once

#include <string_view>
#include <vector>

#include "kernel/grid.h"

namespace tavro {

class DiagnosticsLog;
class GridRegistry;

// The catchment's columns of every row 1..nrows (the cells that have an
// owner in the owner grid; every column of a row it lacks), computed once per
// owner grid.
class CatchmentColumns {
public:
  const std::vector<HeldColumns> &Of(const Grid &owners, long ncols, long nrows);

private:
  std::vector<HeldColumns> columns_;
  const Grid *owners_ = nullptr;
};

// Whether a registered grid may keep only the catchment's columns: not the
// decomposition's own grids, which describe every cell of the raster.
bool MayHoldCatchmentCellsOnly(std::string_view identifier);

// Keeps only the catchment's columns of a raster grid whose every cell
// outside them holds one value; leaves it as it is otherwise.
void HoldCatchmentCells(Grid &grid, std::string_view identifier, const Grid &owners,
                        CatchmentColumns &columns, long ncols, long nrows, DiagnosticsLog &log);

// HoldCatchmentCells for every grid of the registry, the period grids of its
// output (sums, minimum, maximum, vegetation period) included.
void HoldCatchmentCellsOfRegistry(GridRegistry &registry, const Grid &owners,
                                  CatchmentColumns &columns, long ncols, long nrows,
                                  DiagnosticsLog &log);

// Lists on the diagnostics file (level 4) every registered grid that still
// holds whole rows, with its size: where the memory beyond the catchment goes.
void ListWholeRowGrids(const GridRegistry &registry, DiagnosticsLog &log);

} // namespace tavro
