// Set-up and wiring of one run's modules (init) and the end of the run.
#include "modell_application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "continuation_warnings.h"
#include "earlier_run_files.h"
#include "fit_period_warning.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "landsurface/glacier/glacier_melt.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catchment_cells.h"
#include "module/grid_demand.h"
#include "module/output/grid_output.h"
#include "module/state_file.h"
#include "module_build.h"
#include "module_table.h"
#include "output_file_check.h"
#include "raster/files/grid_format.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/mpi_decomposition.h"
#include "setup/day_close.h"

namespace tavro {
namespace {
bool HasArgument(int argc, char **argv, const char *word) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], word) == 0)
      return true;
  return false;
}

void EndProcessAtOnce(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// TAVRO_CHECK_NEIGHBOUR_READS=1: the run checks its modules' declarations
// (the mode matrix's runs), beyond what a normal run does.
bool ChecksDeclarations() {
  const char *wanted = std::getenv("TAVRO_CHECK_NEIGHBOUR_READS");
  return wanted != nullptr && std::string_view(wanted) == "1";
}

// The read switches of the active modules that read their state only with
// 1 (the soil water's readgrids and the lakes' know more values).
std::vector<ReadSwitch> ReadSwitchesOf(const ApplicationModules &m) {
  std::vector<ReadSwitch> switches;
  const auto add = [&](const auto &module, std::string section, std::string_view key, int value,
                       std::string_view afresh) {
    if (module && module->IsActive() != 0)
      switches.push_back({std::move(section), key, value, afresh});
  };
  const auto sectionOf = [](const auto &module) {
    return module ? Concat("[", module->ModuleName, "]") : std::string();
  };
  if (m.Snow) {
    add(m.Snow, sectionOf(m.Snow), "readgrid", m.Snow->Section().ReadGrid,
        "its snow stores, snow days and snow age start at 0");
    if (m.Snow->GlacierMethod() != 0 && glacier::IsDynamic(m.Snow->GlacierMethod()))
      add(m.Snow, "[ice_firn]", "GlacierReadGrid", m.Snow->GlacierSection().GlacierReadGrid,
          "its firn, mass balances and glacier packs start anew");
  }
  if (m.Interception)
    add(m.Interception, sectionOf(m.Interception), "readgrid parameter",
        m.Interception->Section().readGrid, "its interception stores start empty");
  if (m.SiltingUp)
    add(m.SiltingUp, sectionOf(m.SiltingUp), "read the state grids",
        m.SiltingUp->Section().readStorage,
        "its disposition, rain pause, energy and tillage grids start at 0");
  if (m.SurfaceRouting)
    add(m.SurfaceRouting, sectionOf(m.SurfaceRouting), "readgrids",
        m.SurfaceRouting->Section().readGrid,
        "its flow-time zones and storages start from the computed ones, not from its state");
  if (m.Groundwater)
    add(m.Groundwater, sectionOf(m.Groundwater), "grid read parameter",
        m.Groundwater->Section().readGrid,
        "its heads start from the soil water's groundwater table");
  return switches;
}
} // namespace

ModellApplication::ModellApplication(DiagnosticsLog &log, ApplicationServices services)
    : memory_handling(log, "ModellApplication"), services_(std::move(services)) {
  factory_ = services_.Factory != nullptr ? services_.Factory : &defaultFactory_;
  if (services_.ConsoleInput == nullptr)
    services_.ConsoleInput = stdin;
  if (!services_.CancelNow)
    services_.CancelNow = EndProcessAtOnce;
}

ModellApplication::ModellApplication(DiagnosticsLog &log, int argc, char **argv,
                                     int controlFileArgument, ApplicationServices services)
    : ModellApplication(log, std::move(services)) {
  Init(argc, argv, controlFileArgument);
}

ModellApplication::~ModellApplication() = default;

void ModellApplication::Init(int argc, char **argv, int controlFileArgument) {
  try {
    InitSteps(argc, argv, controlFileArgument);
  } catch (int) {
    *Log << "FATAL: exceptions in ModellApplication::init() caught!"
         << "[end-entry]";
    throw;
  }
}

