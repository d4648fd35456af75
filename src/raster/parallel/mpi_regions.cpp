// Pure steps of the raster decomposition; see mpi_regions.h.
#include "raster/parallel/mpi_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"

namespace tavro {

StripRows HaloStrip(StripRows strip, long nrows) {
  // One row is added on each side unless the strip already touches the raster's edge: strip 1..5
  // of 10 rows gives 1..6, strip 4..7 gives 3..8.
  return {strip.first > 1 ? strip.first - 1 : strip.first,
          strip.last < nrows ? strip.last + 1 : strip.last};
}

void CheckMessageTagBound(const RasterShape &shape, int processCount, long tagUpperBound,
                          DiagnosticsLog &log) {
  constexpr long kInt32Max = std::numeric_limits<std::int32_t>::max();
  if (shape.nrows > tagUpperBound) {
    ThrowFatal(log, kDecompositionExitCode,
               Concat("MPI-Regions: the raster has ", shape.nrows,
                      " rows, but the message tags of this MPI library end at ", tagUpperBound,
                      " (strip messages are tagged with their row number)"));
  }
  if (processCount - 1L > tagUpperBound) {
    ThrowFatal(log, kDecompositionExitCode,
               Concat("MPI-Regions: ", processCount,
                      " processes, but the message tags of this MPI library end at ", tagUpperBound,
                      " (collection messages are tagged with the rank)"));
  }
  if (shape.ncols > kInt32Max || shape.nrows > kInt32Max) {
    ThrowFatal(log, kDecompositionExitCode,
               Concat("MPI-Regions: a raster of ", shape.ncols, " columns and ", shape.nrows,
                      " rows exceeds the 32-bit cell positions of the halo records"));
  }
}

std::vector<double> SpeedWeights(std::span<const double> times) {
  std::vector<double> weights;
  weights.reserve(times.size());
  for (const double t : times) {
    // A weight is the inverse of the time; a time of zero or less, or one so small that the
    // inverse is infinite, counts as weight 1.
    const double w = t > 0.0 ? 1.0 / t : 1.0;
    weights.push_back(std::isfinite(w) ? w : 1.0);
  }
  double sum = 0.0;
  for (const double w : weights)
    sum += w;
  // The weights are normalised to sum to 1: times 2 and 4 give 0.5 and 0.25, then 2/3 and 1/3.
  for (double &w : weights)
    w /= sum;
  return weights;
}

std::vector<int> RaiseEmptyShares(MpiCellCounts &counts) {
  std::vector<int> raised;
  std::int64_t deficit = 0;
  // Each share below 1 becomes 1 and what it lacked goes to the deficit; a share of -1 adds 2.
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] < 1) {
      deficit += 1 - counts[k];
      counts[k] = 1;
      raised.push_back(static_cast<int>(k));
    }
  }
  // The deficit is taken from the largest share, never below 1, so the total stays the same;
  // TargetCellCounts calls this only with at least one cell per process, so a share above 1
  // remains while any deficit does.
  while (deficit > 0) {
    const auto largest = std::max_element(counts.begin(), counts.end());
    const std::int64_t take = std::min(deficit, *largest - 1);
    *largest -= take;
    deficit -= take;
  }
  return raised;
}

CellCountTargets TargetCellCounts(std::int64_t validCells, std::span<const double> weights) {
  CellCountTargets result;
  const auto processes = static_cast<std::int64_t>(weights.size());
  // No process, or fewer valid cells than processes, cannot give each process a cell, so the
  // caller gets an error and no counts.
  if (processes < 1 || validCells < processes) {
    result.error = Concat("MPI-Regions: ", validCells, " valid cells cannot be divided among ",
                          processes, " processes: every process needs at least one cell");
    return result;
  }
  result.counts.assign(weights.size(), 0);
  std::int64_t assigned = 0;
  const double f = static_cast<double>(validCells);
  for (std::size_t k = 0; k + 1 < weights.size(); ++k) {
    // Adding 0.4999 rounds to nearest with halves going down: 10 cells at weight 0.25 give 2.5,
    // then 2.9999, so 2.
    result.counts[k] = static_cast<std::int64_t>(std::floor(f * weights[k] + 0.4999));
    assigned += result.counts[k];
  }
  // The last process takes the remainder, so the counts sum exactly to validCells: weights 0.25,
  // 0.25 and 0.5 of 10 cells give 2, 2 and 6.
  result.counts.back() = validCells - assigned;
  result.raised = RaiseEmptyShares(result.counts);
  return result;
}

