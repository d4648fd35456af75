// The cut of the strips from bands of rows that the processes hold: each
// process counts the valid cells of its rows, one reduction gives every
// process the cells per row (nrows numbers, not the raster), and the cell
// targets, the strips and the owners follow from them. A cut by work needs
// the work of single cells where a share ends, summed in the walk's order:
// the running sums pass from band to band (one message per band and pass),
// so that the cut equals the one over the whole raster to the bit while no
// process holds more than its band.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raster/parallel/communicator.h"
#include "raster/parallel/mpi_regions.h"

namespace tavro {

class Grid;

// Which process counts each row: the lowest rank whose band holds it.
struct ZoneBands {
  std::vector<int> counter; // per row 0..nrows; -1 where no process holds the row
  // Consecutive rows with the same counter, from the top.
  struct Segment {
    StripRows rows;
    int counter = -1;
  };
  std::vector<Segment> segments;
  long firstUnheldRow = 0; // the first row that no process holds, 0 when none
};

// Collective: the rows of band (a contiguous band of rows holding every
// column 1..ncols; nullptr or an empty grid for none) as every process learns them.
ZoneBands ShareZoneBands(const Grid *band, const RasterShape &shape, const Communicator &comm);

// Collective: the valid cells of each row 0..nrows, counted by the rows'
// counters and summed over all processes.
std::vector<std::int64_t> ReducedRowCells(const Grid *band, const ZoneBands &bands,
                                          const RasterShape &shape, const Communicator &comm);

// Collective: the cut by work of the valid cells (zone band, work band over
// the same rows) as WorkCellCounts gives it for the whole walk, on every
// process; the cell-count cut where the work gives none (no work at all).
CellCountTargets BandWorkCellCounts(const Grid *zone, const Grid *work, const ZoneBands &bands,
                                    const RasterShape &shape,
                                    std::span<const std::int64_t> rowCells,
                                    std::span<const double> weights, const Communicator &comm);

// Collective: the work of the cells of each process under the targets, as
// WorkOfProcesses sums it, on every process.
std::vector<double> BandWorkOfProcesses(const Grid *zone, const Grid *work, const ZoneBands &bands,
                                        const RasterShape &shape,
                                        std::span<const std::int64_t> rowCells,
                                        const MpiCellCounts &targets, const Communicator &comm);

// Collective: every process receives the owners of the rows `held` (its
// grid's rows; rank 0 may hold the whole raster) into regions, each row
// from its counter, who marks them from its zone band.
void ShareRowOwners(const Grid *zone, const ZoneBands &bands, const RasterShape &shape,
                    std::span<const std::int64_t> rowCells, const MpiCellCounts &targets,
                    StripRows held, Grid &regions, const Communicator &comm);

} // namespace tavro
