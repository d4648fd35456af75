// Sums of zone records over all processes: the derived MPI type of a
// ZoneRecord (five contiguous doubles), the user operations that add the
// sums of two records, and the reductions built on them; and plain exact
// sums over all processes.
#pragma once

#include <mpi.h>

#include <span>
#include <vector>

#include "kernel/exact_sum.h"
#include "kernel/grid_statistics.h"
#include "kernel/zone_record.h"
#include "raster/parallel/communicator.h"

namespace tavro {

// MPI user operation: for each of the count records inout.n += in.n,
// inout.sx += in.sx, inout.RelCellSum += in.RelCellSum; zonenwert and rel of
// inout stay. Commutative.
void MPISumZonesOp(void *in, void *inout, int *count, MPI_Datatype *type);

// Variant of the flow-time zones: n and RelCellSum add up, sx becomes 0;
// zonenwert and rel of inout stay. Commutative.
void MPISumFlowTimeZonesOp(void *in, void *inout, int *count, MPI_Datatype *type);

// Collective: sums n and sx (and RelCellSum when copyWeights is set) of
// records 0..highestIndex over all processes onto rank 0; on every other
// process those fields become 0. zonenwert and rel stay untouched everywhere.
// Records beyond the span are never touched (the index is cut to the span).
void MPIReduceZones(std::span<ZoneRecord> zones, long highestIndex, bool copyWeights,
                    const Communicator &comm = Communicator::World());

// The three sums of a zone held exactly (see kernel/exact_sum.h), so that the
// total over processes and threads does not depend on the order of addition.
struct ExactZoneSums {
  ExactSum n;
  ExactSum sx;
  ExactSum RelCellSum;

  void Clear() noexcept { *this = ExactZoneSums(); }
  // Adds the three sums of other (exactly: any grouping gives the same bits).
  ExactZoneSums &operator+=(const ExactZoneSums &other) noexcept {
    n += other.n;
    sx += other.sx;
    RelCellSum += other.RelCellSum;
    return *this;
  }
};

// Adds from[i] to into[i] for the elements both hold.
inline void AddExactZones(std::span<ExactZoneSums> into, std::span<const ExactZoneSums> from) {
  const std::size_t count = into.size() < from.size() ? into.size() : from.size();
  for (std::size_t i = 0; i < count; ++i)
    into[i] += from[i];
}

static_assert(sizeof(ExactZoneSums) == 3 * sizeof(ExactSum), "sent over MPI as nine words");

// MPI user operation: for each of the count elements inout.n += in.n,
// inout.sx += in.sx, inout.RelCellSum += in.RelCellSum, exactly. Associative
// and commutative, so the reduction result is the same for any process count
// or reduction tree.
void MPISumExactZonesOp(void *in, void *inout, int *count, MPI_Datatype *type);

// Collective: sums the exact zone sums of all processes onto rank 0 (in
// place); on every other process they become 0. Every process passes the same
// number of elements.
void MPIReduceExactZones(std::span<ExactZoneSums> sums,
                         const Communicator &comm = Communicator::World());

// MPI user operation: inout[i] += in[i] for the count exact sums, exactly.
void MPISumExactOp(void *in, void *inout, int *count, MPI_Datatype *type);

// Collective: every process passes the same number of sums and receives the
// totals over all processes, the same bits for any process count.
void MPIAllReduceExactSums(std::span<ExactSum> sums,
                           const Communicator &comm = Communicator::World());

// Collective: the totals over all processes onto rank 0 (in place), the same
// bits for any process count; on every other process the sums become 0.
void MPIReduceExactSums(std::span<ExactSum> sums, const Communicator &comm = Communicator::World());

// MPI user operation: inout[i] += in[i] for the count grid statistics.
void MPISumGridStatisticsOp(void *in, void *inout, int *count, MPI_Datatype *type);

// Collective: every process passes the statistics of its own cells and
// receives those of all cells, in one reduction; the sums are exact, so the
// bits are those of one pass over the whole grid for any process count.
void MPIAllReduceGridStatistics(GridStatistics &statistics,
                                const Communicator &comm = Communicator::World());

} // namespace tavro
