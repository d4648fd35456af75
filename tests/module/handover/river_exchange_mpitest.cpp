// The river exchange booked by every process reaches rank 0 as one exact
// total per subbasin, whatever the process count, and the routed flows come
// back to every process.
#include <gtest/gtest.h>

#include "kernel/exact_sum.h"
#include "module/handover/river_exchange.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test::ProcessCount;
using test::Rank;

constexpr int kSubbasins = 4;

// What one process books for subbasin k: a large value, a small one and the
// large one taken back, so that a double sum in rank order loses the small
// one that the exact total keeps.
double Booked(int rank, int k) {
  const double large = 1e16 * (k + 1);
  switch (rank % 3) {
  case 0:
    return large;
  case 1:
    return 1.0 + 0.25 * k;
  default:
    return -large;
  }
}

// Every process's bookings added as one exact sum, rounded once.
double ExactTotal(int k) {
  ExactSum total;
  for (int p = 0; p < ProcessCount(); ++p)
    total.Add(Booked(p, k));
  return total.ToDouble();
}

riverflow_table OwnBookings() {
  riverflow_table table;
  table.Records.Resize(kSubbasins);
  for (int k = 0; k <= kSubbasins; ++k)
    table.Records[static_cast<std::size_t>(k)].exchange = Booked(Rank(), k);
  return table;
}

TEST(RiverExchange, BookingsReachRankZeroAsExactTotalsAndNothingIsBookedTwice) {
  riverflow_table table = OwnBookings();
  ReduceRiverExchange(table);
  for (int k = 0; k <= kSubbasins; ++k) {
    const double exchange = table.Records[static_cast<std::size_t>(k)].exchange;
    if (ProcessCount() == 1 || Rank() == 0) {
      EXPECT_EQ(exchange, ExactTotal(k)) << "subbasin " << k;
    } else {
      EXPECT_EQ(exchange, 0.0) << "subbasin " << k;
    }
  }
}

TEST(RiverExchange, RoutedFlowsOfRankZeroReachEveryProcess) {
  riverflow_table table = OwnBookings();
  if (Rank() == 0)
    for (int k = 0; k <= kSubbasins; ++k) {
      RiverflowRecord &r = table.Records[static_cast<std::size_t>(k)];
      r.flow_mm[0] = 1.5 * k;
      r.flowm3s = 2.25 + k;
      r.speed = 0.125 * k;
      r.area = 10.0 + k;
      r.routingNumber = k;
      r.channelIndex = 2 * k;
    }
  BroadcastRiverFlows(table, true);
  for (int k = 0; k <= kSubbasins; ++k) {
    const RiverflowRecord &r = table.Records[static_cast<std::size_t>(k)];
    EXPECT_EQ(r.flow_mm[0], 1.5 * k);
    EXPECT_EQ(r.flowm3s, 2.25 + k);
    EXPECT_EQ(r.speed, 0.125 * k);
    EXPECT_EQ(r.area, 10.0 + k);
    EXPECT_EQ(r.routingNumber, k);
    EXPECT_EQ(r.channelIndex, 2 * k);
  }
}

} // namespace
} // namespace tavro
