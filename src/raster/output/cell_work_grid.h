// The work that each cell costs a run, counted rather than timed so that it is
// the same for any decomposition and any thread count: modules add their
// per-cell counts during the steps (the soil water its internal steps), the
// application adds the cost of the modules whose work is the same in every
// cell, and at the end of the run the whole grid is written as an ASCII grid
// beside the control file, where the next run finds it and cuts its strips by
// work (work_cut.h) instead of cell counts.
#pragma once

#include "kernel/grid.h"

#include <string>

namespace tavro {

class DiagnosticsLog;
struct MpiDecomposition;
struct RasterGeometry;

inline constexpr const char *kCellWorkFileName = "work_per_cell.asc";

// The work grid's path: kCellWorkFileName in the directory of the control
// file (the working directory when the path names no directory).
std::string CellWorkPath(const std::string &controlFilePath);

class CellWorkGrid {
public:
  CellWorkGrid() = default;
  // Zero work in every cell of this process's halo strip (rank 0's too: the
  // file is written band by band); the decomposition must outlive the object.
  CellWorkGrid(const MpiDecomposition &decomposition, DiagnosticsLog &log);

  bool Active() const { return decomposition_ != nullptr; }
  // The counts of the own cells: a module adds the work of cell (r, c) to
  // Counts()[r][c], from the thread that computes the cell.
  Grid &Counts() { return counts_; }
  // Work that every valid cell costs, such as a step of a module whose cost
  // per cell is the same everywhere; added to the cells when written.
  void AddToEveryCell(double work) { everyCell_ += work; }
  double EveryCell() const { return everyCell_; }

  // Collective: rank 0 writes the work of every valid cell (the counts plus
  // the work of every cell; nodata elsewhere) as an ASCII grid to path and
  // logs where. A path that cannot be opened for writing gives a WARNING
  // instead (the grid only speeds up the next run); other write failures are
  // fatal as for every grid.
  void Write(const std::string &path, const RasterGeometry &geometry);

private:
  const MpiDecomposition *decomposition_ = nullptr;
  DiagnosticsLog *log_ = nullptr;
  Grid counts_;
  double everyCell_ = 0.0;
};

} // namespace tavro
