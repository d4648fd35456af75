// Weighted accumulator of one grid's values (count as a weight sum, minimum,
// maximum, mean and standard deviation), used by the grid writers for the
// statistics fields of binary grid headers. Values at or below no-data + 1
// are not counted. The sums are exact, so accumulators of any parts of a
// grid (threads, processes) merged in any order give the bits of one pass.
#pragma once

#include "kernel/wide_exact_sum.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tavro {

struct GridStatisticsResult {
  double WeightSum = 0.0;
  double Minimum = 0.0;
  double Maximum = 0.0;
  double WeightedSum = 0.0;
  double Mean = -9999.0;              // -9999 without weight
  double StandardDeviation = -9999.0; // -9999 unless the weight sum exceeds 2
};

class GridStatistics {
public:
  // Stores the no-data value and clears every sum.
  void Reset(double noData);

  void Add(double value, double weight) {
    if (!(value > noData_ + 1.0))
      return;
    weightSum_.Add(weight);
    weightedSum_.Add(value * weight);
    weightedSquares_.Add(value * value * weight);
    Extend(value, value);
  }

  // Adds the values another accumulator counted (its no-data value aside).
  GridStatistics &operator+=(const GridStatistics &other) noexcept {
    weightSum_ += other.weightSum_;
    weightedSum_ += other.weightedSum_;
    weightedSquares_ += other.weightedSquares_;
    if (other.counted_ != 0)
      Extend(other.minimum_, other.maximum_);
    return *this;
  }

  // The mean and deviation come from the sums rounded once each.
  GridStatisticsResult Get() const;
  double NoData() const { return noData_; }

private:
  // The extremes do not depend on the order either: where 0 and -0 tie, 0
  // is both the smaller and the larger.
  void Extend(double low, double high) noexcept {
    if (counted_++ == 0) {
      minimum_ = low;
      maximum_ = high;
      return;
    }
    if (low < minimum_ || (low == minimum_ && std::signbit(minimum_) && !std::signbit(low)))
      minimum_ = low;
    if (high > maximum_ || (high == maximum_ && std::signbit(maximum_) && !std::signbit(high)))
      maximum_ = high;
  }

  WideExactSum weightSum_;
  WideExactSum weightedSum_;
  WideExactSum weightedSquares_;
  double minimum_ = 0.0;
  double maximum_ = 0.0;
  double noData_ = 0.0;
  std::uint64_t counted_ = 0; // values counted (or merged parts that counted any)
};

static_assert(std::is_trivially_copyable_v<GridStatistics>, "reduced over MPI as plain words");

} // namespace tavro
