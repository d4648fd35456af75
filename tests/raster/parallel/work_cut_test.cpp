// The cut of the strips by measured work: uniform work gives the cell-count
// cut, a heavy band moves the boundaries, speed weights combine with the
// work, zero-work and no-data rows, empty shares, and the check of a work
// grid against the zone grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/parallel/mpi_regions.h"
#include "raster/parallel/work_cut.h"
#include "support/grid_rows.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr double N = -9999.0; // nodata of the zone and the work grid

using test::GridFromRows;

// ------------------------------------------------- uniform work is the cell-count cut
TEST(WorkCut, UniformWorkGivesTheCellCountCut) {
  const std::vector<std::int64_t> cellCounts{3, 10, 17, 700, 1000, 1163625};
  const std::vector<std::vector<double>> times{{5},
                                               {1, 1},
                                               {1, 1, 1},
                                               {1, 1, 1, 1},
                                               {1, 2, 4},
                                               {1, 48, 48},
                                               std::vector<double>(8, 1.0),
                                               {0.9, 1.1, 1.0, 1.3}};
  const std::vector<double> works{1.0, 2.9, 7.0, 0.3, 1234.5};
  for (const std::int64_t cells : cellCounts) {
    for (const auto &t : times) {
      const std::vector<double> weights = SpeedWeights(t);
      const CellCountTargets byCells = TargetCellCounts(cells, weights);
      for (const double work : works) {
        const std::vector<double> walk(static_cast<std::size_t>(cells), work);
        const CellCountTargets byWork = WorkCellCounts(walk, weights);
        EXPECT_EQ(byWork.counts, byCells.counts)
            << cells << " cells of work " << work << ", " << t.size() << " processes";
        EXPECT_EQ(byWork.raised, byCells.raised);
        EXPECT_EQ(byWork.error, byCells.error);
      }
    }
  }
}

// --------------------------------------------------------------- cases of the cut
struct WorkCutCase {
  const char *name;
  std::vector<double> walk; // work of the valid cells from the top
  std::vector<double> times;
  MpiCellCounts counts;
  std::vector<double> work; // of each process
  std::vector<int> raised;
};

class WorkCutCases : public testing::TestWithParam<WorkCutCase> {};

TEST_P(WorkCutCases, ProcessesCarryTheirShareOfTheWork) {
  const WorkCutCase &c = GetParam();
  const CellCountTargets t = WorkCellCounts(c.walk, SpeedWeights(c.times));
  EXPECT_EQ(t.error, "");
  EXPECT_EQ(t.counts, c.counts);
  EXPECT_EQ(t.raised, c.raised);
  EXPECT_EQ(WorkOfProcesses(c.walk, t.counts), c.work);
}

// Six rows of four cells, work 1 but the second row of work 3: 32 in all.
std::vector<double> HeavyBand() {
  std::vector<double> walk(24, 1.0);
  for (std::size_t i = 4; i < 8; ++i)
    walk[i] = 3.0;
  return walk;
}

std::vector<double> Concatenated(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> walk;
  for (const auto &part : parts)
    walk.insert(walk.end(), part.begin(), part.end());
  return walk;
}

