// Dated files of an earlier run in the run's output folders.
#include "earlier_run_files.h"

#include "date_text.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "raster/parallel/communicator.h"

namespace tavro {

std::string EarlierDatedFilesText(const EarlierDatedFiles &files, const ModelDate &start,
                                  const ModelDate &end) {
  // Folders are joined with ", ", and files past First are counted, not named: a Count of 3 reads
  // "<First> and 2 more".
  std::string folders;
  for (const std::string &folder : files.Folders)
    folders += Concat(folders.empty() ? "" : ", ", folder);
  const std::string more = files.Count > 1 ? Concat(" and ", files.Count - 1, " more") : "";
  // Singular and plural follow the folder and file counts.
  return Concat(files.Folders.size() == 1 ? "the output folder " : "the output folders ", folders,
                files.Folders.size() == 1 ? " already holds " : " already hold ", files.Count,
                files.Count == 1 ? " file" : " files",
                " named as this run's dated outputs but dated outside its period (",
                DateText(start), " to ", DateText(end), "), left by an earlier run: ", files.First,
                more,
                ". This run does not write them again, and whatever reads every dated file of "
                "the folder takes them for this run's. Move or delete them, or give each run a "
                "folder of its own (DefaultOutputDirectory in [output_interval])");
}

void WarnOfEarlierDatedFiles(DiagnosticsLog &log, const GridRegistry &registry,
                             const std::string &outputDirectory, const ModelDate &start,
                             const ModelDate &end, bool continues) {
  // Only rank 0 looks and logs; the others return at once without waiting for it.
  if (Communicator::World().Rank() != 0)
    return;
  // The period's ends go to the search as civil day numbers, hours dropped, together with whether
  // the run continues an earlier one.
  const RunDays run{DaysFromCivil(start.Year, start.Month, start.Day),
                    DaysFromCivil(end.Year, end.Month, end.Day), continues};
  const EarlierDatedFiles files = FindEarlierDatedFiles(registry, outputDirectory, run);
  // No files found, no entry.
  if (files.Count > 0)
    log.Entry(
        Concat("WARNING: ", EarlierDatedFilesText(files, start, end), DiagnosticsLog::EndToken));
}

} // namespace tavro
