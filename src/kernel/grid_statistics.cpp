// Mean and standard deviation of the weighted grid-statistics accumulator.
#include "kernel/grid_statistics.h"

#include <cmath>

namespace tavro {

void GridStatistics::Reset(double noData) { *this = GridStatistics{}, noData_ = noData; }

GridStatisticsResult GridStatistics::Get() const {
  GridStatisticsResult result;
  const double weightSum = weightSum_.ToDouble();
  const double weightedSum = weightedSum_.ToDouble();
  result.WeightSum = weightSum;
  result.Minimum = minimum_;
  result.Maximum = maximum_;
  result.WeightedSum = weightedSum;
  if (weightSum > 0.0)
    result.Mean = weightedSum / weightSum;
  if (weightSum > 2.0) {
    const double variance =
        (weightedSquares_.ToDouble() - weightedSum * weightedSum / weightSum) / (weightSum - 1.0);
    // Rounding can leave a tiny negative variance for constant values; the
    // deviation is then 0, never negative.
    result.StandardDeviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
  }
  return result;
}

} // namespace tavro