void ModellApplication::InitSteps(int argc, char **argv, int controlFileArgument) {
  *Log << "file modapuzr.cpp, compiled at " << __DATE__ << ", " << __TIME__ << "[end-entry]";
  endOfRun_ = 0;

  const std::string path = argv[controlFileArgument];
  if (path.size() > kMaxControlFilePath)
    ThrowFatal(*Log, teilmodellklasse::ControlFileExitCode,
               Concat("control-file path longer than ", kMaxControlFilePath,
                      " characters: ", path.substr(0, 80), "..."));
  controlFilePath_ = path;

  try {
    registry_ = std::make_unique<GridRegistry>();
  } catch (const std::bad_alloc &) {
    *Log << "FATAL: no free memory for creating grids "
         << "[end-entry]";
    throw kRegistryAllocationExitCode;
  }
  statistics_ = std::make_unique<StatisticsRegistry>(kStatisticsCapacity);
  statistics_->ProtectFiles(ProtectedRunFiles(controlFilePath_, *Log));
  contract_ = std::make_unique<DataContract>();
  // Grids registered with output kind 8 are written at once, through the
  // output engine and the registering object's gathers.
  InstallGridOutputHook(*registry_);

  BuildSetup();
  if (settings_.Decomposition != nullptr)
    cellWork_ = CellWorkGrid(*settings_.Decomposition, *Log);
  HoldCatchmentCells();
  memory_.Mark("the set-up's grids");
  BuildInterpolators();
  HoldCatchmentCells();
  memory_.Mark("the meteorological interpolation");
  BuildSubModels(argc, argv);
  contract_->Check(*registry_, *Log);
  contract_->Seal();
  ContinueState();
  WarnOfSetUp();
  CheckNeighbourReads();
  LeaveUnwantedGridsUnheld();
  ListWholeRowGrids(*registry_, *Log);
  NoteFrameFiles(*statistics_, controlFilePath_, settings_.DefaultOutputDirectory,
                 settings_.Decomposition != nullptr);
  CheckOutputFiles(*Log, *registry_, *statistics_,
                   {settings_.DefaultOutputDirectory, settings_.InitialStateDirectory});
  WarnOfEarlierDatedFiles(*Log, *registry_, settings_.DefaultOutputDirectory, settings_.Start,
                          settings_.End, ContinuesEarlierRun());
  memory_.Mark("the links, statistics and special output");
  memory_.Report(*Log);

  *Log << "end of initialization reached..."
       << "[end-entry]";
  Initialized = 1;
}

// With TAVRO_CHECK_NEIGHBOUR_READS=1 in the environment, every step call of a
// module runs with the halo rows it did not declare guarded: a check of the
// declarations for the tests of every mode, at the cost of page mappings
// that a normal run does not pay.
void ModellApplication::CheckNeighbourReads() {
  if (!ChecksDeclarations() || settings_.Decomposition == nullptr)
    return;
  neighbourChecking_ = std::make_unique<NeighbourReadChecking>(
      NeighbourReadChecking{*contract_, *registry_, *settings_.Decomposition});
  *Log << "INFO: every module's step runs with the halo rows it did not declare guarded"
       << "[end-entry]";
}

