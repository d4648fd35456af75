// The retention lookups without a search against the bisection they replace:
// for soils of every texture, soils whose tables do not fall (refused by the
// reader, built here directly) and tables never built, every lookup equals
// the bisection's lookup bit for bit over dense sweeps of the water content
// and the suction, the table values and their neighbours, values outside the
// tables, signed zeros, infinities and NaN; and the walk ends on the
// bisection's interval from every start and every hint.
#include "tables/retention_bracket.h"
#include "tables/soil_class.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr int kN = soil_class::RetentionSteps;
using Table = soil_class::RetentionArray;

// ---------------------------------------------------------------- reference
// The bisection lookups as they were before the index.

int ReferenceFallingBracket(const Table &v, double x) {
  int lo = 1;
  int hi = kN;
  int mid = (hi - 1) / 2 + 1;
  while (lo <= hi) {
    if (x >= v[mid])
      hi = mid - 1;
    else
      lo = mid + 1;
    mid = lo + (hi - lo) / 2;
  }
  return std::clamp(hi, 1, kN - 1);
}

int ReferenceRisingBracket(const Table &s, double h) {
  int lo = 1;
  int hi = kN;
  int mid = (hi - 1) / 2 + 1;
  while (lo <= hi) {
    if (h <= s[mid])
      hi = mid - 1;
    else
      lo = mid + 1;
    mid = lo + (hi - lo) / 2;
  }
  return std::clamp(hi, 0, kN - 1);
}

double ReferenceSuction(const soil_class &soil, int layer, double theta) {
  const Table &v = soil.Retention(layer).ThetaAtSuction;
  const Table &s = soil_class::SuctionSteps;
  if (theta <= v[kN])
    return s[kN];
  if (theta >= v[1])
    return 0.0;
  const int i = ReferenceFallingBracket(v, theta);
  const double f = (theta - v[i + 1]) / (v[i] - v[i + 1]);
  return f * s[i] + (1 - f) * s[i + 1];
}

double ReferenceKrel(const soil_class &soil, int layer, double theta1, double theta2) {
  const auto &table = soil.Retention(layer);
  const Table &v = table.ThetaForKrel;
  const double x = theta2 < theta1 ? theta2 : theta1;
  if (x < v[kN])
    return table.KrelAtSuction[kN];
  if (x >= v[1])
    return 1.0;
  const int i = ReferenceFallingBracket(v, x);
  const double f = (x - v[i + 1]) / (v[i] - v[i + 1]);
  return f * table.KrelAtSuction[i] + (1 - f) * table.KrelAtSuction[i + 1];
}

double ReferenceTheta(const soil_class &soil, int layer, double h) {
  const Table &theta = soil.Retention(layer).ThetaAtSuction;
  const Table &s = soil_class::SuctionSteps;
  if (h >= s[kN])
    return theta[kN];
  const int i = ReferenceRisingBracket(s, h);
  const double d = s[i + 1] - s[i];
  if (d < 0.001)
    return theta[i];
  const double f = (h - s[i]) / d;
  return f * theta[i + 1] + (1 - f) * theta[i];
}

// ---------------------------------------------------------------- soils

struct Texture {
  const char *name;
  double thetaRes, thetaSat, alpha, n;
  bool falls = true; // the tables fall monotonically
};

// Valid soils from sand to clay and extreme curves; the last four build
// tables that rise or hold NaN (the reader refuses their parameters).
const Texture kTextures[] = {
    {"sand", 0.045, 0.43, 14.5, 2.68},
    {"loam", 0.078, 0.43, 3.6, 1.56},
    {"silt loam", 0.067, 0.45, 2.0, 1.41},
    {"silty clay", 0.07, 0.36, 0.5, 1.09},
    {"clay", 0.068, 0.38, 0.8, 1.09},
    {"steep", 0.01, 0.5, 0.3, 4.0},
    {"nearly flat", 0.0, 0.6, 50.0, 1.02},
    {"drains at once", 0.05, 0.4, 1e6, 3.0}, // the dry end all theta_res
    {"never drains", 0.05, 0.4, 1e-12, 1.5}, // the wet end all theta_sat
    {"theta_res above theta_sat", 0.4, 0.3, 3.6, 1.56, false},
    {"n below 1", 0.078, 0.43, 3.6, 0.8, false},
    {"negative alpha", 0.078, 0.43, -3.6, 1.56, false},
    {"NaN theta_sat", 0.078, std::numeric_limits<double>::quiet_NaN(), 3.6, 1.56, false},
};

