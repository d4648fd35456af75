// The time loop with recording doubles: the calls of one pass in their order
// (interception before and after snow, with and without the regional
// superposition, two sub-steps), the end of the data, the step length of the
// land-use updates, spin-up repetitions and the temperature pre-spin-up.
#include "modell_application.h"

#include "interrupt_state.h"

#include "kernel/diagnostics_log.h"
#include "module_table.h"
#include "recording_modules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>

#include <string>
#include <vector>

namespace tavro {
namespace {

using test::RecordingConfig;
using test::RecordingFactory;

// Writable arrays because argv is an array of char *, not const char *; at namespace scope, so the
// pointers Build puts in argv point to storage that outlives each call.
char program[] = "tavro";
char controlArgument[] = "run.ctl";

class TimeLoopTest : public testing::Test {
protected:
  // The recording fixture is written from factory.config here, so a test must set the config
  // before calling Build; setting it afterwards changes only what later calls of the doubles see.
  std::unique_ptr<ModellApplication> Build() {
    test::WriteRecordingFixture(factory.config);
    ApplicationServices services;
    services.Factory = &factory;
    char *argv[] = {program, controlArgument, nullptr};
    auto application = std::make_unique<ModellApplication>(log, 2, argv, 1, services);
    // Drops whatever the doubles recorded while the application was built, so each test compares
    // only the calls of run().
    factory.calls.calls.clear();
    return application;
  }
  std::string Diagnostics() const { return test::ReadWholeFile("Tavro_Diag_0.xml"); }

  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  // Tests with several cases assign a fresh RecordingFactory per case, which resets both the
  // config and the recorded call list.
  RecordingFactory factory{RecordingConfig{}};
};

// The calls of one pass as the step plan orders them, each as its module's
// doubles record it: the plan's calls whose condition holds in this run,
// the sub-step's once per sub-step, between the refit of the regressions
// and the next row of data.
std::vector<std::string> ExpectedPass(const ModellApplication &application,
                                      const RecordingConfig &config, bool regression) {
  // StepContext takes non-const modules; here they serve only to evaluate the plan's When
  // conditions for this application.
  auto &modules = const_cast<ApplicationModules &>(application.Modules());
  // InterceptionFirst decides which of the plan's conditional interception and snow calls hold, so
  // the expected pass follows the application's own choice.
  StepContext step{modules, ModelDate{}, application.InterceptionFirst()};
  std::vector<std::string> pass;
  // The refit of the fitted variables is expected ahead of every call of the begin stage.
  if (regression)
    pass.emplace_back("temperature.CalcElevationRegression");
  auto add = [&](StepStage stage) {
    for (const StepCall &call : StepPlan()) {
      // A call of another stage is skipped; a call without a condition always belongs to the pass.
      if (call.Stage != stage || (call.When != nullptr && !call.When(step)))
        continue;
      // One module row may record under several names; each name gets one entry per call, in the
      // order RecordedNames gives them.
      for (const std::string &name : test::RecordedNames(RowOf(call.Module), config)) {
        std::string recorded = name + "." + std::string(call.Operation);
        // The special output records its arguments too: (1,n) in sub-step n and (0,0) outside the
        // sub-steps, so with two sub-steps the expected entries read (1,1), then (1,2).
        if (call.Module == ModuleId::SpecialOutput)
          recorded += stage == StepStage::SubStep ? "(1," + std::to_string(step.Substep) + ")"
                                                  : std::string("(0,0)");
        pass.push_back(recorded);
      }
    }
  };
  add(StepStage::BeginStep);
  // Sub-steps count from 1; with SubstepCount 0 the loop adds nothing, which the last case of
  // OnePassCallsEveryModuleInItsOrder relies on.
  for (step.Substep = 1; step.Substep <= config.SubstepCount; ++step.Substep)
    add(StepStage::SubStep);
  add(StepStage::EndStep);
  // After the end stage, each variable reads its next row, in the order of VariableNames.
  for (const std::string &name : config.VariableNames)
    pass.push_back(name + ".ReadNextData");
  return pass;
}

// Where the calls of one pass must stand, written out from the documented
// order of a step: the precipitation corrected before the interpolation
// without the superposition and after it with; interception and snow in
// the order of the interception's method; the sub-steps between the soil
// water's begin and its runoff.
void ExpectDocumentedOrder(const test::CallList &calls, bool interceptionFirst, bool superposition,
                           int substeps) {
  // Find gives the place of the first matching call and -1 when there is none, so a missing call
  // compares as earliest.
  const int interpolate = calls.Find("temperature.Interpolate");
  // Each pass runs exactly one of the two corrections, chosen by the superposition switch.
  EXPECT_EQ(calls.Count("precipitation_correction.CorrectStationData"), superposition ? 0 : 1);
  EXPECT_EQ(calls.Count("precipitation_correction.CorrectGrids"), superposition ? 1 : 0);
  if (superposition) {
    EXPECT_GT(calls.Find("precipitation_correction.CorrectGrids"),
              calls.Find("RegionalSuperposition.ComputeTimeStep"));
  } else {
    EXPECT_LT(calls.Find("precipitation_correction.CorrectStationData"), interpolate);
  }
  // Interception must come before snow exactly when interceptionFirst holds; the caller passes
  // method > 10 for it, so methods 11 and 12 put interception first.
  EXPECT_EQ(calls.Find("interception_model.ComputeTimeStep") <
                calls.Find("snow_model.ComputeTimeStep"),
            interceptionFirst);
  EXPECT_LT(calls.Find("radiation_correction.ComputeTimeStep"),
            calls.Find("evapotranspiration.PotentialEvapotranspiration"));
  EXPECT_LT(calls.Find("snow_model.ComputeTimeStep"), calls.Find("SiltingUpModel.ComputeTimeStep"));
  // The soil water's ComputeTimeStep belongs to the sub-step, so it runs once per sub-step and not
  // at all with zero sub-steps.
  EXPECT_EQ(calls.Count("unsatzon_model.ComputeTimeStep"), substeps);
  EXPECT_LT(calls.Find("unsatzon_model.BeginTimeStep"),
            calls.Find("unsatzon_model.ConcentrateRunoff"));
  EXPECT_LT(calls.Find("groundwater_flow.WriteStepOutput"),
            calls.Find("routing_model.ComputeTimeStep"));
  EXPECT_LT(calls.Find("routing_model.ComputeTimeStep"),
            calls.Find("unsatzon_model.WritePondingOutput"));
}

TEST_F(TimeLoopTest, OnePassCallsEveryModuleInItsOrder) {
  struct Case {
    int interceptionMethod;
    int superposition;
    bool regression;
    int substeps;
  };
  for (const Case c : {Case{1, 0, false, 2}, Case{11, 0, true, 2}, Case{1, 1, false, 2},
                       Case{12, 1, true, 2}, Case{1, 0, false, 0}}) {
    // Resets the factory, so no config or recorded call of the previous case carries over.
    factory = RecordingFactory(RecordingConfig{});
    factory.config.InterceptionMethod = c.interceptionMethod;
    factory.config.FlowControl = {{"RegionalSuperposition", c.superposition}};
    factory.config.DataRows = {{"temperature", 1}, {"precipitation", 1}};
    factory.config.SubstepCount = c.substeps;
    if (c.regression)
      factory.config.FittedVariables = {"temperature"};
    auto application = Build();
    const std::vector<std::string> expected =
        ExpectedPass(*application, factory.config, c.regression);
    EXPECT_EQ(application->run(), 0);
    EXPECT_EQ(factory.calls.calls, expected)
        << "method " << c.interceptionMethod << " superposition " << c.superposition;
    ExpectDocumentedOrder(factory.calls, c.interceptionMethod > 10, c.superposition != 0,
                          c.substeps);
    // Each case has one row per variable, so a single pass ends the run.
    EXPECT_EQ(application->EndOfRun(), 1);
  }
}

TEST_F(TimeLoopTest, PrecipitationOnlyAsGridIsCorrectedAfterTheInterpolation) {
  // A variable only as a grid: no station values to correct, so with the
  // superposition off the grid is corrected after the interpolation.
  factory.config.FlowControl = {{"RegionalSuperposition", 0}};
  factory.config.DataRows = {{"temperature", 1}, {"precipitation", 1}};
  factory.config.SubstepCount = 2;
  factory.config.CorrectPrecipitation = true;
  auto application = Build();
  // The expected pass is built before GridOnly is set, so it is the one without it; the test then
  // allows only the CorrectGrids inserted after the superposition call.
  std::vector<std::string> expected = ExpectedPass(*application, factory.config, false);
  application->Modules().PrecipitationCorrection->GridOnly = true;
  EXPECT_EQ(application->run(), 0);
  const auto step =
      std::find(expected.begin(), expected.end(), "RegionalSuperposition.ComputeTimeStep");
  // The superposition's call is part of the pass even with the superposition switched off, and the
  // grid correction must follow it directly.
  ASSERT_NE(step, expected.end());
  expected.insert(step + 1, "precipitation_correction.CorrectGrids");
  EXPECT_EQ(factory.calls.calls, expected);
}

// Temperature has 2 rows and precipitation 4: the loop keeps going until the longer one ends, so
// every pass call runs four times.
TEST_F(TimeLoopTest, RunsUntilEveryVariableHasEnded) {
  factory.config.DataRows = {{"temperature", 2}, {"precipitation", 4}};
  auto application = Build();
  EXPECT_EQ(application->run(), 0);
  EXPECT_EQ(factory.calls.Count("temperature.Interpolate"), 4);
  EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), 4);
  // The date of the last pass is the first variable's last row.
  EXPECT_EQ(application->ActualDate(), (ModelDate{0, 2, 1, 2001}));
}

