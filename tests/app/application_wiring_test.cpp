// The application's set-up and teardown with recording doubles: the order of
// construction, every getter-to-setter hand-over by pointer identity, the
// modules marked initialised, the constructor error convention, and the
// flush, release and deletion order at the end of a run. The lists of
// modules come from the module table, so that a module added to it is
// expected where its row puts it; what the existing modules do besides being
// built is written out.
#include "modell_application.h"

#include "kernel/diagnostics_log.h"
#include "recording_modules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

using test::CallList;
using test::RecordingConfig;
using test::RecordingFactory;

char program[] = "tavro";
char controlArgument[] = "run.ctl";
char dumpArgument[] = "-repairAfterDump";

class ApplicationTest : public testing::Test {
protected:
  std::unique_ptr<ModellApplication> Build() {
    test::WriteRecordingFixture(factory.config);
    ApplicationServices services;
    services.Factory = &factory;
    auto application = std::make_unique<ModellApplication>(log, services);
    char *argv[] = {program, controlArgument, dumpArgument, nullptr};
    application->Init(3, argv, 1);
    return application;
  }

  template <class Double, class Base> Double &As(const std::unique_ptr<Base> &module) {
    return dynamic_cast<Double &>(*module);
  }
  std::string Diagnostics() const { return test::ReadWholeFile("Tavro_Diag_0.xml"); }

  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  RecordingFactory factory{RecordingConfig{}};
};

// Every module's recorded names, in the order of the table.
std::vector<std::string> ModulesInTableOrder(const RecordingConfig &config) {
  std::vector<std::string> names;
  for (const ModuleEntry &row : ModuleTable())
    for (const std::string &name : test::RecordedNames(row, config))
      names.push_back(name);
  return names;
}

TEST_F(ApplicationTest, BuildsEveryModuleInItsOrder) {
  auto application = Build();
  const std::vector<std::string> expected = ModulesInTableOrder(factory.config);
  ASSERT_EQ(expected.size(), ModuleTable().size() + factory.config.VariableNames.size() - 1);
  EXPECT_EQ(factory.constructed, expected);
  EXPECT_EQ(application->Initialized, 1);
  EXPECT_NE(Diagnostics().find("end of initialization reached..."), std::string::npos);
  // The set-up is driven to its end before anything else is built.
  const CallList &calls = factory.calls;
  EXPECT_LT(calls.Find("defaults.InitStep(done)"),
            calls.Find("defaults.CreateStandardGridStatistics"));
  EXPECT_LT(calls.Find("defaults.CreateStandardGridStatistics"),
            calls.Find("defaults.GetSettings"));
  EXPECT_LT(calls.Find("defaults.GetSettings"), calls.Find("defaults.SetInitialized(1)"));
  EXPECT_LT(calls.Find("defaults.SetInitialized(1)"), calls.Find("defaults.InitSpinUp"));
  // Rank 0's set-up grids are cut to its strip once the snow module (the
  // last to read them over the whole raster) is built, before the others.
  ASSERT_GE(calls.Find("make.snow_model"), 0);
  EXPECT_EQ(calls.Count("defaults.CutSetUpGridsToStrips"), 1);
  EXPECT_LT(calls.Find("make.snow_model"), calls.Find("defaults.CutSetUpGridsToStrips"));
  EXPECT_LT(calls.Find("defaults.CutSetUpGridsToStrips"), calls.Find("make.interception_model"));
  // The grids only the modules' construction read whole are cut once every
  // module is built, as the last step of the construction.
  EXPECT_EQ(calls.Count("defaults.CutModuleSetUpGridsToStrips"), 1);
  EXPECT_EQ(calls.Find("defaults.LinkExternalGrids"), static_cast<int>(calls.calls.size()) - 2);
  EXPECT_EQ(calls.Find("defaults.CutModuleSetUpGridsToStrips"),
            static_cast<int>(calls.calls.size()) - 1);
  // Tracer grids in their documented order.
  std::vector<std::string> tracerOrder;
  for (const auto &call : calls.calls)
    if (call.ends_with(".InitTracerGrids"))
      tracerOrder.push_back(call);
  EXPECT_EQ(tracerOrder, (std::vector<std::string>{
                             "irrigation.InitTracerGrids", "snow_model.InitTracerGrids",
                             "interception_model.InitTracerGrids", "SiltingUpModel.InitTracerGrids",
                             "groundwater_flow.InitTracerGrids", "unsatzon_model.InitTracerGrids",
                             "SurfaceRoutingModel.InitTracerGrids"}));
}

