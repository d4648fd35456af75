// Construction, control-file access, dates, the rank log and the registry
// forwarding of the model-object base.
#include "module/modelobject.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "kernel/written_file.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

namespace tavro {

// Bases are built before members, so ModuleName is already set when controlFile_ is built from it.
// The moduleName parameter has been moved from by then.
modelobject::modelobject(DiagnosticsLog &log, std::string moduleName, std::string controlFileName,
                         const ModelObjectOptions &options)
    : memory_handling(log, std::move(moduleName)), ControlFileName(std::move(controlFileName)),
      WriteAsciiGrids(options.WriteAsciiGrids), WriteDoubleGrids(options.WriteDoubleGrids),
      DefaultOutputDirectory(options.DefaultOutputDirectory),
      InitialStateDirectory(options.InitialStateDirectory), Halo(options.Halo),
      controlFile_(log, ModuleName) {
  // The name is cut to 80 characters in the message so that a very long name does not flood the
  // log.
  if (ControlFileName.size() > MaxControlFileNameLength)
    ThrowFatal(log, 17,
               Concat("control-file name of ", ModuleName, " longer than ",
                      MaxControlFileNameLength, " characters: ", ControlFileName.substr(0, 80),
                      "..."));
  // No decomposition is attached yet: the rank is the one in the whole run.
  const Communicator world = Communicator::World();
  // The rank and process count are those of the whole run; a decomposition attached later does not
  // update them.
  MPIRank = world.Rank();
  MPIProcessCount = world.Size();
}

modelobject::~modelobject() = default;

bool modelobject::OpenControlFile() { return controlFile_.Open(ControlFileName); }

bool modelobject::CloseControlFile() { return controlFile_.Close(); }

// The result is always the number of values read, because the reader itself ends the run on an
// error.
int modelobject::ReadControlValue(int &target, std::string_view label) {
  target = controlFile_.ReadInt(label);
  return 1;
}

void modelobject::ReadControlCode(int &target, std::string_view label) {
  target = controlFile_.ReadCode(label);
}

int modelobject::ReadControlValue(long &target, std::string_view label) {
  target = controlFile_.ReadLong(label);
  return 1;
}

int modelobject::ReadControlValue(double &target, std::string_view label) {
  target = controlFile_.ReadDouble(label);
  return 1;
}

int modelobject::ReadControlValue(std::string &target, std::string_view label) {
  target = controlFile_.ReadWord(label);
  return 1;
}

int modelobject::ReadControlValues2(std::string &word, int &value, std::string_view label) {
  // The reader returns a pair, and std::tie spreads it over both targets.
  std::tie(word, value) = controlFile_.ReadWordAndInt(label);
  return 2;
}

int modelobject::ReadControlValues2(int &first, int &second, std::string_view label) {
  std::tie(first, second) = controlFile_.ReadTwoInts(label);
  return 2;
}

void modelobject::SetActualDate(long year, long month, long day, long hour) {
  // Only the End* fields change; the Actual* step date is left alone. EndDateCode is recomputed so
  // that it matches them.
  EndYear = year;
  EndMonth = month;
  EndDay = day;
  EndHour = hour;
  EndDateCode = DateCode(year, month, day, hour);
}

double modelobject::LinearInterpolate(double x1, double y1, double x2, double y2, double x) {
  // Equal x values would divide by zero, so y1 is returned instead.
  if (x1 == x2)
    return y1;
  // Example: the points (0, 10) and (10, 20) at x = 5 give 10 * 5 / 10 + 20 * 5 / 10 = 15.
  return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}

void modelobject::WriteRankLog(std::string_view text) const {
  // Only rank 0 writes, so the file name formed below is always modell_0.log.
  if (MPIRank != 0)
    return;
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "modell_%d.log", MPIRank);
  std::FILE *file = OpenOutputFile(*Log, name.data(), "a");
  if (file == nullptr)
    return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r and asctime_r are the POSIX reentrant forms. The 64-byte buffer exceeds the 26
  // bytes asctime_r needs; if it fails, an empty stamp is written.
  localtime_r(&now, &local);
  // The 24-character calendar form with its line break, as ctime writes it.
  std::array<char, 64> stamp{};
  if (asctime_r(&local, stamp.data()) == nullptr)
    stamp[0] = '\0';
  std::fputs(stamp.data(), file);
  std::fputs(": ", file);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  // The file is handed to FinishWritingReportLog with its name rather than closed here.
  FinishWritingReportLog(*Log, file, name.data());
}

