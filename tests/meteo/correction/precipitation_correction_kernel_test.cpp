// The correction factor and the refit of a regression to corrected values.
#include "meteo/correction/precipitation_factor.h"
#include "meteo/correction/regression_refit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavro::correction {
namespace {

// The rain and snow rows of the table below expect 1.1 and 1.5 times the precipitation at wind 5,
// and exactly 1 in calm air, so any change to these five numbers changes every expected value
// there.
const CorrectionParameters kParameters{1.0, 1.0, 0.02, 1.0, 0.10};

TEST(PrecipitationFactor, TableOfCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With this bound -9999 itself still counts as a valid value and only values below it are
  // missing, as the last two cases and the next test show.
  const MissingBound bound = MissingBound::OfInterpolator(9999.0);
  struct Case {
    const char *what;
    double p, t;
    bool tMissing;
    double u;
    bool uMissing;
    double expected;
  };
  const Case cases[] = {
      {"at the threshold: snow", 10.0, 1.0, false, 5.0, false, 10.0 * 1.5},
      {"just above: rain", 10.0, 1.000001, false, 5.0, false, 10.0 * 1.1},
      {"below: snow", 10.0, -3.0, false, 5.0, false, 10.0 * 1.5},
      {"temperature missing: rain", 10.0, -10000.0, true, 5.0, false, 10.0 * 1.1},
      {"temperature not a number: snow", 10.0, nan, false, 5.0, false, 10.0 * 1.5},
      {"calm rain: the constant alone", 10.0, 5.0, false, 0.0, false, 10.0},
      {"wind missing: the constant alone", 10.0, -5.0, false, -10000.0, true, 10.0},
      {"precipitation below -N unchanged", -10000.0, 5.0, false, 5.0, false, -10000.0},
      {"precipitation -N is valid", -9999.0, 5.0, false, 0.0, false, -9999.0},
  };
  for (const Case &c : cases) {
    // A temperature flagged missing is treated as rain, while a NaN that is not flagged falls to
    // snow, so the flag and the value are checked separately.
    const double t = TemperatureOrRain(kParameters, c.t, c.tMissing);
    const double u = WindOrCalm(c.u, c.uMissing);
    EXPECT_DOUBLE_EQ(CorrectedPrecipitation(kParameters, bound, c.p, t, u), c.expected) << c.what;
  }
}

TEST(PrecipitationFactor, BoundOfAGridWithoutInterpolatorIncludesMinus9999) {
  EXPECT_TRUE(MissingBound::OfPlainGrid().IsMissing(-9999.0));
  EXPECT_FALSE(MissingBound::OfPlainGrid().IsMissing(-9998.9));
  // The two bounds differ only at -9999: a plain grid treats it as missing, while the interpolator
  // bound keeps it valid and only rejects values further down.
  EXPECT_FALSE(MissingBound::OfInterpolator(9999.0).IsMissing(-9999.0));
  EXPECT_TRUE(MissingBound::OfInterpolator(9999.0).IsMissing(-9999.5));
}

// Segments 1 to 3 each hold a line, segment 1 being 1 + 0.004 z and segment 2 being 2 + 0.002 z;
// index 0 holds 7 and 8, which a refit must leave alone.
RegressionSegments Regression(double h1, double h2) {
  RegressionSegments r;
  r.LowerHeight = h1;
  r.UpperHeight = h2;
  r.Intercept = {7.0, 1.0, 2.0, 3.0};
  r.Slope = {8.0, 0.004, 0.002, 0.001};
  return r;
}

// A uniform factor c times a line is refitted exactly to c times the line,
// whatever the samples are.
TEST(RegressionRefit, UniformFactorScalesTheFittedSegments) {
  const double c = 1.3;
  RegressionSegments r = Regression(500.0, 1500.0);
  const RegressionSegments before = r;
  RefitRegression(r, 3000.0, [&](double) { return c; });
  EXPECT_NEAR(r.Slope[1], c * before.Slope[1], 1e-12);
  EXPECT_NEAR(r.Intercept[1], c * before.Intercept[1], 1e-9);
  EXPECT_NEAR(r.Slope[3], c * before.Slope[3], 1e-12);
  EXPECT_NEAR(r.Intercept[3], c * before.Intercept[3], 1e-9);
  // Segment 2 joins segment 1 at h1 with segment 3 at h2.
  const double at1 = r.Slope[1] * 500.0 + r.Intercept[1];
  const double at2 = r.Slope[3] * 1500.0 + r.Intercept[3];
  EXPECT_NEAR(r.Slope[2] * 500.0 + r.Intercept[2], at1, 1e-9);
  EXPECT_NEAR(r.Slope[2] * 1500.0 + r.Intercept[2], at2, 1e-9);
  EXPECT_DOUBLE_EQ(r.UpperHeight, 1500.0);
  EXPECT_DOUBLE_EQ(r.Intercept[0], 7.0); // carried along
  EXPECT_DOUBLE_EQ(r.Slope[0], 8.0);
}

// The least squares line of the samples, computed independently.
TEST(RegressionRefit, SegmentIsTheLeastSquaresLineOfTheCorrectedSamples) {
  RegressionSegments r = Regression(1000.0, 2000.0);
  const auto factor = [](double z) { return z < 400.0 ? 1.0 : 2.0; };
  // Samples segment 1 from 0 to 1000 m in steps of 100, 11 heights in all, which the loop below
  // rebuilds; the factor doubles the line from 400 m upwards, so no single scaled line fits them
  // exactly.
  RefitSegment(r, 1, 0.0, 100.0, 1000.0, factor);
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i <= 10; ++i) {
    const double z = 100.0 * i;
    const double v = factor(z) * (0.004 * z + 1.0);
    n += 1;
    sx += z;
    sy += v;
    sxx += z * z;
    sxy += z * v;
  }
  // The closed-form normal equations for an ordinary least squares line; the intercept follows as
  // the mean of v minus slope times the mean of z.
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(r.Slope[1], slope, 1e-12);
  EXPECT_NEAR(r.Intercept[1], (sy - slope * sx) / n, 1e-9);
}