TEST_F(ApplicationTest, HandsEveryArrayAndGridOverByIdentity) {
  auto application = Build();
  const ApplicationModules &m = application->Modules();
  auto &radiation = As<test::RecordingRadiationCorrection>(m.RadiationCorrection);
  auto &evapo = As<test::RecordingEvapotranspiration>(m.Evapotranspiration);
  auto &snow = As<test::RecordingSnow>(m.Snow);
  auto &soil = As<test::RecordingSoilWater>(m.SoilWater);
  auto &surface = As<test::RecordingSurfaceRouting>(m.SurfaceRouting);
  auto &irrigation = As<test::RecordingIrrigation>(m.Irrigation);
  auto &groundwater = As<test::RecordingGroundwater>(m.Groundwater);
  auto &routing = As<test::RecordingRouting>(m.Routing);
  auto &correction = As<test::RecordingPrecipitationCorrection>(m.PrecipitationCorrection);

  EXPECT_EQ(evapo.radiation, &radiation.grid);
  EXPECT_EQ(snow.radiation, &radiation.grid);
  EXPECT_EQ(evapo.snowStorage, &snow.storage);
  EXPECT_EQ(evapo.snowMethod, 7);
  EXPECT_EQ(evapo.substeps, 2);
  EXPECT_DOUBLE_EQ(correction.maxElevation, 4321.0);
  ASSERT_EQ(correction.variables.size(), 2u);
  EXPECT_EQ(correction.variables[0], m.Interpolators[0].get());
  EXPECT_EQ(correction.variables[1], m.Interpolators[1].get());
  EXPECT_EQ(correction.names, (std::vector<std::string>{"temperature", "precipitation"}));

  EXPECT_EQ(surface.qbb, &soil.qbbArrays);
  EXPECT_EQ(surface.kelsqd, &soil.kelsqd);
  EXPECT_EQ(surface.kelsqi, &soil.kelsqi);
  EXPECT_EQ(soil.surfaceRoutingActive, 1);
  EXPECT_EQ(routing.qg, &surface.qgArrays); // surface routing active: its Qg is routed
  EXPECT_EQ(irrigation.qg, &soil.qgArrays);
  EXPECT_EQ(groundwater.qg, &soil.qgArrays);
  EXPECT_EQ(snow.qg, &soil.qgArrays);
  EXPECT_EQ(groundwater.riverflow, &soil.riverflow);
  EXPECT_EQ(routing.riverflow, &soil.riverflow);
  EXPECT_EQ(irrigation.riverflow, &soil.riverflow);
  EXPECT_EQ(routing.irrigation, &irrigation.amounts);
  EXPECT_EQ(irrigation.maxIrrig, &routing.maxIrrig);
  EXPECT_EQ(irrigation.maxIrrigReservoirs, &routing.maxIrrigReservoirs);
  EXPECT_EQ(irrigation.target, &routing.target);
  EXPECT_EQ(irrigation.abfrel, &routing.abfrel);
  EXPECT_EQ(routing.storageFile, "state.txt");
  EXPECT_EQ(routing.readMode, 3);
  EXPECT_EQ(snow.storageFile, "state.txt");
  EXPECT_EQ(snow.readMode, 3);
  EXPECT_EQ(routing.readModeGiven, 3);

  // Irrigation, groundwater and routing count zones as soil water does;
  // routing starts at the start of the model time.
  EXPECT_EQ(irrigation.zoneIndex, &soil.zoneIndex);
  EXPECT_EQ(groundwater.zoneIndex, &soil.zoneIndex);
  EXPECT_EQ(routing.zoneIndex, &soil.zoneIndex);
  EXPECT_EQ(routing.date, (ModelDate{0, 1, 1, 2001}));
  EXPECT_EQ(factory.settingsOf["snow_model"].EndDate, (ModelDate{0, 31, 12, 2001}));
  EXPECT_EQ(soil.GroundwaterCoupling, 1);
  EXPECT_EQ(soil.dump, (std::vector<bool>{false, false, true}));

  auto &temperature = As<test::RecordingInterpolator>(m.Interpolators[0]);
  EXPECT_EQ(temperature.warnings, 1);
  EXPECT_DOUBLE_EQ(temperature.timeStepHours, 24.0);

  // Marked initialised: all but the superposition and the special output.
  EXPECT_EQ(temperature.Initialized, 1);
  for (const memory_handling *module : std::vector<const memory_handling *>{
           m.Tracers.get(), m.PrecipitationCorrection.get(), m.RadiationCorrection.get(),
           m.Evapotranspiration.get(), m.Snow.get(), m.Interception.get(), m.SiltingUp.get(),
           m.SoilWater.get(), m.SurfaceRouting.get(), m.Irrigation.get(), m.Groundwater.get(),
           m.Routing.get()})
    EXPECT_EQ(module->Initialized, 1) << module->ModuleName;
  EXPECT_EQ(m.Superposition->Initialized, 0);
  EXPECT_EQ(m.SpecialOutput->Initialized, 0);
  EXPECT_EQ(dynamic_cast<test::FakeSetup &>(*m.Setup).initialized, 1);
}

