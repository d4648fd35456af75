// The amounts of the abstraction modes as one table of cases.
#include "routing/reservoirs/abstraction_amount.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Checks the abstraction mode amounts by evaluating each call in a table and comparing it with
// hand-worked values. The share cases fit min((A - threshold) × fraction, maximum, A - S -
// threshold), floored at 0; for A 6 and S 3 that is min(2, 10, 1) = 1. The bounded cases give the
// value cut to A - S, or 0 when the value is missing, negative, or A - S is below 0.
TEST(AbstractionAmount, ModesAsATableOfCases) {
  const ShareParameters share{2.0, 0.5, 10.0};
  const ShareParameters capped{2.0, 0.5, 0.5};
  const ShareParameters negative{2.0, 0.5, -1.0};
  const struct {
    const char *what;
    double amount;
    double expected;
  } cases[] = {
      {"mode 3: A 6 gives 2", ShareAmount(share, 6.0, 0.0), 2.0},
      {"mode 3: after S 3 gives 1", ShareAmount(share, 6.0, 3.0), 1.0},
      {"mode 3: maximum 0.5", ShareAmount(capped, 6.0, 0.0), 0.5},
      {"mode 3: below the threshold", ShareAmount(share, 1.5, 0.0), 0.0},
      {"mode 3: earlier takings below the threshold", ShareAmount(share, 6.0, 5.0), 0.0},
      {"mode 3: a negative maximum takes nothing", ShareAmount(negative, 6.0, 0.0), 0.0},
      {"mode 5: within the rest", BoundedAmount(1.5, false, 6.0, 1.0), 1.5},
      {"mode 5: limited to A - S", BoundedAmount(9.0, false, 6.0, 1.0), 5.0},
      {"mode 5: -9999 is missing", BoundedAmount(-9999.0, true, 6.0, 0.0), 0.0},
      {"mode 5: negative value", BoundedAmount(-2.0, false, 6.0, 0.0), 0.0},
      {"mode 6: A - S below 0", BoundedAmount(3.0, false, 2.0, 3.0), 0.0},
  };
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(c.amount, c.expected) << c.what;
}

// Only the exact lower-case words map to modes, with a trailing ")" still accepted; any other word
// gives 0. The unit check also accepts the "m3s" forms, even with a prefix or a trailing ")".
TEST(AbstractionAmount, ModeWordsAndUnits) {
  const struct {
    const char *word;
    int mode;
  } modes[] = {
      {"intern", 3},           {"extern", 4},           {"from_file", 5},
      {"intern_with_rule", 6}, {"extern_with_rule", 7}, {"intern_with_rule_from_reservoir", 8},
      {"extern)", 4},          {"external", 0},         {"Intern", 0},
  };
  for (const auto &m : modes)
    EXPECT_EQ(AbstractionModeOf(m.word), m.mode) << m.word;
  for (const char *unit : {"m3/s", "m^3/s", "m3s)", "inm3s"})
    EXPECT_TRUE(IsCubicMetresPerSecondUnit(unit)) << unit;
  for (const char *unit : {"mm", "m3", "l/s"})
    EXPECT_FALSE(IsCubicMetresPerSecondUnit(unit)) << unit;
  EXPECT_TRUE(AbstractionWritesTable(5));
  EXPECT_FALSE(AbstractionWritesTable(6));
  EXPECT_TRUE(AbstractionIsInternal(8));
  EXPECT_FALSE(AbstractionIsInternal(7));
}

} // namespace
} // namespace tavro
