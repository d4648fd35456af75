// The set-up object's "[SpinUp]" section and the hydrologic response units
// of spin-up mode: rank 0 numbers the units over the whole raster, every
// process takes its strip of the unit grid, each unit gets one master (its
// first valid cell in row order over all processes) and the routes of its
// results to the other processes, and both grids are written per process
// and, gathered, by rank 0.
#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "raster/parallel/unit_master_routes.h"
#include "setup/defaultini.h"
#include "setup/hydrologic_response_units.h"

#include <cstdio>
#include <optional>

namespace tavro {
namespace {

constexpr int kOpenErrorExitCode = 28;
constexpr int kCloseErrorExitCode = 11;
constexpr int kNoUnitGridExitCode = 1030;
constexpr int kClassExitCode = 1031;
// Both identifiers are the catalogue names as C strings: when units are given, kUnitIdentifier
// names the grid to look up; otherwise it names the grid created for them.
constexpr const char *kUnitIdentifier = catalogue::kHydrologicResponseUnits.Name.data();
constexpr const char *kMasterIdentifier = catalogue::kMasterHydrologicResponseUnits.Name.data();
constexpr const char *kUnitFileName = "All_HydrologicResponseUnits";
constexpr const char *kMasterFileFromGrids = "Master_HydrologicResponseUnits";
constexpr const char *kRowLabel = " error reading HRU defintions ";

// The rank is padded to three digits, so rank 7 turns "All_HydrologicResponseUnits" into
// "All_HydrologicResponseUnits_007"; rank 1234 keeps all four digits, since the width is only a
// minimum.
std::string RankFileName(const std::string &name, int rank) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d", rank);
  return name + suffix;
}

// The unit list as rank 0 numbered it, on every process: the count and the
// keys (the masters follow over all processes).
void BroadcastUnits(std::vector<HydrologicResponseUnit> &units) {
  // Only rank 0's count and keys are meant to reach every process; the list is rebuilt from what
  // was broadcast on all of them, rank 0 included.
  long count = static_cast<long>(units.size());
  Broadcast(count);
  // Each key is followed by a newline, so units with keys "a" and "b" travel as "a\nb\n".
  std::string keys;
  for (const HydrologicResponseUnit &unit : units)
    keys += unit.key + '\n';
  Broadcast(keys);
  // Every unit starts from a default value, and its number becomes its position in the list (0 to
  // count-1), whatever number rank 0 held for it.
  units.assign(static_cast<std::size_t>(count), HydrologicResponseUnit{});
  std::size_t at = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Because every key ends in a newline, the i-th search stops at the end of the i-th key, and
    // at then moves past that newline.
    const std::size_t end = keys.find('\n', at);
    units[i].number = static_cast<std::int64_t>(i);
    units[i].key = keys.substr(at, end - at);
    at = end + 1;
  }
}

} // namespace

