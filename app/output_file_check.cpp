// The check of the run's file names.
#include "output_file_check.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "kernel/output_file_opening.h"
#include "module/catalogue/tracer_grid_names.h"
#include "raster/files/grid_file_context.h"
#include "raster/files/grid_file_on_fifo.h"
#include "raster/output/cell_work_grid.h"
#include "raster/output/file_identity.h"
#include "raster/output/output_file_collisions.h"
#include "raster/output/registry_file_uses.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/communicator.h"
#include "raster/parallel/mpi_decomposition.h"
#include "setup/control_file_preprocessor.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>

namespace tavro {
namespace {

// The report log every module appends to, in the working directory.
constexpr const char *kReportLog = "modell_0.log";
// The kind of state the work per cell holds: written back where it was read.
constexpr const char *kCellWorkState = "work per cell";
// The most tracers a run has.
constexpr int kMaxTracers = 9;

// Separators of the noted files as one process hands them to rank 0; no path
// or description holds them.
constexpr char kFieldEnd = '\x1f';
constexpr char kEntryEnd = '\x1e';

// Flattens each entry into five fields closed by kFieldEnd, with kEntryEnd after the last, so that
// the list travels as one broadcast string. The use goes as its enum's integer and the grid-file
// flag as "1" or "0".
std::string Joined(const std::vector<FileUseEntry> &uses) {
  std::string text;
  for (const FileUseEntry &use : uses)
    text += use.Path + kFieldEnd + use.Description + kFieldEnd +
            std::to_string(static_cast<int>(use.Use)) + kFieldEnd + use.Grid + kFieldEnd +
            (use.GridFile ? "1" : "0") + kEntryEnd;
  return text;
}

// Reverses Joined: each entry runs up to the next kEntryEnd and is cut at kFieldEnd, and an entry
// without exactly five fields is dropped.
std::vector<FileUseEntry> Split(const std::string &text) {
  std::vector<FileUseEntry> uses;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(kEntryEnd, start);
    std::vector<std::string> fields;
    std::size_t field = start;
    // The loop stops at the first field separator past this entry's end, so no field reaches into
    // the next entry.
    for (std::size_t next = text.find(kFieldEnd, field); next < end;
         next = text.find(kFieldEnd, field)) {
      fields.push_back(text.substr(field, next - field));
      field = next + 1;
    }
    fields.push_back(text.substr(field, end - field));
    if (fields.size() == 5)
      uses.push_back({.Path = fields[0],
                      .Description = fields[1],
                      .Use = static_cast<FileUse>(std::stoi(fields[2])),
                      .Grid = fields[3],
                      .GridFile = fields[4] == "1"});
    start = end + 1;
  }
  return uses;
}

// Collective: the files every process noted (its state file, ...), in the
// order of the processes, each once, on rank 0.
std::vector<FileUseEntry> NotedOnEveryProcess(const StatisticsRegistry &statistics, int rank) {
  std::vector<FileUseEntry> all;
  // Keyed on all five fields after normalisation, so a file that several processes noted alike is
  // kept once, at its first process; entries that differ in any field all stay.
  std::set<std::tuple<std::string, std::string, int, std::string, bool>> seen;
  const int size = Communicator::World().Size();
  // Each rank hands over its noted files in turn. Every process must take part in every broadcast,
  // even one that discards the text, so only the collecting is limited to rank 0 and the other
  // ranks return an empty list.
  for (int from = 0; from < size; ++from) {
    std::string text = rank == from ? Joined(statistics.RunFiles()) : std::string();
    BroadcastFrom(from, text);
    if (rank != 0)
      continue;
    for (FileUseEntry &use : Split(text)) {
      // Normalised before the duplicate check, so that different spellings of one path from
      // different processes match.
      use.Path = NormalisedPath(use.Path);
      if (seen.insert(
                  {use.Path, use.Description, static_cast<int>(use.Use), use.Grid, use.GridFile})
              .second)
        all.push_back(std::move(use));
    }
  }
  return all;
}

// Gathers the protected files, the registry's grid files, the statistics tables and the noted
// files into one list. The verdict's collisions name its entries by index.
std::vector<FileUseEntry> RunFileUses(const GridRegistry &registry,
                                      const StatisticsRegistry &statistics,
                                      const OutputFileDirectories &directories,
                                      std::vector<FileUseEntry> noted) {
  std::vector<FileUseEntry> uses;
  for (const StatisticsRegistry::ProtectedFile &file : statistics.ProtectedFiles())
    uses.push_back({file.path, file.role, FileUse::Protected, ""});
  AddRegistryFileUses(registry, directories.Output, directories.Input, uses);
  // A table's name holds the output directory already.
  for (const StatisticsRegistry::TableFile &table : statistics.TableFiles())
    uses.push_back(
        {NormalisedPath(table.path), "statistics table " + table.title, FileUse::Output, ""});
  std::move(noted.begin(), noted.end(), std::back_inserter(uses));
  // The files themselves are compared, not their spellings.
  for (FileUseEntry &use : uses) {
    use.File = FileIdentity(use.Path);
    use.Sink = IsStreamSink(use.Path);
  }
  return uses;
}

// The first grid or stack file that the run would write into a FIFO, as a
// refusal; empty when there is none.
std::string GridFileOnAFifo(const std::vector<FileUseEntry> &uses) {
  for (const FileUseEntry &use : uses) {
    // Only written grid or stack files count; a grid read from a FIFO passes, and the first match
    // alone is reported.
    const bool written = use.Use == FileUse::Output || use.Use == FileUse::StateOutput;
    if (written && use.GridFile && IsFifo(use.Path))
      return "the " + use.Description + " would be written to " + use.Path +
             ", a FIFO: " + std::string(kFifoGridReason);
  }
  return {};
}

} // namespace

