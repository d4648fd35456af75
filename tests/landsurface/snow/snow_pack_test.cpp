// The snow pack kernel against hand-worked values, published vapour
// pressures over ice, an independent bisection of the wet bulb, the
// convergence and mass exchange of the energy balance, and the water balance
// of long random runs of every kind of method.
#include "landsurface/snow/snow_formulas.h"
#include "landsurface/snow/snow_pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tavro::snow {
namespace {

// Every test starts from this parameter set and changes only the method, or a field or two
// afterwards. With T0R 1 and TransZone 1, precipitation is split between 0 and 2 °C; T0 0 is the
// melt threshold; C0, C1 and C2 feed the melt formulas worked out in MeltAndRefreezingByHand.
SnowParameters Parameters(int method) {
  SnowParameters p;
  p.Method = method;
  p.TransZone = 1.0;
  p.T0R = 1.0;
  p.T0 = 0.0;
  p.CWH = 0.1;
  p.CRFR = 0.5;
  p.C0 = 3.0;
  p.C1 = 2.0;
  p.C2 = 0.5;
  return p;
}

StepConstants Daily() { return {1440.0, 1.0, 1.0}; }

// Total is set to Solid + Liquid because the tests check that sum again after every advance.
PackState Pack(double solid, double liquid = 0.0) {
  PackState pack;
  pack.Solid = solid;
  pack.Liquid = liquid;
  pack.Total = solid + liquid;
  return pack;
}

TEST(SnowShare, SplitsAroundTheThresholdWithinTheTransitionZone) {
  struct Case {
    double transZone, temperature, share;
  };
  // T0R = 1: the zone runs from 0 to 2 °C; its upper end is all rain, its lower all snow.
  const Case cases[] = {{1.0, 2.0, 0.0},  {1.0, 2.5, 0.0},   {1.0, 0.0, 1.0},
                        {1.0, -3.0, 1.0}, {1.0, 1.0, 0.5},   {1.0, 1.5, 0.25},
                        {0.0, 1.0, 1.0},  {0.0, 1.001, 0.0}, {2.0, 0.0, 0.75}};
  // Worked cases from the list above. In the transition zone the share falls linearly from 1 to 0.
  // With TT 1, at 1.5 °C the share is (2 - 1.5) / 2 = 0.25. With TT 0 the zone shrinks to a cut at
  // 1 °C, so 1.001 is all rain. With TT 2 the zone is -1..3 °C, so at 0 °C the share is (3 - 0) /
  // 4 = 0.75.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "TT " << c.transZone << ", T " << c.temperature);
    SnowParameters p = Parameters(1);
    p.TransZone = c.transZone;
    EXPECT_DOUBLE_EQ(SnowShare(p, c.temperature, false), c.share);
    EXPECT_EQ(SnowShare(p, c.temperature, true), 0.0); // open water takes rain only
  }
}

