// Stable inner step of the overland flow.
#include "lateral/overland/stable_step.h"

#include "kernel/checked_integer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro::overland {

double CellStepLimit(ConstDirectionLevels weights, ConstDirectionLevels velocities,
                     double cellSize) {
  double limit = kNoStepLimit;
  for (int d = 1; d <= kDirections; ++d) {
    const auto i = static_cast<std::size_t>(d);
    if (weights[i] > 1e-4 && velocities[i] > 1e-5)
      limit = std::min(limit, cellSize / velocities[i]);
  }
  return limit;
}

InnerSteps StableInnerStep(double substepLength, double minimum, double minStep, double maxStep) {
  // The whole parts as a real: a stable step far below the shortest allowed
  // one gives a count beyond an int, and the step is held at minStep anyway.
  double step = substepLength / (std::floor(substepLength / minimum) + 1.0);
  if (step < minStep)
    step = minStep;
  else if (step > maxStep)
    step = maxStep;
  // The set-up keeps substepLength / minStep within an int.
  return {step, FitInteger<int>(substepLength / step, Rounding::TowardZero)
                        .value_or(std::numeric_limits<int>::max() - 1) +
                    1};
}

int InnerStepCount(double substepLength, double step, double minStep) {
  const double end = substepLength - 0.5 * minStep;
  if (!(end > 0.0))
    return 0;
  int count = 0;
  for (double elapsed = 0.0; elapsed < end; elapsed += step)
    ++count;
  return count;
}

} // namespace tavro::overland
