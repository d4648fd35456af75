// The modules of a run as one table: one row per module, in the order in
// which they are built and stepped, holding what the module does in every
// stage outside the step itself (flush, date moved on Ctrl-C, tracer grids
// finished, state and release, deletion, unwanted grids left
// unheld, work per cell). The order of each such stage is one list of
// modules beside the table (StageOrder, ReleaseOrder): adding a module
// appends a row and inserts its name into the lists it takes part in. Where a
// stage calls modules under a switch or more than once, it is an ordered plan
// of (stage, module, operation) calls instead: the step (StepCall below, its
// plan in time_loop.cpp) and the construction (module_build.h).
#pragma once

#include "kernel/model_date.h"
#include "module/state_file.h"

#include <span>
#include <vector>

namespace tavro {

struct ApplicationModules;
class DataContract;
class GridDemand;
class GridRegistry;
class modelobject;
struct MpiDecomposition;

enum class ModuleId {
  Setup,
  Interpolators,
  Tracers,
  Superposition,
  PrecipitationCorrection,
  RadiationCorrection,
  Evapotranspiration,
  Snow,
  Interception,
  SiltingUp,
  SoilWater,
  SurfaceRouting,
  Irrigation,
  Groundwater,
  Routing,
  SpecialOutput
};

struct ModuleEntry {
  ModuleId Id;
  // The flush needs every process (never after a failure on some of them).
  bool CollectiveFlush = false;

  // The operations; null where the module takes no part in a stage. Each
  // does nothing when the module was never built, unless noted.
  void (*Flush)(ApplicationModules &, bool afterFailure) = nullptr;
  void (*SetDate)(ApplicationModules &, const ModelDate &) = nullptr; // built modules only
  void (*FinishTracers)(ApplicationModules &) = nullptr;
  // The module's state, just before its release (null: the module has
  // none). A state that cannot be written ends the run only once every
  // module is released.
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
  // The module's object when it is built, for the contract's check of its
  // neighbour reads during its step calls and the state files it read back
  // rounded (a sub-model's; null otherwise).
  const modelobject *(*Object)(const ApplicationModules &) = nullptr;
};

// Every row, in the order of construction and of the step.
std::span<const ModuleEntry> ModuleTable();
// The row of a module.
const ModuleEntry &RowOf(ModuleId id);

// The stages that call each module at most once, with one operation.
enum class Stage {
  Flush,                   // its tables at the end of the run and after a failure
  FlushOnDemand,           // its tables on Ctrl-C choice 3
  Date,                    // its date moved to the data's on Ctrl-C choice 1
  Delete,                  // the module destroyed
  LeaveUnwantedGridsUnheld // after the contract's check, before the first step
};
// The modules that take part in a stage, in its order.
std::span<const ModuleId> StageOrder(Stage stage);
std::vector<const ModuleEntry *> InStageOrder(Stage stage);

// The end of the run: the tracer grids are finished between the variables'
// release and the first state section, so the two operations form one list.
// A Release call writes the module's state (WriteState) and then releases
// it; the releases' order is the order of the state file's sections.
enum class ReleaseOperation { Release, FinishTracers };
struct ReleaseCall {
  ModuleId Module;
  ReleaseOperation Operation = ReleaseOperation::Release;
};
std::span<const ReleaseCall> ReleaseOrder();

// The step: each call names its stage and module; the time loop walks the
// calls of a stage in their order, the sub-step's once per sub-step.
enum class StepStage { BeginStep, SubStep, EndStep };

// What the contract's check of neighbour reads guards a step call with (see
// NeighbourReadCheck): a run that checks its declarations, not a normal one.
struct NeighbourReadChecking {
  const DataContract &Contract;
  GridRegistry &Registry;
  const MpiDecomposition &Decomposition;
};

struct StepContext {
  ApplicationModules &Modules;
  ModelDate Date;
  bool InterceptionFirst = false;
  int Substep = 0;                                 // 1.. within the sub-steps
  const NeighbourReadChecking *Checking = nullptr; // none: the calls run unguarded
};

struct StepCall {
  StepStage Stage;
  ModuleId Module;
  void (*Run)(const StepContext &);
  // Null: always; otherwise the call is made when this holds.
  bool (*When)(const StepContext &) = nullptr;
};

} // namespace tavro
