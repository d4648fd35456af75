// Irrigation: section, grids, statistics and wiring checks.
#include "lateral/irrigation_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/tracer_info.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/tracer_grid_names.h"
#include "module/module_construction.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "tables/irrigation_table.h"

namespace tavro {
namespace {

// Sets up the irrigation module: the constructor reads its section, links the grids it reads and
// rewrites, and builds the groundwater and surface-water statistic tables and the per-subbasin
// vectors. The routing setters store the routing process's arrays only when the module is active,
// and end the run if one is missing. Tracer grids are linked in two steps, input fluxes in
// InitTracerGrids and soil storages in LinkSoilTracerGrids, and are dropped again in
// FinishTracerGrids. ReleaseMemory frees the tables and forgets every routing pointer, so the
// accessors return null afterwards.
constexpr const char *kSourceName = "irrigate";

} // namespace

irrigationclass::irrigationclass(int &error, const ModuleSettings &settings,
                                 const OneBasedArray<IrrigationTableEntry> *irrigationTable) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)),
      IrrigationTable(irrigationTable) {
  // When inactive or in a spin-up pass, only the section is closed; no grids, tables or vectors
  // are set up, and the methods guarded by WorksThisRun return early.
  if (FlowControl == 0 || SpinUpSwitch == 1) {
    CloseModuleSection(*this);
    return;
  }
  Log->Entry(Concat("file ", kSourceName, ", compiled at ", __DATE__, ", ", __TIME__,
                    DiagnosticsLog::EndToken));
  section_ = ReadIrrigationSection(*this);
  CloseModuleSection(*this);
  LinkGrids();
  groundwaterTable_ = std::make_unique<ModuleStatistic>(
      *this, Statistics, StatisticsCapacity, section_.groundwaterTable, 4,
      "irrigation water amount from groundwater [mm]", ModuleName);
  surfaceTable_ = std::make_unique<ModuleStatistic>(
      *this, Statistics, StatisticsCapacity, section_.surfaceTable, 4,
      "irrigation water amount from  surface water [mm]", ModuleName);
  // A negative zone count counts as zero, so no subbasin is set up.
  const auto count = static_cast<std::size_t>(ZoneCount > 0 ? ZoneCount : 0);
  amounts_.Records.Resize(count);
  if (ZoneTable != nullptr)
    for (std::size_t i = 0; i <= count && i <= ZoneTable->Count(); ++i) {
      amounts_.Records[i].zonenwert = (*ZoneTable)[i].zonenwert;
      amounts_.Records[i].rel = (*ZoneTable)[i].rel;
    }
  // One more slot than zones, so that subbasins are indexed 1..count; slot 0 is not used. For
  // example, 5 zones give 6 entries.
  fraction_.assign(count + 1, 0.0);
  demandVolume_.assign(count + 1, 0.0);
  appliedVolume_.assign(count + 1, 0.0);
  SetInitialized(0);
} catch (...) {
  // In a constructor's function-try-block the caught exception is rethrown when this handler ends,
  // so the failure is recorded in error and still reaches the caller.
  StoreConstructionFailure(error, settings.Log, FixedName);
}

irrigationclass::~irrigationclass() = default;

// The applied water is added to the precipitation and, with a table, kept
// in the soil's grid of irrigation amounts: both are rewritten in place. The
// rest is read at the cell alone.
void irrigationclass::LinkGrids() {
  ModuleContract contract = Declare();
  precipitation_ = &contract.Rewrites(catalogue::kPrecipitation);
  // Both own grids are made before the table check, so they exist even when nothing is irrigated.
  previous_ = Grid(FirstRow, LastRow, NCols, NRows, *Log);
  demand_ = Grid(FirstRow, LastRow, NCols, NRows, *Log);
  if (IrrigationTable == nullptr || IrrigationTable->Empty()) {
    // Without a table no cell has a code: nothing is irrigated.
    Log->Entry(Concat("WARNING: ", ModuleName,
                      ": no irrigation table was read, no cell is irrigated",
                      DiagnosticsLog::EndToken));
    return;
  }
  codes_ = &contract.Reads(catalogue::kIrrigationCodes);
  maxPumping_ = &contract.Reads(catalogue::kMaxPumping);
  amountsGrid_ = &contract.Rewrites(catalogue::kIrrigationAmounts);
  // Its writecode writes it every step from here.
  amountsIndex_ = contract.RegistryIndexOf(*amountsGrid_);
  sb1_ = &contract.Reads(catalogue::kSoilWaterSB1);
  sbLow_ = &contract.Reads(catalogue::kSoilWaterLow);
  sbHigh_ = &contract.Reads(catalogue::kSoilWaterHigh);
  etr2etp_ = &contract.Reads(catalogue::kRealToPotentialEvaporation);
  rootDepth_ = &contract.Reads(catalogue::kRootDepth, 1);
}

CellIteration irrigationclass::Cells() const { return CellIteration(CellLoopSetup()); }

