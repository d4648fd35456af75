// 1-based grids and stacks of doubles in the model's shared memory layout:
// a row table over all rows of the raster (rows outside the process's strip
// and halo are null), rows of ncols + 1 zero-filled doubles (column 0 unused),
// allocated in a few blocks of whole rows, each under 2^31 bytes. A stack may
// instead hold only the cells of the catchment (a cell stack, see Stack).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/read_only_cells.h"

namespace tavro {

class DiagnosticsLog;

// Logs "FATAL: memory allocation error in <moduleName> (<code>)" and throws 81.
[[noreturn]] void memory_error(DiagnosticsLog &log, std::string_view moduleName, int code);

// Number of halvings until value is at most 1: 0 up to 1, else ceil(log2(value)).
double log2_steps(double value);

// Rows per block for rows firstRow..lastRow of lastColumn + 1 doubles, in the
// documented halving sequence (empty when lastRow < firstRow). Logs "FATAL:
// too long matrix rows" and throws 1 when a single row does not fit in a block;
// invalid bounds and a grid whose byte count does not fit in size_t are fatal
// with exit code 1 as well.
std::vector<long> MatrixBlockRows(long firstRow, long lastRow, long lastColumn,
                                  DiagnosticsLog &log);

// A block of doubles taken zero-filled from the system (calloc), so that the
// pages of a large block are first touched where the grid is first written:
// by the threads of a parallel fill rather than by one thread clearing it.
struct FreeDoubleBlock {
  void operator()(double *block) const noexcept;
};
using DoubleBlock = std::unique_ptr<double[], FreeDoubleBlock>;

// The columns first..last of a row that a grid or stack holds (none when last < first).
struct HeldColumns {
  long first = 0;
  long last = -1;
  bool operator==(const HeldColumns &) const = default;
};

// Whether a cell grid may hold column 0 of a row or reads it as the outside cell.
enum class ColumnZero { Outside, Held };

// One row of a grid: row[c] is a held column's own cell or, for every other
// column, the grid's one outside cell (null where the grid has none: a row it
// does not hold, a column beyond the last of a raster grid).
//
// A write into the outside cell is a segmentation fault (its page is
// read-only); Debug builds report it naming the row and column (the row
// notes the outside cell it hands out, see NoteOutsideCell).
template <class T> class GridRowOf {
public:
  GridRowOf() = default;
  GridRowOf(T *cells, long first, std::size_t count, T *outside, [[maybe_unused]] long row = 0)
      : cells_(cells), first_(first), count_(count), outside_(outside)
#ifndef NDEBUG
        ,
        row_(row)
#endif
  {
  }
  // A row of a writable grid reads as a row of a read-only one.
  template <class U>
  requires std::is_same_v<const U, T>
  GridRowOf(const GridRowOf<U> &row) // NOLINT(google-explicit-constructor)
      : cells_(row.cells_), first_(row.first_), count_(row.count_), outside_(row.outside_)
#ifndef NDEBUG
        ,
        row_(row.row_)
#endif
  {
  }

  T &operator[](long column) const {
    // One comparison: a column left of the first held one wraps to a large offset.
    const auto offset = static_cast<std::size_t>(column - first_);
    if (offset < count_)
      return cells_[offset];
#ifndef NDEBUG
    if constexpr (!std::is_const_v<T>)
      NoteOutsideCell(outside_, row_, column);
#endif
    return *outside_;
  }
  friend bool operator==(const GridRowOf &row, std::nullptr_t) {
    return row.cells_ == nullptr && row.outside_ == nullptr;
  }

private:
  template <class> friend class GridRowOf;
  T *cells_ = nullptr;
  long first_ = 0;
  std::size_t count_ = 0;
  T *outside_ = nullptr;
#ifndef NDEBUG
  long row_ = 0;
#endif
};
using GridRow = GridRowOf<double>;
using ConstGridRow = GridRowOf<const double>;

// A grid of doubles, g[r][c] with global 1-based rows and columns.
//
// A raster grid holds every column 0..lastColumn of its rows, in the
// documented row blocks. A cell grid holds only the given columns of each row
// (the cells of the catchment), all rows in one block; every other column
// reads the one outside cell, which only Fill and AssignOutside change:
// writing it otherwise is a segmentation fault, so that no write to a cell
// outside can go unnoticed.
class Grid {
public:
  Grid() = default;
  // A raster grid: rows firstRow..lastRow present; the row table has
  // max(totalRows, lastRow) + 1 entries. A failed allocation logs its FATAL
  // entry and throws 1.
  Grid(long firstRow, long lastRow, long lastColumn, long totalRows, DiagnosticsLog &log);
  // A cell grid holding columns held[r] of each row r (rows beyond held:
  // none), clipped to 1..lastColumn (0..lastColumn with ColumnZero::Held, for
  // a grid whose column 0 holds a value of its own); its cells and the
  // outside cell start at 0.
  Grid(long firstRow, long lastRow, long lastColumn, long totalRows,
       std::span<const HeldColumns> held, DiagnosticsLog &log,
       ColumnZero columnZero = ColumnZero::Outside);

