// The run's check of its file names, once every grid and statistics table is
// registered and before the first step: two outputs on one file, or an output
// over the control file or a log, end the run as a control-file error (17)
// naming both and the file; an output over a grid the run reads draws a
// WARNING, unless it is a state grid written at the end for the next run.
#pragma once

#include "raster/output/statistics_registry.h"

#include <string>
#include <vector>

namespace tavro {

class DiagnosticsLog;
class GridRegistry;

inline constexpr int kOutputFileExitCode = 17;

// The files no output may write: the control file, rank 0's diagnostics file
// and the report log "modell_0.log" (normalised). Collective: rank 0's
// diagnostics file name reaches every process.
std::vector<StatisticsRegistry::ProtectedFile> ProtectedRunFiles(const std::string &controlFile,
                                                                 const DiagnosticsLog &log);

struct OutputFileDirectories {
  std::string Output; // put before written names
  std::string Input;  // put before the names of grids read
};

// Collective: rank 0 judges the registry's outputs and inputs, the tables'
// files and the protected files; every process ends with 17 when it refuses.
void CheckOutputFiles(DiagnosticsLog &log, const GridRegistry &registry,
                      const StatisticsRegistry &statistics,
                      const OutputFileDirectories &directories);

} // namespace tavro