// With no variables there is no row to date the pass, so one pass runs and every field of the date
// stays -9999.
TEST_F(TimeLoopTest, WithoutVariablesOnePassRunsOnTheEmptyDate) {
  factory.config.VariableNames = {};
  auto application = Build();
  EXPECT_EQ(application->run(), 0);
  EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), 1);
  EXPECT_EQ(application->ActualDate(), (ModelDate{-9999, -9999, -9999, -9999}));
}

TEST_F(TimeLoopTest, LanduseUpdatesUseTheEvapotranspirationStep) {
  // With the evapotranspiration flow on, the land-use updates take its 60-minute step; with it
  // off, they fall back to 1440.
  for (const int flow : {1, 0}) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.EvapotranspirationStep = 60.0;
    factory.config.FlowControl = {{"evapotranspiration", flow}};
    factory.config.DataRows = {{"temperature", 1}, {"precipitation", 1}};
    auto application = Build();
    application->run();
    // A reference dynamic_cast throws std::bad_cast if Setup is not the FakeSetup double.
    EXPECT_EQ(dynamic_cast<test::FakeSetup &>(*application->Modules().Setup).landuseMinutes,
              flow != 0 ? 60 : 1440);
  }
}

TEST_F(TimeLoopTest, SpinUpRepeatsThePeriod) {
  struct Case {
    int spinUpSwitch, repeats, passes;
  };
  // Traced: switch 1 with 3 repeats over 2 rows gives 3 × 2 = 6 passes; 0 repeats gives no pass;
  // switch 2 ignores the repeats and gives 2; a single repeat gives 2.
  for (const Case c : {Case{1, 3, 6}, Case{1, 0, 0}, Case{2, 3, 2}, Case{1, 1, 2}}) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.DataRows = {{"temperature", 2}, {"precipitation", 2}};
    factory.config.SpinUp.SpinUpSwitch = c.spinUpSwitch;
    factory.config.SpinUp.RepeatCount = c.repeats;
    auto application = Build();
    EXPECT_EQ(application->run(), 0);
    EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), c.passes)
        << c.spinUpSwitch << " " << c.repeats;
    EXPECT_EQ(application->EndOfRun(), 1);
    // With switch 1 and 3 repeats, the period is rewound 3 - 1 = 2 times; no other case rewinds.
    const int repetitions = c.spinUpSwitch == 1 && c.repeats > 1 ? c.repeats - 1 : 0;
    EXPECT_EQ(factory.calls.Count("temperature.Rewind"), repetitions);
    // Each rewind is followed by the first row again.
    const int rewind = factory.calls.Find("precipitation.Rewind");
    if (repetitions > 0) {
      EXPECT_EQ(factory.calls.calls[static_cast<std::size_t>(rewind - 2)], "temperature.Rewind");
      EXPECT_EQ(factory.calls.calls[static_cast<std::size_t>(rewind - 1)],
                "temperature.ReadNextData");
      EXPECT_EQ(factory.calls.calls[static_cast<std::size_t>(rewind + 1)],
                "precipitation.ReadNextData");
    }
  }
  // The diagnostics file collects every case; only the 3-repeat case writes repetitions, numbered
  // 2 and 3 of 3, and never a fourth.
  const std::string diagnostics = Diagnostics();
  EXPECT_NE(diagnostics.find("SpinUp reached end of defined time range for run #1, resetting "
                             "inputs and starting again now (repetition 2 of 3)"),
            std::string::npos);
  EXPECT_NE(diagnostics.find("for run #2, resetting inputs and starting again now (repetition "
                             "3 of 3)"),
            std::string::npos);
  EXPECT_EQ(diagnostics.find("repetition 4 of"), std::string::npos);
}

