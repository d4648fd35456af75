// The cut from per-row cell counts; see row_cut.h.
#include "raster/parallel/row_cut.h"

#include <algorithm>
#include <string>

#include "kernel/grid.h"

namespace tavro {

std::vector<std::int64_t> RowCellCounts(const Grid &zone, const RasterShape &shape,
                                        StripRows rows) {
  // One entry per row plus index 0, so a 1-based row number indexes it directly; entry 0 and the
  // rows outside `rows` stay 0.
  std::vector<std::int64_t> counts(static_cast<std::size_t>(shape.nrows) + 1, 0);
  // The strip is clamped to 1..nrows, so a strip such as {-1,-1} counts no row.
  for (long r = std::max(rows.first, 1L); r <= std::min(rows.last, shape.nrows); ++r) {
    std::int64_t count = 0;
    for (long c = 1; c <= shape.ncols; ++c)
      count += IsValidCell(zone[r][c], shape.nodata) ? 1 : 0;
    counts[static_cast<std::size_t>(r)] = count;
  }
  return counts;
}

long ProcessesTheRowsCanUse(std::span<const std::int64_t> rowCells) {
  // Counts the rows with at least one valid cell; entry 0 is always 0 and adds nothing.
  return static_cast<long>(std::count_if(rowCells.begin(), rowCells.end(),
                                         [](std::int64_t cells) { return cells > 0; }));
}

std::string TooManyProcessesWarning(std::span<const std::int64_t> rowCells, int processCount) {
  const long usable = ProcessesTheRowsCanUse(rowCells);
  // An empty string means no warning: there are no more processes than rows with valid cells.
  if (processCount <= usable)
    return {};
  const std::string rows = usable == 1 ? "1 row" : std::to_string(usable) + " rows";
  return "MPI-Regions: " + std::to_string(processCount) + " processes share the " + rows +
         " of the raster that hold valid cells: on average a process owns less than a row and "
         "exchanges more cells with its neighbours than it computes, so the run is slower than "
         "with fewer processes; the rows can use at most " +
         std::to_string(usable) + (usable == 1 ? " process" : " processes");
}

std::vector<std::int64_t> RowWalkStarts(std::span<const std::int64_t> rowCells) {
  std::vector<std::int64_t> starts(rowCells.size() + 1, 0);
  // starts[r+1] is starts[r] plus the cells of row r, so starts[0] and starts[1] stay 0. For
  // rowCells {0,3,0,2} this gives {0,0,3,3,5}.
  for (std::size_t r = 1; r < rowCells.size(); ++r)
    starts[r + 1] = starts[r] + rowCells[r];
  return starts;
}

std::vector<std::int64_t> RankWalkStarts(const MpiCellCounts &targets) {
  std::vector<std::int64_t> starts(targets.size(), 0);
  std::int64_t next = 0;
  // Counts down from the highest rank, which starts at 0. For targets {2,3,4} this gives starts
  // {7,4,0}.
  for (std::size_t k = targets.size(); k-- > 0;) {
    starts[k] = next;
    next += targets[k];
  }
  return starts;
}

namespace {

// The row holding walk position `cell`: the last row whose first cell is at
// or before it (rows without cells share their start with the next row).
long RowOfCell(std::span<const std::int64_t> rowStarts, std::int64_t cell) {
  // The search starts past entry 0 and finds the first start greater than `cell`. With starts
  // {0,0,3,3,5} and cell 3 it stops at the 5 in entry 4, giving row 3, so the empty row 2 loses to
  // row 3.
  const auto after = std::upper_bound(rowStarts.begin() + 1, rowStarts.end(), cell);
  return static_cast<long>(after - rowStarts.begin()) - 1;
}

} // namespace

std::vector<StripRows> StripsFromRowCounts(std::span<const std::int64_t> rowCells,
                                           const MpiCellCounts &targets) {
  const std::vector<std::int64_t> rowStarts = RowWalkStarts(rowCells);
  const std::vector<std::int64_t> rankStarts = RankWalkStarts(targets);
  std::vector<StripRows> strips(targets.size(), StripRows{-1, -1});
  for (std::size_t k = 0; k < targets.size(); ++k) {
    // A rank without cells keeps the strip {-1,-1}.
    if (targets[k] < 1)
      continue;
    // The rank covers positions rankStarts[k] to rankStarts[k]+targets[k]-1. With targets {2,3}
    // and the starts above, rank 1 gets cells 0..2 (row 1) and rank 0 gets cells 3..4 (row 3).
    strips[k] = {RowOfCell(rowStarts, rankStarts[k]),
                 RowOfCell(rowStarts, rankStarts[k] + targets[k] - 1)};
  }
  return strips;
}

void MarkRowOwners(const Grid &zone, const RasterShape &shape, long row, std::int64_t rowStart,
                   std::span<const std::int64_t> rankStarts, std::span<double> owners) {
  std::int64_t cell = rowStart;
  // The search starts at the highest rank, because the walk hands out its cells first.
  auto owner = static_cast<long>(rankStarts.size()) - 1;
  for (long c = 1; c <= shape.ncols; ++c) {
    const auto column = static_cast<std::size_t>(c);
    if (!IsValidCell(zone[row][c], shape.nodata)) {
      // Invalid cells do not advance `cell`, matching RowCellCounts.
      owners[column] = kNoOwner;
      continue;
    }
    // The lowest rank whose cells start at or before this one owns it.
    while (owner > 0 && rankStarts[static_cast<std::size_t>(owner - 1)] <= cell)
      --owner;
    // `cell` only grows along the row, so `owner` only falls. With rankStarts {3,0} and rowStart
    // 3, the owner drops from 1 to 0.
    owners[column] = static_cast<double>(owner);
    ++cell;
  }
}

} // namespace tavro
