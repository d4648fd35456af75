// Reading of plain decimal numbers ("-12.375", "250", ".5", "5."), the form
// nearly every cell of a grid file has, without the general number parser
// and with exactly its result: the correctly rounded value, as strtod gives.
// Inline, since it runs once per cell of every ASCII grid read.
#pragma once

#include <cstdint>

namespace tavro::plain_decimal {

// Powers of ten that a double holds exactly.
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMaxDigits = 19; // any 19 digits fit in 64 bits
inline constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// Reads a plain decimal token from p: an optional '-', at most 19 digits with
// at most one point among them, no exponent, ending at end or at a byte for
// which isSpace holds. When its digits read as one integer are at most 2^53,
// that integer and the power of ten of the digits after the point are exact
// doubles, and their quotient, rounded once by the division, is the correctly
// rounded value. Returns the end of the token, or nullptr when it is not of
// this form (the caller then takes the general parser). mantissa: that
// integer, whose decimal digits are the token's significant ones (leading
// zeros drop out of it).
template <class IsSpace>
inline const char *Read(const char *p, const char *end, double &value, std::uint64_t &mantissa,
                        IsSpace isSpace) {
  const bool negative = p != end && *p == '-';
  p += negative ? 1 : 0;
  std::uint64_t digits = 0;
  int count = 0;
  for (; p != end && IsDigit(*p); ++p, ++count)
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
  int fraction = 0;
  if (p != end && *p == '.')
    for (++p; p != end && IsDigit(*p); ++p, ++fraction)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
  count += fraction;
  if (count == 0 || count > kMaxDigits || digits > kLargestExactInteger ||
      (p != end && !isSpace(*p)))
    return nullptr;
  const double magnitude = static_cast<double>(digits) / kExactPowersOfTen[fraction];
  value = negative ? -magnitude : magnitude;
  mantissa = digits;
  return p;
}

} // namespace tavro::plain_decimal