// The flow control parameters of the routing and of the surface routing: 0
// is off, any other value is on (the routing's 2 substitutes observed
// discharges), and every call of their wiring follows that one test (a
// negative routing once got the river table but neither its runoff nor its
// first discharges, and crashed in its first step; a negative surface
// routing ran without the soil water's runoff and constants and ended its
// first step blaming the soil water).
TEST_F(ApplicationTest, RoutesTheRunoffOfTheActiveModules) {
  struct Case {
    int surface, routing;
  };
  for (const Case c :
       {Case{1, 1}, Case{0, 1}, Case{1, 0}, Case{0, 0}, Case{0, -1}, Case{1, -1}, Case{0, 2},
        Case{1, 7}, Case{-1, 1}, Case{-1, 0}, Case{-1, -1}, Case{3, 2}}) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.FlowControl = {{"SurfaceRoutingModel", c.surface}, {"routing_model", c.routing}};
    auto application = Build();
    const ApplicationModules &m = application->Modules();
    auto &soil = As<test::RecordingSoilWater>(m.SoilWater);
    auto &surface = As<test::RecordingSurfaceRouting>(m.SurfaceRouting);
    auto &routing = As<test::RecordingRouting>(m.Routing);
    const bool surfaceOn = c.surface != 0;
    SubbasinRunoffArrays *expected =
        c.routing == 0 ? nullptr : (surfaceOn ? &surface.qgArrays : &soil.qgArrays);
    EXPECT_EQ(routing.qg, expected) << c.surface << c.routing;
    EXPECT_EQ(soil.surfaceRoutingActive, surfaceOn ? 1 : 0) << c.surface << c.routing;
    // The soil water knows it before it builds its flow-time zones.
    const int told = factory.calls.Find("unsatzon_model.SetSurfaceRoutingActive(1)");
    if (surfaceOn) {
      EXPECT_GE(told, 0);
      EXPECT_LT(told, factory.calls.Find("unsatzon_model.InitTracerGrids"));
    } else {
      EXPECT_EQ(told, -1);
    }
    EXPECT_EQ(surface.qbb, surfaceOn ? &soil.qbbArrays : nullptr);
    EXPECT_EQ(surface.kelsqd, surfaceOn ? &soil.kelsqd : nullptr);
    EXPECT_EQ(surface.kelsqi, surfaceOn ? &soil.kelsqi : nullptr);
    const int on = c.routing != 0 ? 1 : 0;
    EXPECT_EQ(routing.Initialized, on);
    EXPECT_EQ(factory.calls.Count("routing_model.InitializeDischarges"), on);
    EXPECT_EQ(routing.riverflow, on != 0 ? &soil.riverflow : nullptr);
    EXPECT_EQ(routing.irrigation != nullptr, on != 0);
    EXPECT_EQ(factory.calls.Count("routing_model.ReadStorage"), on);
    EXPECT_EQ(factory.calls.Count("routing_model.InitLakeModel"), 1);
  }
}

