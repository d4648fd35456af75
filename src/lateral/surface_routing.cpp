// Surface routing: construction (section, input grids, the registered grids
// and stacks, plan curvature, statistics tables), wiring setters and release.
#include "lateral/surface_routing.h"

#include "kernel/checked_integer.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "lateral/strip_plan_curvature.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/grid_demand.h"
#include "module/module_construction.h"
#include "module/state_file.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "tables/multilayer_landuse.h"

#include <cstdio>
#include <limits>
#include <string_view>

namespace tavro {
namespace {

// The name the construction log entry gives for this source file.
constexpr const char *kSourceName = "surfrout";

} // namespace

// Any exception thrown during construction is caught below and turned into the error code, so the
// caller never sees it. The order of steps matters: CheckLandUseLayers reads the land-use layers
// that LinkInputGrids declares. RegisterGrids needs the halo bounds and the stack file names and
// writecodes from the section. BuildPasses runs last, once every grid pointer is set. Initialized
// becomes 1 only after all of these succeed.
surfaceroutingclass::surfaceroutingclass(int &error, const ModuleSettings &settings,
                                         int substepCount) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName, substepCount)) {
  // With the module off, the section is closed unread, no grid is declared and Initialized stays
  // 0.
  if (FlowControl == 0) {
    CloseModuleSection(*this);
    return;
  }
  // The registered decomposition grids, when there, for a module that has none yet.
  if (const Grid *regions = Declare().ReadsIfPresent(catalogue::kMpiRegions); MPIRegions == nullptr)
    MPIRegions = regions;
  // As with the regions grid, the registered helper grid is taken only when the module has none of
  // its own.
  if (const Grid *helper = Declare().ReadsIfPresent(catalogue::kMpiHelper); MPIHelper == nullptr)
    MPIHelper = helper;
  Log->Entry(Concat("file ", kSourceName, ", compiled at ", __DATE__, ", ", __TIME__,
                    DiagnosticsLog::EndToken));
  // This leaves the module in the same state as the FlowControl 0 case, apart from the grids
  // already looked up above.
  if (SpinUpSwitch != 0) {
    // Lateral flow between the cells of a response unit has no meaning.
    CloseModuleSection(*this);
    FlowControl = 0;
    return;
  }
  // Dynamic glacier grids are refused outright, ending the run.
  if (catalogue::HasDynamicGlacierGrids(Declare(), true))
    ThrowFatal(*Log, GlacierExitCode,
               "error: Surface routing module cannot be used when glacier model is active. "
               "Remove grids for glacier codes and glaciated cell fractions from the grid list");
  // The halo is one row beyond the strip on each side, clamped to rows 1..NRows. With 200 rows,
  // strip 1-50 gets halo rows 1-51 and strip 51-100 gets rows 50-101.
  haloFirst_ = FirstRow > 1 ? FirstRow - 1 : FirstRow;
  haloLast_ = LastRow < NRows ? LastRow + 1 : LastRow;
  // Zone and elevation are declared with their neighbours, so their halo rows are filled too.
  LinkInputGrids();
  ReadSection();
  CloseModuleSection(*this);
  // This check is collective (AllReduce), so every process that reaches it fails together or not
  // at all.
  CheckLandUseLayers();
  RegisterGrids();
  CreateStatistics();
  ModuleContract contract = Declare();
  DirectFlow = &contract.Rewrites(catalogue::kDirectFlow);
  Interflow = &contract.Reads(catalogue::kInterflow);
  RiverDepth = &contract.Reads(catalogue::kRiverDepth);
  RiverWidth = &contract.Reads(catalogue::kRiverWidth);
  contract.Reads(catalogue::kRiverLinks);
  FlowTimes = contract.ReadsIfPresent(catalogue::kFlowTimes);
  // The passes take the grid pointers set above, so nothing may be declared or registered after
  // this call.
  BuildPasses();
  Initialized = 1;
} catch (...) {
  // Records the failure into error under the module's name in place of rethrowing.
  StoreConstructionFailure(error, settings.Log, FixedName);
}

surfaceroutingclass::~surfaceroutingclass() = default;

