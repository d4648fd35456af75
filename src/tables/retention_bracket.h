// Table intervals of the retention tables found without a search: a small
// index keyed by the binary exponent of a value's distance to the nearer end
// of its table gives a starting interval, and a short walk along the table
// ends on exactly the interval that a bisection over the table chooses.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tavro::retention_bracket {

// Number of suction steps of a table; a table holds elements 0..kSteps.
inline constexpr int kSteps = 30;
using TableArray = std::array<double, kSteps + 1>;

// Interval i of x (1..kSteps - 1) in a table falling along 1..kSteps: the
// last i with !(x >= v[i]), or 1 when there is none, from any start in
// 1..kSteps - 1. When the table falls monotonically that test holds for a
// leading run of indices, and the walk ends where a bisection over
// 1..kSteps, clamped to 1..kSteps - 1, ends (a NaN x takes kSteps - 1).
inline int WalkFalling(const TableArray &v, double x, int i) {
  while (i < kSteps - 1 && !(x >= v[i + 1]))
    ++i;
  while (i > 1 && x >= v[i])
    --i;
  return i;
}

// Interval i of h (0..kSteps - 1) in a table rising along 1..kSteps: the last
// i with !(h <= s[i]), or 0 when there is none, from any start in
// 0..kSteps - 1; as above, the bisection's interval for a rising table.
constexpr int WalkRising(const TableArray &s, double h, int i) {
  while (i < kSteps - 1 && !(h <= s[i + 1]))
    ++i;
  while (i > 0 && h <= s[i])
    --i;
  return i;
}

// The bisection over 1..kSteps, for a table that does not fall monotonically
// (where the interval depends on the order of the probes).
inline int BisectFalling(const TableArray &v, double x) {
  int lo = 1;
  int hi = kSteps;
  int mid = (hi - 1) / 2 + 1;
  while (lo <= hi) {
    if (x >= v[mid])
      hi = mid - 1;
    else
      lo = mid + 1;
    mid = lo + (hi - lo) / 2;
  }
  return std::clamp(hi, 1, kSteps - 1);
}

// True when v[1..kSteps] never rises (and holds no NaN).
inline bool FallsMonotonically(const TableArray &v) {
  for (int i = 1; i < kSteps; ++i)
    if (!(v[i] >= v[i + 1]))
      return false;
  return true;
}

// Four keys per octave: the binary exponent and the two leading mantissa bits
// of a positive double.
inline constexpr int kKeyShift = 50;
constexpr std::int64_t KeyOf(double positive) {
  return static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(positive) >> kKeyShift);
}
// The smallest positive double of a key (0 for keys of 0 and below).
constexpr double LowestOfKey(std::int64_t key) {
  return key > 0 ? std::bit_cast<double>(static_cast<std::uint64_t>(key) << kKeyShift) : 0.0;
}

// Starting intervals in one falling water-content table, keyed by the
// distance of x to the nearer end of the table over the twenty octaves below
// the table's width; a start is the interval at the smallest distance of its
// key, so that the walk from it takes no step for most x.
class FallingGuess {
public:
  // Builds the keys of v (any v; the starts suit a monotonically falling one).
  void Build(const TableArray &v) {
    top_ = v[1];
    bottom_ = v[kSteps];
    base_ = KeyOf(top_ - bottom_) - (kKeys - 1);
    for (int k = 0; k < kKeys; ++k) {
      const double d = LowestOfKey(base_ + k);
      start_[static_cast<std::size_t>(k)] = Narrow(WalkFalling(v, top_ - d, 1));
      start_[static_cast<std::size_t>(kKeys + k)] = Narrow(WalkFalling(v, bottom_ + d, 1));
    }
  }

  // An interval in 1..kSteps - 1 near that of x.
  int Start(double x) const {
    const double fromTop = top_ - x;
    const double fromBottom = x - bottom_;
    const bool nearTop = fromTop < fromBottom;
    const std::int64_t key =
        std::clamp<std::int64_t>(KeyOf(nearTop ? fromTop : fromBottom) - base_, 0, kKeys - 1);
    return start_[static_cast<std::size_t>(key + (nearTop ? 0 : kKeys))];
  }

private:
  static constexpr int kKeys = 80;
  static std::uint8_t Narrow(int interval) { return static_cast<std::uint8_t>(interval); }
  static constexpr std::array<std::uint8_t, 2 * kKeys> FirstIntervals() {
    std::array<std::uint8_t, 2 * kKeys> first{};
    first.fill(1);
    return first;
  }

  double top_ = 0.0;
  double bottom_ = 0.0;
  std::int64_t base_ = 0;
  // Keys from the top end, then from the bottom end.
  std::array<std::uint8_t, 2 *kKeys> start_ = FirstIntervals();
};

// The interval of x in a monotonically falling table: hint when it is x's
// interval (two comparisons), else the walk from guess's start.
inline int FallingNear(const TableArray &v, double x, int hint, const FallingGuess &guess) {
  if (hint >= 1 && hint < kSteps && !(x >= v[hint]) && x >= v[hint + 1])
    return hint;
  return WalkFalling(v, x, guess.Start(x));
}

// Starting intervals in one fixed rising table of non-negative suctions,
// keyed by the suction itself from the octave below its first positive step
// up to its last step.
class RisingGuess {
public:
  constexpr explicit RisingGuess(const TableArray &s) : base_(KeyOf(s[2]) - 1) {
    for (int k = 0; k < kKeys; ++k)
      start_[static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(WalkRising(s, LowestOfKey(base_ + k), 0));
  }

  // An interval in 0..kSteps - 1 near that of h.
  constexpr int Start(double h) const {
    if (!(h > 0.0))
      return 0;
    return start_[static_cast<std::size_t>(
        std::clamp<std::int64_t>(KeyOf(h) - base_, 0, kKeys - 1))];
  }

  // Keys the table needs to reach its last step s[kSteps].
  static constexpr bool Covers(const TableArray &s) {
    return KeyOf(s[kSteps]) - (KeyOf(s[2]) - 1) < kKeys;
  }

private:
  static constexpr int kKeys = 96;
  std::int64_t base_;
  std::array<std::uint8_t, kKeys> start_{};
};

} // namespace tavro::retention_bracket