TEST_F(ApplicationTest, InterceptionRunsFirstAboveMethodTen) {
  struct Case {
    int method, flow;
    bool first;
  };
  for (const Case c :
       {Case{11, 1, true}, Case{10, 1, false}, Case{11, 0, false}, Case{11, -1, true}}) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.InterceptionMethod = c.method;
    factory.config.FlowControl = {{"interception_model", c.flow}};
    auto application = Build();
    const ApplicationModules &m = application->Modules();
    EXPECT_EQ(application->InterceptionFirst(), c.first) << c.method;
    EXPECT_EQ(As<test::RecordingSnow>(m.Snow).interceptionFirst, c.first);
    EXPECT_EQ(As<test::RecordingSiltingUp>(m.SiltingUp).interceptionFirst, c.first);
    EXPECT_EQ(As<test::RecordingSoilWater>(m.SoilWater).interceptionFirst, c.first);
  }
}

TEST_F(ApplicationTest, SnowReadsItsStateOnlyWhenActive) {
  factory.config.FlowControl = {{"snow_model", 0}, {"groundwater_flow", 0}};
  auto application = Build();
  const ApplicationModules &m = application->Modules();
  EXPECT_EQ(factory.calls.Count("snow_model.ReadStorage"), 0);
  EXPECT_EQ(As<test::RecordingSnow>(m.Snow).qg, nullptr);
  EXPECT_EQ(m.Snow->Initialized, 0);
  EXPECT_EQ(m.SoilWater->GroundwaterCoupling, 0);
}

TEST_F(ApplicationTest, IrrigationVariablesNeverWarn) {
  factory.config.VariableNames = {"temperature", "irrigation_amounts_x"};
  auto application = Build();
  const ApplicationModules &m = application->Modules();
  EXPECT_EQ(As<test::RecordingInterpolator>(m.Interpolators[0]).warnings, 1);
  EXPECT_EQ(As<test::RecordingInterpolator>(m.Interpolators[1]).warnings, 0);
  // The switch was set first and then cleared.
  EXPECT_LT(factory.calls.Find("irrigation_amounts_x.SetWarnings(1)"),
            factory.calls.Find("irrigation_amounts_x.SetWarnings(0)"));
}

TEST_F(ApplicationTest, FailedConstructionThrowsItsCodeAndDeletesEachModuleOnce) {
  for (const std::string failing : {"defaults", "precipitation", "SurfaceRoutingModel",
                                    "RegionalSuperposition", "special_output"}) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.FailingConstructor = failing;
    factory.config.FailureCode = 133;
    test::WriteRecordingFixture(factory.config);
    ApplicationServices services;
    services.Factory = &factory;
    char *argv[] = {program, controlArgument, nullptr};
    int thrown = 0;
    try {
      ModellApplication application(log, 2, argv, 1, services);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, 133) << failing;
    // Every module built before the failing one is deleted exactly once.
    for (const auto &name : factory.constructed) {
      const int expected = name == failing ? 0 : 1;
      EXPECT_EQ(factory.calls.Count(name + ".delete"), expected) << failing << " " << name;
    }
    EXPECT_EQ(factory.calls.Count("special_output.delete"), 0);
  }
  EXPECT_NE(Diagnostics().find("exceptions in ModellApplication::init() caught!"),
            std::string::npos);
}