std::int64_t CountValidCells(const Grid &zone, const RasterShape &shape) {
  std::int64_t count = 0;
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto row = zone[r];
    for (long c = 1; c <= shape.ncols; ++c)
      count += IsValidCell(row[c], shape.nodata) ? 1 : 0;
  }
  return count;
}

std::vector<StripRows> AssignOwners(const Grid &zone, Grid &regions, const RasterShape &shape,
                                    const MpiCellCounts &targets) {
  const auto processes = static_cast<long>(targets.size());
  std::vector<StripRows> strips(targets.size(), StripRows{-1, -1});
  MpiCellCounts left = targets;
  // Owners are given in row-major order from the highest rank down, each taking its target of
  // valid cells before the next lower rank starts; rank 0 takes whatever is left, as the owner
  // never drops below 0.
  long owner = processes - 1;
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto zoneRow = zone[r];
    auto regionRow = regions[r];
    for (long c = 1; c <= shape.ncols; ++c) {
      if (!IsValidCell(zoneRow[c], shape.nodata)) {
        regionRow[c] = kNoOwner;
        continue;
      }
      auto &strip = strips[static_cast<std::size_t>(owner)];
      // A strip runs from the row of its first cell to the row where its target runs out; with
      // targets 2 and 3 over five cells, rank 1 takes the first three, rank 0 the last two.
      if (strip.first < 0)
        strip = {r, r};
      regionRow[c] = static_cast<double>(owner);
      if (--left[static_cast<std::size_t>(owner)] == 0) {
        strip.last = r;
        owner = std::max(owner - 1, 0L);
      }
    }
  }
  return strips;
}

MpiCellCounts CountOwnedCells(const Grid &regions, const RasterShape &shape, int processCount) {
  MpiCellCounts counts(static_cast<std::size_t>(processCount), 0);
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto row = regions[r];
    for (long c = 1; c <= shape.ncols; ++c) {
      // Only values from 0 up to below processCount are counted, each truncated to its rank index.
      if (row[c] >= 0.0 && row[c] < processCount)
        ++counts[static_cast<std::size_t>(row[c])];
    }
  }
  return counts;
}

std::vector<HeldColumns> OwnedCellColumns(const Grid &regions, StripRows rows, long ncols) {
  std::vector<HeldColumns> held(static_cast<std::size_t>(std::max(rows.last, 0L)) + 1);
  for (long r = std::max(rows.first, 0L); r <= rows.last; ++r) {
    HeldColumns &columns = held[static_cast<std::size_t>(r)];
    // A row this grid does not hold, or holds with fewer than ncols columns, is taken as whole,
    // columns 1..ncols.
    if (!regions.HasRow(r) || regions.LastColumn() < ncols) {
      columns = {1, ncols};
      continue;
    }
    const auto owners = regions[r];
    for (long c = 1; c <= ncols; ++c) {
      // Otherwise the range runs from the first to the last column with an owner; cells of no
      // owner between them fall inside it.
      if (OwnerOf(owners[c]) >= 0) {
        if (columns.last < columns.first)
          columns.first = c;
        columns.last = c;
      }
    }
  }
  return held;
}

OneBasedArray<RowColumnRange> ComputeRowColumnRanges(const Grid &grid, const RasterShape &shape,
                                                     StripRows rows) {
  OneBasedArray<RowColumnRange> ranges(static_cast<std::size_t>(shape.nrows));
  // Rows outside 1..nrows are clamped away; range.first of 0 marks a row with no cell yet
  // differing from nodata, since columns start at 1.
  for (long r = std::max(rows.first, 1L); r <= std::min(rows.last, shape.nrows); ++r) {
    const auto row = grid[r];
    RowColumnRange &range = ranges[static_cast<std::size_t>(r)];
    for (long c = 1; c <= shape.ncols; ++c) {
      if (row[c] != shape.nodata) {
        if (range.first == 0)
          range.first = static_cast<std::int32_t>(c);
        range.last = static_cast<std::int32_t>(c);
      }
    }
  }
  return ranges;
}

// Begin and end offsets for rows 0..nrows, all zero, so a row never set reads as empty.
RunTable::RunTable(long nrows)
    : rowBegin_(static_cast<std::size_t>(nrows) + 1, 0),
      rowEnd_(static_cast<std::size_t>(nrows) + 1, 0) {}

std::span<const StripRun> RunTable::Row(long row) const {
  if (row < 0 || row > Rows())
    return {};
  const auto r = static_cast<std::size_t>(row);
  // A row's runs are the slice of runs_ between its two offsets; a row outside 0..Rows() gives an
  // empty span.
  return std::span<const StripRun>(runs_).subspan(rowBegin_[r], rowEnd_[r] - rowBegin_[r]);
}

