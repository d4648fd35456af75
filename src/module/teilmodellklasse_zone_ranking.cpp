// The sub-model base's ranking of "zonegrid_soilmodel": rank 0 ranks the
// whole raster, a failure there ends every process with its exit code, and
// the tables go out to the other processes in one broadcast each.
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/handover/module_zone_ranking.h"
#include "module/teilmodellklasse.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"

#include <cstddef>
#include <span>

namespace tavro {
namespace {

// Sends rank 0's ranking to the other processes: the zone count and highest code go first so that
// the others can size their tables, then the index and the table; every process must call it in
// this order.
void BroadcastModuleZoneRanking(ModuleZoneRanking &ranking, int rank, const Communicator &comm) {
  int sizes[2] = {ranking.Count, ranking.MaxCode};
  Broadcast(std::span<int>(sizes), comm);
  if (rank != 0) {
    ranking.Count = sizes[0];
    ranking.MaxCode = sizes[1];
    // The index spans codes 0..MaxCode and the table zones 0..Count, hence the +1 in the
    // broadcasts: MaxCode 5 sends 6 ints.
    ranking.Index = OneBasedArray<int>(static_cast<std::size_t>(ranking.MaxCode), 0);
    ranking.Table = OneBasedArray<ZoneRecord>(static_cast<std::size_t>(ranking.Count));
  }
  Broadcast(std::span<int>(ranking.Index.Data(), static_cast<std::size_t>(ranking.MaxCode) + 1),
            comm);
  Broadcast(
      std::span<ZoneRecord>(ranking.Table.Data(), static_cast<std::size_t>(ranking.Count) + 1),
      comm);
}

} // namespace

void teilmodellklasse::RankZones(const Grid *&zoneGrid, OneBasedArray<ZoneRecord> &zoneTable,
                                 OneBasedArray<int> &zoneIndex, int &zoneCount, int &maxZoneCode) {
  zoneGrid = nullptr;
  zoneTable = {};
  zoneIndex = {};
  zoneCount = 0;
  maxZoneCode = 0;
  // The grid is set before the ranking, so it stays set even when the ranking then fails.
  const GridEntry &entry = *Declare().ReadsRegistrySlot(kSoilModelZoneGridName);
  zoneGrid = entry.Data;

  ModuleZoneRanking ranking;
  int failure = 0;
  if (MPIRank == 0) {
    Log->Entry(Concat("ranking zones from ", entry.FileName, " for ", ModuleName,
                      DiagnosticsLog::EndToken));
    const Grid none;
    ranking = RankModuleZoneGrid({entry.Data != nullptr ? *entry.Data : none, CellWeights,
                                  RowRanges, RasterShape{NCols, NRows, NoData}, CellSize,
                                  entry.FileName, ModuleName});
    // The failure is kept as an exit code rather than thrown here, so rank 0 still reaches
    // ThrowIfAnyFailed together with the other processes.
    if (ranking.FailureCode != 0)
      failure =
          CaptureExitCode([&] { ThrowFatal(*Log, ranking.FailureCode, ranking.FailureMessage); });
  }
  ThrowIfAnyFailed(*Log, failure);
  // With one process rank 0 already holds the whole ranking, so there is nothing to send.
  if (MPIProcessCount > 1)
    BroadcastModuleZoneRanking(ranking, MPIRank, ProcessGroup());
  // The tables are filled only here, after every failure check, so a failed ranking leaves them
  // empty.
  zoneTable = std::move(ranking.Table);
  zoneIndex = std::move(ranking.Index);
  zoneCount = ranking.Count;
  maxZoneCode = ranking.MaxCode;
}

} // namespace tavro
