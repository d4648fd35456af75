// Evapotranspiration: construction (section, input grids, registered grids and
// statistics), the wiring setters, the lake section, flush and release.
#include "landsurface/evapotranspiration_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/progress_line.h"
#include "landsurface/layer_file_names.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/decomposition_grids.h"
#include "module/grid_demand.h"
#include "module/module_construction.h"
#include "raster/parallel/mpi_decomposition.h"
#include "tables/multilayer_landuse.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace tavro {
namespace {

// Decimals written by every soil, snow and transpiration table; the corrected-radiation and
// cloudiness tables use the radiation count below.
constexpr int kStatisticsDecimals = 5;
constexpr int kRadiationDecimals = 2;

// Turns the section's method number into the suffix of the potential-transpiration table titles;
// any number other than 1 to 4 gets the unknown label rather than failing.
const char *MethodLabel(int method) {
  switch (method) {
  case 1:
    return "(Penman/Monteith)_";
  case 2:
    return "(HAMON)_";
  case 3:
    return "(WENDLING)_";
  case 4:
    return "(HAUDE)_";
  default:
    return "(unknown_method)_";
  }
}

// Layer 0 keeps the configured name as it is; each layer k from 1 gets its own name derived by
// LayerFileName.
std::string LayerName(const std::string &layer0, int k) {
  return k == 0 ? layer0 : LayerFileName(layer0, k);
}

// Keeps the statistics code of layer 0 and only renames the file per layer, so every layer's table
// shares one code.
StatisticsFile LayerStatistics(const StatisticsFile &layer0, int k) {
  return {LayerName(layer0.name, k), layer0.code};
}

// Logged with a fatal exit by FindInputGrids when a radiation-based method finds neither radiation
// nor sunshine duration.
const char *const kRadiationMissing =
    "--------------------------- ERROR ----------------------------------------\n"
    "Evapotranspiration requires at least one of the following entities\n"
    "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
    "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n"
    "-------------------------------------------------------------------\n";
// Logged with a fatal exit when method 1 or 4 finds neither vapour pressure nor air humidity.
const char *const kHumidityMissing =
    "---------------------------- ERROR ---------------------------------------\n"
    "Evapotranspiration requires at least one of the following entities\n"
    "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n"
    "-------------------------------------------------------------------\n";
// Frames the lake error messages above and below.
const char *const kLakeRule = "\n=======================================\n";

} // namespace

