// Ranking of zone and region codes and the broadcasts of their tables.
#include "setup/zone_ranking.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "setup/defaultini.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace tavro {
namespace {

// Distinct codes in order of their first cell, with the first cell's value.
struct CodeCollector {
  // Distinct codes in the order their first cell was met; firstValues holds that cell's raw value.
  std::vector<int> codes;
  std::vector<double> firstValues;
  // Indexed directly by code, which is safe only because CodeOfValue has already capped codes at
  // kHighestRankedCode.
  std::vector<int> seen = std::vector<int>(kHighestRankedCode + 1, 0);
  int maxCode = 0;

  // False when the count then exceeds maxCount.
  bool Add(int code, double value, int maxCount) {
    maxCode = std::max(maxCode, code);
    if (seen[static_cast<std::size_t>(code)] != 0)
      return true;
    seen[static_cast<std::size_t>(code)] = 1;
    codes.push_back(code);
    firstValues.push_back(value);
    // The code is recorded even when this returns false; the caller stops at the first false.
    return static_cast<int>(codes.size()) <= maxCount;
  }

  // Ranks 1..n ascending by code into index (codes 0..maxCode) and returns
  // the positions of the collected codes in ranked order.
  std::vector<std::size_t> Rank(OneBasedArray<int> &index) const {
    std::vector<std::size_t> order(codes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      order[i] = i;
    // Codes are distinct, so the sort has no ties.
    std::sort(order.begin(), order.end(),
              [this](std::size_t a, std::size_t b) { return codes[a] < codes[b]; });
    // Codes that did not occur keep rank 0. For example, codes met as 7, 2, 5 give index[2]=1,
    // index[5]=2, index[7]=3, and order = {1, 2, 0}.
    index = OneBasedArray<int>(static_cast<std::size_t>(maxCode), 0);
    for (std::size_t rank = 0; rank < order.size(); ++rank)
      index[static_cast<std::size_t>(codes[order[rank]])] = static_cast<int>(rank + 1);
    return order;
  }
};

std::string InvalidZoneCode(std::string_view fileName) {
  return Concat("invalid zone code in ", fileName, "!\n (codes has to be between 0 and ",
                kHighestRankedCode, ")!");
}

} // namespace

// Truncates toward zero. With highestCode 100, 100.5 gives 100 while 101.0 fails. With lowestCode
// 1, 0.5 gives code 0 and returns false, although code is still written.
bool CodeOfValue(double value, int lowestCode, int highestCode, int &code) {
  if (!std::isfinite(value) || value < 0.0 || value >= static_cast<double>(highestCode) + 1.0)
    return false;
  code = static_cast<int>(value);
  return code >= lowestCode;
}

// The first pass finds each row's column range, checks codes and collects them, stopping at the
// first failure. Ranking then orders the records, and a second pass sums counts and weights before
// the shares and the total area are derived.
ZoneRankingResult RankZoneGrid(const Grid &zone, const Grid *weights, const RasterShape &shape,
                               double cellSize, std::string_view fileName) {
  ZoneRankingResult result;
  result.RowRanges = OneBasedArray<RowColumnRange>(static_cast<std::size_t>(shape.nrows));
  CodeCollector collector;
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto row = zone[r];
    RowColumnRange &range = result.RowRanges[static_cast<std::size_t>(r)];
    for (long c = 1; c <= shape.ncols; ++c) {
      if (row[c] == shape.nodata)
        continue;
      // Columns start at 1, so 0 marks a range not yet set.
      if (range.first == 0)
        range.first = static_cast<std::int32_t>(c);
      range.last = static_cast<std::int32_t>(c);
      int code = 0;
      if (!CodeOfValue(row[c], 0, kHighestRankedCode, code)) {
        result.Failure = {kInvalidCodeExitCode, InvalidZoneCode(fileName)};
        return result;
      }
      if (!collector.Add(code, row[c], kMaxZoneCount)) {
        result.Failure = {kTooManyCodesExitCode,
                          Concat("too much zones in ", fileName, ", (max. ", kMaxZoneCount, ")!")};
        return result;
      }
    }
  }

  ZoneRanking &table = result.Table;
  const auto order = collector.Rank(table.CodeIndex);
  table.Count = static_cast<int>(order.size());
  table.MaxCode = collector.maxCode;
  // Records 1..Count by rank; element 0 is filled only at the end, with the area.
  table.Records = OneBasedArray<ZoneRecord>(order.size());
  for (std::size_t k = 0; k < order.size(); ++k)
    table.Records[k + 1].zonenwert = collector.firstValues[order[k]];