void ModellApplication::WarnOfSetUp() const {
  const ApplicationModules &m = modules_;
  const auto active = [](const auto &module) { return module && module->IsActive() != 0; };
  std::vector<RoundedStateFile> rounded;
  const auto keptBy = [&](std::string_view identifier) {
    if (identifier == catalogue::kSiltingUpSurfaceStorage.Name)
      return active(m.SiltingUp) || active(m.SurfaceRouting);
    if (identifier == catalogue::kSnowFreeDays.Name || identifier == catalogue::kSnowCoverDays.Name)
      return std::any_of(contract_->DeclaredWrites().begin(), contract_->DeclaredWrites().end(),
                         [&](const DataContract::Write &w) { return w.Entry.Name == identifier; });
    // The phenology's sums and start days: the set-up creates them for every
    // layer of a phenology table; a standard grid (of readcode 0, or read from
    // its file) is the user's choice of a start for a phenology that keeps them.
    const GridEntry &entry = (*registry_)[registry_->Find(identifier)];
    return entry.readcode <= 0 || entry.ReadFromFile;
  };
  if (active(m.SoilWater) && m.SoilWater->GetReadGrids() == 0)
    WarnStateGridsOfEarlierRun(*Log, *registry_, keptBy, settings_.DefaultOutputDirectory,
                               settings_.InitialStateDirectory);
  if (active(m.SoilWater) && m.SoilWater->GetReadGrids() == 1) {
    WarnStateGridsFromDefault(*Log, *registry_, keptBy);
    rounded = StandardStateGridsReadRounded(*registry_, keptBy);
    WarnStateDate(*Log, m.SoilWater->StoredStateDate(), settings_.Start,
                  m.SoilWater->GetStorageFileName());
    const bool insideDay = StartsInsideDay(settings_.Start.Hour, settings_.MinToIntEnd / 60.0,
                                           m.SoilWater->GetTimeStep());
    const int albedo = registry_->Find(catalogue::kAlbedo.Name);
    WarnAlbedoNotCarried(*Log, albedo > 0 ? &(*registry_)[albedo] : nullptr, insideDay,
                         active(m.Snow));
    if (active(m.Evapotranspiration)) {
      const double minutes = m.Evapotranspiration->GetTimeStep();
      WarnSunshineMemory(
          *Log, minutes,
          FirstStepByDay(settings_.Start, settings_.MinToIntEnd / 60.0, minutes,
                         {settings_.Latitude, settings_.Longitude, settings_.ReferenceMeridian}));
    }
    // A fresh run may start from grids of few digits the user made: only a
    // continued run is told that rounded state keeps it from one long run.
    for (const ModuleEntry &row : ModuleTable())
      if (const modelobject *object = row.Object != nullptr ? row.Object(m) : nullptr)
        rounded.insert(rounded.end(), object->RoundedStateFiles().begin(),
                       object->RoundedStateFiles().end());
    WarnStateReadRounded(*Log, rounded);
  }
  // A run on the state grids of an earlier run that starts on the step after
  // the state's continues that run with readgrids 2 and 3 as well: what keeps
  // it from one long run is named there too.
  const int readgrids = active(m.SoilWater) ? m.SoilWater->GetReadGrids() : 0;
  if (readgrids == 1 || ContinuesEarlierRun()) {
    if (m.Setup->HoldsLanduseParameters() &&
        ClosesNoDay(settings_.Start.Hour, settings_.MinToIntEnd / 60.0, m.SoilWater->GetTimeStep()))
      WarnParametersOfStartDate(*Log, settings_.Start, settings_.MinToIntEnd, readgrids);
    if (active(m.RadiationCorrection))
      WarnRadiationCorrectionSplit(*Log, m.RadiationCorrection->StoredCount(),
                                   m.RadiationCorrection->StepsPerComputation(), readgrids);
  }
  if (ContinuesEarlierRun())
    WarnReadSwitchesNotRead(*Log, ReadSwitchesOf(m), readgrids);
  if (active(m.Routing) && spinUp_.SpinUpSwitch == 0)
    WarnFitAfterRun(*Log, m.Routing->ComparesObserved(), m.Routing->Section().FitStartOffset,
                    settings_.Start, settings_.End, m.Routing->GetTimeStep());
}

bool ModellApplication::ContinuesEarlierRun() const {
  const auto &soil = modules_.SoilWater;
  const int readgrids = soil ? soil->GetReadGrids() : 0;
  return soil && soil->IsActive() != 0 && readgrids >= 1 && readgrids <= 3 &&
         StartsOnStepAfterState(soil->StoredStateDate(), settings_.Start);
}

void ModellApplication::ContinueState() {
  const auto &soil = modules_.SoilWater;
  if (soil && soil->IsActive() != 0 && soil->GetReadGrids() == 1)
    modules_.Setup->ContinueState(soil->GetTimeStep());
}

void ModellApplication::LeaveUnwantedGridsUnheld() {
  const GridDemand demand(*registry_, contract_.get());
  for (const ModuleEntry *row : InStageOrder(Stage::LeaveUnwantedGridsUnheld))
    row->LeaveUnwantedGridsUnheld(modules_, demand);
  demand.ListUnwanted(*Log);
}

void ModellApplication::BuildSetup() {
  int error = 0;
  modules_.Setup =
      factory_->MakeSetup(error, *Log, controlFilePath_, statistics_.get(), kStatisticsCapacity,
                          defaultini::kSoilModelVariant, registry_.get());
  ThrowIfFailed(error);
  RunSetup &setup = *modules_.Setup;
  // The set-up publishes its grids through the contract too: their halos
  // travel once the modules that read them with neighbours have said so.
  setup.LinkContract(contract_.get());
  bool done = false;
  while (!done)
    setup.InitStep(done);
  setup.CreateStandardGridStatistics();
  settings_ = setup.GetSettings();
  setup.SetInitialized(1);

  controlFileCopy_ = settings_.ControlFileName;
  meteoVariableCount_ = settings_.MeteoVariableCount;
  meteoNames_.clear();
  for (int i = 1; i <= meteoVariableCount_; ++i)
    meteoNames_.push_back(settings_.MeteoNames != nullptr ? (*settings_.MeteoNames)[i]
                                                          : std::string());
  outputListCount_ = settings_.OutputListCount;
  outputList_.Resize(outputListCount_ > 0 ? static_cast<std::size_t>(outputListCount_) : 0, 0);
  for (int i = 1; i <= outputListCount_ && settings_.OutputList != nullptr; ++i)
    outputList_[i] = (*settings_.OutputList)[i];
  outputList_[0] = outputListCount_; // modules find the count in element 0

  spinUp_ = setup.InitSpinUp();
}

