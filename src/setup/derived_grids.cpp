// What every derived grid of the set-up shares: its registration as a set-up
// grid, the way rank 0's whole-raster values reach the strips, the single
// write at set-up; and the two small derived results, the highest value of a
// grid over all processes and the glacier grid's look-up.
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "setup/defaultini.h"

#include <algorithm>

namespace tavro {

void defaultini::FailNoFreeGrid(std::string_view text, std::string_view tail) {
  ThrowFatal(*Log, GridRegistry::RegistryExitCode,
             Concat(text, " (at position ", GridRegistry::LastIndex + 1, tail));
}

int defaultini::CreateDerivedGrid(const std::string &identifier, const std::string &fileName,
                                  std::string_view noFreeText, std::string_view noFreeTail) {
  const int index = Registry->FirstFreeIndex();
  if (index == 0)
    FailNoFreeGrid(noFreeText, noFreeTail);
  const StripRows held = HeldRows();
  Grid &grid = NewGrid(held.first, held.last);
  AddGrid(index, fileName, &grid, nullptr, 1, identifier, 0, held.first, held.last);
  setupGrids_.push_back(index);
  return index;
}

int defaultini::IndexOfGridData(std::string_view name) {
  ModuleContract contract = Declare();
  const Grid *grid = contract.ReadsIfPresent(name);
  if (grid == nullptr)
    return 0;
  // A grid may stand under more than one identifier: the entry of this name.
  const GridEntry *entry = contract.ReadsRegistrySlot(name, DataContract::Need::Optional);
  if (entry != nullptr && entry->Data == grid)
    return contract.RegistryIndexOf(*entry);
  return contract.RegistryIndexOf(*grid);
}

int defaultini::IndexOfRegistered(std::string_view name) {
  ModuleContract contract = Declare();
  const GridEntry *entry = contract.ReadsRegistrySlot(name, DataContract::Need::Optional);
  return entry != nullptr ? contract.RegistryIndexOf(*entry) : 0;
}

void defaultini::SetInvalidCellsToNoData(Grid &grid) const {
  const Grid &zone = *(*Registry)[1].Data;
  // Beyond the catchment's cells every cell is invalid.
  SetOutside(grid, NoData);
  for (long r = grid.FirstRow(); r <= grid.LastRow(); ++r) {
    if (!grid.HasRow(r) || !zone.HasRow(r))
      continue;
    const HeldColumns held = HeldWithin(grid, r, 1, NCols);
    for (long c = held.first; c <= held.last; ++c)
      if (zone[r][c] == NoData)
        grid[r][c] = NoData;
  }
}

void defaultini::DistributeFromRoot(int registryIndex) {
  Grid &grid = *(*Registry)[registryIndex].Data;
  ScatterGrid(decomposition_, grid, *Log);
  Declare().Publishes(grid);
}

void defaultini::WriteOnce(int registryIndex) {
  GridEntry &entry = (*Registry)[registryIndex];
  entry.OutputKind = 1;
  WriteGridOutput(registryIndex);
  entry.OutputKind = 0;
}

double defaultini::GetGlobalMaximum(int registryIndex) {
  double localMax = NoData;
  const GridEntry &entry = (*Registry)[registryIndex];
  const GridEntry &zone = (*Registry)[1];
  if (entry.Data != nullptr && zone.Data != nullptr) {
    const Grid &grid = *entry.Data;
    const StripRows strip = decomposition_.strip;
    // Own valid cells only: other cells of a shared row hold no values here.
    for (long r = strip.first; r <= strip.last; ++r) {
      const RowColumnRange range = rowRanges_[static_cast<std::size_t>(r)];
      for (long c = std::max<long>(range.first, 1); c <= range.last; ++c)
        if ((*zone.Data)[r][c] != NoData && OwnsCell(r, c))
          localMax = std::max(localMax, grid[r][c]);
    }
  }
  return AllReduce(localMax, Reduction::Max);
}

void defaultini::check_ice_firn_grid() {
  if (const GridEntry *ice = Declare().ReadsRegistrySlot(catalogue::kGlacierFraction.Name,
                                                         DataContract::Need::Optional)) {
    iceFirn_ = ice->Data;
    return;
  }
  iceFirn_ = nullptr;
  // Where a search for a new entry would stop: the first free one.
  const int free = Registry->FirstFreeIndex();
  Log->Entry(Concat("INFO: ice-grid not found in memory (at position ",
                    free == 0 ? GridRegistry::LastIndex + 1 : free, ")", DiagnosticsLog::EndToken));
}

} // namespace tavro