  for (long r = 1; r <= shape.nrows; ++r) {
    const auto row = zone[r];
    for (long c = 1; c <= shape.ncols; ++c) {
      if (row[c] == shape.nodata)
        continue;
      // Without weights every cell counts 1.0, so rel becomes each zone's share of cells.
      const double weight = weights != nullptr ? (*weights)[r][c] : 1.0;
      // The first pass guaranteed the value lies in 0..kHighestRankedCode, so converting it
      // straight to an index truncates like CodeOfValue does.
      ZoneRecord &record =
          table
              .Records[static_cast<std::size_t>(table.CodeIndex[static_cast<std::size_t>(row[c])])];
      // sx counts cells, while n and RelCellSum sum the weights.
      record.sx += 1.0;
      record.n += weight;
      record.RelCellSum += weight;
    }
  }
  double total = 0.0;
  for (int k = 1; k <= table.Count; ++k)
    total += table.Records[static_cast<std::size_t>(k)].n;
  // Count is 0 when every cell is NODATA; total is 0 when all weights are zero. Both cases are
  // reported as failure.
  if (table.Count == 0 || total == 0.0) {
    result.Failure = {kNoValidCellExitCode,
                      Concat("all cells in the zone grid ", fileName, " are NODATA!")};
    return result;
  }
  for (int k = 1; k <= table.Count; ++k) {
    ZoneRecord &record = table.Records[static_cast<std::size_t>(k)];
    // For example, a zone weight of 30 out of a total of 120 gives rel 0.25.
    record.rel = record.n / total;
  }
  // For example, a total of 4000 with cellSize 100 gives 4000 * 10000 / 1000000 = 40.
  table.Records[0].rel = total * cellSize * cellSize / 1000000.0;
  return result;
}

// Only cells inside the zone grid are considered, and region codes must lie in
// 1..kHighestRankedCode. Each region gets its cell count and the mean row and column of its cells.
RegionRankingResult RankRegionGrid(const Grid &zone, const Grid &regions, const RasterShape &shape,
                                   std::string_view fileName) {
  RegionRankingResult result;
  CodeCollector collector;
  for (long r = 1; r <= shape.nrows; ++r) {
    for (long c = 1; c <= shape.ncols; ++c) {
      if (zone[r][c] == shape.nodata)
        continue;
      const double value = regions[r][c];
      int code = 0;
      if (!CodeOfValue(value, 1, kHighestRankedCode, code)) {
        result.Failure = {kInvalidCodeExitCode, Concat("invalid region code in ", fileName,
                                                       "!\n (codes has to be between 1 and ",
                                                       kHighestRankedCode, ")!\n")};
        return result;
      }
      if (!collector.Add(code, value, kMaxRegionCount)) {
        result.Failure = {kTooManyCodesExitCode, Concat("too much zones in ", fileName, ", (max. ",
                                                        kMaxRegionCount, ")!\n")};
        return result;
      }
    }
  }
  RegionRanking &table = result.Table;
  const auto order = collector.Rank(table.CodeIndex);
  table.Count = static_cast<int>(order.size());
  table.MaxCode = collector.maxCode;
  table.Records = OneBasedArray<RegionRecord>(order.size());
  // Indexed by rank 1..Count; element 0 is unused.
  std::vector<double> rowSums(order.size() + 1, 0.0);
  std::vector<double> columnSums(order.size() + 1, 0.0);
  for (long r = 1; r <= shape.nrows; ++r) {
    for (long c = 1; c <= shape.ncols; ++c) {
      if (zone[r][c] == shape.nodata || regions[r][c] == shape.nodata)
        continue;
      const auto k = static_cast<std::size_t>(
          table.CodeIndex[static_cast<std::size_t>(static_cast<int>(regions[r][c]))]);
      rowSums[k] += static_cast<double>(r);
      columnSums[k] += static_cast<double>(c);
      table.Records[k].CellCount += 1.0;
    }
  }
  for (std::size_t k = 1; k <= order.size(); ++k) {
    RegionRecord &record = table.Records[k];
    // Rows 3 and 4 give MeanRowExact 3.5 and MeanRow 3, since the cast truncates.
    record.MeanRowExact = rowSums[k] / record.CellCount;
    record.MeanColumnExact = columnSums[k] / record.CellCount;
    record.MeanRow = static_cast<std::int32_t>(record.MeanRowExact);
    record.MeanColumn = static_cast<std::int32_t>(record.MeanColumnExact);
  }
  return result;
}

