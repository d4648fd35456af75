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
#include "module/output/special_output.h"
#include "routing/routing_model.h"
#include "setup/tracer_ini_class.h"
#include "soil/unsatzon_model.h"

#include <algorithm>
#include <array>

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
template <auto Member> void Release(Modules &m, StateFileProgress &) {
  if (const auto &module = m.*Member)
    module->ReleaseMemory();
}
template <auto Member> void MarkNotInitialized(Modules &m) {
  if (const auto &module = m.*Member)
    module->SetInitialized(0);
}
template <auto Member> void Delete(Modules &m) { (m.*Member).reset(); }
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
void ReleaseVariables(Modules &m, StateFileProgress &) {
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

// The routing's section creates the state file; the soil water's and the
// surface routing's append when an earlier section was written.
void ReleaseRouting(Modules &m, StateFileProgress &file) {
  file.Started = m.Routing && m.Routing->IsActive() != 0;
  Release<&Modules::Routing>(m, file);
}
void ReleaseSoilWater(Modules &m, StateFileProgress &file) {
  if (!m.SoilWater)
    return;
  const bool active = m.SoilWater->IsActive() != 0;
  m.SoilWater->FinishRun(file.Started);
  file.Started = file.Started || active;
}
void ReleaseSurfaceRouting(Modules &m, StateFileProgress &file) {
  if (m.SurfaceRouting)
    m.SurfaceRouting->FinishRun(file.Started);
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

// A row with the operations every sub-model has.
template <auto Member> constexpr ModuleEntry SubModelRow(ModuleId id) {
  ModuleEntry row{id, 0, 0, 0, 0, 0, 0};
  row.SetDate = &SetDate<Member>;
  row.Release = &Release<Member>;
  row.MarkNotInitialized = &MarkNotInitialized<Member>;
  row.Delete = &Delete<Member>;
  return row;
}

// Columns: flush, flush on demand, date, tracer grids finished, release,
// delete. The tracer grids are finished between the variables' release and
// the routing's, so the two columns share their numbers.
struct Positions {
  int Flush, FlushOnDemand, Date, FinishTracers, Release, Delete;
};
constexpr ModuleEntry Placed(ModuleEntry row, Positions at) {
  row.FlushAt = at.Flush;
  row.FlushOnDemandAt = at.FlushOnDemand;
  row.DateAt = at.Date;
  row.FinishTracersAt = at.FinishTracers;
  row.ReleaseAt = at.Release;
  row.DeleteAt = at.Delete;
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
  return Placed(row, {13, 12, 12, 0, 22, 16});
}
constexpr ModuleEntry VariablesRow() {
  ModuleEntry row{ModuleId::Interpolators, 0, 0, 0, 0, 0, 0};
  row.Flush = &FlushVariables;
  row.Release = &ReleaseVariables;
  row.MarkNotInitialized = &MarkVariablesNotInitialized;
  row.Delete = &DeleteVariables;
  row.StepWork = &VariablesStepWork;
  return Placed(row, {1, 1, 0, 0, 1, 1});
}
constexpr ModuleEntry TracersRow() {
  ModuleEntry row = SubModelRow<&Modules::Tracers>(ModuleId::Tracers);
  row.SetDate = nullptr;
  return Placed(row, {0, 0, 0, 0, 20, 2});
}
constexpr ModuleEntry SuperpositionRow() {
  constexpr auto M = &Modules::Superposition;
  ModuleEntry row = WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Superposition)));
  return Placed(row, {2, 2, 2, 7, 17, 13});
}
constexpr ModuleEntry PrecipitationCorrectionRow() {
  ModuleEntry row =
      SubModelRow<&Modules::PrecipitationCorrection>(ModuleId::PrecipitationCorrection);
  row.SetDate = nullptr;
  return Placed(row, {0, 0, 0, 0, 18, 14});
}
constexpr ModuleEntry RadiationCorrectionRow() {
  constexpr auto M = &Modules::RadiationCorrection;
  ModuleEntry row = WithModuleStepWork<M>(
      WithFloatingPointFlag<M>(SubModelRow<M>(ModuleId::RadiationCorrection)));
  return Placed(row, {0, 0, 1, 0, 16, 12});
}
constexpr ModuleEntry EvapotranspirationRow() {
  constexpr auto M = &Modules::Evapotranspiration;
  ModuleEntry row = WithModuleStepWork<M>(
      WithFloatingPointFlag<M>(WithTables<M>(SubModelRow<M>(ModuleId::Evapotranspiration))));
  return Placed(row, {3, 3, 3, 0, 15, 11});
}
constexpr ModuleEntry SnowRow() {
  constexpr auto M = &Modules::Snow;
  ModuleEntry row = WithModuleStepWork<M>(
      WithFloatingPointFlag<M>(WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Snow)))));
  row.WritesState = true;
  return Placed(row, {4, 4, 4, 2, 14, 10});
}
constexpr ModuleEntry InterceptionRow() {
  constexpr auto M = &Modules::Interception;
  ModuleEntry row = WithModuleStepWork<M>(WithFloatingPointFlag<M>(
      WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Interception)))));
  return Placed(row, {5, 5, 5, 3, 12, 9});
}
constexpr ModuleEntry SiltingUpRow() {
  constexpr auto M = &Modules::SiltingUp;
  ModuleEntry row =
      WithModuleStepWork<M>(WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::SiltingUp))));
  return Placed(row, {7, 6, 6, 4, 10, 6});
}
constexpr ModuleEntry SoilWaterRow() {
  constexpr auto M = &Modules::SoilWater;
  ModuleEntry row = WithFloatingPointFlag<M>(WithTables<M>(SubModelRow<M>(ModuleId::SoilWater)));
  row.Release = &ReleaseSoilWater;
  row.WritesState = true;
  return Placed(row, {8, 8, 8, 0, 9, 8});
}
constexpr ModuleEntry SurfaceRoutingRow() {
  constexpr auto M = &Modules::SurfaceRouting;
  ModuleEntry row = WithTables<M>(SubModelRow<M>(ModuleId::SurfaceRouting));
  row.Release = &ReleaseSurfaceRouting;
  row.WritesState = true;
  row.SubstepWork = &SurfaceRoutingSubstepWork;
  return Placed(row, {9, 9, 9, 0, 11, 7});
}
constexpr ModuleEntry IrrigationRow() {
  constexpr auto M = &Modules::Irrigation;
  ModuleEntry row = WithModuleStepWork<M>(WithFloatingPointFlag<M>(
      WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Irrigation)))));
  return Placed(row, {6, 7, 7, 5, 13, 5});
}
constexpr ModuleEntry GroundwaterRow() {
  constexpr auto M = &Modules::Groundwater;
  ModuleEntry row = WithFloatingPointFlag<M>(
      WithTracers<M>(WithTables<M>(SubModelRow<M>(ModuleId::Groundwater))));
  row.SubstepWork = &GroundwaterSubstepWork;
  return Placed(row, {10, 10, 10, 6, 19, 4});
}
constexpr ModuleEntry RoutingRow() {
  constexpr auto M = &Modules::Routing;
  ModuleEntry row = WithFloatingPointFlag<M>(WithTables<M>(SubModelRow<M>(ModuleId::Routing)));
  row.Release = &ReleaseRouting;
  row.WritesState = true;
  return Placed(row, {11, 11, 11, 0, 8, 3});
}
constexpr ModuleEntry SpecialOutputRow() {
  ModuleEntry row = SubModelRow<&Modules::SpecialOutput>(ModuleId::SpecialOutput);
  row.Flush = &FlushSpecialOutput;
  row.CollectiveFlush = true;
  return Placed(row, {12, 13, 13, 0, 21, 15});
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

} // namespace

std::span<const ModuleEntry> ModuleTable() { return kTable; }

std::vector<const ModuleEntry *> InStageOrder(int ModuleEntry::*position) {
  std::vector<const ModuleEntry *> rows;
  for (const ModuleEntry &row : kTable)
    if (row.*position > 0)
      rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [position](const auto *a, const auto *b) {
    return a->*position < b->*position;
  });
  return rows;
}

} // namespace tavro
