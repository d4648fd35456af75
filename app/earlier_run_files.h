// The WARNING of a run whose output folders already hold files of its own
// dated output names dated outside its period: an earlier run's, which this
// run does not write again and leaves where they are. Rank 0 looks and logs
// alone; no process waits for it.
#pragma once

#include "kernel/model_date.h"
#include "raster/output/dated_output_files.h"

#include <string>

namespace tavro {

class DiagnosticsLog;
class GridRegistry;

// The WARNING's text (without "WARNING: ") for files found, start and end the
// dates of the run's first and last step.
std::string EarlierDatedFilesText(const EarlierDatedFiles &files, const ModelDate &start,
                                  const ModelDate &end);

// On rank 0: one WARNING when the folders of the registry's dated outputs
// (names put behind outputDirectory) hold such files; nothing elsewhere.
void WarnOfEarlierDatedFiles(DiagnosticsLog &log, const GridRegistry &registry,
                             const std::string &outputDirectory, const ModelDate &start,
                             const ModelDate &end);

} // namespace tavro
