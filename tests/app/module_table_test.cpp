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

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavro {
namespace {

using Positions = int ModuleEntry::*;

struct Stage {
  const char *Name;
  Positions At;
  bool (*HasOperation)(const ModuleEntry &);
};

const Stage kStages[] = {
    {"flush", &ModuleEntry::FlushAt, [](const ModuleEntry &r) { return r.Flush != nullptr; }},
    {"flush on demand", &ModuleEntry::FlushOnDemandAt,
     [](const ModuleEntry &r) { return r.Flush != nullptr; }},
    {"date", &ModuleEntry::DateAt, [](const ModuleEntry &r) { return r.SetDate != nullptr; }},
    {"tracer grids finished", &ModuleEntry::FinishTracersAt,
     [](const ModuleEntry &r) { return r.FinishTracers != nullptr; }},
    {"release", &ModuleEntry::ReleaseAt,
     [](const ModuleEntry &r) { return r.Release != nullptr && r.MarkNotInitialized != nullptr; }},
    {"delete", &ModuleEntry::DeleteAt, [](const ModuleEntry &r) { return r.Delete != nullptr; }}};

TEST(ModuleTable, OneRowPerModule) {
  std::map<ModuleId, int> rows;
  for (const ModuleEntry &row : ModuleTable())
    ++rows[row.Id];
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(ModuleId::SpecialOutput) + 1);
  for (const auto &[id, count] : rows)
    EXPECT_EQ(count, 1) << static_cast<int>(id);
  // Every module is released and deleted, so every one is in those stages.
  EXPECT_EQ(InStageOrder(&ModuleEntry::ReleaseAt).size(), ModuleTable().size());
  EXPECT_EQ(InStageOrder(&ModuleEntry::DeleteAt).size(), ModuleTable().size());
}

TEST(ModuleTable, EveryStageHasDistinctPositionsAndItsOperations) {
  for (const Stage &stage : kStages) {
    std::set<int> seen;
    for (const ModuleEntry &row : ModuleTable()) {
      const int at = row.*stage.At;
      EXPECT_GE(at, 0) << stage.Name;
      if (at == 0)
        continue;
      EXPECT_TRUE(seen.insert(at).second)
          << stage.Name << ": two rows at " << at << " (module " << static_cast<int>(row.Id) << ")";
      EXPECT_TRUE(stage.HasOperation(row))
          << stage.Name << ": no operation for module " << static_cast<int>(row.Id);
    }
    // The stage's order is the order of its positions.
    const std::vector<const ModuleEntry *> ordered = InStageOrder(stage.At);
    ASSERT_EQ(ordered.size(), seen.size()) << stage.Name;
    for (std::size_t i = 1; i < ordered.size(); ++i)
      EXPECT_LT(ordered[i - 1]->*stage.At, ordered[i]->*stage.At) << stage.Name;
  }
}

TEST(ModuleTable, TracerGridsAndReleasesShareOneSequence) {
  // The tracer grids are finished between two releases: no position may be
  // taken by both, and a state section is only written by a release.
  std::set<int> releases;
  for (const ModuleEntry &row : ModuleTable())
    if (row.ReleaseAt > 0)
      releases.insert(row.ReleaseAt);
  for (const ModuleEntry &row : ModuleTable()) {
    if (row.FinishTracersAt > 0) {
      EXPECT_EQ(releases.count(row.FinishTracersAt), 0u) << static_cast<int>(row.Id);
    }
    if (row.WritesState) {
      EXPECT_GT(row.ReleaseAt, 0) << static_cast<int>(row.Id);
    }
  }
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
    row.Release(none, file);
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
  DiagnosticsLog log{"Tavro_Diag.xml", 4};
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
  DiagnosticsLog log{"Tavro_Diag.xml", 4};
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
      {"flush", [](const ModuleEntry &r) { return r.FlushAt > 0; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &) {
         r.Flush(mm, false);
       }},
      {"tracer grids", [](const ModuleEntry &r) { return r.FinishTracersAt > 0; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &) {
         r.FinishTracers(mm);
       }},
      {"release", [](const ModuleEntry &r) { return r.ReleaseAt > 0; },
       [](const ModuleEntry &r, ApplicationModules &mm, StateFileProgress &f) {
         r.Release(mm, f);
       }},
      {"delete", [](const ModuleEntry &r) { return r.DeleteAt > 0; },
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
