// Values of few digits in grids and stacks read back rounded.
#include "raster/files/few_digit_values.h"

#include "kernel/grid.h"
#include "raster/parallel/collectives.h"

#include <charconv>
#include <cmath>
#include <span>

namespace tavro {

// Whole numbers below 10^5 return at once; any other finite value is written in its shortest
// round-trip scientific form, and the digits of its mantissa are counted.
bool HasFewDigits(double value) {
  if (!std::isfinite(value))
    return false;
  // Whole numbers below 10^5 need no text (most cells of such grids).
  if (std::fabs(value) < 1e5 && value == std::trunc(value))
    return true;
  char text[32];
  // With no precision, scientific to_chars gives the shortest text that reads back as value: 150.5
  // becomes 1.505e+02, with 4 digits before 'e', so it counts as few; 0.1f widened to double gives
  // 17.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  int digits = 0;
  for (const char *p = text; p != end.ptr && *p != 'e'; ++p)
    digits += *p >= '0' && *p <= '9' ? 1 : 0;
  return digits <= kFewSignificantDigits;
}

// Signs and points are skipped. Zeros before the first other digit are not counted, even after the
// point, so "0.00120" counts 1, 2 and 0, giving 3.
int WrittenDigits(std::string_view number) {
  int digits = 0;
  bool leading = true;
  for (const char c : number) {
    if (c == 'e' || c == 'E')
      break;
    if (c < '0' || c > '9')
      continue;
    leading = leading && c == '0';
    digits += leading ? 0 : 1;
  }
  return digits;
}

namespace {

bool AllFew(std::span<const double> values) {
  for (const double value : values)
    if (!HasFewDigits(value))
      return false;
  return true;
}

} // namespace

bool HoldsFewDigits(const Grid &grid) {
  for (long r = grid.FirstRow(); r <= grid.LastRow(); ++r)
    if (grid.HasRow(r) && !AllFew(HeldRowOf(grid, r).Cells()))
      return false;
  return true;
}

bool HoldsFewDigits(const Stack &stack) {
  const auto perCell = static_cast<std::size_t>(stack.LastLevel()) + 1;
  for (long r = stack.FirstRow(); r <= stack.LastRow(); ++r) {
    const double *cells = stack.HasRow(r) ? stack.RowData(r) : nullptr;
    if (cells == nullptr)
      continue;
    const HeldColumns held = stack.Held(r);
    // A row whose held range is empty (last below first) gives count 0, so nothing in it is
    // checked.
    const auto count =
        held.last >= held.first ? static_cast<std::size_t>(held.last - held.first + 1) : 0;
    if (!AllFew({cells, count * perCell}))
      return false;
  }
  return true;
}

bool EveryProcessAgrees(bool own, const Communicator &comm) {
  // The minimum of the 1s and 0s is 1 only when every process passed true, so every process of
  // comm must call this.
  return AllReduce(own ? 1 : 0, Reduction::Min, comm) == 1;
}

bool MayBeUnchangedByRounding(const Grid &grid, int mostDigits, const Communicator &comm) {
  // The collective check runs first, so every process reaches the reduction even when mostDigits
  // alone would decide the answer.
  const bool few = EveryProcessAgrees(HoldsFewDigits(grid), comm);
  return few || mostDigits == kRoundTripDigits - 1;
}

bool MayBeUnchangedByRounding(const Stack &stack, int mostDigits, const Communicator &comm) {
  const bool few = EveryProcessAgrees(HoldsFewDigits(stack), comm);
  return few || mostDigits == kRoundTripDigits - 1;
}

} // namespace tavro
