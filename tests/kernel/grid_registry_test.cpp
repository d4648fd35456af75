// The grid registry: presets, writecode decoding, registration with its
// aggregate grids, the lookup rules (holes, first empty entry, refused
// indexes) and the weighted grid statistics.
#include "kernel/grid_registry.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_statistics.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

using test::CallOutcome;
using test::RunCapturingConsole;

// Each test gets a fresh registry, a diagnostics log and one kRows by kCols grid; Add registers
// that grid (or another given grid) with no stack and the fixture's row and column counts, so
// tests vary only the index, identifier, writecode, data and file name.
class GridRegistryTest : public testing::Test {
protected:
  // An empty fileName is passed through unchanged; EveryGridCarriesAFileName shows that the
  // registry then falls back to the identifier for the entry's file names.
  void Add(int index, const std::string &identifier, int writecode = 0, Grid *data = nullptr,
           const std::string &fileName = "") {
    registry_.AddGrid(index, fileName, data ? data : &grid_, nullptr, 1, identifier, writecode, 1,
                      kRows, kCols, kRows, log_);
  }

  // The grids are kept small so that tests can check every cell, indexed from 1 up to and
  // including kRows and kCols.
  static constexpr long kRows = 5;
  static constexpr long kCols = 3;
  // log_ must stay declared above grid_, because members are built in declaration order and
  // grid_'s initializer takes log_; moving it below would hand the grid an unconstructed log.
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry_;
  Grid grid_{1, kRows, kCols, kRows, log_};
};

// Index 1000 can be read through operator[] even though AddGrid refuses it (see
// IndexesOutside1To999AreRefused), so every preset is checked up to there.
TEST_F(GridRegistryTest, EveryEntryStartsWithItsPresets) {
  for (int i = 1; i <= 1000; ++i) {
    const GridEntry &entry = registry_[i];
    ASSERT_EQ(entry.Levels, 1) << i;
    ASSERT_EQ(entry.AggregateCount, 1.0) << i;
    ASSERT_EQ(entry.Periodic.First, -1) << i;
    ASSERT_EQ(entry.Periodic.Second, -1) << i;
    ASSERT_EQ(entry.Periodic.Persistent, 1) << i;
    ASSERT_EQ(entry.readcode, 1) << i;
    ASSERT_TRUE(entry.IsFree()) << i;
    ASSERT_EQ(entry.Data, nullptr) << i;
  }
  // Indexes start at 1, so an empty registry reports 1, not 0, as its first free entry.
  EXPECT_EQ(registry_.FirstFreeIndex(), 1);
}

TEST(WritecodeTest, DigitsDecodeAsDocumented) {
  struct Case {
    int writecode;
    WritecodeDigits digits; // kind, period, minimum, maximum, vegetation period
  };
  // The units digit is the kind and the tens digit the period; the hundreds digit chooses the
  // extremes (1 minimum, 2 maximum, 3 both, anything else neither); the thousands digit is the
  // vegetation period. For example, 2131 gives kind 1, period 3, minimum only and vegetation
  // period 2, and 12345 gives 5, 4, both extremes and 2.
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0}},     {8, {8, 0, 0, 0, 0}},    {2131, {1, 3, 1, 0, 2}},
      {31, {1, 3, 0, 0, 0}},    {200, {0, 0, 0, 1, 0}},  {300, {0, 0, 1, 1, 0}},
      {400, {0, 0, 0, 0, 0}},   {1000, {0, 0, 0, 0, 1}}, {9999, {9, 9, 0, 0, 9}},
      {12345, {5, 4, 1, 1, 2}}, // digits above the thousands play no part
  };
  for (const auto &c : cases)
    EXPECT_EQ(DecodeWritecode(c.writecode), c.digits) << c.writecode;
}

