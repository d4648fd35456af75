// One red-black Gauss-Seidel sweep of an aquifer layer.
#include "lateral/groundwater_sweep.h"

#include "lateral/groundwater/cell_update.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tavro {

using namespace groundwater;

namespace {

// Versions unique over all masks, so that a mask built where an older one
// lived is never taken for it.
unsigned long NextVersion() {
  static std::atomic<unsigned long> next{0};
  return ++next;
}

} // namespace

SweepCells::SweepCells(long firstRow, long lastRow, long nCols)
    : firstRow_(firstRow), lastRow_(lastRow), nCols_(nCols), version_(NextVersion()),
      cells_(static_cast<std::size_t>(std::max(0L, lastRow - firstRow + 1) * (nCols + 2)), 0),
      marked_(static_cast<std::size_t>(std::max(0L, lastRow - firstRow + 1))) {}

void SweepCells::Clear() {
  std::fill(cells_.begin(), cells_.end(), std::uint8_t{0});
  std::fill(marked_.begin(), marked_.end(), HeldColumns{});
  version_ = NextVersion();
}

long SweepCells::CountRow(long row) const {
  const auto begin = cells_.begin() + static_cast<std::ptrdiff_t>(Offset(row, 0));
  return static_cast<long>(std::count(begin, begin + nCols_ + 2, std::uint8_t{1}));
}

std::vector<std::pair<long, long>> BlocksByWork(const std::vector<long> &rowWork, long first,
                                                long parts) {
  const auto rows = static_cast<long>(rowWork.size());
  parts = std::clamp(parts, 1L, std::max(rows, 1L));
  std::vector<std::pair<long, long>> blocks(static_cast<std::size_t>(parts));
  long total = 0;
  for (const long w : rowWork)
    total += w;
  long row = 0; // index of the next row to hand out
  long done = 0;
  for (long t = 0; t < parts; ++t) {
    const long begin = row;
    // Every later block keeps at least one row.
    const long lastAllowed = rows - (parts - t);
    const long target = total * (t + 1) / parts;
    do {
      done += rowWork[static_cast<std::size_t>(row)];
      ++row;
    } while (row <= lastAllowed && done + rowWork[static_cast<std::size_t>(row)] / 2 <= target &&
             done < target);
    if (t == parts - 1)
      row = rows;
    blocks[static_cast<std::size_t>(t)] = {first + begin, first + row - 1};
  }
  return blocks;
}

namespace {

// The rows one cell update reads, fetched once per row: as GridRows (Row
// = GridRowOf), which read the outside cell for a column a grid does not
// hold, or as the held cells alone (Row = HeldRowCells), for the columns
// whose every read lies in them.
template <template <class> class Row> struct RowView {
  Row<double> h;
  Row<const double> hOld, hNorth, hSouth, hOldNorth, hOldSouth;
  Row<double> hPrevIter;
  Row<const double> tx, ty, tyNorth;
  Row<const double> storage, specificYield, top;
  Row<const double> leakBelow, leakAbove, inflow, dx, dy;
};

// Row r of a grid in the form Row, null without the grid.
template <class Row, class G> Row RowOf(G *grid, long r) {
  if (grid == nullptr)
    return {};
  if constexpr (std::is_same_v<Row, GridRowOf<double>> || std::is_same_v<Row, ConstGridRow>)
    return (*grid)[r];
  else {
    const HeldColumns held = grid->Held(r);
    return {grid->RowData(r), held.first, held.last};
  }
}

template <template <class> class Row>
RowView<Row> ViewOf(const SweepLayerGrids &g, long r, long nRows) {
  using Reads = Row<const double>;
  using Writes = Row<double>;
  RowView<Row> v{};
  v.h = RowOf<Writes>(g.head, r);
  v.hOld = RowOf<Reads>(g.headOld, r);
  v.hNorth = r > 1 ? RowOf<Reads>(g.head, r - 1) : Reads{};
  v.hSouth = r < nRows ? RowOf<Reads>(g.head, r + 1) : Reads{};
  v.hOldNorth = r > 1 ? RowOf<Reads>(g.headOld, r - 1) : Reads{};
  v.hOldSouth = r < nRows ? RowOf<Reads>(g.headOld, r + 1) : Reads{};
  v.hPrevIter = RowOf<Writes>(g.headPrevIter, r);
  v.tx = RowOf<Reads>(g.tx, r);
  v.ty = RowOf<Reads>(g.ty, r);
  v.tyNorth = r > 1 ? RowOf<Reads>(g.ty, r - 1) : Reads{};
  v.storage = RowOf<Reads>(g.storage, r);
  v.specificYield = RowOf<Reads>(g.specificYield, r);
  v.top = RowOf<Reads>(g.top, r);
  v.leakBelow = RowOf<Reads>(g.leakageBelow, r);
  v.leakAbove = RowOf<Reads>(g.leakageAbove, r);
  v.inflow = RowOf<Reads>(g.fixedInflow, r);
  // Cell widths from grids only when both are given.
  if (g.cellSizeX != nullptr && g.cellSizeY != nullptr) {
    v.dx = RowOf<Reads>(g.cellSizeX, r);
    v.dy = RowOf<Reads>(g.cellSizeY, r);
  }
  return v;
}

// Columns lo..hi of row r whose update reads held cells only: a row's own
// grids at c - 1..c + 1, the rows north and south at c (all columns when
// every grid holds whole rows).
HeldColumns ColumnsReadingHeldCells(const RowView<HeldRowCells> &v) {
  HeldColumns within{std::numeric_limits<long>::min() / 2, std::numeric_limits<long>::max() / 2};
  const auto keep = [&](auto row, long margin) {
    if (row == nullptr)
      return;
    within.first = std::max(within.first, row.first + margin);
    within.last = std::min(within.last, row.last - margin);
  };
  for (const auto &row : {v.hOld, v.tx, v.ty, v.storage, v.specificYield, v.top, v.leakBelow,
                          v.leakAbove, v.inflow, v.dx, v.dy})
    keep(row, 1);
  keep(ConstHeldRow{v.h.data, v.h.first, v.h.last}, 1);
  keep(ConstHeldRow{v.hPrevIter.data, v.hPrevIter.first, v.hPrevIter.last}, 1);
  for (const auto &row : {v.hNorth, v.hSouth, v.hOldNorth, v.hOldSouth, v.tyNorth})
    keep(row, 0);
  return within;
}

} // namespace