soil_class MakeSoil(const Texture &t) {
  soil_class soil(1);
  soil.ResizeLayers(1);
  for (int i = 0; i <= 1; ++i) {
    soil.theta_sat[i] = t.thetaSat;
    soil.theta_res[i] = t.thetaRes;
    soil.alpha[i] = t.alpha;
    soil.Par_n[i] = t.n;
    soil.Par_m[i] = 1.0 - 1.0 / t.n;
    soil.Par_tau[i] = 0.5;
  }
  soil.MakeRetentionTables(1); // layer 0 stays a table never built
  return soil;
}

// ---------------------------------------------------------------- inputs

void AddSpecials(std::vector<double> &x) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double value : {0.0, -0.0, inf, -inf, nan, -nan, std::numeric_limits<double>::denorm_min(),
                       std::numeric_limits<double>::min(), -1.0, 1.0, 2.0, 1e300, -1e300})
    x.push_back(value);
}

// Each value with its neighbours and the midpoints to the next value.
void AddAround(std::vector<double> &x, const Table &values) {
  for (int i = 0; i <= kN; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    x.push_back(v);
    x.push_back(std::nextafter(v, -std::numeric_limits<double>::infinity()));
    x.push_back(std::nextafter(v, std::numeric_limits<double>::infinity()));
    if (i < kN)
      x.push_back(0.5 * (v + values[static_cast<std::size_t>(i) + 1]));
  }
}

// A uniform sweep over [from, to] and distances from 1e-18 to 1 on both
// sides of each end, in steps of a few per cent.
void AddSweep(std::vector<double> &x, double from, double to, int count) {
  for (int i = 0; i <= count; ++i)
    x.push_back(from + (to - from) * i / count);
  for (double d = 1e-18; d < 1.0; d *= 1.07)
    for (double end : {from, to}) {
      x.push_back(end + d);
      x.push_back(end - d);
    }
}

std::vector<double> WaterContents(const soil_class &soil, int layer) {
  const auto &table = soil.Retention(layer);
  std::vector<double> x;
  AddSpecials(x);
  AddAround(x, table.ThetaAtSuction);
  AddAround(x, table.ThetaForKrel);
  const double top = table.ThetaAtSuction[1];
  const double bottom = table.ThetaAtSuction[kN];
  if (std::isfinite(top) && std::isfinite(bottom))
    AddSweep(x, std::min(top, bottom) - 0.05, std::max(top, bottom) + 0.05, 20000);
  return x;
}

std::vector<double> Suctions() {
  std::vector<double> h;
  AddSpecials(h);
  AddAround(h, soil_class::SuctionSteps);
  AddSweep(h, -1.0, 200.0, 20000);
  for (double d = 1e-12; d < 1e3; d *= 1.01)
    h.push_back(d);
  return h;
}

// Equal bit for bit. Where a NaN of the table meets a NaN of the input, which
// of the two the result carries is the compiler's choice of operand order,
// not the source's: there any NaN is the same result.
bool Same(double value, double expected, const soil_class &soil, int layer) {
  if (std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(expected))
    return true;
  const auto &table = soil.Retention(layer);
  const auto holdsNaN = [](const Table &t) {
    return std::any_of(t.begin(), t.end(), [](double v) { return std::isnan(v); });
  };
  return std::isnan(value) && std::isnan(expected) &&
         (holdsNaN(table.ThetaAtSuction) || holdsNaN(table.KrelAtSuction));
}

// ---------------------------------------------------------------- tests

