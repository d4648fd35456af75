// Snow module: construction from "[snow_model]", the wiring operations, the
// seasonal factors, the tracer set-up and the release.
#include "landsurface/snow_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/tracer_info.h"
#include "landsurface/snow/snow_formulas.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/tracer_grid_names.h"
#include "module/catalogue/water_input.h"
#include "module/module_construction.h"
#include "raster/output/zonal_statistic.h"
#include "tables/multilayer_landuse.h"

namespace tavro {
namespace {

// The model calendar's day of the year (February always 28 days).
int DayOfYear(const std::array<int, 14> &daysPerMonth, long day, long month) {
  // The days of the preceding months are added to the day, reading daysPerMonth at indices 1 to
  // 12, and months beyond 12 add nothing more. With 31 and 28 days in the first two months, day 5
  // of March gives 64.
  long d = day;
  for (long m = 1; m < month && m <= 12; ++m)
    d += daysPerMonth[static_cast<std::size_t>(m)];
  return static_cast<int>(d);
}

} // namespace

// A function-try-block: any exception from construction is stored by StoreConstructionFailure in
// error. The module's rows start as this process's rows; ReadSection may widen them on rank 0. An
// inactive module (FlowControl 0) closes its section and returns with configured_ still false, so
// the getters below return null or 0.
schneemodellklasse::schneemodellklasse(int &error, const ModuleSettings &settings) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)) {
  moduleFirstRow_ = FirstRow;
  moduleLastRow_ = LastRow;
  if (FlowControl == 0) {
    CloseModuleSection(*this);
    return;
  }
  // The section is read before the statistics and the checks because they take their tables and
  // thresholds from section_.
  BeginConstruction();
  ReadSection();
  CreateStatistics();
  FindInputs();
  RegisterGrids();
  RegisterGlacierGrids();
  CheckThresholds();
  DeclareData(settings);
  // Initialized stays 0 until SetQg sets it to 1, and WriteState writes the storage only after
  // that.
  Initialized = 0;
  // With the spin-up switch set, the response-unit grids are declared as reads here unless an
  // earlier step already found them.
  if (SpinUpSwitch != 0 && unitGrid_ == nullptr) {
    ModuleContract contract = Declare();
    unitGrid_ = &contract.Reads(catalogue::kHydrologicResponseUnits);
    masterGrid_ = &contract.Reads(catalogue::kMasterHydrologicResponseUnits);
  }
  // Set last, so a construction that throws leaves the module unconfigured.
  configured_ = true;
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

schneemodellklasse::~schneemodellklasse() = default;

// What the module produces for others in grids it does not register: its own
// grids are declared as it registers them, its reads where it makes them.
// Dynamic glaciers produce the fraction and codes that the set-up registers
// from the grid list, at the yearly update.
void schneemodellklasse::DeclareData(const ModuleSettings &settings) {
  // The settings' contract is stored before Declare is used. The four glacier grids are declared
  // as writes only when glacier codes exist.
  contract_ = settings.Contract;
  ModuleContract contract = Declare();
  if (glacierCodes_ == nullptr)
    return;
  for (const catalogue::GridEntry *entry :
       {&catalogue::kGlacierizedCells, &catalogue::kGlacierCodes, &catalogue::kGlacierizedCellsOld,
        &catalogue::kGlacierMassBalance})
    contract.DeclaresWrite(*entry);
}

void schneemodellklasse::BeginConstruction() {
  Log->Entry(
      Concat("file snowmod, compiled at ", __DATE__, ", ", __TIME__, DiagnosticsLog::EndToken));
  if (Registry == nullptr)
    ThrowFatal(*Log, GridRegistry::RegistryExitCode,
               Concat("module ", ModuleName, " was built without a grid registry"));
  ModuleContract contract = Declare();
  elevation_ = contract.ReadsIfPresent(catalogue::kElevationModel);
  RankZones(subbasinGrid_, subbasinTable_, subbasinIndex_, subbasinCount_, maxSubbasinCode_);
  MPIRegions = contract.ReadsIfPresent(catalogue::kMpiRegions);
  MPIHelper = contract.ReadsIfPresent(catalogue::kMpiHelper);
  // The layer count comes from the first multilayer land-use record, with 1 when there is no table
  // or the record says less than 1. The extra slot makes landuseLayers_ indexable from 1.
  const int layers = MultilayerTable != nullptr && MultilayerTable->Count() >= 1
                         ? (*MultilayerTable)[1].LayerCount
                         : 1;
  landuseLayers_.assign(static_cast<std::size_t>(layers < 1 ? 1 : layers) + 1, nullptr);
}

void schneemodellklasse::ReadSection() {
  section_ = ReadSnowSection(*this);
  GridReadParameter = section_.ReadGrid;
  // Any method with snow slides needs the whole raster on rank 0, and this is fixed before the
  // control file is closed.
  if (snow::HasSlides(section_.Pack.Method))
    KeepWholeRasterOnRankZero();
  if (!CloseControlFile())
    ThrowFatal(*Log, CloseErrorExitCode, "cannot close " + ControlFileName);
}

// Every process knows that rank 0 holds the whole raster: the set-up's
// gathers and cuts that follow from the flag are collectives, so the flag
// must not differ between processes; only the rows do.
void schneemodellklasse::KeepWholeRasterOnRankZero() {
  wholeRaster_ = true;
  // Only rank 0 widens its rows to 1..NRows; other ranks keep the rows set in the constructor.
  if (MPIRank == 0) {
    moduleFirstRow_ = 1;
    moduleLastRow_ = NRows;
  }
}

void schneemodellklasse::CreateStatistics() {
  const SnowSection &s = section_;
  const auto add = [&](const char *title, const StatisticsFile &file, int decimals,
                       const Grid *values) {
    // Each feed pairs a table with the grid it samples. The outflow tables use 4 decimals and the
    // others 3. The energy-balance and slide tables are created only for those methods.
    statistics_.push_back({std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity,
                                                             file, decimals, title, ModuleName),
                           values});
  };
  add("snow_melt_(effective_outflow_from_snow_cover)___", s.OutflowTable, 4, &outflow_.grid);
  add("snow_melt_only(effective_outflow_from_snow_cover)___", s.MeltOutflowTable, 4,
      &meltOutflow_.grid);
  add("snow_storage_in_mm___", s.StorageTable, 3, &total_.grid);
  add("snow_days____", s.SnowDaysTable, 3, &daysSnow_.grid);
  add("snow_age____", s.SnowAgeTable, 3, &snowAge_.grid);
  add("p_snow____", s.SnowTable, 3, &snowFraction_.grid);
  add("p_rain____", s.RainTable, 3, &rainFraction_.grid);
  add("albedo____", s.AlbedoTable, 3, nullptr); // the shared albedo, found later
  if (snow::IsEnergyBalance(s.Pack.Method)) {
    add("snowtemp____", s.SnowTemperatureTable, 3, &snowTemp_.grid);
    add("surftemp____", s.SurfaceTemperatureTable, 3, &surfTemp_.grid);
  }
  if (snow::HasSlides(s.Pack.Method)) {
    add("input_mass____", s.InputMassTable, 3, &inputMass_.grid);
    add("mobile_mass____", s.MobileMassTable, 3, &mobileMass_.grid);
    add("deposition____", s.DepositionTable, 3, &deposition_.grid);
  }
}