  Grid(Grid &&) noexcept = default;
  Grid &operator=(Grid &&) noexcept = default;
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;

  // The cells of a global row (null outside the present rows); g[r][c].
  GridRow operator[](long row) {
    const RowCells &cells = rows_[static_cast<std::size_t>(row)];
    return {cells.data, cells.held.first, cells.count, cells.outside, row};
  }
  ConstGridRow operator[](long row) const {
    const RowCells &cells = rows_[static_cast<std::size_t>(row)];
    return {cells.data, cells.held.first, cells.count, cells.outside, row};
  }

  bool Allocated() const { return !rows_.empty(); }
  bool HasRow(long row) const {
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() &&
           rows_[static_cast<std::size_t>(row)].data != nullptr;
  }
  long FirstRow() const { return firstRow_; }
  long LastRow() const { return lastRow_; }
  long LastColumn() const { return lastColumn_; }
  long TableRows() const { return static_cast<long>(rows_.size()) - 1; } // highest row index
  // Rows of each allocation block, in row order (one block in a cell grid).
  const std::vector<long> &BlockRows() const { return blockRows_; }

  // A cell grid (held columns of each row and an outside cell).
  bool HoldsCellsOnly() const { return outside_.Allocated(); }
  // The columns a present row holds: 0..lastColumn in a raster grid.
  HeldColumns Held(long row) const { return rows_[static_cast<std::size_t>(row)].held; }
  // The first held column of a present row, the following held columns after it.
  double *RowData(long row) { return rows_[static_cast<std::size_t>(row)].data; }
  const double *RowData(long row) const { return rows_[static_cast<std::size_t>(row)].data; }
  // For a check of who reaches a row: its held cells are read from and
  // written to `cells` (as many doubles as the row holds) until the returned
  // pointer, the row's own cells, is swapped back. Only a present row.
  double *SwapRowCells(long row, double *cells) {
    return std::exchange(rows_[static_cast<std::size_t>(row)].data, cells);
  }
  // Column 0 of a present row of a raster grid, the columns after it: for
  // code that moves whole rows. A cell grid has no such row: asking it for
  // one stops the program, so that no such code silently reads past a row.
  double *RasterRow(long row) {
    CheckRaster();
    return rows_[static_cast<std::size_t>(row)].data;
  }
  const double *RasterRow(long row) const {
    CheckRaster();
    return rows_[static_cast<std::size_t>(row)].data;
  }
  // The value every column outside the held ones reads (0 for a raster grid).
  double OutsideValue() const { return outside_.Allocated() ? *outside_.Data() : 0.0; }
  void AssignOutside(double value) { outside_.Fill(value); }

  // Every present cell, column 0 included, and the outside cell; the rows of
  // a large grid in parallel.
  void Fill(double value);

private:
  struct RowCells {
    double *data = nullptr;
    HeldColumns held;
    std::size_t count = 0;
    double *outside = nullptr;
  };

  void CheckRaster() const;

