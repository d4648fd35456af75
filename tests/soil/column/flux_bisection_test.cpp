// The flux limiting with the soil table's look-ups against the limiting as
// it was before its look-ups carried their table intervals: over many random
// columns of a loam and a sandy loam, both give the same flux and interflow
// bit for bit, whether the flux is kept, the bisection converges or it runs
// through all its passes, and change nothing else in the state. Limiting
// every boundary of a column from the top, each handing its last suction to
// the next, gives the same for eight soils of three layer thicknesses, and so
// do the fluxes of a whole iteration, whose boundaries also share the
// relative conductivity of their common layer.
#include "soil/column/flux_bisection.h"
#include "soil/column/soil_column_parameters.h"
#include "soil/column/soil_hydraulics.h"
#include "soil/column/vertical_fluxes.h"
#include "support/soil_water_inputs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

namespace tavro {
namespace {

constexpr double kDt = 3600.0;
constexpr int kLayers = 6;

// The limiting as it was, with the number of passes it took (0: the flux
// was kept) and whether it converged.
struct ReferenceResult {
  double flux;
  int passes;
  bool converged;
};

ReferenceResult ReferenceLimitFlux(const SoilTableHydraulics &soil, const ColumnGeometry &geometry,
                                   ColumnState &state, int k, double dt) {
  const auto u = static_cast<std::size_t>(k);
  const auto l = u + 1;
  const double a = state.theta_old[u];
  const double b = state.theta_old[l];
  const double ft = state.flux[u - 1];
  const double fb = state.flux[l];
  const double hk = state.head[u];
  const double hk1 = state.head[l];
  const double upperThickness = state.z_bottom[u - 1] - state.z_bottom[u];
  const double lowerThickness = state.z_bottom[u] - state.z_bottom[l];
  const double centreUpper = LayerCentre(state, k);
  const double centreLower = LayerCentre(state, k + 1);
  double &interflow = state.interflow_out[u];
  double fm = state.flux[u];

  auto upper = [&](double f) { return a + (f - interflow - ft) * dt / upperThickness; };
  auto lower = [&](double f) {
    return b + (fb - state.interflow_out[l] - f) * dt / lowerThickness;
  };
  double wu = upper(fm);
  if (fm > 0.0 && wu > geometry.theta_s[u]) {
    const double r = std::fabs((geometry.theta_s[u] - a) * geometry.dz[u] / dt) / fm;
    fm = r < 1.0 ? r * fm : 0.0;
    wu = upper(fm);
  }
  double hu = centreUpper - soil.Suction(k, wu);
  double hl = centreLower - soil.Suction(k + 1, lower(fm));
  auto reversed = [&] { return (hk > hk1 && hl > hu + 0.001) || (hk < hk1 && hl < hu - 0.001); };
  if (!reversed())
    return {fm, 0, false};

  const double fm0 = fm;
  const double i0 = interflow;
  double step = 0.5;
  double sign = -1.0;
  for (int pass = 0; pass < 51; ++pass) {
    fm += sign * step * fm0;
    interflow += sign * step * i0;
    hu = centreUpper - soil.Suction(k, upper(fm));
    hl = centreLower - soil.Suction(k + 1, lower(fm));
    if (reversed())
      sign = -1.0;
    else if (std::fabs(hl - hu) <= 0.001)
      return {fm, pass + 1, true};
    else
      sign = 1.0;
    step *= 0.5;
  }
  return {fm, 51, false};
}

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Every array of the state that the limiting reads or writes, element by element.
bool SameState(const ColumnState &a, const ColumnState &b) {
  for (const auto member : {&ColumnState::theta_old, &ColumnState::flux, &ColumnState::head,
                            &ColumnState::z_bottom, &ColumnState::interflow_out})
    for (std::size_t i = 0; i < (a.*member).size(); ++i)
      if (Bits((a.*member)[i]) != Bits((b.*member)[i]))
        return false;
  return true;
}

// Random columns of kLayers layers of a soil, with the heads, interflows and
// fluxes that take the limiting down each of its ways.
class RandomColumns {
public:
  RandomColumns(const SoilTableHydraulics &soil, const ColumnGeometry &geometry, std::uint64_t seed)
      : soil_(soil), geometry_(geometry), random_(seed) {}

