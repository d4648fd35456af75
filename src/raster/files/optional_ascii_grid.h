// Reading of an ASCII grid that a run can do without, such as the work per
// cell that an earlier run left: instead of the grid reader's fatal errors it
// says in words why the file cannot be used, so that the caller can warn and
// carry on without it. Rank 0 alone; no MPI.
#pragma once

#include "kernel/grid.h"
#include "raster/files/grid_format.h"

#include <string>

namespace tavro {

class DiagnosticsLog;

struct OptionalAsciiGrid {
  enum class Status { Missing, Read, Unusable };
  Status status = Status::Missing;
  Grid grid;          // rows 1..nrows of the model when Read
  std::string reason; // why the file is Unusable
};

// Missing when no file of that name exists. Read when the file is an ASCII
// grid whose six header values equal the model's exactly and whose cells
// are all numbers. Unusable otherwise, with the first problem found: the
// file is a FIFO (never opened: its open would wait for a writer), cannot be
// opened, is not an ASCII grid, has a header item that
// differs (named with both values) or a cell that is missing or no number
// (named by row and column).
OptionalAsciiGrid ReadOptionalAsciiGrid(const std::string &path, const RasterGeometry &model,
                                        DiagnosticsLog &log);

} // namespace tavro