  std::vector<RowCells> rows_;
  std::vector<DoubleBlock> blocks_;
  std::vector<long> blockRows_;
  ReadOnlyCells outside_; // cell grids only
  long firstRow_ = 0;
  long lastRow_ = -1;
  long lastColumn_ = 0;
};

// Moves a raster grid's held columns into a cell grid when every column
// outside them (1..lastColumn of every row) holds the same value, bit for
// bit: that becomes the outside cell, so that every cell reads as before.
// Returns false, and leaves the grid as it is, otherwise (or for a cell grid).
bool HoldCellsOnly(Grid &grid, std::span<const HeldColumns> held, DiagnosticsLog &log);

// Sets the outside cell of a cell grid to value, unless it holds it already
// (bit for bit); nothing for a raster grid. For code that sets every cell of
// no catchment cell to one value.
void SetOutside(Grid &grid, double value);

// Turns a cell grid back into a raster grid of the same rows, every column
// outside the held ones holding the outside value: for a grid about to take
// values that differ outside its cells. Nothing for a raster grid.
void HoldAllColumns(Grid &grid, DiagnosticsLog &log);

// The rows both grids hold, from from into to, so that every column of them
// reads in to as it reads in from: a cell grid to whose columns outside its
// cells would then differ becomes a raster grid first (HoldAllColumns).
void CopyCells(const Grid &from, Grid &to, DiagnosticsLog &log);
// CopyCells for the rows firstRow..lastRow only.
void CopyCells(const Grid &from, Grid &to, DiagnosticsLog &log, long firstRow, long lastRow);

// Row r of from into the columns to holds of it (column 0 included in a
// raster grid), as row r of from reads them.
void CopyRow(const Grid &from, Grid &to, long row);

// Columns of a present row that a loop over columns from..to visits among
// the held ones: [max(from, first held), min(to, last held)].
inline HeldColumns HeldWithin(const Grid &grid, long row, long from, long to) {
  const HeldColumns held = grid.Held(row);
  return {std::max(from, held.first), std::min(to, held.last)};
}

// The held cells of a present row, addressed by global column without the
// test for the outside cell that a GridRow makes: for hot loops over the
// columns a row holds (first..last). Any other column is no cell of it: a
// loop that may reach one reads it through the GridRow. Null for a row the
// grid does not hold.
//
// Debug builds stop at a column outside first..last, naming it: such an
// address lies in another row's cells or beyond the grid's block.
template <class T> struct HeldRowCells {
  T *data = nullptr; // the first held column's cell
  long first = 0;
  long last = -1;
#ifndef NDEBUG
  long row = 0; // for the report of a column it does not hold
#endif

  T &operator[](long column) const {
#ifndef NDEBUG
    if (column < first || column > last)
      AbortOutsideHeldColumns(row, column, first, last);
#endif
    return data[column - first];
  }
  bool Holds(long column) const { return column >= first && column <= last; }
  // The held cells, the first column's first.
  std::span<T> Cells() const {
    return {data, data == nullptr ? 0 : static_cast<std::size_t>(std::max(0L, last - first + 1))};
  }
  friend bool operator==(const HeldRowCells &row, std::nullptr_t) { return row.data == nullptr; }
};
using HeldRow = HeldRowCells<double>;
using ConstHeldRow = HeldRowCells<const double>;

inline HeldRow HeldRowOf(Grid &grid, long row) {
  const HeldColumns held = grid.Held(row);
  HeldRow cells{grid.RowData(row), held.first, held.last};
#ifndef NDEBUG
  cells.row = row;
#endif
  return cells;
}
inline ConstHeldRow HeldRowOf(const Grid &grid, long row) {
  const HeldColumns held = grid.Held(row);
  ConstHeldRow cells{grid.RowData(row), held.first, held.last};
#ifndef NDEBUG
  cells.row = row;
#endif
  return cells;
}

// Sets columns 1..lastColumn of rows first..last (rows the grid holds) to
// value(r, c). A cell grid computes its held columns; its outside cell takes
// the one value every column outside them gets, or, where those differ (or
// where rows left out would read a new outside value), the grid becomes a
// raster grid first. For set-up code that writes every column.
template <class Value>
void AssignColumns(Grid &grid, long first, long last, Value value, DiagnosticsLog &log) {
  first = std::max(first, grid.FirstRow());
  last = std::min(last, grid.LastRow());
  if (grid.HoldsCellsOnly()) {
    bool uniform = true;
    bool seen = false;
    double outside = 0.0;
    for (long r = first; r <= last && uniform; ++r) {
      const HeldColumns held = grid.Held(r);
      for (long c = 1; c <= grid.LastColumn() && uniform; ++c) {
        if (c >= held.first && c <= held.last)
          continue;
        const double v = value(r, c);
        uniform = !seen || std::memcmp(&v, &outside, sizeof(double)) == 0;
        outside = v;
        seen = true;
      }
    }
    // Rows outside first..last read the outside cell too: it may change only
    // when every row is assigned.
    const bool allRows = first == grid.FirstRow() && last == grid.LastRow();
    const double current = grid.OutsideValue();
    const bool keepsOutside = std::memcmp(&outside, &current, sizeof(double)) == 0;
    if (uniform && (allRows || !seen || keepsOutside)) {
      if (seen)
        grid.AssignOutside(outside);
    } else {
      HoldAllColumns(grid, log);
    }
  }
  for (long r = first; r <= last; ++r) {
    const HeldColumns held = HeldWithin(grid, r, 1, grid.LastColumn());
    const GridRow row = grid[r];
    for (long c = held.first; c <= held.last; ++c)
      row[c] = value(r, c);
  }
}

// Keeps rows firstRow..lastRow of a grid (clipped to its present rows) and
// frees the others: the kept rows move to blocks of their own, so row
// pointers taken before no longer hold. For a grid that one process held for
// the whole raster while it worked on it alone, once only its strip is read.
void KeepRows(Grid &grid, long firstRow, long lastRow, DiagnosticsLog &log);

// One row of a stack: row[c] is level 0 of cell c, a held column's own cell
// or, for every other column, the stack's one outside cell (null where the
// stack has none: a row it does not hold, a column beyond its last).
//
// A write into the outside cell is a segmentation fault; Debug builds report
// it naming the row and column, as for a GridRow.
class StackRow {
public:
  StackRow() = default;
  StackRow(double *cells, long first, std::size_t count, long levels, double *outside,
           [[maybe_unused]] long row = 0)
      : cells_(cells), first_(first), count_(count), levels_(levels), outside_(outside)
#ifndef NDEBUG
        ,
        row_(row)
#endif
  {
  }

