// The header-statistics accumulator handed on between processes: a pass over
// values split at any point, the second part going on from the saved state of
// the first, gives the bits of one pass (sums, extremes, whether any value
// counted); values at or below no-data + 1 are not counted.
#include "kernel/grid_statistics.h"

#include <gtest/gtest.h>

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

TEST(GridStatisticsTest, APassSplitAnywhereEqualsOnePass) {
  // Values whose sums round differently in another order, holes among them.
  std::vector<double> values;
  for (int i = 0; i < 40; ++i)
    values.push_back(i % 7 == 3 ? kNoData : std::pow(-1.7, i % 9) * (1.0 + i * 1e-9) + 0.1 * i);
  const auto weight = [](std::size_t i) { return 0.25 + 0.3 * static_cast<double>(i % 4); };
  GridStatistics whole;
  whole.Reset(kNoData);
  for (std::size_t i = 0; i < values.size(); ++i)
    whole.Add(values[i], weight(i));
  for (std::size_t split = 0; split <= values.size(); ++split) {
    SCOPED_TRACE(split);
    GridStatistics first;
    first.Reset(kNoData);
    for (std::size_t i = 0; i < split; ++i)
      first.Add(values[i], weight(i));
    GridStatistics second;
    second.Restore(first.Save());
    for (std::size_t i = split; i < values.size(); ++i)
      second.Add(values[i], weight(i));
    ExpectSameBits(second.Get(), whole.Get());
  }
}

// The first counted value sets both extremes, also after a hand-over of a
// state that has counted nothing yet.
TEST(GridStatisticsTest, HandOverBeforeAnyCountedValue) {
  GridStatistics empty;
  empty.Reset(kNoData);
  empty.Add(kNoData, 1.0);
  empty.Add(kNoData + 0.5, 1.0);
  GridStatistics next;
  next.Restore(empty.Save());
  EXPECT_EQ(next.NoData(), kNoData);
  next.Add(-3.0, 2.0);
  const GridStatisticsResult result = next.Get();
  EXPECT_EQ(result.Minimum, -3.0);
  EXPECT_EQ(result.Maximum, -3.0);
  EXPECT_EQ(result.WeightSum, 2.0);
  EXPECT_EQ(result.Mean, -3.0);
}

} // namespace
} // namespace tavro