namespace {

// The measures of one row's cells of one colour.
struct RowResult {
  double maxChange = 0.0;
  ExactSum factorSum;
  long factorCount = 0;
};

// Updates the marked cells of columns from, from + 2, ... up to to of row r.
template <class View>
void SweepColumns(const View &v, const SweepSettings &s, const SweepCells &cells, long r, long from,
                  long to, RowResult &result) {
  const long nCols = s.nCols;
  const bool adaptive = s.omega <= 0.0;
  const double alpha = s.alpha;
  const double dt = s.dt;
  for (long c = from; c <= to; c += 2) {
    if (!cells(r, c))
      continue;
    const double h0 = v.h[c];
    const double hOld = v.hOld[c];
    double ratioXY = 1.0, ratioYX = 1.0, area = s.cellSize * s.cellSize;
    if (v.dx != nullptr) {
      ratioXY = v.dx[c] / v.dy[c];
      ratioYX = v.dy[c] / v.dx[c];
      area = v.dx[c] * v.dy[c];
    }
    Neighbourhood n;
    n.hN = v.hNorth != nullptr ? WeightedHead(alpha, v.hOldNorth[c], v.hNorth[c]) : h0;
    n.hS = v.hSouth != nullptr ? WeightedHead(alpha, v.hOldSouth[c], v.hSouth[c]) : h0;
    n.hW = c > 1 ? WeightedHead(alpha, v.hOld[c - 1], v.h[c - 1]) : h0;
    n.hE = c < nCols ? WeightedHead(alpha, v.hOld[c + 1], v.h[c + 1]) : h0;
    n.cN = v.tyNorth != nullptr ? ratioXY * v.tyNorth[c] : 0.0;
    n.cS = ratioXY * v.ty[c];
    n.cE = ratioYX * v.tx[c];
    n.cW = c > 1 ? ratioYX * v.tx[c - 1] : 0.0;
    const double top = v.top[c];
    CellState cell;
    cell.hOld = hOld;
    cell.storage = (hOld < top && v.specificYield != nullptr) ? v.specificYield[c] : v.storage[c];
    cell.source = 0.0;
    if (v.leakBelow != nullptr)
      cell.source += v.leakBelow[c];
    if (v.leakAbove != nullptr)
      cell.source -= v.leakAbove[c];
    if (v.inflow != nullptr && v.inflow[c] > s.noData)
      cell.source += v.inflow[c];
    cell.area = area;
    double h = UpdatedHead(n, cell, alpha, dt);
    result.maxChange = std::max(result.maxChange, MeasuredChange(h, h0, top, hOld));
    if (adaptive) {
      const double omega = AdaptiveFactor(h, h0, v.hPrevIter[c]);
      h = Relaxed(h, h0, omega);
      v.hPrevIter[c] = h0;
      result.factorSum += omega;
      ++result.factorCount;
    } else if (s.omega != 1.0) {
      h = Relaxed(h, h0, s.omega);
    }
    v.h[c] = h;
  }
}

// Updates the cells of one colour (0: row + column even) in row r.
RowResult SweepRow(const SweepLayerGrids &g, const SweepSettings &s, const SweepCells &cells,
                   long r, int colour) {
  RowResult result;
  // The row's marked columns only, in the colour's parity.
  const HeldColumns marked = cells.MarkedColumns(r);
  const long parityStart = 1 + ((r + 1 + colour) & 1);
  const long start =
      marked.first <= parityStart ? parityStart : marked.first + ((marked.first - parityStart) & 1);
  const long end = std::min(s.nCols, marked.last);
  if (end < start)
    return result;
  // The columns whose reads all lie in held cells go without the test for
  // the outside cell; the few at the ends of the held columns keep it.
  const RowView<HeldRowCells> held = ViewOf<HeldRowCells>(g, r, s.nRows);
  const HeldColumns inner = ColumnsReadingHeldCells(held);
  const long innerFirst = std::max(start, inner.first + ((inner.first - start) & 1));
  const long innerLast = std::min(end, inner.last);
  if (innerLast < innerFirst) {
    SweepColumns(ViewOf<GridRowOf>(g, r, s.nRows), s, cells, r, start, end, result);
    return result;
  }
  // The first column of the colour after the inner ones.
  const long afterInner = innerFirst + 2 * ((innerLast - innerFirst) / 2 + 1);
  if (start < innerFirst || afterInner <= end) {
    const RowView<GridRowOf> edges = ViewOf<GridRowOf>(g, r, s.nRows);
    SweepColumns(edges, s, cells, r, start, innerFirst - 2, result);
    SweepColumns(held, s, cells, r, innerFirst, innerLast, result);
    SweepColumns(edges, s, cells, r, afterInner, end, result);
  } else {
    SweepColumns(held, s, cells, r, innerFirst, innerLast, result);
  }
  return result;
}

// Per-row sums of the adaptive factors, added up afterwards.
void Keep(SweepScratch &scratch, long index, const RowResult &row) {
  scratch.rowFactorSum[static_cast<std::size_t>(index)] += row.factorSum;
  scratch.rowFactorCount[static_cast<std::size_t>(index)] += row.factorCount;
}

SweepResult Collect(const SweepScratch &scratch, std::size_t rows, double maxChange) {
  SweepResult result;
  result.maxChange = maxChange;
  for (std::size_t i = 0; i < rows; ++i) {
    result.factorSum += scratch.rowFactorSum[i];
    result.factorCount += scratch.rowFactorCount[i];
  }
  return result;
}

std::size_t PrepareScratch(SweepScratch &scratch, const SweepCells &cells) {
  const std::size_t rows =
      static_cast<std::size_t>(std::max(0L, cells.LastRow() - cells.FirstRow() + 1));
  scratch.rowFactorSum.assign(rows, ExactSum());
  scratch.rowFactorCount.assign(rows, 0);
  return rows;
}

} // namespace