  double *operator[](long column) const {
    // One comparison: a column left of the first held one wraps to a large offset.
    const auto offset = static_cast<std::size_t>(column - first_);
    if (offset < count_)
      return cells_ + offset * static_cast<std::size_t>(levels_);
#ifndef NDEBUG
    NoteOutsideCell(outside_, row_, column);
#endif
    return outside_;
  }
  friend bool operator==(const StackRow &row, std::nullptr_t) {
    return row.cells_ == nullptr && row.outside_ == nullptr;
  }

private:
  double *cells_ = nullptr;
  long first_ = 0;
  std::size_t count_ = 0;
  long levels_ = 1;
  double *outside_ = nullptr;
#ifndef NDEBUG
  long row_ = 0;
#endif
};

// A layered grid: s[r][c][k] with levels 0..lastLevel of a cell contiguous
// and the cells of a row following one another.
//
// A raster stack holds every column 0..lastColumn of its rows, in one block
// per row. A cell stack holds only the given columns of each row (the cells
// of the catchment), all rows in one block; every other column reads the
// one outside cell, which only Fill changes: writing it otherwise is a
// segmentation fault, so that no write to a cell outside can go unnoticed.
class Stack {
public:
  Stack() = default;
  // A raster stack; a failed allocation logs its FATAL entry and throws 1.
  Stack(long firstRow, long lastRow, long lastColumn, long lastLevel, long totalRows,
        DiagnosticsLog &log);
  // A cell stack holding columns held[r] of each row r (rows beyond held:
  // none), clipped to 1..lastColumn; its cells and the outside cell start at 0.
  Stack(long firstRow, long lastRow, long lastColumn, long lastLevel, long totalRows,
        std::span<const HeldColumns> held, DiagnosticsLog &log);

