// The module table on its own, as its rows derive it: one row per module at
// its id's place, each stage listing exactly the rows with its operation,
// the state modules in the state's order after every tracer grid is
// finished, operations that leave modules never built alone and reach their
// own module, the construction plan building each module before it is
// connected, the step plan's calls each reaching an operation and every
// module with a step of its own called by the plan, and the work per cell
// summed from the rows by the run's switches.
#include "module_table.h"

#include "cell_work_costs.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "modell_application.h"
#include "module/state_file.h"
#include "module_build.h"
#include "recording_modules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

struct StageCase {
  const char *Name;
  Stage Which;
  bool (*HasOperation)(const ModuleEntry &);
};

const StageCase kStages[] = {
    {"flush", Stage::Flush, [](const ModuleEntry &r) { return r.Flush != nullptr; }},
    {"date", Stage::Date, [](const ModuleEntry &r) { return r.SetDate != nullptr; }},
    {"delete", Stage::Delete, [](const ModuleEntry &r) { return r.Delete != nullptr; }},
    {"unwanted grids", Stage::LeaveUnwantedGridsUnheld,
     [](const ModuleEntry &r) { return r.LeaveUnwantedGridsUnheld != nullptr; }}};

std::vector<ModuleId> ReleasedModules(ReleaseOperation operation) {
  std::vector<ModuleId> modules;
  for (const ReleaseCall &call : ReleaseOrder())
    if (call.Operation == operation)
      modules.push_back(call.Module);
  return modules;
}

std::size_t CountOf(const std::vector<ModuleId> &modules, ModuleId id) {
  return static_cast<std::size_t>(std::count(modules.begin(), modules.end(), id));
}

TEST(ModuleTable, OneRowPerModule) {
  ASSERT_EQ(ModuleTable().size(), kModuleCount);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < ModuleTable().size(); ++i) {
    const ModuleEntry &row = ModuleTable()[i];
    EXPECT_EQ(static_cast<std::size_t>(row.Id), i);
    EXPECT_EQ(&RowOf(row.Id), &row);
    if (!row.Name.empty()) {
      EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
    }
    // Every module is released and deleted; each built by the plan or by
    // the application before it.
    EXPECT_NE(row.Release, nullptr) << static_cast<int>(row.Id);
    EXPECT_NE(row.Delete, nullptr) << static_cast<int>(row.Id);
    EXPECT_NE(row.MarkNotInitialized, nullptr) << static_cast<int>(row.Id);
    EXPECT_EQ(row.Build == nullptr, Has(row.Parts, Part::BuiltByApplication))
        << static_cast<int>(row.Id);
  }
  // Every module is released once.
  const std::vector<ModuleId> released = ReleasedModules(ReleaseOperation::Release);
  for (const ModuleEntry &row : ModuleTable())
    EXPECT_EQ(CountOf(released, row.Id), 1u) << static_cast<int>(row.Id);
}

// A row's parts give it the stage's operations, and only those.
TEST(ModuleTable, EachPartGivesItsOperation) {
  for (const ModuleEntry &row : ModuleTable()) {
    if (Has(row.Parts, Part::BuiltByApplication))
      continue; // the set-up's and the variables' operations are their own
    const int id = static_cast<int>(row.Id);
    EXPECT_EQ(row.Flush != nullptr, Has(row.Parts, Part::Tables) || row.CollectiveFlush) << id;
    EXPECT_EQ(row.FinishTracers != nullptr, Has(row.Parts, Part::Tracers)) << id;
    EXPECT_EQ(row.WriteState != nullptr, Has(row.Parts, Part::State)) << id;
    EXPECT_EQ(row.LeaveUnwantedGridsUnheld != nullptr, Has(row.Parts, Part::UnwantedGrids)) << id;
    EXPECT_EQ(row.RaiseFloatingPointFlag != nullptr, Has(row.Parts, Part::FloatingPointFlag)) << id;
    EXPECT_EQ(row.SetDate == nullptr, Has(row.Parts, Part::NoDate)) << id;
    if (Has(row.Parts, Part::ModuleStepWork)) {
      EXPECT_NE(row.StepWork, nullptr) << id;
    }
  }
}

// A stage lists a module once when the module has the stage's operation, and
// never otherwise; the stages run in the order of construction, the
// deletion in its reverse, so that the set-up, whose grids every module
// holds, is deleted last.
TEST(ModuleTable, EveryStageListsEachModuleWithItsOperationOnce) {
  for (const StageCase &stage : kStages) {
    const std::vector<const ModuleEntry *> listed = InStageOrder(stage.Which);
    std::vector<ModuleId> ids;
    for (const ModuleEntry *row : listed)
      ids.push_back(row->Id);
    for (const ModuleEntry &row : ModuleTable())
      EXPECT_EQ(CountOf(ids, row.Id), stage.HasOperation(row) ? 1u : 0u)
          << stage.Name << ": module " << static_cast<int>(row.Id);
    const bool reversed = stage.Which == Stage::Delete;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), [&](ModuleId a, ModuleId b) {
      return reversed ? a > b : a < b;
    })) << stage.Name;
  }
  EXPECT_EQ(InStageOrder(Stage::Delete).back()->Id, ModuleId::Setup);
}

