// A producer's publish through the data contract: the halo of the written grid
// (the copies of other processes' cells) takes the owners' new values when a
// module reads the grid with its neighbours, and is left alone otherwise; a
// publish before every module is built waits for its first such read.
#include "module/catalogue/data_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <memory>

namespace tavro {
namespace {

using catalogue::GridEntry;
using catalogue::Location;
using Neighbours = DataContract::Neighbours;
using Need = DataContract::Need;

constexpr double N = -9999.0;
constexpr long kRows = 9;
constexpr long kCols = 7;
constexpr double kStale = -1.0;
constexpr GridEntry kFraction{"fraction_of_the_test", "-", Location::Cell, "snow"};

double Written(long r, long c) { return r * 100.0 + c + 0.5; }

struct PublishCase {
  const char *what;
  Neighbours halo;
  Need need;
  bool refreshed;
};

TEST(ContractPublish, HaloFollowsTheDeclaredReads) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid zone;
  const MpiDecomposition d = test::DecomposeZones(
      zone, kCols, kRows, N, [](long r, long c) { return r == 5 && c > 4 ? N : 1.0; }, log);
  const PublishCase cases[] = {
      {"read with neighbours", Neighbours::Yes, Need::Required, true},
      {"optional read with neighbours", Neighbours::Yes, Need::Optional, true},
      {"read of the own cells", Neighbours::No, Need::Required, false},
  };
  for (const PublishCase &each : cases) {
    DataContract contract;
    contract.Writes("snow", kFraction);
    contract.Reads("groundwater", kFraction, each.halo, each.need);
    const StripRows rows = d.haloStrip;
    Grid grid(rows.first, rows.last, kCols, kRows, log);
    int haloCells = 0;
    for (long r = rows.first; r <= rows.last; ++r)
      for (long c = 1; c <= kCols; ++c) {
        const bool own = d.regions[r][c] == d.rank;
        grid[r][c] = own ? Written(r, c) : kStale;
        haloCells += !own && d.halo[r][c] >= 0.0 ? 1 : 0;
      }
    contract.Published(kFraction, grid, &d, log);
    for (long r = rows.first; r <= rows.last; ++r)
      for (long c = 1; c <= kCols; ++c)
        if (d.regions[r][c] != d.rank && d.halo[r][c] >= 0.0) {
          EXPECT_EQ(grid[r][c], each.refreshed ? Written(r, c) : kStale)
              << each.what << " at " << r << "," << c;
        }
    int allHaloCells = 0;
    MPI_Allreduce(&haloCells, &allHaloCells, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (d.processCount > 1) {
      EXPECT_GT(allHaloCells, 0) << "the check above saw a halo";
    }
  }
}

// A grid whose own cells hold Written and whose halo holds kStale.
class HaloFixture : public testing::Test {
protected:
  void SetUp() override {
    log_ = std::make_unique<DiagnosticsLog>("", 4, test::ThisProcess());
    d_ = test::DecomposeZones(
        zone_, kCols, kRows, N, [](long r, long c) { return r == 5 && c > 4 ? N : 1.0; }, *log_);
  }
  Grid WrittenGrid() const {
    const StripRows rows = d_.haloStrip;
    Grid grid(rows.first, rows.last, kCols, kRows, *log_);
    for (long r = rows.first; r <= rows.last; ++r)
      for (long c = 1; c <= kCols; ++c)
        grid[r][c] = d_.regions[r][c] == d_.rank ? Written(r, c) : kStale;
    return grid;
  }
  // Whether every halo cell holds its owner's value (true without a halo).
  bool Refreshed(const Grid &grid) const {
    const StripRows rows = d_.haloStrip;
    for (long r = rows.first; r <= rows.last; ++r)
      for (long c = 1; c <= kCols; ++c)
        if (d_.regions[r][c] != d_.rank && d_.halo[r][c] >= 0.0 && grid[r][c] != Written(r, c))
          return false;
    return true;
  }
  // Whether some halo cell still holds kStale (false without a halo, one process).
  bool Stale(const Grid &grid) const {
    const StripRows rows = d_.haloStrip;
    for (long r = rows.first; r <= rows.last; ++r)
      for (long c = 1; c <= kCols; ++c)
        if (d_.regions[r][c] != d_.rank && d_.halo[r][c] >= 0.0 && grid[r][c] == kStale)
          return true;
    return false;
  }
  bool Divided() const { return d_.processCount > 1; }

  std::unique_ptr<DiagnosticsLog> log_;
  Grid zone_;
  MpiDecomposition d_;
};

constexpr GridEntry kDepth{"depth_of_the_test", "m", Location::Cell, "soil"};
constexpr GridEntry kUnread{"unread_of_the_test", "m", Location::Cell, "soil"};
constexpr GridEntry kOwnCells{"own_cells_of_the_test", "m", Location::Cell, "soil"};

TEST_F(HaloFixture, BeforeTheSealAGridWaitsForItsFirstReadWithNeighbours) {
  DataContract contract;
  Grid depth = WrittenGrid();
  Grid unread = WrittenGrid();
  Grid ownCells = WrittenGrid();
  contract.Published(kDepth, depth, &d_, *log_);
  contract.Published(kUnread, unread, &d_, *log_);
  contract.Published(kOwnCells, ownCells, &d_, *log_);
  contract.Reads("surface routing", kOwnCells);
  if (Divided()) {
    EXPECT_TRUE(Stale(depth)) << "no module has said yet that it reads the depth's neighbours";
  }
  // A module built later declares the read: the depth travels at once, so
  // that the module may use it while it is built.
  contract.Reads("groundwater", kDepth, DataContract::Neighbours::Yes);
  EXPECT_TRUE(Refreshed(depth));
  contract.Seal();
  EXPECT_TRUE(Refreshed(depth));
  if (Divided()) {
    EXPECT_TRUE(Stale(unread)) << "nothing reads it";
    EXPECT_TRUE(Stale(ownCells)) << "read on the own cells only";
  }
  // Once sealed, a publish of a grid read with neighbours refreshes at once.
  Grid again = WrittenGrid();
  contract.Published(kDepth, again, &d_, *log_);
  EXPECT_TRUE(Refreshed(again));
}

TEST_F(HaloFixture, AGridKnownByItsRegistryNamesFollowsAReadOfItsNumber) {
  constexpr GridEntry kThickness{"thickness_of_the_test", "m", Location::Cell, "groundwater"};
  GridRegistry registry;
  DataContract contract;
  Grid second = WrittenGrid();
  Grid third = WrittenGrid();
  const StripRows rows = d_.haloStrip;
  registry.AddGrid(7, "t2", &second, nullptr, 1, "thickness_of_the_test2", 0, rows.first, rows.last,
                   kCols, kRows, *log_);
  registry.AddGrid(8, "t3", &third, nullptr, 1, "thickness_of_the_test3", 0, rows.first, rows.last,
                   kCols, kRows, *log_);
  contract.Published(second, registry, &d_, *log_);
  contract.Published(third, registry, &d_, *log_);
  contract.Reads("groundwater", kThickness, DataContract::Neighbours::Yes,
                 DataContract::Need::Required, NumberedGrids{1, 2});
  contract.Seal();
  EXPECT_TRUE(Refreshed(second)) << "member 2 is read with neighbours";
  if (Divided()) {
    EXPECT_TRUE(Stale(third)) << "member 3 is not read";
  }
}

} // namespace
} // namespace tavro
