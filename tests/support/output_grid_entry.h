// A registry entry with a file name and writecode as the set-up registers
// one, for the tests of the names the output writes.
#pragma once

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"

#include <string>

namespace tavro::test {

// A grid of rows 1..rows (or, with a stack, a stack entry) at index with its
// file name and writecode, registered as the set-up does: its output name set
// first (the file name itself when empty).
inline void AddOutputGrid(GridRegistry &registry, int index, const std::string &identifier,
                          const std::string &fileName, int writecode, const std::string &outname,
                          Grid &grid, Stack *stack, long rows, long columns, DiagnosticsLog &log) {
  registry[index].outname = outname;
  registry[index].OwnsOutname = outname.empty() ? 1 : 0;
  registry.AddGrid(index, fileName, &grid, stack, stack ? 2 : 1, identifier, writecode, 1, rows,
                   columns, rows, log);
}

} // namespace tavro::test
