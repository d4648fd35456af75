// The one loop over a process's cells that every module uses: the strip rows,
// the per-row column ranges, the test that a cell is valid, owned by this
// process and (in spin-up mode with response units) a master cell, and the
// copy of master results to the other cells of each unit after the loop;
// for hot loops, the computed cells as runs of columns, listed once.
#pragma once

#include <omp.h>

#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/hydrologic_response_unit.h"
#include "kernel/one_based_array.h"
#include "kernel/unit_master_routes.h"
#include "raster/parallel/mpi_regions.h"

namespace tavro {

struct CellIterationSetup {
  long FirstRow = 1; // strip of this process
  long LastRow = 0;
  long NCols = 0;
  const OneBasedArray<RowColumnRange> *RowRanges = nullptr; // none: columns 1..NCols
  const Grid *Zone = nullptr; // a cell is valid when its zone value is above NoData
  double NoData = -9999.0;
  const Grid *Owners = nullptr; // "MPIRegions"; none: every valid cell is owned
  int Rank = 0;
  // Spin-up units: "HydrologicResponseUnits", "MasterHydrologicResponseUnits"
  // and the list of units; none: every cell is computed. With the routes of
  // the masters' results, the cells of a unit whose master another process
  // computes take its values through their stand-in; without them, every
  // unit's cell to copy from is the list's row and column.
  const Grid *UnitGrid = nullptr;
  const Grid *MasterGrid = nullptr;
  const std::vector<HydrologicResponseUnit> *Units = nullptr;
  const UnitMasterRoutes *Routes = nullptr;
};

// The response units of spin-up mode, when a module computes with them.
struct SpinUpUnits {
  const Grid *UnitGrid = nullptr;
  const Grid *MasterGrid = nullptr;
  const std::vector<HydrologicResponseUnit> *Units = nullptr;
  const UnitMasterRoutes *Routes = nullptr;
};

// The cells of a model object's strip: its rows, column ranges, nodata value,
// the given zone grid, its owner grid ("MPIRegions", when linked) and rank,
// and the response units when given.
template <class ModelObject>
CellIterationSetup StripCellsOf(const ModelObject &object, const Grid *zone,
                                const SpinUpUnits &units = {}) {
  CellIterationSetup cells;
  cells.FirstRow = object.FirstRow;
  cells.LastRow = object.LastRow;
  cells.NCols = object.NCols;
  cells.RowRanges = object.RowRanges;
  cells.Zone = zone;
  cells.NoData = object.NoData;
  cells.Owners = object.MPIRegions;
  cells.Rank = object.MPIRank;
  cells.UnitGrid = units.UnitGrid;
  cells.MasterGrid = units.MasterGrid;
  cells.Units = units.Units;
  cells.Routes = units.Routes;
  return cells;
}

class CellIteration {
public:
  explicit CellIteration(const CellIterationSetup &setup) : setup_(setup) {}

  long FirstRow() const { return setup_.FirstRow; }
  long LastRow() const { return setup_.LastRow; }
  // Column range of the valid cells of a row ([1, 0] when it has none).
  RowColumnRange Columns(long row) const;
  bool IsValid(long row, long column) const;
  bool IsOwned(long row, long column) const;
  bool UsesUnits() const;
  // Valid, owned and, with units, the master cell of its unit.
  bool IsComputed(long row, long column) const;

  // The valid and owned test of one row, its zone and owner rows fetched
  // once: Columns() is the row's range narrowed to the held columns of a
  // zone or owner cell grid whose outside cell fails the test, so that a
  // loop visits no column that cannot pass.
  class RowTests {
  public:
    RowTests(const CellIteration &cells, long row);
    RowColumnRange Columns() const { return columns_; }
    // IsValid and IsOwned of a column of the row (any column).
    bool IsOwnCell(long column) const {
      return !absent_ && (!zoneTest_ || IsValidCell(zone_[column], noData_)) &&
             (!ownersTest_ || std::lround(owners_[column]) == rank_);
    }

  private:
    ConstGridRow zone_;
    ConstGridRow owners_;
    RowColumnRange columns_;
    double noData_;
    long rank_;
    bool zoneTest_;
    bool ownersTest_;
    bool absent_ = false; // a zone or owner grid without the row: no cell passes
  };

  // How ForEachCell hands the rows to the threads: by the run's OMP_SCHEDULE
  // (schedule(runtime)), or one row at a time to the next free thread, for
  // loops whose rows differ much in work (the soil columns), so that the
  // threads finish together whatever the environment asks for.
  enum class Rows { RuntimeSchedule, ToTheNextFreeThread };