void RunTable::SetRow(long row, std::span<const StripRun> runs) {
  const auto r = static_cast<std::size_t>(row);
  // Runs are appended, so rows may be set in any order, each pointing at its own slice; the row
  // must lie in 0..nrows.
  rowBegin_[r] = runs_.size();
  runs_.insert(runs_.end(), runs.begin(), runs.end());
  rowEnd_[r] = runs_.size();
}

RunTable WholeRasterRuns(const Grid &regions, const RasterShape &shape) {
  RunTable table(shape.nrows);
  std::vector<StripRun> runs;
  for (long r = 1; r <= shape.nrows; ++r) {
    runs.clear();
    const auto row = regions[r];
    long c = 1;
    // Leading cells of no owner are skipped, as column 0 of the helper row counts them; after that
    // any change of owner, none included, starts a run: [-, -, 2, 2, -, 3] gives (3,2,2),
    // (5,1,none), (6,1,3).
    while (c <= shape.ncols && OwnerOf(row[c]) < 0)
      ++c;
    for (; c <= shape.ncols; ++c) {
      const std::int32_t owner = OwnerOf(row[c]);
      if (runs.empty() || runs.back().owner != owner)
        runs.push_back({static_cast<std::int32_t>(c), 1, owner});
      else
        ++runs.back().count;
    }
    table.SetRow(r, runs);
  }
  return table;
}

RunTable OwnRuns(const Grid &regions, const RasterShape &shape, StripRows strip, int rank) {
  RunTable table(shape.nrows);
  std::vector<StripRun> runs;
  const double own = static_cast<double>(rank);
  for (long r = std::max(strip.first, 1L); r <= std::min(strip.last, shape.nrows); ++r) {
    runs.clear();
    const auto row = regions[r];
    for (long c = 1; c <= shape.ncols; ++c) {
      // Only cells of this rank count; a run grows while the next own column follows directly, so
      // own cells 2, 3 and 5 give runs (2,2) and (5,1).
      if (row[c] != own)
        continue;
      if (!runs.empty() && runs.back().firstColumn + runs.back().count == c)
        ++runs.back().count;
      else
        runs.push_back({static_cast<std::int32_t>(c), 1, rank});
    }
    table.SetRow(r, runs);
  }
  return table;
}

namespace {

// Pairs of a row that fit a helper row of ncols doubles: the pair after the
// last one must fit as the empty end marker, 2n + 2 <= ncols.
std::size_t HelperPairs(std::size_t runs, const RasterShape &shape) {
  // With ncols 7 this gives (7 - 2) / 2 = 2 pairs in columns 1..4 and the end marker in 5..6;
  // fewer than 2 columns give none.
  const std::size_t capacity = shape.ncols >= 2 ? static_cast<std::size_t>(shape.ncols - 2) / 2 : 0;
  return std::min(runs, capacity);
}

} // namespace

std::vector<HeldColumns> HelperColumns(const RunTable &runs, const RasterShape &shape,
                                       StripRows rows, bool wholeRaster) {
  std::vector<HeldColumns> held(static_cast<std::size_t>(std::max(shape.nrows, 0L)) + 1);
  for (long r = std::max(rows.first, 1L); r <= std::min(rows.last, shape.nrows); ++r) {
    const auto last = static_cast<long>(2 * HelperPairs(runs.Row(r).size(), shape));
    // A row is held only when it has pairs to write, except on rank 0, where every row holds
    // column 0 too; other rows keep the default.
    if (wholeRaster || last > 0)
      held[static_cast<std::size_t>(r)] = {wholeRaster ? 0 : 1, last};
  }
  return held;
}

