// Soil-water module: the state it starts from and leaves. The state grids and
// stacks (water content, heads, soil temperature, groundwater, ponding) are
// read from the initial-state directory; its "[unsatzon_model]" section of
// the state file holds the rest. The restated parameters guard against
// continuing with another configuration; the flow-time zones (runoff in transit) and the storage
// outflows are written with round-trip digits, so a continued run resumes exactly where the
// previous one stopped. Every process reads the section of process 0, where the runoff in transit
// lives, so that the number of processes may change between the runs. The date of the state follows
// the section.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/state_file.h"
#include "module/state_grid_cells.h"
#include "raster/files/grid_file_context.h"
#include "raster/parallel/cell_iteration.h"
#include "soil/soil_state_section.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace tavro {

void unsatzonmodellklasse::ReadStateGrids() {
  SoilWaterGrids &g = Grids;
  // A valid cell whose state the file does not hold (the no-data value, a
  // value that is not finite: another catchment's state, an edited file)
  // would feed the soil columns with it: the file is refused.
  const CellIterationSetup cells = StripCellsOf(*this, Links.Subbasins);
  const auto refuseCellsWithoutState = [&](const std::string &name,
                                           const std::function<bool(long, long)> &holdsState) {
    RefuseCellsWithoutState(*Log, cells, PrefixedPath(InitialStateDirectory, name),
                            NoStateReason("soil"), holdsState);
  };
  auto readStack = [&](SoilStack &s, const std::string &name) {
    const int levels = ReadStateStack(name, s.Levels, false);
    if (levels != MaxSoilLayers)
      ThrowFatal(*Log, WrongLevelCountExitCode,
                 Concat("wrong number of levels in stack ", name, " (there are ", levels,
                        " level, it must be ", MaxSoilLayers));
    refuseCellsWithoutState(name, [&](long r, long c) {
      const double *cell = s.Levels[r][c];
      return std::all_of(cell, cell + levels + 1,
                         [&](double value) { return HoldsStateValue(value, NoData); });
    });
    HoldCatchmentCellsOnly(s.Levels);
  };
  readStack(g.Theta, Config.Grid(SoilGridFile::Theta).name);
  readStack(g.GeodeticHeads, Config.Grid(SoilGridFile::GeodeticHeads).name);
  readStack(g.HydraulicHeads, Config.Grid(SoilGridFile::HydraulicHeads).name);
  if (Config.Heat.HeatTransferActive > 0) {
    readStack(g.SoilTemperature, Config.Heat.TemperatureStack.name);
    g.SoilTemperatureRead = true;
  }
  auto read = [&](SoilGrid &s, SoilGridFile which, bool wholeOnRoot, bool withHalo) {
    const std::string &name = Config.Grid(which).name;
    ReadStateGrid(name, s.Values, 0, true, true, 0.0, false, wholeOnRoot, withHalo);
    refuseCellsWithoutState(
        name, [&](long r, long c) { return HoldsStateValue(s.Values[r][c], NoData); });
  };
  read(g.GroundwaterDistance, SoilGridFile::GwDistance, false, true);
  read(g.GroundwaterLevel, SoilGridFile::GwLevel, false, false);
  read(g.ThetaInGwLevel, SoilGridFile::ThetaInGwLevel, false, false);
  read(g.Baseflow, SoilGridFile::Baseflow, false, false);
  if (Links.MaxPonding != nullptr)
    read(g.Ponding, SoilGridFile::Ponding, false, true);
}

SoilStateSection::Contents unsatzonmodellklasse::StateSectionContents() {
  return {.subbasinCount = ZoneCount,
          .subbasins = subbasinTable_,
          .parameters = Config.Subbasins,
          .tracerCount = TracerCount,
          .maxZone = MaxZone,
          .direct = ZonesQD,
          .interflow = ZonesQI,
          .directStorage = QDd,
          .interflowStorage = QIi};
}

void unsatzonmodellklasse::WriteStorage(const std::string &fileName, bool append) {
  const SoilStateSection::Contents contents = StateSectionContents();
  StateFileWriter file(*this, fileName, append);
  file.Header(StateSection);
  SoilStateSection(contents).Write(file);
  WriteStateDate(file, {ActualDate(), static_cast<long>(TimeStep)});
  file.Close();
}

void unsatzonmodellklasse::CheckStorageValue(StateFileReader &file,
                                             const RestatedParameter &parameter) {
  const StoredValue stored = file.ReadStored();
  if (stored.number && StoredValueMatches(*stored.number, parameter.current))
    return;
  ThrowStateMismatch(*Log, "", parameter.description, parameter.current, stored,
                     stored.number ? RestatedParameterNote(parameter, *stored.number, ModuleName)
                                   : std::string());
}

void unsatzonmodellklasse::ReadStorage() {
  StateFileReader file(
      *this, StateFileToRead(StorageFileName, MPIRank),
      [this](std::string_view description, double current, const StoredValue &stored) {
        ThrowStateMismatch(*Log, "", description, current, stored);
      });
  if (!file.IsOpen())
    ThrowFatal(*Log, StateOpenExitCode, "error opening storage content file " + file.Path());
  if (!file.FindSection(StateSection))
    ThrowFatal(*Log, StorageMismatchExitCode,
               "error locking for the section [unsatzon_model] in " + file.Path());
  const SoilStateSection::Contents contents = StateSectionContents();
  SoilStateSection(contents).Read(
      file, [&](const RestatedParameter &parameter) { CheckStorageValue(file, parameter); },
      [this](std::string_view description, double expected, double found) {
        ThrowStorageMismatch(description, expected, found);
      });
  KeepRunoffInTransitOnRankZero(ZonesQD, ZonesQI, QDd, QIi, MPIRank);
  storedStateDate_ = ReadStateDate(file);
}

} // namespace tavro
