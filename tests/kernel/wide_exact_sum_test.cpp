// WideExactSum: the exact sum rounded once, against an independent reference
// (error-free partial sums), for values over the whole double range; the same
// bits for any order and grouping; the edge cases of the one rounding; and
// the infinities and NaNs kept aside.
#include "kernel/wide_exact_sum.h"

#include "support/correctly_rounded_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tavro {
namespace {

// Results are compared as bit patterns, so +0.0 and -0.0 count as different, which == would not
// tell apart.
std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

double SumOf(const std::vector<double> &values) {
  WideExactSum sum;
  for (const double v : values)
    sum += v;
  return sum.ToDouble();
}

// Values of every magnitude the reference can add without overflow, both
// signs, subnormals among them, and copies with opposite signs that cancel.
std::vector<double> RandomValues(std::mt19937_64 &random, std::size_t count) {
  std::uniform_real_distribution<double> significand(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(-1070, 1000);
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    const int k = kind(random);
    // Kinds 0 to 2 take exponents of -39 to 39, so about a third of the values lie near 1 and
    // overlap in their bits; the rest spread from about 2^-1070 to 2^1001.
    double v = std::ldexp(significand(random), k < 3 ? exponent(random) % 40 : exponent(random));
    if (k == 3)
      v = std::ldexp(significand(random), -1074 + k); // subnormal
    if (k % 2 == 1)
      v = -v;
    values.push_back(v);
    // Kind 4 also appends the negation of the middle value so far, which cancels that value
    // exactly; the vector is never empty here because v was just pushed.
    if (k == 4 && !values.empty())
      values.push_back(-values[values.size() / 2]);
  }
  return values;
}

TEST(WideExactSumTest, EqualsTheCorrectlyRoundedReference) {
  // A fixed seed makes every trial repeatable, and SCOPED_TRACE names the trial that fails.
  std::mt19937_64 random(20261212);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<double> values = RandomValues(random, 1 + trial % 60);
    EXPECT_EQ(Bits(SumOf(values)), Bits(test::CorrectlyRoundedSum(values)));
  }
}

TEST(WideExactSumTest, AnyOrderAndGroupingGivesTheSameBits) {
  std::mt19937_64 random(7);
  std::vector<double> values = RandomValues(random, 200);
  for (double &v : values)
    v = std::ldexp(v, -std::ilogb(v) + static_cast<int>(random() % 30)); // close magnitudes
  const double expected = test::CorrectlyRoundedSum(values);
  bool plainDiffers = false;
  for (int shuffle = 0; shuffle < 20; ++shuffle) {
    std::shuffle(values.begin(), values.end(), random);
    double plain = 0.0;
    for (const double v : values)
      plain += v;
    plainDiffers = plainDiffers || Bits(plain) != Bits(expected);
    // Parts of every size merged in either order.
    const std::size_t split = random() % values.size();
    WideExactSum first, second;
    for (std::size_t i = 0; i < values.size(); ++i)
      (i < split ? first : second) += values[i];
    // Copies, so both merges start from the same two parts.
    WideExactSum forward = first, backward = second;
    forward += second;
    backward += first;
    EXPECT_EQ(Bits(forward.ToDouble()), Bits(expected));
    EXPECT_EQ(Bits(backward.ToDouble()), Bits(expected));
  }
  // If no plain sum ever missed the reference, the shuffles would prove nothing about order.
  EXPECT_TRUE(plainDiffers) << "the values do not tell orders apart";
}

TEST(WideExactSumTest, OneRoundingAtTheEdges) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    std::vector<double> values;
    double expected;
  };
  // Each expected value is the exact sum rounded once to nearest, ties to even: 1 + 2^-53 lies
  // halfway between 1 and 1 + 2^-52 and goes to the even 1, while a denorm_min above or below
  // decides the direction; an exact zero is +0.0, even from negative zeros; a partial sum past max
  // does not overflow when the exact total returns to max.
  const Case cases[] = {
      {"nothing", {}, 0.0},
      {"cancelling to zero", {0.1, -0.1, 1e300, -1e300}, 0.0},
      {"negative zeros", {-0.0, -0.0}, 0.0},
      {"tie to even, down", {1.0, 0x1p-53}, 1.0},
      {"tie to even, up", {1.0 + 0x1p-52, 0x1p-53}, 1.0 + 0x1p-51},
      {"just above the tie", {1.0, 0x1p-53, kTiny}, 1.0 + 0x1p-52},
      {"just below the tie", {1.0, -kTiny, 0x1p-53}, 1.0},
      {"subnormals exactly", {kTiny, kTiny, kTiny}, 3 * kTiny},
      {"subnormals into normals", {0x1p-1023, 0x1p-1023}, 0x1p-1022},
      {"beyond the largest on the way", {kMax, kMax, -kMax}, kMax},
      {"beyond the largest at the end", {kMax, kMax}, kInfinity},
      {"negative beyond the largest", {-kMax, -kMax}, -kInfinity},
      {"ten tenths", std::vector<double>(10, 0.1), 1.0},
      {"a negative result", {-3.5, 1e-300, 1.25}, -2.25},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bits(SumOf(c.values)), Bits(c.expected));
  }
}

TEST(WideExactSumTest, InfinitiesAndNaNsDecideAsIeeeAdditionWould) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // A finite value never changes an infinity; opposite infinities or a NaN give NaN.
  EXPECT_EQ(SumOf({1.0, kInfinity, -5.0}), kInfinity);
  EXPECT_EQ(SumOf({-kInfinity, 1e308}), -kInfinity);
  EXPECT_TRUE(std::isnan(SumOf({kInfinity, -kInfinity})));
  EXPECT_TRUE(std::isnan(SumOf({1.0, kNaN})));
  WideExactSum finite;
  finite += 2.0;
  WideExactSum infinite;
  infinite += kInfinity;
  // Merging a sum that holds an infinity carries it into the finite sum.
  finite += infinite;
  EXPECT_EQ(finite.ToDouble(), kInfinity);
  // Clear empties the sum, which then gives +0.0.
  finite.Clear();
  EXPECT_EQ(Bits(finite.ToDouble()), Bits(0.0));
}

// Many additions of a full significand at one position carry through the
// digits: the exact sum is the product, rounded once.
TEST(WideExactSumTest, RepeatedAdditionsGiveTheRoundedProduct) {
  WideExactSum sum;
  // A full 53-bit significand times 2^40: every addition reaches the lowest bits, and the total
  // near 6.6e18 lies far past 2^53, where a plain double sum loses bits.
  const double value = 0x1.fffffffffffffp+40;
  constexpr long kCount = 3000000;
  for (long i = 0; i < kCount; ++i)
    sum += value;
  // One IEEE multiplication is itself correctly rounded, so it equals the exact sum rounded once.
  EXPECT_EQ(Bits(sum.ToDouble()), Bits(value * kCount));
  WideExactSum negative;
  for (long i = 0; i < kCount; ++i)
    negative += -value;
  // The negated sum cancels the first exactly, down to +0.0.
  sum += negative;
  EXPECT_EQ(Bits(sum.ToDouble()), Bits(0.0));
}

} // namespace
} // namespace tavro
