// One master cell for each spin-up unit over all processes, the unit's first
// cell in raster order whichever process owns it, and the routes on which its
// results reach the processes that hold other cells of the unit. Set-up only.
#pragma once

#include "kernel/unit_master_routes.h"
#include "raster/parallel/communicator.h"

#include <span>
#include <vector>

namespace tavro {

struct UnitMasterPlan {
  // Per unit number: its first cell in raster order over every process's
  // own cells (row 0 where no process holds one).
  std::vector<UnitMasterRoutes::Cell> masters;
  UnitMasterRoutes routes;
};

// firstOwnCells[u] is this process's first own cell of unit u in raster
// order (row 0: none), a list of the same length on every process; ncols is
// the raster's column count. Collective over comm.
UnitMasterPlan PlanUnitMasters(std::span<const UnitMasterRoutes::Cell> firstOwnCells, long ncols,
                               const Communicator &comm = Communicator::World());

} // namespace tavro
