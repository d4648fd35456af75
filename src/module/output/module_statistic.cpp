// Module statistics tables over their own zone records.
#include "module/output/module_statistic.h"

#include <algorithm>
#include <cmath>

namespace tavro {

// Builds count+1 records (indexes 0..count), so a negative count gives only record 0. Only the
// zone value, relative area and cell-weight sum are copied; every other field keeps its ZoneRecord
// default. A null table leaves all records at their defaults.
std::vector<ZoneRecord> CopyZoneTable(const OneBasedArray<ZoneRecord> *table, int count) {
  std::vector<ZoneRecord> zones(static_cast<std::size_t>(std::max(count, 0)) + 1);
  if (table == nullptr)
    return zones;
  // Copying stops at the shorter of the two ranges: count 5 with a table whose Count is 3 copies
  // records 0..3 and leaves records 4 and 5 at their defaults.
  const std::size_t last = std::min(zones.size() - 1, table->Count());
  for (std::size_t k = 0; k <= last; ++k) {
    const ZoneRecord &source = (*table)[k];
    zones[k].zonenwert = source.zonenwert;
    zones[k].rel = source.rel;
    zones[k].RelCellSum = source.RelCellSum;
  }
  return zones;
}

// The span starts at element 1, past element 0. Its length is the smaller of OutputListCount and
// the array's Count, so a count larger than the array never reads past its end.
std::span<const int> OutputCodes(const modelobject &object) {
  if (object.OutputList == nullptr || object.OutputListCount < 1)
    return {};
  const std::size_t count =
      std::min(static_cast<std::size_t>(object.OutputListCount), object.OutputList->Count());
  return {object.OutputList->Data() + 1, count};
}

int ZoneIndexOf(const modelobject &object, double zoneValue) {
  // The grid value is rounded to the nearest code, so 2.6 and 3.4 both look up code 3. Zone 0 is
  // returned for a negative code, a code above MaxZoneCode or past the index table's Count, and
  // when there is no index table.
  const long code = std::lround(zoneValue);
  if (object.ZoneIndex == nullptr || code < 0 || code > object.MaxZoneCode ||
      static_cast<std::size_t>(code) > object.ZoneIndex->Count())
    return 0;
  return (*object.ZoneIndex)[static_cast<std::size_t>(code)];
}

std::vector<StatisticsCell> StatisticsCellsOf(const modelobject &object, const CellIteration &cells,
                                              const Grid &zoneGrid) {
  // Two passes over the rows on the threads: each row's count, then each
  // row's cells at its place, so that the list is in row order.
  const long first = cells.FirstRow(), last = cells.LastRow();
  // When last is below first, rowCount is 0 and the function returns an empty list.
  const auto rowCount = static_cast<std::size_t>(std::max(0L, last - first + 1));
  std::vector<std::size_t> starts(rowCount + 1, 0);
  ForEachRowInParallel(first, last, [&](long row) {
    std::size_t count = 0;
    cells.ForEachOwnCellOfRow(row, [&](long, long) { ++count; });
    // Each row writes only its own slot, so the parallel first pass needs no locking; slot 0 stays
    // 0.
    starts[static_cast<std::size_t>(row - first) + 1] = count;
  });
  // This prefix sum turns the row counts into start offsets: counts 2, 0, 3 become starts 0, 2, 2,
  // 5, and the last entry is the list size.
  for (std::size_t i = 1; i <= rowCount; ++i)
    starts[i] += starts[i - 1];
  std::vector<StatisticsCell> list(starts[rowCount]);
  ForEachRowInParallel(first, last, [&](long row) {
    // Each row fills only its own range starts[r]..starts[r+1]-1, so no two threads write the same
    // entry, provided ForEachOwnCellOfRow visits the same cells in both passes.
    std::size_t at = starts[static_cast<std::size_t>(row - first)];
    cells.ForEachOwnCellOfRow(row, [&](long, long column) {
      list[at++] = {static_cast<std::int32_t>(row), static_cast<std::int32_t>(column),
                    ZoneIndexOf(object, zoneGrid[row][column])};
    });
  });
  return list;
}

ModuleStatistic::ModuleStatistic(modelobject &module, StatisticsRegistry *registry, int capacity,
                                 const StatisticsFile &file, int decimals, std::string_view title,
                                 std::string_view headerModule)
    : ModuleStatistic(module, registry, capacity, file, decimals, title, headerModule,
                      module.ZoneTable, module.ZoneCount) {}

ModuleStatistic::ModuleStatistic(modelobject &module, StatisticsRegistry *registry, int capacity,
                                 const StatisticsFile &file, int decimals, std::string_view title,
                                 std::string_view headerModule,
                                 const OneBasedArray<ZoneRecord> *zoneTable, int zoneCount)
    : zones_(CopyZoneTable(zoneTable, zoneCount)) {
  int error = 0;
  table_ = std::make_unique<zonalstatistic>(
      error, *module.Log, registry, capacity, module.CellWeights, module.NRows, module.NCols,
      std::span<ZoneRecord>(zones_), file.code, decimals, file.name, module.DefaultOutputDirectory,
      OutputCodes(module), module.NoData);
  // The table reports failure through error. The failure is thrown as a plain int code and no
  // header is written.
  if (error != 0)
    throw error;
  table_->WriteHeader(title, headerModule, registry, capacity);
}

} // namespace tavro