TEST(ModuleTable, TracerGridsAreFinishedBeforeTheFirstStateSection) {
  // Every module with tracer grids finishes them once, after the variables'
  // release and before any state is written; the modules with a state are
  // released first, in the state's order, which lists each of them once.
  const std::vector<ModuleId> finished = ReleasedModules(ReleaseOperation::FinishTracers);
  for (const ModuleEntry &row : ModuleTable()) {
    EXPECT_EQ(CountOf(finished, row.Id), row.FinishTracers != nullptr ? 1u : 0u)
        << static_cast<int>(row.Id);
  }
  const std::span<const ModuleId> state = StateOrder();
  const std::vector<ModuleId> stateList(state.begin(), state.end());
  for (const ModuleEntry &row : ModuleTable())
    EXPECT_EQ(CountOf(stateList, row.Id), row.WriteState != nullptr ? 1u : 0u)
        << static_cast<int>(row.Id);
  std::vector<ModuleId> stateWriters;
  bool stateWritten = false;
  for (const ReleaseCall &call : ReleaseOrder()) {
    if (call.Operation == ReleaseOperation::FinishTracers) {
      EXPECT_FALSE(stateWritten) << "tracer grids of " << static_cast<int>(call.Module)
                                 << " finished after a state section";
    } else if (RowOf(call.Module).WriteState != nullptr) {
      stateWritten = true;
      stateWriters.push_back(call.Module);
    }
  }
  EXPECT_EQ(stateWriters, stateList);
  EXPECT_EQ(ReleaseOrder().front().Module, ModuleId::Interpolators);
  EXPECT_EQ(ReleaseOrder().back().Module, ModuleId::Setup);
}

// A call of the step plan without an operation of its own runs its module's
// step, which every such row has.
TEST(ModuleTable, EveryStepCallReachesAnOperation) {
  for (const StepCall &call : StepPlan()) {
    EXPECT_TRUE(call.Run != nullptr || RowOf(call.Module).Step != nullptr)
        << static_cast<int>(call.Module) << " " << call.Operation;
    EXPECT_FALSE(call.Operation.empty());
  }
}

// The rows of modules with a step of their own (ComputeTimeStep) that no call
// of a plan makes, each named as the check reports it: such a module is
// built, but never stepped, and writes only the head of its tables.
std::vector<std::string> RowsWithoutAStepCall(std::span<const StepCall> plan) {
  std::vector<std::string> named;
  for (std::size_t place = 0; place < ModuleTable().size(); ++place) {
    const ModuleEntry &row = ModuleTable()[place];
    const bool called =
        std::ranges::any_of(plan, [&](const StepCall &call) { return call.Module == row.Id; });
    if (row.Step != nullptr && !called)
      named.push_back(Concat(row.Name, " (row ", place + 1,
                             " of app/module_list.h) has a step but no call in the step plan "
                             "(kStepPlan in app/step_plan.cpp): add its call where what it "
                             "reads is there (docs/modules.md, step 6 of a new module)"));
  }
  return named;
}

// Every module that has a step is called by the plan; a plan without the
// calls of one module names that row alone.
TEST(ModuleTable, EveryModuleWithAStepIsCalledByTheStepPlan) {
  EXPECT_EQ(RowsWithoutAStepCall(StepPlan()), std::vector<std::string>{});
  std::size_t stepped = 0;
  for (const ModuleEntry &row : ModuleTable()) {
    if (row.Step == nullptr)
      continue;
    ++stepped;
    std::vector<StepCall> without;
    std::ranges::copy_if(StepPlan(), std::back_inserter(without),
                         [&](const StepCall &call) { return call.Module != row.Id; });
    const std::vector<std::string> named = RowsWithoutAStepCall(without);
    ASSERT_EQ(named.size(), 1U) << row.Name;
    EXPECT_TRUE(named.front().starts_with(Concat(row.Name, " (row "))) << named.front();
  }
  EXPECT_GT(stepped, 0U);
}

// After a failed set-up the end of the run walks every stage over modules
// that were never built.
TEST(ModuleTable, OperationsLeaveModulesNeverBuiltAlone) {
  ApplicationModules none;
  StateFileProgress file;
  for (const ModuleEntry &row : ModuleTable()) {
    if (row.Flush != nullptr) {
      row.Flush(none, false);
      row.Flush(none, true);
    }
    if (row.FinishTracers != nullptr)
      row.FinishTracers(none);
    if (row.RaiseFloatingPointFlag != nullptr)
      row.RaiseFloatingPointFlag(none);
    if (row.WriteState != nullptr)
      row.WriteState(none, file);
    row.MarkNotInitialized(none);
    row.Release(none);
    row.Delete(none);
    if (row.SubstepWork != nullptr) {
      EXPECT_EQ(row.SubstepWork(none), 0.0) << static_cast<int>(row.Id);
    }
  }
  EXPECT_FALSE(file.Started);
  // Only the set-up's own work is counted without modules.
  EXPECT_DOUBLE_EQ(CellWorkOfStep(none), cell_work::kSetupStep);
  EXPECT_DOUBLE_EQ(CellWorkOfSubstep(none), 0.0);
}

