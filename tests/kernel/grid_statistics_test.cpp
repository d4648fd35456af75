// The header-statistics accumulator: a pass over values split anywhere, the
// parts merged in either order, gives the bits of one pass in any order
// (sums, extremes, whether any value counted); the sums are the exact ones
// rounded once, and the mean and deviation follow from them; values at or
// below no-data + 1 are not counted.
#include "kernel/grid_statistics.h"

#include "support/correctly_rounded_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tavro {
namespace {

constexpr double kNoData = -9999.0;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameBits(const GridStatisticsResult &a, const GridStatisticsResult &b) {
  EXPECT_TRUE(SameBits(a.WeightSum, b.WeightSum));
  EXPECT_TRUE(SameBits(a.Minimum, b.Minimum));
  EXPECT_TRUE(SameBits(a.Maximum, b.Maximum));
  EXPECT_TRUE(SameBits(a.WeightedSum, b.WeightedSum));
  EXPECT_TRUE(SameBits(a.Mean, b.Mean));
  EXPECT_TRUE(SameBits(a.StandardDeviation, b.StandardDeviation));
}

struct Weighted {
  double value;
  double weight;
};

// Values whose sums round differently in another order, holes among them.
std::vector<Weighted> AwkwardValues() {
  std::vector<Weighted> values;
  for (int i = 0; i < 40; ++i)
    values.push_back({i % 7 == 3 ? kNoData : std::pow(-1.7, i % 9) * (1.0 + i * 1e-9) + 0.1 * i,
                      0.25 + 0.3 * (i % 4)});
  return values;
}

GridStatistics Pass(const std::vector<Weighted> &values, std::size_t begin, std::size_t end) {
  GridStatistics statistics;
  statistics.Reset(kNoData);
  for (std::size_t i = begin; i < end; ++i)
    statistics.Add(values[i].value, values[i].weight);
  return statistics;
}

TEST(GridStatisticsTest, PartsMergedInAnyOrderEqualOnePass) {
  std::vector<Weighted> values = AwkwardValues();
  const GridStatisticsResult whole = Pass(values, 0, values.size()).Get();
  for (std::size_t split = 0; split <= values.size(); ++split) {
    SCOPED_TRACE(split);
    const GridStatistics first = Pass(values, 0, split);
    const GridStatistics second = Pass(values, split, values.size());
    GridStatistics forward = first;
    forward += second;
    GridStatistics backward = second;
    backward += first;
    ExpectSameBits(forward.Get(), whole);
    ExpectSameBits(backward.Get(), whole);
  }
  std::reverse(values.begin(), values.end());
  ExpectSameBits(Pass(values, 0, values.size()).Get(), whole);
}

// The sums are the exact ones rounded once (a plain sum in file order or in
// reverse gives other bits for these values); mean and deviation are the
// usual formulas over those sums.
TEST(GridStatisticsTest, SumsAreExactAndTheMomentsFollowFromThem) {
  const std::vector<Weighted> values = AwkwardValues();
  std::vector<double> weights, products, squares;
  double plainForward = 0.0;
  for (const Weighted &v : values) {
    if (v.value == kNoData)
      continue;
    weights.push_back(v.weight);
    products.push_back(v.value * v.weight);
    squares.push_back(v.value * v.value * v.weight);
    plainForward += v.value * v.weight;
  }
  double plainBackward = 0.0;
  for (auto p = products.rbegin(); p != products.rend(); ++p)
    plainBackward += *p;
  const double sum = test::CorrectlyRoundedSum(products);
  ASSERT_TRUE(!SameBits(plainForward, sum) || !SameBits(plainBackward, sum));

  const double weightSum = test::CorrectlyRoundedSum(weights);
  const double squareSum = test::CorrectlyRoundedSum(squares);
  const GridStatisticsResult result = Pass(values, 0, values.size()).Get();
  EXPECT_TRUE(SameBits(result.WeightSum, weightSum));
  EXPECT_TRUE(SameBits(result.WeightedSum, sum));
  EXPECT_TRUE(SameBits(result.Mean, sum / weightSum));
  EXPECT_TRUE(SameBits(result.StandardDeviation,
                       std::sqrt((squareSum - sum * sum / weightSum) / (weightSum - 1.0))));
}

// The first counted value sets both extremes, also in a part merged after
// one that has counted nothing; the moments stay at -9999 until enough weight.
TEST(GridStatisticsTest, ExtremesAndMomentsOfFewValues) {
  GridStatistics empty;
  empty.Reset(kNoData);
  empty.Add(kNoData, 1.0);
  empty.Add(kNoData + 0.5, 1.0);
  EXPECT_EQ(empty.Get().Mean, -9999.0);
  GridStatistics next;
  next.Reset(kNoData);
  next.Add(-3.0, 2.0);
  empty += next;
  EXPECT_EQ(empty.NoData(), kNoData);
  const GridStatisticsResult result = empty.Get();
  EXPECT_EQ(result.Minimum, -3.0);
  EXPECT_EQ(result.Maximum, -3.0);
  EXPECT_EQ(result.WeightSum, 2.0);
  EXPECT_EQ(result.Mean, -3.0);
  EXPECT_EQ(result.StandardDeviation, -9999.0);
}

// 0 and -0 tie: whichever comes first, 0 is the extreme on both sides, so
// that the parts' order cannot show in the header.
TEST(GridStatisticsTest, SignedZerosGiveTheSameExtremesInAnyOrder) {
  const std::vector<std::vector<double>> orders = {
      {-0.0, 0.0, 1.0}, {0.0, -0.0, 1.0}, {-1.0, -0.0, 0.0}, {-1.0, 0.0, -0.0}};
  for (const std::vector<double> &order : orders) {
    GridStatistics statistics;
    statistics.Reset(kNoData);
    for (const double v : order)
      statistics.Add(v, 1.0);
    const GridStatisticsResult result = statistics.Get();
    const double zero =
        order.front() == 1.0 || order.front() == -1.0 ? result.Maximum : result.Minimum;
    EXPECT_TRUE(SameBits(zero, 0.0)) << order[0] << " " << order[1];
  }
}

} // namespace
} // namespace tavro