// A function-try-block: any exception thrown while reading the section or finding and registering
// grids is turned into a stored construction failure through error, instead of leaving the
// constructor.
verdunstungsmodellklasse::verdunstungsmodellklasse(int &error, const ModuleSettings &settings) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)) {
  // A switched-off module reads, finds and registers nothing; the other public methods test
  // FlowControl in the same way.
  if (FlowControl == 0)
    return;
  Log->Entry(
      Concat("file etpetr, compiled at ", __DATE__, ", ", __TIME__, DiagnosticsLog::EndToken));
  // The layer count comes from the first multilayer table entry, never below 1. Without a table
  // entry it keeps its initial value.
  if (MultilayerTable != nullptr && MultilayerTable->Count() >= 1)
    layerCount_ = std::max(1, (*MultilayerTable)[1].LayerCount);
  sunshineState_ = radiation::SunshineMemory(TimeStep);
  // Reading the section needs the layer count, so the count must be set first.
  section_ = ReadEvapotranspirationSection(*this, layerCount_, TimeStep);
  CloseModuleSection(*this);
  LinkDecompositionGrids(*this);
  // The order matters: FindInputGrids uses section_.method and sets zone_. FindLayerGrids uses
  // layerCount_. RegisterGrids takes its file names from section_. The statistics cells below
  // dereference zone_.
  FindInputGrids();
  FindLayerGrids();
  RegisterGrids();
  statisticsCells_ =
      ListStatisticsCells(StatisticsCells, *this, CellIteration(Cells(false)), *zone_);
  DeclareData();
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() = default;

// The grids it writes (the evaporation for the soil and the snow, the
// radiation and cloudiness it hands to the snow) are declared as it registers
// them. The interception registers its evaporation after this module is
// built; the ponding storage is read with lakes, whose section is read after
// the construction; the static glacier fraction is read only without a
// dynamic one.
void verdunstungsmodellklasse::DeclareData() {
  ModuleContract contract = Declare();
  // All three are optional and read without neighbour cells, so a run that lacks them still
  // builds.
  contract.Declares(catalogue::kInterceptionEvaporation, DataContract::Neighbours::No,
                    DataContract::Need::Optional);
  contract.Declares(catalogue::kGlacierFraction, DataContract::Neighbours::No,
                    DataContract::Need::Optional);
  contract.Declares(catalogue::kPondingStorage, DataContract::Neighbours::No,
                    DataContract::Need::Optional);
}

// --- Input grids --------------------------------------------------------------

void verdunstungsmodellklasse::FindInputGrids() {
  ModuleContract contract = Declare();
  const int method = section_.method;
  // Method 4 reads the 14-o'clock variants of humidity, vapour pressure and temperature in place
  // of the usual grids.
  const bool at14 = method == 4;
  // Which inputs the run offers: each is read where it is there.
  inputMask_ = 0;
  // Sets the input's bit only when the grid exists and hands the grid back unchanged, so a read
  // and its record fit in one assignment.
  const auto offered = [&](Grid *grid, int bit) {
    inputMask_ |= grid != nullptr ? bit : 0;
    return grid;
  };
  if (method == 1) {
    airPressure_ = offered(contract.ReadsIfPresent(catalogue::kAirPressure), AirPressureBit);
    // Recorded only: an optional member beside the required layers 1..n.
    offered(contract.ReadsIfPresent(catalogue::kLanduse, 0), LanduseBit);
    offered(contract.ReadsIfPresent(catalogue::kWindSpeed), WindBit);
  }
  if (method == 1 || method == 4) {
    humidity_ = offered(
        contract.ReadsIfPresent(at14 ? catalogue::kAirHumidityAt14 : catalogue::kAirHumidity),
        HumidityBit);
    vapourPressure_ = offered(
        contract.ReadsIfPresent(at14 ? catalogue::kVapourPressureAt14 : catalogue::kVapourPressure),
        VapourPressureBit);
  }
  if (method == 1 || method == 3) {
    // The net radiation before the global radiation.
    radiation_ = contract.ReadsIfPresent(catalogue::kNetRadiation);
    // netRadiation_ records which radiation grid was found, so SetRadiationCorrectionGrid later
    // declares a rewrite of the right one.
    netRadiation_ = radiation_ != nullptr;
    if (radiation_ == nullptr)
      radiation_ = contract.ReadsIfPresent(catalogue::kGlobalRadiation);
    offered(radiation_, RadiationBit);
    sunshine_ = offered(contract.ReadsIfPresent(catalogue::kSunshineDuration), SunshineBit);
  }
  // Every method except 2 and 4 needs radiation or sunshine duration. For example, method 3 with
  // neither grid stops the run here.
  if ((inputMask_ & (SunshineBit | RadiationBit)) == 0 && method != 2 && method != 4)
    ThrowFatal(*Log, MissingInputExitCode, kRadiationMissing);
  // Only methods 1 and 4 need a humidity input.
  if ((inputMask_ & (VapourPressureBit | HumidityBit)) == 0 && (method == 1 || method == 4))
    ThrowFatal(*Log, MissingInputExitCode, kHumidityMissing);

  // Long steps of Penman-Monteith warm the day's temperature and cool the
  // night's in place, for the modules after this one.
  const bool shiftsTemperature = method == 1 && TimeStep > 720.0;
  // Long Penman-Monteith steps declare the temperatures as rewritten rather than read, so the
  // contract shows that later modules see the shifted values.
  const auto temperature = [&](const catalogue::GridEntry &entry) -> Grid & {
    return shiftsTemperature ? contract.Rewrites(entry) : contract.Reads(entry);
  };
  // Method 4 always uses the 14-o'clock temperature. The other methods prefer the corrected
  // temperature and fall back to the plain one.
  if (method == 4)
    dayTemperature_ = &temperature(catalogue::kTemperatureAt14);
  else
    dayTemperature_ = contract.ReadsIfPresent(catalogue::kCorrectedTemperature) != nullptr
                          ? &temperature(catalogue::kCorrectedTemperature)
                          : &temperature(catalogue::kTemperature);
  inputMask_ |= TemperatureBit;
  // Night and day share one grid unless the temperatures are shifted, in which case the night grid
  // is read on its own.
  nightTemperature_ = dayTemperature_;
  if (shiftsTemperature)
    nightTemperature_ = &temperature(catalogue::kNightTemperature);

  // The zone grid is read with its neighbour cells. It may be absent.
  zone_ = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
  elevation_ = &contract.Reads(catalogue::kElevationModel);
  if (method == 1 || method == 3)
    albedo_ = &contract.Reads(catalogue::kAlbedo);
  if (method == 1) {
    wind_ = &contract.Reads(catalogue::kWindSpeed);
    soilResistance_ = &contract.Reads(catalogue::kSurfaceEvaporationResistance);
  }
  glacierFraction_ = catalogue::ReadsPresentGlacierFraction(contract);
  // The response-unit grids are read only in spin-up, where Cells(true) passes them to the cell
  // iteration.
  if (SpinUpSwitch != 0) {
    unitGrid_ = &contract.Reads(catalogue::kHydrologicResponseUnits);
    masterGrid_ = &contract.Reads(catalogue::kMasterHydrologicResponseUnits);
  }
}

void verdunstungsmodellklasse::FindLayerGrids() {
  ModuleContract contract = Declare();
  // Every per-layer vector has layerCount_ + 1 slots so that slot k belongs to layer k. Slot 0 of
  // the vegetation vectors stays null.
  const auto layers = static_cast<std::size_t>(layerCount_) + 1;
  landuse_.assign(layers, nullptr);
  leafAreaIndex_.assign(layers, nullptr);
  vegetationCover_.assign(layers, nullptr);
  canopyResistance_.assign(layers, nullptr);
  interceptionResistance_.assign(layers, nullptr);
  roughnessLength_.assign(layers, nullptr);
  // The layer-0 land use is read only when there is more than one layer; with a single layer
  // landuse_[0] stays null.
  if (layerCount_ > 1)
    landuse_[0] = &contract.Reads(catalogue::kLanduse);
  for (int k = 1; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    landuse_[i] = &contract.Reads(catalogue::kLanduse, k);
    // The vegetation grids of each layer are required only by Penman-Monteith; other methods leave
    // them null.
    if (section_.method != 1)
      continue;
    leafAreaIndex_[i] = &contract.Reads(catalogue::kLeafAreaIndex, k);
    vegetationCover_[i] = &contract.Reads(catalogue::kVegetationCover, k);
    canopyResistance_[i] = &contract.Reads(catalogue::kSurfaceCanopyResistance, k);
    interceptionResistance_[i] = &contract.Reads(catalogue::kSurfaceInterceptionResistance, k);
    roughnessLength_[i] = &contract.Reads(catalogue::kRoughnessLength, k);
  }
}

// --- Registered grids and statistics ------------------------------------------

void verdunstungsmodellklasse::LeaveUnwantedGridsUnheld(const GridDemand &demand) {
  // Before RegisterGrids, or after ReleaseMemory has nulled the pointers, there is nothing to
  // leave unheld.
  if (correctedRadiation_ == nullptr || cloudiness_ == nullptr)
    return; // no grids registered
  // A grid stays held when another module demands it or when its own statistics table is active.
  const auto wanted = [&](const Grid &grid, const std::unique_ptr<ModuleStatistic> &table) {
    return demand.Wants(grid) || (table != nullptr && (*table)->Active());
  };
  // A grid left unheld is marked as not computed, so its flag is the negation of what LeaveUnheld
  // returns.
  correctedRadiationComputed_ = !LeaveUnheld(
      *correctedRadiation_, wanted(*correctedRadiation_, correctedRadiationStatistics_), *Log);
  cloudinessComputed_ =
      !LeaveUnheld(*cloudiness_, wanted(*cloudiness_, cloudinessStatistics_), *Log);
}

CellIterationSetup verdunstungsmodellklasse::Cells(bool withUnits) const {
  // The response-unit grids join the cell iteration only in spin-up and only when the caller asks
  // for them; otherwise the zone alone shapes it.
  if (!withUnits || SpinUpSwitch == 0)
    return StripCellsOf(*this, zone_);
  return StripCellsOf(*this, zone_,
                      {unitGrid_, masterGrid_, HydrologicResponseUnits, MasterRoutes});
}

Grid &verdunstungsmodellklasse::NewGrid() {
  // Each grid sits behind its own unique_ptr, so the references handed out stay valid when
  // ownGrids_ grows and die only when ownGrids_ is cleared.
  ownGrids_.push_back(std::make_unique<Grid>(FirstRow, LastRow, NCols, NRows, *Log));
  return *ownGrids_.back();
}

void verdunstungsmodellklasse::RegisterGrids() {
  const CellIteration cells(Cells(false));
  // 0 (or start) in the cells of the process, nodata in every other cell.
  const auto initialise = [&](Grid &grid, double start) {
    // The grid's row range can be wider than the process's rows. Rows outside FirstRow..LastRow,
    // column 0, and cells that are invalid or owned by another process are set to nodata. The
    // process's own cells get the start value.
    for (long r = grid.FirstRow(); r <= grid.LastRow(); ++r)
      for (long c = 0; c <= NCols; ++c)
        grid[r][c] =
            (r >= FirstRow && r <= LastRow && c >= 1 && cells.IsValid(r, c) && cells.IsOwned(r, c))
                ? start
                : NoData;
  };
  const auto layers = static_cast<std::size_t>(layerCount_) + 1;
  potentialTranspiration_.assign(layers, nullptr);
  realTranspiration_.assign(layers, nullptr);
  potentialInterception_.assign(layers, nullptr);
  indexes_.potentialTranspiration.assign(layers, 0);
  indexes_.realTranspiration.assign(layers, 0);
  indexes_.potentialInterception.assign(layers, 0);
  potentialTranspirationStatistics_.resize(layers);
  realTranspirationStatistics_.resize(layers);
  potentialInterceptionStatistics_.resize(layers);
  ModuleContract contract = Declare();
  const EvapotranspirationSection &s = section_;
  // The loop starts at 0, so each layer's grid and table has a total slot beside layers 1..n.
  // FinishTimeStep fills realTranspiration_[0] with the sum of the interception, snow, soil and
  // layer values.
  for (int k = 0; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    Grid &pt = NewGrid();
    initialise(pt, 0.0);
    indexes_.potentialTranspiration[i] =
        contract.Registers(catalogue::kPotentialTranspiration, k,
                           OwnGrid(pt, LayerName(s.potentialTranspiration.fileName, k),
                                   s.potentialTranspiration.writecode));
    potentialTranspiration_[i] = &pt;
    potentialTranspirationStatistics_[i] = std::make_unique<ModuleStatistic>(
        *this, Statistics, StatisticsCapacity,
        LayerStatistics(s.potentialTranspiration.statistics, k), kStatisticsDecimals,
        Concat("pot_transpiration", k, MethodLabel(s.method)), FixedName);

    Grid &rt = NewGrid();
    initialise(rt, 0.0);
    indexes_.realTranspiration[i] = contract.Registers(
        catalogue::kRealTranspiration, k,
        OwnGrid(rt, LayerName(s.realTranspiration.fileName, k), s.realTranspiration.writecode));
    realTranspiration_[i] = &rt;
    // The layer-0 title names the total, because that slot holds the sum and not a layer.
    realTranspirationStatistics_[i] = std::make_unique<ModuleStatistic>(
        *this, Statistics, StatisticsCapacity, LayerStatistics(s.realTranspiration.statistics, k),
        kStatisticsDecimals,
        k == 0 ? std::string("total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_")
               : Concat("real_transpiration", k),
        FixedName);

    Grid &pie = NewGrid();
    initialise(pie, 0.0);
    indexes_.potentialInterception[i] =
        contract.Registers(catalogue::kPotentialInterceptionEvaporation, k,
                           OwnGrid(pie, LayerName(s.potentialInterception.fileName, k),
                                   s.potentialInterception.writecode));
    potentialInterception_[i] = &pie;
    potentialInterceptionStatistics_[i] = std::make_unique<ModuleStatistic>(
        *this, Statistics, StatisticsCapacity,
        LayerStatistics(s.potentialInterception.statistics, k), kStatisticsDecimals,
        Concat("potential_InterceptionEvap", k), FixedName);
  }

  // Makes, initialises and registers one grid that covers the whole cell, writing its registry
  // index through index.
  const auto cellGrid = [&](const std::string &identifier, const std::string &fileName,
                            int writecode, double start, int &index) {
    Grid &grid = NewGrid();
    initialise(grid, start);
    index = contract.Registers(identifier, OwnGrid(grid, fileName, writecode));
    return &grid;
  };
  potentialEvaporation_ =
      cellGrid(std::string(catalogue::kPotentialEvaporation.Name), s.potentialEvaporation.fileName,
               s.potentialEvaporation.writecode, 0.0, indexes_.potentialEvaporation);
  realEvaporation_ =
      cellGrid(std::string(catalogue::kRealEvaporation.Name), s.realEvaporation.fileName,
               s.realEvaporation.writecode, 0.0, indexes_.realEvaporation);
  snowEvaporation_ =
      cellGrid(std::string(catalogue::kSnowEvaporation.Name), s.snowEvaporation.fileName,
               s.snowEvaporation.writecode, 0.0, indexes_.snowEvaporation);
  // Corrected radiation and cloudiness are registered with write code 0 and fixed names rather
  // than section names.
  correctedRadiation_ = cellGrid(std::string(catalogue::kAspectCorrectedRadiation.Name),
                                 "correctedradiation", 0, 0.0, indexes_.correctedRadiation);
  cloudiness_ = cellGrid(std::string(catalogue::kCloudiness.Name),
                         std::string(catalogue::kCloudiness.Name), 0, 0.0, indexes_.cloudiness);
  // Unlike the other grids, the sunshine memory starts at SunshineMemory::Initial, not 0.
  sunshineMemory_ = cellGrid(std::string(catalogue::kSunshineMemory.Name),
                             std::string(catalogue::kSunshineMemory.Name), 0,
                             radiation::SunshineMemory::Initial, indexes_.sunshineMemory);

  // The soil and snow tables pass an empty header module; the radiation and cloudiness tables pass
  // FixedName.
  const auto statistic = [&](const StatisticsFile &file, int decimals, const char *title,
                             const char *headerModule) {
    return std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity, file, decimals,
                                             title, headerModule);
  };
  potentialEvaporationStatistics_ = statistic(s.potentialEvaporation.statistics,
                                              kStatisticsDecimals, "potential_evaporation", "");
  realEvaporationStatistics_ =
      statistic(s.realEvaporation.statistics, kStatisticsDecimals, "real_evaporation", "");
  snowEvaporationStatistics_ =
      statistic(s.snowEvaporation.statistics, kStatisticsDecimals, "snow_evaporation", "");
  correctedRadiationStatistics_ = statistic(s.correctedRadiation, kRadiationDecimals,
                                            "Global_Radiation_corrected_by_Exposition_", FixedName);
  cloudinessStatistics_ = statistic(s.cloudiness, kRadiationDecimals, "cloudiness", FixedName);
}