TEST(RetentionBracket, LookupsEqualTheBisectionBitForBit) {
  const std::vector<double> h = Suctions();
  for (const Texture &texture : kTextures) {
    const soil_class soil = MakeSoil(texture);
    for (int layer = 0; layer <= 1; ++layer) {
      SCOPED_TRACE(std::string(texture.name) + ", layer " + std::to_string(layer));
      const std::vector<double> theta = WaterContents(soil, layer);
      int mismatches = 0;
      int bracket = 0; // carried along the sweep, as the flux limiting does
      for (double t : theta) {
        const double expected = ReferenceSuction(soil, layer, t);
        mismatches += !Same(soil.GetSuction(layer, t), expected, soil, layer);
        mismatches += !Same(soil.GetSuction(layer, t, bracket), expected, soil, layer);
        for (double other : {t, t + 1e-3, t - 1e-9, 0.2, std::numeric_limits<double>::quiet_NaN()})
          for (const auto &[a, b] : {std::pair{t, other}, std::pair{other, t}})
            mismatches +=
                !Same(soil.GetKrel(layer, a, b), ReferenceKrel(soil, layer, a, b), soil, layer);
      }
      for (double s : h)
        mismatches += !Same(soil.GetTheta(layer, s), ReferenceTheta(soil, layer, s), soil, layer);
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(RetentionBracket, AnyHintGivesTheSameSuction) {
  const int hints[] = {INT_MIN, -1, 0, 1, 2, 14, 15, 28, 29, 30, 31, INT_MAX};
  for (const Texture &texture : kTextures) {
    SCOPED_TRACE(texture.name);
    const soil_class soil = MakeSoil(texture);
    int mismatches = 0;
    for (double t : WaterContents(soil, 1)) {
      const double expected = ReferenceSuction(soil, 1, t);
      for (int hint : hints) {
        int bracket = hint;
        mismatches += !Same(soil.GetSuction(1, t, bracket), expected, soil, 1);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// The walks themselves, from every start, against the bisection over the
// tables of the valid soils (which fall monotonically) and the suction steps.
TEST(RetentionBracket, WalksEndOnTheBisectionsIntervalFromEveryStart) {
  for (const Texture &texture : kTextures) {
    const soil_class soil = MakeSoil(texture);
    const Table &v = soil.Retention(1).ThetaAtSuction;
    if (!retention_bracket::FallsMonotonically(v))
      continue;
    SCOPED_TRACE(texture.name);
    retention_bracket::FallingGuess guess;
    guess.Build(v);
    int mismatches = 0;
    for (double t : WaterContents(soil, 1)) {
      const int expected = ReferenceFallingBracket(v, t);
      for (int start = 1; start < kN; ++start) {
        mismatches += retention_bracket::WalkFalling(v, t, start) != expected;
        mismatches += retention_bracket::FallingNear(v, t, start, guess) != expected;
      }
      const int first = guess.Start(t);
      mismatches += first < 1 || first >= kN;
    }
    EXPECT_EQ(mismatches, 0);
  }
  int mismatches = 0;
  for (double h : Suctions())
    for (int start = 0; start < kN; ++start)
      mismatches += retention_bracket::WalkRising(soil_class::SuctionSteps, h, start) !=
                    ReferenceRisingBracket(soil_class::SuctionSteps, h);
  EXPECT_EQ(mismatches, 0);
}

// The tables of the valid soils fall monotonically and take the walk; the
// others keep the bisection.
TEST(RetentionBracket, TablesOfValidSoilsFall) {
  for (const Texture &texture : kTextures) {
    const auto &table = MakeSoil(texture).Retention(1);
    EXPECT_EQ(retention_bracket::FallsMonotonically(table.ThetaAtSuction), texture.falls)
        << texture.name;
    EXPECT_EQ(retention_bracket::FallsMonotonically(table.ThetaForKrel), texture.falls)
        << texture.name;
  }
}

// Where the table falls, the suction never rises with the water content by
// more than 1e-12 m, over a dense sweep and between neighbouring doubles.
TEST(RetentionBracket, SuctionFallsWhereTheTableFalls) {
  for (const Texture &texture : kTextures) {
    const soil_class soil = MakeSoil(texture);
    EXPECT_EQ(soil.SuctionFalls(1), texture.falls) << texture.name;
    if (!texture.falls)
      continue;
    const auto &v = soil.Retention(1).ThetaAtSuction;
    const double from = v[soil_class::RetentionSteps] - 0.01;
    const double to = v[1] + 0.01;
    constexpr int kPoints = 200000;
    int rises = 0;
    double previous = soil.GetSuction(1, from);
    for (int i = 1; i <= kPoints; ++i) {
      const double theta = from + (to - from) * i / kPoints;
      const double suction = soil.GetSuction(1, theta);
      const double next = soil.GetSuction(1, std::nextafter(theta, 1.0));
      rises += suction > previous + 1e-12 || next > suction + 1e-12;
      previous = suction;
    }
    EXPECT_EQ(rises, 0) << texture.name;
  }
}

} // namespace
} // namespace tavro