// With writecode 2131 the entry gets an aggregate, minimum and vegetation-period grid but no
// maximum. AggregateCount drops from its preset 1.0 to 0.0, and each requested grid takes the
// registration's file name.
TEST_F(GridRegistryTest, WritecodeAllocatesTheAggregateGrids) {
  Add(7, "tempr", 2131, nullptr, "out/tempr.grd");
  const GridEntry &entry = registry_[7];
  EXPECT_EQ(entry.OutputKind, 1);
  EXPECT_EQ(entry.PeriodAggregate, 3);
  EXPECT_EQ(entry.WriteMinimum, 1);
  EXPECT_EQ(entry.WriteMaximum, 0);
  EXPECT_EQ(entry.VegetationPeriod, 2);
  EXPECT_EQ(entry.AggregateCount, 0.0);
  EXPECT_EQ(entry.Data, &grid_);
  // Reading [kRows][kCols] reaches the last cell, which shows that the aggregates cover the whole
  // 1-based extent and start at zero.
  for (const Grid *aggregate :
       {entry.Aggregate.get(), entry.Minimum.get(), entry.VegetationPeriodGrid.get()}) {
    ASSERT_NE(aggregate, nullptr);
    EXPECT_EQ(aggregate->FirstRow(), 1);
    EXPECT_EQ(aggregate->LastRow(), kRows);
    EXPECT_EQ(aggregate->LastColumn(), kCols);
    EXPECT_EQ((*aggregate)[kRows][kCols], 0.0);
  }
  EXPECT_EQ(entry.Maximum, nullptr);
  EXPECT_EQ(entry.AggregateFileName, "out/tempr.grd");
  EXPECT_EQ(entry.MinimumFileName, "out/tempr.grd");
  EXPECT_EQ(entry.VegetationPeriodFileName, "out/tempr.grd");
  EXPECT_TRUE(entry.MaximumFileName.empty());
  EXPECT_EQ(entry.outname, "out/tempr.grd");
  EXPECT_EQ(entry.OwnsOutname, 1);

  // Registering again overwrites the settings and drops grids no longer asked for.
  Add(7, "tempr", 200, nullptr, "out/t2.grd");
  // The reference taken before re-registering is still used here, so the entry stays in place.
  // Writecode 200 asks for the maximum only, which frees the other three grids. outname follows
  // the new file name because the registration owned it.
  EXPECT_EQ(entry.Aggregate, nullptr);
  EXPECT_EQ(entry.Minimum, nullptr);
  EXPECT_NE(entry.Maximum, nullptr);
  EXPECT_EQ(entry.VegetationPeriodGrid, nullptr);
  EXPECT_EQ(entry.MaximumFileName, "out/t2.grd");
  EXPECT_EQ(entry.outname, "out/t2.grd");
}

// Once the registry knows the catchment's columns of each row, the period
// grids of what registers next hold those alone (zero, every column
// outside reading zero); until then, and after they are taken back, whole rows.
TEST_F(GridRegistryTest, PeriodGridsHoldTheCatchmentColumnsOnceKnown) {
  // Rows 0..kRows: row 2 holds no cell, row 4 all columns, the others some.
  const std::vector<HeldColumns> columns{{}, {2, 3}, {}, {1, 2}, {1, kCols}, {3, 3}};
  // The first entry is registered before the columns are known, so its grids must keep whole rows.
  // Writecode 2331 has hundreds digit 3 and so asks for all four period grids.
  Add(5, "before", 2131);
  // Element 0 of columns is never read, because the rows run from 1 to kRows.
  registry_.HoldPeriodGridsIn(columns);
  Add(6, "after", 2331);
  const GridEntry &before = registry_[5];
  const GridEntry &after = registry_[6];
  for (const Grid *period :
       {before.Aggregate.get(), before.Minimum.get(), before.VegetationPeriodGrid.get()}) {
    ASSERT_NE(period, nullptr);
    EXPECT_FALSE(period->HoldsCellsOnly());
  }
  for (const Grid *period : {after.Aggregate.get(), after.Minimum.get(), after.Maximum.get(),
                             after.VegetationPeriodGrid.get()}) {
    ASSERT_NE(period, nullptr);
    ASSERT_TRUE(period->HoldsCellsOnly());
    for (long r = 1; r <= kRows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const HeldColumns held = period->Held(r);
      const HeldColumns wanted = columns[static_cast<std::size_t>(r)];
      // Only the counts are compared, since an empty row may be stored with any first greater than
      // last; max(0, …) counts such a row as zero columns. First is checked only for rows that
      // hold cells.
      EXPECT_EQ(std::max(0L, held.last - held.first + 1),
                std::max(0L, wanted.last - wanted.first + 1));
      if (wanted.last >= wanted.first) {
        EXPECT_EQ(held.first, wanted.first);
      }
      // Every column reads zero, including the columns outside the held range.
      for (long c = 1; c <= kCols; ++c)
        EXPECT_EQ((*period)[r][c], 0.0);
    }
  }
  // An empty list takes the columns back, so the entry registered next at index 6 holds whole rows
  // again.
  registry_.HoldPeriodGridsIn({});
  Add(6, "again", 31);
  EXPECT_FALSE(registry_[6].Aggregate->HoldsCellsOnly());
}

