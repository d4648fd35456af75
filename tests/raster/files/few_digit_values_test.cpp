// Values of few digits: the shortest decimal that reads back as the value
// counts its significant digits, whatever its exponent; a float widened to
// double has the digits of its binary value.
#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/files/few_digit_values.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tavro {
namespace {

TEST(FewDigitValues, TheShortestDecimalCountsItsSignificantDigits) {
  const std::vector<std::pair<double, bool>> cases = {
      {0.0, true},
      {-0.0, true},
      {-9999.0, true},
      {150.5, true},
      {12345.0, true},
      {1.2345, true},
      {1.25e-07, true},
      {-3.5e+12, true},
      {99999.0, true},
      {123456.0, false},
      {0.123457, false},
      {273.15f, false}, // 273.149993896484375
      {0.1f, false},
      {0.5f, true},
      {1e15, true},
      {123456789.0, false},
      {std::numeric_limits<double>::quiet_NaN(), false},
      {std::numeric_limits<double>::infinity(), false}};
  for (const auto &[value, few] : cases)
    EXPECT_EQ(HasFewDigits(value), few) << value;
}

// The digits a number is written with: its mantissa's from the first that
// is not 0 on, trailing zeros included (they are written), the exponent not.
TEST(FewDigitValues, TheDigitsANumberIsWrittenWith) {
  const std::vector<std::pair<const char *, int>> cases = {{"0", 0},
                                                           {"-9999", 4},
                                                           {"0.00120", 3},
                                                           {"-1.5e-3", 2},
                                                           {"1.0000000000000000", 17},
                                                           {"0.10000000000000000555", 20},
                                                           {"+12345678901234567E+300", 17},
                                                           {"601.250000", 9},
                                                           {"nan", 0}};
  for (const auto &[text, digits] : cases)
    EXPECT_EQ(WrittenDigits(text), digits) << text;
}

TEST(FewDigitValues, AGridOrStackHoldsThemWhenEveryHeldValueHasFewDigits) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid grid{1, 3, 4, 3, log};
  grid.Fill(-9999.0);
  grid[2][3] = 0.25;
  EXPECT_TRUE(HoldsFewDigits(grid));
  grid[3][4] = 0.123456;
  EXPECT_FALSE(HoldsFewDigits(grid));
  Stack stack{1, 2, 3, 2, 2, log};
  stack.Fill(1.5);
  EXPECT_TRUE(HoldsFewDigits(stack));
  stack[2][3][2] = 2.0 / 3.0; // the last level of the last cell
  EXPECT_FALSE(HoldsFewDigits(stack));
}

} // namespace
} // namespace tavro