ModuleSettings ModellApplication::CommonSettings(const std::string &moduleName) const {
  ModuleSettings s;
  s.Log = Log;
  s.Statistics = statistics_.get();
  s.StatisticsCapacity = kStatisticsCapacity;
  s.StatisticsCells = statisticsCells_.get();
  s.ModuleName = moduleName;
  s.Latitude = settings_.Latitude;
  s.Longitude = settings_.Longitude;
  s.ReferenceMeridian = settings_.ReferenceMeridian;
  s.MinToIntEnd = settings_.MinToIntEnd;
  s.XllCorner = settings_.XllCorner;
  s.YllCorner = settings_.YllCorner;
  s.CellSize = settings_.CellSize;
  s.NoData = settings_.NoData;
  s.ControlFileName = controlFileCopy_;
  s.HourDivisor = settings_.HourDivisor;
  s.OutputListCount = outputListCount_;
  s.OutputList = &outputList_;
  s.Registry = registry_.get();
  s.ZoneIndex = settings_.ZoneIndex;
  s.ZoneTable = settings_.ZoneTable;
  s.RowRanges = settings_.RowRanges;
  s.ZoneCount = settings_.ZoneCount;
  s.MaxZoneCode = settings_.MaxZoneCode;
  s.NCols = settings_.NCols;
  s.NRows = settings_.NRows;
  s.FirstRow = settings_.FirstRow;
  s.LastRow = settings_.LastRow;
  s.EndDate = settings_.End;
  s.TimeShift = settings_.TimeShift;
  s.LanduseTable = settings_.LanduseTable;
  s.SoilTable = settings_.SoilTable;
  s.MultilayerTable = settings_.MultilayerTable;
  s.WriteAsciiGrids = settings_.WriteAsciiGrids;
  s.WriteDoubleGrids = settings_.WriteDoubleGrids;
  s.InitialStateDirectory = settings_.InitialStateDirectory;
  s.DefaultOutputDirectory = settings_.DefaultOutputDirectory;
  s.CellCounts = settings_.CellCounts;
  s.Halo.Send = settings_.HaloSend;
  s.Halo.Receive = settings_.HaloReceive;
  s.Halo.Decomposition = settings_.Decomposition;
  s.SpinUpSwitch = spinUp_.SpinUpSwitch;
  s.HydrologicResponseUnits = spinUp_.HydrologicResponseUnits;
  s.MasterRoutes = spinUp_.MasterRoutes;
  s.SubstepCount = substepCount_;
  s.Contract = contract_.get();
  return s;
}

void ModellApplication::BuildInterpolators() {
  modules_.Interpolators.clear();
  for (int i = 1; i <= meteoVariableCount_; ++i) {
    const int entry = registry_->FirstFreeIndex();
    if (entry == 0) {
      *Log << "FATAL: no more free grids in memeory, (max. " << 1000 << ")!"
           << "[end-entry]";
      throw kRegistryFullExitCode;
    }
    int error = 0;
    const std::string &name = meteoNames_[static_cast<std::size_t>(i - 1)];
    auto variable = factory_->MakeInterpolator(error, CommonSettings(name), settings_.Start, entry);
    ThrowIfFailed(error);
    variable->SetWarnings(settings_.InterpolationWarnings);
    variable->SetTimeStep(settings_.MinToIntEnd / 60.0);
    if (name.find(catalogue::kIrrigationAmounts.Name) != std::string::npos)
      variable->SetWarnings(0);
    variable->SetInitialized(1);
    modules_.Interpolators.push_back(std::move(variable));
  }
}

void ModellApplication::BuildSubModels(int argc, char **argv) {
  ModuleBuild build{*factory_,
                    modules_,
                    *Log,
                    memory_,
                    settings_,
                    [this](const std::string &name) { return CommonSettings(name); },
                    controlFileCopy_,
                    meteoNames_,
                    statistics_.get(),
                    kStatisticsCapacity,
                    cellWork_,
                    {HasArgument(argc, argv, "-dumpmode"),
                     HasArgument(argc, argv, "-closeAfterDump"),
                     HasArgument(argc, argv, "-repairAfterDump")},
                    substepCount_,
                    interceptionMethod_,
                    interceptionFirst_,
                    tracerCount_,
                    tracerInfo_,
                    [this] { HoldCatchmentCells(); }};
  BuildModules(build);
}