void schneemodellklasse::CheckThresholds() {
  snow::SnowParameters &p = section_.Pack;
  // When T0 > T0R, the conflict is logged as an error and T0R is raised to T0 so that the run can
  // continue; equal thresholds pass without a message.
  if (!(p.T0 > p.T0R))
    return;
  const std::string dashes(71, '-');
  Log->Entry(Concat("ERROR: \n", dashes, "\n",
                    "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow "
                    "melt)  \n",
                    "   because these thresholds are contradicting each other, T0R was set to "
                    "T0!                    \n",
                    dashes, DiagnosticsLog::EndToken));
  p.T0R = p.T0;
}

// --- Wiring ------------------------------------------------------------------------

void schneemodellklasse::SetRadiationCorrectionGrid(Grid *grid) {
  // An inactive module ignores the grid, which leaves radiationCorrection_ unchanged.
  if (FlowControl != 0)
    radiationCorrection_ = grid;
}

Grid *schneemodellklasse::GetSnowStorage() { return configured_ ? &solid_.grid : nullptr; }

// Besides storing the runoff arrays, this marks the module initialized, which enables the state
// output.
void schneemodellklasse::SetQg(SubbasinRunoffArrays *qg) {
  if (FlowControl == 0)
    return;
  qg_ = qg;
  Initialized = 1;
}