TEST_F(ApplicationTest, ClearMemoryAfterAFailedSetUpFlushesNothing) {
  factory.config.FailingConstructor = "groundwater_flow";
  factory.config.FailureCode = 17;
  test::WriteRecordingFixture(factory.config);
  ApplicationServices services;
  services.Factory = &factory;
  ModellApplication application(log, services);
  char *argv[] = {program, controlArgument, nullptr};
  EXPECT_THROW(application.Init(2, argv, 1), int);
  const ApplicationModules &m = application.Modules();
  EXPECT_EQ(m.Groundwater, nullptr);
  application.ClearMemory();
  for (const auto &call : factory.calls.calls) {
    EXPECT_FALSE(call.ends_with(".FlushStatistics")) << call;
    EXPECT_FALSE(call.ends_with(".FlushFiles")) << call;
  }
  EXPECT_NE(factory.calls.Find("defaults.SetInitialized(0)"), -1);
  for (const auto &name : factory.constructed) {
    if (name != "groundwater_flow") {
      EXPECT_EQ(factory.calls.Count(name + ".delete"), 1) << name;
    }
  }
  EXPECT_EQ(application.Modules().SoilWater, nullptr);
}

// One state-file progress goes through the state writes in the state's
// order: routing creates the file, soil water appends when routing wrote,
// surface routing appends when either wrote, snow and the radiation
// correction append last (the soil water's and the routing's doubles run
// their modules' own hooks on it).
TEST_F(ApplicationTest, StateSectionsFollowTheReleaseOrder) {
  struct Case {
    int routing, soil;
    const char *soilState, *surfaceState;
  };
  const Case cases[] = {
      {1, 1, "unsatzon_model.WriteState(append)", "SurfaceRoutingModel.WriteState(append)"},
      {0, 1, "unsatzon_model.WriteState(create)", "SurfaceRoutingModel.WriteState(append)"},
      {1, 0, "unsatzon_model.WriteState(append)", "SurfaceRoutingModel.WriteState(append)"},
      {0, 0, "unsatzon_model.WriteState(create)", "SurfaceRoutingModel.WriteState(create)"}};
  for (const Case &c : cases) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.FlowControl = {{"routing_model", c.routing}, {"unsatzon_model", c.soil}};
    auto application = Build();
    factory.calls.calls.clear();
    application->ClearMemory();
    const CallList &calls = factory.calls;
    const int irrigation = calls.Find("irrigation.WriteState(create)");
    const int routing = calls.Find("routing_model.WriteState(create)");
    const int soil = calls.Find(c.soilState);
    const int soilReleased = calls.Find("unsatzon_model.ReleaseMemory");
    const int surface = calls.Find(c.surfaceState);
    // The snow's section follows the surface routing's (the doubles record
    // whether the file was started, which the real snow does not ask).
    const std::string surfaceState(c.surfaceState);
    const int snow = calls.Find("snow_model" + surfaceState.substr(surfaceState.find('.')));
    const int radiation =
        calls.Find("radiation_correction" + surfaceState.substr(surfaceState.find('.')));
    ASSERT_NE(irrigation, -1);
    ASSERT_NE(routing, -1);
    ASSERT_NE(soil, -1) << c.routing << c.soil;
    ASSERT_NE(surface, -1) << c.routing << c.soil;
    ASSERT_NE(snow, -1) << c.routing << c.soil;
    ASSERT_NE(radiation, -1) << c.routing << c.soil;
    // The irrigation's state reads the soil water's grids.
    EXPECT_LT(irrigation, soilReleased);
    EXPECT_LT(irrigation, routing);
    EXPECT_LT(routing, soil);
    EXPECT_LT(soil, surface);
    EXPECT_LT(surface, snow);
    EXPECT_LT(snow, radiation);
  }
}

// A module that has no double of its own, as a module new to the table has
// none, is built, stepped and ended where its row puts it, through the
// double of its class that the table derives.
TEST_F(ApplicationTest, AModuleWithoutADoubleOfItsOwnRunsThroughItsRow) {
  factory.config.GenericDoubles = {"SiltingUpModel"};
  factory.config.DataRows = {{"temperature", 1}, {"precipitation", 1}};
  auto application = Build();
  EXPECT_EQ(factory.constructed, ModulesInTableOrder(factory.config));
  const ApplicationModules &m = application->Modules();
  ASSERT_NE(m.SiltingUp, nullptr);
  EXPECT_NE(dynamic_cast<test::RecordingModule<siltingupclass> *>(m.SiltingUp.get()), nullptr);
  factory.calls.calls.clear();
  EXPECT_EQ(application->run(), 0);
  EXPECT_EQ(factory.calls.Count("SiltingUpModel.ComputeTimeStep"), 1);
  EXPECT_LT(factory.calls.Find("snow_model.ComputeTimeStep"),
            factory.calls.Find("SiltingUpModel.ComputeTimeStep"));
  factory.calls.calls.clear();
  application->ClearMemory();
  for (const char *call : {"SiltingUpModel.FlushStatistics", "SiltingUpModel.FinishTracerGrids",
                           "SiltingUpModel.ReleaseMemory", "SiltingUpModel.delete"})
    EXPECT_EQ(factory.calls.Count(call), 1) << call;
  EXPECT_LT(factory.calls.Find("SiltingUpModel.FinishTracerGrids"),
            factory.calls.Find("routing_model.WriteState(create)"));
}