void WriteHelperRows(const RunTable &runs, const Grid &regions, Grid &helper,
                     const RasterShape &shape, StripRows rows, bool wholeRaster) {
  for (long r = std::max(rows.first, 1L); r <= std::min(rows.last, shape.nrows); ++r) {
    // Zeros only where the row holds something else: a fresh grid is zero
    // already, and the pages of a raster grid beyond the few pairs of a row
    // stay untouched (not resident) instead of being written with the zeros
    // they hold.
    const std::span<double> held = HeldRowOf(helper, r).Cells();
    std::replace_if(
        held.begin(), held.end(), [](double v) { return v != 0.0; }, 0.0);
    // Through the row, so that a column the grid does not hold (a cell grid
    // of other columns) stops at its read-only outside cell.
    const GridRow cells = helper[r];
    const auto row = runs.Row(r);
    if (wholeRaster) {
      const auto owners = regions[r];
      // Column 0 gets the count of leading cells of no owner, the cells WholeRasterRuns skipped; a
      // row with no owner at all gives ncols.
      long leading = 0;
      while (leading < shape.ncols && OwnerOf(owners[leading + 1]) < 0)
        ++leading;
      cells[0] = static_cast<double>(leading);
    }
    const std::size_t pairs = HelperPairs(row.size(), shape);
    // Columns after the last pair stay zero, which marks the end.
    for (std::size_t i = 0; i < pairs; ++i) {
      const StripRun &run = row[i];
      // Rank 0 writes pairs of owner and length, a gap of no owner as kNoOwner; other processes
      // write first column and length, since their runs leave gaps.
      const double first = wholeRaster ? (run.owner >= 0 ? run.owner : kNoOwner)
                                       : static_cast<double>(run.firstColumn);
      cells[static_cast<long>(2 * i + 1)] = first;
      cells[static_cast<long>(2 * i + 2)] = static_cast<double>(run.count);
    }
  }
}

void MarkHaloCells(const Grid &regions, Grid &halo, const RasterShape &shape, StripRows rows,
                   int rank) {
  const double own = static_cast<double>(rank);
  for (long r = std::max(rows.first, 1L); r <= std::min(rows.last, shape.nrows); ++r) {
    for (long c = 1; c <= shape.ncols; ++c) {
      // For each own cell, the up to eight neighbours inside the raster are checked and a
      // neighbour of another owner is marked with that owner; off rank 0, rows r - 1 and r + 1 lie
      // in the halo strip the owner grid holds.
      if (regions[r][c] != own)
        continue;
      for (long rr = std::max(r - 1, 1L); rr <= std::min(r + 1, shape.nrows); ++rr) {
        for (long cc = std::max(c - 1, 1L); cc <= std::min(c + 1, shape.ncols); ++cc) {
          const double owner = regions[rr][cc];
          if (owner != own && OwnerOf(owner) >= 0)
            halo[rr][cc] = owner;
        }
      }
    }
  }
}

namespace {

// True when every cell of columns from..to-1 belongs to the owner: only then
// may a halo record span them, since the owner's values of those cells are
// the true ones. A gap of cells of no process would overwrite the receiver's
// values there (rank 0 keeps data outside the zone in its whole grids).
bool GapOwnedBy(ConstGridRow owners, long from, long to, double owner) {
  for (long c = from; c < to; ++c)
    if (owners[c] != owner)
      return false;
  return true;
}

} // namespace

HaloList BuildHaloReceiveList(const Grid &regions, const Grid &halo, const RasterShape &shape,
                              StripRows haloStrip) {
  HaloList list;
  for (long r = std::max(haloStrip.first, 1L); r <= std::min(haloStrip.last, shape.nrows); ++r) {
    // -1 never matches a halo value, as negative ones are skipped, so a row's first marked cell
    // never extends an earlier run.
    double previousOwner = -1.0;
    double previousHalo = -1.0;
    for (long c = 1; c <= shape.ncols; ++c) {
      const double h = halo[r][c];
      if (h < 0.0) {
        previousOwner = previousHalo = -1.0;
        continue;
      }
      const double m = regions[r][c];
      const auto peer = static_cast<std::int32_t>(h);
      // Three cases: the cell continues the previous run; or the row's last record has the same
      // peer and every cell between belongs to it, so the record stretches over the gap; or a new
      // one-cell record starts. Halo cells of rank 2 at columns 4, 5 and 7, with column 6 rank 2's
      // but unmarked, give one record 4..7 of count 4.
      if (m == previousOwner && h == previousHalo) {
        ++list.back().count;
      } else if (!list.empty() && list.back().row == r && list.back().peer == peer &&
                 GapOwnedBy(regions[r], list.back().firstColumn + list.back().count, c, h)) {
        list.back().count = static_cast<std::int32_t>(c - list.back().firstColumn + 1);
      } else {
        list.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), 1, peer});
      }
      previousOwner = m;
      previousHalo = h;
    }
  }
  return list;
}

std::vector<PeerCount> PeersOf(const HaloList &list) {
  // std::map yields each peer once, in ascending rank, with its record count; records for ranks 3,
  // 1, 3 give (1,1) and (3,2).
  std::map<int, int> counts;
  for (const HaloRecord &record : list)
    ++counts[record.peer];
  std::vector<PeerCount> peers;
  peers.reserve(counts.size());
  for (const auto &[peer, records] : counts)
    peers.push_back({peer, records});
  return peers;
}

} // namespace tavro