TEST_F(TimeLoopTest, PreSpinUpWalksTheTemperatureOnce) {
  factory.config.DataRows = {{"temperature", 3}, {"precipitation", 3}};
  // Three rows, so the pre-spin-up walk accumulates once per temperature row before the run
  // proper.
  factory.config.SpinUp = {1, 1, 1, nullptr};
  auto application = Build();
  EXPECT_EQ(application->run(), 0);
  const auto &calls = factory.calls;
  const int finish = calls.Find("unsatzon_model.PreSpinUpFinish");
  ASSERT_NE(finish, -1);
  EXPECT_EQ(calls.Count("unsatzon_model.PreSpinUpAccumulate"), 3);
  EXPECT_LT(calls.Find("unsatzon_model.PreSpinUpAccumulate"), finish);
  // Right after the soil temperatures are set, temperature is rewound and its first row read
  // again.
  EXPECT_EQ(calls.calls[static_cast<std::size_t>(finish + 1)], "temperature.Rewind");
  EXPECT_EQ(calls.calls[static_cast<std::size_t>(finish + 2)], "temperature.ReadNextData");
  // The second argument of Find starts the search at finish: the first temperature interpolation
  // after the pre-spin-up is followed directly by the precipitation interpolation.
  EXPECT_EQ(calls.Find("precipitation.Interpolate"),
            calls.Find("temperature.Interpolate", finish) + 1);
  // Only three routing passes, so the pre-spin-up walk itself runs no routing.
  EXPECT_EQ(calls.Count("routing_model.ComputeTimeStep"), 3);
  EXPECT_NE(Diagnostics().find("pre-SpinUp reached end of defined time range. Soil-temperatures "
                               "are going to be set now."),
            std::string::npos);
}