void ModellApplication::HoldCatchmentCells() {
  // A module writes every column of its grids while it is built; from then
  // on they hold the catchment's cells alone. The output's period grids,
  // which nothing writes while a module is built, hold them from the start.
  const MpiDecomposition *d = settings_.Decomposition;
  if (d == nullptr)
    return;
  HoldCatchmentCellsOfRegistry(*registry_, d->regions, catchmentColumns_, d->shape.ncols,
                               d->shape.nrows, *Log);
  registry_->HoldPeriodGridsIn(catchmentColumns_.Of(d->regions, d->shape.ncols, d->shape.nrows));
}

// --- End of the run -----------------------------------------------------------

void ModellApplication::FlushAll() { FlushModules(false, true); }

void ModellApplication::FlushModules(bool afterFailure, bool collective) {
  for (const ModuleEntry *row : InStageOrder(Stage::Flush)) {
    if (row->CollectiveFlush && !collective)
      continue;
    auto flush = [&] { row->Flush(modules_, afterFailure); };
    if (afterFailure)
      CaptureExitCode(flush); // logged by the table; the next table is still written
    else
      flush();
  }
}

bool ModellApplication::CanSaveAfterFailure() const {
  return Initialized == 1 && !releasing_ && statistics_ != nullptr;
}

void ModellApplication::SaveAfterFailure(bool collective) {
  if (!CanSaveAfterFailure())
    return;
  statistics_->KeepWholeStepsOnly();
  *Log << "INFO: the run failed: writing the tables up to its last whole step ("
       << statistics_->WholeSteps() << " steps)"
       << "[end-entry]";
  FlushModules(true, collective);
}

void ModellApplication::WriteCellWork() {
  const RasterGeometry geometry{settings_.NCols,     settings_.NRows,    settings_.XllCorner,
                                settings_.YllCorner, settings_.CellSize, settings_.NoData};
  cellWork_.Write(CellWorkPath(controlFilePath_), geometry);
}

void ModellApplication::ReleaseModules(int heldFailure) {
  meteoNames_.clear();
  // A state section that cannot be written ends the run (18), but only once
  // every module has finished its run and written its tables and sections;
  // the first such failure is the run's, agreed by all processes at the end.
  int stateFailure = heldFailure;
  const auto capture = [&stateFailure](auto &&operation) {
    const int failure = CaptureExitCode(operation);
    if (stateFailure == 0)
      stateFailure = failure;
  };
  StateFileProgress stateFile;
  for (const ReleaseCall &call : ReleaseOrder()) {
    const ModuleEntry &row = RowOf(call.Module);
    if (call.Operation == ReleaseOperation::FinishTracers) {
      row.FinishTracers(modules_);
    } else if (row.WriteState != nullptr) {
      // Released also when its state failed, so that its tables are written.
      capture([&] { row.WriteState(modules_, stateFile); });
      capture([&] { row.Release(modules_); });
    } else {
      row.Release(modules_);
    }
  }
  ThrowIfAnyFailed(*Log, stateFailure);
}

void ModellApplication::DeleteModules() {
  for (const ModuleEntry *row : InStageOrder(Stage::Delete)) {
    row->Delete(modules_);
    if (row->Id == ModuleId::Interpolators)
      meteoVariableCount_ = 0;
  }
}

void ModellApplication::ClearMemory() {
  try {
    *Log << EndOfRunEntry() << "[end-entry]";
    int cellWorkFailure = 0;
    if (Initialized == 1) {
      FlushAll();
      // The work per cell only speeds up the next run: a failure to write it
      // must not cost the state file and the tables finished at the release.
      // It is held as a state failure is and ends the run after them.
      cellWorkFailure = CaptureExitCode([this] { WriteCellWork(); });
      releasing_ = true;
    } else {
      // A run whose set-up failed writes no state and no final output.
      for (const ReleaseCall &call : ReleaseOrder())
        if (call.Operation == ReleaseOperation::Release)
          RowOf(call.Module).MarkNotInitialized(modules_);
    }
    ReleaseModules(cellWorkFailure);

    controlFilePath_.clear();
    controlFileCopy_.clear();
    outputList_.Resize(0, 0);
    outputListCount_ = 0;

    *Log << "o.k.\n"
         << "[end-entry]";
    *Log << "deleting modules..."
         << "[end-entry]";
    DeleteModules();
    // Freed after the modules, whose destruction still releases entries.
    registry_.reset();
    statistics_.reset();
  } catch (int) {
    *Log << "FATAL: Exception in Modellapplication::ClearMemory() caught!"
         << "[end-entry]";
    throw;
  }
}

} // namespace tavro
