// The module table, derived from the rows of module_list.h; see module_table.h.
#include "module_table.h"

#include "cell_work_costs.h"
#include "module/grid_demand.h"
#include "module/state_file.h"
#include "module_build.h"
#include "step_plan.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace tavro {
namespace {

using Modules = ApplicationModules;

// --- The common operations of a module held as ApplicationModules::*Member ---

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
template <auto Member> void ComputeStep(const StepContext &step) {
  const ModelDate &d = step.Date;
  (step.Modules.*Member)->ComputeTimeStep(d.Hour, d.Day, d.Month, d.Year);
}
template <auto Member> const modelobject *ObjectOf(const Modules &m) { return (m.*Member).get(); }

template <auto Member>
using ModuleOf = typename std::remove_cvref_t<decltype(std::declval<Modules &>().*Member)>;

// The row of a module held by Member, with the operations of its parts.
template <auto Member, ModuleId Id, Part Parts> constexpr ModuleEntry RowFor() {
  ModuleEntry row;
  row.Id = Id;
  row.Parts = Parts;
  using Held = ModuleOf<Member>;
  if constexpr (!std::is_same_v<Held, Variables>) {
    using Module = typename Held::element_type;
    if constexpr (requires { Module::FixedName; })
      row.Name = Module::FixedName;
    if constexpr (std::is_convertible_v<Module *, const modelobject *>)
      row.Object = &ObjectOf<Member>;
    if constexpr (std::is_base_of_v<teilmodellklasse, Module>) {
      row.Step = &ComputeStep<Member>;
      if constexpr (!Has(Parts, Part::BuiltByApplication))
        row.Build = &BuildFromSettings<Member, Id>;
    }
    if constexpr (!Has(Parts, Part::NoDate))
      row.SetDate = &SetDate<Member>;
    row.Release = &Release<Member>;
    row.MarkNotInitialized = &MarkNotInitialized<Member>;
    row.Delete = &Delete<Member>;
    if constexpr (Has(Parts, Part::Tables))
      row.Flush = &FlushStatistics<Member>;
    if constexpr (std::is_base_of_v<teilmodellklasse, Module>) {
      if constexpr (Has(Parts, Part::Tracers))
        row.FinishTracers = &FinishTracers<Member>;
      if constexpr (Has(Parts, Part::State))
        row.WriteState = &WriteState<Member>;
      if constexpr (Has(Parts, Part::UnwantedGrids))
        row.LeaveUnwantedGridsUnheld = &LeaveUnwantedGridsUnheld<Member>;
      if constexpr (Has(Parts, Part::FloatingPointFlag))
        row.RaiseFloatingPointFlag = &RaiseFloatingPointFlag<Member>;
      if constexpr (Has(Parts, Part::ModuleStepWork))
        row.StepWork = &ModuleStepWork<Member>;
    }
  }
  return row;
}

// --- The operations of their own ---------------------------------------------

constexpr ModuleEntry Plain(ModuleEntry row) { return row; }

double SetupStepWork(const Modules &) { return cell_work::kSetupStep; }
constexpr ModuleEntry SetupOperations(ModuleEntry row) {
  row.StepWork = &SetupStepWork;
  return row;
}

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
double VariablesStepWork(const Modules &m) {
  return cell_work::kInterpolatedVariable * static_cast<double>(m.Interpolators.size());
}
constexpr ModuleEntry VariablesOperations(ModuleEntry row) {
  row.Flush = &FlushVariables;
  row.Release = &ReleaseVariables;
  row.MarkNotInitialized = &MarkVariablesNotInitialized;
  row.Delete = &DeleteVariables;
  row.StepWork = &VariablesStepWork;
  return row;
}

constexpr ModuleEntry TracersOperations(ModuleEntry row) {
  row.Build = &BuildTracers;
  return row;
}
constexpr ModuleEntry SuperpositionOperations(ModuleEntry row) {
  row.Build = &BuildSuperposition;
  return row;
}
constexpr ModuleEntry PrecipitationCorrectionOperations(ModuleEntry row) {
  row.Build = &BuildPrecipitationCorrection;
  return row;
}
constexpr ModuleEntry SoilWaterOperations(ModuleEntry row) {
  row.Build = &BuildSoilWater;
  return row;
}

double SurfaceRoutingSubstepWork(const Modules &m) {
  if (m.SurfaceRouting && m.SurfaceRouting->IsOn())
    return cell_work::kOverlandInnerStep * m.SurfaceRouting->InnerStepsRun();
  return 0.0;
}
constexpr ModuleEntry SurfaceRoutingOperations(ModuleEntry row) {
  row.Build = &BuildSurfaceRouting;
  row.SubstepWork = &SurfaceRoutingSubstepWork;
  return row;
}
constexpr ModuleEntry IrrigationOperations(ModuleEntry row) {
  row.Build = &BuildIrrigation;
  return row;
}

double GroundwaterSubstepWork(const Modules &m) {
  return m.Groundwater && m.Groundwater->IsActive() != 0 ? cell_work::kGroundwaterSubstep : 0.0;
}
constexpr ModuleEntry GroundwaterOperations(ModuleEntry row) {
  row.Build = &BuildGroundwater;
  row.SubstepWork = &GroundwaterSubstepWork;
  return row;
}
constexpr ModuleEntry RoutingOperations(ModuleEntry row) {
  row.Build = &BuildRouting;
  return row;
}

// The special output's flush after a failure writes only whole rows; it
// needs every process.
void FlushSpecialOutput(Modules &m, bool afterFailure) {
  if (!m.SpecialOutput)
    return;
  if (afterFailure)
    m.SpecialOutput->FlushWholeRows();
  else
    m.SpecialOutput->FlushFiles();
}
constexpr ModuleEntry SpecialOutputOperations(ModuleEntry row) {
  row.Build = &BuildSpecialOutput;
  row.Flush = &FlushSpecialOutput;
  row.CollectiveFlush = true;
  return row;
}

// --- The table ---------------------------------------------------------------

constexpr std::array kTable{
#define TAVRO_MODULE_ROW(Id, Holder, Parts, Own) Own(RowFor<&Modules::Id, ModuleId::Id, Parts>()),
    TAVRO_MODULES(TAVRO_MODULE_ROW)
#undef TAVRO_MODULE_ROW
};
static_assert(kTable.size() == kModuleCount);

using enum ModuleId;

// The modules whose WriteState writes their state, in the order of the
// writes: the irrigation's own file first, since it reads grids of the soil
// water that its release lets go; then the state file's sections: the
// routing's creates the file, the soil water's and the surface routing's
// (with the surface routing's own stacks) append when an earlier section
// was written, the snow's and the radiation correction's append. A new
// module's section goes last: it appends to what the others started. A
// module whose state is only grids has no place here: the output writes
// them, and it reads them back in its constructor (teilmodellklasse.h).
constexpr ModuleId kStateOrder[] = {Irrigation,     Routing, SoilWater,
                                    SurfaceRouting, Snow,    RadiationCorrection};

} // namespace

