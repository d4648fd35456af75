// The rows of the module table; see module_table.h.
#include "module_table.h"

#include "cell_work_costs.h"
#include "landsurface/evapotranspiration_model.h"
#include "landsurface/interception_model.h"
#include "landsurface/radiation_correction.h"
#include "landsurface/silting_up_model.h"
#include "landsurface/snow_model.h"
#include "lateral/groundwater_flow.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing.h"
#include "meteo/meteointerpol.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "modell_application.h"
#include "module/grid_demand.h"
#include "module/output/special_output.h"
#include "routing/routing_model.h"
#include "setup/tracer_ini_class.h"
#include "soil/unsatzon_model.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace tavro {
namespace {

using Modules = ApplicationModules;

// --- The operations of a module held as ApplicationModules::*Member ---------

template <auto Member> void FlushStatistics(Modules &m, bool) {
  if (const auto &module = m.*Member)
    module->FlushStatistics();
}
template <auto Member> void SetDate(Modules &m, const ModelDate &date) {
  (m.*Member)->SetActualDate(date.Year, date.Month, date.Day, date.Hour);
}
template <auto Member> void FinishTracers(Modules &m) {
  if (const auto &module = m.*Member)
    module->FinishTracerGrids();
}
template <auto Member> void WriteState(Modules &m, StateFileProgress &file) {
  if (const auto &module = m.*Member)
    module->WriteState(file);
}
template <auto Member> void Release(Modules &m) {
  if (const auto &module = m.*Member)
    module->ReleaseMemory();
}
template <auto Member> void MarkNotInitialized(Modules &m) {
  if (const auto &module = m.*Member)
    module->SetInitialized(0);
}
template <auto Member> void Delete(Modules &m) { (m.*Member).reset(); }
template <auto Member> void LeaveUnwantedGridsUnheld(Modules &m, const GridDemand &demand) {
  if (const auto &module = m.*Member; module && module->IsActive() != 0)
    module->LeaveUnwantedGridsUnheld(demand);
}
template <auto Member> void RaiseFloatingPointFlag(Modules &m) {
  if (const auto &module = m.*Member)
    module->FpeFlag.store(1);
}
template <auto Member> double ModuleStepWork(const Modules &m) {
  const auto &module = m.*Member;
  return module && module->IsActive() != 0 ? cell_work::kModuleStep : 0.0;
}

// --- The operations that differ from the common ones ------------------------

void FlushVariables(Modules &m, bool) {
  for (auto &variable : m.Interpolators)
    if (variable)
      variable->FlushStatistics();
}
// The variables are released and deleted in the reverse order of their
// construction.
void ReleaseVariables(Modules &m) {
  for (auto it = m.Interpolators.rbegin(); it != m.Interpolators.rend(); ++it)
    if (*it)
      (*it)->ReleaseMemory();
}
void MarkVariablesNotInitialized(Modules &m) {
  for (auto &variable : m.Interpolators)
    if (variable)
      variable->SetInitialized(0);
}
void DeleteVariables(Modules &m) {
  while (!m.Interpolators.empty())
    m.Interpolators.pop_back();
}

// The special output's flush after a failure writes only whole rows.
void FlushSpecialOutput(Modules &m, bool afterFailure) {
  if (!m.SpecialOutput)
    return;
  if (afterFailure)
    m.SpecialOutput->FlushWholeRows();
  else
    m.SpecialOutput->FlushFiles();
}

double SetupStepWork(const Modules &) { return cell_work::kSetupStep; }
double VariablesStepWork(const Modules &m) {
  return cell_work::kInterpolatedVariable * static_cast<double>(m.Interpolators.size());
}
double GroundwaterSubstepWork(const Modules &m) {
  return m.Groundwater && m.Groundwater->IsActive() != 0 ? cell_work::kGroundwaterSubstep : 0.0;
}
double SurfaceRoutingSubstepWork(const Modules &m) {
  if (m.SurfaceRouting && m.SurfaceRouting->IsActive() != 0)
    return cell_work::kOverlandInnerStep * m.SurfaceRouting->InnerStepsRun();
  return 0.0;
}

template <auto Member> const modelobject *ObjectOf(const Modules &m) { return (m.*Member).get(); }

// A row with the operations every sub-model has.
template <auto Member> constexpr ModuleEntry SubModelRow(ModuleId id) {
  ModuleEntry row{id};
  if constexpr (std::is_convertible_v<decltype((std::declval<const Modules &>().*Member).get()),
                                      const modelobject *>)
    row.Object = &ObjectOf<Member>;
  row.SetDate = &SetDate<Member>;
  row.Release = &Release<Member>;
  row.MarkNotInitialized = &MarkNotInitialized<Member>;
  row.Delete = &Delete<Member>;
  return row;
}

// With the operations a stage needs beyond the common ones.
template <auto Member> constexpr ModuleEntry WithTables(ModuleEntry row) {
  row.Flush = &FlushStatistics<Member>;
  return row;
}
template <auto Member> constexpr ModuleEntry WithTracers(ModuleEntry row) {
  row.FinishTracers = &FinishTracers<Member>;
  return row;
}
template <auto Member> constexpr ModuleEntry WithFloatingPointFlag(ModuleEntry row) {
  row.RaiseFloatingPointFlag = &RaiseFloatingPointFlag<Member>;
  return row;
}
template <auto Member> constexpr ModuleEntry WithModuleStepWork(ModuleEntry row) {
  row.StepWork = &ModuleStepWork<Member>;
  return row;
}

constexpr ModuleEntry SetupRow() {
  ModuleEntry row = WithTables<&Modules::Setup>(SubModelRow<&Modules::Setup>(ModuleId::Setup));
  row.StepWork = &SetupStepWork;
  return row;
}
constexpr ModuleEntry VariablesRow() {
  ModuleEntry row{ModuleId::Interpolators};
  row.Flush = &FlushVariables;
  row.Release = &ReleaseVariables;
  row.MarkNotInitialized = &MarkVariablesNotInitialized;
  row.Delete = &DeleteVariables;
  row.StepWork = &VariablesStepWork;
  return row;
}
constexpr ModuleEntry TracersRow() {
  ModuleEntry row = SubModelRow<&Modules::Tracers>(ModuleId::Tracers);
  row.SetDate = nullptr;
  return row;
}
constexpr ModuleEntry SuperpositionRow() {
  constexpr auto M = &Modules::Superposition;
  ModuleEntry row = WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Superposition)));
  return row;
}
constexpr ModuleEntry PrecipitationCorrectionRow() {
  ModuleEntry row =
      SubModelRow<&Modules::PrecipitationCorrection>(ModuleId::PrecipitationCorrection);
  row.SetDate = nullptr;
  return row;
}
constexpr ModuleEntry RadiationCorrectionRow() {
  constexpr auto M = &Modules::RadiationCorrection;
  ModuleEntry row = WithModuleStepWork<M>(
      WithFloatingPointFlag<M>(SubModelRow<M>(ModuleId::RadiationCorrection)));
  return row;
}
constexpr ModuleEntry EvapotranspirationRow() {
  constexpr auto M = &Modules::Evapotranspiration;
  ModuleEntry row = WithModuleStepWork<M>(
      WithFloatingPointFlag<M>(WithTables<M>(SubModelRow<M>(ModuleId::Evapotranspiration))));
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry SnowRow() {
  constexpr auto M = &Modules::Snow;
  ModuleEntry row = WithModuleStepWork<M>(
      WithFloatingPointFlag<M>(WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Snow)))));
  row.WriteState = &WriteState<M>;
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry InterceptionRow() {
  constexpr auto M = &Modules::Interception;
  ModuleEntry row = WithModuleStepWork<M>(WithFloatingPointFlag<M>(
      WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Interception)))));
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry SiltingUpRow() {
  constexpr auto M = &Modules::SiltingUp;
  ModuleEntry row =
      WithModuleStepWork<M>(WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::SiltingUp))));
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry SoilWaterRow() {
  constexpr auto M = &Modules::SoilWater;
  ModuleEntry row = WithFloatingPointFlag<M>(WithTables<M>(SubModelRow<M>(ModuleId::SoilWater)));
  row.WriteState = &WriteState<M>;
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry SurfaceRoutingRow() {
  constexpr auto M = &Modules::SurfaceRouting;
  ModuleEntry row = WithTables<M>(SubModelRow<M>(ModuleId::SurfaceRouting));
  row.WriteState = &WriteState<M>;
  row.SubstepWork = &SurfaceRoutingSubstepWork;
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry IrrigationRow() {
  constexpr auto M = &Modules::Irrigation;
  ModuleEntry row = WithModuleStepWork<M>(WithFloatingPointFlag<M>(
      WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Irrigation)))));
  row.WriteState = &WriteState<M>;
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry GroundwaterRow() {
  constexpr auto M = &Modules::Groundwater;
  ModuleEntry row = WithFloatingPointFlag<M>(
      WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Groundwater))));
  row.SubstepWork = &GroundwaterSubstepWork;
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry RoutingRow() {
  constexpr auto M = &Modules::Routing;
  ModuleEntry row = WithFloatingPointFlag<M>(WithTables<M>(SubModelRow<M>(ModuleId::Routing)));
  row.WriteState = &WriteState<M>;
  row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<M>;
  return row;
}
constexpr ModuleEntry SpecialOutputRow() {
  ModuleEntry row = SubModelRow<&Modules::SpecialOutput>(ModuleId::SpecialOutput);
  row.Flush = &FlushSpecialOutput;
  row.CollectiveFlush = true;
  return row;
}