// --- Wiring ---------------------------------------------------------------------

void verdunstungsmodellklasse::SetRadiationCorrectionGrid(Grid *grid) {
  // A switched-off module ignores the wiring and keeps its pointer unset.
  if (FlowControl == 0)
    return;
  radiationCorrection_ = grid;
  // The measured radiation is then corrected in place for the modules after this one.
  if (grid != nullptr && radiation_ != nullptr)
    Declare().DeclaresRewrite(netRadiation_ ? catalogue::kNetRadiation
                                            : catalogue::kGlobalRadiation);
}

void verdunstungsmodellklasse::SetSnowStorage(Grid *grid) {
  // While snowStorage_ stays null, SnowEvaporationOnGlacier returns at once.
  if (FlowControl != 0)
    snowStorage_ = grid;
}

// EvaporateSnowOfCell asks this method whether the snow module evaporates the snow itself.
void verdunstungsmodellklasse::SetSnowMethod(int method) { snowMethod_ = method; }

void verdunstungsmodellklasse::SetSubstepCount(int count) { SubstepCount = count; }

void verdunstungsmodellklasse::ReadLakeParameters(std::string_view sectionName) {
  // Without a lake-code grid, lakes are switched off with an info line, and the control file is
  // never opened.
  if (Declare().ReadsIfPresent(catalogue::kLakeCodes) == nullptr) {
    Log->Entry(Concat("INFO: no LAKE-grid was found in ", ModuleName, "\n",
                      "Lake modelling is switched off for ", ModuleName, ".\n",
                      DiagnosticsLog::EndToken));
    return;
  }
  if (!OpenControlFile())
    ThrowFatal(*Log, LakeGridExitCode, "error opening " + ControlFileName);
  FindControlKey(sectionName, true);
  // The remaining lake values are read only when this flow control is non-zero after the spin-up
  // override.
  ReadControlValue(lake_.flowControl, "flow control parameter for ");
  // Spin-up runs never model open water.
  if (SpinUpSwitch != 0)
    lake_.flowControl = 0;
  if (lake_.flowControl != 0) {
    ReadControlValue(lake_.initializationMethod, "initialization method for ");
    ReadControlValue(lake_.albedo, "Albedo_OpenWater for ");
    ReadControlValue(lake_.roughnessLength, "z0_OpenWater for ");
    // The aerodynamic resistance takes ln(z / z0).
    ControlFile().RequireAbove0("z0_OpenWater", lake_.roughnessLength);
    ModuleContract contract = Declare();
    lakeCodes_ = &contract.Reads(catalogue::kLakeCodes);
    // Ponding is looked up first, then the top ponding grid. If neither exists, the lake codes are
    // dropped again before the fatal exit.
    ponding_ = contract.ReadsIfPresent(catalogue::kPondingStorage);
    if (ponding_ == nullptr)
      ponding_ = contract.ReadsIfPresent(catalogue::kPondingStorageTop);
    if (ponding_ == nullptr) {
      lakeCodes_ = nullptr;
      ThrowFatal(*Log, LakeGridExitCode,
                 Concat(kLakeRule, "!!!! ERROR !!!! \n\n",
                        "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                        "\nboth grids as well as the MAXPOND grid must be present.", "\n",
                        kLakeRule));
    }
    // Only initialization methods 1 and 2 are accepted; any other value stops the run.
    if (lake_.initializationMethod != 1 && lake_.initializationMethod != 2)
      ThrowFatal(*Log, LakeInitializationExitCode,
                 Concat(kLakeRule, "!!!! ERROR !!!! \n\n ", "Error in initialization method for ",
                        sectionName, ".\n",
                        "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, "
                        "DRAIN).\n",
                        "In either case, theta_soil will be set to saturated, if the cell is "
                        "marked as lake and POND is > 0.",
                        "\n", kLakeRule));
  }
  // The control file is closed whether or not lakes are switched on.
  if (!CloseControlFile())
    ThrowFatal(*Log, LakeCloseExitCode,
               Concat("error closing ", ControlFileName, "after reading initialization method for ",
                      sectionName));
}