  double Uniform(double from, double to) {
    return from + (to - from) * std::generate_canonical<double, 53>(random_);
  }

  ColumnState Next() {
    ColumnState state(kLayers);
    for (int k = 1; k <= kLayers; ++k) {
      const auto i = static_cast<std::size_t>(k);
      state.z_bottom[i] = state.z_bottom[i - 1] - geometry_.dz[i];
      state.theta_old[i] = Uniform(geometry_.theta_r[i] - 0.005, geometry_.theta_s[i] + 0.005);
      // Heads at the start water content, or anywhere in a metre around it.
      state.head[i] = Uniform(0, 1) < 0.5
                          ? LayerCentre(state, k) - soil_.Suction(k, state.theta_old[i])
                          : LayerCentre(state, k) - Uniform(0.0, 1.0);
      state.interflow_out[i] = Uniform(0, 1) < 0.5 ? 0.0 : std::pow(10.0, Uniform(-12, -6));
    }
    // Fluxes of either sign over seven orders of magnitude, m/s.
    for (std::size_t i = 0; i <= kLayers; ++i)
      state.flux[i] = (Uniform(0, 1) < 0.5 ? -1 : 1) * std::pow(10.0, Uniform(-11, -4));
    return state;
  }

private:
  const SoilTableHydraulics &soil_;
  const ColumnGeometry &geometry_;
  std::mt19937_64 random_;
};

class FluxBisection : public testing::TestWithParam<int> {};

TEST_P(FluxBisection, EqualsTheLimitingWithoutIntervalsBitForBit) {
  DiagnosticsLog log("flux_bisection_diag.xml", 0, test::ThisProcess());
  const SoilTable soils = test::LoamAndSandyLoam(log, kLayers);
  const soil_class &soilType = soils[GetParam()];
  const SoilTableHydraulics soil(soilType);
  const SoilColumnParameters parameters(soilType);
  const ColumnGeometry &geometry = parameters.Geometry();

  RandomColumns columns(soil, geometry, 20240611 + static_cast<unsigned>(GetParam()));
  int kept = 0;
  int converged = 0;
  int exhausted = 0;
  int mismatches = 0;
  for (int c = 0; c < 20000; ++c) {
    ColumnState state = columns.Next();
    const int k = 1 + static_cast<int>(columns.Uniform(0, kLayers - 1));

    ColumnState expectedState = state;
    const ReferenceResult expected = ReferenceLimitFlux(soil, geometry, expectedState, k, kDt);
    const double limited = LimitFluxByBisection(soil, geometry, state, k, kDt);
    mismatches += Bits(limited) != Bits(expected.flux) || !SameState(state, expectedState);
    kept += expected.passes == 0;
    converged += expected.converged;
    exhausted += expected.passes == 51;
  }
  EXPECT_EQ(mismatches, 0);
  // Each way out of the limiting is taken often.
  EXPECT_GT(kept, 1000);
  EXPECT_GT(converged, 1000);
  EXPECT_GT(exhausted, 100);
}

INSTANTIATE_TEST_SUITE_P(LoamAndSandyLoam, FluxBisection, testing::Values(1, 2));

// A soil of its own, layers of one thickness.
struct SoilCase {
  const char *name;
  double thickness; // m
  double thetaSat;
  double thetaRes;
  double alpha; // 1/m
  double n;
  double ksat; // m/s
};

void PrintTo(const SoilCase &soil, std::ostream *out) { *out << soil.name; }

// Classes of Carsel and Parrish (1988), in thin, medium and thick layers.
const SoilCase kSoilCases[] = {
    {"Sand", 0.05, 0.43, 0.045, 14.5, 2.68, 8.25e-5},
    {"LoamySand", 0.4, 0.41, 0.057, 12.4, 2.28, 4.05e-5},
    {"SandyLoam", 0.15, 0.41, 0.065, 7.5, 1.89, 1.23e-5},
    {"Loam", 0.05, 0.43, 0.078, 3.6, 1.56, 2.89e-6},
    {"SiltLoam", 0.15, 0.45, 0.067, 2.0, 1.41, 1.25e-6},
    {"Silt", 0.4, 0.46, 0.034, 1.6, 1.37, 6.94e-7},
    {"SiltyClay", 0.15, 0.36, 0.07, 0.5, 1.09, 5.56e-8},
    {"Clay", 0.4, 0.38, 0.068, 0.8, 1.09, 5.56e-7},
};

// The soil table's look-ups, counted: the limiting looks up its probes with
// their table intervals, the bounds on later probes without.
class CountedSoil {
public:
  explicit CountedSoil(const soil_class &soil) : soil_(soil) {}
  double Suction(int layer, double theta) const {
    ++boundLookups;
    return soil_.Suction(layer, theta);
  }
  double Suction(int layer, double theta, int &bracket) const {
    ++lookups;
    return soil_.Suction(layer, theta, bracket);
  }
  long AllLookups() const { return lookups + boundLookups; }
  bool SuctionFalls(int layer) const { return soil_.SuctionFalls(layer); }
  double Krel(int layer, double theta, double limit) const {
    ++krelLookups;
    return soil_.Krel(layer, theta, limit);
  }
  mutable long lookups = 0;
  mutable long boundLookups = 0;
  mutable long krelLookups = 0;

private:
  SoilTableHydraulics soil_;
};

// A soil of a case with its look-ups and column geometry.
struct CaseSoil {
  explicit CaseSoil(const SoilCase &soil)
      : type(test::VanGenuchtenSoil(log, 1, kLayers, soil.thickness, soil.thetaSat, soil.thetaRes,
                                    soil.alpha, soil.n, soil.ksat)) {}
  DiagnosticsLog log{"flux_bisection_case_diag.xml", 0, test::ThisProcess()};
  soil_class type;
  SoilTableHydraulics tables{type};
  SoilColumnParameters parameters{type};
  const ColumnGeometry &geometry = parameters.Geometry();
};

class FluxBisectionDownTheColumn : public testing::TestWithParam<SoilCase> {};

TEST_P(FluxBisectionDownTheColumn, EqualsTheLimitingOfEachBoundaryOnItsOwnBitForBit) {
  const CaseSoil caseSoil(GetParam());
  const SoilTableHydraulics &soil = caseSoil.tables;
  const ColumnGeometry &geometry = caseSoil.geometry;
  const CountedSoil counted(caseSoil.type);

  RandomColumns columns(soil, geometry, 20251212);
  long referenceLookups = 0;
  int kept = 0;
  int converged = 0;
  int exhausted = 0;
  int mismatches = 0;
  for (int c = 0; c < 5000; ++c) {
    ColumnState state = columns.Next();

    // What a boundary is handed first: nothing, a suction of its upper
    // layer at another water content, or one of another layer at the very
    // water content of its first probe; the last two must not be taken.
    std::array<LayerSuction, 2> last; // of layers k and k + 1 at boundary k, swapped
    const double firstProbe =
        state.theta_old[1] +
        (state.flux[1] - state.interflow_out[1] - state.flux[0]) * kDt / geometry.dz[1];
    const double draw = columns.Uniform(0, 1);
    if (draw < 0.25)
      last[1] = {1, Bits(firstProbe + 0.01), 1e9, 7};
    else if (draw < 0.5)
      last[1] = {2, Bits(firstProbe), 1e9, 7};

    ColumnState expectedState = state;
    for (int k = 1; k < kLayers; ++k) {
      const auto u = static_cast<std::size_t>(k);
      const long before = counted.lookups;
      const ReferenceResult expected = ReferenceLimitFlux(soil, geometry, expectedState, k, kDt);
      referenceLookups += 2 + 2 * expected.passes;
      expectedState.flux[u] = expected.flux;
      state.flux[u] =
          LimitFluxByBisection(counted, geometry, state, k, kDt, last[u % 2], last[(u + 1) % 2]);
      mismatches += Bits(state.flux[u]) != Bits(expected.flux);
      EXPECT_EQ(last[(u + 1) % 2].layer, k + 1);
      EXPECT_LE(counted.lookups - before, 2 + 2 * expected.passes);
      kept += expected.passes == 0;
      converged += expected.converged;
      exhausted += expected.passes == 51;
    }
    mismatches += !SameState(state, expectedState);
  }
  EXPECT_EQ(mismatches, 0);
  // Each way out of the limiting is taken, and the handed-on and repeated
  // suctions spare look-ups.
  EXPECT_GT(kept, 500);
  EXPECT_GT(converged, 100);
  EXPECT_GT(exhausted, 100);
  EXPECT_LT(counted.AllLookups(), referenceLookups * 9 / 10);
}

// Across the water contents of the lower layer, the limiting goes from
// keeping the flux through converging to running out of passes with every
// probe reversed by a margin that shrinks to nothing: the passes whose
// look-ups the bounds leave out are left out only where the heads are
// reversed, there as well.
TEST_P(FluxBisectionDownTheColumn, EqualsTheLimitingAcrossTheLowerWaterContentBitForBit) {
  const CaseSoil caseSoil(GetParam());
  const SoilTableHydraulics &soil = caseSoil.tables;
  const ColumnGeometry &geometry = caseSoil.geometry;
  const CountedSoil counted(caseSoil.type);
  constexpr int k = 2;
  constexpr int kSweep = 2000;

  long referenceLookups = 0;
  int exhausted = 0;
  int converged = 0;
  int mismatches = 0;
  for (const double fm0 : {2e-5, -2e-5, 3e-6, -3e-6, 3e-7, -3e-7, 2e-8, -2e-8, 0.0, -0.0}) {
    ColumnState start(kLayers);
    for (int j = 1; j <= kLayers; ++j) {
      const auto i = static_cast<std::size_t>(j);
      start.z_bottom[i] = start.z_bottom[i - 1] - geometry.dz[i];
      start.theta_old[i] = 0.5 * (geometry.theta_r[i] + geometry.theta_s[i]);
      start.interflow_out[i] = 1e-8;
    }
    start.flux[1] = 1e-7;
    start.flux[2] = fm0;
    start.flux[3] = -1e-7;
    // Heads that make the flux's direction the one to keep (downward for
    // no flux, of either sign).
    start.head[2] = fm0 > 0 ? -1.0 : 0.0;
    start.head[3] = fm0 > 0 ? 0.0 : -1.0;
    for (int s = 0; s <= kSweep; ++s) {
      ColumnState state = start;
      state.theta_old[3] =
          geometry.theta_r[3] + (geometry.theta_s[3] - geometry.theta_r[3]) * s / kSweep;
      ColumnState expectedState = state;
      const ReferenceResult expected = ReferenceLimitFlux(soil, geometry, expectedState, k, kDt);
      referenceLookups += 2 + 2 * expected.passes;
      const double limited = LimitFluxByBisection(counted, geometry, state, k, kDt);
      mismatches += Bits(limited) != Bits(expected.flux) || !SameState(state, expectedState);
      exhausted += expected.passes == 51;
      converged += expected.converged;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(exhausted, 100);
  EXPECT_GT(converged, 10);
  // The bounds leave out most of the exhausted passes' look-ups.
  EXPECT_LT(counted.AllLookups(), referenceLookups / 2);
}

INSTANTIATE_TEST_SUITE_P(EightSoils, FluxBisectionDownTheColumn, testing::ValuesIn(kSoilCases),
                         [](const testing::TestParamInfo<SoilCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace tavro

namespace tavro {
namespace {

// The fluxes of one iteration as they were computed before the boundaries
// shared look-ups: each boundary looks up both relative conductivities and
// is limited on its own.
void ReferenceVerticalFluxes(const CountedSoil &soil, const SoilTableHydraulics &tables,
                             const ColumnGeometry &geometry, ColumnState &state,
                             const FluxCellValues &cell, double dt) {
  const int n = geometry.layers;
  const int g = state.groundwater_layer;
  state.flux[0] =
      -(cell.topFrozen ? FrozenInputRate(cell.inputRate, cell.reducedKsat) : cell.inputRate);
  const int last = FluxActiveDepth(state, g, 1, n);
  for (int k = 1; k <= last; ++k) {
    const auto u = static_cast<std::size_t>(k);
    const auto l = u + 1;
    double conductivity = 0.0;
    if (cell.clayLayer > 0 && (k == cell.clayLayer || k + 1 == cell.clayLayer)) {
      conductivity = ClayBoundaryConductivity(soil, state, cell, k);
    } else if (k <= g) {
      const double ku =
          soil.Krel(k, 0.5 * (state.theta_old[u] + state.theta_iter[u]), LiquidFraction(state, k));
      const double kl = soil.Krel(k + 1, 0.5 * (state.theta_old[l] + state.theta_iter[l]),
                                  LiquidFraction(state, k + 1));
      conductivity = UnsaturatedBoundaryConductivity(geometry, state, k, ku, kl);
    } else {
      conductivity = state.ksat[u];
    }
    state.flux[u] =
        DarcyFlux(conductivity, state.head[u], state.head[l], geometry.dz[u], geometry.dz[l]);
    ComputeLateralOutflow(soil, geometry, state, cell, k, dt);
  }
  for (int k = 1; k <= std::min(last, n - 1); ++k)
    state.flux[static_cast<std::size_t>(k)] =
        ReferenceLimitFlux(tables, geometry, state, k, dt).flux;
}

class VerticalFluxes : public testing::TestWithParam<SoilCase> {};

TEST_P(VerticalFluxes, EqualTheFluxesWithoutSharedLookupsBitForBit) {
  const CaseSoil caseSoil(GetParam());
  const SoilTableHydraulics &soil = caseSoil.tables;
  const ColumnGeometry &geometry = caseSoil.geometry;
  const CountedSoil counted(caseSoil.type);
  const CountedSoil countedReference(caseSoil.type);

  RandomColumns columns(soil, geometry, 20251213);
  int mismatches = 0;
  for (int c = 0; c < 3000; ++c) {
    ColumnState state = columns.Next();
    for (int k = 1; k <= kLayers; ++k) {
      const auto i = static_cast<std::size_t>(k);
      state.theta_iter[i] = columns.Uniform(geometry.theta_r[i], geometry.theta_s[i]);
      state.ksat[i] = geometry.ksat[i] * std::pow(10.0, columns.Uniform(-1, 1));
      state.liquid_fraction[i] = columns.Uniform(0.2, 1.0);
    }
    state.use_liquid_fraction = columns.Uniform(0, 1) < 0.3;
    state.groundwater_layer = 1 + static_cast<int>(columns.Uniform(0, kLayers));
    FluxCellValues cell;
    cell.inputRate = columns.Uniform(0, 1) < 0.5 ? 0.0 : std::pow(10.0, columns.Uniform(-9, -5));
    cell.topFrozen = columns.Uniform(0, 1) < 0.1;
    cell.clayLayer =
        columns.Uniform(0, 1) < 0.2 ? 1 + static_cast<int>(columns.Uniform(0, kLayers)) : 0;
    cell.ksatClay = 1e-9;
    cell.drainageDensity = columns.Uniform(0, 1) < 0.5 ? 0.0 : 0.002;
    cell.tanBeta = 0.05;
    cell.drainageLevel =
        columns.Uniform(0, 1) < 0.2 ? 1 + static_cast<int>(columns.Uniform(0, kLayers)) : 0;
    cell.drainageDistance = 10.0;
    cell.cellSize = 100.0;

    ColumnState expected = state;
    ReferenceVerticalFluxes(countedReference, soil, geometry, expected, cell, kDt);
    ComputeVerticalFluxes(counted, geometry, state, cell, 1, kDt);
    mismatches +=
        !SameState(state, expected) || Bits(state.drainage_rate) != Bits(expected.drainage_rate);
  }
  EXPECT_EQ(mismatches, 0);
  // The shared relative conductivities spare look-ups.
  EXPECT_LT(counted.krelLookups, countedReference.krelLookups * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(EightSoils, VerticalFluxes, testing::ValuesIn(kSoilCases),
                         [](const testing::TestParamInfo<SoilCase> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
} // namespace tavro
