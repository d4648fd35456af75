// The WARNING of a run whose output folders already hold files of its own
// dated output names dated outside its period: an earlier run's, which this
// run does not write again and leaves where they are (those of the run it
// continues aside). Rank 0 looks and logs alone; no process waits for it.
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
// (names put behind outputDirectory) hold such files; nothing elsewhere. A
// run that continues the state of the run that ended on the step before its
// start (continues) goes on with that run's series: the files dated before
// its start are that run's and draw no WARNING; a re-run of a period does.
void WarnOfEarlierDatedFiles(DiagnosticsLog &log, const GridRegistry &registry,
                             const std::string &outputDirectory, const ModelDate &start,
                             const ModelDate &end, bool continues);

} // namespace tavro