void irrigationclass::InitTracerGrids(int &error, int tracerCount, OneBasedArray<TracerInfo> *info,
                                      StatisticsRegistry *registry, int capacity) {
  error = 0;
  if (!WorksThisRun())
    return;
  teilmodellklasse::InitTracerGrids(error, tracerCount, info, registry, capacity);
  // One-based like the tracers: slot 0 stays null, and slot k holds tracer k's input flux grid as
  // ReadsIfPresent gives it.
  tracerInput_.assign(static_cast<std::size_t>(TracerCount) + 1, nullptr);
  for (int k = 1; k <= TracerCount; ++k)
    tracerInput_[static_cast<std::size_t>(k)] =
        Declare().ReadsIfPresent(catalogue::TracerFluxName(k, catalogue::kTracersOfInput));
}

int irrigationclass::FluxGridWritecode(const TracerInfo &info) const { return info.gridcode; }

int irrigationclass::StorageGridWritecode(const TracerInfo & /*info*/) const { return 0; }

void irrigationclass::SetRiverflowTable(riverflow_table *table) {
  // When inactive the table is ignored and the pointer stays null.
  if (FlowControl != 0)
    riverflow_ = table;
}

void irrigationclass::SetQg(SubbasinRunoffArrays *qg) {
  if (FlowControl != 0)
    qg_ = qg;
}

void irrigationclass::LinkSoilTracerGrids() {
  if (!WorksThisRun() || TracerCount < 1)
    return;
  tracerSoil_.assign(static_cast<std::size_t>(TracerCount) + 1, nullptr);
  for (int k = 1; k <= TracerCount; ++k)
    tracerSoil_[static_cast<std::size_t>(k)] =
        Declare().ReadsIfPresent(catalogue::TracerStorageName(k, catalogue::kTracersOfSoil));
}

void irrigationclass::SetMaxIrrig(IrrigationLimits *maxIrrig,
                                  IrrigationLimits *maxIrrigFromReservoirs) {
  // When inactive the arguments are not checked at all. When active, a null array ends the run
  // with exit code 60 before either is stored, so both pointers are set together or not at all.
  if (FlowControl == 0)
    return;
  const std::string lead = "if irrigation is modelled, also routing has to be modelled!";
  if (maxIrrig == nullptr)
    ThrowFatal(*Log, RoutingMissingExitCode, lead + "\n(Adress of array maxirrig[] is NULL\n");
  if (maxIrrigFromReservoirs == nullptr)
    ThrowFatal(*Log, RoutingMissingExitCode,
               lead + "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
  maxIrrig_ = maxIrrig;
  maxIrrigFromReservoirs_ = maxIrrigFromReservoirs;
}

void irrigationclass::SetRoutingTarget(RoutingTargets *targets) {
  if (FlowControl == 0)
    return;
  if (targets == nullptr)
    ThrowFatal(*Log, RoutingMissingExitCode,
               "if irrigation is modelled, also routing has to be modelled! \n(Adress of array "
               "routing-target is NULL)\n");
  routingTarget_ = targets;
}

void irrigationclass::SetAbfrel(DischargeRelations *relations) {
  if (FlowControl == 0)
    return;
  if (relations == nullptr)
    ThrowFatal(*Log, RoutingMissingExitCode,
               "if irrigation is modelled, also routing has to be modelled! \n(Adress of array "
               "abfrel is NULL)\n");
  abfrel_ = relations;
}

IrrigationAmounts *irrigationclass::GetIrrigationAmounts() {
  // Null when inactive, so callers can tell that there are no surface-water amounts to route.
  return FlowControl != 0 ? &amounts_ : nullptr;
}

void irrigationclass::FlushStatistics() {
  if (!WorksThisRun())
    return;
  // A table may be absent, either because the module never built it or because ReleaseMemory reset
  // it, so each one is checked before its buffer is flushed.
  for (auto *table : {groundwaterTable_.get(), surfaceTable_.get()})
    if (table != nullptr)
      (*table)->FlushBuffer();
  FlushTracerStatistics();
}

void irrigationclass::FinishTracerGrids() {
  if (!WorksThisRun())
    return;
  teilmodellklasse::FinishTracerGrids();
  tracerSoil_.clear();
  tracerInput_.clear();
}

void irrigationclass::ReleaseMemory() {
  // A spin-up pass releases nothing.
  if (SpinUpSwitch == 1)
    return;
  ReleaseOnce([this] {
    // The tables are freed and reset only when FlowControl is positive; the routing pointers below
    // are cleared in every case.
    if (FlowControl > 0) {
      for (auto *table : {groundwaterTable_.get(), surfaceTable_.get()})
        if (table != nullptr)
          (*table)->ReleaseMemory();
      groundwaterTable_.reset();
      surfaceTable_.reset();
    }
    // After this the accessors such as RiverflowTable and Qg return null, so nothing can use the
    // routing's arrays after release.
    riverflow_ = nullptr;
    qg_ = nullptr;
    maxIrrig_ = maxIrrigFromReservoirs_ = nullptr;
    routingTarget_ = nullptr;
    abfrel_ = nullptr;
  });
}

} // namespace tavro
