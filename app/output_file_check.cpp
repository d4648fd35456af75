// The check of the run's file names.
#include "output_file_check.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "raster/output/output_file_collisions.h"
#include "raster/output/registry_file_uses.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/communicator.h"

namespace tavro {
namespace {

// The report log every module appends to, in the working directory.
constexpr const char *kReportLog = "modell_0.log";

std::vector<FileUseEntry> RunFileUses(const GridRegistry &registry,
                                      const StatisticsRegistry &statistics,
                                      const OutputFileDirectories &directories) {
  std::vector<FileUseEntry> uses;
  for (const StatisticsRegistry::ProtectedFile &file : statistics.ProtectedFiles())
    uses.push_back({file.path, file.role, FileUse::Protected, ""});
  AddRegistryFileUses(registry, directories.Output, directories.Input, uses);
  // A table's name holds the output directory already.
  for (const StatisticsRegistry::TableFile &table : statistics.TableFiles())
    uses.push_back(
        {NormalisedPath(table.path), "statistics table " + table.title, FileUse::Output, ""});
  return uses;
}

} // namespace

std::vector<StatisticsRegistry::ProtectedFile> ProtectedRunFiles(const std::string &controlFile,
                                                                 const DiagnosticsLog &log) {
  std::string diagnostics = log.FileName();
  Broadcast(diagnostics);
  return {{NormalisedPath(controlFile), "control file"},
          {NormalisedPath(diagnostics), "diagnostics file"},
          {NormalisedPath(kReportLog), "report log"}};
}

void CheckOutputFiles(DiagnosticsLog &log, const GridRegistry &registry,
                      const StatisticsRegistry &statistics,
                      const OutputFileDirectories &directories) {
  const int rank = Communicator::World().Rank();
  std::string refusal;
  if (rank == 0) {
    const std::vector<FileUseEntry> uses = RunFileUses(registry, statistics, directories);
    const FileUseVerdict verdict = JudgeFileUses(uses);
    for (const FileCollision &warning : verdict.Warnings)
      log << "WARNING: " << WarningText(uses[warning.First], uses[warning.Second]) << "[end-entry]";
    if (verdict.Refused)
      refusal = RefusalText(uses[verdict.Refused->First], uses[verdict.Refused->Second]);
  }
  ThrowFatalIfAny(log, rank, !refusal.empty(), kOutputFileExitCode, refusal);
}

} // namespace tavro
