// A producer's publish through the data contract: the halo of the written grid
// (the copies of other processes' cells) takes the owners' new values when a
// module reads the grid with its neighbours, and is left alone otherwise.
#include "module/catalogue/data_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>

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

} // namespace
} // namespace tavro
