// The share of a per-cell file that each process writes, worked out from the
// runs of owned cells of every process: the same spans as the stack writer's
// division from the whole owner grid, for owners in and against rank order,
// with cells of no owner before, between and after them and processes that
// own nothing; unusable when runs interleave or a process lacks its owners.
#include "raster/files/owned_span_layout.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr int kCols = 4;
constexpr int kRows = 3;
constexpr double N = -9999.0;

struct OwnersCase {
  const char *name;
  int processes;
  double owners[kRows][kCols];
};

const OwnersCase kOwners[] = {
    {"against rank order, gaps everywhere", 3, {{N, 2, 2, N}, {N, 1, 1, N}, {1, 0, N, N}}},
    {"in rank order, a row shared", 2, {{0, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 1}}},
    {"a process owning nothing", 3, {{N, N, 0, 0}, {0, N, 2, 2}, {2, N, N, N}}},
    {"nothing owned at all", 2, {{N, N, N, N}, {N, N, N, N}, {N, N, N, N}}},
    {"one process", 1, {{N, 0, 0, N}, {0, 0, 0, 0}, {N, N, 0, N}}},
};

class OwnedSpanLayoutTest : public testing::Test {
protected:
  Grid OwnersOf(const OwnersCase &owners) {
    Grid grid(1, kRows, kCols, kRows, log_);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        grid[r][c] = owners.owners[r - 1][c - 1];
    return grid;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

TEST_F(OwnedSpanLayoutTest, SpansEqualTheStackWritersDivision) {
  for (const OwnersCase &owners : kOwners) {
    SCOPED_TRACE(owners.name);
    const Grid grid = OwnersOf(owners);
    std::vector<OwnedRun> runs;
    for (int p = 0; p < owners.processes; ++p)
      runs.push_back(FindOwnedRun(grid, 1, kRows, kCols, p));
    const std::vector<std::vector<CellSpan>> expected =
        StackWriteSpans(grid, kCols, kRows, owners.processes);
    for (int p = 0; p < owners.processes; ++p) {
      const OwnedSpanLayout layout =
          LayoutFromRuns(runs, std::vector<bool>(runs.size(), true), kCols * kRows, p);
      ASSERT_TRUE(layout.usable);
      const auto &want = expected[static_cast<std::size_t>(p)];
      if (want.empty()) {
        EXPECT_EQ(layout.Own().count, 0) << "rank " << p;
      } else {
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(layout.Own(), want[0]) << "rank " << p;
      }
      // The file order hands on from each writer to the next.
      for (std::size_t i = 0; i + 1 < layout.fileOrder.size(); ++i) {
        const CellSpan &a = layout.spans[static_cast<std::size_t>(layout.fileOrder[i])];
        const CellSpan &b = layout.spans[static_cast<std::size_t>(layout.fileOrder[i + 1])];
        EXPECT_EQ(a.first + a.count, b.first);
      }
    }
  }
}

TEST_F(OwnedSpanLayoutTest, NeighboursInFileOrder) {
  const Grid grid = OwnersOf(kOwners[0]);
  std::vector<OwnedRun> runs;
  for (int p = 0; p < 3; ++p)
    runs.push_back(FindOwnedRun(grid, 1, kRows, kCols, p));
  const std::vector<bool> known(3, true);
  const struct { int rank, previous, next; } cases[] = {{2, -1, 1}, {1, 2, 0}, {0, 1, -1}};
  for (const auto &c : cases) {
    const OwnedSpanLayout layout = LayoutFromRuns(runs, known, kCols * kRows, c.rank);
    EXPECT_EQ(layout.Previous(), c.previous) << c.rank;
    EXPECT_EQ(layout.Next(), c.next) << c.rank;
    EXPECT_EQ(layout.Last(), 0);
  }
}

TEST_F(OwnedSpanLayoutTest, InterleavedRunsOrUnknownOwnersAreUnusable) {
  // Rank 1's cell lies between rank 0's first and last.
  const Grid grid = OwnersOf({"interleaved", 2, {{0, 0, 1, 0}, {1, 1, 1, 1}, {N, N, N, N}}});
  const std::vector<OwnedRun> runs{FindOwnedRun(grid, 1, kRows, kCols, 0),
                                   FindOwnedRun(grid, 1, kRows, kCols, 1)};
  EXPECT_FALSE(LayoutFromRuns(runs, {true, true}, kCols * kRows, 0).usable);
  const Grid ordered = OwnersOf(kOwners[1]);
  const std::vector<OwnedRun> good{FindOwnedRun(ordered, 1, kRows, kCols, 0),
                                   FindOwnedRun(ordered, 1, kRows, kCols, 1)};
  EXPECT_TRUE(LayoutFromRuns(good, {true, true}, kCols * kRows, 1).usable);
  EXPECT_FALSE(LayoutFromRuns(good, {true, false}, kCols * kRows, 1).usable);
}

// Only the strip rows are scanned: a run outside them is not seen.
TEST_F(OwnedSpanLayoutTest, RunsComeFromTheStripRows) {
  const Grid grid = OwnersOf(kOwners[1]);
  const OwnedRun whole = FindOwnedRun(grid, 1, kRows, kCols, 0);
  EXPECT_EQ(whole.first, 0);
  EXPECT_EQ(whole.last, 5);
  EXPECT_EQ(whole.count, 6);
  const OwnedRun second = FindOwnedRun(grid, 2, 2, kCols, 0);
  EXPECT_EQ(second.first, 4);
  EXPECT_EQ(second.last, 5);
  EXPECT_EQ(second.count, 2);
}

// The rows are scanned on the threads: the same runs on 1 to 4 threads, the
// rows of each case split between them in every way the schedule can.
TEST_F(OwnedSpanLayoutTest, RunsDoNotDependOnTheThreads) {
  const int before = omp_get_max_threads();
  for (const OwnersCase &owners : kOwners) {
    SCOPED_TRACE(owners.name);
    const Grid grid = OwnersOf(owners);
    for (int p = 0; p < owners.processes; ++p) {
      omp_set_num_threads(1);
      const OwnedRun one = FindOwnedRun(grid, 1, kRows, kCols, p);
      for (const int threads : {2, 3, 4}) {
        omp_set_num_threads(threads);
        const OwnedRun run = FindOwnedRun(grid, 1, kRows, kCols, p);
        EXPECT_EQ(run.first, one.first) << threads << " threads, rank " << p;
        EXPECT_EQ(run.last, one.last) << threads << " threads, rank " << p;
        EXPECT_EQ(run.count, one.count) << threads << " threads, rank " << p;
      }
    }
  }
  omp_set_num_threads(before);
}

} // namespace
} // namespace tavro