// One part, whole step: melt, stores and split against values worked by hand.
TEST(SnowPackPart, MeltAndRefreezingByHand) {
  struct Case {
    const char *what;
    int method;
    double temperature, precipitation, wind, fraction, stepMinutes;
    double solid, liquid;
    double melt, solidAfter, liquidAfter;
  };
  // C0 3, C1 2, C2 0.5, T0 0, CRFR 0.5, RMF 1; T0R 1 with TT 1: at 3 °C all rain.
  const Case cases[] = {
      {"degree-day", 1, 4.0, 0.0, 9.0, 1.0, 1440.0, 50.0, 0.0, 12.0, 50.0, 0.0},
      {"degree-day, half of a 12-hour step", 1, 4.0, 0.0, 0.0, 0.5, 720.0, 50.0, 0.0, 3.0, 50.0,
       0.0},
      {"temperature-wind: (2 + 0.5 x 4) x 3", 2, 3.0, 0.0, 4.0, 1.0, 1440.0, 50.0, 0.0, 12.0, 50.0,
       0.0},
      {"temperature-wind, 12 hours", 12, 3.0, 0.0, 4.0, 1.0, 720.0, 50.0, 0.0, 6.0, 50.0, 0.0},
      {"combination at 2.4 mm a day: degree-day form", 3, 2.0, 2.4, 2.0, 1.0, 1440.0, 50.0, 0.0,
       2.0, 50.0, 2.4},
      {"combination above 2.4 mm a day: with T, not T - T0", 3, 2.0, 3.0, 2.0, 1.0, 1440.0, 50.0,
       0.0, 12.143927911119837, 50.0, 3.0},
      {"combination of method 4 below 6.11 hPa", 4, 2.0, 3.0, 2.0, 1.0, 1440.0, 50.0, 0.0,
       2.2057885196374616, 50.0, 3.0},
      {"refreezing, enough liquid: |0.5 x (-4)| = 2", 3, -4.0, 0.0, 0.0, 1.0, 1440.0, 50.0, 5.0,
       0.0, 52.0, 3.0},
      {"refreezing, too little liquid: all of it", 4, -4.0, 0.0, 0.0, 1.0, 1440.0, 50.0, 1.0, 0.0,
       51.0, 0.0},
      {"methods 1 and 2 never refreeze", 1, -4.0, 0.0, 0.0, 1.0, 1440.0, 50.0, 5.0, 0.0, 50.0, 5.0},
      {"", 2, -4.0, 0.0, 0.0, 1.0, 1440.0, 50.0, 5.0, 0.0, 50.0, 5.0},
      {"no snow, no melt", 1, 4.0, 0.0, 0.0, 1.0, 1440.0, 0.0, 3.0, 0.0, 0.0, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (method " << c.method << ")");
    const SnowParameters p = Parameters(c.method);
    // Steps per day is derived from the step length, so a 720-minute step gives 2. Together with a
    // fraction of 0.5, the degree-day case gives 3 × 4 × 0.5 / 2 = 3 mm.
    const StepConstants step{c.stepMinutes, 1440.0 / c.stepMinutes, 1.0};
    CellForcing forcing;
    forcing.Precipitation = c.precipitation;
    forcing.Wind = c.wind;
    // The combination cases run at 5 hPa, which is the "below 6.11 hPa" condition named in the
    // method 4 case.
    forcing.VapourPressure = 5.0;
    PrecipitationSplit split;
    PackState pack = Pack(c.solid, c.liquid);
    // The refreezing cases move CRFR × |T - T0| = 0.5 × 4 = 2 mm from liquid to solid, but never
    // more liquid than there is. With 1 mm of liquid, only 1 mm refreezes: 51 mm solid and 0 mm
    // liquid.
    const PartResult r =
        AdvancePackPart(p, step, forcing, c.temperature, c.fraction, false, split, pack);
    EXPECT_NEAR(r.Melt, c.melt, 1e-12);
    EXPECT_NEAR(pack.Solid, c.solidAfter, 1e-12);
    EXPECT_NEAR(pack.Liquid, c.liquidAfter, 1e-12);
    EXPECT_DOUBLE_EQ(pack.Total, pack.Solid + pack.Liquid);
  }
}

TEST(SnowPackPart, CombinationMeltIsNeverNegativeAndUsesTheRadiationCorrection) {
  const SnowParameters p = Parameters(4);
  CellForcing forcing;
  forcing.Precipitation = 3.0;
  forcing.Wind = 2.0;
  forcing.VapourPressure = 2.0; // the formula gives -16.8 mm
  PrecipitationSplit split;
  PackState pack = Pack(50.0);
  // Even though the formula is negative at 2 hPa, the melt is expected to stay at exactly 0 and
  // not be removed from the melt total as a negative amount.
  EXPECT_EQ(AdvancePackPart(p, Daily(), forcing, 0.5, 1.0, false, split, pack).Melt, 0.0);

  // Dry: (T - T0) r' RMF / spd with r' = (1 + r) / 2.
  forcing.Precipitation = 0.0;
  forcing.HasRadiationCorrection = true;
  forcing.RadiationCorrection = 0.6;
  // RMF 1.5 with r = 0.6 gives r' = 0.8. So the melt is (2 - 0) × 0.8 × 1.5 / 1 = 2.4 mm.
  const StepConstants step{1440.0, 1.0, 1.5};
  EXPECT_DOUBLE_EQ(AdvancePackPart(p, step, forcing, 2.0, 1.0, false, split, pack).Melt,
                   2.0 * 0.8 * 1.5);
}

TEST(SnowPackPart, DepositionIndexScalesTheSnowfall) {
  // Method 9, DI 0.5, P 10 mm at -5 °C: 15 mm of snow, and the water input of
  // the step becomes 15 mm.
  const SnowParameters p = Parameters(9);
  CellForcing forcing;
  forcing.Precipitation = 10.0;
  forcing.DepositionIndex = 0.5;
  PrecipitationSplit split;
  PackState pack = Pack(20.0);
  const std::vector<StepPart> parts{{-5.0, 1.0}};
  // The snowfall becomes 10 × (1 + 0.5) = 15 mm, and the solid store becomes 20 + 15 = 35. The
  // balance still closes because the forcing's precipitation is raised to 15 as well.
  const CellWaterResult r = AdvanceCellWater(p, Daily(), forcing, parts, split, pack);
  EXPECT_DOUBLE_EQ(split.Snow, 15.0);
  EXPECT_DOUBLE_EQ(split.Rain, 0.0);
  EXPECT_DOUBLE_EQ(forcing.Precipitation, 15.0);
  EXPECT_DOUBLE_EQ(pack.Solid, 35.0);
  EXPECT_NEAR(r.Balance.Residual(), 0.0, 1e-12);

  // Both parts of a split step use the input of the step's start, and the
  // input is raised once: by DI x the step's snowfall, not compounded.
  CellForcing twice = forcing;
  // The copy already carries the raised 15 mm, so it is reset to 10. This way both halves start
  // from the same input as the unsplit step.
  twice.Precipitation = 10.0;
  PackState other = Pack(20.0);
  const std::vector<StepPart> halves{{-5.0, 0.5}, {-5.0, 0.5}};
  AdvanceCellWater(p, Daily(), twice, halves, split, other);
  EXPECT_DOUBLE_EQ(twice.Precipitation, 15.0);
  EXPECT_DOUBLE_EQ(other.Solid, 35.0);

  // An index below -1 counts as -1: the snow is blown away, never made negative.
  CellForcing blown;
  blown.Precipitation = 10.0;
  // Clamped to -1, the factor 1 + DI becomes 0. The 10 mm vanish from the input and nothing
  // reaches the pack.
  blown.DepositionIndex = -3.0;
  PackState bare = Pack(20.0);
  AdvanceCellWater(p, Daily(), blown, parts, split, bare);
  EXPECT_DOUBLE_EQ(blown.Precipitation, 0.0);
  EXPECT_DOUBLE_EQ(bare.Solid, 20.0);
  EXPECT_DOUBLE_EQ(split.Snow, 0.0);
}

TEST(SnowPackPart, LakeCellWithPondingWaterReceivesOnlyRain) {
  const SnowParameters p = Parameters(1);
  CellForcing forcing;
  forcing.Precipitation = 8.0;
  forcing.OpenWater = true;
  PrecipitationSplit split;
  PackState pack = Pack(0.0);
  // At -10 °C the whole 8 mm would fall as snow, but with OpenWater set it is all counted as rain
  // and goes into the liquid store.
  const PartResult r = AdvancePackPart(p, Daily(), forcing, -10.0, 1.0, false, split, pack);
  EXPECT_EQ(r.SnowShare, 0.0);
  EXPECT_EQ(split.Snow, 0.0);
  EXPECT_EQ(split.Rain, 8.0);
  EXPECT_EQ(pack.Solid, 0.0);
  EXPECT_EQ(pack.Liquid, 8.0);
}

TEST(SnowCellWater, RainOnAColdPackLeavesBeyondTheHoldingCapacityWithoutMelt) {
  SnowParameters p = Parameters(1); // CWH 0.1
  // T0 moves only the melt threshold. The split still uses T0R 1, so 2.5 °C is above its 0..2 °C
  // zone and counts as all rain.
  p.T0 = 5.0;                       // no melt at 2.5 °C, and all rain above 2 °C
  CellForcing forcing;
  forcing.Precipitation = 10.0;
  PrecipitationSplit split;
  PackState pack = Pack(40.0, 1.0);
  const std::vector<StepPart> parts{{2.5, 1.0}};
  // The holding capacity is CWH × solid = 0.1 × 40 = 4 mm. The liquid store reaches 1 + 10 = 11
  // mm, and the 7 mm above the capacity flow out. None of it counts as melt because nothing
  // melted.
  const CellWaterResult r = AdvanceCellWater(p, Daily(), forcing, parts, split, pack);
  EXPECT_DOUBLE_EQ(r.Outflow, 11.0 - 4.0);
  EXPECT_EQ(r.MeltOutflow, 0.0);
  EXPECT_DOUBLE_EQ(pack.Liquid, 4.0);
  EXPECT_DOUBLE_EQ(pack.Solid, 40.0);
}

TEST(SnowCellWater, MeltMovesAtMostTheSolidStoreAndItsOutflowCountsAsMelt) {
  const SnowParameters p = Parameters(1);
  CellForcing forcing;
  PrecipitationSplit split;
  PackState pack = Pack(5.0);
  const std::vector<StepPart> parts{{10.0, 1.0}}; // 30 mm of potential melt
  // Only the 5 mm of solid can melt. All 5 mm leave as melt outflow, and the pack ends empty.
  const CellWaterResult r = AdvanceCellWater(p, Daily(), forcing, parts, split, pack);
  EXPECT_DOUBLE_EQ(r.Outflow, 5.0);
  EXPECT_DOUBLE_EQ(r.MeltOutflow, 5.0);
  EXPECT_EQ(pack.Total, 0.0);
}

// Saturation vapour pressure over ice of Murphy and Koop (2005), hPa.
TEST(SnowFormulas, IceVapourPressuresAgreeWithMurphyAndKoop) {
  const std::pair<double, double> reference[] = {{-5.0, 4.018}, {-10.0, 2.599}, {-20.0, 1.033}};
  for (const auto &[temperature, pressure] : reference) {
    SCOPED_TRACE(temperature);
    // Each formula is checked to within 0.5 %. The third takes kelvin, hence the added
    // kZeroCelsius.
    EXPECT_NEAR(SaturationVapourPressureIce(temperature) / pressure, 1.0, 0.005);
    EXPECT_NEAR(EnergyBalanceVapourPressure(temperature) / pressure, 1.0, 0.005);
    EXPECT_NEAR(IceVapourPressureAtSurface(temperature + kZeroCelsius) / pressure, 1.0, 0.005);
  }
  // This is an exact check: at 0 °C the ice formula must return its leading constant.
  EXPECT_DOUBLE_EQ(SaturationVapourPressureIce(0.0), 6.1078);
  // Over water above 0 °C: 12.282 hPa at 10 °C (Murphy and Koop).
  EXPECT_NEAR(EnergyBalanceVapourPressure(10.0) / 12.282, 1.0, 0.005);
}

TEST(SnowFormulas, SeasonalFactorPeaksAtMidsummer) {
  // With equal bounds the factor is constant. With bounds 1 and 3 it is at the mean 2 on day 80,
  // reaches the maximum near day 171 and the minimum near day 354.
  EXPECT_DOUBLE_EQ(SeasonalFactor(2.0, 2.0, 200), 2.0);
  EXPECT_DOUBLE_EQ(SeasonalFactor(1.0, 3.0, 80), 2.0); // the mean on day 80
  EXPECT_NEAR(SeasonalFactor(1.0, 3.0, 171), 3.0, 1e-3);
  EXPECT_NEAR(SeasonalFactor(1.0, 3.0, 354), 1.0, 1e-3);
}

// The psychrometric equation solved by plain bisection to 1e-10 K.
double ReferenceWetBulb(double t, double e, double p) {
  // The bracket spans from far below any wet bulb to 10 K above the dry bulb. After 200 halvings
  // its width of about 90–120 K is far below 1e-10 K.
  double low = -80.0, high = t + 10.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (low + high);
    // Saturation pressure at mid minus the psychrometric term. It grows with mid, so when it
    // exceeds e the root lies below mid and the upper bound moves down.
    const double f = 6.1115 * std::exp(22.46 * mid / (272.62 + mid)) -
                     0.00066 * p * (t - mid) * (1.0 + 0.00115 * mid);
    (f > e ? high : low) = mid;
  }
  return 0.5 * (low + high);
}