// --- Log ---------------------------------------------------------------------------

void verdunstungsmodellklasse::LogStepLine(const char *label, long hour, long day, long month,
                                           long year) const {
  // Only steps that ProgressLineDue selects produce a line; the label is right-aligned in 20
  // characters.
  if (!ProgressLineDue(HourDivisor, hour, std::trunc(HoursToIntervalEnd)))
    return;
  std::ostringstream line;
  line << std::setw(20) << label << " " << day << "." << month << "." << year << " " << hour
       << ". h "
       << "(time of meteo data)" << DiagnosticsLog::EndToken;
  Log->Entry(line.str());
}

// --- Flush and release ---------------------------------------------------------------

void verdunstungsmodellklasse::FlushStatistics() {
  if (FlowControl == 0)
    return;
  // Tables that were never made, or were already released, are skipped.
  const auto flush = [](std::unique_ptr<ModuleStatistic> &table) {
    if (table)
      (*table)->FlushBuffer();
  };
  // RegisterGrids sizes the three per-layer vectors alike, so the potential-transpiration size
  // indexes all three.
  for (std::size_t k = 0; k < potentialTranspirationStatistics_.size(); ++k) {
    flush(potentialTranspirationStatistics_[k]);
    flush(potentialInterceptionStatistics_[k]);
    flush(realTranspirationStatistics_[k]);
  }
  flush(correctedRadiationStatistics_);
  flush(cloudinessStatistics_);
  flush(realEvaporationStatistics_);
  flush(potentialEvaporationStatistics_);
  flush(snowEvaporationStatistics_);
}