TEST(RegressionRefit, WithoutLowerInversionTheUpperHeightMovesToTheCrossing) {
  // Segment 2 scaled by 1.5, segment 3 left alone (maximum elevation below
  // h2): the crossing of 1.5 (2 + 0.002 z) and 4 + 0.001 z at 500 m.
  RegressionSegments r = Regression(0.0, 1500.0);
  r.Intercept[3] = 4.0;
  // The scaled segment 2 is 3 + 0.003 z, and 3 + 0.003 z = 4 + 0.001 z gives z = 500, the new
  // upper height.
  RefitRegression(r, 1000.0, [](double) { return 1.5; });
  EXPECT_NEAR(r.Slope[2], 0.003, 1e-12);
  EXPECT_NEAR(r.Intercept[2], 3.0, 1e-9);
  EXPECT_NEAR(r.UpperHeight, 500.0, 1e-6);

  // Slopes that differ by 0.0001 or less keep h2.
  struct Case {
    double slope3;
    bool moves;
  };
  // The refitted slope 2 is 0.003, so these give differences of 0.00005, 0.0000999 and 0.0001001,
  // and only the last moves h2.
  for (const Case c : {Case{0.00305, false}, Case{0.0030999, false}, Case{0.0031001, true}}) {
    RegressionSegments s = Regression(0.0, 1500.0);
    s.Slope[3] = c.slope3;
    RefitRegression(s, 1000.0, [](double) { return 1.5; });
    EXPECT_EQ(s.UpperHeight != 1500.0, c.moves) << c.slope3;
  }
}

TEST(RegressionRefit, LowerInversionWithFlatSegmentOneRefitsSegmentTwoThenJoins) {
  RegressionSegments r = Regression(500.0, 1500.0);
  r.Slope[1] = 0.0;
  // Segment 1 keeps its zero slope and intercept 1, and segment 2 is redrawn from 1 at h1 = 500 to
  // segment 3's value at h2 = 1500, so its slope is divided by 1000.
  RefitRegression(r, 3000.0, [](double) { return 2.0; });
  EXPECT_DOUBLE_EQ(r.Slope[1], 0.0);
  EXPECT_DOUBLE_EQ(r.Intercept[1], 1.0); // not refitted
  const double at1 = r.Intercept[1];
  const double at2 = r.Slope[3] * 1500.0 + r.Intercept[3];
  EXPECT_NEAR(r.Slope[2], (at2 - at1) / 1000.0, 1e-12);
  EXPECT_NEAR(r.Slope[2] * 500.0 + r.Intercept[2], at1, 1e-9);
}

TEST(RegressionRefit, RangeWithoutSamplesOrWithoutEndKeepsTheSegment) {
  // h2 = -100 gives a range that runs backwards and h2 = 0 one of zero length, so neither yields
  // samples and segment 2 must come back unchanged.
  for (const double h2 : {-100.0, 0.0}) {
    RegressionSegments r = Regression(0.0, h2);
    r.Slope[3] = 0.0; // no segment 3 either
    RefitRegression(r, 1000.0, [](double) { return 2.0; });
    EXPECT_DOUBLE_EQ(r.Slope[2], 0.002) << h2;
    EXPECT_DOUBLE_EQ(r.Intercept[2], 2.0) << h2;
  }
}

TEST(RegressionRefit, SegmentThreeRangeEndsAtTwiceTheUpperHeightWhenLarger) {
  // Samples from h2 = 1000 with d = (1200 - 1000) / 10 = 20 up to 2000.
  RegressionSegments r = Regression(0.0, 1000.0);
  double highest = 0.0;
  int samples = 0;
  // Twice h2 is 2000, larger than 1200, so it sets the end; from 1000 in 20 m steps that is 50 or
  // 51 samples, depending on whether 2000 itself is reached.
  RefitSegment(r, 3, 1000.0, 20.0, std::fmax(2000.0, 1200.0), [&](double z) {
    highest = z;
    ++samples;
    return 1.0;
  });
  // The bounds accept a last sample at 1980 as well as at 2000, so the test holds whether or not
  // the end of the range is included.
  EXPECT_GT(highest, 1970.0);
  EXPECT_LE(highest, 2000.0);
  EXPECT_GE(samples, 50);
}

} // namespace
} // namespace tavro::correction