int schneemodellklasse::GetMethod() const { return FlowControl != 0 ? section_.Pack.Method : 0; }

void schneemodellklasse::SelectWaterInput(bool interceptionFirst) {
  if (FlowControl == 0)
    return;
  waterFromInterception_ = interceptionFirst;
  // The flag is updated on every call, but the input slot is chosen only once, at the first call
  // after configuration.
  if (!configured_ || waterInput_ != nullptr)
    return;
  ModuleContract contract = Declare();
  const GridEntry &input =
      catalogue::ReadsWaterInputSlot(contract, catalogue::WaterReceiver::Snow, interceptionFirst);
  waterInput_ = input.Data;
  // A slot that exists but holds no grid is fatal.
  if (waterInput_ == nullptr)
    ThrowFatal(*Log, GridRegistry::NotFoundExitCode,
               Concat(input.Identifier, " holds no grid; it is the water input of ", ModuleName));
}

// --- Seasonal factors ----------------------------------------------------------------

double schneemodellklasse::SeasonalMeltFactor(long day, long month) const {
  return snow::SeasonalFactor(section_.RMFMIN, section_.RMFMAX,
                              DayOfYear(DaysPerMonth, day, month));
}

double schneemodellklasse::SeasonalIceRadiationFactor(long day, long month) const {
  return snow::SeasonalFactor(aiceMin_, aiceMax_, DayOfYear(DaysPerMonth, day, month));
}

double schneemodellklasse::SeasonalSnowRadiationFactor(long day, long month) const {
  return snow::SeasonalFactor(asnowMin_, asnowMax_, DayOfYear(DaysPerMonth, day, month));
}

double schneemodellklasse::SaturationVapourPressureIce(double temperature) const {
  return snow::SaturationVapourPressureIce(temperature);
}

// --- Tracers -------------------------------------------------------------------------

void schneemodellklasse::InitTracerGrids(int &error, int tracerCount,
                                         OneBasedArray<TracerInfo> *info,
                                         StatisticsRegistry *registry, int capacity) {
  // error is reset first. A failure of the base set-up is thrown as its int code instead of being
  // returned.
  error = 0;
  if (!configured_)
    return;
  teilmodellklasse::InitTracerGrids(error, tracerCount, info, registry, capacity);
  if (error != 0)
    throw error;
  // Sized TracerCount + 1 so that tracers are indexed from 1.
  tracerInputs_.assign(static_cast<std::size_t>(TracerCount) + 1, nullptr);
  ModuleContract contract = Declare();
  for (int n = 1; n <= TracerCount; ++n) {
    const std::string irrigation = catalogue::TracerFluxName(n, catalogue::kTracersOfIrrigation);
    const std::string input = catalogue::TracerFluxName(n, catalogue::kTracersOfInput);
    // The first registered of the tracer's irrigation flux, its input flux or the no-tracer grid;
    // a slot without a grid is fatal.
    const GridEntry &entry = contract.ReadsFirstRegistrySlotOf(
        std::array<std::string_view, 3>{irrigation, input, catalogue::kNoTracerGrid});
    tracerInputs_[static_cast<std::size_t>(n)] = entry.Data;
    if (entry.Data == nullptr)
      ThrowFatal(*Log, GridRegistry::NotFoundExitCode,
                 Concat(entry.Identifier,
                        " holds no grid; it is the input "
                        "concentration of tracer ",
                        n, " of ", ModuleName));
  }
}

