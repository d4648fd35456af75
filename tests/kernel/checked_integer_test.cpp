// The checked conversion of reals into integer counts: values that are not
// finite or do not fit are refused (with the FATAL entry and the code given),
// the others are rounded as asked; loop bounds beyond the range are held at it.
#include "kernel/checked_integer.h"

#include "kernel/diagnostics_log.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tavro {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

TEST(CheckedInteger, ValuesThatAreNotFiniteOrOutOfRangeAreRefused) {
  const struct {
    double value;
    Rounding rounding;
    std::optional<int> expected;
  } cases[] = {
      {kNaN, Rounding::TowardZero, std::nullopt},
      {kInf, Rounding::TowardZero, std::nullopt},
      {-kInf, Rounding::Up, std::nullopt},
      {1e300, Rounding::Nearest, std::nullopt},
      {1e10, Rounding::TowardZero, std::nullopt},
      {2147483648.0, Rounding::TowardZero, std::nullopt},
      {-2147483649.0, Rounding::TowardZero, std::nullopt},
      // The largest values: the integer part decides, not the real.
      {2147483647.0, Rounding::TowardZero, kIntMax},
      {2147483647.9, Rounding::TowardZero, kIntMax},
      {2147483647.1, Rounding::Up, std::nullopt},
      {2147483647.5, Rounding::Nearest, std::nullopt},
      {-2147483648.0, Rounding::TowardZero, kIntMin},
      {-2147483648.9, Rounding::TowardZero, kIntMin},
      {-2147483648.5, Rounding::Nearest, std::nullopt},
      {8.64e9, Rounding::TowardZero, std::nullopt},
      {2.5, Rounding::TowardZero, 2},
      {2.5, Rounding::Up, 3},
      {2.5, Rounding::Nearest, 3},
      {-2.5, Rounding::TowardZero, -2},
      {-2.5, Rounding::Up, -2},
      {-2.5, Rounding::Nearest, -3},
      {2.5, Rounding::Down, 2},
      {-2.5, Rounding::Down, -3},
      {-2147483648.5, Rounding::Down, std::nullopt},
      {2147483647.5, Rounding::Down, kIntMax},
      {0.0, Rounding::Up, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FitInteger<int>(c.value, c.rounding), c.expected);
  }
}

TEST(CheckedInteger, AGivenRangeBoundsTheInteger) {
  EXPECT_EQ(FitInteger<int>(0.5, Rounding::TowardZero, 1, 10), std::nullopt);
  EXPECT_EQ(FitInteger<int>(0.5, Rounding::Up, 1, 10), 1);
  EXPECT_EQ(FitInteger<int>(10.9, Rounding::TowardZero, 1, 10), 10);
  EXPECT_EQ(FitInteger<int>(10.1, Rounding::Up, 1, 10), std::nullopt);
  EXPECT_EQ(FitInteger<int>(-1.0, Rounding::TowardZero, 0), std::nullopt);
}

// The largest 64-bit integers have no double: 2^63 itself does not fit.
TEST(CheckedInteger, SixtyFourBitFieldsEndBelowTwoToThe63) {
  using Long = std::int64_t;
  EXPECT_EQ(FitInteger<Long>(0x1p63, Rounding::TowardZero), std::nullopt);
  EXPECT_EQ(FitInteger<Long>(0x1p62, Rounding::TowardZero), Long{1} << 62);
  EXPECT_EQ(FitInteger<Long>(-0x1p63, Rounding::TowardZero), std::numeric_limits<Long>::min());
  EXPECT_EQ(FitInteger<Long>(-0x1p64, Rounding::TowardZero), std::nullopt);
  EXPECT_EQ(FitInteger<Long>(1e300, Rounding::TowardZero), std::nullopt);
}

TEST(CheckedInteger, ARefusalLogsItsEntryAndThrowsTheCode) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  for (const double bad : {kNaN, kInf, 1e300, 4294967296.0, -1.0}) {
    SCOPED_TRACE(bad);
    const std::string refusal =
        ControlFileValueRefusal("someKey", "must leave at most 2147483647 steps", bad, "[section]");
    const int code = test::ExitCodeOf([&] {
      CheckedInteger(log, kControlFileValueExitCode, refusal, bad, Rounding::TowardZero, 0,
                     kIntMax);
    });
    EXPECT_EQ(code, 17);
    EXPECT_TRUE(test::Logged("FATAL: " + refusal));
  }
  EXPECT_TRUE(test::Logged("FATAL: error in control file, someKey (must leave at most 2147483647 "
                           "steps, found 1e+300); [section]"));
  EXPECT_EQ(CheckedInteger(log, 17, "unused", 86400.0 / 60.0, Rounding::Up, 1, kIntMax), 1440);
}

// "i < bound" for every counter value, with bounds beyond the range held.
TEST(CheckedInteger, LoopBoundsBeyondTheRangeAreHeldAtIt) {
  const struct {
    double bound;
    int expected;
  } cases[] = {
      {100.0, 100},
      {100.5, 101},
      {1.0, 1},
      {0.5, 1},
      {1e10, kIntMax},
      {2147483648.0, kIntMax},
      {1e300, kIntMax},
      {kInf, kIntMax},
      {-1e300, kIntMin},
      {kNaN, kIntMin},
      {2147483647.0, kIntMax},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bound);
    EXPECT_EQ(LoopBound<int>(c.bound), c.expected);
    // The same verdict as the real bound for the counters around the result.
    for (const long long i : {0LL, 1LL, 99LL, 100LL, 101LL, 2147483646LL}) {
      if (i > c.expected)
        continue;
      EXPECT_EQ(static_cast<double>(i) < c.bound, i < c.expected) << i;
    }
  }
}

} // namespace
} // namespace tavro
