// Registered grids that keep only the catchment's columns: which grids turn
// into cell grids, the columns they keep, and that every cell reads as before.
#include "module/catchment_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/mpi_regions.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr long kRows = 5;
constexpr long kCols = 7;
constexpr double N = -9999.0;

// Owners of rows 1..4 (row 5 lies beyond the owner grid):
//   row 1: columns 3..5, row 2: none, row 3: 1 and 7 (a gap between),
//   row 4: column 6.
bool HasOwner(long r, long c) {
  return (r == 1 && c >= 3 && c <= 5) || (r == 3 && (c == 1 || c == 7)) || (r == 4 && c == 6);
}

double Value(long r, long c) { return r * 10.0 + c + 0.5; }

class CatchmentCellsTest : public testing::Test {
protected:
  CatchmentCellsTest() {
    for (long r = 1; r <= 4; ++r)
      for (long c = 1; c <= kCols; ++c)
        owners_[r][c] = HasOwner(r, c) ? static_cast<double>(c % 2) : kNoOwner;
  }

  // A raster grid of rows 1..5: the catchment's cells hold Value, the others outside.
  Grid Raster(double outside, long lastColumn = kCols) {
    Grid grid(1, kRows, lastColumn, kRows, log_);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= lastColumn; ++c)
        grid[r][c] = Catchment(r, c) ? Value(r, c) : outside;
    return grid;
  }

  // A cell of the columns kept: between the first and the last owned cell of
  // its row, or anywhere in a row the owner grid does not hold.
  static bool Catchment(long r, long c) {
    const std::vector<HeldColumns> expected{{}, {3, 5}, {}, {1, 7}, {6, 6}, {1, kCols}};
    const HeldColumns held = expected[static_cast<std::size_t>(r)];
    return c >= held.first && c <= held.last;
  }

  static void ExpectReadsAsBefore(const Grid &grid, double outside) {
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= grid.LastColumn(); ++c)
        ASSERT_EQ(grid[r][c], Catchment(r, c) ? Value(r, c) : outside) << r << "," << c;
  }

  DiagnosticsLog log_{"", 4, test::ThisProcess()};
  Grid owners_{1, 4, kCols, kRows, log_};
};

TEST_F(CatchmentCellsTest, ColumnsFromTheFirstToTheLastOwnedCellOfEachRow) {
  CatchmentColumns columns;
  const std::vector<HeldColumns> &held = columns.Of(owners_, kCols, kRows);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kRows) + 1);
  for (long r = 1; r <= kRows; ++r) {
    const HeldColumns h = held[static_cast<std::size_t>(r)];
    for (long c = 1; c <= kCols; ++c)
      EXPECT_EQ(c >= h.first && c <= h.last, Catchment(r, c)) << r << "," << c;
  }
  EXPECT_EQ(&columns.Of(owners_, kCols, kRows), &held); // computed once per owner grid
}

TEST_F(CatchmentCellsTest, RegistryKeepsTheCatchmentOfEveryGridThatAllowsIt) {
  struct Case {
    const char *identifier;
    double outside;
    double odd; // row 2, column 4 holds this instead
    long lastColumn;
    bool becomesCells;
  };
  const std::vector<Case> cases{
      {"soil_storage", N, N, kCols, true},        {"signed_zero", -0.0, -0.0, kCols, true},
      {"one_cell_differs", N, 0.0, kCols, false}, {"sign_differs", 0.0, -0.0, kCols, false},
      {"too_narrow", N, N, kCols - 1, false},     {kRegionsGridName, N, N, kCols, false},
      {kHelperGridName, N, N, kCols, false},      {kHaloGridName, N, N, kCols, false},
  };
  std::vector<Grid> grids;
  grids.reserve(cases.size());
  GridRegistry registry;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case &k = cases[i];
    grids.push_back(Raster(k.outside, k.lastColumn));
    grids.back()[2][4] = k.odd;
    registry.AddGrid(static_cast<int>(i) + 3, "", &grids.back(), nullptr, 1, k.identifier, 0, 1,
                     kRows, kCols, kRows, log_);
  }
  registry.AddGrid(1, "", &owners_, nullptr, 1, "zones", 0, 1, 4, kCols, kRows, log_);
  Stack stack(1, kRows, kCols, 1, kRows, log_);
  registry.AddGrid(2, "", nullptr, &stack, 2, "layers", 0, 1, kRows, kCols, kRows, log_);

  CatchmentColumns columns;
  HoldCatchmentCellsOfRegistry(registry, owners_, columns, kCols, kRows, log_);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case &k = cases[i];
    const Grid &grid = grids[i];
    SCOPED_TRACE(k.identifier);
    EXPECT_EQ(registry[static_cast<int>(i) + 3].Data, &grid);
    EXPECT_EQ(grid.HoldsCellsOnly(), k.becomesCells);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= k.lastColumn; ++c)
        ASSERT_EQ(grid[r][c], r == 2 && c == 4  ? k.odd
                              : Catchment(r, c) ? Value(r, c)
                                                : k.outside)
            << r << "," << c;
    if (k.becomesCells) {
      for (long r = 1; r <= kRows; ++r)
        for (long c = 1; c <= kCols; ++c)
          EXPECT_EQ(c >= grid.Held(r).first && c <= grid.Held(r).last, Catchment(r, c))
              << r << "," << c;
    }
  }
  EXPECT_FALSE(owners_.HoldsCellsOnly()); // the owners describe every cell
  EXPECT_FALSE(stack.HoldsCellsOnly());
}

TEST_F(CatchmentCellsTest, HoldCatchmentCellsLeavesACellGridAndTheOwnerGrid) {
  CatchmentColumns columns;
  Grid grid = Raster(N);
  HoldCatchmentCells(grid, "runoff", owners_, columns, kCols, kRows, log_);
  ASSERT_TRUE(grid.HoldsCellsOnly());
  ExpectReadsAsBefore(grid, N);
  HoldCatchmentCells(grid, "runoff", owners_, columns, kCols, kRows, log_); // again: nothing
  EXPECT_TRUE(grid.HoldsCellsOnly());
  ExpectReadsAsBefore(grid, N);

  Grid uniform(1, 4, kCols, kRows, log_);
  uniform.Fill(1.0);
  HoldCatchmentCells(uniform, "a", uniform, columns, kCols, kRows, log_);
  EXPECT_FALSE(uniform.HoldsCellsOnly());
  Grid unallocated;
  HoldCatchmentCells(unallocated, "b", owners_, columns, kCols, kRows, log_);
  EXPECT_FALSE(unallocated.Allocated());
}

} // namespace
} // namespace tavro