void surfaceroutingclass::LinkInputGrids() {
  ModuleContract contract = Declare();
  Zone = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
  // The water flows down to its lowest neighbours.
  Elevation = contract.ReadsIfPresent(catalogue::kElevationModel, DataContract::Neighbours::Yes);
  // Elevation is the one required input here, and its absence is fatal. The zone is taken only if
  // present.
  if (Elevation == nullptr)
    ThrowFatal(*Log, GridRegistry::NotFoundExitCode,
               Concat(ModuleName, " needs the elevation model (registry entry 2)"));
  // The layer count comes from record 1 of the multilayer table, at least 1, and is 1 without a
  // table. Each layer's vegetation cover is declared, but only the land-use grids are kept.
  LanduseLayerCount = 1;
  if (MultilayerTable != nullptr && MultilayerTable->Count() >= 1)
    LanduseLayerCount = std::max(1, (*MultilayerTable)[1].LayerCount);
  Landuse.clear();
  for (int k = 1; k <= LanduseLayerCount; ++k) {
    Landuse.push_back(&contract.Reads(catalogue::kLanduse, k));
    contract.Reads(catalogue::kVegetationCover, k);
  }
  contract.Reads(catalogue::kSoilTypes);
  SurfaceStorage = &contract.Reads(catalogue::kSiltingUpSurfaceStorage);
}

// The inner step limits are adjusted to the sub-step between the two parts
// of the section, before the rest of it is read.
void surfaceroutingclass::ReadSection() {
  section_ = ReadSurfaceRoutingSection(*this);
  AdjustInnerStepLimits();
  ReadSurfaceRoutingStorage(*this, section_);
  GridReadParameter = section_.readGrid;
  // The state file name is made per process from the MPI rank, so each process reads and writes
  // its own strip.
  StorageFileName = PerProcessStateFileName(section_.storageFileName, MPIRank);
  NoteStateFile(*this, Statistics, StorageFileName, GridReadParameter == 1);
}

void surfaceroutingclass::AdjustInnerStepLimits() {
  // This is the sub-step length in seconds: a TimeStep of 60 with 4 sub-steps gives 900.
  SubstepLength = TimeStep / SubstepCount * 60.0;
  const double t = SubstepLength;
  // The inner steps of a sub-step are counted in an int, the foreseen count
  // one above the parts: a limit that leaves more parts is refused.
  auto fraction = [&](double limit, std::string_view key) {
    // The parts are t / limit rounded toward zero. A count above int max − 1 is a fatal
    // control-file error.
    const int parts = CheckedInteger(
        *Log, ControlFileExitCode,
        ControlFileValueRefusal(key,
                                Concat("must leave at most ", std::numeric_limits<int>::max() - 1,
                                       " inner steps in a sub-step of ", t, " s"),
                                limit, ModuleName),
        t / limit, Rounding::TowardZero, 0, std::numeric_limits<int>::max() - 1);
    // With t = 900, a limit of 250 gives 3 parts and a limit of 300 (so the limit can grow). A
    // limit of 1000 gives 0 parts and the whole sub-step, 900.
    return parts >= 1 ? t / parts : t;
  };
  double &maxStep = section_.velocity.MaxSubTimeStep;
  const double newMax = fraction(maxStep, "MaxSubTimeStep");
  // A changed maximum is logged as INFO, while a changed minimum (below) is logged as a WARNING.
  if (newMax != maxStep)
    Log->Entry(Concat("INFO: longest allowed subtimestep changed from ", maxStep, " to ", newMax,
                      ". Must be integer fraction of time step in seconds.",
                      DiagnosticsLog::EndToken));
  maxStep = newMax;
  double &minStep = section_.velocity.MinSubTimeStep;
  const double newMin = fraction(minStep, "MinSubTimeStep");
  if (newMin != minStep)
    Log->Entry(Concat("WARNING: shortest allowed subtimestep changed from ", minStep, " to ",
                      newMin, ". Must be integer fraction of time step in seconds.",
                      DiagnosticsLog::EndToken));
  minStep = newMin;
}

void surfaceroutingclass::CheckLandUseLayers() const {
  long missing = 0;
  long firstRow = 0, firstColumn = 0;
  // For each own cell of the zone, the lambda returns early once any layer holds a land-use
  // record. A cell with none is counted.
  CellIteration(StripCellsOf(*this, Zone)).ForEachOwnCell([&](long r, long c) {
    for (const Grid *layer : Landuse)
      if (IsLandUseRecord((*layer)[r][c]))
        return;
    // Only the first cell missing a land use on this process is remembered for the message.
    if (missing++ == 0) {
      firstRow = r;
      firstColumn = c;
    }
  });
  const long total = AllReduce(missing, Reduction::Sum);
  // Every process throws with the global count. A process adds its own first cell only if it found
  // one.
  if (total > 0)
    ThrowFatal(*Log, ControlFileExitCode,
               Concat("in modul ", ModuleName, ": ", total,
                      " valid cells have no land use in any layer",
                      missing > 0 ? Concat(", the first of rank ", MPIRank, " at (", firstRow, ", ",
                                           firstColumn, ")")
                                  : std::string()));
}