// Broadcast is collective, so every rank must make the same calls in this order. The sizes go
// first so that other ranks can allocate their buffers before the contents arrive.
void BroadcastZoneRanking(ZoneRanking &table, OneBasedArray<RowColumnRange> &rowRanges, long nrows,
                          StripRows strip, int rank, int processCount) {
  if (processCount <= 1)
    return;
  int sizes[2] = {table.Count, table.MaxCode};
  Broadcast(std::span<int>(sizes));
  if (rank != 0) {
    table.Count = sizes[0];
    table.MaxCode = sizes[1];
    table.CodeIndex = OneBasedArray<int>(static_cast<std::size_t>(table.MaxCode), 0);
    table.Records = OneBasedArray<ZoneRecord>(static_cast<std::size_t>(table.Count));
    rowRanges = OneBasedArray<RowColumnRange>(static_cast<std::size_t>(nrows));
  }
  // MaxCode + 1 and Count + 1 elements are sent, so that index 0 and record 0, which holds the
  // area, travel too.
  Broadcast(std::span<int>(table.CodeIndex.Data(), static_cast<std::size_t>(table.MaxCode) + 1));
  Broadcast(std::span<ZoneRecord>(table.Records.Data(), static_cast<std::size_t>(table.Count) + 1));
  Broadcast(std::span<RowColumnRange>(rowRanges.Data(), static_cast<std::size_t>(nrows) + 1));
  // On ranks other than 0, ranges outside this rank's strip are cleared to {0, 0}, which includes
  // row 0 whenever the strip starts at 1.
  if (rank != 0)
    for (long r = 0; r <= nrows; ++r)
      if (r < strip.first || r > strip.last)
        rowRanges[static_cast<std::size_t>(r)] = RowColumnRange{};
}

// Unlike the zone broadcast, this one has no single-process shortcut, and barriers separate each
// stage.
void BroadcastRegionRanking(RegionRanking &table, int rank) {
  Barrier();
  int sizes[2] = {table.Count, table.MaxCode};
  Broadcast(std::span<int>(sizes));
  Barrier();
  if (rank != 0) {
    table.Count = sizes[0];
    table.MaxCode = sizes[1];
    table.CodeIndex = OneBasedArray<int>(static_cast<std::size_t>(table.MaxCode), 0);
  }
  Broadcast(std::span<int>(table.CodeIndex.Data(), static_cast<std::size_t>(table.MaxCode) + 1));
  Barrier();
  if (rank != 0)
    table.Records = OneBasedArray<RegionRecord>(static_cast<std::size_t>(table.Count));
  Broadcast(
      std::span<RegionRecord>(table.Records.Data(), static_cast<std::size_t>(table.Count) + 1));
}

// --- The set-up object's zone and region ranking ---------------------------

void defaultini::RankZones(GridRegistry &registry, const Grid *weights, int ncols, int nrows,
                           double noData) {
  // Only rank 0 ranks the zones. A failure is captured as an exit code instead of being thrown
  // there, so every rank reaches ThrowIfAnyFailed before the broadcasts.
  const GridEntry &zone = registry[1];
  int failure = 0;
  if (MPIRank == 0) {
    Log->Entry(Concat("ranking zones from ", zone.FileName, " for ", ModuleName,
                      DiagnosticsLog::EndToken));
    ZoneRankingResult result =
        RankZoneGrid(*zone.Data, weights, {ncols, nrows, noData}, CellSize, zone.FileName);
    if (result.Failure.ExitCode != 0) {
      failure = CaptureExitCode(
          [&] { ThrowFatal(*Log, result.Failure.ExitCode, result.Failure.Message); });
    } else {
      zones_ = std::move(result.Table);
      rowRanges_ = std::move(result.RowRanges);
    }
  }
  ThrowIfAnyFailed(*Log, failure);
  // Without a decomposition, the strip is the whole raster.
  const StripRows strip = decomposed_ ? decomposition_.strip : StripRows{1, nrows};
  BroadcastZoneRanking(zones_, rowRanges_, nrows, strip, MPIRank, MPIProcessCount);
  // These views are published only after the broadcast, so on every rank they describe the same
  // table.
  ZoneTable = &zones_.Records;
  ZoneIndex = &zones_.CodeIndex;
  RowRanges = &rowRanges_;
  ZoneCount = zones_.Count;
  MaxZoneCode = zones_.MaxCode;
}

// Like RankZones, but region codes are taken only where the zone grid has data, and no row ranges
// are involved.
void defaultini::RankRegions(int regionGridIndex) {
  const GridEntry &region = (*Registry)[regionGridIndex];
  const GridEntry &zone = (*Registry)[1];
  int failure = 0;
  if (MPIRank == 0) {
    Log->Entry(Concat("ranking regions from ", region.FileName, " for ", ModuleName,
                      DiagnosticsLog::EndToken));
    RegionRankingResult result =
        RankRegionGrid(*zone.Data, *region.Data, {NCols, NRows, NoData}, region.FileName);
    if (result.Failure.ExitCode != 0)
      failure = CaptureExitCode(
          [&] { ThrowFatal(*Log, result.Failure.ExitCode, result.Failure.Message); });
    else
      regions_ = std::move(result.Table);
  }
  ThrowIfAnyFailed(*Log, failure);
  BroadcastRegionRanking(regions_, MPIRank);
}

} // namespace tavro