void defaultini::InitSpinUp(int &spinUpSwitch, int &doTemperaturePreSpinUp, int &repeatCnt,
                            const std::vector<HydrologicResponseUnit> *&units) {
  Log->Entry(Concat("DEBUG: Creating HRUs", DiagnosticsLog::EndToken));
  // The list is reset to one default unit and the routes are emptied first, so each early return
  // below still hands the caller a one-unit list through units.
  hydrologicResponseUnits_.assign(1, HydrologicResponseUnit{});
  masterRoutes_ = UnitMasterRoutes{};
  units = &hydrologicResponseUnits_;
  if (!OpenControlFile())
    ThrowFatal(*Log, kOpenErrorExitCode, Concat("Error opening ", ControlFileName));
  // Without a "[SpinUp]" section all three outputs are set to zero and the file is closed; no grid
  // is made.
  if (!FindControlKey("[SpinUp]", false)) {
    spinUpSwitch = 0;
    doTemperaturePreSpinUp = 0;
    repeatCnt = 0;
    CloseControlFileOrFail();
    return;
  }
  ReadControlValue(spinUpSwitch, "SpinUp-switch not found");
  // A switch of 0 leaves doTemperaturePreSpinUp and repeatCnt as the caller passed them.
  if (spinUpSwitch == 0) {
    CloseControlFileOrFail();
    return;
  }
  ReadControlValue(doTemperaturePreSpinUp, "doTemperaturePreSpinUp not found");
  ReadControlValue(repeatCnt, "repeatCnt not found");
  int numGrids = 0;
  ReadControlValue(numGrids, "numGrids not found");
  // With 0 grids the units come from a given unit grid; a positive count reads one class-grid row
  // per grid.
  if (numGrids < 0)
    ControlFileError("numGrids not found", ModuleName);

  std::vector<HruClassGrid> classGrids;
  for (int i = 0; i < numGrids; ++i)
    classGrids.push_back(ReadHruClassGrid());
  // The rows are read before closing, since ReadHruClassGrid reads from the open control file.
  CloseControlFileOrFail();

  const bool given = numGrids == 0;
  // When units are given, their grid must be declared, or the run stops with kNoUnitGridExitCode.
  if (given && Declare().ReadsIfPresent(kUnitIdentifier) == nullptr)
    ThrowFatal(*Log, kNoUnitGridExitCode,
               Concat("standard grid with identifier ", kUnitIdentifier,
                      " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)"));
  // Rank 0 numbers the units over the whole raster: a class grid held for
  // the strips alone is gathered whole there for the numbering.
  std::vector<Grid> gathered;
  // row.grid keeps a pointer into gathered: reserving the full size first keeps later push_backs
  // from moving earlier grids and leaving those pointers dangling.
  gathered.reserve(classGrids.size());
  for (HruClassGrid &row : classGrids)
    if (const int index = StripReadIndexOf(row.grid); decomposed_ && index > 0) {
      gathered.push_back(GatherWholeOnRoot(*(*Registry)[index].Data));
      if (MPIRank == 0)
        row.grid = &gathered.back();
    }
  // The grids are registered before the numbering fills the unit grid, and the units exist before
  // both grids are written.
  RegisterUnitGrids(given);
  BuildUnits(classGrids, given);
  WriteUnitGrids();
}

HruClassGrid defaultini::ReadHruClassGrid() {
  ControlFileReader &reader = ControlFile();
  HruClassGrid row;
  row.identifier = reader.NextWord();
  const std::optional<double> width = reader.ScanDouble();
  const std::string spacing = reader.NextWord();
  // A class width of 0 or less would divide by zero: the row is unreadable.
  if (row.identifier.empty() || !width || spacing.empty() || !(*width > 0.0))
    ControlFileError(kRowLabel, ModuleName);
  // The rest of the row is read and discarded, so the next call starts on the next definition.
  ReadWholeLine(reader.Handle(), ControlFileReader::MaxLineLength); // the free label
  row.classWidth = *width;
  // Any spacing word that contains "sqrt" sets squareRoot; any other word, such as "lg2", leaves
  // it false.
  row.squareRoot = spacing.find("sqrt") != std::string::npos;
  const std::string bracketed = "[" + row.identifier + "]";
  ModuleContract contract = Declare();
  // The grid may be registered under its plain identifier or under the bracketed form.
  row.grid = &contract.Reads(
      contract.ReadsFirstRegistrySlotOf({row.identifier, bracketed, bracketed}).Identifier);
  return row;
}

int defaultini::FreeEntryForUnits(const char *what) {
  // FirstFreeIndex gives 0 when no entry is free, and that ends the run.
  const int index = Registry->FirstFreeIndex();
  if (index == 0)
    ThrowFatal(*Log, GridRegistry::RegistryExitCode,
               Concat("when trying to create ", what,
                      " grid: no free grid found in memory (max position ",
                      GridRegistry::LastIndex + 1, ")"));
  return index;
}

void defaultini::RegisterUnitGrids(bool given) {
  const StripRows held = HeldRows();
  // A given unit grid keeps its registry entry; otherwise a grid over the held rows, filled with
  // NoData, is added and listed among the spin-up grids.
  if (given) {
    unitGridIndex_ = IndexOfGridData(kUnitIdentifier);
  } else {
    const int index = FreeEntryForUnits("HRU");
    AddGrid(index, kUnitFileName, &NewGrid(held.first, held.last), nullptr, 1, kUnitIdentifier, 0,
            held.first, held.last);
    unitGridIndex_ = index;
    spinUpGrids_.push_back(index);
  }
  const int master = FreeEntryForUnits("HRUMaster");
  // With given units, the master file takes the master identifier as its name.
  const char *masterFile = given ? kMasterIdentifier : kMasterFileFromGrids;
  AddGrid(master, masterFile, &NewGrid(held.first, held.last), nullptr, 1, kMasterIdentifier, 0,
          held.first, held.last);
  masterGridIndex_ = master;
  spinUpGrids_.push_back(master);
}

