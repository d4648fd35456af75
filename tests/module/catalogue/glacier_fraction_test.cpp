// Which grid holds the glaciated fraction of a cell, on a small registry:
// each rule with the static and the dynamic fraction present or not, with or
// without their values, and with or without the snow module's mass balance.
#include "module/catalogue/glacier_fraction.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/module_contract.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tavro::catalogue {
namespace {

// A registered grid; without values it is an entry the set-up has named only.
struct Present {
  const GridEntry *entry;
  bool withValues = true;
};

class GlacierFractionTest : public testing::Test {
protected:
  // Runs rule on a registry that holds just the given grids.
  template <class Rule> auto On(const std::vector<Present> &grids, Rule rule) {
    GridRegistry registry;
    int index = 5;
    for (const Present &p : grids)
      registry.AddGrid(index++, "", p.withValues ? &grid_ : nullptr, nullptr, 1,
                       std::string(p.entry->Name), 0, 1, 2, 2, 2, log_);
    return rule(ModuleContract(nullptr, "the_prober", &registry, &log_));
  }
  static std::string_view NameOf(const GridEntry *entry) {
    return entry != nullptr ? entry->Name : std::string_view("none");
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid grid_{1, 2, 2, 2, log_};
};

TEST_F(GlacierFractionTest, TheGlacierModelNeedsEitherFractionWithValues) {
  struct Case {
    std::vector<Present> grids;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{{&kGlacierFraction}}, true},
      {{{&kGlacierizedCells}}, true},
      {{{&kGlacierCodes}}, false},
      {{{&kGlacierFraction, false}, {&kGlacierizedCells, false}}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(On(c.grids, HasGlacierFraction), c.expected) << c.grids.size();
}

TEST_F(GlacierFractionTest, DynamicGlacierGridsAreEitherTheFractionOrTheCodes) {
  struct Case {
    std::vector<Present> grids;
    bool withoutValuesToo;
    bool expected;
  };
  const Case cases[] = {
      {{}, true, false},
      {{{&kGlacierFraction}}, true, false},
      {{{&kGlacierCodes}}, false, true},
      {{{&kGlacierizedCells}}, false, true},
      {{{&kGlacierizedCells, false}}, false, false},
      {{{&kGlacierCodes, false}}, true, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(
        On(c.grids,
           [&](const ModuleContract &r) { return HasDynamicGlacierGrids(r, c.withoutValuesToo); }),
        c.expected)
        << c.grids.size() << " " << c.withoutValuesToo;
}

TEST_F(GlacierFractionTest, TheSnowModulesMethodChoosesTheFraction) {
  EXPECT_EQ(&GlacierFractionOfMethod(true), &kGlacierizedCells);
  EXPECT_EQ(&GlacierFractionOfMethod(false), &kGlacierFraction);
}

TEST_F(GlacierFractionTest, TheMassBalanceBringsTheDynamicFraction) {
  struct Case {
    std::vector<Present> grids;
    const GridEntry *expected;
  };
  const Case cases[] = {
      {{}, nullptr},
      {{{&kGlacierizedCells}}, nullptr},
      {{{&kGlacierFraction}}, &kGlacierFraction},
      {{{&kGlacierizedCells}, {&kGlacierFraction}}, &kGlacierFraction},
      // With a mass balance the static fraction is taken, named or not, unless
      // the dynamic one is there.
      {{{&kGlacierMassBalance}}, &kGlacierFraction},
      {{{&kGlacierMassBalance}, {&kGlacierFraction}, {&kGlacierizedCells}}, &kGlacierizedCells},
      {{{&kGlacierMassBalance}, {&kGlacierizedCells, false}}, &kGlacierFraction},
      {{{&kGlacierMassBalance, false}, {&kGlacierizedCells}}, nullptr},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NameOf(On(c.grids, GlacierFractionFollowingMassBalance)), NameOf(c.expected))
        << c.grids.size();
}

TEST_F(GlacierFractionTest, ThePresentFractionPrefersTheDynamicOne) {
  struct Case {
    std::vector<Present> grids;
    const GridEntry *expected;
  };
  const Case cases[] = {
      {{}, nullptr},
      {{{&kGlacierFraction}}, &kGlacierFraction},
      {{{&kGlacierizedCells}}, &kGlacierizedCells},
      {{{&kGlacierFraction}, {&kGlacierizedCells}}, &kGlacierizedCells},
      {{{&kGlacierizedCells, false}, {&kGlacierFraction}}, &kGlacierFraction},
      {{{&kGlacierCodes}}, nullptr},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NameOf(On(c.grids, PresentGlacierFraction)), NameOf(c.expected)) << c.grids.size();
}

} // namespace
} // namespace tavro::catalogue
