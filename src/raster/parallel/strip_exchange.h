// Moving grid and stack values between rank 0, which holds whole rasters, and
// the processes that own the cells: scatter, gather (in place or into a new
// copy for output), halo exchange between neighbours, and the exchange of the
// cells of a mask grid (lake cells). The one place where grids travel over MPI.
//
// Every operation is collective: all processes call it at the same point with
// the same grid. Rank 0's grids hold rows 1..nrows; every other process's
// grids hold at least its strip rows (and its halo rows for the halo
// exchange). Message tags: the row number for the grid and stack strips and
// the grid halo, 0 for the stack halo, the rank other than 0 for mask cells.
// Every message travels over the decomposition's communicator.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/grid.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

class DiagnosticsLog;

// Exit code of an exchange called with a grid, stack or count list that does
// not fit the decomposition (rows missing, levels differing between processes).
inline constexpr int kStripExchangeExitCode = 122;

// Rank 0's values of every run reach the owner's grid; rank 0's own cells stay.
void ScatterGrid(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log);

// The owners' values of their runs are written into rank 0's grid.
void GatherGrid(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log);

// Rank 0: a new grid of rows 1..nrows with every owner's values and nodata on
// every cell no process owns (also with one process, so that output does not
// depend on the process count). Other processes: an unallocated grid.
Grid GatherGridForOutput(const MpiDecomposition &decomposition, const Grid &grid,
                         DiagnosticsLog &log);

// The rows of that copy handed to rank 0 a band at a time, from the top, so
// that rank 0 never holds more than bandRows rows of it: rank 0 calls
// take(band) for each band in row order with a grid that holds the band's
// rows alone (take may change it); the other processes send their cells and
// never call take. take must not throw (the owners would wait for a rank 0
// that has left): a writer records its failure and throws after the call.
using GridBandTaker = std::function<void(Grid &band)>;
void GatherGridInBands(const MpiDecomposition &decomposition, const Grid &grid, DiagnosticsLog &log,
                       long bandRows, const GridBandTaker &take);

// The same for all levels of a stack. A non-empty identifier is logged as
// "re-distributing stack " (scatter) or "synchronising stack " (gathers).
void ScatterStack(const MpiDecomposition &decomposition, Stack &stack, DiagnosticsLog &log,
                  std::string_view identifier = {});
void GatherStack(const MpiDecomposition &decomposition, Stack &stack, DiagnosticsLog &log,
                 std::string_view identifier = {});
Stack GatherStackForOutput(const MpiDecomposition &decomposition, const Stack &stack,
                           DiagnosticsLog &log, std::string_view identifier = {});
// The rows of that copy handed to rank 0 a band at a time, as
// GatherGridInBands does for grids (the same checks and entries as the copy).
using StackBandTaker = std::function<void(Stack &band)>;
void GatherStackInBands(const MpiDecomposition &decomposition, const Stack &stack,
                        DiagnosticsLog &log, long bandRows, const StackBandTaker &take,
                        std::string_view identifier = {});

// Rank 0's grid of rows 1..nrows to every process, whose grid becomes a whole
// copy of it: for values that a process may look up at any cell of the raster.
void BroadcastWholeGrid(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log);

// Every halo cell receives its owner's value (BeginHalo and FinishHalo).
void ExchangeHalo(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log);
// Collective: every process's stack has the same levels, and a row of them
// fits one message; else every process stops with kStripExchangeExitCode.
void CheckStackHaloLevels(const MpiDecomposition &decomposition, const Stack &stack,
                          DiagnosticsLog &log);

// A grid or stack whose halo cells receive their owners' values.
using HaloField = std::variant<Grid *, Stack *>;

// The halo exchange of some grids and stacks under way: the sends of the own
// cells next to other processes and the receives into the halo cells are
// posted. Until FinishHalo the caller may compute whatever neither writes a
// sent cell nor reads a halo cell of these fields (rows that touch no halo
// row: FieldRows::Inner). A handle destroyed without FinishHalo completes
// the exchange itself, so that no buffer is left with a message still to
// arrive; every process posted its side, so the wait ends.
class PendingHalo {
public:
  PendingHalo() = default;
  PendingHalo(PendingHalo &&other) noexcept;
  PendingHalo &operator=(PendingHalo &&other) noexcept;
  PendingHalo(const PendingHalo &) = delete;
  PendingHalo &operator=(const PendingHalo &) = delete;
  ~PendingHalo();

  // Whether messages are still to be waited for.
  bool Pending() const { return !requests_.empty(); }

private:
  friend PendingHalo BeginHalo(const MpiDecomposition &, std::span<const HaloField>,
                               DiagnosticsLog &);
  friend void FinishHalo(PendingHalo &);
  void Wait() noexcept;
  std::vector<MPI_Request> requests_;
};

// Collective between neighbours: posts the halo messages of the fields (in
// the order given; every process passes the same fields in the same order).
// The fields are checked against the decomposition before anything is posted.
[[nodiscard]] PendingHalo BeginHalo(const MpiDecomposition &decomposition,
                                    std::span<const HaloField> fields, DiagnosticsLog &log);
// Waits until every halo cell of the fields holds its owner's value; the
// handle is then empty. Values travel straight from and into the grids'
// cells, so there is nothing to unpack.
void FinishHalo(PendingHalo &pending);

// Rows of a process split by what they read of a halo exchange: the inner
// rows (neither they nor a row next to them holds a halo cell, so a loop
// that reads a cell's eight neighbours and writes the cell itself reads and
// writes no cell the exchange touches) and the edge rows (the others), each
// as ascending runs of consecutive rows.
struct FieldRows {
  std::vector<StripRows> inner;
  std::vector<StripRows> edge;
};
FieldRows SplitRowsByHalo(const MpiDecomposition &decomposition, long firstRow, long lastRow);

// Mask cells: cells whose mask value is above nodata, in the scan order rows
// 1..nrows, columns of each row's column range. counts[r] is the number of
// mask cells owned by rank r (the same list on every process). Rank 0's
// mask may hold only the rows from its first to its last mask cell.
//
// Rank 0 receives the owners' values of their mask cells into target (or into
// values when target is null); with a target, the mask cells of rank 0 and of
// no process are copied from values into it.
void GatherMaskedCells(const MpiDecomposition &decomposition, Grid &values, const Grid &mask,
                       std::span<const std::int64_t> counts, Grid *target, DiagnosticsLog &log);
// The owners receive rank 0's values of their mask cells.
void ScatterMaskedCells(const MpiDecomposition &decomposition, Grid &values, const Grid &mask,
                        std::span<const std::int64_t> counts, DiagnosticsLog &log);

} // namespace tavro