INSTANTIATE_TEST_SUITE_P(
    Decomposition, WorkCutCases,
    testing::Values(
        // Cell counts would give 12 cells each: 20 and 12 of the work. By work
        // the lower process takes the 16 light cells, the upper the band.
        WorkCutCase{"HeavyBandMovesTheBoundary", HeavyBand(), {1, 1}, {16, 8}, {16, 16}, {}},
        // Weights 3:1 ask for 24 and 8: the lower process reaches 24 two
        // thirds into its third band cell, rounded to 19 cells (25 of the work).
        WorkCutCase{"SpeedWeightsCombine", HeavyBand(), {1, 3}, {19, 5}, {25, 7}, {}},
        // Three processes: 32/3 each. From the bottom: 10.67 light cells (11),
        // then 5 light and 1.89 band cells (7), the rest to the top.
        WorkCutCase{
            "HeavyBandThreeProcesses", HeavyBand(), {1, 1, 1}, {11, 7, 6}, {11, 11, 10}, {}},
        // Rows of no work in the middle go to the process below them.
        WorkCutCase{"ZeroWorkRows",
                    Concatenated({{2, 2, 2}, {0, 0, 0}, {0, 0, 0}, {2, 2, 2}}),
                    {1, 1},
                    {9, 3},
                    {6, 6},
                    {}},
        // No work at all: the cut by cell counts.
        WorkCutCase{
            "NoWorkAtAll", std::vector<double>(10, 0.0), {1, 1, 1}, {3, 3, 4}, {0, 0, 0}, {}},
        // One cell at the bottom heavier than two shares: the two lower
        // processes round to no cell, are raised to one each, and the top
        // process gives the cells.
        WorkCutCase{"HeavyCellRaisesEmptyShares",
                    {1, 1, 1, 100},
                    {1, 1, 1},
                    {1, 1, 2},
                    {100, 1, 2},
                    {0, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

// The scan fed the walk in pieces from the bottom, as processes holding
// bands of rows feed it, ends with the cut of the whole walk: pieces that
// end inside a share, at a share's edge, empty pieces and single cells.
TEST(WorkCut, ScanInPiecesEqualsTheWholeWalk) {
  std::vector<double> jagged;
  for (int i = 0; i < 40; ++i)
    jagged.push_back(std::fmod(0.1 * (i * 37 % 53), 2.9) + (i % 7 == 0 ? 9.3 : 0.0));
  const std::vector<std::vector<double>> walks{HeavyBand(), jagged, {1, 1, 1, 100}};
  const std::vector<std::vector<double>> times{{1, 1}, {1, 3}, {1, 1, 1}, {2, 1, 1, 3, 1}};
  for (const auto &walk : walks) {
    double total = 0.0;
    for (const double w : walk)
      total += w;
    const auto cells = static_cast<std::int64_t>(walk.size());
    for (const auto &t : times) {
      const std::vector<double> weights = SpeedWeights(t);
      const CellCountTargets whole = WorkCellCounts(walk, weights);
      if (!whole.error.empty())
        continue; // fewer cells than processes: refused before any scan
      for (const std::int64_t piece : {std::int64_t{1}, std::int64_t{3}, std::int64_t{7}, cells}) {
        WorkScan scan(cells, total, weights);
        for (std::int64_t end = cells; end > 0; end -= piece) {
          const std::int64_t begin = std::max<std::int64_t>(0, end - piece);
          const std::span<const double> part(walk.data() + begin,
                                             static_cast<std::size_t>(end - begin));
          scan.Scan(part, begin);
          scan.Scan({}, begin); // a band without cells changes nothing
          // The state survives the hand-over between processes.
          WorkScan next(cells, total, weights);
          next.Unpack(scan.PackedCounts(), scan.Taken());
          scan = next;
        }
        const CellCountTargets pieces = scan.Finish();
        EXPECT_EQ(pieces.counts, whole.counts) << walk.size() << " cells, pieces of " << piece;
        EXPECT_EQ(pieces.raised, whole.raised);
      }
    }
  }
}

TEST(WorkCut, FewerValidCellsThanProcessesIsRefusedAsForCellCounts) {
  const std::vector<double> walk{5.0, 1.0};
  const CellCountTargets t = WorkCellCounts(walk, SpeedWeights(std::vector<double>{1, 1, 1}));
  EXPECT_TRUE(t.counts.empty());
  EXPECT_EQ(t.error, "MPI-Regions: 2 valid cells cannot be divided among 3 processes: every "
                     "process needs at least one cell");
}

// ------------------------------------------------------- grids: walk and owners
TEST(WorkCut, NoDataRowsAndCellsAreLeftOutOfTheWalk) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const Grid zone = GridFromRows({{1, 1, N}, {N, N, N}, {N, 2, 2}, {2, 2, 2}}, log);
  const Grid work = GridFromRows({{4, 4, N}, {N, N, N}, {N, 1, 1}, {1, 1, 1}}, log);
  const RasterShape shape{3, 4, N};
  EXPECT_EQ(CellWorkProblem(zone, work, shape), "");
  const std::vector<double> walk = WorkInWalkOrder(zone, work, shape);
  EXPECT_EQ(walk, (std::vector<double>{4, 4, 1, 1, 1, 1, 1}));

  // 13 in all, 6.5 each: the lower process takes the five light cells and
  // the upper the two heavy ones of the first row; the empty row splits nothing.
  const CellCountTargets t = WorkCellCounts(walk, SpeedWeights(std::vector<double>{1, 1}));
  EXPECT_EQ(t.counts, (MpiCellCounts{5, 2}));
  Grid regions =
      GridFromRows(std::vector<std::vector<double>>(4, std::vector<double>(3, 0.0)), log);
  const std::vector<StripRows> strips = AssignOwners(zone, regions, shape, t.counts);
  EXPECT_EQ(strips, (std::vector<StripRows>{{3, 4}, {1, 1}}));
}

struct ProblemCase {
  const char *name;
  double value; // of the cell in row 2, column 3
  std::string problem;
};

class CellWorkProblemCases : public testing::TestWithParam<ProblemCase> {};

TEST_P(CellWorkProblemCases, TheFirstUnusableValidCellIsNamed) {
  const ProblemCase &c = GetParam();
  DiagnosticsLog log("", 4, test::ThisProcess());
  const Grid zone = GridFromRows({{1, 1, N}, {1, 1, 1}}, log);
  // The nodata cell of the zone may hold anything.
  const Grid work = GridFromRows({{2, 0, -5}, {2, 2, c.value}}, log);
  EXPECT_EQ(CellWorkProblem(zone, work, {3, 2, N}), c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Decomposition, CellWorkProblemCases,
    testing::Values(
        ProblemCase{"Usable", 7.5, ""}, ProblemCase{"Zero", 0.0, ""},
        ProblemCase{"NoData", N, "the work of the valid cell in row 2, column 3 is nodata"},
        ProblemCase{"Negative", -0.5, "the work of the valid cell in row 2, column 3 is negative"},
        ProblemCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(),
                    "the work of the valid cell in row 2, column 3 is not a finite number"},
        ProblemCase{"Infinite", std::numeric_limits<double>::infinity(),
                    "the work of the valid cell in row 2, column 3 is not a finite number"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavro
