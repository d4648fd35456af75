// The check that a state grid or stack holds a state in every valid cell, and
// whether a state file is there at all.
#include "module/state_grid_cells.h"

#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/string_helpers.h"
#include "raster/parallel/collectives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavro {

// Only rank 0 probes the file, by opening it for binary reading and closing it at once. The
// broadcast then gives every process rank 0's answer, so all ranks take the same branch whatever
// their own view of the file system.
bool StateFileExistsOnRoot(int rank, const std::string &path) {
  int exists = 0;
  if (rank == 0) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    exists = file != nullptr ? 1 : 0;
    if (file != nullptr)
      std::fclose(file);
  }
  // Every process must reach this call, not only rank 0, because the broadcast is collective.
  Broadcast(exists);
  return exists == 1;
}

bool HoldsStateValue(double value, double noData) {
  return std::isfinite(value) && value != noData;
}

std::string NoStateReason(std::string_view state) {
  return Concat("holds no ", state,
                " state of this catchment (the no-data value or a value that is not finite); "
                "continue from the state of the same set-up");
}

void RefuseCellsWithoutState(DiagnosticsLog &log, const CellIterationSetup &cells,
                             const std::string &path, std::string_view reason,
                             const std::function<bool(long row, long column)> &holdsState) {
  const long ncols = cells.NCols;
  long firstBad = std::numeric_limits<long>::max();
  // The index (r - 1) * ncols + c numbers cells in row order over the whole raster, starting at 1.
  // With ncols 4, row 2 column 3 is 7. The smallest index is therefore the first bad cell.
  CellIteration(cells).ForEachOwnCell([&](long r, long c) {
    if (!holdsState(r, c))
      firstBad = std::min(firstBad, (r - 1) * ncols + c);
  });
  // Every process takes part, including those with no bad cell, which give the maximum of long.
  // All processes then throw together or none does.
  firstBad = AllReduce(firstBad, Reduction::Min);
  // The index is turned back into a position: with ncols 4, index 7 gives row (7 - 1) / 4 + 1 = 2
  // and column (7 - 1) % 4 + 1 = 3.
  if (firstBad != std::numeric_limits<long>::max())
    ThrowFatal(log, kStateCellExitCode,
               Concat("error reading ", path, ": the cell at row ", (firstBad - 1) / ncols + 1,
                      ", column ", (firstBad - 1) % ncols + 1, " ", reason));
}

void RefuseStateValuesOutside(DiagnosticsLog &log, const CellIterationSetup &cells,
                              const std::string &path, const StateLevelRange &range,
                              const std::function<std::optional<double>(long, long)> &value) {
  const long ncols = cells.NCols;
  long firstBad = std::numeric_limits<long>::max();
  double badValue = std::numeric_limits<double>::infinity();
  CellIteration(cells).ForEachOwnCell([&](long r, long c) {
    const std::optional<double> v = value(r, c);
    const long index = (r - 1) * ncols + c;
    // The negated range test also catches NaN, which fails both comparisons. Cells that give
    // nullopt are not checked. Comparing with firstBad keeps the lowest index whatever order the
    // cells come in.
    if (v && !(*v >= range.lowest && *v <= range.highest) && index < firstBad) {
      firstBad = index;
      badValue = *v;
    }
  });
  const long first = AllReduce(firstBad, Reduction::Min);
  if (first == std::numeric_limits<long>::max())
    return;
  // Only the owner of that cell holds its value: the others give infinity.
  const double held = AllReduce(
      firstBad == first ? badValue : std::numeric_limits<double>::infinity(), Reduction::Min);
  // The message shows both the value and the bounds through ExactNumber, so a value just outside
  // the range reads as outside.
  ThrowFatal(log, kStateCellExitCode,
             Concat("error reading ", path, ": the cell at row ", (first - 1) / ncols + 1,
                    ", column ", (first - 1) % ncols + 1, " holds ", ExactNumber(held),
                    " at level ", range.level, " (", range.what, "), outside ",
                    ExactNumber(range.lowest), " to ", ExactNumber(range.highest),
                    "; continue from the state of the same set-up"));
}

void RefuseGridCellsWithoutState(DiagnosticsLog &log, const CellIterationSetup &cells,
                                 const std::string &path, std::string_view state,
                                 const Grid &grid) {
  // A grid cell holds a state only when it is finite and differs from the setup's no-data value.
  RefuseCellsWithoutState(log, cells, path, NoStateReason(state), [&](long r, long c) {
    return HoldsStateValue(grid[r][c], cells.NoData);
  });
}

} // namespace tavro
