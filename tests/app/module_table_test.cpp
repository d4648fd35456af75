// The module table on its own: one row per module, each ordered stage with
// distinct positions and an operation wherever a row takes part, operations
// that leave modules never built alone and reach their own module, the
// construction plan building each module before it is connected, and the
// work per cell summed from the rows by the run's switches.
#include "module_table.h"

#include "cell_work_costs.h"
#include "kernel/diagnostics_log.h"
#include "modell_application.h"
#include "module_build.h"
#include "recording_modules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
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
    {"flush on demand", Stage::FlushOnDemand,
     [](const ModuleEntry &r) { return r.Flush != nullptr; }},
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
  std::map<ModuleId, int> rows;
  for (const ModuleEntry &row : ModuleTable())
    ++rows[row.Id];
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(ModuleId::SpecialOutput) + 1);
  for (const auto &[id, count] : rows) {
    EXPECT_EQ(count, 1) << static_cast<int>(id);
    EXPECT_EQ(RowOf(id).Id, id);
  }
  // Every module is released and deleted, once each.
  const std::vector<ModuleId> released = ReleasedModules(ReleaseOperation::Release);
  const std::span<const ModuleId> deleted = StageOrder(Stage::Delete);
  const std::vector<ModuleId> deletedList(deleted.begin(), deleted.end());
  for (const ModuleEntry &row : ModuleTable()) {
    EXPECT_EQ(CountOf(released, row.Id), 1u) << static_cast<int>(row.Id);
    EXPECT_EQ(CountOf(deletedList, row.Id), 1u) << static_cast<int>(row.Id);
  }
}

// A stage lists a module once when the module has the stage's operation, and
// never otherwise.
TEST(ModuleTable, EveryStageListsEachModuleWithItsOperationOnce) {
  for (const StageCase &stage : kStages) {
    const std::span<const ModuleId> order = StageOrder(stage.Which);
    const std::vector<ModuleId> listed(order.begin(), order.end());
    for (const ModuleEntry &row : ModuleTable())
      EXPECT_EQ(CountOf(listed, row.Id), stage.HasOperation(row) ? 1u : 0u)
          << stage.Name << ": module " << static_cast<int>(row.Id);
    EXPECT_EQ(InStageOrder(stage.Which).size(), listed.size()) << stage.Name;
  }
}

TEST(ModuleTable, TracerGridsAreFinishedBeforeTheFirstStateSection) {
  // Every module with tracer grids finishes them once, after the variables'
  // release and before any release that writes a state section.
  const std::vector<ModuleId> finished = ReleasedModules(ReleaseOperation::FinishTracers);
  for (const ModuleEntry &row : ModuleTable()) {
    EXPECT_EQ(CountOf(finished, row.Id), row.FinishTracers != nullptr ? 1u : 0u)
        << static_cast<int>(row.Id);
  }
  bool stateWritten = false;
  for (const ReleaseCall &call : ReleaseOrder()) {
    if (call.Operation == ReleaseOperation::FinishTracers) {
      EXPECT_FALSE(stateWritten) << "tracer grids of " << static_cast<int>(call.Module)
                                 << " finished after a state section";
    } else {
      stateWritten = stateWritten || RowOf(call.Module).WriteState != nullptr;
    }
  }
  EXPECT_TRUE(stateWritten);
  EXPECT_EQ(ReleaseOrder().front().Module, ModuleId::Interpolators);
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
    row.MarkNotInitialized(none);
    if (row.WriteState != nullptr)
      row.WriteState(none, file);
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

TEST(ModuleTable, CellWorkCountsTheActiveModules) {
  struct Case {
    std::map<std::string, int> flowControl;
    int activeLandSurfaceModules;
    bool groundwater;
  };
  const Case cases[] = {{{}, 6, true},
                        {{{"snow_model", 0}, {"groundwater_flow", 0}}, 5, false},
                        {{{"radiation_correction", 0},
                          {"evapotranspiration", 0},
                          {"interception_model", 0},
                          {"SiltingUpModel", 0},
                          {"irrigation", 0},
                          {"snow_model", 0}},
                         0,
                         true}};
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
    EXPECT_DOUBLE_EQ(CellWorkOfStep(m), cell_work::kSetupStep + variables +
                                            cell_work::kModuleStep * c.activeLandSurfaceModules)
        << c.activeLandSurfaceModules;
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

// The names under which the doubles record their calls.
std::vector<std::string> RecordedAs(ModuleId id) {
  switch (id) {
  case ModuleId::Setup:
    return {"defaults"};
  case ModuleId::Interpolators:
    return {"temperature", "precipitation"};
  case ModuleId::Tracers:
    return {"tracer_ini"};
  case ModuleId::Superposition:
    return {"RegionalSuperposition"};
  case ModuleId::PrecipitationCorrection:
    return {"precipitation_correction"};
  case ModuleId::RadiationCorrection:
    return {"radiation_correction"};
  case ModuleId::Evapotranspiration:
    return {"evapotranspiration"};
  case ModuleId::Snow:
    return {"snow_model"};
  case ModuleId::Interception:
    return {"interception_model"};
  case ModuleId::SiltingUp:
    return {"SiltingUpModel"};
  case ModuleId::SoilWater:
    return {"unsatzon_model"};
  case ModuleId::SurfaceRouting:
    return {"SurfaceRoutingModel"};
  case ModuleId::Irrigation:
    return {"irrigation"};
  case ModuleId::Groundwater:
    return {"groundwater_flow"};
  case ModuleId::Routing:
    return {"routing_model"};
  case ModuleId::SpecialOutput:
    return {"special_output"};
  }
  return {};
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
      const std::vector<std::string> names = RecordedAs(row.Id);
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
