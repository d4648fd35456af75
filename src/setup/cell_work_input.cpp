// Reading the work per cell of an earlier run; see cell_work_input.h.
#include "setup/cell_work_input.h"

#include "kernel/diagnostics_log.h"
#include "raster/files/optional_ascii_grid.h"
#include "raster/output/cell_work_grid.h"
#include "raster/parallel/work_cut.h"

namespace tavro {

// Returns the work per cell read beside the control file for cutting the strips, or nothing, in
// which case the strips are cut by cell counts.
std::optional<Grid> ReadCellWorkForCut(const std::string &controlFilePath, const Grid &zone,
                                       const RasterGeometry &geometry, DiagnosticsLog &log) {
  const std::string path = CellWorkPath(controlFilePath);
  OptionalAsciiGrid file = ReadOptionalAsciiGrid(path, geometry, log);
  // A missing file is no problem and logs nothing.
  if (file.status == OptionalAsciiGrid::Status::Missing)
    return std::nullopt;
  // A file that could not be read keeps its reader's reason; a read grid is checked against the
  // zone grid instead.
  std::string reason = file.reason;
  if (file.status == OptionalAsciiGrid::Status::Read)
    reason = CellWorkProblem(zone, file.grid, {geometry.ncols, geometry.nrows, geometry.nodata});
  // Any reason makes the grid unused, with a warning that names it.
  if (!reason.empty()) {
    log << "WARNING: MPI-Regions: the work per cell in " << path << " is not used: " << reason
        << "; the strips are cut by cell counts"
        << "[end-entry]";
    return std::nullopt;
  }
  log << "INFO: MPI-Regions: the strips are cut by the work per cell in " << path << "[end-entry]";
  return std::move(file.grid);
}

} // namespace tavro