TEST_F(TimeLoopTest, PreSpinUpNeedsTemperatureFirst) {
  // Precipitation is listed first, which the pre-spin-up rejects.
  factory.config.VariableNames = {"precipitation", "temperature"};
  factory.config.SpinUp = {1, 1, 1, nullptr};
  auto application = Build();
  int code = 0;
  try {
    application->run();
  } catch (int thrown) {
    code = thrown;
  }
  // run logs the exception in the diagnostics and still lets the int exit code reach the caller.
  EXPECT_EQ(code, 1035);
  const std::string diagnostics = Diagnostics();
  EXPECT_NE(diagnostics.find("temperature interpolation not found. This is required for "
                             "pre-SpinUp!"),
            std::string::npos);
  EXPECT_NE(diagnostics.find("Exception in Modellapplication::run() caught!"), std::string::npos);
}

TEST_F(TimeLoopTest, SemaphoreFilesAreWrittenWholeAndAwaited) {
  auto application = Build();
  application->WriteSemaphoreFile("own.sem", "step 1\n");
  EXPECT_EQ(test::ReadWholeFile("own.sem"), "step 1\n");
  // The content is written through a temporary file that is gone once the call returns.
  EXPECT_FALSE(test::FileExists("Tavro_Brenk_temporary_semaphore.file"));
  // WaitForFile returns 1 once the file is there; here it already exists, so the wait finds it at
  // once.
  EXPECT_EQ(application->WaitForFile("own.sem", 1), 1);
  EXPECT_NE(Diagnostics().find("waiting for external synchronisation file own.sem...found it! "),
            std::string::npos);
  // A semaphore that cannot be written would leave the partner waiting forever.
  int code = 0;
  try {
    application->WriteSemaphoreFile("no_such_directory/own.sem", "x");
  } catch (int thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, ModellApplication::kSemaphoreExitCode);
  EXPECT_NE(Diagnostics().find("error writing the semaphore file no_such_directory/own.sem"),
            std::string::npos);
  // Leaves the process's interrupt handling at its default for the tests that follow.
  RestoreDefaultInterruptHandler();
}

// The coupling calls of a run in their order, the dates in them.
std::vector<std::string> CouplingCalls(const test::CallList &list) {
  std::vector<std::string> calls;
  for (const std::string &call : list.calls)
    if (call.rfind("defaults.ReadExternalGrids", 0) == 0 ||
        call.rfind("defaults.WriteExternalOutput", 0) == 0)
      calls.push_back(call);
  return calls;
}

