// The check of a state grid or stack that a continued run reads back: every
// valid cell of the catchment must hold a state. A cell with the grid's
// no-data value, or with a value that is not finite, was no cell of the run
// that wrote the file (another catchment's state on the same raster, a grid
// edited by hand): computing on from it gives results without meaning, so
// the file is refused, naming it and the first such cell.
#pragma once

#include "raster/parallel/cell_iteration.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

class DiagnosticsLog;
class Grid;

inline constexpr int kStateCellExitCode = 22;

// Collective: whether the state file at path exists, as rank 0 finds it.
// A module whose state file is missing starts that state afresh, with a
// WARNING, on every process alike.
bool StateFileExistsOnRoot(int rank, const std::string &path);

// Whether one value is a state value: finite and not the no-data value.
bool HoldsStateValue(double value, double noData);

// The reason of RefuseCellsWithoutState for the state of one module ("soil",
// "groundwater", ...): "holds no <state> state of this catchment (...)".
std::string NoStateReason(std::string_view state);

// Collective: every process checks its own valid cells with holdsState; the
// first failing cell in row order over the whole raster is refused with
// "FATAL: error reading <path>: the cell at row <r>, column <c> <reason>"
// and exit code 22, on every process alike.
void RefuseCellsWithoutState(DiagnosticsLog &log, const CellIterationSetup &cells,
                             const std::string &path, std::string_view reason,
                             const std::function<bool(long row, long column)> &holdsState);

// The values one level of a state stack may hold, and what the level holds.
struct StateLevelRange {
  int level = 0;
  std::string_view what; // e.g. "the water content of the root zone"
  double lowest = 0.0;
  double highest = 0.0;
};

// Collective: every process checks the value of range.level in its own valid
// cells (value gives nullopt for a cell the range does not concern); the
// first cell in row order over the whole raster whose value lies outside
// lowest..highest is refused with "FATAL: error reading <path>: the cell at
// row <r>, column <c> holds <value> at level <level> (<what>), outside
// <lowest> to <highest>; continue from the state of the same set-up" and
// exit code 22, on every process alike.
void RefuseStateValuesOutside(
    DiagnosticsLog &log, const CellIterationSetup &cells, const std::string &path,
    const StateLevelRange &range,
    const std::function<std::optional<double>(long row, long column)> &value);

// RefuseCellsWithoutState for a grid that holds the valid cells' rows, with
// NoStateReason(state).
void RefuseGridCellsWithoutState(DiagnosticsLog &log, const CellIterationSetup &cells,
                                 const std::string &path, std::string_view state, const Grid &grid);

} // namespace tavro