void defaultini::BuildUnits(const std::vector<HruClassGrid> &classGrids, bool given) {
  Grid &unitGrid = *(*Registry)[unitGridIndex_].Data;
  const HruRaster raster{NRows, NCols, NoData, (*Registry)[1].Data, &rowRanges_};
  int failure = 0;
  // Only rank 0 numbers the units; its failure is captured as an exit code so that
  // ThrowIfAnyFailed can stop every process at the same point.
  if (MPIRank == 0) {
    failure = CaptureExitCode([&] {
      HruNumbering numbering = given ? NumberGivenUnits(raster, unitGrid)
                                     : NumberUnitsFromGrids(classGrids, raster, unitGrid);
      // A class number over the limit stops the run and reports the grid, row and column where it
      // arose.
      if (numbering.failure)
        ThrowFatal(*Log, kClassExitCode,
                   Concat("Creating HRUs resulted in a re-classify result of ",
                          numbering.failure->classNumber, " for grid ",
                          numbering.failure->identifier, " at row=", numbering.failure->row,
                          " and col=", numbering.failure->column,
                          ". Only 10'000 Classes are allowed for each grid. Choose a larger class "
                          "width or use lg2 spacing to reduce the amount of HRUs."));
      hydrologicResponseUnits_ = std::move(numbering.units);
    });
  }
  ThrowIfAnyFailed(*Log, failure);
  BroadcastUnits(hydrologicResponseUnits_);
  // After the broadcast, each process receives its strip of the unit grid that rank 0 numbered
  // whole.
  ScatterGrid(decomposition_, unitGrid, *Log);
  // The units are the set-up's own: their masters are planned below from
  // the cells of every held row.
  RefreshOwnHalo({&unitGrid});
  const StripRows strip = decomposition_.strip;
  const HruStrip own{strip.first, strip.last, decomposed_ ? &decomposition_.regions : nullptr,
                     MPIRank};
  UnitMasterPlan plan = PlanUnitMasters(
      FirstOwnCellsOfUnits(hydrologicResponseUnits_.size(), raster, own, unitGrid), NCols);
  // Cells chosen as masters are marked in the master grid; the routes are kept for handing each
  // unit's results to the other processes.
  MarkMasterCells(hydrologicResponseUnits_, plan.masters, NoData,
                  *(*Registry)[masterGridIndex_].Data);
  masterRoutes_ = std::move(plan.routes);
}

void defaultini::WriteUnitGrids() {
  Grid &unitGrid = *(*Registry)[unitGridIndex_].Data;
  Grid &masterGrid = *(*Registry)[masterGridIndex_].Data;
  // The name is read once here and used for both the per-process file and the gathered file.
  const std::string masterName = (*Registry)[masterGridIndex_].FileName;
  // A file that cannot be written stops every process before the gathers.
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] {
    WriteGrid(RankFileName(kUnitFileName, MPIRank), unitGrid, WriteAsciiGrids, WriteDoubleGrids);
    WriteGrid(RankFileName(masterName, MPIRank), masterGrid, WriteAsciiGrids, WriteDoubleGrids);
  }));
  // The gathers are collective, so every process reaches them only after all per-process writes
  // have succeeded.
  GatherGrid(decomposition_, unitGrid, *Log);
  GatherGrid(decomposition_, masterGrid, *Log);
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] {
    // Only rank 0 holds the gathered rasters; it writes them under names without a rank suffix.
    if (MPIRank != 0)
      return;
    WriteGrid(kUnitFileName, unitGrid, WriteAsciiGrids, WriteDoubleGrids);
    WriteGrid(masterName, masterGrid, WriteAsciiGrids, WriteDoubleGrids);
  }));
}

} // namespace tavro
