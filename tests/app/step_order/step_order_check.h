// The check of the step plan's order (app/step_plan.h) against the data
// contract and a record of the steps of a run: every call that reads a grid
// that another module writes in a step, produced or rewritten in place, runs
// after the call that writes it. Only the step-order test uses it; the plan a
// newcomer edits stays in app/step_plan.cpp.
#pragma once

#include "step_plan.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class DataContract;

// What one call of a step reached of the grids that modules write for
// others, by the names they are registered under: every grid it read or
// wrote, and those it wrote.
struct CallGrids {
  std::vector<std::string> Reached;
  std::vector<std::string> Written;
  bool operator==(const CallGrids &) const = default;
};
// The grids of each call one step made, by the call's module, operation and
// function (a call the plan lists twice under two conditions is one call
// here; a sub-step call, all its sub-steps together).
struct RecordedCall {
  ModuleId Module;
  std::string_view Operation;
  void (*Run)(const StepContext &) = nullptr;
  CallGrids Grids;
  bool operator==(const RecordedCall &) const = default;
};
using StepRecord = std::vector<RecordedCall>;
// Every step of a run, in its order: a call that reads a grid on some days
// only is judged on those days.
using RunRecord = std::vector<StepRecord>;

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
// grid its module declares it reads, the first call of another module that
// writes the grid in the step (its producer; the interpolation for an
// interpolated variable that no module declares; or a module that rewrites
// it in place, unless the reading module rewrites it too, since rewrites
// follow each other in the plan's order), the grid's registry name, whether
// that call rewrites it, and whether the reading call runs before it.
struct JudgedRead {
  std::size_t Reading = 0;
  std::size_t Writing = 0;
  std::string Grid;
  bool Rewrite = false;
  bool Misplaced = false;
};
// Every read of a grid that another module writes in the step, by the record
// of one step and the contract's declarations; only calls whose condition
// holds in step. A module's reads of its own grids, of the set-up's that no
// module rewrites, of grids no call of the step writes, and of what a writer
// left at the end of the step before (kReadsOfTheStepBefore in
// step_order_check.cpp: the reader and the writer with the reason) are not
// judged.
std::vector<JudgedRead> JudgedReads(std::span<const StepCall> plan, const DataContract &contract,
                                    const StepContext &step, const StepRecord &record);
// The reads judged on any step of a run, each once: misplaced when it is on
// some step.
std::vector<JudgedRead> JudgedReads(std::span<const StepCall> plan, const DataContract &contract,
                                    const StepContext &step, const RunRecord &record);

// How the check names a misplaced read: "<module>.<operation> (call N of the
// step plan) comes before <writer>.<operation> (call M of the step plan),
// which produces <grid> that it reads" ("rewrites" for a rewrite in place).
std::string MisplacedReadText(std::span<const StepCall> plan, const JudgedRead &read);

// The step's order against the data contract on every recorded step: one
// text per misplaced read (MisplacedReadText), sorted; empty when the order
// holds.
std::vector<std::string> StepCallsBeforeTheirProducers(std::span<const StepCall> plan,
                                                       const DataContract &contract,
                                                       const StepContext &step,
                                                       const RunRecord &record);

} // namespace tavro
