// The step of a run as one explicit, ordered plan of calls: each names its
// stage (the start of the step, each sub-step, the end), its module, its
// operation and, where needed, the condition under which it is made. The
// order of the plan is the order of the results: moving a call moves bytes
// of the output. The time loop walks the calls of a stage in their order.
#pragma once

#include "kernel/model_date.h"
#include "module_table.h"

#include <span>
#include <string_view>

namespace tavro {

class DataContract;
class GridRegistry;
struct MpiDecomposition;

// The stages of a step, in the order it runs them (RunOrder).
enum class StepStage { BeginStep, SubStep, EndStep };

// What the contract's check of neighbour reads guards a step call with (see
// NeighbourReadCheck): a run that checks its declarations, not a normal one.
struct NeighbourReadChecking {
  const DataContract &Contract;
  GridRegistry &Registry;
  const MpiDecomposition &Decomposition;
};

struct StepCall;

// Told of every call a walked step makes, just before and just after it (a
// test's record of what each call reaches of the grids, by which the plan's
// order is checked: tests/app/step_order/); a normal run has none.
class StepCallWatch {
public:
  virtual void Before(const StepCall &call) = 0;
  virtual void After(const StepCall &call) = 0;

protected:
  ~StepCallWatch() = default;
};

struct StepContext {
  ApplicationModules &Modules;
  ModelDate Date;
  bool InterceptionFirst = false;
  int Substep = 0;                                 // 1.. within the sub-steps
  const NeighbourReadChecking *Checking = nullptr; // none: the calls run unguarded
  StepCallWatch *Watch = nullptr;                  // none: nothing is told of the calls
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
// a checked run guards each with the halo rows its module did not declare,
// and a watch is told of each.
void WalkStep(StepStage stage, const StepContext &step);

} // namespace tavro
