// Which grid brings a module its water from above, on a small registry: the
// order of the alternatives for each receiver and each order of interception
// and snow, the one alternative taken declared as the receiver's read, and
// the run's end when none of them is registered.
#include "module/catalogue/water_input.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/module_contract.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <deque>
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

// The name a declared read stands for: a family's member by its number.
std::string NameRead(const DataContract::Read &read) {
  return read.Numbered.Last >= read.Numbered.First ? NumberedName(read.Entry, read.Numbered.First)
                                                   : std::string(read.Entry.Name);
}

// One receiver's choice on a registry that holds just the case's grids, each
// a grid of its own, with the contract it declares into.
class Choice {
public:
  Choice(const Case &c, DiagnosticsLog &log) : log_(log) {
    int index = 10;
    for (const std::string &name : c.registered)
      registry_.AddGrid(index++, "", &grids_.emplace_back(1, 2, 2, 2, log), nullptr, 1, name, 0, 1,
                        2, 2, 2, log);
  }
  // The identifier of the grid read; throws the exit code when the run would end.
  std::string Read(const Case &c) {
    ModuleContract receiver(&contract_, "the_receiver", &registry_, &log_);
    const Grid &input = ReadsWaterInput(receiver, c.receiver, c.interceptionFirst);
    return registry_[receiver.RegistryIndexOf(input)].Identifier;
  }
  // The identifier of the registry entry read, as the land-surface modules take it.
  std::string EntryRead(const Case &c) {
    DataContract contract;
    ModuleContract receiver(&contract, "the_receiver", &registry_, &log_);
    return ReadsWaterInputSlot(receiver, c.receiver, c.interceptionFirst).Identifier;
  }
  const std::vector<DataContract::Read> &Reads() const { return contract_.DeclaredReads(); }

private:
  DiagnosticsLog &log_;
  std::deque<Grid> grids_;
  GridRegistry registry_;
  DataContract contract_;
};

class WaterInputTest : public testing::Test {
protected:
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

const std::vector<std::string> kAll{kRain, kSnow, kBelowCanopy};

const Case kChoices[] = {
    // Soil, lakes, silting-up: what left the lower of the two modules first.
    {WaterReceiver::Ground, true, kAll, kSnow},
    {WaterReceiver::Ground, true, {kRain, kBelowCanopy}, kBelowCanopy},
    {WaterReceiver::Ground, true, {kRain}, kRain},
    {WaterReceiver::Ground, false, kAll, kBelowCanopy},
    {WaterReceiver::Ground, false, {kRain, kSnow}, kSnow},
    {WaterReceiver::Ground, false, {kRain}, kRain},
    // Snow: the throughfall when interception runs first, else precipitation.
    {WaterReceiver::Snow, true, kAll, kBelowCanopy},
    {WaterReceiver::Snow, true, {kRain, kSnow}, kRain},
    {WaterReceiver::Snow, false, kAll, kRain},
    // Interception: the snow cover's outflow when snow runs first.
    {WaterReceiver::Interception, false, kAll, kSnow},
    {WaterReceiver::Interception, false, {kRain, kBelowCanopy}, kRain},
    {WaterReceiver::Interception, true, kAll, kRain},
};

std::string Trace(const Case &c) {
  return Concat("receiver ", static_cast<int>(c.receiver), ", interception first ",
                c.interceptionFirst, ", expected ", c.expected);
}

// The alternative taken is the receiver's one declared read: the others,
// present or not, are not read. The registry's slot returned is the same
// choice's.
TEST_F(WaterInputTest, TakesAndDeclaresTheFirstPresentAlternativeInTheReceiversOrder) {
  for (const Case &c : kChoices) {
    SCOPED_TRACE(Trace(c));
    Choice choice(c, log_);
    EXPECT_EQ(choice.Read(c), c.expected);
    ASSERT_EQ(choice.Reads().size(), 1u);
    EXPECT_EQ(choice.Reads()[0].Module, "the_receiver");
    EXPECT_EQ(choice.Reads()[0].Needed, DataContract::Need::Required);
    EXPECT_EQ(NameRead(choice.Reads()[0]), c.expected);
    EXPECT_EQ(choice.EntryRead(c), c.expected);
  }
}

// None present: the registry's entry naming the receiver and every
// alternative (33), and nothing is declared.
TEST_F(WaterInputTest, EndsTheRunNamingTheReceiverAndTheAlternativesWhenNoneIsThere) {
  const struct {
    Case choice;
    std::vector<std::string> named;
  } cases[] = {
      {{WaterReceiver::Ground, true, {}, {}}, {kSnow, kBelowCanopy, kRain}},
      {{WaterReceiver::Ground, false, {std::string(kTemperature.Name)}, {}},
       {kBelowCanopy, kSnow, kRain}},
      {{WaterReceiver::Snow, true, {kSnow}, {}}, {kBelowCanopy, kRain}},
      {{WaterReceiver::Snow, false, {kSnow, kBelowCanopy}, {}}, {kRain}},
      {{WaterReceiver::Interception, false, {kBelowCanopy}, {}}, {kSnow, kRain}},
      {{WaterReceiver::Interception, true, {kSnow}, {}}, {kRain}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Trace(c.choice));
    Choice choice(c.choice, log_);
    for (const bool grid : {true, false}) {
      const test::CallOutcome outcome = RunCapturingConsole([&] {
        if (grid)
          choice.Read(c.choice);
        else
          choice.EntryRead(c.choice);
      });
      EXPECT_EQ(outcome.code, GridRegistry::NotFoundExitCode);
      EXPECT_NE(outcome.console.find("the_receiver"), std::string::npos) << outcome.console;
      for (const std::string &name : c.named)
        EXPECT_NE(outcome.console.find(name), std::string::npos) << name << outcome.console;
    }
    EXPECT_TRUE(choice.Reads().empty());
  }
}

} // namespace
} // namespace tavro::catalogue
