// The contract's check of neighbour reads: a module that reaches a halo row
// of a grid it did not declare with neighbours ends with 33, naming itself
// and the grid, at the read itself; a declared read, a grid of its own and
// the strip's own rows go unhindered, and every row is given back after.
#include "module/catalogue/neighbour_read_check.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/data_contract.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavro {
namespace {

using catalogue::GridEntry;
using catalogue::Location;
using Neighbours = DataContract::Neighbours;

constexpr long kRows = 9;
constexpr long kCols = 5;
constexpr GridEntry kCover{"snow_cover_of_the_test", "-", Location::Cell, "snow"};
constexpr const char *kReader = "groundwater_flow";

double Value(long r, long c) { return r * 10.0 + c; }

// A process whose strip is rows 3..6, with halo rows 2 and 7.
class NeighbourReads : public testing::Test {
protected:
  void SetUp() override {
    decomposition_.strip = {3, 6};
    decomposition_.haloStrip = {2, 7};
    grid_ = Grid(2, 7, kCols, kRows, log_);
    for (long r = 2; r <= 7; ++r)
      for (long c = 0; c <= kCols; ++c)
        grid_[r][c] = Value(r, c);
    registry_.AddGrid(5, "cover", &grid_, nullptr, 1, std::string(kCover.Name), 0, 2, 7, kCols,
                      kRows, log_);
    registry_[5].RegisteredBy = "snow_model";
  }

  DiagnosticsLog log_{"", 4, test::ThisProcess()};
  MpiDecomposition decomposition_;
  Grid grid_;
  GridRegistry registry_;
  DataContract contract_;
};

double Read(const Grid &grid, long r, long c) {
  const volatile double value = grid[r][c];
  return value;
}

TEST_F(NeighbourReads, AHaloRowReadWithoutDeclaringItEndsTheRunNamingModuleAndGrid) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *what;
    bool declared; // read of the own cells
    long row;
  };
  const Case cases[] = {{"undeclared, the row above", false, 2},
                        {"own cells declared, the row below", true, 7}};
  for (const Case &each : cases) {
    DataContract contract;
    if (each.declared)
      contract.Reads(kReader, kCover);
    EXPECT_EXIT(
        {
          const NeighbourReadCheck check(contract, kReader, registry_, decomposition_);
          Read(grid_, each.row, 3);
        },
        testing::ExitedWithCode(GridRegistry::NotFoundExitCode),
        "FATAL: groundwater_flow reaches a neighbour's value of snow_cover_of_the_test in a "
        "halo row without declaring the read with neighbours")
        << each.what;
  }
}

TEST_F(NeighbourReads, DeclaredReadsOwnGridsAndOwnRowsGoUnhindered) {
  contract_.Reads(kReader, kCover);
  {
    const NeighbourReadCheck check(contract_, kReader, registry_, decomposition_);
    EXPECT_EQ(check.GuardedGrids(), 1);
    for (long r = 3; r <= 6; ++r)
      EXPECT_EQ(Read(grid_, r, 2), Value(r, 2)) << "own row " << r;
  }
  // Every row is the grid's own again.
  for (long r = 2; r <= 7; ++r)
    EXPECT_EQ(Read(grid_, r, 4), Value(r, 4)) << "row " << r;

  contract_.Reads(kReader, kCover, Neighbours::Yes);
  {
    const NeighbourReadCheck check(contract_, kReader, registry_, decomposition_);
    EXPECT_EQ(check.GuardedGrids(), 0);
    EXPECT_EQ(Read(grid_, 2, 1), Value(2, 1));
  }
  const NeighbourReadCheck byOwner(contract_, "snow_model", registry_, decomposition_);
  EXPECT_EQ(byOwner.GuardedGrids(), 0) << "the module that registered the grid";
}

TEST_F(NeighbourReads, AGridHeldForTheWholeRasterIsNotGuarded) {
  Grid whole(1, kRows, kCols, kRows, log_);
  registry_.AddGrid(6, "whole", &whole, nullptr, 1, "whole_of_the_test", 0, 1, kRows, kCols, kRows,
                    log_);
  const NeighbourReadCheck check(contract_, kReader, registry_, decomposition_);
  EXPECT_EQ(check.GuardedGrids(), 1) << "only the strip grid";
  EXPECT_EQ(Read(whole, 8, 1), 0.0);
}

// While the contract moves the grid's halo (a publish writes its halo rows)
// the guard steps aside for that grid, and stands again after.
TEST_F(NeighbourReads, APublishLiftsTheGuardOfItsGridWhileTheHaloTravels) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        NeighbourReadCheck check(contract_, kReader, registry_, decomposition_);
        check.Lift(grid_);
        if (Read(grid_, 2, 3) != Value(2, 3))
          std::_Exit(1);
        check.Restore(grid_);
        Read(grid_, 2, 3);
      },
      testing::ExitedWithCode(GridRegistry::NotFoundExitCode),
      "groundwater_flow reaches a neighbour's value of snow_cover_of_the_test");
}

} // namespace
} // namespace tavro
