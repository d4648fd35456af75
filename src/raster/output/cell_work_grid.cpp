// The counted work per cell of a run and its grid file; see cell_work_grid.h.
#include "raster/output/cell_work_grid.h"

#include "kernel/diagnostics_log.h"
#include "kernel/output_file_opening.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/banded_grid_output.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/mpi_regions.h"
#include "raster/parallel/strip_exchange.h"

#include <cstdio>

namespace tavro {

std::string CellWorkPath(const std::string &controlFilePath) {
  const std::size_t slash = controlFilePath.find_last_of('/');
  if (slash == std::string::npos)
    return kCellWorkFileName;
  return controlFilePath.substr(0, slash + 1) + kCellWorkFileName;
}

CellWorkGrid::CellWorkGrid(const MpiDecomposition &decomposition, DiagnosticsLog &log)
    : decomposition_(&decomposition), log_(&log) {
  // The modules count their own cells only: rank 0 too holds its strip
  // alone, and of each row the columns from its first to its last cell that
  // some process owns (a cell outside reads 0, as the whole row would).
  const StripRows held = decomposition.haloStrip;
  const long ncols = decomposition.shape.ncols;
  counts_ = Grid(held.first, held.last, ncols, decomposition.shape.nrows,
                 OwnedCellColumns(decomposition.regions, held, ncols), log);
}

void CellWorkGrid::Write(const std::string &path, const RasterGeometry &geometry) {
  if (decomposition_ == nullptr)
    return;
  const MpiDecomposition &d = *decomposition_;
  const double own = static_cast<double>(d.rank);
  for (long r = d.strip.first; r <= d.strip.last; ++r) {
    const auto owners = d.regions[r];
    auto row = counts_[r];
    for (long c = 1; c <= d.shape.ncols; ++c)
      if (owners[c] == own)
        row[c] += everyCell_;
  }
  everyCell_ = 0.0;
  // Opening for appending changes nothing and tells whether the place can be
  // written before the writer, whose failures end the run, creates the file.
  // A FIFO that no program reads is waited for; SIGTERM ends that wait with
  // its code, thrown once the other processes have sent their cells.
  bool writable = true;
  int failure = 0;
  if (d.rank == 0)
    failure = CaptureExitCode([&] {
      if (std::FILE *probe = OpenOutputFile(*log_, path, "a"); probe != nullptr)
        std::fclose(probe);
      else
        writable = false;
    });
  // The processes learn nothing of rank 0's probe: they send their cells
  // either way, and rank 0 takes them without writing when it cannot.
  if (!writable || failure != 0) {
    GatherGridInBands(d, counts_, *log_, kOutputBandRows, [](Grid &) {});
    if (failure != 0)
      throw failure;
    *log_ << "WARNING: the work per cell cannot be written to " << path
          << "; the next run cuts its strips by cell counts"
          << "[end-entry]";
    return;
  }
  GridFileContext context(*log_);
  context.geometry = geometry;
  context.rank = d.rank;
  context.processCount = d.processCount;
  context.comm = d.comm;
  WriteGridInBands(d, context, path, counts_, false, true, false);
  if (d.rank != 0)
    return;
  *log_ << "the work per cell of this run is written to " << path << "[end-entry]";
}

} // namespace tavro