TEST_F(TimeLoopTest, DailyCouplingOverHourlyData) {
  // Two days of hourly rows: input in the first step of each day, output
  // when the next row lies in another day and at the end of the run; the
  // other steps accumulate.
  factory.config.DataRows = {{"temperature", 48}, {"precipitation", 48}};
  factory.config.HoursPerRow = 1;
  factory.config.CouplingLetter = 'D';
  auto application = Build();
  // Written after Build and before run, so the partner's semaphore already exists when the first
  // coupling input waits for it.
  test::WriteFixture("partner.sem", "go\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(application->run(), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(CouplingCalls(factory.calls),
            (std::vector<std::string>{"defaults.ReadExternalGrids(2001,1,1,0)",
                                      "defaults.WriteExternalOutput(1,1,2001,100)",
                                      "defaults.ReadExternalGrids(2001,1,2,0)",
                                      "defaults.WriteExternalOutput(2,1,2001,111)"}));
  // 48 steps, two of which end a day and write: the other 46 accumulate.
  EXPECT_EQ(factory.calls.Count("defaults.AccumulateExternalOutput"), 46);
  // After each output the model leaves its own semaphore for the partner.
  EXPECT_EQ(test::ReadWholeFile("tavro.sem"), "step done");
  // The input waits after the Ctrl-C agreement, before the interpolation.
  const int read = factory.calls.Find("defaults.ReadExternalGrids(2001,1,1,0)");
  EXPECT_LT(read, factory.calls.Find("temperature.Interpolate"));
  EXPECT_NE(
      Diagnostics().find("waiting for external synchronisation file partner.sem...found it! "),
      std::string::npos);
}

TEST_F(TimeLoopTest, CouplingLettersEveryStepAndNever) {
  struct Case {
    char letter;
    int reads;
    int writes;
  };
  // The counts imply three passes with the default config: 'I' reads and writes on each one, 'X'
  // never reads and writes once, at the end, 'M' reads and writes once; the accumulations make up
  // the rest of the three.
  for (const Case c : {Case{'I', 3, 3}, Case{'X', 0, 1}, Case{'M', 1, 1}}) {
    factory = RecordingFactory(RecordingConfig{});
    factory.config.CouplingLetter = c.letter;
    auto application = Build();
    test::WriteFixture("partner.sem", "go\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(application->run(), 0);
    testing::internal::GetCapturedStdout();
    int reads = 0, writes = 0;
    for (const std::string &call : CouplingCalls(factory.calls))
      (call.find("Read") != std::string::npos ? reads : writes) += 1;
    EXPECT_EQ(reads, c.reads) << c.letter;
    EXPECT_EQ(writes, c.writes) << c.letter;
    EXPECT_EQ(factory.calls.Count("defaults.AccumulateExternalOutput"), 3 - c.writes) << c.letter;
  }
}

TEST_F(TimeLoopTest, AFloatingPointErrorReachesTheEightModulesOnce) {
  factory.config.DataRows = {{"temperature", 1}, {"precipitation", 1}};
  auto application = Build();
  SetCurrentApplication(application.get());
  InstallSignalHandlers();
  // Flushed first, so output already buffered does not land in the capture.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  std::raise(SIGFPE);
  // Both signals arrive before run has let any module see the error, so only one line may be
  // printed.
  std::raise(SIGFPE); // before the modules reported the first: no second line
  const std::string printed = testing::internal::GetCapturedStdout();
  application->run();
  // Detached, reset and cleared before the checks, so that neither a failing expectation nor a
  // later test meets the handler or a pending floating point error.
  SetCurrentApplication(nullptr);
  RestoreDefaultInterruptHandler();
  ClearFloatingPointError();
  EXPECT_EQ(printed, "floating point error\n");
  const ApplicationModules &m = application->Modules();
  // These eight modules must each have taken the error once; the silting-up and the superposition
  // must not.
  for (const teilmodellklasse *module : std::vector<const teilmodellklasse *>{
           m.RadiationCorrection.get(), m.Evapotranspiration.get(), m.Snow.get(),
           m.Interception.get(), m.SoilWater.get(), m.Irrigation.get(), m.Routing.get(),
           m.Groundwater.get()})
    EXPECT_EQ(module->FpeFlag.load(), 1) << module->ModuleName;
  EXPECT_EQ(m.SiltingUp->FpeFlag.load(), 0);
  EXPECT_EQ(m.Superposition->FpeFlag.load(), 0);
}

} // namespace
} // namespace tavro