  // Calls body(row, column) for every computed cell, rows spread over the
  // OpenMP threads. An exit code thrown by the body stops the loop and is
  // thrown again after the region; a FATAL entry logged before the throw is
  // not logged twice.
  template <class Body> void ForEachCell(Body &&body, Rows rows = Rows::RuntimeSchedule) const;

  // Calls body(row, column) for every valid cell of this process (spin-up
  // unit members included), row by row on the calling thread: for the sums
  // of a statistics table, which take their cells one at a time.
  template <class Body> void ForEachOwnCell(Body &&body) const;
  // The same cells with the rows spread over the OpenMP threads: for sums
  // kept per thread (see thread_partials.h) and exact, so that their total
  // does not depend on which thread took which row.
  template <class Body> void ForEachOwnCellOnThreads(Body &&body) const;
  // The own cells of one strip row, on the calling thread.
  template <class Body> void ForEachOwnCellOfRow(long row, Body &&body) const;

  // Copies each grid's master-cell value to the other owned cells of its
  // unit, on every process that holds some (collective with routes).
  void CopyMasterResults(std::span<Grid *const> grids) const;
  void CopyMasterResults(std::span<Stack *const> stacks) const;
  // Sets every cell of the strip rows that is no own cell of this process to
  // value, for a grid that was filled over every cell (a grid read whole):
  // the columns a row holds one by one, the columns outside a cell grid's
  // held ones, which no process computes, through its outside cell.
  void SetCellsNotOwned(Grid &grid, double value) const;

private:
  // With units: a cell outside every unit, or its unit's master.
  bool IsUnitMaster(long row, long column) const;
  // The cell whose values a non-master cell of a unit takes (its unit's
  // master or stand-in on this process), or false.
  bool MasterOf(long row, long column, long *masterRow, long *masterColumn) const;
  // Calls copy(row, column, masterRow, masterColumn) for every owned cell
  // that takes its values from its unit's master.
  template <class CopyCell> void ForEachUnitMember(CopyCell &&copy) const;

  CellIterationSetup setup_;
};

// The computed cells of a strip (valid, owned and, with units, master
// cells) as runs of consecutive columns, row by row, listed once where the
// zone, the owners and the units stay as they are for the run. A loop over
// the runs tests no cell and can keep a row's pointers for a whole run.
class ComputedCellRuns {
public:
  ComputedCellRuns() = default;
  explicit ComputedCellRuns(const CellIteration &cells);

  long FirstRow() const { return firstRow_; }
  long LastRow() const { return lastRow_; }
  // The runs of a strip row, left to right (none outside the strip).
  std::span<const RowColumnRange> Runs(long row) const;
  std::size_t CellCount() const { return cellCount_; }

  // Calls body(row, firstColumn, lastColumn) for every run, rows spread over
  // the OpenMP threads (runtime schedule) as CellIteration::ForEachCell
  // spreads them; an exit code thrown by the body stops the loop likewise.
  template <class Body> void ForEachRun(Body &&body) const;
  // Calls body(row, firstColumn, lastColumn) for every run, the rows cut
  // into blocks of about equal counts of computed cells (BlockCount of
  // them) that go one at a time to the next free thread, whatever the
  // environment's schedule. For loops run hundreds of times a step over
  // every computed cell whose work clusters in some rows (the wet cells of
  // overland flow): a thread takes a block, not each row, from the others,
  // and the blocks are small enough that a wet one does not hold the rest.
  template <class Body> void ForEachRunInBlocks(Body &&body) const;
  // The same over the strip rows firstRow..lastRow only, in blocks of about
  // equal counts of their cells: for a pass that computes some rows while
  // the halo of others travels.
  template <class Body> void ForEachRunInBlocks(long firstRow, long lastRow, Body &&body) const;
  // Calls body(row, column) for every computed cell, rows over the threads.
  template <class Body> void ForEachCell(Body &&body) const;

