// Zone records summed over the processes: the sums equal those of one
// process adding every contribution, and the kept fields stay untouched.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "raster/parallel/zone_reduction.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test::ProcessCount;
using test::Rank;

// The contribution of one process to zone k; whole numbers and halves, so
// that every order of summing gives the same bits.
ZoneRecord Contribution(int rank, int k) {
  return {1.0 + rank + k, 0.5 * (rank + 1) * (k + 2), 100.0 + k + 10 * rank, 0.25 * k,
          2.0 * rank + k};
}

ZoneRecord SumOverProcesses(int k) {
  ZoneRecord sum;
  for (int p = 0; p < ProcessCount(); ++p) {
    const ZoneRecord c = Contribution(p, k);
    sum.n += c.n;
    sum.sx += c.sx;
    sum.RelCellSum += c.RelCellSum;
  }
  return sum;
}

std::vector<ZoneRecord> OwnRecords(int count) {
  std::vector<ZoneRecord> zones;
  for (int k = 0; k < count; ++k)
    zones.push_back(Contribution(Rank(), k));
  return zones;
}

class ZoneReduction : public testing::TestWithParam<bool> {};

TEST_P(ZoneReduction, SumsReachRankZeroAndOthersHoldZero) {
  const bool copyWeights = GetParam();
  std::vector<ZoneRecord> zones = OwnRecords(6);
  MPIReduceZones(zones, 4, copyWeights); // records 0..4
  for (int k = 0; k < 6; ++k) {
    const ZoneRecord own = Contribution(Rank(), k);
    const ZoneRecord &z = zones[static_cast<std::size_t>(k)];
    EXPECT_EQ(z.zonenwert, own.zonenwert);
    EXPECT_EQ(z.rel, own.rel);
    if (k > 4) { // beyond the highest index: untouched
      EXPECT_EQ(z.n, own.n);
      EXPECT_EQ(z.sx, own.sx);
      EXPECT_EQ(z.RelCellSum, own.RelCellSum);
      continue;
    }
    const ZoneRecord sum = Rank() == 0 ? SumOverProcesses(k) : ZoneRecord{};
    EXPECT_EQ(z.n, sum.n) << "zone " << k;
    EXPECT_EQ(z.sx, sum.sx) << "zone " << k;
    EXPECT_EQ(z.RelCellSum, copyWeights ? sum.RelCellSum : own.RelCellSum) << "zone " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(CopyWeights, ZoneReduction, testing::Bool());

TEST(ZoneReductionOps, SumOperationKeepsCodeAndShare) {
  ZoneRecord in[2] = {{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}};
  ZoneRecord inout[2] = {{0.5, 0.5, 7, 8, 0.5}, {1, 1, 9, 9, 1}};
  int count = 2;
  MPISumZonesOp(in, inout, &count, nullptr);
  EXPECT_EQ(inout[0].n, 1.5);
  EXPECT_EQ(inout[0].sx, 2.5);
  EXPECT_EQ(inout[0].zonenwert, 7);
  EXPECT_EQ(inout[0].rel, 8);
  EXPECT_EQ(inout[0].RelCellSum, 5.5);
  EXPECT_EQ(inout[1].n, 11);
  EXPECT_EQ(inout[1].RelCellSum, 51);
  MPISumFlowTimeZonesOp(in, inout, &count, nullptr);
  EXPECT_EQ(inout[0].n, 2.5);
  EXPECT_EQ(inout[0].sx, 0.0);
  EXPECT_EQ(inout[0].zonenwert, 7);
  EXPECT_EQ(inout[0].RelCellSum, 10.5);
}

TEST(ExactReduction, EveryProcessHoldsTheExactTotalOfAllContributions) {
  // Values whose double sums depend on the order: 1e16 beside ones and
  // tenths. Each process adds its share; the totals equal one exact sum of
  // every contribution, on every process and for any process count.
  const auto contribution = [](int rank, int i) {
    return (i % 3 == 0 ? 1e16 : 1.0) * (rank % 2 == 0 ? 1.0 : -1.0) + 0.1 * (rank + i);
  };
  std::array<ExactSum, 2> sums;
  for (int i = 0; i < 7; ++i) {
    sums[0].Add(contribution(Rank(), i));
    sums[1].Add(-0.3 * contribution(Rank(), i));
  }
  MPIAllReduceExactSums(sums);
  std::array<ExactSum, 2> expected;
  for (int p = 0; p < ProcessCount(); ++p)
    for (int i = 0; i < 7; ++i) {
      expected[0].Add(contribution(p, i));
      expected[1].Add(-0.3 * contribution(p, i));
    }
  EXPECT_EQ(sums[0], expected[0]);
  EXPECT_EQ(sums[1], expected[1]);
  EXPECT_TRUE(sums[0].Valid());
}

TEST(ExactReduction, RankZeroHoldsTheExactTotalAndTheOthersZero) {
  // The same kind of values, reduced onto rank 0 only.
  const auto contribution = [](int rank, int i) {
    return (i % 2 == 0 ? -1e17 : 1e17) * (rank + 1) + 0.7 * (rank - i);
  };
  std::array<ExactSum, 3> sums;
  std::array<ExactSum, 3> expected;
  for (std::size_t k = 0; k < sums.size(); ++k)
    for (int i = 0; i < 5 + static_cast<int>(k); ++i) {
      sums[k].Add(contribution(Rank(), i));
      for (int p = 0; p < ProcessCount(); ++p)
        expected[k].Add(contribution(p, i));
    }
  MPIReduceExactSums(sums);
  for (std::size_t k = 0; k < sums.size(); ++k) {
    if (Rank() == 0) {
      EXPECT_EQ(sums[k], expected[k]) << "sum " << k;
    } else {
      EXPECT_TRUE(sums[k].IsZero()) << "sum " << k;
    }
  }
}

} // namespace
} // namespace tavro
