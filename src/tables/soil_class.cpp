// Retention, conductivity and freezing tables of a soil type and the lookups
// in them. The curves are evaluated only here while the tables are built;
// every lookup finds its interval of the 30 suction steps from a small index
// (retention_bracket.h) or indexes the freezing table directly, with one
// linear interpolation.
#include "tables/soil_class.h"

#include "tables/van_genuchten.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tavro {
namespace {

// Local aliases of the class constants, so that the table code below reads the same numbers as
// retention_bracket.h: 30 suction steps, 1000 freezing steps.
constexpr int kSteps = soil_class::RetentionSteps;
constexpr int kFreezingSteps = soil_class::FreezingSteps;

// Starting intervals of a suction in the suction steps.
static_assert(retention_bracket::RisingGuess::Covers(soil_class::SuctionSteps));
// Built at compile time from the fixed suction steps, with its first key one octave below
// SuctionSteps[2]; the static_assert above checks that its 96 keys reach the key of the last
// suction, 150 m, so the clamp in Start only catches suctions beyond the table.
constexpr retention_bracket::RisingGuess kSuctionGuess(soil_class::SuctionSteps);

// Number of layers 1..n the per-layer spans can serve: a caller that hands
// too short arrays is a programming error, caught by the assertion in debug
// builds and kept inside the arrays in release builds.
int ServedLayers(int layerCount, std::size_t smallestSpan) {
  // Example: LayerCount 5 with a shortest span of 4 elements fails here in debug builds and serves
  // layers 1..3 in release builds, so no loop reads past index 3.
  assert(smallestSpan >= static_cast<std::size_t>(layerCount) + 1);
  return std::min<long long>(layerCount, static_cast<long long>(smallestSpan) - 1);
}

} // namespace

// Each layer L owns index L of every array and the slice L*(FreezingSteps + 1) of the flat curve
// vectors; layerCount 3 gives 4 elements per array and 4 * 1001 curve values.
void soil_class::ResizeLayers(int layerCount) {
  LayerCount = layerCount;
  const auto size = static_cast<std::size_t>(layerCount) + 1;
  for (auto *array : {&ksat, &thickness, &theta_sat, &theta_res, &Par_n, &Par_m, &alpha, &Par_tau,
                      &k_recession, &DryHeatCapacity, &DryDensity, &DryThermalConduct})
    array->assign(size, 0.0);
  Retention_.assign(size, RetentionTable{});
  Brackets_.assign(size, LayerBrackets{});
  const std::size_t curveSize = size * (FreezingSteps + 1);
  UnfrozenFraction_.assign(curveSize, 0.0);
  UnfrozenSlope_.assign(curveSize, 0.0);
  FreezingShift_.assign(curveSize, 0.0);
}

void soil_class::MakeRetentionTables(int layer) {
  RetentionTable &table = Retention_[layer];
  const double thetaSat = theta_sat[layer];
  const double thetaRes = theta_res[layer];
  const double a = alpha[layer];
  const double n = Par_n[layer];
  const double m = Par_m[layer];
  const double tau = Par_tau[layer];

  // The ends are pinned to the saturated and residual contents; the loop below fills indices
  // 1..kSteps - 1 from the van Genuchten curve at each suction step.
  table.ThetaAtSuction[0] = table.ThetaForKrel[0] = table.ThetaForKrel[1] = thetaSat;
  table.ThetaAtSuction[kSteps] = table.ThetaForKrel[kSteps] = thetaRes;
  table.KrelAtSuction[0] = 1.0; // never read
  for (int i = 1; i < kSteps; ++i) {
    const double se = van_genuchten::EffectiveSaturation(SuctionSteps[i], a, n, m);
    table.ThetaAtSuction[i] = table.ThetaForKrel[i] = thetaRes + (thetaSat - thetaRes) * se;
    table.KrelAtSuction[i] = van_genuchten::MualemRelativeConductivity(se, m, tau);
  }
  table.KrelAtSuction[kSteps] = 0.0;

  // The index and the two walk flags read the finished tables, so they must follow the loop; the
  // single index built on ThetaAtSuction also supplies the starts for the ThetaForKrel walks in
  // GetKrel.
  LayerBrackets &brackets = Brackets_[layer];
  brackets.guess.Build(table.ThetaAtSuction);
  brackets.suctionWalks = retention_bracket::FallsMonotonically(table.ThetaAtSuction);
  brackets.krelWalks = retention_bracket::FallsMonotonically(table.ThetaForKrel);
}

