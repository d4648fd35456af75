// The strips and owners from per-row cell counts equal those of the walk
// over the whole raster: ragged rows, empty rows at the top, middle and
// bottom, neighbours sharing a row, one cell per process.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/parallel/mpi_regions.h"
#include "raster/parallel/row_cut.h"
#include "support/grid_rows.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr double N = -9999.0;

using test::GridFromRows;
using test::RasterRows;
using test::ShapeOf;

struct RowCutCase {
  const char *name;
  RasterRows zone;
  MpiCellCounts targets;
};

class RowCutCases : public testing::TestWithParam<RowCutCase> {};

TEST_P(RowCutCases, StripsAndOwnersEqualTheWalkOfTheWholeRaster) {
  const RowCutCase &c = GetParam();
  DiagnosticsLog log("", 4, test::ThisProcess());
  const RasterShape shape = ShapeOf(c.zone);
  const Grid zone = GridFromRows(c.zone, log);
  Grid expected = GridFromRows(c.zone, log);
  const std::vector<StripRows> strips = AssignOwners(zone, expected, shape, c.targets);

  const std::vector<std::int64_t> rowCells = RowCellCounts(zone, shape, {1, shape.nrows});
  EXPECT_EQ(StripsFromRowCounts(rowCells, c.targets), strips);
  const std::vector<std::int64_t> rowStarts = RowWalkStarts(rowCells);
  const std::vector<std::int64_t> rankStarts = RankWalkStarts(c.targets);
  std::vector<double> owners(static_cast<std::size_t>(shape.ncols) + 1, 0.0);
  for (long r = 1; r <= shape.nrows; ++r) {
    MarkRowOwners(zone, shape, r, rowStarts[static_cast<std::size_t>(r)], rankStarts, owners);
    for (long c2 = 1; c2 <= shape.ncols; ++c2)
      EXPECT_EQ(owners[static_cast<std::size_t>(c2)], expected[r][c2])
          << "row " << r << " column " << c2;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decomposition, RowCutCases,
    testing::Values(RowCutCase{"RaggedRowsSharedByNeighbours",
                               {{1, 1, N, 1}, {N, 1, 1, 1}, {1, N, N, N}, {1, 1, 1, 1}},
                               {4, 3, 4}},
                    RowCutCase{"EmptyRowsEverywhere",
                               {{N, N, N}, {1, 1, N}, {N, N, N}, {N, N, N}, {N, 1, 1}, {N, N, N}},
                               {2, 2}},
                    RowCutCase{"OneCellPerProcess", {{N, 1}, {N, N}, {1, N}, {N, 1}}, {1, 1, 1}},
                    RowCutCase{"OneProcess", {{1, N, 1}, {N, N, N}, {1, 1, 1}}, {5}}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the rows asked for are counted, so that a band counts its own rows.
TEST(RowCut, CountsOnlyTheRowsOfTheBand) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const RasterRows rows{{1, 1, N}, {N, N, N}, {1, N, 1}, {1, 1, 1}};
  const Grid zone = GridFromRows(rows, log);
  EXPECT_EQ(RowCellCounts(zone, ShapeOf(rows), {2, 3}), (std::vector<std::int64_t>{0, 0, 0, 2, 0}));
  EXPECT_EQ(RowWalkStarts(std::vector<std::int64_t>{0, 2, 0, 2, 3}),
            (std::vector<std::int64_t>{0, 0, 2, 2, 4, 7}));
  EXPECT_EQ(RankWalkStarts({3, 2, 2}), (std::vector<std::int64_t>{4, 2, 0}));
}

// The rows can use one process for each row that holds valid cells (empty
// rows do not count); more processes than that draw the warning, which names
// the count the rows can use.
TEST(RowCut, ProcessesBeyondTheRowsDrawAWarning) {
  const std::vector<std::int64_t> tenRows{0, 2, 12, 12, 12, 12, 12, 12, 12, 12, 6};
  const std::vector<std::int64_t> twoOfFourRows{0, 0, 5, 0, 3};
  const struct {
    const std::vector<std::int64_t> *rowCells;
    int processes;
    bool warns;
  } cases[] = {{&tenRows, 1, false},
               {&tenRows, 10, false},
               {&tenRows, 11, true},
               {&twoOfFourRows, 2, false},
               {&twoOfFourRows, 3, true}};
  for (const auto &c : cases) {
    const std::string warning = TooManyProcessesWarning(*c.rowCells, c.processes);
    EXPECT_EQ(!warning.empty(), c.warns) << c.processes << ": " << warning;
  }
  EXPECT_EQ(ProcessesTheRowsCanUse(tenRows), 10);
  EXPECT_EQ(ProcessesTheRowsCanUse(twoOfFourRows), 2);
  EXPECT_EQ(TooManyProcessesWarning(twoOfFourRows, 3),
            "MPI-Regions: 3 processes share the 2 rows of the raster that hold valid cells: on "
            "average a process owns less than a row and exchanges more cells with its neighbours "
            "than it computes, so the run is slower than with fewer processes; the rows can use "
            "at most 2 processes");
}

} // namespace
} // namespace tavro
