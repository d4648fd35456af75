// Sums kept per thread over the own cells of a strip and merged in thread
// order: the same bits as one serial pass, for any number of threads, with
// values whose plain double sum depends on the order of addition; and the
// statistics tables' cell list, built on the threads in row order.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "module/handover/runoff_concentration.h"
#include "module/modelobject.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/thread_partials.h"
#include "support/test_support.h"

namespace tavro {
namespace {

// 41 rows of 9 columns give 369 cells, enough for every row band to hold several own cells with 1,
// 2 or 3 threads.
constexpr long kRows = 41;
constexpr long kCols = 9;
constexpr double kNoData = -9999.0;

// Magnitudes from 1e-3 to 1e15 and both signs: a plain double sum of these
// loses the small ones in one order and keeps them in another.
double AwkwardValue(long r, long c) {
  // The case turns on (r*7 + c*3) mod 5, so neighbouring cells get values of very different size.
  // For example, cell (1, 1) gives 10 mod 5 = 0, which is 1e15 + 1. Columns start at 1, so case 3
  // never divides by zero.
  switch ((r * 7 + c * 3) % 5) {
  case 0:
    return 1e15 + static_cast<double>(r);
  case 1:
    return -1e15 + 0.25 * static_cast<double>(c);
  case 2:
    return 1e-3 * static_cast<double>(r * c);
  case 3:
    return 7.0e7 / static_cast<double>(c);
  default:
    return -3.3e-2 * static_cast<double>(r);
  }
}

// The first two cells of every third row are another process's; every
// eleventh cell is outside the zones.
class ThreadPartialsTest : public testing::Test {
protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    log_ = std::make_unique<DiagnosticsLog>("", 4, test::ThisProcess());
    zone_ = Grid(1, kRows, kCols, kRows, *log_);
    owners_ = Grid(1, kRows, kCols, kRows, *log_);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c) {
        // A cell is nodata where r*9 + c is a multiple of 11. For example, (1, 2) gives 11.
        const bool valid = (r * kCols + c) % 11 != 0;
        zone_[r][c] = valid ? static_cast<double>(1 + (r + c) % 3) : kNoData;
        // Owner 1 marks the other process's cells, since Cells() runs as rank 0. Nodata cells keep
        // nodata here as well.
        owners_[r][c] = valid ? (r % 3 == 0 && c <= 2 ? 1.0 : 0.0) : kNoData;
      }
    // The tests change the OpenMP thread count, so the count is kept here and restored in TearDown
    // for later tests.
    threadsBefore_ = omp_get_max_threads();
  }
  void TearDown() override {
    omp_set_num_threads(threadsBefore_);
    log_.reset();
    // This ends the capture begun in SetUp. The captured output is dropped.
    testing::internal::GetCapturedStdout();
  }

  // With Rank 0, the own cells are those whose zone is not nodata and whose owner is 0. The
  // backward loop of the first test rebuilds exactly this filter by hand.
  CellIteration Cells() const {
    CellIterationSetup setup;
    setup.FirstRow = 1;
    setup.LastRow = kRows;
    setup.NCols = kCols;
    setup.Zone = &zone_;
    setup.NoData = kNoData;
    setup.Owners = &owners_;
    setup.Rank = 0;
    return CellIteration(setup);
  }
  // The value is truncated to an int, which is 1 to 3 on valid cells. It has no meaning on nodata
  // cells.
  int ZoneOf(long r, long c) const { return static_cast<int>(zone_[r][c]); }

  std::unique_ptr<DiagnosticsLog> log_;
  Grid zone_;
  Grid owners_;
  int threadsBefore_ = 1;
};

TEST_F(ThreadPartialsTest, TheValuesAreOrderDependentInPlainDoubles) {
  double forward = 0.0, backward = 0.0;
  Cells().ForEachOwnCell([&](long r, long c) { forward += AwkwardValue(r, c); });
  // This visits the same own cells as ForEachOwnCell, but in reverse raster order.
  for (long r = kRows; r >= 1; --r)
    for (long c = kCols; c >= 1; --c)
      if (zone_[r][c] != kNoData && owners_[r][c] == 0.0)
        backward += AwkwardValue(r, c);
  // Unequal sums show that the order of addition matters for these values. Without that, the equal
  // results checked in the later tests would prove nothing.
  EXPECT_NE(forward, backward);
}

TEST_F(ThreadPartialsTest, OwnCellsOnThreadsVisitTheSerialCellsOnce) {
  std::vector<int> serial(static_cast<std::size_t>(kRows * kCols), 0);
  Cells().ForEachOwnCell([&](long r, long c) { ++serial[(r - 1) * kCols + c - 1]; });
  for (const int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    // The counters are atomic because the threads increment them at the same time. A cell visited
    // twice then shows up as 2 instead of being lost to a race.
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(kRows * kCols));
    // The index is (r - 1)*9 + c - 1. For example, cell (2, 3) maps to 11.
    Cells().ForEachOwnCellOnThreads([&](long r, long c) { ++visits[(r - 1) * kCols + c - 1]; });
    for (std::size_t i = 0; i < serial.size(); ++i)
      EXPECT_EQ(visits[i].load(), serial[i]) << "cell " << i << ", " << threads << " threads";
  }
}