constexpr std::array kTable{SetupRow(),
                            VariablesRow(),
                            TracersRow(),
                            SuperpositionRow(),
                            PrecipitationCorrectionRow(),
                            RadiationCorrectionRow(),
                            EvapotranspirationRow(),
                            SnowRow(),
                            InterceptionRow(),
                            SiltingUpRow(),
                            SoilWaterRow(),
                            SurfaceRoutingRow(),
                            IrrigationRow(),
                            GroundwaterRow(),
                            RoutingRow(),
                            SpecialOutputRow()};

// --- The order of each stage -------------------------------------------------

using enum ModuleId;

// The tables: the variables' first, the set-up's standard grids last.
constexpr ModuleId kFlushOrder[] = {
    Interpolators, Superposition, Evapotranspiration, Snow,        Interception, Irrigation,
    SiltingUp,     SoilWater,     SurfaceRouting,     Groundwater, Routing,      SpecialOutput,
    Setup};
// On Ctrl-C choice 3 the special output comes after the standard grids.
constexpr ModuleId kFlushOnDemandOrder[] = {
    Interpolators, Superposition, Evapotranspiration, Snow,           Interception,
    SiltingUp,     Irrigation,    SoilWater,          SurfaceRouting, Groundwater,
    Routing,       Setup,         SpecialOutput};