TEST_F(GridRegistryTest, EveryGridCarriesAFileName) {
  // With no file name, both FileName and outname take the identifier.
  Add(1, "[zone_grid]", 0, nullptr, "");
  EXPECT_EQ(registry_[1].FileName, "[zone_grid]");
  EXPECT_EQ(registry_[1].outname, "[zone_grid]");
  // An output name from the grid's definition is kept.
  registry_[2].outname = "dem_out.asc";
  Add(2, "[elevation_model]", 0, nullptr, "dem.asc");
  EXPECT_EQ(registry_[2].outname, "dem_out.asc");
  EXPECT_EQ(registry_[2].OwnsOutname, 0);
}

// Both ranges end with code 12 but print different messages: 1000 and above report no free grid,
// while 0 and below report the 1 to 999 range.
TEST_F(GridRegistryTest, IndexesOutside1To999AreRefused) {
  for (const int index : {1000, 1001, 5000}) {
    const auto [code, console] = RunCapturingConsole([&] { Add(index, "g"); });
    EXPECT_EQ(code, 12) << index;
    EXPECT_NE(console.find("no free grid in memory,(max. 1000)!"), std::string::npos) << console;
  }
  for (const int index : {0, -1}) {
    const auto [code, console] = RunCapturingConsole([&] { Add(index, "g"); });
    EXPECT_EQ(code, 12) << index;
    EXPECT_NE(console.find("outside 1 to 999"), std::string::npos) << console;
  }
  // 999 is the highest index accepted.
  Add(999, "last");
  EXPECT_EQ(registry_.Find("last"), 999);
}

// From the cases, identifiers must be 1 to 100 characters, file names at most 1200, and writecodes
// not negative. A refused call leaves the entry free, and the limits themselves are accepted.
TEST_F(GridRegistryTest, MalformedRegistrationsAreRefused) {
  EXPECT_EQ(RunCapturingConsole([&] { Add(3, ""); }).code, 12);
  EXPECT_EQ(RunCapturingConsole([&] { Add(3, std::string(101, 'i')); }).code, 12);
  EXPECT_EQ(RunCapturingConsole([&] { Add(3, "g", 0, nullptr, std::string(1201, 'f')); }).code, 12);
  EXPECT_EQ(RunCapturingConsole([&] { Add(3, "g", -1); }).code, 12);
  EXPECT_TRUE(registry_[3].IsFree());
  Add(3, std::string(100, 'i'), 0, nullptr, std::string(1200, 'f'));
  EXPECT_EQ(registry_.Find(std::string(100, 'i')), 3);
}

TEST_F(GridRegistryTest, ReleasedGridsLeaveHolesThatLookupsSkip) {
  for (int i = 1; i <= 6; ++i)
    Add(i, "grid" + std::to_string(i), 31);
  // Grids 2 and 4 are released, which leaves two holes among the six registered grids.
  registry_.ReleaseGrid(4);
  registry_.ReleaseGrid(2);
  EXPECT_TRUE(registry_[4].IsFree());
  EXPECT_EQ(registry_[4].Aggregate, nullptr);
  EXPECT_EQ(registry_[4].Data, nullptr);
  // Releasing frees the entry's own period grids and clears Data, but the grid that was registered
  // belongs to the fixture and is left alone.
  EXPECT_EQ(&grid_, registry_[5].Data); // the registered grid itself lives on

  // Grids registered after a hole stay visible.
  EXPECT_EQ(registry_.GetGridIndex("grid5", log_, "test"), 5);
  EXPECT_EQ(registry_.FindGrid("grid6", false), 6);
  EXPECT_EQ(registry_.Find("grid4"), 0);
  // A free entry's empty identifier never matches, even when the name searched for is "".
  EXPECT_EQ(registry_.FindGrid("", true), 0); // a hole is never matched
  EXPECT_EQ(registry_.Find(""), 0);

  // A new grid takes the first empty entry.
  EXPECT_EQ(registry_.FirstFreeIndex(), 2);
  Add(registry_.FirstFreeIndex(), "new");
  EXPECT_EQ(registry_.Find("new"), 2);
  EXPECT_EQ(registry_.FirstFreeIndex(), 4);

  // Release calls outside 1 to 999 end with no code, and they leave the grids that are still
  // registered untouched.
  for (const int index : {0, -3, 1000, 1001, 100000})
    registry_.ReleaseGrid(index); // ignored
  EXPECT_EQ(registry_.Find("grid1"), 1);
}

