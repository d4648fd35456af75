// Whether a grid or stack read back from a file that holds values rounded
// (ESRI ASCII of six significant digits, binary floats) holds only values of
// few digits: values typed by hand ("0", "150.5") or left unchanged by the
// rounding. A continued run that reads such a file may equal one long run; one
// that reads values of the writer's full digits will not. Set-up only.
#pragma once

namespace tavro {

class Communicator;
class Grid;
class Stack;

// The most significant digits a value "of few digits" has: one fewer than the
// six that ESRI ASCII grids are written with, so that a value the writer cut
// to its six digits does not count.
inline constexpr int kFewSignificantDigits = 5;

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

} // namespace tavro
