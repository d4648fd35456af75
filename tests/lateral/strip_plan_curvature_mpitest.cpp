// The plan curvature computed strip by strip equals one pass over the whole
// raster, bit for bit, on terrain whose gaps (cells beside a line of
// no-data elevation, the raster's edges) are filled in chains that run
// through every strip: each gap takes its northern neighbour's filled value.
// Run under one and three processes, both runs meet the same whole raster.
#include <gtest/gtest.h>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "lateral/overland/plan_curvature.h"
#include "lateral/strip_plan_curvature.h"
#include "raster/parallel/strip_exchange.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

#include <cmath>
#include <span>
#include <vector>

namespace tavro {
namespace {

constexpr double kNoData = -9999.0;
constexpr long kRows = 13;
constexpr long kColumns = 9;
constexpr double kCellSize = 20.0;

// Uneven terrain with a line of no-data down column 5 (rows 3 to 11) and a
// no-data cell at (7, 2); the cells beside them have incomplete windows.
double Elevation(long r, long c) {
  if ((c == 5 && r >= 3 && r <= 11) || (r == 7 && c == 2))
    return kNoData;
  return 300.0 + 0.7 * static_cast<double>(c * c) - 1.3 * static_cast<double>(r * c) +
         4.0 * std::sin(0.9 * static_cast<double>(r) + 0.4 * static_cast<double>(c));
}

// Zones everywhere but in a corner and at one cell inside, so that some
// cells with an elevation are outside the model.
double ZoneOf(long r, long c) {
  if ((r <= 2 && c >= 8) || (r == 10 && c == 3))
    return kNoData;
  return c <= 4 ? 1.0 : 2.0;
}

// The whole-raster pass: curvature of every window, then the gaps of the
// cells with an elevation and a zone filled row by row.
std::vector<double> WholeRasterCurvature() {
  const overland::RasterView raster{kColumns, kRows};
  std::vector<double> elevation(static_cast<std::size_t>(kRows * kColumns));
  std::vector<double> curvature(elevation.size(), kNoData);
  std::vector<char> fill(elevation.size(), 0);
  for (long r = 1; r <= kRows; ++r)
    for (long c = 1; c <= kColumns; ++c) {
      raster.At(std::span<double>(elevation), r, c) = Elevation(r, c);
      fill[static_cast<std::size_t>((r - 1) * kColumns + (c - 1))] =
          Elevation(r, c) != kNoData && ZoneOf(r, c) != kNoData ? 1 : 0;
    }
  overland::ComputePlanCurvatureRaster(elevation, curvature, raster, kCellSize, kNoData);
  overland::FillGapsFromNeighbours(curvature, fill, raster, kNoData);
  return curvature;
}

class StripPlanCurvature : public testing::TestWithParam<bool> {
protected:
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

// Parameter: whether rank 0 holds the whole elevation model and zone grid
// (as at a run's set-up) or only its strip with its halo, like the others.
TEST_P(StripPlanCurvature, EqualsTheWholeRasterPassOnOwnAndHaloCells) {
  const bool wholeOnRoot = GetParam();
  Grid zoneOnRoot;
  const MpiDecomposition d =
      test::DecomposeZones(zoneOnRoot, kColumns, kRows, kNoData, &ZoneOf, log_);
  const StripRows held = wholeOnRoot ? d.HeldRows() : d.haloStrip;
  Grid elevation(held.first, held.last, kColumns, kRows, log_);
  Grid zone(held.first, held.last, kColumns, kRows, log_);
  for (long r = held.first; r <= held.last; ++r)
    for (long c = 1; c <= kColumns; ++c) {
      elevation[r][c] = Elevation(r, c);
      zone[r][c] = ZoneOf(r, c);
    }
  Grid curvature(d.haloStrip.first, d.haloStrip.last, kColumns, kRows, log_);
  curvature.Fill(kNoData);

  ComputeStripPlanCurvature(d, elevation, zone, curvature, kCellSize, kNoData, log_);
  ExchangeHalo(d, curvature, log_);

  const std::vector<double> whole = WholeRasterCurvature();
  const overland::RasterView raster{kColumns, kRows};
  long filled = 0;
  for (long r = d.haloStrip.first; r <= d.haloStrip.last; ++r)
    for (long c = 1; c <= kColumns; ++c) {
      const long owner = OwnerOf(d.regions[r][c]);
      const bool own = owner == d.rank;
      const bool haloCopy = OwnerOf(d.halo[r][c]) >= 0;
      if (!own && !haloCopy)
        continue;
      const double expected = raster.At(std::span<const double>(whole), r, c);
      EXPECT_EQ(curvature[r][c], expected)
          << (own ? "own" : "halo") << " cell " << r << "," << c << " on rank " << d.rank;
      if (own &&
          overland::PlanCurvatureAt([](long rr, long cc) { return Elevation(rr, cc); }, r, c,
                                    {kRows, kColumns}, kCellSize, kNoData) == kNoData &&
          expected != kNoData)
        ++filled;
    }
  // The raster has gaps to fill on every process, so that the chains cross
  // the strips' borders.
  EXPECT_GT(filled, 0) << "rank " << d.rank;
}

INSTANTIATE_TEST_SUITE_P(ElevationHeld, StripPlanCurvature, testing::Bool());

} // namespace
} // namespace tavro