// Entry 2 is filled by hand, so it has an identifier but no Data. FindGrid returns it only when
// its second argument is true, and the search still reaches entry 4 behind it.
TEST_F(GridRegistryTest, FindGridWithoutDataFindsDefinitionsOnlyWhenAsked) {
  Add(1, "[zone_grid]");
  // A standard grid whose definition is registered but not yet read.
  registry_[2].Identifier = "soil_types";
  registry_[2].FileName = "soil.asc";
  Stack stack(1, kRows, kCols, 2, kRows, log_);
  registry_.AddGrid(3, "firn.stk", nullptr, &stack, 3, "firn", 0, 1, kRows, kCols, kRows, log_);
  Add(4, "behind");

  EXPECT_EQ(registry_.FindGrid("soil_types", false), 0);
  EXPECT_EQ(registry_.FindGrid("soil_types", true), 2);
  EXPECT_EQ(registry_.FindGrid("firn", false), 3); // a stack is data too
  EXPECT_EQ(registry_.FindGrid("behind", false), 4);
  EXPECT_EQ(registry_.FindGrid("Behind", true), 0); // case-sensitive
  EXPECT_EQ(registry_.FindGrid("[zone_grid]", false), 1);
}

TEST_F(GridRegistryTest, MissingGridsAreFatalWithTheDocumentedEntries) {
  Add(1, "a");
  Add(2, "b");
  Add(3, "c");
  // The names are tried in argument order: "x" is missing and "c" comes before "b", so the result
  // is index 3, not 2.
  EXPECT_EQ(registry_.GetGridIndexOf3("x", "c", "b", log_, "snow"), 3); // first present wins
  EXPECT_EQ(registry_.GetGridIndexOf4("x", "y", "z", "a", log_, "snow"), 1);

  // A missing name ends with code 33, and the message names both the grid and the caller text
  // passed in.
  CallOutcome outcome =
      RunCapturingConsole([&] { registry_.GetGridIndex("tempr", log_, "snow_model"); });
  EXPECT_EQ(outcome.code, 33);
  EXPECT_NE(
      outcome.console.find("\n---------------- !!! ERROR !!!  --------------------------\n"
                           "tempr not found in memory,\nThese data are needed within snow_model \n"
                           "if they are interpolated data, please specify an interpolator for\n"
                           "tempr in the control file or read it in as a standardfile,\n"
                           "-----------------------------------------------------------\n"),
      std::string::npos)
      << outcome.console;

  const std::string dashes71(71, '-');
  outcome =
      RunCapturingConsole([&] { registry_.GetGridIndexOf3("p", "q", "r", log_, "snow_model"); });
  EXPECT_EQ(outcome.code, 33);
  EXPECT_NE(
      outcome.console.find("Wether p, q or r \nwhere found in memory,\n"
                           "One of these data sets has to be present within snow_model \n"
                           "If the data are to be interpolated, please specify an interpolatior "
                           "for\np, q or r in the control file,\nor read it as a standard grid \n" +
                           dashes71 + "\n"),
      std::string::npos)
      << outcome.console;

  outcome = RunCapturingConsole(
      [&] { registry_.GetGridIndexOf4("p", "q", "r", "s", log_, "snow_model"); });
  EXPECT_EQ(outcome.code, 33);
  EXPECT_NE(outcome.console.find("Wether p, q, r or s \nwhere"), std::string::npos)
      << outcome.console;
  EXPECT_NE(outcome.console.find("for\np, q, r or s in the control file"), std::string::npos)
      << outcome.console;
}