void schneemodellklasse::FinishTracerGrids() {
  // The input list is cleared even for an inactive module, whose base tracer data is left
  // untouched.
  tracerInputs_.clear();
  if (FlowControl != 0)
    teilmodellklasse::FinishTracerGrids();
}

// --- End of the run ------------------------------------------------------------------

void schneemodellklasse::FlushStatistics() {
  for (StatisticFeed &feed : statistics_)
    feed.Table().FlushBuffer();
  for (ModuleStatistic *table : GlacierTables())
    (**table).FlushBuffer();
  FlushTracerStatistics();
}

void schneemodellklasse::WriteState(StateFileProgress & /*file*/) {
  // Always appended (opening for appending creates a file no earlier
  // section started).
  WriteStateOnce([this] {
    // Storage is written only when the module is configured and SetQg has run.
    if (configured_ && Initialized == 1)
      WriteStorage(true);
  });
}

void schneemodellklasse::ReleaseMemory() {
  // The statistics tables are released before the grids they sample. The registry entries are
  // released before the owned grids are emptied, so no entry is left pointing at a released grid.
  ReleaseOnce([this] {
    for (StatisticFeed &feed : statistics_)
      feed.Table().ReleaseMemory();
    statistics_.clear();
    for (ModuleStatistic *table : GlacierTables())
      (**table).ReleaseMemory();
    for (auto *table : {&firnMeltTable_, &iceMeltTable_, &snowMeltTable_, &totalMeltTable_,
                        &snowWithoutGlaciersTable_, &firnTable_, &massBalanceTable_,
                        &massBalanceGlacierTable_, &thawDepthTable_})
      table->reset();
    statisticsCells_ = {};
    glacierCells_.clear();
    glaciers_.reset();
    RegisteredEntries.ReleaseAll();
    for (OwnedGrid *owned : {&solid_,
                             &liquid_,
                             &total_,
                             &daysSnow_,
                             &snowAge_,
                             &snowTemp_,
                             &surfTemp_,
                             &capacity_,
                             &orderRow_,
                             &orderCol_,
                             &inputMass_,
                             &mobileMass_,
                             &deposition_,
                             &snowFraction_,
                             &rainFraction_,
                             &outflow_,
                             &meltOutflow_,
                             &firnMelt_,
                             &iceMelt_,
                             &firnTotal_,
                             &massBalance_,
                             &oldMassBalance_,
                             &solidOnGlacier_,
                             &liquidOnGlacier_,
                             &totalOnGlacier_,
                             &surfTempOnGlacier_,
                             &snowTempOnGlacier_,
                             &fractionOld_,
                             &codesOld_,
                             &meltOnGlacier_,
                             &evaporationOnGlacier_,
                             &snowFreeDaysOwned_,
                             &snowCoverDaysOwned_}) {
      // Each owned grid becomes an empty Grid with registry index 0.
      owned->grid = Grid();
      owned->index = 0;
    }
    firnStack_ = Stack();
    glacierGrid_ = glacierCodes_ = nullptr;
    snowFreeDays_ = snowCoverDays_ = thawDepth_ = rootDepth1_ = nullptr;
    // After release, GetSnowStorage returns null and the wiring pointers are cleared.
    configured_ = false;
    radiationCorrection_ = nullptr;
    waterInput_ = nullptr;
    qg_ = nullptr;
  });
}

} // namespace tavro
