// Whether a grid or stack read back from a file that holds values rounded
// (ESRI ASCII of six significant digits, binary floats) holds only values of
// few digits: values typed by hand ("0", "150.5") or left unchanged by the
// rounding. A continued run that reads such a file may equal one long run; one
// that reads values of the writer's full digits will not. And the digits a
// number is written with, which tell an ESRI ASCII file that holds every
// double whole (17 digits, as GDAL's 20) from one that rounds. Set-up only.
#pragma once

#include <string_view>

namespace tavro {

class Communicator;
class Grid;
class Stack;

// The most significant digits a value "of few digits" has: one fewer than the
// six that ESRI ASCII grids are written with, so that a value the writer cut
// to its six digits does not count.
inline constexpr int kFewSignificantDigits = 5;

// The significant digits that write any double so that it reads back as
// itself: a file whose numbers are written with them holds no value rounded.
inline constexpr int kRoundTripDigits = 17;

// The significant digits a number is written with: the digits of its
// mantissa from the first that is not 0 on ("0.00120" has 3, "-1.5e-3" 2,
// "0" none, "1.0000000000000000" 17).
int WrittenDigits(std::string_view number);

// Whether the shortest decimal that reads back as value has at most
// kFewSignificantDigits significant digits (0, 150.5, -9999, 1.25e-07); a
// float widened to double (0.1f: 0.10000000149011612) has more. False for a
// value that is not finite.
bool HasFewDigits(double value);

// Whether every value of the rows this process holds has few digits.
bool HoldsFewDigits(const Grid &grid);
bool HoldsFewDigits(const Stack &stack);

// Collective over comm: whether every process's own answer is true.
bool EveryProcessAgrees(bool own, const Communicator &comm);

// Collective over comm: whether a grid or stack read back rounded may yet
// hold the values the earlier run held: every value has few digits, or the
// file (ESRI ASCII, mostDigits as its reader found them, alike on every
// process) writes one digit fewer than kRoundTripDigits, as a writer of
// round-trip digits leaves where every value's last digit is 0.
bool MayBeUnchangedByRounding(const Grid &grid, int mostDigits, const Communicator &comm);
bool MayBeUnchangedByRounding(const Stack &stack, int mostDigits, const Communicator &comm);

} // namespace tavro
