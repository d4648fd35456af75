// One red-black Gauss-Seidel sweep of an aquifer layer over a process's
// strip: first the cells whose row plus column is even, then the others. A
// cell reads only neighbours of the other colour, so the rows of one colour
// can be spread over any number of threads and the result does not depend on
// how (nor on how the raster is divided over the processes, when the caller
// exchanges the halo of the heads before each colour).
//
// Only the cells of the SweepCells mask are updated; fixed-head cells, cells
// under a whole glacier, cells that take no part in the layer's flow and
// cells of other processes are left alone and seen as constants.
#pragma once

#include "kernel/exact_sum.h"
#include "kernel/grid.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tavro {

// The grids of the layer being swept (rows of the strip and one halo row on
// either side where the raster continues). Null optional grids count as 0
// (leakage, inflow) or as the raster cell size (cell widths).
struct SweepLayerGrids {
  Grid *head = nullptr;                // h, updated in place, m
  const Grid *headOld = nullptr;       // h at the start of the sub-step, m
  Grid *headPrevIter = nullptr;        // h before the previous sweep (adaptive factor), m
  const Grid *tx = nullptr;            // interblock transmissivity towards the east, m²/s
  const Grid *ty = nullptr;            // towards the south, m²/s
  const Grid *storage = nullptr;       // storage coefficient of the layer
  const Grid *specificYield = nullptr; // storage coefficient of layer 1, used where unconfined
  const Grid *top = nullptr;           // top of the layer, m
  const Grid *leakageBelow = nullptr;  // from the layer below into this one, m/s
  const Grid *leakageAbove = nullptr;  // from this layer into the one above, m/s
  const Grid *fixedInflow = nullptr;   // fixed inflow, m/s; at or below no-data: none
  const Grid *cellSizeX = nullptr;     // cell widths, m (both or none)
  const Grid *cellSizeY = nullptr;
};

struct SweepSettings {
  double alpha = 1.0;    // time weight of the current heads
  double omega = 1.0;    // over-relaxation factor; at or below 0: adaptive per cell
  double dt = 1.0;       // sub-step length, s
  double cellSize = 1.0; // m, without cell-width grids
  double noData = -9999.0;
  long nRows = 0;
  long nCols = 0;
};

// The cells a sweep updates, rows first..last, columns 1..nCols.
class SweepCells {
public:
  SweepCells() = default;
  SweepCells(long firstRow, long lastRow, long nCols);
  void Clear();
  // Marks one cell; the cells of one row are marked by one thread.
  void Mark(long row, long column) {
    cells_[Offset(row, column)] = 1;
    HeldColumns &marked = marked_[static_cast<std::size_t>(row - firstRow_)];
    if (marked.last < marked.first) {
      marked = {column, column};
    } else {
      marked.first = std::min(marked.first, column);
      marked.last = std::max(marked.last, column);
    }
  }
  // The first and last marked column of a row (none: last < first), so
  // that a sweep need not visit the columns beyond the catchment.
  HeldColumns MarkedColumns(long row) const {
    return marked_[static_cast<std::size_t>(row - firstRow_)];
  }
  bool operator()(long row, long column) const { return cells_[Offset(row, column)] != 0; }
  long FirstRow() const { return firstRow_; }
  long LastRow() const { return lastRow_; }
  long NCols() const { return nCols_; }
  // Marked cells of a row (rows spread over the threads).
  long CountRow(long row) const;
  // Changes with every Clear: cells marked anew may need other thread blocks.
  unsigned long Version() const { return version_; }

private:
  std::size_t Offset(long row, long column) const {
    return static_cast<std::size_t>((row - firstRow_) * (nCols_ + 2) + column);
  }
  long firstRow_ = 1;
  long lastRow_ = 0;
  long nCols_ = 0;
  unsigned long version_ = 0;
  std::vector<std::uint8_t> cells_;
  std::vector<HeldColumns> marked_;
};

struct SweepResult {
  double maxChange = 0.0; // largest measured change of the sweep on this process, m
  ExactSum factorSum;     // adaptive factors used (fixed factor: none)
  long factorCount = 0;
};

// Per-row sums of the adaptive factors, held exactly so that the mean does
// not depend on the threads nor on how the rows are divided over processes.
// Sized once, reused by every sweep.
struct SweepScratch {
  std::vector<ExactSum> rowFactorSum;
  std::vector<long> rowFactorCount;
  std::vector<std::pair<long, long>> blocks; // rows of each thread's block
  // The mask and its version the blocks were cut for.
  const SweepCells *blocksOf = nullptr;
  unsigned long blocksVersion = 0;
};

// Rows first..last cut into parts blocks of consecutive rows (each at least
// one row) that hold about the same work: a row's work is its marked cells
// plus what scanning its columns costs, so that thread blocks of a catchment
// with many empty rows finish together.
std::vector<std::pair<long, long>> BlocksByWork(const std::vector<long> &rowWork, long first,
                                                long parts);

// Updates the cells of one colour (0: row + column even) and returns what it
// measured.
SweepResult SweepColour(const SweepLayerGrids &grids, const SweepSettings &settings,
                        const SweepCells &cells, int colour, SweepScratch &scratch);

// The caller's exchange of the heads' halo before each colour, in two
// halves: begin posts it, finish waits until it has arrived. The rows
// innerFirst..innerLast read no halo cell and hold no cell the exchange
// sends; the sweep computes them while the halo travels. Without begin the
// sweep exchanges nothing.
struct HeadHalo {
  std::function<void()> begin;
  std::function<void()> finish;
  long innerFirst = 1;
  long innerLast = 0;
};

// Both colours, with the exchange of the heads' halo before each. Whatever
// the inner rows, every cell takes the values of two colour passes.
SweepResult RedBlackSweep(const SweepLayerGrids &grids, const SweepSettings &settings,
                          const SweepCells &cells, SweepScratch &scratch,
                          const HeadHalo &halo = {});

} // namespace tavro