// The variables take the data's date themselves, before this list.
constexpr ModuleId kDateOrder[] = {
    RadiationCorrection, Superposition, Evapotranspiration, Snow,        Interception, SiltingUp,
    Irrigation,          SoilWater,     SurfaceRouting,     Groundwater, Routing,      Setup,
    SpecialOutput};
// The tracer grids are finished after the variables' release and before the
// first state section. A module with state writes it just before its
// release: the routing's section starts the state file, the soil water's,
// the surface routing's and the snow's follow. The irrigation's state reads
// grids of the soil water: it is written before that module lets them go.
constexpr ReleaseCall kReleaseOrder[] = {{Interpolators},
                                         {Snow, ReleaseOperation::FinishTracers},
                                         {Interception, ReleaseOperation::FinishTracers},
                                         {SiltingUp, ReleaseOperation::FinishTracers},
                                         {Irrigation, ReleaseOperation::FinishTracers},
                                         {Groundwater, ReleaseOperation::FinishTracers},
                                         {Superposition, ReleaseOperation::FinishTracers},
                                         {Irrigation},
                                         {Routing},
                                         {SoilWater},
                                         {SiltingUp},
                                         {SurfaceRouting},
                                         {Interception},
                                         {Snow},
                                         {Evapotranspiration},
                                         {RadiationCorrection},
                                         {Superposition},
                                         {PrecipitationCorrection},
                                         {Groundwater},
                                         {Tracers},
                                         {SpecialOutput},
                                         {Setup}};
// The modules are destroyed before the set-up, whose grids they hold.
constexpr ModuleId kDeleteOrder[] = {Interpolators,
                                     Tracers,
                                     Routing,
                                     Groundwater,
                                     Irrigation,
                                     SiltingUp,
                                     SurfaceRouting,
                                     SoilWater,
                                     Interception,
                                     Snow,
                                     Evapotranspiration,
                                     RadiationCorrection,
                                     Superposition,
                                     PrecipitationCorrection,
                                     SpecialOutput,
                                     Setup};
constexpr ModuleId kUnwantedGridsOrder[] = {Evapotranspiration, Snow,        Interception,
                                            SiltingUp,          SoilWater,   SurfaceRouting,
                                            Irrigation,         Groundwater, Routing};

} // namespace

std::span<const ModuleEntry> ModuleTable() { return kTable; }

const ModuleEntry &RowOf(ModuleId id) {
  const auto row =
      std::find_if(kTable.begin(), kTable.end(), [id](const ModuleEntry &r) { return r.Id == id; });
  return *row; // every module has its row (the table's test)
}

std::span<const ModuleId> StageOrder(Stage stage) {
  switch (stage) {
  case Stage::Flush:
    return kFlushOrder;
  case Stage::FlushOnDemand:
    return kFlushOnDemandOrder;
  case Stage::Date:
    return kDateOrder;
  case Stage::Delete:
    return kDeleteOrder;
  case Stage::LeaveUnwantedGridsUnheld:
    return kUnwantedGridsOrder;
  }
  return {};
}

std::vector<const ModuleEntry *> InStageOrder(Stage stage) {
  std::vector<const ModuleEntry *> rows;
  for (const ModuleId id : StageOrder(stage))
    rows.push_back(&RowOf(id));
  return rows;
}

std::span<const ReleaseCall> ReleaseOrder() { return kReleaseOrder; }

} // namespace tavro
