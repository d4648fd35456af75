// The construction plan of the modules; see module_build.h.
#include "module_build.h"

#include "kernel/diagnostics_log.h"
#include "module/state_file.h"
#include "raster/output/cell_work_grid.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace tavro {

void ThrowIfFailed(int error) {
  if (error != 0)
    throw error;
}

void ReportWrongModuleClass(DiagnosticsLog &log, const char *module) {
  log << "FATAL: the module factory made another class than " << module << "'s for its row"
      << "[end-entry]";
}

namespace {
constexpr const char *kLakeSection = "[lake_model]";

using Modules = ApplicationModules;

// Irrigation, groundwater and routing count their zones as soil water does.
ModuleSettings SoilZoneSettings(ModuleBuild &b, const char *name) {
  ModuleSettings s = b.Settings(name);
  b.Modules.SoilWater->CopyZoneTableTo(s);
  return s;
}

// The superposition's and the correction's regions of the set-up.
RegionTableRef Regions(const ModuleBuild &b) {
  RegionTableRef regions;
  if (b.SetUp.Regions != nullptr) {
    regions.CodeToRegion = &b.SetUp.Regions->CodeIndex;
    regions.Count = b.SetUp.Regions->Count;
    regions.MaxCode = b.SetUp.Regions->MaxCode;
  }
  return regions;
}

} // namespace

// --- Build: the operations of their own ----------------------------------------

void BuildTracers(ModuleBuild &b) {
  Modules &m = b.Modules;
  int error = 0;
  m.Tracers = b.Factory.MakeTracerDescription(error, b.Settings(tracer_ini_class::FixedName));
  ThrowIfFailed(error);
  b.TracerCount = m.Tracers->GetTracerCount();
  b.TracerTable = m.Tracers->GetTracerInfo();
  m.Tracers->SetInitialized(1);
}

void BuildSuperposition(ModuleBuild &b) {
  b.Modules.Superposition =
      b.Factory.MakeRegionalSuperposition(b.Settings(RegionalSuperposition::FixedName), Regions(b));
}

void BuildPrecipitationCorrection(ModuleBuild &b) {
  Modules &m = b.Modules;
  int error = 0;
  std::vector<meteointerpol *> variables;
  for (auto &variable : m.Interpolators)
    variables.push_back(variable.get());
  m.PrecipitationCorrection = b.Factory.MakePrecipitationCorrection(
      error, b.Settings(precicorrclass::FixedName), variables, b.MeteoNames, Regions(b).Count);
  ThrowIfFailed(error);
  b.Memory.Mark(precicorrclass::FixedName);
}

void BuildSoilWater(ModuleBuild &b) {
  Modules &m = b.Modules;
  // The settings of this module and of every later one carry the sub-steps.
  b.SubstepCount = b.SetUp.SubstepCount;
  int error = 0;
  m.SoilWater = b.Factory.MakeSoilWater(error, b.Settings(unsatzonmodellklasse::FixedName),
                                        b.SetUp.Irrigation, b.SubstepCount);
  ThrowIfFailed(error);
  b.Memory.Mark(unsatzonmodellklasse::FixedName);
  m.SoilWater->ComputeMaxPumping();
  m.SoilWater->SelectWaterInput(b.InterceptionFirst);
  if (b.CellWork.Active())
    m.SoilWater->SetCellWork(&b.CellWork.Counts());
  m.SoilWater->SetDumpOptions(b.Dump.DumpMode, b.Dump.CloseAfterDump, b.Dump.RepairAfterDump);
}

void BuildSurfaceRouting(ModuleBuild &b) {
  int error = 0;
  b.Modules.SurfaceRouting = b.Factory.MakeSurfaceRouting(
      error, b.Settings(surfaceroutingclass::FixedName), b.SubstepCount);
  ThrowIfFailed(error);
  b.Memory.Mark(surfaceroutingclass::FixedName);
}

void BuildIrrigation(ModuleBuild &b) {
  int error = 0;
  b.Modules.Irrigation = b.Factory.MakeIrrigation(
      error, SoilZoneSettings(b, irrigationclass::FixedName), b.SetUp.Irrigation);
  ThrowIfFailed(error);
  b.Memory.Mark(irrigationclass::FixedName);
}

