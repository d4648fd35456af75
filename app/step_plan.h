// The step of a run as one explicit, ordered plan of calls: each names its
// stage (the start of the step, each sub-step, the end), its module, its
// operation and, where needed, the condition under which it is made. The
// order of the plan is the order of the results: moving a call moves bytes
// of the output. The time loop walks the calls of a stage in their order.
#pragma once

#include "kernel/model_date.h"
#include "module_table.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class DataContract;
class GridRegistry;
struct MpiDecomposition;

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
  // The operation's name, as the module's tests and the diagnostics call it.
  std::string_view Operation = "ComputeTimeStep";
  // Null: the module's own step (its row's Step).
  void (*Run)(const StepContext &) = nullptr;
  // Null: always; otherwise the call is made when this holds.
  bool (*When)(const StepContext &) = nullptr;
};

// Every call of a step in its order (step_plan.cpp).
std::span<const StepCall> StepPlan();

// Makes the calls of one stage whose condition holds, in the plan's order;
// a checked run guards each with the halo rows its module did not declare.
void WalkStep(StepStage stage, const StepContext &step);

// The step's order against the data contract: every module's first call of
// plan (the first whose condition holds in step) must follow the first call
// of each module that produces a grid it reads (the interpolation for the
// interpolated variables, which no module declares). One text per read
// whose producer comes later, naming the misplaced call, the grid and the
// producer's call; empty when the order holds. A module's reads of its own
// grids, of the set-up's and of what a producer left at the end of the step
// before (kReadsOfTheStepBefore in step_plan.cpp: the reader and producer
// with the reason) are not checked.
std::vector<std::string> StepCallsBeforeTheirProducers(std::span<const StepCall> plan,
                                                       const DataContract &contract,
                                                       const StepContext &step);

} // namespace tavro