  Stack(Stack &&) noexcept = default;
  Stack &operator=(Stack &&) noexcept = default;
  Stack(const Stack &) = delete;
  Stack &operator=(const Stack &) = delete;

  // Cells of a row (null outside the present rows); s[r][c][k].
  StackRow operator[](long row) const {
    const RowCells &cells = rows_[static_cast<std::size_t>(row)];
    return {cells.data, cells.held.first, cells.count, lastLevel_ + 1, cells.outside, row};
  }

  bool Allocated() const { return !rows_.empty(); }
  bool HasRow(long row) const {
    return row >= firstRow_ && row <= lastRow_ && row >= 0 &&
           static_cast<std::size_t>(row) < rows_.size();
  }
  long FirstRow() const { return firstRow_; }
  long LastRow() const { return lastRow_; }
  long LastColumn() const { return lastColumn_; }
  long LastLevel() const { return lastLevel_; }
  long TableRows() const { return static_cast<long>(rows_.size()) - 1; }
  // A cell stack (held columns of each row and an outside cell).
  bool HoldsCellsOnly() const { return outside_.Allocated(); }
  // The columns a present row holds: 0..lastColumn in a raster stack.
  HeldColumns Held(long row) const { return rows_[static_cast<std::size_t>(row)].held; }
  // Level 0 of the first held column of a present row, the following held
  // columns after it ((last - first + 1) x (lastLevel + 1) doubles).
  double *RowData(long row) { return rows_[static_cast<std::size_t>(row)].data; }
  const double *RowData(long row) const { return rows_[static_cast<std::size_t>(row)].data; }
  // For a check of who reaches a row, as Grid::SwapRowCells: its held cells,
  // every level, are read from and written to `cells` until the returned
  // pointer is swapped back. Only a present row.
  double *SwapRowCells(long row, double *cells) {
    return std::exchange(rows_[static_cast<std::size_t>(row)].data, cells);
  }

  // Every level of every present cell and of the outside cell, column 0 included.
  void Fill(double value);
  // Levels 0..lastLevel of the outside cell of a cell stack (nothing for a raster stack).
  void AssignOutside(std::span<const double> values) { outside_.Assign(values); }
  // Levels 0..lastLevel of the outside cell of a cell stack; null for a raster stack.
  const double *Outside() const { return outside_.Data(); }

private:
  // A present row: its held columns and their count, and what the others
  // read (the outside cell; null in a raster stack and in absent rows).
  struct RowCells {
    double *data = nullptr;
    HeldColumns held;
    std::size_t count = 0;
    double *outside = nullptr;
  };

  void Allocate(long firstRow, long lastRow, long totalRows, DiagnosticsLog &log);

  std::vector<RowCells> rows_;
  std::vector<DoubleBlock> blocks_; // raster: one per row index, empty outside; cells: one
  ReadOnlyCells outside_;           // cell stacks only
  long firstRow_ = 0;
  long lastRow_ = -1;
  long lastColumn_ = 0;
  long lastLevel_ = 0;
};

// Moves a raster stack's held columns into a cell stack when every column
// outside them (1..lastColumn of every row) holds the same values, level by
// level, bit for bit: those become the outside cell, so that every cell reads
// as before. Returns false, and leaves the stack as it is, otherwise (or for
// a cell stack).
bool HoldCellsOnly(Stack &stack, std::span<const HeldColumns> held, DiagnosticsLog &log);

// Sets levels firstLevel..lastLevel of a cell stack's outside cell to value,
// as a loop over every column of every row would for the cells outside the
// held columns; nothing for a raster stack.
void FillOutsideLevels(Stack &stack, long firstLevel, long lastLevel, double value);

// Columns of a present row that a loop over columns from..to visits among
// the held ones: [max(from, first held), min(to, last held)].
inline HeldColumns HeldWithin(const Stack &stack, long row, long from, long to) {
  const HeldColumns held = stack.Held(row);
  return {std::max(from, held.first), std::min(to, held.last)};
}

} // namespace tavro