TEST(SnowFormulas, WetBulbAgreesWithABisectionOfThePsychrometricEquation) {
  // 9 temperatures × 6 humidities × 3 elevations give 162 cases, each checked to within 0.05 K
  // against the bisection.
  for (const double t : {0.1, 0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 30.0})
    for (const double humidity : {0.1, 0.2, 0.5, 0.7, 0.9, 1.0})
      for (const double elevation : {0.0, 1500.0, 3000.0}) {
        SCOPED_TRACE(testing::Message() << t << " °C, " << humidity << ", " << elevation << " m");
        // The vapour pressure is the given fraction of saturation at the air temperature, so
        // humidity 1.0 puts the wet bulb at the dry bulb.
        const double e = EnergyBalanceVapourPressure(t) * humidity;
        const double p = AirPressure(elevation);
        EXPECT_NEAR(WetBulbTemperature(t, e, p), ReferenceWetBulb(t, e, p), 0.05);
      }
  EXPECT_NEAR(AirPressure(0.0), 1013.25, 1e-9);
}

// Shared weather for the energy balance tests. The tests overwrite radiation, wind and humidity
// where a case needs them.
CellForcing EnergyForcing(double humidity, double precipitation = 0.0) {
  CellForcing f;
  f.Precipitation = precipitation;
  f.Wind = 3.0;
  f.Humidity = humidity;
  f.Cloudiness = 0.4;
  f.Radiation = 2000.0; // Wh/m2 in the day
  f.Albedo = 0.7;
  f.Elevation = 800.0;
  return f;
}

