// Which grid brings a module its water from above, on a small registry: the
// order of the alternatives for each receiver and each order of interception
// and snow, and the run's end when none of them is registered.
#include "module/catalogue/water_input.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/module_contract.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::catalogue {
namespace {

using test::RunCapturingConsole;

const std::string kSnow(kSnowOutflow.Name);
const std::string kRain(kPrecipitation.Name);
const std::string kBelowCanopy = NumberedName(kThroughfall, 0);

struct Case {
  WaterReceiver receiver;
  bool interceptionFirst;
  std::vector<std::string> registered; // in registry order
  std::string expected;
};

class WaterInputTest : public testing::Test {
protected:
  // The identifier chosen for the case, on a registry that holds just the
  // case's grids; throws the exit code when the run would end.
  std::string Chosen(const Case &c) {
    GridRegistry registry;
    int index = 10;
    for (const std::string &name : c.registered)
      registry.AddGrid(index++, "", &grid_, nullptr, 1, name, 0, 1, 2, 2, 2, log_);
    const std::string chosen =
        registry[WaterInputIndex(registry, c.receiver, c.interceptionFirst, log_, "the_receiver")]
            .Identifier;
    // Read through a module's contract, the same one is taken and declared alone.
    DataContract contract;
    ModuleContract declared(&contract, "the_receiver", &registry, &log_);
    EXPECT_EQ(ReadWaterInput(declared, c.receiver, c.interceptionFirst).Identifier, chosen);
    EXPECT_EQ(contract.DeclaredReads().size(), 1u);
    return chosen;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid grid_{1, 2, 2, 2, log_};
};

TEST_F(WaterInputTest, TakesTheFirstPresentAlternativeInTheReceiversOrder) {
  const std::vector<std::string> all{kRain, kSnow, kBelowCanopy};
  const Case cases[] = {
      // Soil, lakes, silting-up: what left the lower of the two modules first.
      {WaterReceiver::Ground, true, all, kSnow},
      {WaterReceiver::Ground, true, {kRain, kBelowCanopy}, kBelowCanopy},
      {WaterReceiver::Ground, true, {kRain}, kRain},
      {WaterReceiver::Ground, false, all, kBelowCanopy},
      {WaterReceiver::Ground, false, {kRain, kSnow}, kSnow},
      {WaterReceiver::Ground, false, {kRain}, kRain},
      // Snow: the throughfall when interception runs first, else precipitation.
      {WaterReceiver::Snow, true, all, kBelowCanopy},
      {WaterReceiver::Snow, true, {kRain, kSnow}, kRain},
      {WaterReceiver::Snow, false, all, kRain},
      // Interception: the snow cover's outflow when snow runs first.
      {WaterReceiver::Interception, false, all, kSnow},
      {WaterReceiver::Interception, false, {kRain, kBelowCanopy}, kRain},
      {WaterReceiver::Interception, true, all, kRain},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Chosen(c), c.expected) << static_cast<int>(c.receiver) << " " << c.interceptionFirst;
}

TEST_F(WaterInputTest, EndsTheRunNamingTheReceiverWhenNoAlternativeIsThere) {
  const Case cases[] = {
      {WaterReceiver::Ground, true, {}, {}},
      {WaterReceiver::Ground, false, {std::string(kTemperature.Name)}, {}},
      {WaterReceiver::Snow, true, {kSnow}, {}},
      {WaterReceiver::Snow, false, {kSnow, kBelowCanopy}, {}},
      {WaterReceiver::Interception, false, {kBelowCanopy}, {}},
      {WaterReceiver::Interception, true, {kSnow}, {}},
  };
  for (const Case &c : cases) {
    const test::CallOutcome outcome = RunCapturingConsole([&] { Chosen(c); });
    EXPECT_EQ(outcome.code, GridRegistry::NotFoundExitCode);
    EXPECT_NE(outcome.console.find("the_receiver"), std::string::npos) << outcome.console;
    EXPECT_NE(outcome.console.find(kRain), std::string::npos) << outcome.console;
    // Through a module's contract the run ends with the same entry.
    GridRegistry registry;
    int index = 10;
    for (const std::string &name : c.registered)
      registry.AddGrid(index++, "", &grid_, nullptr, 1, name, 0, 1, 2, 2, 2, log_);
    ModuleContract declared(nullptr, "the_receiver", &registry, &log_);
    const test::CallOutcome read =
        RunCapturingConsole([&] { ReadWaterInput(declared, c.receiver, c.interceptionFirst); });
    EXPECT_EQ(read.code, outcome.code);
    const std::string entry = outcome.console.substr(outcome.console.find("---"));
    EXPECT_NE(read.console.find(entry), std::string::npos) << read.console;
  }
}

} // namespace
} // namespace tavro::catalogue