void BuildGroundwater(ModuleBuild &b) {
  int error = 0;
  b.Modules.Groundwater = b.Factory.MakeGroundwater(
      error, SoilZoneSettings(b, gwflowclass::FixedName), b.SetUp.Irrigation, b.SubstepCount);
  ThrowIfFailed(error);
  b.Memory.Mark(gwflowclass::FixedName);
}

void BuildRouting(ModuleBuild &b) {
  Modules &m = b.Modules;
  int error = 0;
  ModuleSettings routingSettings = SoilZoneSettings(b, abflussmodellklasse::FixedName);
  routingSettings.EndDate = b.SetUp.Start; // routing starts from the start of the period
  m.Routing = b.Factory.MakeRouting(error, routingSettings, b.TracerCount, b.TracerTable,
                                    m.SoilWater->GetStateReadMode());
  ThrowIfFailed(error);
  b.Memory.Mark(abflussmodellklasse::FixedName);
}

void BuildSpecialOutput(ModuleBuild &b) {
  int error = 0;
  // The section is optional; the module itself says when it is missing.
  b.Modules.SpecialOutput =
      b.Factory.MakeSpecialOutput(error, b.Settings(SpecialOutputClass::FixedName), b.SubstepCount);
  ThrowIfFailed(error);
}

namespace {

// --- Connect: getters of the modules built before to setters -----------------

// Tells the precipitation correction how its grid is renewed and logs where
// it corrects.
void AnnouncePrecipitationCorrection(ModuleBuild &b) {
  Modules &m = b.Modules;
  precicorrclass &correction = *m.PrecipitationCorrection;
  if (m.Superposition->IsActive() != 0) {
    correction.SetGridRenewedEveryStep(
        m.Superposition->ComputesGrid(correction.PrecipitationGridIndex()));
    return;
  }
  if (correction.CorrectsGridInsteadOfStations())
    b.Log << "INFO: precipitation correction: temperature, wind speed or precipitation exists "
             "only as a grid (or is read from grids), so the grid \"precipitation\" is "
             "corrected after the interpolation instead of the station values"
          << "[end-entry]";
}

void ConnectPrecipitationCorrection(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.PrecipitationCorrection->SetMaxElevation(m.Setup->GetMaxElevation());
  AnnouncePrecipitationCorrection(b);
  m.PrecipitationCorrection->SetInitialized(1);
}

// The order of snow and interception follows the interception's method.
void ReadInterceptionOrder(ModuleBuild &b) {
  b.InterceptionMethod = b.Modules.Interception->GetMethod();
  b.InterceptionFirst = b.InterceptionMethod > 10;
}

void MarkRadiationCorrectionInitialized(ModuleBuild &b) {
  b.Modules.RadiationCorrection->SetInitialized(1);
}

void ConnectEvapotranspirationToRadiation(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.Evapotranspiration->SetRadiationCorrectionGrid(
      m.RadiationCorrection->GetRadiationCorrectionGrid());
}

void ConnectSnowToRadiation(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.Snow->SetRadiationCorrectionGrid(m.RadiationCorrection->GetRadiationCorrectionGrid());
}

// The modules built so far and the spin-up units were the last to read
// set-up grids over the whole raster on rank 0 (the later ones read the
// grids that stay whole), unless the snow module works on the whole
// raster there: rank 0 cuts the others to its strip before the remaining
// modules take their memory.
void CutSetUpGridsToStrips(ModuleBuild &b) {
  Modules &m = b.Modules;
  if (!m.Snow->WholeRaster())
    m.Setup->CutSetUpGridsToStrips();
  else
    m.Setup->GatherStripReadGridsOnRoot();
}

// The soil water's ponding was the last to read the slope over the whole
// raster on rank 0 (it gathers it there): rank 0 cuts it to its strip before
// the surface routing and the groundwater take their memory.
void CutSoilSetUpGridsToStrips(ModuleBuild &b) {
  Modules &m = b.Modules;
  if (!m.Snow->WholeRaster())
    m.Setup->CutSoilSetUpGridsToStrips();
}

void ConnectEvapotranspirationToSnow(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.Evapotranspiration->SetSnowStorage(m.Snow->GetSnowStorage());
  m.Evapotranspiration->SetSnowMethod(m.Snow->GetMethod());
  m.Evapotranspiration->SetInitialized(1);
}

void SelectSnowWaterInput(ModuleBuild &b) { b.Modules.Snow->SelectWaterInput(b.InterceptionFirst); }

void SelectSiltingUpWaterInput(ModuleBuild &b) {
  b.Modules.SiltingUp->SelectWaterInput(b.InterceptionFirst);
}

void ReadEvapotranspirationLakeParameters(ModuleBuild &b) {
  b.Modules.Evapotranspiration->ReadLakeParameters(kLakeSection);
}

void ReadSnowLakeParameters(ModuleBuild &b) { b.Modules.Snow->ReadLakeParameters(kLakeSection); }

// The soil water builds its flow-time zones in its tracer set-up below and
// builds them for surface routing's hand-over when that module is on (the
// module's own test, as every call of its wiring).
void ConnectSoilWaterToSurfaceRouting(ModuleBuild &b) {
  Modules &m = b.Modules;
  if (m.SurfaceRouting->IsOn())
    m.SoilWater->SetSurfaceRoutingActive(1);
}

void ConnectEvapotranspirationToSubsteps(ModuleBuild &b) {
  b.Modules.Evapotranspiration->SetSubstepCount(b.SubstepCount);
}

void ConnectSoilWaterToGroundwater(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.SoilWater->SetGroundwaterCoupling(m.Groundwater->IsActive() != 0 ? 1 : 0);
  m.SoilWater->SetGroundwaterTracersRead(m.Groundwater->IsActive() != 0 &&
                                         m.Groundwater->GridReadParameter == 1);
}

// The runoff of the soil water reaches the routing through the surface
// routing when that is on.
void ConnectRunoff(ModuleBuild &b) {
  Modules &m = b.Modules;
  const bool surfaceActive = m.SurfaceRouting->IsOn();
  const bool routingActive = m.Routing->IsOn();
  if (surfaceActive) {
    m.SurfaceRouting->SetQBb(m.SoilWater->GetQBb());
    m.SurfaceRouting->SetKelsqd(m.SoilWater->GetKelsqd());
    m.SurfaceRouting->SetKelsqi(m.SoilWater->GetKelsqi());
    if (routingActive)
      m.Routing->SetQg(m.SurfaceRouting->GetQg());
  } else if (routingActive) {
    m.Routing->SetQg(m.SoilWater->GetQg());
  }
}

// The routing is wired by one test of "on" (any flow control parameter but
// 0 routes), the same on every process: rank 0 routes what it is handed, the
// others return from the calls that are rank 0's and take part in the
// exchanges.
void ConnectRouting(ModuleBuild &b) {
  Modules &m = b.Modules;
  // Every process takes part in the lake-cell exchange.
  m.Routing->InitLakeModel(b.InterceptionFirst);
  if (!m.Routing->IsOn())
    return;
  m.Routing->InitializeDischarges();
  m.Routing->SetIrrigationAmounts(m.Irrigation->GetIrrigationAmounts());
  m.Groundwater->SetRiverflowTable(m.SoilWater->GetRiverflowTable());
  // Every process books its river cells' exchange in its own table.
  m.Routing->SetRiverflowTable(m.SoilWater->GetRiverflowTable());
}

void ConnectIrrigation(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.Irrigation->SetRiverflowTable(m.SoilWater->GetRiverflowTable());
  m.Irrigation->SetQg(m.SoilWater->GetQg());
  m.Irrigation->LinkSoilTracerGrids();
  m.Irrigation->SetMaxIrrig(m.Routing->GetMaxIrrig(), m.Routing->GetMaxIrrigFromReservoirs());
  m.Irrigation->SetRoutingTarget(m.Routing->GetRoutingTarget());
  m.Irrigation->SetAbfrel(m.Routing->GetAbfrel());
}

void ConnectGroundwater(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.Groundwater->SetQg(m.SoilWater->GetQg());
  m.Groundwater->SetInitialized(1);
}

void ConnectSnow(ModuleBuild &b) {
  Modules &m = b.Modules;
  if (m.Snow->IsActive() != 0)
    m.Snow->SetQg(m.SoilWater->GetQg());
}

// Every module is built: rank 0 keeps only its strip of the set-up grids
// their construction read whole, unless the snow module works on the
// whole raster there in every step.
void ConnectSetup(ModuleBuild &b) {
  Modules &m = b.Modules;
  m.Setup->LinkExternalGrids(b.Statistics, b.StatisticsCapacity);
  if (!m.Snow->WholeRaster())
    m.Setup->CutModuleSetUpGridsToStrips();
}

// --- State: read back once the module is connected ------------------------------

// Where the state is read from: the soil water's state file and read switch.
StateSource StateSourceOf(const Modules &m) {
  const unsatzonmodellklasse &soil = *m.SoilWater;
  return StateSource{.FileName = soil.GetStorageFileName(),
                     .ReadMode = soil.GetStateReadMode(),
                     .Continues = soil.IsActive() != 0 && soil.GetReadGrids() == 1,
                     .ReadsStateFile = soil.Config.ReadsState(),
                     .MayContinue = soil.IsActive() != 0 && soil.GetReadGrids() >= 1 &&
                                    soil.GetReadGrids() <= 3};
}

// Whether the module is marked initialised after its state is read (its
// WriteState writes only then): never (marked before), always, or when it
// is on.
enum class Marks { None, Always, WhenActive };

template <auto Member, Marks Mark> void ReadStateOf(ModuleBuild &b) {
  using Held = std::remove_cvref_t<decltype(b.Modules.*Member)>;
  if constexpr (!std::is_same_v<Held, Variables>) {
    if constexpr (std::is_base_of_v<teilmodellklasse, typename Held::element_type>) {
      auto &module = b.Modules.*Member;
      if (!module)
        return;
      module->ReadState(StateSourceOf(b.Modules));
      if (Mark == Marks::Always || (Mark == Marks::WhenActive && module->IsActive() != 0))
        module->SetInitialized(1);
    }
  }
}

// --- Tracer grids ---------------------------------------------------------------

template <auto Member, bool MarkInitialized> void InitTracerGrids(ModuleBuild &b) {
  teilmodellklasse &module = *(b.Modules.*Member);
  int error = 0;
  module.InitTracerGrids(error, b.TracerCount, b.TracerTable, b.Statistics, b.StatisticsCapacity);
  ThrowIfFailed(error);
  if (MarkInitialized)
    module.SetInitialized(1);
}

using enum ModuleId;
using enum BuildStage;

// A call of the plan, made once the module After is built.
struct PlannedCall {
  ModuleId After;
  BuildStage Stage;
  ModuleId Module; // the module it acts on
  void (*Run)(ModuleBuild &);
};

// Each module is connected once the modules it takes from are built; the
// tracer grids are set up once every module that holds them is built and
// before the routing, which takes the tracer description at construction.
// A module's state is read back (ReadState) once it is connected, where the
// calls that follow need it read; a module with a state that this plan does
// not place reads it once every module is built (BuildPlan).
constexpr PlannedCall kBuildPlan[] = {
    {PrecipitationCorrection, Connect, PrecipitationCorrection, &ConnectPrecipitationCorrection},
    {RadiationCorrection, Connect, RadiationCorrection, &MarkRadiationCorrectionInitialized},
    {Evapotranspiration, Connect, Evapotranspiration, &ConnectEvapotranspirationToRadiation},
    {Snow, Connect, Snow, &ConnectSnowToRadiation},
    {Snow, Connect, Setup, &CutSetUpGridsToStrips},
    {Snow, Connect, Evapotranspiration, &ConnectEvapotranspirationToSnow},
    {Interception, Connect, Interception, &ReadInterceptionOrder},
    {Interception, Connect, Snow, &SelectSnowWaterInput},
    {SiltingUp, Connect, SiltingUp, &SelectSiltingUpWaterInput},
    {SoilWater, Connect, Setup, &CutSoilSetUpGridsToStrips},
    {SoilWater, Connect, Evapotranspiration, &ReadEvapotranspirationLakeParameters},
    {SoilWater, Connect, Snow, &ReadSnowLakeParameters},
    {SoilWater, ReadState, RadiationCorrection,
     &ReadStateOf<&Modules::RadiationCorrection, Marks::None>},
    {SurfaceRouting, Connect, SoilWater, &ConnectSoilWaterToSurfaceRouting},
    {Groundwater, Connect, Evapotranspiration, &ConnectEvapotranspirationToSubsteps},
    {Groundwater, Connect, SoilWater, &ConnectSoilWaterToGroundwater},
    {Groundwater, TracerGrids, Irrigation, &InitTracerGrids<&Modules::Irrigation, false>},
    {Groundwater, TracerGrids, Snow, &InitTracerGrids<&Modules::Snow, false>},
    {Groundwater, TracerGrids, Interception, &InitTracerGrids<&Modules::Interception, true>},
    {Groundwater, TracerGrids, SiltingUp, &InitTracerGrids<&Modules::SiltingUp, true>},
    {Groundwater, TracerGrids, Groundwater, &InitTracerGrids<&Modules::Groundwater, false>},
    {Groundwater, TracerGrids, SoilWater, &InitTracerGrids<&Modules::SoilWater, false>},
    {Groundwater, ReadState, SoilWater, &ReadStateOf<&Modules::SoilWater, Marks::Always>},
    {Groundwater, TracerGrids, SurfaceRouting, &InitTracerGrids<&Modules::SurfaceRouting, false>},
    {Groundwater, ReadState, SurfaceRouting, &ReadStateOf<&Modules::SurfaceRouting, Marks::Always>},
    {Routing, Connect, Routing, &ConnectRunoff},
    {Routing, Connect, Routing, &ConnectRouting},
    {Routing, ReadState, Routing, &ReadStateOf<&Modules::Routing, Marks::WhenActive>},
    {Routing, Connect, Irrigation, &ConnectIrrigation},
    {Routing, ReadState, Irrigation, &ReadStateOf<&Modules::Irrigation, Marks::Always>},
    {Routing, Connect, Groundwater, &ConnectGroundwater},
    {Routing, Connect, Snow, &ConnectSnow},
    {Routing, ReadState, Snow, &ReadStateOf<&Modules::Snow, Marks::WhenActive>},
    {SpecialOutput, Connect, Setup, &ConnectSetup},
};

// Every row's state read back and its module then marked initialised, for
// the rows whose state the plan does not place (by id).
constexpr std::array kReadStateThenMark{
#define TAVRO_READ_STATE(Id, Holder, Parts, Own) &ReadStateOf<&Modules::Id, Marks::Always>,
    TAVRO_MODULES(TAVRO_READ_STATE)
#undef TAVRO_READ_STATE
};

bool PlanReadsStateOf(ModuleId id) {
  return std::ranges::any_of(kBuildPlan, [id](const PlannedCall &call) {
    return call.Stage == ReadState && call.Module == id;
  });
}

} // namespace

std::vector<BuildCall> BuildPlan() {
  std::vector<BuildCall> calls;
  for (const ModuleEntry &row : ModuleTable()) {
    if (row.Build == nullptr)
      continue;
    calls.push_back({Build, row.Id, row.Build});
    for (const PlannedCall &call : kBuildPlan)
      if (call.After == row.Id)
        calls.push_back({call.Stage, call.Module, call.Run});
  }
  for (const ModuleEntry &row : ModuleTable())
    if (Has(row.Parts, Part::State) && !PlanReadsStateOf(row.Id))
      calls.push_back({ReadState, row.Id, kReadStateThenMark[static_cast<std::size_t>(row.Id)]});
  return calls;
}

void BuildModules(ModuleBuild &build) {
  for (const BuildCall &call : BuildPlan()) {
    call.Run(build);
    if (call.Stage == BuildStage::Build && build.HoldCatchmentCells)
      build.HoldCatchmentCells();
  }
}

} // namespace tavro