TEST(SnowEnergyBalance, ColdSurfaceTemperatureClosesTheBalance) {
  const SnowParameters p = Parameters(5);
  int converged = 0;
  // 5 temperatures × 3 humidities × 3 radiations give 45 cases. At least 11 of them must end
  // inside the bounds and be checked there.
  for (const double temperature : {-15.0, -8.0, -3.0, -1.0, -0.2})
    for (const double humidity : {0.3, 0.6, 0.95})
      for (const double radiation : {0.0, 1500.0, 6000.0}) {
        SCOPED_TRACE(testing::Message()
                     << temperature << " °C, h " << humidity << ", R " << radiation);
        CellForcing f = EnergyForcing(humidity);
        f.Radiation = radiation;
        PrecipitationSplit split;
        PackState pack = Pack(80.0);
        AdvancePackPart(p, Daily(), f, temperature, 1.0, false, split, pack);
        const double surface = pack.SurfaceTemperature;
        const double air = temperature + kZeroCelsius;
        // The surface temperature is in kelvin. It must be positive, no warmer than 0 °C and at
        // most 13 K below the air.
        ASSERT_GT(surface, 0.0);
        EXPECT_LE(surface, kZeroCelsius);
        EXPECT_GE(surface, air - 13.0);
        // Where no bound was applied, the iteration stopped at a root.
        if (surface < kZeroCelsius && surface > air - 13.0) {
          EXPECT_LE(std::fabs(SurfaceEnergyBalance(p, Daily(), f, split, temperature, surface)),
                    0.25);
          ++converged;
        }
      }
  EXPECT_GT(converged, 10);
}

