// Registered grids that hold only the catchment's cells.
#include "module/catchment_cells.h"

#include <memory>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/mpi_regions.h"

namespace tavro {

// Caches by the owner grid's address alone: a second call with the same grid returns the stored
// columns even if ncols or nrows differ, while a different grid recomputes them for rows 1..nrows.
const std::vector<HeldColumns> &CatchmentColumns::Of(const Grid &owners, long ncols, long nrows) {
  if (owners_ != &owners) {
    columns_ = OwnedCellColumns(owners, {1, nrows}, ncols);
    owners_ = &owners;
  }
  return columns_;
}

// The regions, helper and halo grids describe every cell of the raster, so they keep whole rows.
bool MayHoldCatchmentCellsOnly(std::string_view identifier) {
  return identifier != kRegionsGridName && identifier != kHelperGridName &&
         identifier != kHaloGridName;
}

void HoldCatchmentCells(Grid &grid, std::string_view identifier, const Grid &owners,
                        CatchmentColumns &columns, long ncols, long nrows, DiagnosticsLog &log) {
  // Skips grids that are unallocated, already hold cells only, or have fewer columns than the
  // raster. It also skips the owner grid itself, since trimming it would change the map the
  // columns are computed from, and the decomposition's own grids.
  if (!grid.Allocated() || grid.HoldsCellsOnly() || grid.LastColumn() < ncols || &grid == &owners ||
      !MayHoldCatchmentCellsOnly(identifier))
    return;
  HoldCellsOnly(grid, columns.Of(owners, ncols, nrows), log);
}

void HoldCatchmentCellsOfRegistry(GridRegistry &registry, const Grid &owners,
                                  CatchmentColumns &columns, long ncols, long nrows,
                                  DiagnosticsLog &log) {
  // Indices run 1..LastIndex and free slots are skipped. Each entry's data grid and its period
  // grids are trimmed under the entry's identifier, so a decomposition grid keeps its period grids
  // whole as well.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    GridEntry &entry = registry[index];
    if (entry.IsFree())
      continue;
    if (entry.Data != nullptr)
      HoldCatchmentCells(*entry.Data, entry.Identifier, owners, columns, ncols, nrows, log);
    // The output's period grids are written over the rows' catchment cells alone.
    for (std::unique_ptr<Grid> *output :
         {&entry.Aggregate, &entry.Minimum, &entry.Maximum, &entry.VegetationPeriodGrid})
      if (*output != nullptr)
        HoldCatchmentCells(**output, entry.Identifier, owners, columns, ncols, nrows, log);
  }
}

void ListWholeRowGrids(const GridRegistry &registry, DiagnosticsLog &log) {
  constexpr int kDebugLevel = 4;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree())
      continue;
    // Absent, unallocated or already trimmed grids are not listed.
    const auto list = [&](const Grid *grid, std::string_view what) {
      if (grid == nullptr || !grid->Allocated() || grid->HoldsCellsOnly())
        return;
      // Counts rows FirstRow..LastRow times columns 0..LastColumn in doubles: 10 rows with
      // LastColumn 99 give 10*100*8 = 8000 bytes, about 0.0076 MiB.
      const double bytes = static_cast<double>(grid->LastRow() - grid->FirstRow() + 1) *
                           static_cast<double>(grid->LastColumn() + 1) * sizeof(double);
      log.FileOnlyEntry(kDebugLevel, Concat("grid ", entry.Identifier, what, " holds whole rows ",
                                            grid->FirstRow(), " to ", grid->LastRow(), ": ",
                                            bytes / (1024.0 * 1024.0), " MiB"));
    };
    list(entry.Data, "");
    list(entry.Aggregate.get(), " (period sum)");
    list(entry.Minimum.get(), " (minimum)");
    list(entry.Maximum.get(), " (maximum)");
    list(entry.VegetationPeriodGrid.get(), " (vegetation period)");
  }
}

} // namespace tavro