TEST_F(ThreadPartialsTest, ExactSumsPerThreadGiveTheSerialBits) {
  ExactSum serial;
  long serialCount = 0;
  Cells().ForEachOwnCell([&](long r, long c) {
    serial.Add(AwkwardValue(r, c));
    ++serialCount;
  });
  for (const int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    struct Part {
      ExactSum sum;
      long count = 0;
    };
    // Every thread slot starts as a copy of the empty Part. Count() must be at least the thread
    // count set just before this line.
    ThreadPartials<Part> parts{Part{}};
    EXPECT_GE(parts.Count(), static_cast<std::size_t>(threads));
    Cells().ForEachOwnCellOnThreads([&](long r, long c) {
      // Mine() gives the calling thread its own slot, so the lambda adds without locks or atomics.
      Part &mine = parts.Mine();
      mine.sum.Add(AwkwardValue(r, c));
      ++mine.count;
    });
    Part all;
    parts.ForEach([&](const Part &part) {
      all.sum.Add(part.sum);
      all.count += part.count;
    });
    EXPECT_EQ(all.count, serialCount) << threads << " threads";
    // This compares the exact sums' own state, not only their rounding. The next line checks that
    // the rounded double is identical too.
    EXPECT_TRUE(all.sum == serial) << threads << " threads";
    EXPECT_EQ(all.sum.ToDouble(), serial.ToDouble()) << threads << " threads";
  }
}

TEST_F(ThreadPartialsTest, ZoneAdditionsPerThreadMergeToTheSerialBits) {
  // Three subbasins with zones 0..2, 0..4 and 0..1.
  const std::vector<int> maxZones = {0, 2, 4, 1};
  const FlowTimeZones layout(1, maxZones);
  auto addCell = [&](ZoneAdditions &into, long r, long c) {
    const int k = ZoneOf(r, c);
    // The index k is 1 to 3, so it stays inside maxZones. For example, cell (1, 1) has k = 3, max
    // zone 1, and z = 3 mod 2 = 1.
    const int z = static_cast<int>((r + 2 * c) % (maxZones[static_cast<std::size_t>(k)] + 1));
    const double v = AwkwardValue(r, c);
    // Every argument is non-round, so a different order of addition would show up in any of the
    // merged fields.
    into.Add(k, z, 1.0 + 1e-9 * static_cast<double>(c), v, 0.5 * v);
  };
  ZoneAdditions serial(layout);
  Cells().ForEachOwnCell([&](long r, long c) { addCell(serial, r, c); });
  for (const int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    ThreadPartials<ZoneAdditions> parts{ZoneAdditions(layout)};
    Cells().ForEachOwnCellOnThreads([&](long r, long c) { addCell(parts.Mine(), r, c); });
    ZoneAdditions merged(layout);
    parts.ForEach([&](const ZoneAdditions &part) { merged.Merge(part); });
    const auto a = serial.All();
    const auto b = merged.All();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_TRUE(a[i].n == b[i].n) << i << ", " << threads << " threads";
      EXPECT_TRUE(a[i].sx == b[i].sx) << i << ", " << threads << " threads";
      EXPECT_TRUE(a[i].RelCellSum == b[i].RelCellSum) << i << ", " << threads << " threads";
    }
    // What reaches the zones is the same too.
    FlowTimeZones fromSerial(1, maxZones), fromMerged(1, maxZones);
    // Both sets of additions are added into fresh zones of the same layout. Their results are then
    // compared field by field.
    serial.AddTo(fromSerial);
    merged.AddTo(fromMerged);
    const auto x = fromSerial.All();
    const auto y = fromMerged.All();
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].sx, y[i].sx) << i;
      EXPECT_EQ(x[i].n, y[i].n) << i;
      EXPECT_EQ(x[i].RelCellSum, y[i].RelCellSum) << i;
    }
  }
}

TEST_F(ThreadPartialsTest, StatisticsCellsAreTheOwnCellsInRowOrderOnAnyThreads) {
  // The list is built on the threads row by row and placed by row.
  modelobject object(*log_, "statistics", "none.ctl");
  // Zone codes map in reverse: 1 to 3, 2 to 2 and 3 to 1. This is why the expected zone below is 4
  // - ZoneOf(r, c).
  OneBasedArray<int> zoneIndex(3);
  for (int code = 1; code <= 3; ++code)
    zoneIndex[static_cast<std::size_t>(code)] = 4 - code;
  object.ZoneIndex = &zoneIndex;
  object.MaxZoneCode = 3;
  std::vector<StatisticsCell> serial;
  Cells().ForEachOwnCell([&](long r, long c) {
    serial.push_back(
        {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), 4 - ZoneOf(r, c)});
  });
  // More than 200 own cells ensure that every thread count splits the rows into several nonempty
  // bands.
  ASSERT_GT(serial.size(), 200u);
  for (const int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    // The list must equal the serial one element by element. So the rows built on different
    // threads must end up in row order, not in the order the threads finish.
    const std::vector<StatisticsCell> list = StatisticsCellsOf(object, Cells(), zone_);
    ASSERT_EQ(list.size(), serial.size()) << threads << " threads";
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].row, serial[i].row) << i << ", " << threads << " threads";
      EXPECT_EQ(list[i].column, serial[i].column) << i << ", " << threads << " threads";
      EXPECT_EQ(list[i].zone, serial[i].zone) << i << ", " << threads << " threads";
    }
  }
}

} // namespace
} // namespace tavro