// Each stage of the end of a run ends before the next begins; the modules are
// deleted in the reverse order of their construction, the set-up last, whose
// grids the others hold, and the registries only after them.
TEST_F(ApplicationTest, ClearMemoryFlushesReleasesAndDeletesInOrder) {
  auto application = Build();
  factory.calls.calls.clear();
  application->ClearMemory();
  int lastFlush = -1, firstRelease = -1, lastRelease = -1, firstDelete = -1;
  std::vector<std::string> deletes;
  const std::vector<std::string> &calls = factory.calls.calls;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const std::string &call = calls[static_cast<std::size_t>(i)];
    if (call.ends_with(".FlushStatistics") || call.ends_with(".FlushFiles"))
      lastFlush = i;
    if (call.ends_with(".ReleaseMemory") || call.find(".WriteState") != std::string::npos) {
      firstRelease = firstRelease < 0 ? i : firstRelease;
      lastRelease = i;
    }
    if (call.ends_with(".delete")) {
      firstDelete = firstDelete < 0 ? i : firstDelete;
      deletes.push_back(call.substr(0, call.find('.')));
    }
  }
  EXPECT_LT(lastFlush, firstRelease);
  EXPECT_LT(lastRelease, firstDelete);
  std::vector<std::string> built = factory.constructed;
  std::reverse(built.begin(), built.end());
  // The variables among themselves are deleted last one first, as the others.
  EXPECT_EQ(deletes, built);
  EXPECT_EQ(deletes.back(), "defaults");
  EXPECT_EQ(calls.back(), "defaults.delete");
  EXPECT_EQ(application->Registry(), nullptr);
  EXPECT_EQ(application->Statistics(), nullptr);
  const std::string diagnostics = Diagnostics();
  EXPECT_LT(diagnostics.find("reached end of simulation sucessfully"),
            diagnostics.find("deleting modules..."));
}

// The tables flushed at the end of a run, in the table's order; the special
// output's (collective) flush only when every process takes part.
std::vector<std::string> EndOfRunFlushes(const RecordingConfig &config, bool collective,
                                         const std::string &specialFlush = "FlushFiles") {
  std::vector<std::string> flushes;
  for (const ModuleEntry *row : InStageOrder(Stage::Flush)) {
    if (row->CollectiveFlush && !collective)
      continue;
    for (const std::string &name : test::RecordedNames(*row, config))
      flushes.push_back(name + "." + (row->CollectiveFlush ? specialFlush : "FlushStatistics"));
  }
  return flushes;
}

// What the construction plan calls once each module of the table is built,
// as the doubles record it; a module that is only built records nothing more.
const std::map<ModuleId, std::vector<std::string>> kAfterBuilt{
    {ModuleId::Snow, {"defaults.CutSetUpGridsToStrips"}},
    {ModuleId::SoilWater,
     {"unsatzon_model.ComputeMaxPumping", "unsatzon_model.SetDumpOptions",
      "defaults.CutSoilSetUpGridsToStrips", "evapotranspiration.ReadLakeParameters [lake_model]",
      "snow_model.ReadLakeParameters [lake_model]"}},
    {ModuleId::SurfaceRouting, {"unsatzon_model.SetSurfaceRoutingActive(1)"}},
    {ModuleId::Groundwater,
     {"irrigation.InitTracerGrids", "snow_model.InitTracerGrids",
      "interception_model.InitTracerGrids", "SiltingUpModel.InitTracerGrids",
      "groundwater_flow.InitTracerGrids", "unsatzon_model.InitTracerGrids",
      "SurfaceRoutingModel.InitTracerGrids"}},
    {ModuleId::Routing,
     {"routing_model.InitLakeModel", "routing_model.InitializeDischarges",
      "routing_model.ReadStorage", "irrigation.LinkSoilTracerGrids", "snow_model.ReadStorage"}},
    {ModuleId::SpecialOutput,
     {"defaults.LinkExternalGrids", "defaults.CutModuleSetUpGridsToStrips"}}};

