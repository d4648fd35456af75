// Warnings on station data read without complaint but likely wrong: a station
// far off the raster, and values that the result limits replace (a gap written
// as a value), counted per station and reported once.
#include "meteo/station_warnings.h"

#include "kernel/diagnostics_log.h"
#include "meteo/station_file.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// Degrees or kilometres given for metres lie about as far off as the
// raster's coordinates are large; the stations of a small catchment's region,
// tens of kilometres off, are no mistake. A raster near the origin of its
// coordinates keeps its own extent as the bound.
TEST(StationWarnings, AStationIsFarWhenGivenInAnotherUnitNotWhenTheRasterIsSmall) {
  struct Case {
    RasterExtent extent;
    double x, y;
    double distance;
    bool far;
  };
  const RasterExtent utm{500000, 5200000, 512000, 5210000}; // 12 x 10 km, tenth 521 km
  const RasterExtent cut{330000, 5400000, 355000, 5416500}; // 25 x 16.5 km, tenth 541.65 km
  const RasterExtent local{0, 0, 12000, 10000};             // near the origin: 12 km
  const RasterExtent degrees{6.0, 47.5, 7.0, 48.2};         // a raster in degrees: 4.82
  const std::vector<Case> cases = {
      {utm, 503500, 5207500, 0, false},      // inside
      {utm, 488000, 5205000, 12000, false},  // a neighbouring valley
      {utm, 503500, 5731000, 521000, false}, // at the bound
      {utm, 503500, 5731001, 521001, true},  // just beyond
      {utm, 7.35, 47.61, 0, true},           // degrees on a metre grid
      {utm, 503.5, 5207.5, 0, true},         // kilometres on a metre grid
      {cut, 300000, 5440000, 0, false},      // 40 km off a small cut: its region
      {cut, 342000, 5380000, 20000, false},  // south of the cut
      {cut, 6.4, 48.1, 0, true},             // degrees on the cut
      {local, 30000, 5000, 18000, true},     // beyond the extent near the origin
      {local, 20000, 5000, 8000, false},
      {degrees, 6.9, 48.5, 0.3, false},    // a station in degrees beside it
      {degrees, 350000, 5400000, 0, true}, // metres on a raster in degrees
  };
  for (const Case &c : cases) {
    EXPECT_EQ(StationFarFromRaster(c.extent, c.x, c.y), c.far) << c.x << " " << c.y;
    if (c.distance > 0) {
      EXPECT_NEAR(DistanceToExtent(c.extent, c.x, c.y), c.distance, 1e-9 * c.distance)
          << c.x << " " << c.y;
    }
  }
  EXPECT_DOUBLE_EQ(FarStationDistance(utm), 521000);
  EXPECT_DOUBLE_EQ(FarStationDistance(local), 12000);
  EXPECT_TRUE(StationFarFromRaster(utm, std::nan(""), 5205000));
}

TEST(StationWarnings, ValuesTheLimitsReplaceAreCountedPerStationAndReportedOnce) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  test::WriteFixture("limits.dat", "title\n"
                                   "YY MM DD HH 500 600 700\n"
                                   "YY MM DD HH 503500 509500 505000\n"
                                   "YY MM DD HH 5207500 5202500 5205000\n"
                                   "YY MM DD HH a b c\n"
                                   "2012 1 1 0 1.0 -9999 2.0\n"
                                   "2012 1 2 0 1.0 -10000 2.0\n"
                                   "2012 1 3 0 1.0 -9999 80\n"
                                   "2012 1 4 0 1.0 -9999 3.0\n");
  StationDataFile file(log, "temperature", "limits.dat", 0, 9999.0);
  file.ReadDescription();
  file.FindStartDate(ModelDate{0, 1, 1, 2012});
  // Scaling 0.5: 80 becomes 40, inside the limits; -9999 becomes -4999.5, below.
  StationLimitWatch watch({0.5, -60, -61, 60, 62}, 9999.0);
  watch.Observe(file);
  while (file.NextRow(DateCode(ModelDate{0, 4, 1, 2012})))
    watch.Observe(file);
  ASSERT_EQ(watch.Stations().size(), 3u);
  EXPECT_EQ(watch.Stations()[0].count, 0);
  EXPECT_EQ(watch.Stations()[1].count, 3); // -10000 is a gap
  EXPECT_EQ(watch.Stations()[1].firstDate, (ModelDate{0, 1, 1, 2012}));
  EXPECT_EQ(watch.Stations()[2].count, 0);
  watch.Report(log, "temperature", "limits.dat");
  watch.Report(log, "temperature", "limits.dat");
  // The station's value is not replaced: the limits act on the cells.
  const std::string warning =
      "WARNING: limits.dat, station 2: the value -9999 (-4999.5 after the scaling factor 0.5) of "
      "1.1.2012 0. h lies outside the result limits of [temperature] (-60 to 60), as do 2 more "
      "values of this station (3 in all); the limits do not replace the value at the station: it "
      "enters the interpolation as it is, and the limits apply to the value of each cell after it "
      "(a "
      "cell below -60 becomes -61, a cell above 60 becomes 62); a gap is marked by a value below "
      "minus the nodata value (-9999), e.g. -10000";
  EXPECT_TRUE(test::Logged(warning));
  const std::string diagnostics = test::ReadWholeFile("Tavro_Diag_0.xml");
  EXPECT_EQ(diagnostics.find("station 2: the value"), diagnostics.rfind("station 2: the value"));
  EXPECT_EQ(diagnostics.find("station 1:"), std::string::npos);
}

} // namespace
} // namespace tavro
