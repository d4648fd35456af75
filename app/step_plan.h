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
// record of what each call reaches of the grids, for the check of the
// plan's order); a normal run has none.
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

// What one call of the step reached of the grids that modules produce for
// others, by the names they are registered under: every grid it read or
// wrote, and those it wrote. A record is made by walking a step of a run
// with a StepCallWatch that sees the memory each call touches.
struct CallGrids {
  std::vector<std::string> Reached;
  std::vector<std::string> Written;
};
// The grids of each call a recorded step made, by the call's module,
// operation and function (a call the plan lists twice under two conditions
// is one call here).
struct RecordedCall {
  ModuleId Module;
  std::string_view Operation;
  void (*Run)(const StepContext &) = nullptr;
  CallGrids Grids;
};
using StepRecord = std::vector<RecordedCall>;
// The record of a call, null when the recorded step did not make it.
const CallGrids *RecordedGridsOf(const StepRecord &record, const StepCall &call);

// The places in plan of the calls whose condition holds in step, in the
// order the step runs them: the stage first (BeginStep, SubStep, EndStep),
// then the plan's order. A sub-step call runs once per sub-step, each time
// after every sub-step call before it in the plan.
std::vector<std::size_t> RunOrder(std::span<const StepCall> plan, const StepContext &step);

// How the check names a call: "<module>.<operation> (call N of the step
// plan)", N counted from 1 at place index of the plan.
std::string StepCallText(const StepCall &call, std::size_t index);

// One read the check judges: a call of the plan (its place) that reached a
// grid its module declares it reads, the first call of the grid's producer
// that writes it in the step (the interpolation for an interpolated variable
// that no module declares), the grid's registry name, and whether the
// reading call runs before the producing one.
struct JudgedRead {
  std::size_t Reading = 0;
  std::size_t Producing = 0;
  std::string Grid;
  bool Misplaced = false;
};
// Every read of a grid that another module produces in the step, by the
// record of a step and the contract's declarations; only calls whose
// condition holds in step. A module's reads of its own grids, of the
// set-up's, of grids no call of the step writes, and of what a producer
// left at the end of the step before (kReadsOfTheStepBefore in
// step_plan.cpp: the reader and producer with the reason) are not judged.
std::vector<JudgedRead> JudgedReads(std::span<const StepCall> plan, const DataContract &contract,
                                    const StepContext &step, const StepRecord &record);

// The step's order against the data contract: every reading call must run
// after the call that produces its grid, in the order the step runs them
// (RunOrder). One text per misplaced read, naming the reading call, the
// producing call and the grid ("<module>.<operation> (call N of the step
// plan) comes before <producer>.<operation> (call M of the step plan), which
// produces <grid> that it reads"); empty when the order holds.
std::vector<std::string> StepCallsBeforeTheirProducers(std::span<const StepCall> plan,
                                                       const DataContract &contract,
                                                       const StepContext &step,
                                                       const StepRecord &record);

} // namespace tavro
