// Exact reduction of the booked river exchange and broadcast of the routed
// river flows.
#include "module/handover/river_exchange.h"

#include "kernel/exact_sum.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/zone_reduction.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tavro {

void ReduceRiverExchange(riverflow_table &table, const Communicator &comm) {
  if (comm.Size() < 2)
    return;
  // One exact sum per subbasin, reduced onto rank 0: a few words per record
  // travel, never a copy of every process's table.
  const std::size_t records = table.Records.Count() + 1;
  std::vector<ExactSum> sums(records);
  for (std::size_t i = 0; i < records; ++i)
    sums[i] = ExactSum(table.Records[i].exchange);
  MPIReduceExactSums(sums, comm);
  const bool root = comm.Rank() == 0;
  for (std::size_t i = 0; i < records; ++i)
    table.Records[i].exchange = root ? sums[i].ToDouble() : 0.0;
}

void BroadcastRiverFlows(riverflow_table &table, bool setUp, const Communicator &comm) {
  if (comm.Size() < 2)
    return;
  const std::size_t records = table.Records.Count() + 1;
  constexpr std::size_t flowValues = 10 + 2;
  const std::size_t perRecord = flowValues + (setUp ? 3 : 0);
  std::vector<double> values(records * perRecord, 0.0);
  const bool root = comm.Rank() == 0;
  if (root)
    for (std::size_t i = 0; i < records; ++i) {
      const RiverflowRecord &r = table.Records[i];
      double *v = values.data() + i * perRecord;
      for (std::size_t k = 0; k < r.flow_mm.size(); ++k)
        v[k] = r.flow_mm[k];
      v[10] = r.flowm3s;
      v[11] = r.speed;
      if (setUp) {
        v[12] = r.area;
        // Small whole numbers travel exactly as doubles.
        v[13] = r.routingNumber;
        v[14] = r.channelIndex;
      }
    }
  Broadcast(std::span<double>(values), comm);
  if (root)
    return;
  for (std::size_t i = 0; i < records; ++i) {
    RiverflowRecord &r = table.Records[i];
    const double *v = values.data() + i * perRecord;
    for (std::size_t k = 0; k < r.flow_mm.size(); ++k)
      r.flow_mm[k] = v[k];
    r.flowm3s = v[10];
    r.speed = v[11];
    if (setUp) {
      r.area = v[12];
      r.routingNumber = static_cast<int>(v[13]);
      r.channelIndex = static_cast<int>(v[14]);
    }
  }
}

} // namespace tavro
