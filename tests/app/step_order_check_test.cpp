// The check of the step plan's order on plans and records of its own: a
// reading call before the call that produces its grid, or before another
// module's rewrite of it in place, is named; a read on some steps only is
// judged on those steps; rewrites follow each other in the plan's order, and
// a read of what a writer left at the end of the step before is no fault.
#include "module/catalogue/data_contract.h"
#include "module/catalogue/grid_entry.h"
#include "step_order_check.h"
#include "step_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

using enum ModuleId;
using catalogue::GridEntry;
using catalogue::Location;

// Snow produces the grid, the radiation correction reads it, silting-up and the
// irrigation rewrite it in place, the soil produces the irrigation's own.
constexpr GridEntry kMelt{"melt_of_the_test", "mm", Location::Cell, "snow_model"};
constexpr GridEntry kSoilWater{"soil_water_of_the_test", "mm", Location::Cell, "unsatzon_model"};

DataContract Declarations() {
  DataContract contract;
  contract.Writes("snow_model", kMelt);
  contract.Reads("radiation_correction", kMelt);
  for (const char *rewriter : {"SiltingUpModel", "irrigation"}) {
    contract.Reads(rewriter, kMelt);
    contract.Writes(rewriter, kMelt, DataContract::Kind::Rewrites);
  }
  contract.Writes("unsatzon_model", kSoilWater);
  contract.Reads("irrigation", kSoilWater);
  return contract;
}

// What a call did on one step: the grids it reached and those it wrote.
struct Access {
  ModuleId Module;
  std::vector<std::string> Reached;
  std::vector<std::string> Written;
};

struct OrderCase {
  const char *Name;
  std::vector<ModuleId> Plan; // each a BeginStep call of the module's step
  std::vector<std::vector<Access>> Steps;
  std::vector<std::string> Named;
};

const std::string kM = std::string(kMelt.Name);
const std::string kW = std::string(kSoilWater.Name);

// "<module>.ComputeTimeStep (call N of the step plan)".
std::string Call(const char *module, int n) {
  return std::string(module) + ".ComputeTimeStep (call " + std::to_string(n) + " of the step plan)";
}

const std::vector<OrderCase> kCases = {
    {"a read after its producer",
     {Snow, RadiationCorrection},
     {{{Snow, {kM}, {kM}}, {RadiationCorrection, {kM}, {}}}},
     {}},
    {"a read before its producer",
     {RadiationCorrection, Snow},
     {{{Snow, {kM}, {kM}}, {RadiationCorrection, {kM}, {}}}},
     {Call("radiation_correction", 1) + " comes before " + Call("snow_model", 2) +
      ", which produces " + kM + " that it reads"}},
    {"a read before a rewrite in place",
     {Snow, RadiationCorrection, SiltingUp},
     {{{Snow, {kM}, {kM}}, {RadiationCorrection, {kM}, {}}, {SiltingUp, {kM}, {kM}}}},
     {Call("radiation_correction", 2) + " comes before " + Call("SiltingUpModel", 3) +
      ", which rewrites " + kM + " that it reads"}},
    {"a read after the producer and every rewrite",
     {Snow, SiltingUp, Irrigation, RadiationCorrection},
     {{{Snow, {kM}, {kM}},
       {SiltingUp, {kM}, {kM}},
       {Irrigation, {kM}, {kM}},
       {RadiationCorrection, {kM}, {}}}},
     {}},
    {"two rewrites one after the other",
     {Snow, Irrigation, SiltingUp},
     {{{Snow, {kM}, {kM}}, {Irrigation, {kM}, {kM}}, {SiltingUp, {kM}, {kM}}}},
     {}},
    {"a rewrite before the producer",
     {SiltingUp, Snow},
     {{{Snow, {kM}, {kM}}, {SiltingUp, {kM}, {kM}}}},
     {Call("SiltingUpModel", 1) + " comes before " + Call("snow_model", 2) + ", which produces " +
      kM + " that it reads"}},
    {"a rewrite that writes on no step is no writer",
     {Snow, RadiationCorrection, SiltingUp},
     {{{Snow, {kM}, {kM}}, {RadiationCorrection, {kM}, {}}, {SiltingUp, {kM}, {}}}},
     {}},
    {"a read before its producer on the third of four steps only",
     {RadiationCorrection, Snow},
     {{{Snow, {kM}, {kM}}},
      {{Snow, {kM}, {kM}}},
      {{Snow, {kM}, {kM}}, {RadiationCorrection, {kM}, {}}},
      {{Snow, {kM}, {kM}}}},
     {Call("radiation_correction", 1) + " comes before " + Call("snow_model", 2) +
      ", which produces " + kM + " that it reads"}},
    {"a read before its producer on a step the producer does not write",
     {RadiationCorrection, Snow},
     {{{Snow, {kM}, {kM}}}, {{Snow, {kM}, {}}, {RadiationCorrection, {kM}, {}}}},
     {}},
    {"a read of what the writer left at the end of the step before",
     {Irrigation, SoilWater},
     {{{SoilWater, {kW}, {kW}}, {Irrigation, {kW}, {}}}},
     {}},
};

// The record of the case's steps, each call as the plan names it.
RunRecord RecordOf(const OrderCase &c) {
  RunRecord record;
  for (const std::vector<Access> &step : c.Steps) {
    StepRecord &calls = record.emplace_back();
    for (const Access &access : step)
      calls.push_back(
          {access.Module, "ComputeTimeStep", nullptr, {access.Reached, access.Written}});
  }
  return record;
}

TEST(StepOrderCheck, NamesTheReadsBeforeTheirWritersOnAnyStep) {
  const DataContract contract = Declarations();
  ApplicationModules modules;
  const StepContext step{modules, ModelDate{}};
  for (const OrderCase &c : kCases) {
    SCOPED_TRACE(c.Name);
    std::vector<StepCall> plan;
    for (const ModuleId module : c.Plan)
      plan.push_back({StepStage::BeginStep, module});
    EXPECT_EQ(StepCallsBeforeTheirProducers(plan, contract, step, RecordOf(c)), c.Named);
  }
}

} // namespace
} // namespace tavro