TEST(SnowEnergyBalance, DryAirRemovesMassColdAndWarm) {
  for (const double temperature : {-6.0, 2.0}) {
    SCOPED_TRACE(temperature);
    const SnowParameters p = Parameters(5);
    // At 10 % humidity the pack loses mass both below and above 0 °C. The loss is expected to
    // match the reported evaporation exactly.
    CellForcing f = EnergyForcing(0.1);
    f.Radiation = 0.0;
    PrecipitationSplit split;
    PackState pack = Pack(30.0);
    AdvancePackPart(p, Daily(), f, temperature, 1.0, false, split, pack);
    EXPECT_LT(pack.Solid + pack.Liquid, 30.0);
    EXPECT_GT(pack.Evaporation, 0.0);
    EXPECT_NEAR(30.0 - pack.Solid - pack.Liquid, pack.Evaporation, 1e-12);
  }
  // Moist cold air condenses on the pack: it gains mass.
  const SnowParameters p = Parameters(5);
  // Saturated air at -2 °C gives negative evaporation, and the pack gains exactly that amount.
  CellForcing moist = EnergyForcing(1.0);
  PrecipitationSplit split;
  PackState pack = Pack(30.0);
  AdvancePackPart(p, Daily(), moist, -2.0, 1.0, false, split, pack);
  EXPECT_LT(pack.Evaporation, 0.0);
  EXPECT_NEAR(pack.Solid + pack.Liquid - 30.0, -pack.Evaporation, 1e-12);
}

