// The modules of a run as one table, derived from their rows in module_list.h:
// one entry per module, in the order in which they are built, holding what the
// module does in every stage (built, flushed, date moved on Ctrl-C, tracer
// grids finished, state written, released, deleted, unwanted grids left
// unheld, work per cell, its step operation). The order of each stage that
// visits every module once is derived from the table: the order of
// construction, or its reverse for the deletion. Two orders fix bytes of the
// output and are explicit lists instead: the state file's sections
// (StateOrder) and the step, an ordered plan of (stage, module, operation)
// calls (StepCall, step_plan.h). What a module takes from
// another through a getter is the construction plan's (module_build.h).
#pragma once

#include "kernel/model_date.h"
#include "module_list.h"

#include <span>
#include <string_view>
#include <vector>

namespace tavro {

class GridDemand;
class modelobject;
struct ModuleBuild;
struct StateFileProgress;

enum class ModuleId {
#define TAVRO_MODULE_ID(Id, Holder, Parts, Own) Id,
  TAVRO_MODULES(TAVRO_MODULE_ID)
#undef TAVRO_MODULE_ID
};

// The modules of a run, one member per row of module_list.h under the row's
// id; every one may be none (never constructed). Defined here, with the rows'
// table, so that the table and the construction need nothing of the
// application that holds them.
struct ApplicationModules {
#define TAVRO_MODULE_MEMBER(Id, Holder, Parts, Own) Holder Id;
  TAVRO_MODULES(TAVRO_MODULE_MEMBER)
#undef TAVRO_MODULE_MEMBER
};

// The operands of a step call (step_plan.h).
struct StepContext;

struct ModuleEntry {
  ModuleId Id = ModuleId::Setup;
  // The module's own name (its section, its class's FixedName); empty for the
  // set-up and the variables, which have names of their own.
  std::string_view Name;
  Part Parts = Part::None;
  // The flush needs every process (never after a failure on some of them).
  bool CollectiveFlush = false;

  // The operations; null where the module takes no part in a stage. Each
  // does nothing when the module was never built, unless noted.
  // Builds the module (the set-up and the variables: null, built before).
  void (*Build)(ModuleBuild &) = nullptr;
  void (*Flush)(ApplicationModules &, bool afterFailure) = nullptr;
  void (*SetDate)(ApplicationModules &, const ModelDate &) = nullptr; // built modules only
  void (*FinishTracers)(ApplicationModules &) = nullptr;
  // Writes the module's state; throws the exit code of a state that cannot
  // be written (the release still follows).
  void (*WriteState)(ApplicationModules &, StateFileProgress &) = nullptr;
  void (*Release)(ApplicationModules &) = nullptr;
  void (*MarkNotInitialized)(ApplicationModules &) = nullptr;
  void (*Delete)(ApplicationModules &) = nullptr;
  // Frees the grids that nothing reads (active modules only).
  void (*LeaveUnwantedGridsUnheld)(ApplicationModules &, const GridDemand &) = nullptr;
  // Marks the module to report the pending floating-point error.
  void (*RaiseFloatingPointFlag)(ApplicationModules &) = nullptr;
  // Work per cell of a step and of a sub-step (cell_work_costs.h).
  double (*StepWork)(const ApplicationModules &) = nullptr;
  double (*SubstepWork)(const ApplicationModules &) = nullptr;
  // The module's step of the date (ComputeTimeStep), for the step plan's
  // calls that name no operation of their own.
  void (*Step)(const StepContext &) = nullptr;
  // The module's object when it is built, for the contract's check of its
  // neighbour reads during its step calls and the state files it read back
  // rounded (a sub-model's; null otherwise).
  const modelobject *(*Object)(const ApplicationModules &) = nullptr;
};

inline constexpr std::size_t kModuleCount = 0
#define TAVRO_MODULE_COUNT(Id, Holder, Parts, Own) +1
    TAVRO_MODULES(TAVRO_MODULE_COUNT)
#undef TAVRO_MODULE_COUNT
    ;

// Every row, in the order of construction.
std::span<const ModuleEntry> ModuleTable();
// The row of a module.
const ModuleEntry &RowOf(ModuleId id);

// The stages that call each module at most once, with one operation.
enum class Stage {
  Flush,                   // its tables: end of run, after a failure, on Ctrl-C choice 3
  Date,                    // its date moved to the data's on Ctrl-C choice 1
  Delete,                  // the module destroyed (the reverse of the construction)
  LeaveUnwantedGridsUnheld // after the contract's check, before the first step
};
// The rows that take part in a stage, in its order.
std::vector<const ModuleEntry *> InStageOrder(Stage stage);

// The modules that write a state, in the order of the state file's sections.
std::span<const ModuleId> StateOrder();

// The end of the run: the variables' release, then the tracer grids finished
// (before the first state section), then each module's release, those with
// a state in the state's order, each writing its state just before, then
// the others in the reverse order of their construction.
enum class ReleaseOperation { Release, FinishTracers };
struct ReleaseCall {
  ModuleId Module;
  ReleaseOperation Operation = ReleaseOperation::Release;
};
std::vector<ReleaseCall> ReleaseOrder();

} // namespace tavro
