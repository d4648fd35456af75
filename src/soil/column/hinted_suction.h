// Suction look-ups that carry the table interval of a layer from one call to
// the next, for callers that look up nearly the same water content over and
// over (the flux limiting's bisection). A property type that offers
//   double Suction(int layer, double theta, int &bracket) const;
// is given the caller's interval; any other answers through Suction(layer,
// theta). The suction is the same either way.
#pragma once

namespace tavro {

// Where a property type keeps no intervals, bracket is left as it is.
template <class Hydraulics>
double SuctionNear(const Hydraulics &soil, int layer, double theta, int &bracket) {
  if constexpr (requires { soil.Suction(layer, theta, bracket); })
    return soil.Suction(layer, theta, bracket);
  else
    return soil.Suction(layer, theta);
}

} // namespace tavro