TEST(SnowEnergyBalance, SublimationNeverTakesMoreThanThePack) {
  const SnowParameters p = Parameters(5);
  CellForcing f = EnergyForcing(0.0);
  f.Wind = 40.0;
  PrecipitationSplit split;
  // A pack of 0.001 mm under dry air and a 40 m/s wind can lose at most what it holds. Once it is
  // empty, both temperatures are reported as NoData.
  PackState pack = Pack(0.001);
  AdvancePackPart(p, Daily(), f, -5.0, 1.0, false, split, pack);
  EXPECT_EQ(pack.Solid + pack.Liquid, 0.0);
  EXPECT_NEAR(pack.Evaporation, 0.001, 1e-15);
  EXPECT_EQ(pack.SurfaceTemperature, p.NoData);
  EXPECT_EQ(pack.SnowTemperature, p.NoData);
}

TEST(SnowEnergyBalance, WarmStepInTwoPartsEqualsTheUnsplitStep) {
  for (const double humidity : {0.9, 0.5}) { // melt with a wet bulb above 0, sublimation below
    SCOPED_TRACE(humidity);
    const SnowParameters p = Parameters(5);
    CellForcing start = EnergyForcing(humidity);
    start.Radiation = 6000.0;
    CellForcing one = start, two = start;
    PrecipitationSplit split;
    PackState whole = Pack(100.0), parted = Pack(100.0);
    const std::vector<StepPart> unsplit{{3.0, 1.0}};
    // Parts of 0.4 and 0.6 at the same temperature cover the whole day. Solid, liquid, outflow and
    // evaporation are expected to match the unsplit step to within 1e-12.
    const std::vector<StepPart> halves{{3.0, 0.4}, {3.0, 0.6}};
    const CellWaterResult a = AdvanceCellWater(p, Daily(), one, unsplit, split, whole);
    const CellWaterResult b = AdvanceCellWater(p, Daily(), two, halves, split, parted);
    EXPECT_NEAR(parted.Solid, whole.Solid, 1e-12);
    EXPECT_NEAR(parted.Liquid, whole.Liquid, 1e-12);
    EXPECT_NEAR(b.Outflow, a.Outflow, 1e-12);
    EXPECT_NEAR(parted.Evaporation, whole.Evaporation, 1e-12);
    EXPECT_LT(whole.Solid, 100.0); // the step did melt or sublimate
  }
}