// Only the module's own inflow and outflow grids are released when nothing demands them. The
// passes then get null for a grid that is not computed, so they skip writing it.
void surfaceroutingclass::LeaveUnwantedGridsUnheld(const GridDemand &demand) {
  // A grid registered by another object is that object's to keep.
  if (QIn == &qInOwn_)
    qInComputed_ = !LeaveUnheld(qInOwn_, demand.Wants(qInOwn_), *Log);
  if (QOut == &qOutOwn_)
    qOutComputed_ = !LeaveUnheld(qOutOwn_, demand.Wants(qOutOwn_), *Log);
  passes_.SetCellFlowGrids(qInComputed_ ? QIn : nullptr, qOutComputed_ ? QOut : nullptr);
}

Grid *surfaceroutingclass::RegisteredOrOwnGrid(Grid &own, const char *identifier, long first,
                                               long last, double start) {
  // A grid that another object has registered under the identifier is used as it is, without a
  // fill.
  if (Grid *registered = Declare().ReadsIfPresent(identifier, DataContract::Neighbours::No,
                                                  ModuleContract::Fallback::OwnGrid))
    return registered;
  // The own grid is NoData everywhere and start on own cells. It is registered, and its address is
  // returned so that the caller can tell it from a registered one.
  own = Grid(first, last, NCols, NRows, *Log);
  own.Fill(NoData);
  ForOwnCells([&](long r, long c) { own[r][c] = start; });
  Declare().Registers(identifier, OwnGrid(own));
  return &own;
}

void surfaceroutingclass::RegisterGrids() {
  ModuleContract contract = Declare();
  struct StackSlot {
    Stack *stack;
    const char *identifier;
    const std::string *file;
    int code;
    bool halo;
    int *index;
  };
  const std::string none;
  const StackSlot stacks[] = {
      {&VelocityStack, catalogue::kSurfaceRoutingVelocity.Name.data(), &section_.velocityStackFile,
       section_.velocityWritecode, false, &VelocityIndex},
      {&FluxStack, catalogue::kSurfaceRoutingFluxes.Name.data(), &section_.fluxesStackFile,
       section_.fluxesWritecode, true, &FluxIndex},
      {&WeightStack, catalogue::kSurfaceRoutingWeights.Name.data(), &none, 0, false, &WeightIndex}};
  // Only the flux stack spans the halo rows, because the storage pass reads neighbours' fluxes.
  // Velocity and weight stacks cover the strip alone. The weight stack has no file and writecode
  // 0.
  for (const StackSlot &s : stacks) {
    const long first = s.halo ? haloFirst_ : FirstRow;
    const long last = s.halo ? haloLast_ : LastRow;
    *s.stack = NewCellStack(first, last, StackLevels - 1);
    // Cells outside the own cells stay NoData, while each level of an own cell starts at 0.
    s.stack->Fill(NoData);
    ForOwnCells([&](long r, long c) {
      for (int k = 0; k < StackLevels; ++k)
        (*s.stack)[r][c][k] = 0.0;
    });
    *s.index = contract.Registers(s.identifier, GridRegistration{.FileName = *s.file,
                                                                 .StackData = s.stack,
                                                                 .Levels = StackLevels - 1,
                                                                 .Writecode = s.code,
                                                                 .FirstRow = first,
                                                                 .LastRow = last});
    // After registration the halo rows are refreshed so that they hold the neighbours' initial
    // zeros.
    if (s.halo)
      RefreshOwnHalo({s.stack});
  }
  // Depth spans the halo rows because the kernel pass reads neighbours' depths.
  Depth = Grid(haloFirst_, haloLast_, NCols, NRows, *Log);
  Depth.Fill(NoData);
  ForOwnCells([&](long r, long c) { Depth[r][c] = 0.0; });
  DepthIndex = contract.Registers(catalogue::kSurfaceRoutingTotalInput, OwnGrid(Depth));
  RefreshOwnHalo({&Depth});

  PlanCurvature = RegisteredOrOwnGrid(curvatureOwn_, catalogue::kPlanCurvature.Name.data(),
                                      haloFirst_, haloLast_, 0.0);
  // Curvature is computed only for the module's own grid. The halo refresh is needed because the
  // strip computation leaves the copies of later owners' cells for the exchange.
  if (PlanCurvature == &curvatureOwn_) {
    ComputePlanCurvature();
    RefreshOwnHalo({PlanCurvature});
  }
  // Inflow and outflow cover strip rows only.
  QIn = RegisteredOrOwnGrid(qInOwn_, catalogue::kSurfaceRoutingInflow.Name.data(), FirstRow,
                            LastRow, 0.0);
  QOut = RegisteredOrOwnGrid(qOutOwn_, catalogue::kSurfaceRoutingOutflow.Name.data(), FirstRow,
                             LastRow, 0.0);
  // The critical shear stress is one value everywhere unless a grid of it
  // is registered: a grid of the strip that held it would only repeat it.
  CriticalShear = Declare().ReadsIfPresent(catalogue::kCriticalShearStress);
}