// Reset sets the no-data value. Add counts a value only when it lies strictly above no-data + 1,
// so -9998 and -10000 are dropped. The weighted sum is 4·0.5 + 2·1 = 4 over a weight of 1.5, which
// gives a mean of 8/3.
TEST(GridStatisticsTest, WeightedValuesAsDocumented) {
  GridStatistics statistics;
  statistics.Reset(-9999.0);
  statistics.Add(4.0, 0.5);
  statistics.Add(2.0, 1.0);
  statistics.Add(-9998.0, 1.0); // at no-data + 1: not counted
  statistics.Add(-10000.0, 1.0);
  GridStatisticsResult result = statistics.Get();
  EXPECT_EQ(result.WeightSum, 1.5);
  EXPECT_EQ(result.Minimum, 2.0);
  EXPECT_EQ(result.Maximum, 4.0);
  EXPECT_EQ(result.WeightedSum, 4.0);
  EXPECT_NEAR(result.Mean, 8.0 / 3.0, 1e-15);
  // The deviation stays at the no-data value until the weight sum exceeds 2, and a sum of exactly
  // 2.0 is not enough.
  EXPECT_EQ(result.StandardDeviation, -9999.0); // weight sum not above 2

  // -9997.5 lies above -9998, so it counts. It adds 0.5 to the weight, bringing it to 2.0, and
  // becomes the new minimum.
  statistics.Add(-9997.5, 0.5); // just above no-data + 1: counted
  result = statistics.Get();
  EXPECT_EQ(result.WeightSum, 2.0);
  EXPECT_EQ(result.Minimum, -9997.5);
  EXPECT_EQ(result.StandardDeviation, -9999.0); // n = 2

  statistics.Reset(-9999.0);
  // With nothing added, the mean is the no-data value rather than 0/0.
  result = statistics.Get();
  EXPECT_EQ(result.WeightSum, 0.0);
  EXPECT_EQ(result.Mean, -9999.0);
  statistics.Add(-5.0, 1.0); // the first value after a reset sets both bounds
  result = statistics.Get();
  EXPECT_EQ(result.Minimum, -5.0);
  EXPECT_EQ(result.Maximum, -5.0);
}

// The weights act as frequency weights: the deviation is sqrt(Σw(v−mean)²/(Σw−1)). The fixed seed
// 7 makes the 400 cells the same on every run.
TEST(GridStatisticsTest, AgreesWithATwoPassComputation) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> values(-50.0, 120.0);
  std::uniform_real_distribution<double> weights(0.0, 1.0);
  std::vector<std::pair<double, double>> cells(400);
  for (auto &[v, w] : cells)
    v = values(random), w = weights(random);

  GridStatistics statistics;
  statistics.Reset(-9999.0);
  for (const auto &[v, w] : cells)
    statistics.Add(v, w);
  const GridStatisticsResult result = statistics.Get();

  // Every value lies in [-50, 120), well above no-data + 1, so the reference counts all cells.
  // Minimum and maximum need no arithmetic and must match exactly.
  double n = 0.0, sum = 0.0, minimum = cells[0].first, maximum = cells[0].first;
  for (const auto &[v, w] : cells) {
    n += w;
    sum += v * w;
    minimum = std::min(minimum, v);
    maximum = std::max(maximum, v);
  }
  const double mean = sum / n;
  double squares = 0.0;
  for (const auto &[v, w] : cells)
    squares += w * (v - mean) * (v - mean);
  EXPECT_NEAR(result.WeightSum, n, 1e-9);
  EXPECT_EQ(result.Minimum, minimum);
  EXPECT_EQ(result.Maximum, maximum);
  EXPECT_NEAR(result.Mean, mean, 1e-9);
  EXPECT_NEAR(result.StandardDeviation, std::sqrt(squares / (n - 1.0)), 1e-7);
}

TEST(GridStatisticsTest, RoundingNeverGivesANegativeDeviation) {
  // Three equal values of 0.1: the one-pass variance rounds below zero.
  const double n = 3.0, s = 0.1 + 0.1 + 0.1, q = 0.1 * 0.1 + 0.1 * 0.1 + 0.1 * 0.1;
  // This checks the premise: 0.1+0.1+0.1 is 0.30000000000000004, and q − s²/n comes out below
  // zero. Without this assertion, the expectation below could pass without testing the clamp.
  ASSERT_LT((q - s * s / n) / (n - 1.0), 0.0);
  GridStatistics statistics;
  statistics.Reset(-9999.0);
  for (int i = 0; i < 3; ++i)
    statistics.Add(0.1, 1.0);
  // Get reports a deviation of 0 for equal values instead of taking the root of a negative
  // variance.
  EXPECT_EQ(statistics.Get().StandardDeviation, 0.0);
}

} // namespace
} // namespace tavro
