// The one conversion of a real value read from a control file or a table into
// an integer count, index or step number. A value that is not finite or whose
// integer lies outside the field's range is refused instead of converted: the
// plain cast of such a value is undefined and in practice gives an arbitrary
// number (a loop that never ends, one step instead of billions, a release of 0).
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/fatal_error.h"

namespace tavro {

class DiagnosticsLog;

// How the real value becomes an integer.
enum class Rounding {
  TowardZero, // the integer part, as a cast takes it
  Up,         // the smallest integer at or above the value
  Down,       // the largest integer at or below the value
  Nearest     // halves away from zero, as lround
};

namespace checked_integer_detail {
inline double Rounded(double value, Rounding rounding) {
  switch (rounding) {
  case Rounding::Up:
    return std::ceil(value);
  case Rounding::Down:
    return std::floor(value);
  case Rounding::Nearest:
    return std::round(value);
  case Rounding::TowardZero:
    break;
  }
  return std::trunc(value);
}

// value <= bound for an integer value, also where bound has no exact double
// (the largest 64-bit integers): then the double of bound is 2^63 and the
// integers below it are exactly those that fit.
template <std::integral T> bool AtMost(double value, T bound) {
  const auto asDouble = static_cast<double>(bound);
  if (static_cast<long double>(asDouble) > static_cast<long double>(bound))
    return value < asDouble;
  return value <= asDouble;
}
template <std::integral T> bool AtLeast(double value, T bound) {
  const auto asDouble = static_cast<double>(bound);
  if (static_cast<long double>(asDouble) < static_cast<long double>(bound))
    return value > asDouble;
  return value >= asDouble;
}
} // namespace checked_integer_detail

// The integer of value when it is finite and lies within lowest..highest;
// nothing otherwise.
template <std::integral T>
std::optional<T> FitInteger(double value, Rounding rounding,
                            T lowest = std::numeric_limits<T>::min(),
                            T highest = std::numeric_limits<T>::max()) {
  if (!std::isfinite(value))
    return std::nullopt;
  const double whole = checked_integer_detail::Rounded(value, rounding);
  if (!checked_integer_detail::AtLeast(whole, lowest) ||
      !checked_integer_detail::AtMost(whole, highest))
    return std::nullopt;
  return static_cast<T>(whole);
}

// FitInteger, and when the value does not fit: logs "FATAL: <refusal>" and
// throws exitCode through the project's fatal-error helper. The refusal names
// the key (or the section and line) and the value.
template <std::integral T>
T CheckedInteger(DiagnosticsLog &log, int exitCode, std::string_view refusal, double value,
                 Rounding rounding, T lowest = std::numeric_limits<T>::min(),
                 T highest = std::numeric_limits<T>::max()) {
  const std::optional<T> fitted = FitInteger(value, rounding, lowest, highest);
  if (!fitted)
    ThrowFatal(log, exitCode, refusal);
  return *fitted;
}

// A loop bound compared with a growing integer counter ("i < bound"): the
// same comparisons for every counter value of T as the real bound gives, with
// a bound beyond T's range held at its largest value (a bound of 1e10
// iterations means "until converged", never one iteration). Not a number
// gives the smallest bound, which no counter passes.
template <std::integral T> T LoopBound(double bound) {
  if (std::isnan(bound))
    return std::numeric_limits<T>::min();
  const double whole = std::ceil(bound);
  if (!checked_integer_detail::AtMost(whole, std::numeric_limits<T>::max()))
    return std::numeric_limits<T>::max();
  if (!checked_integer_detail::AtLeast(whole, std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  return static_cast<T>(whole);
}

// The refusal of a control-file value that gives a count the program cannot
// hold, in the words of the other value refusals of the control file:
// "error in control file, <key> (<requirement>, found <value>); <where>".
std::string ControlFileValueRefusal(std::string_view key, std::string_view requirement,
                                    double value, std::string_view where);

// Exit code of the control-file value errors.
inline constexpr int kControlFileValueExitCode = 17;

} // namespace tavro
