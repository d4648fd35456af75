// Where each process's share of a file of one value (or one column of
// levels) per cell lies, worked out by every process from its own strip: the
// cells it owns and the cells without owner that follow them up to the next
// process's first owned cell (those before the first owned cell of the raster
// go with that cell), the same division as the binary stack writer's. Holds
// when the owned cells of every process form one run in file order that no
// other process's cells interrupt, as the strips of the decomposition do;
// otherwise the layout says so and the caller writes from a gathered copy.
#pragma once

#include "raster/files/stack_write_cells.h"
#include "raster/parallel/communicator.h"

#include <vector>

namespace tavro {

class Grid;

struct OwnedSpanLayout {
  bool usable = false;         // false: the caller falls back to a gathered copy
  std::vector<CellSpan> spans; // per rank; count 0 when a process writes nothing
  std::vector<int> fileOrder;  // the ranks with a span, in file order
  int rank = 0;

  const CellSpan &Own() const { return spans[static_cast<std::size_t>(rank)]; }
  // The ranks before and after this one in file order, or -1.
  int Previous() const;
  int Next() const;
  // The rank whose span ends the file.
  int Last() const { return fileOrder.back(); }
};

// One process's owned cells in its strip rows firstRow..lastRow.
struct OwnedRun {
  long long first = -1; // cell index (row - 1) * ncols + column - 1 of the first, -1: none
  long long last = -1;
  long long count = 0;
};
OwnedRun FindOwnedRun(const Grid &owners, int firstRow, int lastRow, int ncols, int rank);

// The layout from the runs of ranks 0..P-1 (pure): unusable when a process
// lacks its owners or two runs interleave. Without any owned cell rank 0
// writes the whole raster.
OwnedSpanLayout LayoutFromRuns(const std::vector<OwnedRun> &runs, const std::vector<bool> &known,
                               long long cells, int rank);

// Collective: every process scans the owner ranks of its strip rows and all
// exchange their runs, so every process holds the same layout. It is
// unusable everywhere when some process has no owners (null) or is not
// ready to write its cells (it lacks the data of its strip).
OwnedSpanLayout ShareOwnedSpanLayout(const Grid *owners, int firstRow, int lastRow, int ncols,
                                     int nrows, int rank, int processCount, bool ready = true,
                                     const Communicator &comm = Communicator::World());

} // namespace tavro