void verdunstungsmodellklasse::ReleaseStatistics() {
  // Each table is destroyed whether or not the run was initialised; only the final memory release
  // depends on Initialized.
  const auto release = [this](std::unique_ptr<ModuleStatistic> &table) {
    // A run whose set-up failed writes no final rows.
    if (table && Initialized != 0)
      (*table)->ReleaseMemory();
    table.reset();
  };
  for (auto *list : {&potentialTranspirationStatistics_, &realTranspirationStatistics_,
                     &potentialInterceptionStatistics_}) {
    for (auto &table : *list)
      release(table);
    // Emptying the vectors leaves FlushStatistics nothing to walk afterwards.
    list->clear();
  }
  release(potentialEvaporationStatistics_);
  release(realEvaporationStatistics_);
  release(snowEvaporationStatistics_);
  release(correctedRadiationStatistics_);
  release(cloudinessStatistics_);
}

void verdunstungsmodellklasse::ReleaseMemory() {
  ReleaseOnce([this] {
    if (FlowControl > 0) {
      ReleaseStatistics();
      // The registry entries point at grids held in ownGrids_, so they are released and the raw
      // pointers nulled before the grids themselves are destroyed.
      RegisteredEntries.ReleaseAll();
      potentialTranspiration_.clear();
      realTranspiration_.clear();
      potentialInterception_.clear();
      potentialEvaporation_ = realEvaporation_ = snowEvaporation_ = nullptr;
      // Nulling these also makes LeaveUnwantedGridsUnheld return early after the release.
      correctedRadiation_ = cloudiness_ = sunshineMemory_ = nullptr;
      ownGrids_.clear();
      statisticsCells_ = {};
    }
    // The wired pointers are reset even for a switched-off module, since the setters may have been
    // called on it.
    radiationCorrection_ = nullptr;
    snowStorage_ = nullptr;
  });
}

} // namespace tavro
