// The step's hand-over of spin-up units' results across processes: each
// master cell's values go to the processes that hold other cells of its unit
// and land in their stand-in cells, one message per pair of processes for
// all the grids (or stacks) of a call.
#pragma once

#include "kernel/grid.h"
#include "kernel/unit_master_routes.h"
#include "raster/parallel/communicator.h"

#include <span>

namespace tavro {

// Every process calls these at the same point with grids (stacks) of the
// same count and levels; the values of the routes' cells travel, no other.
void SendMasterValues(const UnitMasterRoutes &routes, std::span<Grid *const> grids,
                      const Communicator &comm = Communicator::World());
void SendMasterValues(const UnitMasterRoutes &routes, std::span<Stack *const> stacks,
                      const Communicator &comm = Communicator::World());

} // namespace tavro