std::vector<StatisticsRegistry::ProtectedFile> ProtectedRunFiles(const std::string &controlFile,
                                                                 const DiagnosticsLog &log) {
  std::string diagnostics = log.FileName();
  Broadcast(diagnostics);
  std::vector<StatisticsRegistry::ProtectedFile> files{
      {NormalisedPath(controlFile), "control file"},
      {NormalisedPath(diagnostics), "diagnostics file"},
      {NormalisedPath(kReportLog), "report log"}};
  // One substituted copy per process, since each process's readers open their own: with 4
  // processes the list holds 3 + 4 = 7 files.
  for (int rank = 0; rank < Communicator::World().Size(); ++rank)
    files.push_back({NormalisedPath(SubstitutedControlFileName(controlFile, rank)),
                     "substituted copy of the control file"});
  return files;
}

void NoteFrameFiles(StatisticsRegistry &statistics, const std::string &controlFile,
                    const std::string &outputDirectory, bool decomposed) {
  statistics.NoteRunFile({.Path = PrefixedPath(outputDirectory, RegionsOutputFileName()),
                          .Description = "map of the processes",
                          .Use = FileUse::Output,
                          .GridFile = true});
  // Without a decomposition only the map of the processes is noted.
  if (!decomposed)
    return;
  const std::string cellWork = CellWorkPath(controlFile);
  statistics.NoteRunFile({.Path = cellWork,
                          .Description = "work per cell",
                          .Use = FileUse::StateOutput,
                          .Grid = kCellWorkState,
                          .GridFile = true});
  // The error_code overload keeps a failed existence check from throwing; that failure reads as
  // absent, so no input is noted.
  std::error_code error;
  if (std::filesystem::exists(cellWork, error))
    statistics.NoteRunFile({cellWork, "work per cell read", FileUse::Input, kCellWorkState});
}

void CheckOutputFiles(DiagnosticsLog &log, const GridRegistry &registry,
                      const StatisticsRegistry &statistics,
                      const OutputFileDirectories &directories) {
  const int rank = Communicator::World().Rank();
  // Every process calls this, since the noted files are broadcast; only rank 0 gets a non-empty
  // list.
  std::vector<FileUseEntry> noted = NotedOnEveryProcess(statistics, rank);
  std::string refusal;
  // Only rank 0 judges; the other ranks keep an empty refusal and end with it through
  // ThrowFatalIfAny.
  if (rank == 0) {
    const std::vector<FileUseEntry> uses =
        RunFileUses(registry, statistics, directories, std::move(noted));
    // The tracer grids that share a file on purpose, for up to kMaxTracers tracers, so that the
    // judge does not take them for a collision.
    const std::vector<SharedGridFile> shared = catalogue::TracerGridsSharingAFile(kMaxTracers);
    const FileUseVerdict verdict = JudgeFileUses(uses, shared);
    for (const FileCollision &warning : verdict.Warnings)
      log << "WARNING: " << WarningText(uses[warning.First], uses[warning.Second]) << "[end-entry]";
    // A refused collision comes first, and the FIFO check runs only without one, so at most one
    // refusal is reported; the warnings are logged either way.
    if (verdict.Refused)
      refusal = RefusalText(uses[verdict.Refused->First], uses[verdict.Refused->Second]);
    else
      refusal = GridFileOnAFifo(uses);
  }
  ThrowFatalIfAny(log, rank, !refusal.empty(), kOutputFileExitCode, refusal);
}

} // namespace tavro