void modelobject::ReleaseMemory() {
  // The base has no resources of its own beyond ReleaseBase. ReleaseOnce's flag makes a second
  // call a no-op.
  ReleaseOnce([] {});
}

void modelobject::ReleaseBase() {
  // The entry is logged before ModuleName is cleared so that it still names the module.
  Log->Entry(Concat("DEBUG: deleting module ", ModuleName, DiagnosticsLog::EndToken));
  controlFile_.Close();
  ModuleName.clear();
  ControlFileName.clear();
}

GridRegistry &modelobject::LinkedRegistry() const {
  if (Registry == nullptr)
    ThrowFatal(*Log, GridRegistry::RegistryExitCode,
               Concat("no grid registry linked to ", ModuleName));
  return *Registry;
}

ModuleContract modelobject::Declare() {
  // Passing this makes the contract call back RegisterOwnGrid. The const probe below builds one
  // without an owner, since it only asks.
  return ModuleContract(Contract, ModuleName, Registry, Log, Halo.Decomposition, this);
}

const GridEntry *modelobject::ProbesRegistrySlot(std::string_view name,
                                                 bool acceptWithoutData) const {
  return ModuleContract(Contract, ModuleName, Registry, Log, Halo.Decomposition)
      .ProbesRegistrySlot(name, acceptWithoutData);
}

void modelobject::RegisterOwnGrid(int index, std::string_view name, const GridRegistration &grid) {
  AddGrid(index, grid.FileName, grid.Data, grid.StackData, grid.Levels, std::string(name),
          grid.Writecode, grid.FirstRow, grid.LastRow);
  // The grid's own ReleasedWith list is used when it is given, otherwise RegisteredEntries. The
  // list is linked to the registry before the index is added.
  RegistryEntries &release = grid.ReleasedWith != nullptr ? *grid.ReleasedWith : RegisteredEntries;
  release.Link(&LinkedRegistry());
  release.Add(index);
}

GridRegistration modelobject::OwnGrid(Grid &grid, std::string fileName, int writecode) {
  // Members that are not named, such as StackData, Levels and ReleasedWith, keep their defaults.
  return GridRegistration{.FileName = std::move(fileName),
                          .Data = &grid,
                          .Writecode = writecode,
                          .FirstRow = grid.FirstRow(),
                          .LastRow = grid.LastRow()};
}

void modelobject::AddGrid(int index, const std::string &fileName, Grid *data, Stack *stack,
                          int levels, const std::string &identifier, int writecode, long firstRow,
                          long lastRow) {
  GridRegistry &registry = LinkedRegistry();
  registry.AddGrid(index, fileName, data, stack, levels, identifier, writecode, firstRow, lastRow,
                   NCols, NRows, *Log);
  registry[index].RegisteredBy = ModuleName;
  // Both conditions are needed: without a callback set, a kind-8 grid is only registered.
  if (registry[index].OutputKind == 8 && registry.ImmediateOutput)
    registry.ImmediateOutput(*this, index);
}

void modelobject::ReleaseGrid(int index) { LinkedRegistry().ReleaseGrid(index); }

long modelobject::HeldFirstRow() const {
  if (MPIRank == 0)
    return 1;
  // Example: strip 11..20 holds rows 10..21, while strip 1..10 holds rows 1..11, because no halo
  // row exists above row 1.
  return FirstRow > 1 ? FirstRow - 1 : FirstRow;
}

long modelobject::HeldLastRow() const {
  if (MPIRank == 0)
    return NRows;
  // At the last strip, LastRow equals NRows, so no row past the raster is added.
  return LastRow < NRows ? LastRow + 1 : LastRow;
}

} // namespace tavro
