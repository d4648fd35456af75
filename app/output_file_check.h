// The run's check of its file names, once every grid and statistics table is
// registered and before the first step. It takes part every file the run
// writes (the grids and stacks by their writecodes, the statistics tables,
// and what the modules noted: state files, point series, element tables, ...)
// and every file it reads (the grids read, station series, ...), each
// compared by what it is, not by its spelling. Two outputs on one file (but
// for the grids that share one on purpose), or an output over the control
// file, a log or a file read while the run steps, end the run as a
// control-file error (17) naming both and the file, and so does a grid or
// stack file named by a FIFO, which cannot take one (naming the output, the
// file and why); an output over a file the run reads at its start draws a
// WARNING, unless it is state written at the end for the next run.
#pragma once

#include "raster/output/statistics_registry.h"

#include <string>
#include <vector>

namespace tavro {

class DiagnosticsLog;
class GridRegistry;

inline constexpr int kOutputFileExitCode = 17;

// The files no output may write: the control file and every process's
// substituted copy of it (which the readers open), rank 0's diagnostics file
// and the report log "modell_0.log" (normalised). Collective: rank 0's
// diagnostics file name reaches every process.
std::vector<StatisticsRegistry::ProtectedFile> ProtectedRunFiles(const std::string &controlFile,
                                                                 const DiagnosticsLog &log);

// Notes the files of the run's frame: the map of the processes written at the
// decomposition, and the work per cell beside the control file, written at
// the end for the next run's cut, which reads it at its start (only with a
// decomposition).
void NoteFrameFiles(StatisticsRegistry &statistics, const std::string &controlFile,
                    const std::string &outputDirectory, bool decomposed);

struct OutputFileDirectories {
  std::string Output; // put before written names
  std::string Input;  // put before the names of grids read
};

// Collective: the files every process noted reach rank 0, which judges them
// with the registry's outputs and inputs, the tables' files and the
// protected files; every process ends with 17 when it refuses.
void CheckOutputFiles(DiagnosticsLog &log, const GridRegistry &registry,
                      const StatisticsRegistry &statistics,
                      const OutputFileDirectories &directories);

} // namespace tavro
