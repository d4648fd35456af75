// The modules' collectives under any number of processes: reductions of
// values and spans, totals on rank 0 (also by a combination of the caller's),
// broadcasts of values, records and texts from rank 0 or another root.
#include "raster/parallel/collectives.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tavro {
namespace {

struct Ranks {
  int rank = 0;
  int size = 1;
  Ranks() {
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
  }
};

TEST(Collectives, ReductionsAgreeOnEveryProcess) {
  const Ranks p;
  EXPECT_EQ(AllReduce(p.rank + 1, Reduction::Max), p.size);
  EXPECT_EQ(AllReduce(static_cast<long>(p.rank + 1), Reduction::Min), 1L);
  EXPECT_EQ(AllReduce(static_cast<long>(p.rank + 1), Reduction::Sum),
            static_cast<long>(p.size) * (p.size + 1) / 2);
  EXPECT_EQ(AllReduce(-0.5 * p.rank, Reduction::Min), -0.5 * (p.size - 1));
  // Element by element: the first the largest rank, the second the smallest.
  std::array<int, 2> values{p.rank, -p.rank};
  AllReduce(std::span<int>(values), Reduction::Max);
  EXPECT_EQ(values[0], p.size - 1);
  EXPECT_EQ(values[1], 0);
  std::vector<double> none;
  AllReduce(std::span<double>(none), Reduction::Sum); // nothing to send, no hang
}

TEST(Collectives, TotalsReachRankZeroAlone) {
  const Ranks p;
  const long own = 10L + p.rank;
  const long total = ReduceOnRoot(own, Reduction::Sum);
  if (p.rank == 0) {
    EXPECT_EQ(total, 10L * p.size + static_cast<long>(p.size) * (p.size - 1) / 2);
  } else {
    EXPECT_EQ(total, own);
  }
  EXPECT_EQ(ReduceOnRoot(1.5 * p.rank, Reduction::Max),
            p.rank == 0 ? 1.5 * (p.size - 1) : 1.5 * p.rank);
}

// A combination of the caller's: the larger magnitude, which no built-in
// reduction gives.
double LargerMagnitude(double a, double b) { return std::abs(a) >= std::abs(b) ? a : b; }

TEST(Collectives, CombinedOnRankZeroByTheCallersFunction) {
  const Ranks p;
  // Element 0: the last rank's negative value; element 1: rank 0's own.
  std::vector<double> values{p.rank % 2 == 0 ? 1.0 * p.rank : -1.0 * p.rank,
                             p.rank == 0 ? 9.0 : 0.5};
  const std::vector<double> own = values;
  ReduceOnRoot<&LargerMagnitude>(std::span<double>(values));
  if (p.rank == 0) {
    const double last = p.size - 1;
    EXPECT_EQ(values[0], (p.size - 1) % 2 == 0 ? last : -last);
    EXPECT_EQ(values[1], 9.0);
  } else {
    EXPECT_EQ(values, own);
  }
}

TEST(Collectives, BroadcastFromAGivenRoot) {
  const Ranks p;
  const int root = p.size - 1;
  double value = p.rank == root ? -3.25 : 0.0;
  BroadcastFrom(root, value);
  EXPECT_EQ(value, -3.25);
}

// The test's processes all run on one machine.
TEST(Collectives, EveryProcessOfOneMachineSharesItsNode) {
  const Ranks p;
  EXPECT_EQ(ProcessesOnThisNode(), p.size);
}

TEST(Collectives, BroadcastsCarryRankZerosValuesRecordsAndTexts) {
  const Ranks p;
  double value = p.rank == 0 ? 2.75 : -1.0;
  Broadcast(value);
  EXPECT_EQ(value, 2.75);
  struct Record {
    int code;
    double weight;
  };
  std::vector<Record> records(3, Record{p.rank, 0.0});
  if (p.rank == 0)
    records = {{1, 0.25}, {2, 0.5}, {3, 0.75}};
  Broadcast(std::span<Record>(records));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].code, static_cast<int>(i) + 1);
    EXPECT_EQ(records[i].weight, 0.25 * static_cast<double>(i + 1));
  }
  std::string text = p.rank == 0 ? "zone.asc of rank 0" : "x";
  Broadcast(text);
  EXPECT_EQ(text, "zone.asc of rank 0");
  std::string empty = p.rank == 0 ? "" : "not empty";
  Broadcast(empty);
  EXPECT_TRUE(empty.empty());
  Barrier();
}

} // namespace
} // namespace tavro
