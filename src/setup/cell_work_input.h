// The work per cell that an earlier run left beside the control file, read by
// rank 0 before the decomposition so that the strips are cut by work: a grid
// that does not fit this raster (another header, a cell that is no number, a
// valid cell without usable work) is named in a WARNING with the reason, and
// the strips are cut by cell counts as without it.
#pragma once

#include "kernel/grid.h"
#include "raster/files/grid_format.h"

#include <optional>
#include <string>

namespace tavro {

class DiagnosticsLog;

// Rank 0: the work grid of the control file's directory (CellWorkPath), rows
// 1..nrows, when it is there and fits the zone grid (rows 1..nrows) and the
// raster geometry; logs an INFO entry when it is used and a WARNING when it
// is not. Nothing (and no entry) when there is no such file.
std::optional<Grid> ReadCellWorkForCut(const std::string &controlFilePath, const Grid &zone,
                                       const RasterGeometry &geometry, DiagnosticsLog &log);

} // namespace tavro