// The whole set-up, call by call: each module built, configured and
// connected in its place, the tracer grids in their order, the runoff wired
// once the routing exists.
TEST_F(ApplicationTest, SetUpCallsEveryModuleInItsOrder) {
  auto application = Build();
  // The set-up and the variables, which the application builds itself.
  std::vector<std::string> expected{"make.defaults",
                                    "defaults.InitStep(done)",
                                    "defaults.CreateStandardGridStatistics",
                                    "defaults.GetSettings",
                                    "defaults.SetInitialized(1)",
                                    "defaults.InitSpinUp",
                                    "make.temperature",
                                    "temperature.SetWarnings(1)",
                                    "make.precipitation",
                                    "precipitation.SetWarnings(1)"};
  for (const ModuleEntry &row : ModuleTable()) {
    if (row.Build == nullptr)
      continue;
    expected.push_back("make." + std::string(row.Name));
    if (const auto after = kAfterBuilt.find(row.Id); after != kAfterBuilt.end())
      expected.insert(expected.end(), after->second.begin(), after->second.end());
  }
  EXPECT_EQ(factory.calls.calls, expected);
}

// The whole end of a run, call by call: the flushes, the tracer grids
// finished, the releases whose order is the order of the state file's
// sections, and the deletions.
TEST_F(ApplicationTest, EndOfRunCallsEveryModuleInItsOrder) {
  auto application = Build();
  factory.calls.calls.clear();
  application->ClearMemory();
  std::vector<std::string> expected = EndOfRunFlushes(factory.config, true);
  for (const ReleaseCall &call : ReleaseOrder()) {
    const ModuleEntry &row = RowOf(call.Module);
    std::vector<std::string> names = test::RecordedNames(row, factory.config);
    if (call.Operation == ReleaseOperation::FinishTracers) {
      expected.push_back(names.front() + ".FinishTracerGrids");
      continue;
    }
    std::reverse(names.begin(), names.end()); // the variables: the last first
    for (const std::string &name : names) {
      if (row.WriteState != nullptr)
        expected.push_back(name + ".WriteState");
      expected.push_back(name + ".ReleaseMemory");
    }
  }
  for (const ModuleEntry *row : InStageOrder(Stage::Delete)) {
    std::vector<std::string> names = test::RecordedNames(*row, factory.config);
    std::reverse(names.begin(), names.end());
    for (const std::string &name : names)
      expected.push_back(name + ".delete");
  }
  // Whether a section creates the state file or appends is the next test's.
  std::vector<std::string> recorded = factory.calls.calls;
  for (std::string &call : recorded)
    if (const auto state = call.find(".WriteState("); state != std::string::npos)
      call.resize(state + std::string_view(".WriteState").size());
  EXPECT_EQ(recorded, expected);
}

// After a failure each table is flushed on its own; the special output's
// (collective) flush writes its whole rows only when every process failed.
TEST_F(ApplicationTest, SaveAfterFailureFlushesInTheRunsOrder) {
  for (const bool collective : {true, false}) {
    factory = RecordingFactory(RecordingConfig{});
    auto application = Build();
    ASSERT_TRUE(application->CanSaveAfterFailure());
    factory.calls.calls.clear();
    application->SaveAfterFailure(collective);
    const std::vector<std::string> expected =
        EndOfRunFlushes(factory.config, collective, "FlushWholeRows");
    EXPECT_EQ(factory.calls.calls, expected) << collective;
  }
}

} // namespace
} // namespace tavro
