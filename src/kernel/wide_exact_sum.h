// An exact, order-independent sum of doubles over their whole range: every
// finite double (subnormals included) is added without rounding into a fixed-
// point number wide enough for all of them, so any order or grouping of the
// same values gives the same bits, and the result is the exact sum rounded
// once (to nearest, ties to even). For sums whose terms may be very small or
// very large (the statistics of a grid file), where ExactSum's fixed grid
// would round the small ones or refuse the large ones.
//
// Infinities and NaNs are kept aside and decide the result as IEEE addition
// would: a NaN, or infinities of both signs, give a NaN; otherwise an
// infinity gives itself.
//
// Trivially copyable, plain 64-bit words (sent over MPI as such), no
// allocation. Not thread-safe: concurrent adders keep one sum each and add
// the sums afterwards.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tavro {

#if !defined(__SIZEOF_INT128__)
#error "WideExactSum needs a compiler with a 128-bit integer type"
#endif

class WideExactSum {
public:
  constexpr WideExactSum() = default;

  void Add(double value) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto exponent = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const bool negative = (bits >> 63) != 0;
    if (exponent == 0x7ff) {
      specials_ |= fraction != 0 ? kNaN : negative ? kNegativeInfinity : kPositiveInfinity;
      return;
    }
    // value = significand * 2^(position - 1074): normal values carry the
    // hidden bit, subnormals sit at the lowest position.
    const std::uint64_t significand =
        exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    if (significand == 0)
      return;
    const int position = exponent == 0 ? 0 : exponent - 1;
    // The significand shifted within its lowest digit spans three digits.
    const int shift = position % kDigitBits;
    const std::uint64_t low = significand << shift;
    const std::uint64_t high = (significand >> 32) >> (32 - shift);
    const std::int64_t sign = negative ? -1 : 1;
    const auto at = static_cast<std::size_t>(position / kDigitBits);
    digits_[at] += sign * static_cast<std::int64_t>(low & kDigitMask);
    digits_[at + 1] += sign * static_cast<std::int64_t>(low >> kDigitBits);
    digits_[at + 2] += sign * static_cast<std::int64_t>(high);
    if (++pending_ >= kSettleAfter)
      Settle();
  }

  void Add(const WideExactSum &other) noexcept {
    WideExactSum settled = other;
    settled.Settle();
    Settle();
    for (std::size_t k = 0; k < kDigits; ++k)
      digits_[k] += settled.digits_[k];
    // Each digit now holds at most two settled digits' worth.
    pending_ = 2;
    specials_ |= settled.specials_;
  }

  WideExactSum &operator+=(double value) noexcept {
    Add(value);
    return *this;
  }
  WideExactSum &operator+=(const WideExactSum &other) noexcept {
    Add(other);
    return *this;
  }

  // The exact sum rounded once to the nearest double (ties to even); an
  // infinity beyond the double range; +0 for a sum of zero.
  double ToDouble() const noexcept;

  void Clear() noexcept { *this = WideExactSum(); }

private:
  __extension__ using UInt128 = unsigned __int128;

  // Digits of 32 bits, held in signed 64-bit words so that additions defer
  // their carries. The lowest bit is 2^-1074; the largest double reaches bit
  // 2097, and the top digit (which keeps the sign) leaves ample headroom.
  static constexpr int kDigitBits = 32;
  static constexpr std::uint64_t kDigitMask = (std::uint64_t{1} << kDigitBits) - 1;
  static constexpr std::size_t kDigits = 67;
  // A digit grows by less than 2^32 per addition: settling after 2^30
  // additions keeps every digit far inside its 64 bits.
  static constexpr std::uint64_t kSettleAfter = std::uint64_t{1} << 30;
  static constexpr std::uint64_t kPositiveInfinity = 1;
  static constexpr std::uint64_t kNegativeInfinity = 2;
  static constexpr std::uint64_t kNaN = 4;

  // Propagates the carries: every digit but the top one in [0, 2^32).
  void Settle() noexcept {
    for (std::size_t k = 0; k + 1 < kDigits; ++k) {
      const std::int64_t carry = digits_[k] >> kDigitBits; // rounds towards minus infinity
      digits_[k] -= carry * (std::int64_t{1} << kDigitBits);
      digits_[k + 1] += carry;
    }
    pending_ = 0;
  }

  // The settled magnitude rounded to a double.
  static double RoundMagnitude(const std::array<std::int64_t, kDigits> &digits) noexcept;

  std::array<std::int64_t, kDigits> digits_{};
  std::uint64_t pending_ = 0;  // additions since the carries were last settled
  std::uint64_t specials_ = 0; // infinities and NaNs seen
};

static_assert(sizeof(WideExactSum) % sizeof(std::uint64_t) == 0, "sent over MPI as words");

} // namespace tavro