void soil_class::MakeFreezingCurve(int layer, double x) {
  const std::size_t base = static_cast<std::size_t>(layer) * (FreezingSteps + 1);
  double *fraction = UnfrozenFraction_.data() + base;
  double *slope = UnfrozenSlope_.data() + base;
  double *shift = FreezingShift_.data() + base;
  const double a = alpha[layer];
  const double n = Par_n[layer];
  const double m = Par_m[layer];
  const double tMin = FreezingMinTemperature;
  // Temperatures are negative: with the default tMin of -10, dT is -0.01 and step i lies at -0.01
  // * i degC.
  const double dT = tMin / kFreezingSteps;

  fraction[0] = 1.0;
  slope[0] = 0.0;
  double slopeMax = 0.0;
  double tPeak = 0.0;
  for (int i = 1; i <= kFreezingSteps; ++i) {
    const double T = i * dT;
    fraction[i] = van_genuchten::UnfrozenFraction(T, x, a, n, m);
    slope[i] = van_genuchten::UnfrozenFractionSlope(T, x, a, n, m);
    // The strict comparison keeps the warmest temperature of an equal maximum as tPeak.
    if (slope[i] > slopeMax) {
      slopeMax = slope[i];
      tPeak = T;
    }
  }

  // A curve without any slope (no freezing-point depression) needs no shift.
  if (!(slopeMax > 0.0)) {
    std::fill(shift, shift + kFreezingSteps + 1, 0.0);
    return;
  }

  // These give c1 = 1.3, c2 = 0.15 and c3 = 0.3, so the middle branch below meets 0 at tY = tPeak
  // and tY - 1.15 * tPeak at tY = 1.3 * tPeak.
  const double c1 = 1.15 + 0.15;
  const double c2 = 1.15 - 1;
  const double c3 = c1 - 1;
  for (int i = 0; i <= kFreezingSteps; ++i) {
    const double y = (1.0 / kFreezingSteps) * i * slopeMax;
    // Temperature on the cold side of the peak where the slope falls to y.
    double tY = tMin;
    if (slope[kFreezingSteps] < y) {
      // Walks from the cold end towards the peak to the first step whose slope reaches y, then
      // places tY linearly between steps j and j + 1; a slope equal to y at j gives f = 1 and tY =
      // j * dT.
      int j = kFreezingSteps - 1;
      while (j > 0 && slope[j] < y)
        --j;
      const double span = slope[j] - slope[j + 1];
      const double f = span != 0.0 ? (y - slope[j + 1]) / span : 1.0;
      tY = dT * (j * f + (j + 1) * (1 - f));
    }
    // Example with tPeak = -1: tY = -1.2 gives -1.2 - (-1) * 1.1 = -0.1, and tY = -1.5 gives -1.5
    // + 1.15 = -0.35.
    if (tY >= tPeak)
      shift[i] = 0.0;
    else if (tY < c1 * tPeak)
      shift[i] = tY - 1.15 * tPeak;
    else
      shift[i] = tY - tPeak * (1 + (tY - tPeak) * c2 / (tPeak * c3));
  }
}

double soil_class::GetTheta(int layer, double h) const {
  const RetentionArray &theta = Retention_[layer].ThetaAtSuction;
  if (h >= SuctionSteps[kSteps])
    return theta[kSteps];
  // Suctions at or below 0 start and stay at interval 0, whose zero width returns theta[0].
  const int i = retention_bracket::WalkRising(SuctionSteps, h, kSuctionGuess.Start(h));
  const double d = SuctionSteps[i + 1] - SuctionSteps[i];
  // Steps closer than 1 mm near saturation are not resolved.
  if (d < 0.001)
    return theta[i];
  const double f = (h - SuctionSteps[i]) / d;
  return f * theta[i + 1] + (1 - f) * theta[i];
}

double soil_class::TemperatureShift(int layer, double theta) const {
  const double *shift =
      FreezingShift_.data() + static_cast<std::size_t>(layer) * (FreezingSteps + 1);
  // Maps the content from theta_res..theta_sat onto 0..FreezingSteps; halfway gives c = 500, k =
  // 500, p = 0.
  const double c =
      (theta - theta_res[layer]) / (theta_sat[layer] - theta_res[layer]) * kFreezingSteps;
  // Truncation towards zero: -1 < c < 0 extrapolates from elements 0 and 1.
  if (!(c > -1.0))
    return std::fabs(shift[0]);
  if (c >= kFreezingSteps)
    return std::fabs(shift[kFreezingSteps]);
  const int k = static_cast<int>(c);
  const double p = c - k;
  return std::fabs(shift[k + 1] * p + shift[k] * (1 - p));
}

