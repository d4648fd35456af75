// Cell tests, the runs of computed cells and the copy of master-cell
// results in spin-up mode.
#include "raster/parallel/cell_iteration.h"

#include "raster/parallel/unit_master_exchange.h"

#include <algorithm>
#include <cmath>

namespace tavro {

// Decides which of this process's cells are computed, and walks them. A cell is computed when the
// zone grid marks it valid, the owners grid gives this process's rank and, when units are in use,
// the cell is its unit's master or lies in no unit; a test passes when its grid is absent.
// RowTests caches one row's pointers and narrows its columns. ComputedCellRuns stores each row's
// runs of computed columns and a running cell count, from which BlockRows cuts the rows into
// blocks for threads. CopyMasterResults first brings in master values along the routes, then
// copies them into each member cell.
RowColumnRange CellIteration::Columns(long row) const {
  if (setup_.RowRanges == nullptr)
    return {1, static_cast<std::int32_t>(setup_.NCols)};
  const auto index = static_cast<std::size_t>(row);
  // An index past the ranges' count gets the empty range {1, 0}, so loops over it do nothing.
  if (index > setup_.RowRanges->Count())
    return {1, 0};
  const RowColumnRange range = (*setup_.RowRanges)[index];
  // An inverted range is reported in the one empty form {1, 0}.
  if (range.last < range.first)
    return {1, 0};
  return range;
}

bool CellIteration::IsValid(long row, long column) const {
  if (setup_.Zone == nullptr)
    return true;
  // A row the zone grid does not hold makes every cell of it invalid.
  const auto values = (*setup_.Zone)[row];
  return values != nullptr && IsValidCell(values[column], setup_.NoData);
}

bool CellIteration::IsOwned(long row, long column) const {
  if (setup_.Owners == nullptr)
    return true;
  const auto owners = (*setup_.Owners)[row];
  // Owner values are stored as doubles, so they are rounded before they are compared with the
  // rank.
  return owners != nullptr && std::lround(owners[column]) == setup_.Rank;
}

bool CellIteration::UsesUnits() const {
  // Units need the unit grid, the master grid and a unit table of more than one entry; otherwise
  // every cell counts as its own master.
  return setup_.UnitGrid != nullptr && setup_.MasterGrid != nullptr && setup_.Units != nullptr &&
         setup_.Units->size() > 1;
}

namespace {

// The range narrowed to the columns a grid holds of the row, when no column
// outside them passes the test.
RowColumnRange WithinHeldWhenOutsideFails(RowColumnRange range, const Grid &grid, long row,
                                          bool outsidePasses) {
  // Narrowing is only allowed when the outside value fails the test. In that case no column beyond
  // the held ones could pass anyway, so dropping them changes no result.
  if (!grid.HoldsCellsOnly() || outsidePasses)
    return range;
  const HeldColumns held = grid.Held(row);
  range.first = static_cast<std::int32_t>(std::max<long>(range.first, held.first));
  range.last = static_cast<std::int32_t>(std::min<long>(range.last, held.last));
  return range;
}

} // namespace

CellIteration::RowTests::RowTests(const CellIteration &cells, long row)
    : columns_(cells.Columns(row)), noData_(cells.setup_.NoData), rank_(cells.setup_.Rank),
      zoneTest_(cells.setup_.Zone != nullptr), ownersTest_(cells.setup_.Owners != nullptr) {
  const CellIterationSetup &setup = cells.setup_;
  if (zoneTest_) {
    zone_ = (*setup.Zone)[row];
    // With the zone row missing, the owners row is never looked up and the row is left with no
    // columns.
    absent_ = zone_ == nullptr;
    columns_ = WithinHeldWhenOutsideFails(columns_, *setup.Zone, row,
                                          IsValidCell(setup.Zone->OutsideValue(), noData_));
  }
  if (ownersTest_ && !absent_) {
    owners_ = (*setup.Owners)[row];
    absent_ = owners_ == nullptr;
    columns_ = WithinHeldWhenOutsideFails(columns_, *setup.Owners, row,
                                          std::lround(setup.Owners->OutsideValue()) == rank_);
  }
  if (absent_)
    columns_ = {1, 0};
}

bool CellIteration::IsComputed(long row, long column) const {
  if (!IsValid(row, column) || !IsOwned(row, column))
    return false;
  return !UsesUnits() || IsUnitMaster(row, column);
}

bool CellIteration::IsUnitMaster(long row, long column) const {
  // A cell outside every unit is computed itself; a unit is computed in its master.
  const double unit = (*setup_.UnitGrid)[row][column];
  // A unit value of 0, below 0 or NaN means the cell is in no unit.
  if (!(unit > 0.0))
    return true;
  return (*setup_.MasterGrid)[row][column] > 0.0;
}

bool CellIteration::MasterOf(long row, long column, long *masterRow, long *masterColumn) const {
  if (!IsValid(row, column) || !IsOwned(row, column))
    return false;
  const double unit = (*setup_.UnitGrid)[row][column];
  if (!(unit > 0.0) || (*setup_.MasterGrid)[row][column] > 0.0)
    return false;
  const auto number = static_cast<std::size_t>(std::llround(unit));
  // A unit number beyond the table gives no master, so the cell keeps its own values.
  if (number >= setup_.Units->size())
    return false;
  UnitMasterRoutes::Cell source{(*setup_.Units)[number].row, (*setup_.Units)[number].column};
  // When routes exist, they replace the table's master cell; a unit that is not listed in them
  // gets a zero cell and is skipped below.
  if (setup_.Routes != nullptr)
    source = number < setup_.Routes->source.size() ? setup_.Routes->source[number]
                                                   : UnitMasterRoutes::Cell{};
  // The stand-in holds its values already.
  if (source.row == 0 || (source.row == row && source.column == column))
    return false;
  *masterRow = source.row;
  *masterColumn = source.column;
  return true;
}

template <class CopyCell> void CellIteration::ForEachUnitMember(CopyCell &&copy) const {
  if (!UsesUnits())
    return;
#pragma omp parallel for schedule(runtime)
  // Rows are split among the threads. Each call writes only its own cell and reads its master, so
  // the copy callback must tolerate running in parallel.
  for (long row = setup_.FirstRow; row <= setup_.LastRow; ++row) {
    const RowColumnRange range = Columns(row);
    for (long column = range.first; column <= range.last; ++column) {
      long masterRow = 0;
      long masterColumn = 0;
      if (MasterOf(row, column, &masterRow, &masterColumn))
        copy(row, column, masterRow, masterColumn);
    }
  }
}

void CellIteration::SetCellsNotOwned(Grid &grid, double value) const {
  // A cell grid's outside cell is read-only but through SetOutside: writing
  // it through a row would end the program.
  SetOutside(grid, value);
  // Only held columns are written, and the test is RowTests.IsOwnCell, so cells of rows that were
  // never narrowed stay within the grid.
  for (long row = setup_.FirstRow; row <= setup_.LastRow; ++row) {
    if (!grid.HasRow(row))
      continue;
    const RowTests tests(*this, row);
    const HeldColumns held = HeldWithin(grid, row, 1, setup_.NCols);
    const HeldRow cells = HeldRowOf(grid, row);
    for (long column = held.first; column <= held.last; ++column)
      if (!tests.IsOwnCell(column))
        cells[column] = value;
  }
}

void CellIteration::CopyMasterResults(std::span<Grid *const> grids) const {
  // Master values held by other processes are received first; the copy below reads them from the
  // local grids.
  if (UsesUnits() && setup_.Routes != nullptr)
    SendMasterValues(*setup_.Routes, grids);
  ForEachUnitMember([&](long row, long column, long masterRow, long masterColumn) {
    for (Grid *grid : grids)
      (*grid)[row][column] = (*grid)[masterRow][masterColumn];
  });
}

void CellIteration::CopyMasterResults(std::span<Stack *const> stacks) const {
  if (UsesUnits() && setup_.Routes != nullptr)
    SendMasterValues(*setup_.Routes, stacks);
  ForEachUnitMember([&](long row, long column, long masterRow, long masterColumn) {
    for (Stack *stack : stacks) {
      const double *from = (*stack)[masterRow][masterColumn];
      double *to = (*stack)[row][column];
      // Every level 0..LastLevel of the stack is copied, not only the top.
      for (long level = 0; level <= stack->LastLevel(); ++level)
        to[level] = from[level];
    }
  });
}

ComputedCellRuns::ComputedCellRuns(const CellIteration &cells)
    : firstRow_(cells.FirstRow()), lastRow_(cells.LastRow()) {
  if (lastRow_ < firstRow_)
    return;
  // One entry per row plus a closing entry, so Runs and BlockRows can read the entry for row + 1.
  rowStarts_.reserve(static_cast<std::size_t>(lastRow_ - firstRow_ + 2));
  cellsBefore_.reserve(static_cast<std::size_t>(lastRow_ - firstRow_ + 2));
  for (long row = firstRow_; row <= lastRow_; ++row) {
    rowStarts_.push_back(runs_.size());
    cellsBefore_.push_back(cellCount_);
    const RowColumnRange range = cells.Columns(row);
    bool open = false;
    long start = 0; // first column of the open run
    // The loop runs one column past the range so that a run reaching the last column is closed.
    // Example: computed columns 2, 3 and 5 of 1..5 give runs {2,3} and {5,5} and add 3 cells.
    for (long column = range.first; column <= range.last + 1; ++column) {
      const bool computed = column <= range.last && cells.IsComputed(row, column);
      if (computed && !open) {
        open = true;
        start = column;
      } else if (!computed && open) {
        runs_.push_back({static_cast<std::int32_t>(start), static_cast<std::int32_t>(column - 1)});
        cellCount_ += static_cast<std::size_t>(column - start);
        open = false;
      }
    }
  }
  // This closing entry holds the total number of runs and cells.
  rowStarts_.push_back(runs_.size());
  cellsBefore_.push_back(cellCount_);
}

long ComputedCellRuns::BlockCount(int threads) {
  // Enough blocks per thread that one holding many wet cells is a small
  // part of a thread's share.
  constexpr long kBlocksPerThread = 64;
  // A single thread gets one block holding every row.
  return threads <= 1 ? 1 : kBlocksPerThread * threads;
}

std::pair<long, long> ComputedCellRuns::BlockRows(long block, long blocks) const {
  return BlockRows(block, blocks, firstRow_, lastRow_);
}

std::pair<long, long> ComputedCellRuns::BlockRows(long block, long blocks, long firstRow,
                                                  long lastRow) const {
  firstRow = std::max(firstRow, firstRow_);
  lastRow = std::min(lastRow, lastRow_);
  // With no rows, only the last block gets the bounds; every other block gets an empty pair.
  if (lastRow < firstRow || cellsBefore_.empty())
    return {firstRow, block + 1 >= blocks ? lastRow : firstRow - 1};
  // Block b begins at the row of computed cell start + b * count / blocks
  // (counted from the first row's first cell): the bounds grow with b, so
  // the blocks follow one another.
  const std::size_t start = cellsBefore_[static_cast<std::size_t>(firstRow - firstRow_)];
  const std::size_t count = cellsBefore_[static_cast<std::size_t>(lastRow - firstRow_ + 1)] - start;
  const auto firstRowOf = [&](long b) {
    if (b <= 0)
      return firstRow;
    if (b >= blocks)
      return lastRow + 1;
    // Example: rows 1..4 holding 10, 0, 20 and 10 cells (cellsBefore 0, 10, 10, 30, 40) with 4
    // blocks give blocks {1,2}, {3,2}, {3,3} and {4,4}. A row is never split, so a block can be
    // empty.
    const std::size_t cell =
        start + count * static_cast<std::size_t>(b) / static_cast<std::size_t>(blocks);
    // The last row whose cells begin at or before that cell.
    const auto after = std::upper_bound(cellsBefore_.begin() + (firstRow - firstRow_),
                                        cellsBefore_.begin() + (lastRow - firstRow_ + 1), cell);
    return firstRow_ + static_cast<long>(after - cellsBefore_.begin()) - 1;
  };
  return {firstRowOf(block), firstRowOf(block + 1) - 1};
}

std::span<const RowColumnRange> ComputedCellRuns::Runs(long row) const {
  if (row < firstRow_ || row > lastRow_)
    return {};
  const auto i = static_cast<std::size_t>(row - firstRow_);
  // rowStarts_[i + 1] - rowStarts_[i] is the number of runs in the row; a row outside the built
  // rows gives an empty span.
  return std::span<const RowColumnRange>(runs_).subspan(rowStarts_[i],
                                                        rowStarts_[i + 1] - rowStarts_[i]);
}

} // namespace tavro
