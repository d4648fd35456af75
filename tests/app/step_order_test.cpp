// The step plan against the data contract: the example catchment built with
// the real modules declares who produces what each module reads, and every
// module's first call of the step follows the first call of each producer
// of what it reads. A call moved before one of its producers is named.
#include "modell_application.h"

#include "kernel/diagnostics_log.h"
#include "module/catalogue/data_contract.h"
#include "step_plan.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

char program[] = "tavro";
char controlArgument[] = "example.ctl";

// The example's inputs and control file, in the test's own folder.
void CopyExample() {
  const std::filesystem::path examples =
      std::filesystem::path(__FILE__).parent_path() / "../../examples";
  for (const auto &entry : std::filesystem::directory_iterator(examples)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".asc" || extension == ".dat" || extension == ".section" ||
        entry.path().filename() == "example.ctl")
      std::filesystem::copy_file(entry.path(), entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream("MpiSpeedFactor.dat") << "1.0\n";
}

class StepOrderTest : public testing::Test {
protected:
  void SetUp() override {
    CopyExample();
    char *argv[] = {program, controlArgument, nullptr};
    testing::internal::CaptureStdout();
    application = std::make_unique<ModellApplication>(log, 2, argv, 1);
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    if (application)
      application->ClearMemory();
    application.reset();
  }
  StepContext Step(bool interceptionFirst) const {
    return StepContext{const_cast<ApplicationModules &>(application->Modules()), ModelDate{},
                       interceptionFirst};
  }
  std::vector<std::string> Misplaced(std::span<const StepCall> plan,
                                     bool interceptionFirst = false) const {
    return StepCallsBeforeTheirProducers(plan, *application->Contract(), Step(interceptionFirst));
  }

  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  std::unique_ptr<ModellApplication> application;
};

// The plan holds for the example (one set-up of the whole example serves
// both parts). For each of a few modules that read what another module of
// the step produces, its first call moved to the head of the plan is named,
// with the grid and the producer's call.
TEST_F(StepOrderTest, EveryCallFollowsItsProducersAndAMovedOneIsNamed) {
  ASSERT_NE(application->Contract(), nullptr);
  // Both orders of interception and snow the plan's conditions choose.
  EXPECT_EQ(Misplaced(StepPlan(), false), std::vector<std::string>{});
  EXPECT_EQ(Misplaced(StepPlan(), true), std::vector<std::string>{});
  struct Case {
    StepCall call;
    const char *expected;
  };
  const Case cases[] = {
      {{StepStage::BeginStep, ModuleId::Snow},
       "snow_model.ComputeTimeStep (call 1 of the step plan) comes before the "
       "interpolators.Interpolate (call 3 of the step plan), which produces precipitation that "
       "it reads"},
      {{StepStage::BeginStep, ModuleId::RadiationCorrection},
       "radiation_correction.ComputeTimeStep (call 1 of the step plan) comes before the "
       "interpolators.Interpolate (call 3 of the step plan), which produces"},
      {{StepStage::BeginStep, ModuleId::SiltingUp},
       "SiltingUpModel.ComputeTimeStep (call 1 of the step plan) comes before "
       "interception_model.ComputeTimeStep"},
  };
  for (const Case &c : cases) {
    std::vector<StepCall> plan;
    plan.push_back(c.call);
    for (const StepCall &call : StepPlan())
      if (call.Stage != c.call.Stage || call.Module != c.call.Module ||
          call.Operation != c.call.Operation || call.When != nullptr)
        plan.push_back(call);
    ASSERT_EQ(plan.size(), StepPlan().size()) << c.expected;
    const std::vector<std::string> misplaced = Misplaced(plan);
    EXPECT_TRUE(std::ranges::any_of(
        misplaced, [&](const std::string &text) { return text.starts_with(c.expected); }))
        << c.expected << "\nreported:\n"
        << testing::PrintToString(misplaced);
  }
}

} // namespace
} // namespace tavro