double soil_class::InterpolateCurve(const std::vector<double> &curve, int layer,
                                    double shiftedT) const {
  const double *values = curve.data() + static_cast<std::size_t>(layer) * (FreezingSteps + 1);
  // Both temperatures are negative, so a is positive: shiftedT -2.345 with tMin -10 gives a =
  // 234.5, j = 234, p = 0.5; a at or above 1000 uses the last interval with p of 1 or more, and a
  // at or below 0 uses the first.
  const double a = shiftedT * kFreezingSteps / FreezingMinTemperature;
  // Inside the curve a lies in (0, N); the clamp keeps other values in bounds.
  const double truncated = std::trunc(a);
  const int j = truncated >= kFreezingSteps ? kFreezingSteps - 1
                : truncated > 0.0           ? static_cast<int>(truncated)
                                            : 0;
  const double p = a - j;
  return values[j] * (1 - p) + values[j + 1] * p;
}

void soil_class::GetUnfrozenWaterFraction(std::span<double> fraction, std::span<const double> T,
                                          std::span<const double> theta) const {
  if (T.empty())
    return;
  const int layers = ServedLayers(LayerCount, std::min({fraction.size(), T.size(), theta.size()}));
  const double tMin = FreezingMinTemperature;
  for (int i = 1; i <= layers; ++i) {
    // The warm test comes first, so a tMin above 0 still gives liquid water above 0 degC.
    if (T[i] > 0.0) {
      fraction[i] = 1.0;
      continue;
    }
    if (T[i] <= tMin) {
      fraction[i] = 0.0;
      continue;
    }
    // The shift is taken as a magnitude and raises the temperature towards 0; a result at or above
    // 0 counts as fully liquid.
    const double shifted = T[i] + TemperatureShift(i, theta[i]);
    fraction[i] = shifted >= 0.0 ? 1.0 : InterpolateCurve(UnfrozenFraction_, i, shifted);
  }
}

void soil_class::GetUnfrozenWaterSlope(std::span<double> slope, std::span<const double> T,
                                       std::span<const double> theta) const {
  if (T.empty())
    return;
  const int layers = ServedLayers(LayerCount, std::min({slope.size(), T.size(), theta.size()}));
  const double tMin = FreezingMinTemperature;
  for (int i = 1; i <= layers; ++i) {
    // Unlike the fraction, a temperature exactly at tMin still goes through the curve.
    if (T[i] > 0.0 || T[i] < tMin) {
      slope[i] = 0.0;
      continue;
    }
    const double shifted = T[i] + TemperatureShift(i, theta[i]);
    slope[i] = shifted >= 0.0 ? 0.0 : InterpolateCurve(UnfrozenSlope_, i, shifted);
  }
}

void soil_class::GetHeatCapacity(std::span<const double> T, std::span<double> result,
                                 std::span<const double> fraction, std::span<const double> extra,
                                 std::span<const double> theta, double rho, double c_liquid,
                                 double c_ice0, double c_ice20) const {
  const int layers =
      ServedLayers(LayerCount, std::min({T.size(), result.size(), fraction.size(), extra.size(),
                                         theta.size(), DryDensity.size(), DryHeatCapacity.size()}));
  for (int i = 1; i <= layers; ++i) {
    double cIce = 0.0;
    // Example: T = -5 gives 0.75 * c_ice0 + 0.25 * c_ice20.
    if (T[i] >= 0.0)
      cIce = c_ice0;
    else if (T[i] < -20.0)
      cIce = c_ice20;
    else
      cIce = (T[i] / 20 + 1) * c_ice0 + (T[i] / -20) * c_ice20;
    // The water volume theta * rho carries the liquid and ice capacities weighted by the liquid
    // share, and the dry soil adds density times its heat capacity.
    result[i] = theta[i] * rho * (fraction[i] * c_liquid + (1 - fraction[i]) * cIce) +
                DryDensity[i] * DryHeatCapacity[i] + extra[i];
  }
}

} // namespace tavro