SweepResult SweepColour(const SweepLayerGrids &g, const SweepSettings &s, const SweepCells &cells,
                        int colour, SweepScratch &scratch) {
  const long first = cells.FirstRow();
  const long last = cells.LastRow();
  const std::size_t rows = PrepareScratch(scratch, cells);
  double maxChange = 0.0;
#pragma omp parallel for schedule(runtime) reduction(max : maxChange)
  for (long r = first; r <= last; ++r) {
    const RowResult row = SweepRow(g, s, cells, r, colour);
    maxChange = std::max(maxChange, row.maxChange);
    Keep(scratch, r - first, row);
  }
  return Collect(scratch, rows, maxChange);
}

SweepResult RedBlackSweep(const SweepLayerGrids &grids, const SweepSettings &settings,
                          const SweepCells &cells, SweepScratch &scratch, const HeadHalo &halo) {
  // Both colours in one pass over memory: each thread takes a block of rows
  // and updates the second colour of a row as soon as the first colour of
  // the rows on either side is done. The second colour of the two first and
  // two last rows of a block needs the first colour of a neighbouring block,
  // or of another process in a row the strips share, so it waits for the end
  // of the pass and the halo exchange. Every cell sees the same values as in
  // two separate colour passes.
  //
  // While a halo travels the pass keeps to the inner rows: the first colour
  // of the block's inner rows (with the second colour inside them), then,
  // once the halo is in, the first colour of its edge rows; the second
  // colour of the rows left begins with the inner ones while the second
  // halo travels. A second colour computed early lies at least two rows
  // inside the inner rows, so no edge row's first colour reads it.
  const long first = cells.FirstRow();
  const long last = cells.LastRow();
  const std::size_t rows = PrepareScratch(scratch, cells);
  const auto begin = [&] {
    if (halo.begin)
      halo.begin();
  };
  const auto finish = [&] {
    if (halo.begin && halo.finish)
      halo.finish();
  };
  const long count = last - first + 1;
  if (count < 1) {
    begin();
    finish();
    begin();
    finish();
    return {};
  }
  const long parts = std::min<long>(omp_get_max_threads(), count);
  std::vector<std::pair<long, long>> &blocks = scratch.blocks;
  if (static_cast<long>(blocks.size()) != parts || scratch.blocksOf != &cells ||
      scratch.blocksVersion != cells.Version()) {
    // Scanning a row's column flags costs about an eighth of updating as
    // many cells; the blocks only share the work, the result is the same.
    std::vector<long> rowWork(static_cast<std::size_t>(count));
    const long scan = cells.NCols() / 8 + 1;
#pragma omp parallel for schedule(static)
    for (long i = 0; i < count; ++i)
      rowWork[static_cast<std::size_t>(i)] = cells.CountRow(first + i) + scan;
    blocks = BlocksByWork(rowWork, first, parts);
    scratch.blocksOf = &cells;
    scratch.blocksVersion = cells.Version();
  }
  // Without an exchange every row is inner.
  const long innerFirst = halo.begin ? halo.innerFirst : first;
  const long innerLast = halo.begin ? halo.innerLast : last;
  const auto isInner = [&](long r) { return r >= innerFirst && r <= innerLast; };
  // The rows of block t whose second colour the first pass computes.
  const auto early = [&](long t) {
    const auto [a, b] = blocks[static_cast<std::size_t>(t)];
    return std::pair<long, long>{std::max(a, innerFirst) + 2, std::min(b, innerLast) - 2};
  };
  double maxChange = 0.0;
  auto sweep = [&](long r, int colour) {
    const RowResult row = SweepRow(grids, settings, cells, r, colour);
    Keep(scratch, r - first, row);
    return row.maxChange;
  };
  begin();
#pragma omp parallel for schedule(static, 1) reduction(max : maxChange)
  for (long t = 0; t < parts; ++t) {
    const auto [a, b] = blocks[static_cast<std::size_t>(t)];
    const auto [earlyFirst, earlyLast] = early(t);
    for (long r = std::max(a, innerFirst); r <= std::min(b, innerLast); ++r) {
      maxChange = std::max(maxChange, sweep(r, 0));
      if (r - 1 >= earlyFirst && r - 1 <= earlyLast)
        maxChange = std::max(maxChange, sweep(r - 1, 1));
    }
  }
  finish();
  if (innerFirst > first || innerLast < last) {
#pragma omp parallel for schedule(static, 1) reduction(max : maxChange)
    for (long t = 0; t < parts; ++t) {
      const auto [a, b] = blocks[static_cast<std::size_t>(t)];
      for (long r = a; r <= b; ++r)
        if (!isInner(r))
          maxChange = std::max(maxChange, sweep(r, 0));
    }
  }
  begin();
  // The second colour of the rows the first pass left: the inner ones
  // while the halo travels, the others after it.
  for (const bool inner : {true, false}) {
#pragma omp parallel for schedule(static, 1) reduction(max : maxChange)
    for (long t = 0; t < parts; ++t) {
      const auto [a, b] = blocks[static_cast<std::size_t>(t)];
      const auto [earlyFirst, earlyLast] = early(t);
      for (long r = a; r <= b; ++r) {
        if (r >= earlyFirst && r <= earlyLast)
          r = earlyLast + 1; // done in the first pass
        if (r <= b && isInner(r) == inner)
          maxChange = std::max(maxChange, sweep(r, 1));
      }
    }
    if (inner)
      finish();
    if (innerFirst <= first && innerLast >= last)
      break; // every row was inner
  }
  return Collect(scratch, rows, maxChange);
}

} // namespace tavro
