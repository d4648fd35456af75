// The cut of the strips by measured work instead of cell counts: the work of
// each valid cell (counted by an earlier run of the same raster) decides how
// many cells of the walk each process takes, so that the processes carry
// shares of the work in proportion to their speed weights. Pure functions
// over plain data, like mpi_regions.h, whose walk and owners they feed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/parallel/mpi_regions.h"

namespace tavro {

class Grid;

// Why a work grid cannot cut this raster: the first valid zone cell whose work
// is nodata, negative or not finite, named by row and column; empty when every
// valid cell holds a usable work value. Both grids hold rows 1..nrows.
std::string CellWorkProblem(const Grid &zone, const Grid &work, const RasterShape &shape);

// The work of the valid cells in the order of the walk (rows from the top,
// columns from the left); invalid cells are left out.
std::vector<double> WorkInWalkOrder(const Grid &zone, const Grid &work, const RasterShape &shape);
// The same over the rows `rows` alone, which both grids hold.
std::vector<double> WorkInWalkOrder(const Grid &zone, const Grid &work, const RasterShape &shape,
                                    StripRows rows);

// Cell counts whose cells carry each process's share of the work: the same
// shape as TargetCellCounts, which it equals for uniform work. Process k < P-1
// takes the share W * w_k (W the total work) from the cells left at the bottom
// of the walk: as many cells as the work curve reaches at that share, read as
// a fractional cell count and rounded as TargetCellCounts rounds; the last
// process takes the rest, and an empty share is raised to one cell. Without
// any work (W = 0) the cut falls back to cell counts.
CellCountTargets WorkCellCounts(std::span<const double> walkWork, std::span<const double> weights);

// The cut by work as a scan that may be fed the walk in pieces, from the last
// cells of the walk to the first: a process holding a band of rows scans its
// cells and hands the state to the process holding the rows above, so that
// the cut equals WorkCellCounts without the whole walk on one process.
class WorkScan {
public:
  // The scan of a walk of `cells` cells whose work sums to `total` (the sum
  // in walk order, as WorkCellCounts forms it; above 0 and finite).
  WorkScan(std::int64_t cells, double total, std::span<const double> weights);

  // Scans backwards the cells of walk positions [begin, begin + work.size())
  // as far as the scan reaches into them; pieces are fed from the last to the
  // first, each at most once.
  void Scan(std::span<const double> work, std::int64_t begin);

  // Once every piece is scanned: the cell counts, with empty shares raised.
  CellCountTargets Finish();

  // The state handed between processes: integers and the work taken so far.
  std::vector<std::int64_t> PackedCounts() const;
  double Taken() const { return taken_; }
  void Unpack(std::span<const std::int64_t> counts, double taken);

private:
  void Close(double reach);

  std::vector<double> shares_; // the work of each process but the last
  MpiCellCounts counts_;
  std::size_t process_ = 0; // the process whose share is being scanned
  std::int64_t end_ = 0;    // cells [0, end) of the walk are not taken yet
  std::int64_t whole_ = 0;  // cells of the walk below end taken whole by process_
  double taken_ = 0.0;      // their work
};

// Work of the cells each process owns under the counts (the highest rank
// takes the first cells of the walk).
std::vector<double> WorkOfProcesses(std::span<const double> walkWork, const MpiCellCounts &counts);

} // namespace tavro
