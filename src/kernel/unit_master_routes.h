// Where the results of spin-up units travel on their way from a unit's one
// master cell to the other cells of the unit. A process that holds cells of
// a unit whose master another process computes receives the master's values
// into its first cell of the unit (the unit's stand-in there), and its other
// cells of the unit copy from that cell. Built once at set-up; plain data.
#pragma once

#include <cstdint>
#include <vector>

namespace tavro {

struct UnitMasterRoutes {
  struct Cell {
    std::int32_t row = 0; // 0: none
    std::int32_t column = 0;
    bool operator==(const Cell &) const = default;
  };
  // The cells of one message, in the order of their unit numbers, and the
  // process at the other end.
  struct Message {
    int rank = 0;
    std::vector<Cell> cells;
  };

  // Per unit number: the cell whose values this process's cells of the unit
  // take (the master, or the stand-in when another process owns the master);
  // row 0 where this process holds no cell of the unit.
  std::vector<Cell> source;
  std::vector<Message> sends;    // master cells whose values the rank needs
  std::vector<Message> receives; // stand-in cells that take the rank's values
};

} // namespace tavro