  // Blocks of ForEachRunInBlocks for the given thread count: one for one
  // thread, several per thread otherwise.
  static long BlockCount(int threads);
  // The first and last row of block `block` of `blocks`: the blocks cover
  // the strip rows in order, each row in exactly one (a block may be empty,
  // last < first).
  std::pair<long, long> BlockRows(long block, long blocks) const;
  // The same for blocks that cover the strip rows firstRow..lastRow.
  std::pair<long, long> BlockRows(long block, long blocks, long firstRow, long lastRow) const;

private:
  long firstRow_ = 1;
  long lastRow_ = 0;
  std::size_t cellCount_ = 0;
  std::vector<RowColumnRange> runs_;   // every row's runs, in row order
  std::vector<std::size_t> rowStarts_; // first run of each strip row, then the end
  std::vector<std::size_t>
      cellsBefore_; // computed cells of the rows before each strip row, then all
};

// Calls rowBody(row) for rows first..last, spread over the OpenMP threads
// as the Rows choice asks (see CellIteration::ForEachCell). An exit code
// thrown by rowBody ends its row and the rows not begun, and is thrown again
// after the region; a FATAL entry logged before the throw is not logged twice.
template <class RowBody>
void ForEachRowInParallel(long first, long last, RowBody &&rowBody,
                          CellIteration::Rows rows = CellIteration::Rows::RuntimeSchedule) {
  ParallelErrors errors;
  auto oneRow = [&](long row) {
    if (errors.Any())
      return;
    try {
      rowBody(row);
    } catch (int code) {
      errors.RecordLogged(code);
    }
  };
  if (rows == CellIteration::Rows::ToTheNextFreeThread) {
#pragma omp parallel for schedule(dynamic, 1)
    for (long row = first; row <= last; ++row)
      oneRow(row);
  } else {
#pragma omp parallel for schedule(runtime)
    for (long row = first; row <= last; ++row)
      oneRow(row);
  }
  // Only exit codes whose entry is already logged are recorded here.
  if (errors.Any())
    throw errors.ExitCode();
}

template <class Body> void CellIteration::ForEachCell(Body &&body, Rows rows) const {
  ForEachRowInParallel(
      setup_.FirstRow, setup_.LastRow,
      [&](long row) {
        const RowTests tests(*this, row);
        const RowColumnRange range = tests.Columns();
        const bool units = UsesUnits();
        for (long column = range.first; column <= range.last; ++column)
          if (tests.IsOwnCell(column) && (!units || IsUnitMaster(row, column)))
            body(row, column);
      },
      rows);
}

template <class Body> void CellIteration::ForEachOwnCellOfRow(long row, Body &&body) const {
  const RowTests tests(*this, row);
  const RowColumnRange range = tests.Columns();
  for (long column = range.first; column <= range.last; ++column)
    if (tests.IsOwnCell(column))
      body(row, column);
}

template <class Body> void CellIteration::ForEachOwnCell(Body &&body) const {
  for (long row = setup_.FirstRow; row <= setup_.LastRow; ++row)
    ForEachOwnCellOfRow(row, body);
}

template <class Body> void CellIteration::ForEachOwnCellOnThreads(Body &&body) const {
  ForEachRowInParallel(setup_.FirstRow, setup_.LastRow,
                       [&](long row) { ForEachOwnCellOfRow(row, body); });
}

template <class Body> void ComputedCellRuns::ForEachRun(Body &&body) const {
  ForEachRowInParallel(firstRow_, lastRow_, [&](long row) {
    for (const RowColumnRange &run : Runs(row))
      body(row, static_cast<long>(run.first), static_cast<long>(run.last));
  });
}

template <class Body> void ComputedCellRuns::ForEachRunInBlocks(Body &&body) const {
  ForEachRunInBlocks(firstRow_, lastRow_, std::forward<Body>(body));
}

template <class Body>
void ComputedCellRuns::ForEachRunInBlocks(long firstRow, long lastRow, Body &&body) const {
  const long blocks = BlockCount(omp_get_max_threads());
  ForEachRowInParallel(
      0, blocks - 1,
      [&](long block) {
        const auto [first, last] = BlockRows(block, blocks, firstRow, lastRow);
        for (long row = first; row <= last; ++row)
          for (const RowColumnRange &run : Runs(row))
            body(row, static_cast<long>(run.first), static_cast<long>(run.last));
      },
      CellIteration::Rows::ToTheNextFreeThread);
}

template <class Body> void ComputedCellRuns::ForEachCell(Body &&body) const {
  ForEachRun([&body](long row, long first, long last) {
    for (long column = first; column <= last; ++column)
      body(row, column);
  });
}

// Runs job(i) for i = 0..count-1 on the OpenMP threads, one job per thread at
// a time: for adding a step's cells to statistics tables when each job has
// tables of its own (a table takes its cells on one thread; its sums do not
// depend on the order).
template <class Job> void ForEachTableJob(std::size_t count, Job &&job) {
#pragma omp parallel for schedule(dynamic, 1)
  for (long i = 0; i < static_cast<long>(count); ++i)
    job(static_cast<std::size_t>(i));
}

} // namespace tavro
