// Construction, the staged set-up with its step order, the hand-over of the
// settings and the release of the set-up object.
#include "setup/defaultini.h"

#include "module/catchment_cells.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/files/grid_reader.h"
#include "raster/files/grid_writer.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/strip_exchange.h"
#include "setup/control_file_preprocessor.h"

#include <algorithm>
#include <string_view>

namespace tavro {
namespace {

// Exit codes stored in error or thrown: opening the control file in step 1, closing it in steps 5
// and 23, and any non-int exception caught by the constructor.
constexpr int kOpenErrorExitCode = 28;
constexpr int kCloseErrorExitCode = 11;
constexpr int kOtherExceptionExitCode = 103;

// Strips the directory from __FILE__ at its last '/', so "src/setup/defaultini.cpp" logs as
// "defaultini.cpp"; a path without '/' is returned whole.
std::string_view SourceName() {
  const std::string_view path = __FILE__;
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

// Construction never throws: error is set to 0 first, an int thrown inside (as ThrowFatal's exit
// code) is copied into it, and any other exception becomes 103. The object exists even on failure,
// so the caller must test error before calling InitStep. A null registry fails here with the
// registry's own exit code.
defaultini::defaultini(int &error, DiagnosticsLog &log, const std::string &controlFileName,
                       StatisticsRegistry *statistics, int statisticsCapacity, int soilModelVariant,
                       GridRegistry *registry)
    : modelobject(log, kSetupModuleName, controlFileName), controlFilePath_(controlFileName) {
  error = 0;
  try {
    log.Entry(Concat("file ", SourceName(), ", compiled at ", __DATE__, ", ", __TIME__,
                     DiagnosticsLog::EndToken));
    statisticsRegistry_ = statistics;
    statisticsCapacity_ = statisticsCapacity;
    soilModelVariant_ = soilModelVariant;
    Registry = registry;
    // A default of one substep, in case step 0's read of the substeps leaves it unset.
    settings_.SubstepCount = 1;
    // Room for a path of kPathBufferLength characters; GetSettings frees it again.
    pathBuffer_.reserve(kPathBufferLength);
    if (Registry == nullptr)
      ThrowFatal(log, GridRegistry::RegistryExitCode,
                 "no grid registry handed to the set-up object");
  } catch (int code) {
    error = code;
  } catch (...) {
    error = kOtherExceptionExitCode;
  }
}

defaultini::~defaultini() = default;

// step_ counts the steps already performed, so calls 1 to 24 perform steps 0 to 23. The 24th call
// sets done, and every later call finds step_ at 24, above kLastStep, and only sets done. An
// exception thrown by a step leaves step_ unchanged, so calling again repeats that step.
void defaultini::InitStep(bool &done) {
  if (step_ > kLastStep) {
    done = true;
    return;
  }
  // Copied before step_ is incremented, because the cut and the done test below refer to the step
  // just performed.
  const int step = step_;
  PerformStep(step);
  // Once a step is done with its grids they hold the catchment's cells only,
  // so that rank 0 never holds every set-up grid of the whole raster at once.
  if (decomposition_.regions.Allocated()) {
    HoldCatchmentCellsOfRegistry(*Registry, decomposition_.regions, catchmentColumns_, NCols, NRows,
                                 *Log);
    // The owner of every cell is read cell by cell from here on: beyond the
    // catchment every cell reads "no process", one value.
    if (step == kLastStep)
      HoldCellsOnly(decomposition_.regions,
                    catchmentColumns_.Of(decomposition_.regions, NCols, NRows), *Log);
  }
  ++step_;
  // done comes with the call that performs step 23, not with a further call.
  if (step == kLastStep)
    done = true;
}

// Does nothing until the regions grid is allocated, so grids made earlier stay whole.
void defaultini::HoldCatchmentCellsOf(Grid &grid, std::string_view identifier) {
  if (decomposition_.regions.Allocated())
    HoldCatchmentCells(grid, identifier, decomposition_.regions, catchmentColumns_, NCols, NRows,
                       *Log);
}

// Steps 17 and 21 and any number outside 0 to 23 do nothing; the numbers must stay in line with
// kLastStep.
void defaultini::PerformStep(int step) {
  switch (step) {
  case 0:
    StepPreprocess();
    break;
  case 1:
    StepOpenAndReadGridSections();
    break;
  case 2:
    StepModelTime();
    break;
  case 3:
    StepLanduseTables();
    break;
  case 4:
    StepSoilTable();
    break;
  case 5:
    StepIrrigationAndClose();
    break;
  case 6:
    StepZoneGridAndDecomposition();
    break;
  case 7:
    StepDistributeZoneGrid();
    break;
  case 8:
    StepStandardAndVariableGrids();
    break;
  case 9:
    StepCellWeights();
    break;
  case 10:
    MakeCellSizeGrids();
    break;
  case 11:
    MakeCoordinateGrids();
    break;
  case 12:
    // The largest value of registry entry 2 over every process, kept for GetMaxElevation;
    // collective, so every rank must reach this step.
    maxElevation_ = GetGlobalMaximum(2);
    break;
  case 13:
    StepLanduseLayers();
    break;
  case 14:
    // IndexOfRegistered returns 0 when the name is absent. The check accepts "landuse1" as well,
    // because step 13 renames the single land-use grid to that name.
    if (IndexOfRegistered(catalogue::NumberedName(catalogue::kLanduse, 1)) > 0 ||
        IndexOfRegistered(catalogue::kLanduse.Name) > 0)
      ProgressStep("generateMultiLayerParameterGrids...",
                   [&] { generateMultiLayerParameterGrids(landuseLayerCount_); });
    break;
  case 15:
    // With the switch off, the table is dropped, so GetSettings hands over a null irrigation
    // pointer.
    if (irrigationSwitch_)
      ProgressStep("check_irrig_Codes...",
                   [&] { check_irrig_Codes(IndexOfRegistered(catalogue::kIrrigationCodes.Name)); });
    else
      irrigation_.Table.reset(); // not handed on
    break;
  case 16:
    ProgressStep("check_SOIL_Codes...",
                 [&] { check_SOIL_Codes(IndexOfRegistered(catalogue::kSoilTypes.Name)); });
    break;
  case 17:
    break;
  case 18:
    ProgressStep("make_Slope_and_Aspect...", [&] { make_Slope_and_Aspect(); });
    break;
  case 19:
    ProgressStep("check_ice_firn_grid...", [&] { check_ice_firn_grid(); });
    break;
  case 20:
    ProgressStep("MakeRegionWeightGrids...", [&] { MakeRegionWeightGrids(); });
    break;
  case 21:
    break;
  case 22:
    ProgressStep("GetCouplingParameters...", [&] { GetCouplingParameters(); });
    break;
  case 23:
    StepFinish();
    break;
  default:
    break;
  }
}

void defaultini::NotBuiltYet(int step, const char *what) {
  Log->Entry(Concat("INFO: set-up step ", step, " (", what, ") is not built yet",
                    DiagnosticsLog::EndToken));
}

void defaultini::Progress(const char *text) { Log->Entry(Concat(text, DiagnosticsLog::EndToken)); }

// A failed close is fatal with exit code 11, and its entry names the file.
void defaultini::CloseControlFileOrFail() {
  if (!CloseControlFile())
    ThrowFatal(*Log, kCloseErrorExitCode, Concat("error closing ", ControlFileName));
}

// Each rank writes its own substituted copy of the control file. CaptureExitCode and
// ThrowIfAnyFailed make every rank throw when any rank fails, so no rank waits alone in a later
// collective call. From here on ControlFileName and pathBuffer_ name the copy, and every later
// read uses it.
void defaultini::StepPreprocess() {
  pathBuffer_ = ControlFileName;
  // Every process writes its own copy, and one may fail alone (its name
  // taken by a folder, a full disk on its node): the processes agree on it
  // here, so that all end in order and rank 0's log names the reason.
  std::string copyName;
  ThrowIfAnyFailed(*Log,
                   CaptureExitCode([&] { copyName = CompileSymbols(*Log, pathBuffer_, MPIRank); }));
  ControlFileName = copyName;
  pathBuffer_ = ControlFileName;
  ReadOutputControl(*Log, ControlFileName, settings_);
  ReadSubsteps(*Log, ControlFileName, settings_);
  MinToIntEnd = settings_.MinToIntEnd;
  // Minutes are converted to hours, so for example 90 minutes to the interval end gives 1.5 hours.
  HoursToIntervalEnd = settings_.MinToIntEnd / 60.0;
  // The object's own reads and writes follow the run's settings.
  WriteAsciiGrids = settings_.WriteAsciiGrids != 0;
  WriteDoubleGrids = settings_.WriteDoubleGrids != 0;
  InitialStateDirectory = settings_.InitialStateDirectory;
  DefaultOutputDirectory = settings_.DefaultOutputDirectory;
}

// The control file stays open through steps 2 to 5; step 5 closes it.
void defaultini::StepOpenAndReadGridSections() {
  if (!OpenControlFile())
    ThrowFatal(*Log, kOpenErrorExitCode, Concat("error opening ", ControlFileName));
  ReadStandardGrids();
}

// The object's current date starts at the end of the model time, not at its start.
void defaultini::StepModelTime() {
  ReadModelTime(ControlFile(), settings_.Time);
  const ModelTime &time = settings_.Time;
  ActualHour = time.EndHour;
  ActualDay = time.EndDay;
  ActualMonth = time.EndMonth;
  ActualYear = time.EndYear;
  SetActualDate(time.EndYear, time.EndMonth, time.EndDay, time.EndHour);
}

// The multilayer table is optional, and MultilayerTable stays null without it. The read flags
// decide later whether GetSettings hands over a table or null.
void defaultini::StepLanduseTables() {
  multilayerTable_ = ReadMultilayerLanduseTable(ControlFile(), *Log, soilModelVariant_);
  MultilayerTable = multilayerTable_ ? &*multilayerTable_ : nullptr;
  landuseTable_ = ReadLanduseTable(ControlFile(), *Log, soilModelVariant_);
  landuseTableRead_ = true;
  LanduseTable = &landuseTable_;
}

void defaultini::StepSoilTable() {
  soilTable_ = ReadSoilTable(ControlFile(), *Log, soilModelVariant_);
  soilTableRead_ = true;
  SoilTable = &soilTable_;
}

// The switch is cleared first, so a read that throws leaves irrigation off.
void defaultini::StepIrrigationAndClose() {
  irrigationSwitch_ = false;
  irrigation_ =
      ReadIrrigationTable(ControlFile(), *Log, settings_.Time.DaysPerMonth, soilModelVariant_);
  irrigationSwitch_ = irrigation_.Switch != 0;
  ReadRadiationCorrection(ControlFile(), settings_.RadiationCorrection);
  // Closes the file opened in step 1; step 22 reopens it for the coupling section.
  CloseControlFileOrFail();
}

// Only a declared relative cell area is read here; step 10 creates one when none is declared.
void defaultini::StepCellWeights() {
  CellWeights = Declare().ReadsIfPresent(catalogue::kRelativeCellArea);
}

// CheckLanduseCodes runs before the index test and does nothing for index 0. Without any land-use
// grid the layer count is 0, and step 14 then skips the parameter grids.
void defaultini::StepLanduseLayers() {
  const int index = IndexOfRegistered(catalogue::kLanduse.Name);
  CheckLanduseCodes(index);
  if (index == 0) {
    landuseLayerCount_ = 0;
    return;
  }
  if (multilayerTable_) {
    MakeLanduseLayerGrids();
    return;
  }
  // Without a multilayer table the grid is the only land-use layer.
  GridEntry &entry = (*Registry)[index];
  // For example "landuse" becomes "landuse1", the name under which step 14 finds the single layer.
  entry.Identifier = Concat(entry.Identifier, "1");
  landuseLayerCount_ = 1;
}

// Closes the control file that step 22 reopened.
void defaultini::StepFinish() {
  CloseControlFileOrFail();
  SetHourDivisor(1);
}

// For example, setupGrids_ holding {elevation, 7, 8} gives 2; an empty list gives 0, not -1.
int defaultini::SetupGridCount() const {
  // The elevation model is the first of the set-up grids but is not counted.
  return setupGrids_.empty() ? 0 : static_cast<int>(setupGrids_.size()) - 1;
}

// Most of the pointers filled here point into this object's members and stay valid only until
// ReleaseMemory, which clears them. The path buffer is emptied and shrunk, so a second call hands
// over an empty ControlFileName.
SetupHandOver defaultini::GetSettings() {
  SetupHandOver out;
  out.ControlFileName = pathBuffer_;
  pathBuffer_.clear();
  pathBuffer_.shrink_to_fit();
  pathBufferFreed_ = true;

  out.HourDivisor = settings_.HourDivisor;
  out.InterpolationWarnings = settings_.InterpolationWarnings;
  out.FurtherSwitch = settings_.FurtherSwitch;
  out.MinToIntEnd = settings_.MinToIntEnd;
  out.MeteoVariableCount = settings_.MeteoVariableCount;
  out.Latitude = settings_.Latitude;
  out.Longitude = settings_.Longitude;
  out.ReferenceMeridian = settings_.ReferenceMeridian;
  out.TimeShift = settings_.TimeShift;
  out.MeteoNames = &settings_.MeteoNames;
  out.OutputListCount = static_cast<int>(settings_.OutputListCodes.Count());
  out.OutputList = &settings_.OutputListCodes;
  out.SetupGridCount = SetupGridCount();
  out.ZoneTable = &zones_.Records;
  out.ZoneIndex = &zones_.CodeIndex;
  out.ZoneCount = zones_.Count;
  out.MaxZoneCode = zones_.MaxCode;
  out.Regions = &regions_;
  out.RowRanges = &rowRanges_;
  out.NCols = NCols;
  out.NRows = NRows;
  out.FirstRow = FirstRow;
  out.LastRow = LastRow;
  out.XllCorner = XllCorner;
  out.YllCorner = YllCorner;
  out.CellSize = CellSize;
  out.NoData = NoData;
  const ModelTime &time = settings_.Time;
  out.Start = {time.StartHour, time.StartDay, time.StartMonth, time.StartYear};
  out.End = {time.EndHour, time.EndDay, time.EndMonth, time.EndYear};
  // A table not read is handed over as null rather than as an empty table.
  out.LanduseTable = landuseTableRead_ ? &landuseTable_ : nullptr;
  out.SoilTable = soilTableRead_ ? &soilTable_ : nullptr;
  out.Irrigation = irrigation_.Table ? &*irrigation_.Table : nullptr;
  out.MultilayerTable = multilayerTable_ ? &*multilayerTable_ : nullptr;
  out.WriteAsciiGrids = settings_.WriteAsciiGrids != 0;
  out.WriteDoubleGrids = settings_.WriteDoubleGrids != 0;
  out.InitialStateDirectory = settings_.InitialStateDirectory;
  out.DefaultOutputDirectory = settings_.DefaultOutputDirectory;
  // These three pointers are set even before the decomposition exists. Decomposition alone is null
  // until decomposed_ is set.
  out.CellCounts = &decomposition_.cellCounts;
  out.HaloSend = &decomposition_.haloSend;
  out.HaloReceive = &decomposition_.haloReceive;
  out.Decomposition = decomposed_ ? &decomposition_ : nullptr;
  out.SubstepCount = settings_.SubstepCount;
  out.RadiationCorrection = settings_.RadiationCorrection;
  return out;
}

// The release work runs through the base's ReleaseOnce.
void defaultini::ReleaseMemory() {
  ReleaseOnce([this] { ReleaseSetUp(); });
}

// The order matters. Statistics go first, while the registry still holds their grids, and their
// registry pointers are cleared. The start times are written before the parameter grids they come
// from are reset. Only after that are the tables, the registry entries and the members freed.
void defaultini::ReleaseSetUp() {
  // Statistics first: each writes its remaining rows.
  for (GridStatistic &entry : gridStatistics_) {
    if (entry.statistic) {
      entry.statistic->ReleaseMemory();
      // With no registry there are no entries to clear; the statistics are still released.
      if (Registry != nullptr)
        (*Registry)[entry.registryIndex].ZonalStatistic = nullptr;
    }
  }
  gridStatistics_.clear();
  // The stage stack of layer 1 is kept for a later run to start from.
  WriteStartTimesAtEnd();
  landuseParameters_.reset();
  multilayerTable_.reset();
  MultilayerTable = nullptr;
  landuseTable_.Clear();
  landuseTableRead_ = false;
  LanduseTable = nullptr;
  soilTable_.Clear();
  soilTableRead_ = false;
  SoilTable = nullptr;
  irrigation_ = IrrigationSettings{};
  if (Registry != nullptr) {
    // The zone grid and every grid of the set-up object leave the registry.
    ReleaseGrid(1);
    for (const int index : setupGrids_)
      ReleaseGrid(index);
    for (const int index : parameterGrids_)
      ReleaseGrid(index);
    for (const int index : spinUpGrids_)
      ReleaseGrid(index);
  }
  parameterGrids_.clear();
  startTimesIndex_ = 0;
  movingMeanIndex_ = 0;
  temperature_ = nullptr;
  rootZoneWater_ = nullptr;
  spinUpGrids_.clear();
  hydrologicResponseUnits_.clear();
  masterRoutes_ = UnitMasterRoutes{};
  coupling_ = ExternalCouplingSettings{};
  setupGrids_.clear();
  landuseLayerGrids_.clear();
  checkedCodeGrids_.clear();
  ownedGrids_.clear();
  ownedStacks_.clear();
  zones_ = ZoneRanking{};
  regions_ = RegionRanking{};
  regionGrids_ = {};
  rowRanges_.Clear();
  // The pointers the base exposes are nulled, because the data they pointed to has just been
  // cleared.
  ZoneTable = nullptr;
  ZoneIndex = nullptr;
  RowRanges = nullptr;
  CellWeights = nullptr;
  iceFirn_ = nullptr;
  // Only the output list and the directories are emptied; the other settings keep their values.
  settings_.OutputListCodes.Clear();
  settings_.InitialStateDirectory.clear();
  settings_.DefaultOutputDirectory.clear();
}

} // namespace tavro
