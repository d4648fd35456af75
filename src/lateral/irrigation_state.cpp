// Irrigation on demand carried from one run to the next, so that a run
// continued in the middle of an irrigation goes on as one long run would. A
// binary double stack of the whole raster, "<state file>_IrrigationAmounts"
// (the soil-water module's state file without its "_<rank>"), the same for
// any number of processes; written to the output directory, read from the
// initial-state directory. Per cell, level 0 the amount of the last step,
// level 1 the root zone's water content and level 2 the ratio of the real to
// the potential evapotranspiration as the soil's last step left them: the
// trigger of the next step reads these, and a continued run's soil would
// start them from its initial state instead.
#include "lateral/irrigation_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "module/state_file.h"
#include "module/state_grid_cells.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/cell_iteration.h"
#include "tables/irrigation_table.h"

#include <algorithm>
#include <utility>

namespace tavro {
namespace {

constexpr const char *kAmountsSuffix = "_IrrigationAmounts";
constexpr int kStateLevels = 2;
// The deepest root zone an amount carried over may have filled (m).
constexpr double kDeepestRootZoneMetres = 10.0;
// The kind of state the file holds, for the run's check of its files.
constexpr const char *kAmountsState = "irrigation amounts";

} // namespace

bool irrigationclass::IrrigatesOnDemand() const {
  if (IrrigationTable == nullptr)
    return false;
  for (std::size_t i = 1; i <= IrrigationTable->Count(); ++i) {
    const int method = (*IrrigationTable)[i].Method;
    if (method == irrigation::SuctionDemand || method == irrigation::EvapotranspirationDemand)
      return true;
  }
  return false;
}

std::string irrigationclass::AmountsStateFileName() const {
  return ConfiguredStateFileName(soilStateFile_, MPIRank) + kAmountsSuffix;
}

void irrigationclass::ReadState(const StateSource &state) {
  ContinueFrom(state.FileName, state.ReadsStateFile);
}

void irrigationclass::ContinueFrom(const std::string &soilStateFile, bool readState) {
  if (!WorksThisRun() || codes_ == nullptr || !IrrigatesOnDemand())
    return;
  soilStateFile_ = soilStateFile;
  NoteAmountsState(readState);
  if (readState && !soilStateFile_.empty())
    ReadAmountsState();
}

void irrigationclass::NoteAmountsState(bool readState) const {
  if (soilStateFile_.empty())
    return;
  // Written back where the next run reads it, by design.
  const std::string name = AmountsStateFileName();
  NoteRunFile(Statistics, {.Path = PrefixedPath(DefaultOutputDirectory, name),
                           .Description = "irrigation amounts state file",
                           .Use = FileUse::StateOutput,
                           .Grid = kAmountsState,
                           .GridFile = true});
  if (readState)
    NoteRunFile(Statistics, {PrefixedPath(InitialStateDirectory, name),
                             "irrigation amounts state file read", FileUse::Input, kAmountsState});
}

void irrigationclass::ReadAmountsState() {
  const std::string name = AmountsStateFileName();
  const std::string path = PrefixedPath(InitialStateDirectory, name);
  if (!StateFileExistsOnRoot(MPIRank, path)) {
    Log->Entry(Concat("WARNING: error opening storage content file ", path,
                      ". This means that the actual model run starts every irrigation on "
                      "demand from the deficit of its cell, as at the start of a new run.",
                      DiagnosticsLog::EndToken));
    return;
  }
  Stack stored;
  const int levels = ReadStateStack(name, stored, false);
  if (levels != kStateLevels)
    ThrowFatal(*Log, kStateCellExitCode,
               Concat("error reading ", path, ": ", levels + 1, " levels, ", ModuleName,
                      " carries ", kStateLevels + 1, " in this stack"));
  // A valid cell without an amount would add no-data to the precipitation.
  const CellIterationSetup cells = CellLoopSetup();
  RefuseCellsWithoutState(*Log, cells, path,
                          "holds no irrigation amount of this catchment (the no-data value or "
                          "a value that is not finite); continue from the state of the same "
                          "set-up",
                          [&](long r, long c) {
                            const double *cell = stored[r][c];
                            return std::all_of(cell, cell + kStateLevels + 1, [&](double value) {
                              return HoldsStateValue(value, NoData);
                            });
                          });
  RefuseImpossibleAmounts(cells, path, stored);
  CellIteration(cells).ForEachCell([&](long r, long c) { previous_[r][c] = stored[r][c][0]; });
  continuedTrigger_ = std::move(stored);
}

void irrigationclass::RefuseImpossibleAmounts(const CellIterationSetup &cells,
                                              const std::string &path, const Stack &stored) {
  // What a cell irrigated on demand reads on: an amount that fills at most
  // a whole root zone from dry to saturated, spread over the day as the
  // demand is, and a water content of the root zone.
  const auto onDemand = [&](long r, long c) {
    const IrrigationTableEntry *entry = EntryOf(r, c);
    return entry != nullptr && (entry->Method == irrigation::SuctionDemand ||
                                entry->Method == irrigation::EvapotranspirationDemand);
  };
  const auto level = [&](int k) {
    return [&, k](long r, long c) {
      return onDemand(r, c) ? std::optional<double>(stored[r][c][k]) : std::nullopt;
    };
  };
  const double mostAmount = kDeepestRootZoneMetres * 1000.0 * TimeStep / 1440.0;
  RefuseStateValuesOutside(
      *Log, cells, path,
      {0, "the irrigation amount of the last step in mm, at most a root zone of 10 m filled", 0.0,
       mostAmount},
      level(0));
  RefuseStateValuesOutside(*Log, cells, path, {1, "the water content of the root zone", 0.0, 1.0},
                           level(1));
}

void irrigationclass::WriteState(StateFileProgress & /*file*/) {
  WriteStateOnce([this] {
    if (Initialized != 1 || soilStateFile_.empty())
      return;
    Stack state(FirstRow, LastRow, NCols, kStateLevels, NRows, *Log);
    CellIteration(CellLoopSetup()).ForEachCell([&](long r, long c) {
      double *cell = state[r][c];
      cell[0] = previous_[r][c];
      cell[1] = (*sb1_)[r][c];
      cell[2] = (*etr2etp_)[r][c];
    });
    WriteGatheredStack(state, AmountsStateFileName(), kStateLevels);
  });
}

} // namespace tavro
