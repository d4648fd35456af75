// A reference for exact sums in tests: the sum of doubles rounded once to
// the nearest double (ties to even), by error-free additions into a list of
// non-overlapping partial sums (Shewchuk's method) and a final rounding that
// looks at the partial below the half-way point. Needs sums and partials
// that stay finite.
#pragma once

#include <cmath>
#include <span>
#include <vector>

namespace tavro::test {

inline double CorrectlyRoundedSum(std::span<const double> values) {
  std::vector<double> partials;
  for (double x : values) {
    std::size_t kept = 0;
    for (double y : partials) {
      if (std::fabs(x) < std::fabs(y))
        std::swap(x, y);
      const double high = x + y;
      const double low = y - (high - x);
      if (low != 0.0)
        partials[kept++] = low;
      x = high;
    }
    partials.resize(kept);
    partials.push_back(x);
  }
  std::size_t n = partials.size();
  if (n == 0)
    return 0.0;
  double high = partials[--n];
  double low = 0.0;
  while (n > 0) {
    const double x = high;
    const double y = partials[--n];
    high = x + y;
    low = y - (high - x);
    if (low != 0.0)
      break;
  }
  // A half-way case that the next partial decides.
  if (n > 0 && ((low < 0.0 && partials[n - 1] < 0.0) || (low > 0.0 && partials[n - 1] > 0.0))) {
    const double y = low * 2.0;
    const double x = high + y;
    if (y == x - high)
      high = x;
  }
  return high;
}

} // namespace tavro::test