TEST(SnowEnergyBalance, LiquidWaterOrAMeasuredSurfaceStopsTheIteration) {
  const SnowParameters p = Parameters(5);
  CellForcing f = EnergyForcing(0.6);
  PrecipitationSplit split;
  PackState wet = Pack(40.0, 2.0);
  // With 2 mm of liquid in the pack, the surface is pinned to 0 °C in kelvin even at -5 °C air.
  AdvancePackPart(p, Daily(), f, -5.0, 1.0, false, split, wet);
  EXPECT_EQ(wet.SurfaceTemperature, kZeroCelsius);

  f.HasMeasuredSurfaceTemperature = true;
  f.MeasuredSurfaceTemperature = -7.0; // °C below 100
  PackState measured = Pack(40.0);
  AdvancePackPart(p, Daily(), f, -5.0, 1.0, false, split, measured);
  // The measured value is given in °C and is taken as the surface temperature after adding
  // kZeroCelsius.
  EXPECT_DOUBLE_EQ(measured.SurfaceTemperature, kZeroCelsius - 7.0);
}

// Random weather over 60 steps: what came in stays, leaves or goes to the air.
TEST(SnowCellWater, MassClosesOverLongRandomRuns) {
  // The fixed seed makes every run draw the same weather.
  std::mt19937 random(20120114);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // 6 methods × 2 step lengths × 20 cells × 60 steps. The residual, non-negative stores and the
  // liquid holding limit are checked after every step.
  for (const int method : {1, 2, 3, 5, 9, 10})
    for (const double minutes : {1440.0, 720.0}) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", " << minutes << " min");
      const SnowParameters p = Parameters(method);
      // The 1.2 multiplies the melt on every step.
      const StepConstants step{minutes, 1440.0 / minutes, 1.2};
      for (int cell = 0; cell < 20; ++cell) {
        PackState pack = Pack(60.0 * unit(random), 2.0 * unit(random));
        for (int n = 0; n < 60; ++n) {
          CellForcing f = EnergyForcing(0.2 + 0.8 * unit(random),
                                        unit(random) < 0.5 ? 0.0 : 20.0 * unit(random));
          f.Radiation = 4000.0 * unit(random);
          f.Wind = 6.0 * unit(random);
          // The DI lies in -0.8..0.8, so snowfall is scaled by 0.2 up to 1.8.
          f.DepositionIndex = 1.6 * unit(random) - 0.8;
          const double day = 16.0 * unit(random) - 8.0;
          const double night = day - 4.0 * unit(random);
          std::vector<StepPart> parts{{day, 1.0}};
          // Whole-day steps are split into a cooler night part of 0.45 and a day part of 0.55.
          // 12-hour steps keep the single day part.
          if (minutes > 720.0)
            parts = {{night, 0.45}, {day, 0.55}};
          PrecipitationSplit split;
          const CellWaterResult r = AdvanceCellWater(p, step, f, parts, split, pack);
          ASSERT_NEAR(r.Balance.Residual(), 0.0, 1e-9) << "step " << n;
          ASSERT_GE(pack.Solid, 0.0);
          ASSERT_GE(pack.Liquid, 0.0);
          // The liquid store may never exceed CWH × solid, apart from rounding.
          ASSERT_LE(pack.Liquid, p.CWH * pack.Solid + 1e-12);
          pack.Evaporation = 0.0; // the next step reports afresh
        }
      }
    }
}

} // namespace
} // namespace tavro::snow
