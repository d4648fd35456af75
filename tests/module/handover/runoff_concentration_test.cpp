// The flow-time zones and linear storages of the runoff concentration against
// hand-worked and analytic references: zone numbers of flow times, the delay
// of the zones, the set-up shares and their report line, the response of a
// linear storage to a pulse and to a constant input, the volume that leaves
// once everything has drained, and what a process keeps of a state it read.
#include "module/handover/runoff_concentration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavro {
namespace {

// At an hourly step (60) each zone covers 3600 s of flow time: zone = ceil(seconds / 3600), so
// 3600 gives 1, 3601 gives 2 and 10800.5, just past 3 × 3600, gives 4.
TEST(FlowTimeZone, SecondsToZonesAtAnHourlyStep) {
  struct Case {
    double seconds;
    int zone;
  };
  // Zero, negative and nodata-like flow times all fall into zone 1 rather than a zone number below
  // 1.
  for (const Case c : {Case{1.0, 1}, Case{3600.0, 1}, Case{3601.0, 2}, Case{0.0, 1}, Case{-5.0, 1},
                       Case{-9999.0, 1}, Case{7200.0, 2}, Case{10800.5, 4}})
    EXPECT_EQ(FlowTimeZone(c.seconds, 60.0), c.zone) << c.seconds;
  // NaN also ends in zone 1.
  EXPECT_EQ(FlowTimeZone(std::nan(""), 60.0), 1);
}

// One subbasin with three zones, or two subbasins with 1 and 3.
FlowTimeZones Zones(std::vector<int> maxZones, int rows = 1) {
  // The leading 0 of maxZones is not a subbasin: {0, 4} is one subbasin with four zones. The first
  // index of At runs over rows, 0 up to rows − 1.
  return FlowTimeZones(rows, maxZones);
}

TEST(FlowTimeZones, RunoffAddedInZoneZLeavesZMinusOneStepsLater) {
  for (int z = 1; z <= 4; ++z) {
    // A fresh set of zones for each z, so runoff from the previous z cannot still be in transit.
    FlowTimeZones zones = Zones({0, 4});
    ZoneAdditions additions(zones);
    int leftAt = 0;
    for (int step = 1; step <= 6; ++step) {
      // Move comes before the addition in each step, so runoff added to zone 1 in step 2 is seen
      // in zone 1 in that same step.
      zones.Move();
      if (step == 2) {
        // Once AddTo applies it, 7.0 lands in sx of zone z of subbasin 1. Each later Move shifts
        // it one zone closer to zone 1.
        additions.Add(1, z, 1.0, 7.0, 1.0);
        additions.AddTo(zones);
      }
      if (zones.At(0, 1, 1).sx == 7.0)
        leftAt = step;
    }
    // Worked: z = 3 is added in step 2, moves to zone 2 in step 3 and reaches zone 1 in step 4 = 2
    // + 3 − 1.
    EXPECT_EQ(leftAt, 2 + z - 1) << z;
  }
}

TEST(FlowTimeZones, MoveWithOneZoneOnlyClearsIt) {
  FlowTimeZones zones = Zones({0, 1}, 2);
  // The record fields are n, sx, zonenwert, rel and RelCellSum, in that order, as the checks here
  // and in the rank test show.
  zones.At(1, 1, 1) = ZoneRecord{2.0, 3.0, 1.0, 0.5, 4.0};
  zones.Move();
  const ZoneRecord &z = zones.At(1, 1, 1);
  EXPECT_EQ(z.n, 0.0);
  EXPECT_EQ(z.sx, 0.0);
  EXPECT_EQ(z.RelCellSum, 0.0);
  // The zone number and share survive the move; only the runoff and the weights are cleared.
  EXPECT_EQ(z.zonenwert, 1.0);
  EXPECT_EQ(z.rel, 0.5);
}

TEST(FlowTimeZones, SharesCumulativeWeightsAndReportLine) {
  FlowTimeZones direct = Zones({0, 3}, 2);
  FlowTimeZones inter = Zones({0, 3}, 2);
  // counts[0] is unused because zones are numbered from 1. The total weight is 2 + 5 + 3 = 10, so
  // the shares are 0.2, 0.5 and 0.3.
  const double counts[] = {0.0, 2.0, 5.0, 3.0};
  for (int z = 1; z <= 3; ++z)
    for (FlowTimeZones *f : {&direct, &inter}) {
      f->At(0, 1, z).n = counts[z];
      f->At(0, 1, z).RelCellSum = counts[z];
    }
  ASSERT_EQ(ShareZoneWeights(direct, inter, 1), ZoneShareStatus::Ok);
  std::vector<double> shares;
  for (int z = 1; z <= 3; ++z) {
    shares.push_back(direct.At(0, 1, z).rel);
    EXPECT_EQ(inter.At(0, 1, z).rel, direct.At(0, 1, z).rel);
    // ShareZoneWeights writes the zone numbers into row 1, with a share of 0, while the shares go
    // into row 0.
    EXPECT_EQ(direct.At(1, 1, z).zonenwert, z);
    EXPECT_EQ(direct.At(1, 1, z).rel, 0.0);
  }
  // Tab-separated: the subbasin right-aligned in 4, the zone count in 3, then each share with
  // three decimals.
  EXPECT_EQ(FlowTimeDistributionLine(12, 3, shares),
            "TG\t  12\t(  3\tZonen):\t0.200\t0.500\t0.300\n");
  // AccumulateWeights turns RelCellSum of zone z into the sum from z to the last zone: 2 + 5 + 3 =
  // 10, 5 + 3 = 8, and 3.
  direct.AccumulateWeights(0);
  inter.AccumulateWeights(0);
  EXPECT_EQ(direct.At(0, 1, 1).RelCellSum, 10.0);
  EXPECT_EQ(direct.At(0, 1, 2).RelCellSum, 8.0);
  EXPECT_EQ(direct.At(0, 1, 3).RelCellSum, 3.0);
  EXPECT_EQ(direct.At(0, 1, 1).n, 0.0); // the direct-runoff counts were cleared
  EXPECT_EQ(inter.At(0, 1, 1).n, 10.0);
}

TEST(FlowTimeZones, SubbasinsWithoutWeightOrFirstZone) {
  FlowTimeZones direct = Zones({0, 2});
  FlowTimeZones inter = Zones({0, 2});
  // No weight in any zone gives NoCells.
  EXPECT_EQ(ShareZoneWeights(direct, inter, 1), ZoneShareStatus::NoCells);
  direct.At(0, 1, 2).n = 1.0;
  // Weight only in zone 2, with none in zone 1, gives FirstZoneEmpty.
  EXPECT_EQ(ShareZoneWeights(direct, inter, 1), ZoneShareStatus::FirstZoneEmpty);
}

// Cold start of one subbasin with a cell in zone 1 and one in zone 3 (weight
// 1 each), D sub-steps: a 50 mm pulse in the first step leaves as 25, 0, 25.
TEST(FlowTimeZones, PulseOnTwoCellsFromAColdStart) {
  for (const int d : {1, 3}) {
    FlowTimeZones direct = Zones({0, 3});
    FlowTimeZones inter = Zones({0, 3});
    for (FlowTimeZones *f : {&direct, &inter}) {
      f->At(0, 1, 1).n = f->At(0, 1, 1).RelCellSum = 1.0;
      f->At(0, 1, 3).n = f->At(0, 1, 3).RelCellSum = 1.0;
    }
    ASSERT_EQ(ShareZoneWeights(direct, inter, 1), ZoneShareStatus::Ok);
    direct.AccumulateWeights(0);
    // Each sub-step below adds perSubstep × d = 50. The identical expected outflow for d = 1 and d
    // = 3 is what checks that ScaleWeights spreads the weights over the d sub-steps.
    direct.ScaleWeights(0, d);
    ZoneAdditions additions(direct);
    std::vector<double> out;
    for (int step = 1; step <= 4; ++step) {
      direct.Move();
      // Clearing each step keeps step 1's pulse from being added again in steps 2 to 4.
      additions.Clear();
      const double perSubstep = step == 1 ? 50.0 / d : 0.0;
      for (int s = 0; s < d; ++s)
        for (const int z : {1, 3})
          additions.Add(1, z, 1.0, perSubstep * d, 1.0);
      additions.AddTo(direct);
      // Only zone 1 drains. Half of the pulse (cell weight 1 of 2) leaves in step 1, and the half
      // added in zone 3 arrives two moves later, in step 3.
      out.push_back(ZoneOutflow(direct.At(0, 1, 1)));
    }
    EXPECT_EQ(out, std::vector<double>({25.0, 0.0, 25.0, 0.0})) << d;
  }
}

// A state read on every process: rank 0 keeps the runoff in transit and the
// storage outflows; every other rank empties them and keeps the zone numbers
// and shares, as in a run that read no state.
TEST(FlowTimeZones, RunoffInTransitStaysOnRankZeroAfterAStateIsRead) {
  for (const int rank : {0, 1, 2}) {
    SCOPED_TRACE(rank);
    FlowTimeZones direct = Zones({0, 1, 3}, 2);
    FlowTimeZones inter = Zones({0, 1, 3}, 2);
    SubbasinRunoffArrays directStorage, interStorage;
    for (SubbasinRunoffArrays *storage : {&directStorage, &interStorage}) {
      storage->Resize(2);
      storage->Components[0][2] = 4.5;
      storage->Components[1][1] = 0.25;
    }
    for (FlowTimeZones *zones : {&direct, &inter})
      for (ZoneRecord &record : zones->All())
        record = ZoneRecord{3.0, 7.5, 2.0, 0.5, 3.0};
    KeepRunoffInTransitOnRankZero(direct, inter, directStorage, interStorage, rank);
    // Multiplying by kept turns each expectation into either the stored value or 0.
    const double kept = rank == 0 ? 1.0 : 0.0;
    for (const FlowTimeZones *zones : {&direct, &inter})
      for (const ZoneRecord &record : zones->All()) {
        EXPECT_EQ(record.n, 3.0 * kept);
        EXPECT_EQ(record.sx, 7.5 * kept);
        EXPECT_EQ(record.RelCellSum, 3.0 * kept);
        // The zone numbers and shares are kept on every rank.
        EXPECT_EQ(record.zonenwert, 2.0);
        EXPECT_EQ(record.rel, 0.5);
      }
    for (const SubbasinRunoffArrays *storage : {&directStorage, &interStorage}) {
      EXPECT_EQ(storage->Components[0][2], 4.5 * kept);
      EXPECT_EQ(storage->Components[1][1], 0.25 * kept);
    }
  }
}

TEST(LinearStorage, UnitPulseWithTheStorageConstantOfOneStep) {
  // StorageFactor(60, 60, false) is exp(−1), so a = exp(−dt/k) when the step equals the storage
  // constant.
  const double a = StorageFactor(60.0, 60.0, false);
  EXPECT_NEAR(a, std::exp(-1.0), 1e-15);
  // From an empty storage a unit input gives 1 − a. With no further input each later outflow is
  // the previous one times a.
  double q = LinearStorageOutflow(1.0, 0.0, a);
  EXPECT_NEAR(q, 1.0 - std::exp(-1.0), 1e-12);
  for (int t = 2; t <= 20; ++t) {
    const double expected = q * std::exp(-1.0);
    q = LinearStorageOutflow(0.0, q, a);
    EXPECT_NEAR(q, expected, 1e-12) << t;
  }
}

TEST(LinearStorage, ConstantInputApproachesItAsOneMinusAToTheT) {
  const double input = 3.7;
  for (const double k : {30.0, 60.0, 600.0}) {
    const double a = StorageFactor(60.0, k, false);
    double q = 0.0;
    for (int t = 1; t <= 50; ++t) {
      q = LinearStorageOutflow(input, q, a);
      EXPECT_NEAR(q, input * (1.0 - std::pow(a, t)), 1e-12) << k << " " << t;
    }
  }
}

TEST(LinearStorage, SurfaceRoutingPassesTheInflowThrough) {
  // With the surface flag set, the factor is 0 whatever the constant.
  const double a = StorageFactor(60.0, 600.0, true);
  EXPECT_EQ(a, 0.0);
  // With a = 0 the previous outflow of 100 has no weight, and the inflow passes unchanged.
  EXPECT_EQ(LinearStorageOutflow(4.5, 100.0, a), 4.5);
}

TEST(LinearStorage, WhatEntersLeavesOnceDrained) {
  // k = 240 gives a = exp(−0.25), about 0.78. After 2000 steps a^2000 is negligible, so the total
  // outflow must equal the 20.75 that entered, within 1e-9.
  const double a = StorageFactor(60.0, 240.0, false);
  const std::vector<double> inputs = {5.0, 0.0, 12.5, 3.0, 0.25};
  double q = 0.0;
  double inSum = 0.0;
  double outSum = 0.0;
  for (int t = 0; t < 2000; ++t) {
    const double i =
        t < static_cast<int>(inputs.size()) ? inputs[static_cast<std::size_t>(t)] : 0.0;
    inSum += i;
    q = LinearStorageOutflow(i, q, a);
    outSum += q;
  }
  EXPECT_NEAR(outSum, inSum, 1e-9);
}

TEST(LinearStorage, ContentChangesByInflowMinusOutflow) {
  for (const double k : {30.0, 60.0, 600.0}) {
    const double a = StorageFactor(60.0, k, false);
    double q = 0.0;
    for (const double input : {10.0, 0.0, 2.5, 7.0, 0.0, 0.0}) {
      SubbasinRunoffBalance b;
      b.storageBefore = LinearStorageContent(q, a);
      b.inflow = input;
      q = LinearStorageOutflow(input, q, a);
      b.outflow = q;
      b.storageAfter = LinearStorageContent(q, a);
      // The residual vanishing for every input is consistent with a content of q·a/(1 − a). That
      // follows from q_new = a·q + (1 − a)·I.
      EXPECT_NEAR(b.Residual(), 0.0, 1e-12) << k << " " << input;
    }
  }
  // With a = 0 nothing is stored, whatever the outflow.
  EXPECT_EQ(LinearStorageContent(3.0, 0.0), 0.0);
}

TEST(MeanBaseflow, ASupplyOrNoWeightGivesNone) {
  // The mean is the sum over the weight: 6 / 3 = 2. A negative sum or a zero weight gives 0.
  EXPECT_EQ(MeanBaseflow(6.0, 3.0), 2.0);
  EXPECT_EQ(MeanBaseflow(-6.0, 3.0), 0.0);
  EXPECT_EQ(MeanBaseflow(0.0, 0.0), 0.0);
  // A RelCellSum of 0 gives no outflow, even with 5.0 in sx.
  EXPECT_EQ(ZoneOutflow(ZoneRecord{1.0, 5.0, 1.0, 1.0, 0.0}), 0.0);
}

} // namespace
} // namespace tavro