char program[] = "tavro";
char controlArgument[] = "run.ctl";

// Each row with a module's work per cell counts while its module is on.
TEST(ModuleTable, CellWorkCountsTheActiveModules) {
  std::vector<std::string> counted;
  for (const ModuleEntry &row : ModuleTable())
    if (Has(row.Parts, Part::ModuleStepWork))
      counted.emplace_back(row.Name);
  ASSERT_FALSE(counted.empty());
  struct Case {
    std::map<std::string, int> flowControl;
    bool groundwater;
  };
  std::map<std::string, int> allCountedOff;
  for (const std::string &name : counted)
    allCountedOff[name] = 0;
  const Case cases[] = {
      {{}, true}, {{{counted.front(), 0}, {"groundwater_flow", 0}}, false}, {allCountedOff, true}};
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  for (const Case &c : cases) {
    test::RecordingFactory factory{test::RecordingConfig{}};
    factory.config.FlowControl = c.flowControl;
    test::WriteRecordingFixture(factory.config);
    ApplicationServices services;
    services.Factory = &factory;
    char *argv[] = {program, controlArgument, nullptr};
    ModellApplication application(log, 2, argv, 1, services);
    const ApplicationModules &m = application.Modules();
    const double variables = cell_work::kInterpolatedVariable * 2.0;
    std::size_t active = 0;
    for (const std::string &name : counted)
      active += c.flowControl.contains(name) ? 0 : 1;
    EXPECT_DOUBLE_EQ(CellWorkOfStep(m), cell_work::kSetupStep + variables +
                                            cell_work::kModuleStep * static_cast<double>(active))
        << active;
    // The surface routing ran no inner step yet.
    EXPECT_DOUBLE_EQ(CellWorkOfSubstep(m), c.groundwater ? cell_work::kGroundwaterSubstep : 0.0);
  }
}

// Every module of the table is built once, by the plan or (the set-up and the
// variables) before it, and nothing is connected or given tracer grids
// before it exists.
TEST(ModuleTable, TheBuildPlanBuildsEachModuleOnceBeforeItIsConnected) {
  std::map<ModuleId, int> built{{ModuleId::Setup, 1}, {ModuleId::Interpolators, 1}};
  for (const BuildCall &call : BuildPlan()) {
    if (call.Stage == BuildStage::Build) {
      ++built[call.Module];
    } else {
      EXPECT_EQ(built.count(call.Module), 1u)
          << "module " << static_cast<int>(call.Module) << " used before it is built";
    }
  }
  EXPECT_EQ(built.size(), ModuleTable().size());
  for (const auto &[id, count] : built)
    EXPECT_EQ(count, 1) << "module " << static_cast<int>(id);
}

// Each row's operations reach its own module, and every one of them.
TEST(ModuleTable, EachRowCallsItsOwnModule) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  test::RecordingFactory factory{test::RecordingConfig{}};
  test::WriteRecordingFixture(factory.config);
  ApplicationServices services;
  services.Factory = &factory;
  char *argv[] = {program, controlArgument, nullptr};
  ModellApplication application(log, 2, argv, 1, services);
  // The table's operations change the modules; the test owns them here.
  auto &m = const_cast<ApplicationModules &>(application.Modules());
  StateFileProgress file;
  struct Walk {
    const char *stage;
    bool (*takesPart)(const ModuleEntry &);
    void (*run)(const ModuleEntry &, ApplicationModules &, StateFileProgress &);
  };
  const Walk walks[] = {
      {"flush", [](const ModuleEntry &r) { return r.Flush != nullptr; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &) {
         r.Flush(mm, false);
       }},
      {"tracer grids", [](const ModuleEntry &r) { return r.FinishTracers != nullptr; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &) {
         r.FinishTracers(mm);
       }},
      {"state", [](const ModuleEntry &r) { return r.WriteState != nullptr; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &f) {
         r.WriteState(mm, f);
       }},
      {"release", [](const ModuleEntry &r) { return r.Release != nullptr; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &) { r.Release(mm); }},
      {"delete", [](const ModuleEntry &r) { return r.Delete != nullptr; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &) { r.Delete(mm); }}};
  for (const Walk &walk : walks) {
    for (const ModuleEntry &row : ModuleTable()) {
      if (!walk.takesPart(row))
        continue;
      factory.calls.calls.clear();
      walk.run(row, m, file);
      const std::vector<std::string> names = test::RecordedNames(row, factory.config);
      std::set<std::string> reached;
      for (const std::string &call : factory.calls.calls) {
        const std::string module = call.substr(0, call.find('.'));
        EXPECT_NE(std::find(names.begin(), names.end(), module), names.end())
            << walk.stage << " of module " << static_cast<int>(row.Id) << " called " << call;
        reached.insert(module);
      }
      EXPECT_EQ(reached.size(), names.size())
          << walk.stage << " of module " << static_cast<int>(row.Id);
    }
  }
}

} // namespace
} // namespace tavro
