// Limiting the flux between two layers so that one step does not turn their
// head difference around: the flux and the upper layer's interflow are
// scaled together by bisection until the heads after the step agree to 1 mm.
#pragma once

#include "soil/column/column_state.h"
#include "soil/column/hinted_suction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tavro {

// Bounds that show a bisection's later probes all reversed, so that their
// look-ups can be left out: once a probe is reversed, and every later one is
// too, each later pass halves the flux and interflow steps towards zero.
// Those passes take the flux from f to within 2 * step * |fm0| of it further
// down (the steps halve), off by at most 51 roundings of 2^-53 * 2 |fm0|:
// Range widens by 2^-40 |fm0|, far more. A water content is a chain of
// rounded sums, products and quotients by positive numbers, each of which
// never falls when its argument rises, so the water contents of the later
// probes lie between those computed at the ends of the ranges, exactly. A
// suction that never rises with the water content by more than 1e-12 m
// (SuctionFalls; the exact interpolation in a falling table does not rise,
// and the rounding of one is below 1e-12 m for suctions up to 150 m) lies,
// for water contents between two ends, within kSuctionSlack of the range
// between the suctions at the ends; and a rounded difference or sum with a
// constant never falls when its argument rises. So when the heads at the
// ends, moved apart by kSuctionSlack, are reversed with the same 1 mm
// margin, every later probe is reversed, and the flux and interflow end where
// the later passes would take them.
struct ReversalBounds {
  static constexpr double kSuctionSlack = 1e-9; // m
  // Fluxes and interflows within these magnitudes never meet underflow or
  // overflow in the bounds (m/s); 0 is fine.
  static constexpr double kSmallest = 1e-250;
  static constexpr double kLargest = 1e250;

  static bool InRange(double x) {
    const double size = std::fabs(x);
    return x == 0.0 || (size >= kSmallest && size <= kLargest);
  }

  // Whether the bounds hold: positive time step and thicknesses, suctions
  // that fall in both layers, and finite inputs (their sum, so that no
  // infinity meets another of the opposite sign on the way).
  template <class Hydraulics>
  static bool Apply(const Hydraulics &soil, int k, double dt, double upperThickness,
                    double lowerThickness, double fm0, double i0, double sumOfOtherInputs) {
    if constexpr (requires { soil.SuctionFalls(k); })
      return dt > 0.0 && upperThickness > 0.0 && lowerThickness > 0.0 && InRange(fm0) &&
             InRange(i0) &&
             std::isfinite(dt + upperThickness + lowerThickness + sumOfOtherInputs) &&
             soil.SuctionFalls(k) && soil.SuctionFalls(k + 1);
    else
      return false;
  }

  // Where x goes in the later passes, which subtract step * x0, step / 2 *
  // x0, ... from it: from x to x - 2 * step * x0, widened.
  static std::pair<double, double> Range(double x, double x0, double step) {
    const double end = x - 2.0 * step * x0;
    const double widen = std::fabs(x0) * 0x1p-40;
    return {std::min(x, end) - widen, std::max(x, end) + widen};
  }
};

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
// upperLast and lowerLast hold suctions that SuctionRemembered looked up, in
// any layer or none; upperLast is taken where it is the suction of layer k at
// the very water content of a probe (the last one looked up there), and on return
// lowerLast holds the last suction looked up in layer k + 1: the limiting of
// the next boundary starts at that layer's water content after this
// boundary's limited flux, the very water content of this boundary's last
// probe, so limiting the boundaries from the top with the two swapped takes
// one look-up less per boundary. Both are the caller's, not copies, so that
// handing them on costs no copy. None of this changes a probe or a result.
template <class Hydraulics>
double LimitFluxByBisection(const Hydraulics &soil, const ColumnGeometry &geometry,
                            ColumnState &state, int k, double dt, LayerSuction &upperLast,
                            LayerSuction &lowerLast) {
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
  if (!reversed())
    return fm;

  const double fm0 = fm;
  const double i0 = interflow;
  double step = 0.5;
  double sign = -1.0;
  // Whether every later probe is reversed as well, from bounds on its water
  // contents (see ReversalBounds); tried once, after a reversed first probe:
  // on the catchment every bisection that runs out of passes is reversed
  // from its first probe to its last, and a later try found none that the
  // first had missed.
  const bool boundable =
      ReversalBounds::Apply(soil, k, dt, upperThickness, lowerThickness, fm0, i0,
                            a + b + ft + fb + lowerInterflow + centreUpper + centreLower);
  auto laterProbesReversed = [&] {
    const auto [fLo, fHi] = ReversalBounds::Range(fm, fm0, step);
    const auto [iLo, iHi] = ReversalBounds::Range(interflow, i0, step);
    auto upperAt = [&](double f, double i) { return a + (f - i - ft) * dt / upperThickness; };
    const double upperDry = upperAt(fLo, iHi);
    const double upperWet = upperAt(fHi, iLo);
    const double lowerDry = lower(fHi);
    const double lowerWet = lower(fLo);
    const double slack = ReversalBounds::kSuctionSlack;
    if (fallsDown) {
      const double huHigh = centreUpper - (soil.Suction(k, upperWet) - slack);
      const double hlLow = centreLower - (soil.Suction(k + 1, lowerDry) + slack);
      return hlLow > huHigh + 0.001;
    }
    const double huLow = centreUpper - (soil.Suction(k, upperDry) + slack);
    const double hlHigh = centreLower - (soil.Suction(k + 1, lowerWet) - slack);
    return hlHigh < huLow - 0.001;
  };
  for (int pass = 0; pass < 51; ++pass) {
    fm += sign * step * fm0;
    interflow += sign * step * i0;
    hu = upperHead(fm);
    hl = lowerHead(fm);
    if (reversed()) {
      sign = -1.0;
    } else if (std::fabs(hl - hu) <= 0.001) {
      state.interflow_out[u] = interflow;
      return fm;
    } else {
      sign = 1.0;
    }
    step *= 0.5;
    if (pass == 0 && sign < 0.0 && boundable && laterProbesReversed()) {
      // The first pass has halved the start exactly, and so would each of
      // the later ones: 51 halvings in all (normal numbers: kSmallest). A
      // zero of either sign ends as +0, the sum of the zeros the passes add.
      fm = fm0 == 0.0 ? 0.0 : fm0 * 0x1p-51;
      interflow = i0 == 0.0 ? 0.0 : i0 * 0x1p-51;
      break;
    }
  }
  state.interflow_out[u] = interflow;
  return fm;
}

// The same for a boundary limited on its own, with no suction handed on.
template <class Hydraulics>
double LimitFluxByBisection(const Hydraulics &soil, const ColumnGeometry &geometry,
                            ColumnState &state, int k, double dt) {
  LayerSuction upperLast;
  LayerSuction lowerLast;
  return LimitFluxByBisection(soil, geometry, state, k, dt, upperLast, lowerLast);
}

} // namespace tavro
