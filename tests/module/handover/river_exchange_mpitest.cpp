// The river exchange booked by every process reaches rank 0 of the group it
// is given as one exact total per subbasin, whatever the process count, and
// the routed flows of that rank come back to every process.
#include <gtest/gtest.h>

#include "kernel/exact_sum.h"
#include "module/handover/river_exchange.h"
#include "raster/parallel/communicator.h"
#include "support/test_support.h"

#include <mpi.h>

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

// The processes of the run in reverse order: its rank 0 is the last process,
// so an exchange that ignored the group it is given would take its root, or
// put its result, on the wrong process.
class ReversedProcesses {
public:
  ReversedProcesses() { MPI_Comm_split(MPI_COMM_WORLD, 0, ProcessCount() - 1 - Rank(), &handle_); }
  ~ReversedProcesses() { MPI_Comm_free(&handle_); }
  ReversedProcesses(const ReversedProcesses &) = delete;
  ReversedProcesses &operator=(const ReversedProcesses &) = delete;
  Communicator Group() const { return Communicator(handle_); }

private:
  MPI_Comm handle_ = MPI_COMM_NULL;
};

// The exchanges over every process of the run, and over the same processes
// in reverse order.
class RiverExchange : public ::testing::TestWithParam<bool> {
protected:
  bool Reversed() const { return GetParam(); }
  Communicator Group() const { return Reversed() ? reversed_.Group() : Communicator::World(); }
  // The process of the run that is rank 0 of the group.
  int Root() const { return Reversed() ? ProcessCount() - 1 : 0; }

private:
  ReversedProcesses reversed_;
};

TEST_P(RiverExchange, BookingsReachTheGroupsRankZeroAsExactTotalsAndNothingIsBookedTwice) {
  riverflow_table table = OwnBookings();
  ReduceRiverExchange(table, Group());
  for (int k = 0; k <= kSubbasins; ++k) {
    const double exchange = table.Records[static_cast<std::size_t>(k)].exchange;
    if (ProcessCount() == 1 || Rank() == Root()) {
      EXPECT_EQ(exchange, ExactTotal(k)) << "subbasin " << k;
    } else {
      EXPECT_EQ(exchange, 0.0) << "subbasin " << k;
    }
  }
}

TEST_P(RiverExchange, RoutedFlowsOfTheGroupsRankZeroReachEveryProcess) {
  riverflow_table table = OwnBookings();
  // Every process fills its own table; only the root's values may arrive.
  const double mark = Rank() == Root() ? 0.0 : 1000.0 * (Rank() + 1);
  for (int k = 0; k <= kSubbasins; ++k) {
    RiverflowRecord &r = table.Records[static_cast<std::size_t>(k)];
    r.flow_mm[0] = 1.5 * k + mark;
    r.flowm3s = 2.25 + k + mark;
    r.speed = 0.125 * k + mark;
    r.area = 10.0 + k + mark;
    r.routingNumber = k + static_cast<int>(mark);
    r.channelIndex = 2 * k + static_cast<int>(mark);
  }
  BroadcastRiverFlows(table, true, Group());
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

INSTANTIATE_TEST_SUITE_P(Groups, RiverExchange, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "ReversedProcesses" : "EveryProcess";
                         });

} // namespace
} // namespace tavro
