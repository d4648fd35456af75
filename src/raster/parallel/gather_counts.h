// Small per-process counts gathered on rank 0 for a report: every process
// gives the same number of values, rank 0 gets them all, process by process.
#pragma once

#include <span>
#include <vector>

#include "raster/parallel/communicator.h"

namespace tavro {

// Collective over comm: on rank 0, the values of rank 0, then of rank 1 and
// so on (own.size() values each); empty on the other ranks.
std::vector<long> GatherCountsOnRoot(std::span<const long> own,
                                     const Communicator &comm = Communicator::World());

} // namespace tavro
