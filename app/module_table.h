// The modules of a run as one ordered table: one row per module, in the order
// in which they are built and stepped, holding the operations of every stage
// the module takes part in outside the step itself (flush, date moved on
// Ctrl-C, tracer grids finished, release with its state section, deletion,
// work per cell) and, as columns, the row's position in each of those
// stages. Where a stage calls modules in an order of its own, with some
// modules more than once or under a switch, it is an ordered plan of
// (stage, module, operation) calls instead: the step (StepCall below, its
// plan in time_loop.cpp) and the construction (module_build.h).
#pragma once

#include "kernel/model_date.h"

#include <span>
#include <vector>

namespace tavro {

struct ApplicationModules;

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

// Carried from one release to the next: the first module that writes a
// section creates the state file, the later ones append to it.
struct StateFileProgress {
  bool Started = false;
};

struct ModuleEntry {
  ModuleId Id;
  // Positions in the ordered stages, 1 first; 0: the module takes no part.
  int FlushAt;         // its tables at the end of the run and after a failure
  int FlushOnDemandAt; // its tables on Ctrl-C choice 3
  int DateAt;          // its date moved to the data's on Ctrl-C choice 1
  int FinishTracersAt; // its tracer grids finished, before any release
  int ReleaseAt;       // its release: the order of the state file's sections
  int DeleteAt;
  // The flush needs every process (never after a failure on some of them).
  bool CollectiveFlush = false;
  // The release writes a state section: a failure there ends the run only
  // once every module is released.
  bool WritesState = false;

  // The operations; null where the module takes no part in a stage. Each
  // does nothing when the module was never built, unless noted.
  void (*Flush)(ApplicationModules &, bool afterFailure) = nullptr;
  void (*SetDate)(ApplicationModules &, const ModelDate &) = nullptr; // built modules only
  void (*FinishTracers)(ApplicationModules &) = nullptr;
  void (*Release)(ApplicationModules &, StateFileProgress &) = nullptr;
  void (*MarkNotInitialized)(ApplicationModules &) = nullptr;
  void (*Delete)(ApplicationModules &) = nullptr;
  // Marks the module to report the pending floating-point error.
  void (*RaiseFloatingPointFlag)(ApplicationModules &) = nullptr;
  // Work per cell of a step and of a sub-step (cell_work_costs.h).
  double (*StepWork)(const ApplicationModules &) = nullptr;
  double (*SubstepWork)(const ApplicationModules &) = nullptr;
};

// Every row, in the order of construction and of the step.
std::span<const ModuleEntry> ModuleTable();

// The rows that take part in a stage, in that stage's order.
std::vector<const ModuleEntry *> InStageOrder(int ModuleEntry::*position);

// The step: each call names its stage and module; the time loop walks the
// calls of a stage in their order, the sub-step's once per sub-step.
enum class StepStage { BeginStep, SubStep, EndStep };

struct StepContext {
  ApplicationModules &Modules;
  ModelDate Date;
  bool InterceptionFirst = false;
  int Substep = 0; // 1.. within the sub-steps
};

struct StepCall {
  StepStage Stage;
  ModuleId Module;
  void (*Run)(const StepContext &);
  // Null: always; otherwise the call is made when this holds.
  bool (*When)(const StepContext &) = nullptr;
};

} // namespace tavro