std::span<const ModuleEntry> ModuleTable() { return kTable; }

const ModuleEntry &RowOf(ModuleId id) { return kTable[static_cast<std::size_t>(id)]; }

std::vector<const ModuleEntry *> InStageOrder(Stage stage) {
  std::vector<const ModuleEntry *> rows;
  for (const ModuleEntry &row : kTable) {
    const bool takesPart =
        (stage == Stage::Flush && row.Flush != nullptr) ||
        (stage == Stage::Date && row.SetDate != nullptr) ||
        (stage == Stage::Delete && row.Delete != nullptr) ||
        (stage == Stage::LeaveUnwantedGridsUnheld && row.LeaveUnwantedGridsUnheld != nullptr);
    if (takesPart)
      rows.push_back(&row);
  }
  // The modules are destroyed in the reverse order of their construction:
  // each may hold what the ones built before it hand over, the set-up's
  // grids above all.
  if (stage == Stage::Delete)
    std::reverse(rows.begin(), rows.end());
  return rows;
}

std::span<const ModuleId> StateOrder() { return kStateOrder; }

std::vector<ReleaseCall> ReleaseOrder() {
  std::vector<ReleaseCall> calls{{Interpolators}};
  for (const ModuleEntry &row : kTable)
    if (row.FinishTracers != nullptr)
      calls.push_back({row.Id, ReleaseOperation::FinishTracers});
  for (const ModuleId id : kStateOrder)
    calls.push_back({id});
  for (auto row = kTable.rbegin(); row != kTable.rend(); ++row)
    if (row->Id != Interpolators && row->WriteState == nullptr)
      calls.push_back({row->Id});
  return calls;
}

} // namespace tavro
