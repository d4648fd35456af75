// Grids that a test fills from a function of the cell and registers at the
// first free entries of its registry (or at an entry it names), kept alive as
// long as the object.
#pragma once

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"

#include <deque>
#include <functional>
#include <string>

namespace tavro::test {

class RegisteredGrids {
public:
  RegisteredGrids(DiagnosticsLog &log, GridRegistry &registry, long rows, long columns)
      : log_(log), registry_(registry), rows_(rows), columns_(columns) {}

  // A grid over rows first..last holding value(row, column), at registry
  // entry `index` (0: the first free one).
  Grid &Add(const std::string &identifier, long first, long last,
            const std::function<double(long, long)> &value, int index = 0) {
    Grid &grid = grids_.emplace_back(first, last, columns_, rows_, log_);
    for (long r = first; r <= last; ++r)
      for (long c = 1; c <= columns_; ++c)
        grid[r][c] = value(r, c);
    if (index == 0)
      index = registry_.FirstFreeIndex();
    registry_.AddGrid(index, identifier, &grid, nullptr, 1, identifier, 0, first, last, columns_,
                      rows_, log_);
    return grid;
  }

  bool Has(const std::string &identifier) const {
    return registry_.FindGrid(identifier, false) != 0;
  }

private:
  DiagnosticsLog &log_;
  GridRegistry &registry_;
  long rows_;
  long columns_;
  std::deque<Grid> grids_;
};

} // namespace tavro::test
