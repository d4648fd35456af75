// Limiting the flux between two layers so that one step does not turn their
// head difference around: the flux and the upper layer's interflow are
// scaled together by bisection until the heads after the step agree to 1 mm.
#pragma once

#include "soil/column/column_state.h"
#include "soil/column/hinted_suction.h"

#include <cmath>
#include <cstddef>

namespace tavro {

// The limited flux across the boundary between layers k and k + 1 (k < n);
// flux[k - 1] is already limited. Scales interflow_out[k] in place.
//
// The bisection probes water contents that move less and less, so each
// layer's suction look-up starts from the table interval of its previous
// probe, and a probe whose water content has stopped moving (the last passes
// of a bisection that runs out of passes) takes the suction of the previous
// one. The interflows the loop reads live in locals, which the compiler could
// not keep in registers across the look-ups while they were state.
//
// carried holds on entry the last suction looked up in layer k, if any, and
// on return the last one looked up in layer k + 1: the limiting of the next
// boundary starts at that layer's water content after this boundary's
// limited flux, the very water content of this boundary's last probe, so
// limiting the boundaries from the top takes one look-up less per boundary.
// None of this changes a probe or a result.
template <class Hydraulics>
double LimitFluxByBisection(const Hydraulics &soil, const ColumnGeometry &geometry,
                            ColumnState &state, int k, double dt, LayerSuction &carried) {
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
  const double lowerInterflow = state.interflow_out[l];
  double interflow = state.interflow_out[u];
  double fm = state.flux[u];
  LayerSuction upperLast = carried.layer == k ? carried : LayerSuction{};
  LayerSuction lowerLast;

  auto upper = [&](double f) { return a + (f - interflow - ft) * dt / upperThickness; };
  auto lower = [&](double f) { return b + (fb - lowerInterflow - f) * dt / lowerThickness; };
  auto upperHead = [&](double f) {
    return centreUpper - SuctionRemembered(soil, k, upper(f), upperLast);
  };
  auto lowerHead = [&](double f) {
    return centreLower - SuctionRemembered(soil, k + 1, lower(f), lowerLast);
  };
  double wu = upper(fm);
  if (fm > 0.0 && wu > geometry.theta_s[u]) {
    const double r = std::fabs((geometry.theta_s[u] - a) * geometry.dz[u] / dt) / fm;
    fm = r < 1.0 ? r * fm : 0.0;
    wu = upper(fm);
  }
  double hu = centreUpper - SuctionRemembered(soil, k, wu, upperLast);
  double hl = lowerHead(fm);
  const bool fallsDown = hk > hk1;
  const bool risesUp = hk < hk1;
  auto reversed = [&] { return (fallsDown && hl > hu + 0.001) || (risesUp && hl < hu - 0.001); };
  if (!reversed()) {
    carried = lowerLast;
    return fm;
  }

  const double fm0 = fm;
  const double i0 = interflow;
  double step = 0.5;
  double sign = -1.0;
  for (int pass = 0; pass < 51; ++pass) {
    fm += sign * step * fm0;
    interflow += sign * step * i0;
    hu = upperHead(fm);
    hl = lowerHead(fm);
    if (reversed()) {
      sign = -1.0;
    } else if (std::fabs(hl - hu) <= 0.001) {
      state.interflow_out[u] = interflow;
      carried = lowerLast;
      return fm;
    } else {
      sign = 1.0;
    }
    step *= 0.5;
  }
  state.interflow_out[u] = interflow;
  carried = lowerLast;
  return fm;
}

// The same for a boundary limited on its own, with no suction carried over.
template <class Hydraulics>
double LimitFluxByBisection(const Hydraulics &soil, const ColumnGeometry &geometry,
                            ColumnState &state, int k, double dt) {
  LayerSuction none;
  return LimitFluxByBisection(soil, geometry, state, k, dt, none);
}

} // namespace tavro
