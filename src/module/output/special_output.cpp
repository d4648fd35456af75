// Special output: the section's file blocks, the sampling calls and the flushes.
#include "module/output/special_output.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/string_helpers.h"
#include "module/decomposition_grids.h"
#include "module/module_construction.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/mpi_decomposition.h"

#include <variant>

namespace tavro {

namespace {

constexpr const char *kSectionError = "Error in section [special_output]: ";

// The section is optional: without it the base is given no zone table, so it
// reads nothing and the module stays off without a FATAL entry in the log of a
// successful run. A copy that does not open is left to the base (28).
ModuleSettings SettingsOf(int &error, const ModuleSettings &settings, int substepCount) {
  // BeginModuleConstruction supplies the module name and log. Without a log nothing can be read,
  // so the settings are returned as they came.
  ModuleSettings named =
      BeginModuleConstruction(error, settings, SpecialOutputClass::FixedName, substepCount);
  if (named.Log == nullptr)
    return named;
  ControlFileReader reader(*named.Log, named.ModuleName);
  // The module is switched off only when the copy opens and lacks the section; a copy that fails
  // to open is left unchanged.
  if (reader.Open(named.ControlFileName) &&
      !reader.FindControlKey("[" + named.ModuleName + "]", false)) {
    named.Log->Entry(Concat("INFO: no section [", named.ModuleName, "]: special output is off",
                            DiagnosticsLog::EndToken));
    // Clearing ZoneIndex is what keeps the base from reading the absent section.
    named.ZoneIndex = nullptr;
  }
  return named;
}

bool IsBlankLine(std::string_view line) {
  std::size_t pos = 0;
  // A line counts as blank when NextWord finds no word from its start.
  return NextWord(line, pos).empty();
}

} // namespace

SpecialOutputClass::SpecialOutputClass(int &error, const ModuleSettings &settings,
                                       int substepCount) try
    : teilmodellklasse(SettingsOf(error, settings, substepCount), /*sectionMandatory=*/false) {
  // With flow control 0 no file blocks are read and files_ stays empty; SampleStep, FlushFiles and
  // FlushWholeRows then return at once.
  if (FlowControl != 0) {
    LinkDecompositionGrids(*this);
    ReadFileBlocks();
  }
  // The module section is closed whether or not file blocks were read.
  CloseModuleSection(*this);
} catch (...) {
  // StoreConstructionFailure records any exception from the base or the block reading in error,
  // with 104 as the fallback code. As with every constructor function-try-block, the exception is
  // rethrown when the handler ends.
  StoreConstructionFailure(error, settings.Log, FixedName, OtherFailureExitCode);
}

std::optional<std::string> SpecialOutputClass::ReadLine() {
  // A line longer than MaxLineLength is fatal rather than split, and the message quotes only its
  // first 80 characters.
  WholeLine line = ReadWholeLine(ControlFile().Handle(), ControlFileReader::MaxLineLength);
  if (line.tooLong)
    ThrowFatal(*Log, ControlFileExitCode,
               Concat(kSectionError, "line longer than ", ControlFileReader::MaxLineLength,
                      " characters: ", line.text.substr(0, 80), "..."));
  if (line.atEnd)
    return std::nullopt;
  return std::move(line.text);
}

void SpecialOutputClass::MissingKey(std::string_view key, int blockNumber) {
  ThrowFatal(*Log, OtherFailureExitCode,
             Concat(kSectionError, "key ", key, " missing in file block ", blockNumber));
}

void SpecialOutputClass::ReadFileCount() {
  std::optional<std::string> line;
  // Blank lines before the numfiles line are skipped; reaching the end of the file first counts as
  // a missing key.
  do
    line = ReadLine();
  while (line && IsBlankLine(*line));
  const std::optional<std::string> value = line ? WordValue(*line, "numfiles") : std::nullopt;
  if (!value)
    ThrowFatal(*Log, OtherFailureExitCode, Concat(kSectionError, "key numfiles missing"));
  const std::optional<int> count = ParseInteger(*value);
  // numfiles = 0 is accepted and gives a module with no files; a negative or non-integer value is
  // fatal.
  if (!count || *count < 0)
    ThrowFatal(*Log, OtherFailureExitCode,
               Concat(kSectionError, "numfiles = ", *value, " is no count of file blocks"));
  fileCount_ = *count;
}

std::string SpecialOutputClass::ReadBlockText(int block) {
  FileBlockCollector collector;
  // Lines are fed to the collector until it reports the braced block complete. Reaching the end of
  // the control file first is fatal with ControlFileExitCode.
  while (!collector.Complete()) {
    const std::optional<std::string> line = ReadLine();
    if (!line)
      ThrowFatal(*Log, ControlFileExitCode,
                 Concat(kSectionError, "file block ", block, " of ", fileCount_,
                        " is not closed before the end of the control file"));
    collector.Add(*line);
  }
  return collector.Text();
}

SpecialOutputEntity SpecialOutputClass::MakeEntity(std::string_view group, int blockNumber) {
  auto parsed = ParseEntity(group);
  if (const KeyProblem *problem = std::get_if<KeyProblem>(&parsed)) {
    // An empty token means the key itself is absent, and MissingKey never returns. So the message
    // below covers only a value that does not parse: Level must be an integer, the other keys
    // numbers.
    if (problem->token.empty())
      MissingKey(problem->key, blockNumber);
    ThrowFatal(*Log, OtherFailureExitCode,
               Concat(kSectionError, "value ", problem->token, " of key ", problem->key,
                      " in file block ", blockNumber, " is not ",
                      problem->key == "Level" ? "an integer" : "a number"));
  }
  EntityDefinition entity = std::get<EntityDefinition>(std::move(parsed));
  const PointRaster raster{XllCorner, YllCorner, CellSize, NCols, NRows};
  // Map coordinates are turned into cells of the module's own raster; a coordinate problem is
  // fatal with the exit code it carries.
  auto cells = PointCells(entity, raster);
  if (const PointProblem *problem = std::get_if<PointProblem>(&cells))
    ThrowFatal(*Log, problem->exitCode, problem->message);
  // The entity's grid, when a module or the set-up registers one of its name.
  int index = 0;
  // index stays 0 without a registry or when no grid of that ID is registered. Such an entity owns
  // no point on any process, so its columns are written as -9999.
  if (Registry != nullptr) {
    ModuleContract contract = Declare();
    if (const GridEntry *grid = contract.ReadsRegistrySlot(entity.ID, DataContract::Need::Optional))
      index = contract.RegistryIndexOf(*grid);
  }
  // Flux summing applies only with more than one sub-step; with a single sub-step every value is
  // taken at the end of the step.
  const bool flux = SubstepCount > 1 && IsFluxIdentifier(entity.ID);
  return SpecialOutputEntity(std::move(entity), std::get<std::vector<PointCell>>(std::move(cells)),
                             index, flux);
}

SpecialOutputFile SpecialOutputClass::MakeFile(std::string_view block, int blockNumber) {
  std::optional<std::string> header = WordValue(block, "header");
  if (!header)
    MissingKey("header", blockNumber);
  std::optional<std::string> fileName = WordValue(block, "filename");
  if (!fileName)
    MissingKey("filename", blockNumber);
  // The output directory is prefixed before the name is recorded and stored, so the run-file list
  // and the writer use the same path.
  AddPathPrefix(DefaultOutputDirectory, *fileName, *Log);
  NoteRunFile(Statistics, {*fileName, Concat("special output of file block ", blockNumber),
                           FileUse::Output, ""});
  std::vector<SpecialOutputEntity> entities;
  for (const std::string_view group : EntityGroups(block))
    entities.push_back(MakeEntity(group, blockNumber));
  return SpecialOutputFile(*Log, std::move(*header), std::move(*fileName), std::move(entities),
                           ProcessGroup());
}

void SpecialOutputClass::ReadFileBlocks() {
  ReadFileCount();
  for (int block = 1; block <= fileCount_; ++block) {
    files_.push_back(MakeFile(ReadBlockText(block), block));
    // Every process reaches this point with the same files, so a file that
    // rank 0 cannot create ends every process alike.
    const int failure = CaptureExitCode([&] {
      // Only rank 0 creates the file. CaptureExitCode turns its failure into a code, and
      // ThrowIfAnyFailed makes every process throw alike.
      if (MPIRank == 0)
        files_.back().WriteHeader();
    });
    ThrowIfAnyFailed(*Log, failure);
  }
}

SamplingContext SpecialOutputClass::Context() const {
  SamplingContext context;
  context.registry = Registry;
  context.owners = MPIRegions;
  context.rank = MPIRank;
  context.firstRow = FirstRow;
  context.lastRow = LastRow;
  context.ncols = NCols;
  return context;
}

void SpecialOutputClass::SampleStep(long hour, long day, long month, long year, bool substepCall,
                                    int substepIndex) {
  if (FlowControl == 0)
    return;
  const SamplingContext context = Context();
  for (SpecialOutputFile &file : files_)
    file.Sample(context, year, month, day, hour, substepCall, substepIndex);
}

void SpecialOutputClass::FlushFiles() {
  if (FlowControl == 0)
    return;
  for (SpecialOutputFile &file : files_)
    file.Flush();
}

void SpecialOutputClass::FlushWholeRows() {
  if (FlowControl == 0)
    return;
  int failure = 0;
  for (SpecialOutputFile &file : files_) {
    // Every file is flushed even after an earlier one failed, which keeps each file's collective
    // flush matched across processes. Only the first nonzero code is kept, and it is thrown as an
    // int once all files are done.
    const int code = CaptureExitCode([&file] { file.FlushWholeRows(); });
    if (failure == 0)
      failure = code;
  }
  if (failure != 0)
    throw failure;
}

void SpecialOutputClass::ReleaseMemory() {
  ReleaseOnce([this] {
    // Runs once through ReleaseOnce; clearing files_ discards any buffered rows that were not
    // flushed.
    files_.clear();
    fileCount_ = 0;
  });
}

} // namespace tavro
