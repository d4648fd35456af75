// Which registered grids some part of a run asks for, once every module,
// output and statistics table is built: a producer computes and holds a grid
// that nothing asks for no longer (see LeaveUnheld).
#pragma once

#include <string_view>

namespace tavro {

class DataContract;
class DiagnosticsLog;
class Grid;
class GridRegistry;

// A grid is wanted when some part of the run declares a read of it in the
// data contract (a module, the special output, a tracer; of a numbered
// family, the members the read takes), when its writecode writes anything,
// or when zone statistics are kept of it. Finding a grid in the registry
// does not make it wanted: whoever reads it declares so. A producer adds its
// own uses (its module statistics, its state) when it asks.
class GridDemand {
public:
  GridDemand(const GridRegistry &registry, const DataContract *contract)
      : registry_(registry), contract_(contract) {}

  // Whether the registered grid at index (1..999) is wanted.
  bool Wants(int index) const;
  // Whether the grid is wanted under any identifier it is registered with; a
  // grid that is not registered is not.
  bool Wants(const Grid &grid) const;

  // At DEBUG level, every registered grid that nothing wants, with the object
  // that registered it.
  void ListUnwanted(DiagnosticsLog &log) const;

private:
  const GridRegistry &registry_;
  const DataContract *contract_; // none when a module is built alone
};

// Leaves a grid that nothing wants holding no cell: only its row table is
// kept, and every cell reads the one outside cell, with the value that the
// grid's cells outside the catchment read (those a cell grid does not hold,
// or column 0 of a raster grid's first row). Its producer no longer writes
// it: a write would fault. Returns whether the grid was left unheld, false
// (and the grid as it was) when it is wanted.
bool LeaveUnheld(Grid &grid, bool wanted, DiagnosticsLog &log);

// Whether a grid holds rows but no cell in any of them (left unheld).
bool HoldsNoCell(const Grid &grid);

} // namespace tavro
