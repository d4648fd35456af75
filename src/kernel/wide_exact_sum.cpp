// The one rounding of the wide exact sum to a double.
#include "kernel/wide_exact_sum.h"

#include <cmath>
#include <limits>

namespace tavro {

double WideExactSum::ToDouble() const noexcept {
  if ((specials_ & kNaN) != 0 || (specials_ & (kPositiveInfinity | kNegativeInfinity)) ==
                                     (kPositiveInfinity | kNegativeInfinity))
    return std::numeric_limits<double>::quiet_NaN();
  if (specials_ != 0)
    return (specials_ & kNegativeInfinity) != 0 ? -std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::infinity();
  WideExactSum sum = *this;
  sum.Settle();
  const bool negative = sum.digits_[kDigits - 1] < 0;
  if (negative) {
    for (std::int64_t &digit : sum.digits_)
      digit = -digit;
    sum.Settle();
  }
  const double magnitude = RoundMagnitude(sum.digits_);
  return negative ? -magnitude : magnitude;
}

double WideExactSum::RoundMagnitude(const std::array<std::int64_t, kDigits> &digits) noexcept {
  std::size_t top = kDigits;
  while (top > 0 && digits[top - 1] == 0)
    --top;
  if (top == 0)
    return 0.0;
  const std::size_t highest = top - 1;
  // The three highest digits hold the leading bits (at least 65 of them when
  // there are three); the lower ones only tell whether anything lies below.
  const std::size_t base = highest >= 2 ? highest - 2 : 0;
  UInt128 leading = 0;
  for (std::size_t k = highest + 1; k-- > base;)
    leading = (leading << kDigitBits) + static_cast<UInt128>(digits[k]);
  bool sticky = false;
  for (std::size_t k = 0; k < base; ++k)
    sticky = sticky || digits[k] != 0;
  const auto high = static_cast<std::uint64_t>(leading >> 64);
  const int length = high != 0 ? 128 - std::countl_zero(high)
                               : 64 - std::countl_zero(static_cast<std::uint64_t>(leading));
  const int lowestExponent = kDigitBits * static_cast<int>(base) - 1074;
  if (length <= 53) // then base is 0 and nothing lies below: exact
    return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(leading)), lowestExponent);
  const int dropped = length - 53;
  auto kept = static_cast<std::uint64_t>(leading >> dropped);
  const UInt128 rest = leading & ((UInt128{1} << dropped) - 1);
  const UInt128 half = UInt128{1} << (dropped - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0)))
    ++kept;
  // kept has at most 54 bits and is exact as a double; the scaling by a
  // power of two rounds no further (the result is normal or infinite).
  return std::ldexp(static_cast<double>(kept), lowestExponent + dropped);
}

} // namespace tavro
