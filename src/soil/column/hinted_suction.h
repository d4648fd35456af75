// Suction look-ups that carry the table interval of a layer from one call to
// the next, for callers that look up nearly the same water content over and
// over (the flux limiting's bisection). A property type that offers
//   double Suction(int layer, double theta, int &bracket) const;
// is given the caller's interval; any other answers through Suction(layer,
// theta). The suction is the same either way. A LayerSuction also keeps the
// last suction looked up, for a caller that asks again at the same water
// content.
#pragma once

#include <bit>
#include <cstdint>

namespace tavro {

// Where a property type keeps no intervals, bracket is left as it is.
template <class Hydraulics>
double SuctionNear(const Hydraulics &soil, int layer, double theta, int &bracket) {
  if constexpr (requires { soil.Suction(layer, theta, bracket); })
    return soil.Suction(layer, theta, bracket);
  else
    return soil.Suction(layer, theta);
}

// The last suction looked up in one layer, the water content it was looked up
// at (its bits) and the table interval it was found in.
struct LayerSuction {
  int layer = 0; // 0: none looked up yet
  std::uint64_t thetaBits = 0;
  double suction = 0.0;
  int bracket = 0;
};

// The suction of layer at theta: the kept one when last is of this layer and
// was looked up at the very same bits of theta (a suction depends on nothing
// else), else looked up from last's interval and kept in last.
template <class Hydraulics>
double SuctionRemembered(const Hydraulics &soil, int layer, double theta, LayerSuction &last) {
  const auto bits = std::bit_cast<std::uint64_t>(theta);
  if (last.layer == layer && last.thetaBits == bits)
    return last.suction;
  last.layer = layer;
  last.thetaBits = bits;
  last.suction = SuctionNear(soil, layer, theta, last.bracket);
  return last.suction;
}

} // namespace tavro
