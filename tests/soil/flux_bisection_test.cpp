// The flux limiting with the soil table's look-ups against the limiting as
// it was before its look-ups carried their table intervals: over many random
// columns of a loam and a sandy loam, both give the same flux and interflow
// bit for bit, whether the flux is kept, the bisection converges or it runs
// through all its passes, and change nothing else in the state.
#include "soil/column/flux_bisection.h"
#include "soil/column/soil_hydraulics.h"
#include "soil/soil_column_parameters.h"
#include "support/soil_water_inputs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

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

class FluxBisection : public testing::TestWithParam<int> {};

TEST_P(FluxBisection, EqualsTheLimitingWithoutIntervalsBitForBit) {
  DiagnosticsLog log("flux_bisection_diag.xml", 0);
  const SoilTable soils = test::LoamAndSandyLoam(log, kLayers);
  const soil_class &soilType = soils[GetParam()];
  const SoilTableHydraulics soil(soilType);
  const SoilColumnParameters parameters(soilType);
  const ColumnGeometry &geometry = parameters.Geometry();

  std::mt19937_64 random(20240611 + static_cast<unsigned>(GetParam()));
  auto uniform = [&](double from, double to) {
    return from + (to - from) * std::generate_canonical<double, 53>(random);
  };
  // Fluxes of either sign over seven orders of magnitude, m/s.
  auto flux = [&] { return (uniform(0, 1) < 0.5 ? -1 : 1) * std::pow(10.0, uniform(-11, -4)); };

  int kept = 0;
  int converged = 0;
  int exhausted = 0;
  int mismatches = 0;
  for (int c = 0; c < 20000; ++c) {
    ColumnState state(kLayers);
    for (int k = 1; k <= kLayers; ++k) {
      const auto i = static_cast<std::size_t>(k);
      state.z_bottom[i] = state.z_bottom[i - 1] - geometry.dz[i];
      state.theta_old[i] = uniform(geometry.theta_r[i] - 0.005, geometry.theta_s[i] + 0.005);
      // Heads at the start water content, or anywhere in a metre around it.
      state.head[i] = uniform(0, 1) < 0.5
                          ? LayerCentre(state, k) - soil.Suction(k, state.theta_old[i])
                          : LayerCentre(state, k) - uniform(0.0, 1.0);
      state.interflow_out[i] = uniform(0, 1) < 0.5 ? 0.0 : std::pow(10.0, uniform(-12, -6));
    }
    for (std::size_t i = 0; i <= kLayers; ++i)
      state.flux[i] = flux();
    const int k = 1 + static_cast<int>(uniform(0, kLayers - 1));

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

} // namespace
} // namespace tavro