void surfaceroutingclass::ComputePlanCurvature() {
  // By strips, the gaps filled in the raster's cell order across the
  // processes, so that the values do not depend on the strips.
  if (Halo.Decomposition == nullptr)
    ThrowFatal(*Log, kStripExchangeExitCode,
               Concat(ModuleName, ": the plan curvature needs the decomposition of the raster"));
  ComputeStripPlanCurvature(*Halo.Decomposition, *Elevation, *Zone, *PlanCurvature, CellSize,
                            NoData, *Log);
}

void surfaceroutingclass::CreateStatistics() {
  struct Table {
    const char *title;
    int decimals;
  };
  const Table tables[] = {{"Direct_Discharge_Surface_Routing", 5},
                          {"Interflow_Surface_Routing", 5},
                          {"Baseflow_Surface_Routing", 5},
                          {"Total_Runoff_Surface_Routing", 6},
                          {"Surface_Storage_in_SurfaceRouting_Module", 6}};
  // A table is created only when its file name is set. Otherwise its slot stays empty, and Table
  // returns null for it.
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (section_.statisticsFiles[i].name.empty())
      continue;
    tables_[i] = std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity,
                                                   section_.statisticsFiles[i], tables[i].decimals,
                                                   tables[i].title, ModuleName);
  }
}

ModuleStatistic *surfaceroutingclass::Table(int which) const {
  return tables_[static_cast<std::size_t>(which)].get();
}

void surfaceroutingclass::SetSubstepCount(int count) { SubstepCount = count; }

void surfaceroutingclass::SetQBb(SubbasinRunoffArrays *qbb) {
  // With the module off, the pointer stays null.
  if (IsOn())
    qbb_ = qbb;
}

void surfaceroutingclass::SetKelsqd(SubbasinValues *constants) {
  if (IsOn())
    kelsqd_ = constants;
}

void surfaceroutingclass::SetKelsqi(SubbasinValues *constants) {
  if (IsOn())
    kelsqi_ = constants;
}

SubbasinRunoffArrays *surfaceroutingclass::GetQg() {
  if (!IsOn())
    return nullptr;
  // A module that is on but has not yet created Qg is a fatal programming error.
  if (!qgCreated_)
    ThrowFatal(*Log, NotInitializedExitCode,
               "Qg (surface routing) not initialized (may be, tracer module not linked? -> "
               "programmers error!)");
  return &qg_;
}

void surfaceroutingclass::CheckWiring() const {
  // All three soil-water links must be set before the module runs. Any null one ends the run with
  // the control-file exit code.
  if (qbb_ == nullptr || kelsqd_ == nullptr || kelsqi_ == nullptr)
    ThrowFatal(*Log, ControlFileExitCode,
               Concat("in modul ", ModuleName,
                      ": surface routing needs the baseflow and the storage constants of the "
                      "soil-water module; switch the soil-water module on or surface routing off"));
}

void surfaceroutingclass::WriteState(StateFileProgress &file) {
  WriteStateOnce([&] {
    // The state is skipped when the module is off, was never fully constructed, or has no storage
    // file.
    if (!IsOn() || Initialized != 1 || StorageFileName.empty())
      return;
    // The collective part first, so that no process waits in it for one
    // whose state section failed; a failure of either is thrown after both.
    const int flowFailure = CaptureExitCode([&] { WriteFlowState(); });
    const int sectionFailure =
        CaptureExitCode([&] { WriteStorage(StorageFileName, file.Started); });
    // When both parts fail, the flow state's exit code is the one thrown.
    if (const int failure = flowFailure != 0 ? flowFailure : sectionFailure; failure != 0)
      throw failure;
  });
}

void surfaceroutingclass::ReleaseMemory() {
  ReleaseOnce([this] {
    // Tracer grids and statistics tables are finished only when the module is on. The wiring
    // pointers and registered entries are cleared in every case.
    if (IsOn()) {
      FinishTracerGrids();
      for (auto &table : tables_)
        table.reset();
    }
    qbb_ = nullptr;
    kelsqd_ = nullptr;
    kelsqi_ = nullptr;
    RegisteredEntries.ReleaseAll();
  });
}

} // namespace tavro
