// Allocation of grids in halving power-of-two row blocks, of stacks with one
// block per row, and the memory failure reports of a model object.
#include "kernel/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"

namespace tavro {
namespace {

// Largest block in bytes, just under 2^31.
constexpr std::size_t kMaxBlockBytes = 2147480000;
// Allocator overhead assumed per block.
constexpr std::size_t kBlockOverhead = 24;
constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

constexpr const char *kMatrixTableError = "memory allocation error 1 in matrix()";
constexpr const char *kMatrixBlockError = "memory allocation error 2 in matrix()";
constexpr const char *kStackTableError = "memory allocation error (1) in 3_d_matrix()";
constexpr const char *kStackCellError = "memory allocation error (2) in 3_d_matrix()";
constexpr const char *kStackBlockError = "memory allocation error (3) in 3_d_matrix()";

// Bounds that no caller can mean: a negative first row or column count, or a
// last row more than one below the first (one below is an empty strip).
void CheckBounds(DiagnosticsLog &log, const char *what, long firstRow, long lastRow,
                 long lastColumn) {
  if (firstRow < 0 || lastColumn < 0 || lastRow < firstRow - 1) {
    ThrowFatal(log, 1,
               Concat("invalid ", what, " bounds: rows ", firstRow, " to ", lastRow,
                      ", last column ", lastColumn));
  }
}

// Highest index of a row table: the total rows, but never below the last row.
std::size_t TableEntries(long lastRow, long totalRows) {
  return static_cast<std::size_t>(std::max({totalRows, lastRow, -1L})) + 1;
}

// Below this many cells a grid is filled by one thread.
constexpr std::size_t kParallelFillCells = std::size_t{1} << 18;

// A zero-filled block of count doubles; fatal with the given text on failure.
DoubleBlock ZeroBlock(std::size_t count, DiagnosticsLog &log, const char *error) {
  if (count > kMaxSize / sizeof(double))
    ThrowFatal(log, 1, error);
  auto *block = static_cast<double *>(std::calloc(std::max<std::size_t>(count, 1), sizeof(double)));
  if (block == nullptr)
    ThrowFatal(log, 1, error);
  return DoubleBlock(block);
}

// Copies count cells into cells that hold +0.0 already (a fresh block),
// writing only those that differ from it bit for bit: a page of the target
// that would take zeros alone stays untouched, so that a grid of zeros (a
// flux before the first step, a grid that turns out to be wanted by no one)
// takes no resident memory until something writes it.
void CopyIntoZeros(const double *from, std::size_t count, double *to) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &from[i], sizeof bits);
    if (bits != 0)
      to[i] = from[i];
  }
}

// The columns a cell grid or stack holds of a row: held[row] (none for a row
// beyond held) clipped to 1..lastColumn.
HeldColumns ClippedHeld(std::span<const HeldColumns> held, long row, long lastColumn,
                        long firstColumn = 1) {
  HeldColumns columns;
  if (static_cast<std::size_t>(row) < held.size())
    columns = held[static_cast<std::size_t>(row)];
  columns = {std::max(columns.first, firstColumn), std::min(columns.last, lastColumn)};
  return columns.last < columns.first ? HeldColumns{} : columns;
}

} // namespace

void FreeDoubleBlock::operator()(double *block) const noexcept { std::free(block); }

void memory_error(DiagnosticsLog &log, std::string_view moduleName, int code) {
  ThrowFatal(log, 81, Concat("memory allocation error in ", moduleName, " (", code, ")"));
}

double log2_steps(double value) {
  if (!(value > 1.0))
    return 0.0;
  if (std::isinf(value))
    return value;
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent
  // An exact power of two has the mantissa 0.5 and needs one halving less.
  return static_cast<double>(mantissa == 0.5 ? exponent - 1 : exponent);
}

std::vector<long> MatrixBlockRows(long firstRow, long lastRow, long lastColumn,
                                  DiagnosticsLog &log) {
  CheckBounds(log, "matrix", firstRow, lastRow, lastColumn);
  const auto columns = static_cast<std::size_t>(lastColumn) + 1;
  if (columns > (kMaxBlockBytes - kBlockOverhead) / sizeof(double))
    ThrowFatal(log, 1, "too long matrix rows");
  const std::size_t rowBytes = columns * sizeof(double);
  const std::size_t rowWithOverhead = rowBytes + kBlockOverhead;

  std::vector<long> blocks;
  if (lastRow < firstRow)
    return blocks;

  // The first estimate counts one row more than needed, as the layout has
  // always done; the threshold of a tenth stays fixed from it.
  const auto estimatedRows = static_cast<std::size_t>(lastRow - firstRow) + 2;
  if (estimatedRows > (kMaxSize - kBlockOverhead) / rowBytes)
    ThrowFatal(log, 1, kMatrixBlockError);
  std::size_t remaining = estimatedRows * rowBytes;
  const std::size_t threshold = remaining / 10;

  long current = firstRow;
  for (;;) {
    const int p = static_cast<int>(log2_steps(static_cast<double>(remaining + kBlockOverhead)));
    const double power = std::ldexp(1.0, p);
    const double half = std::ldexp(1.0, p - 1);
    if ((remaining <= threshold && power < 2147480000.0) ||
        half < static_cast<double>(rowWithOverhead))
      break;
    const double blockBytes =
        std::min(half - static_cast<double>(kBlockOverhead), static_cast<double>(kMaxBlockBytes));
    const auto rows = static_cast<long>(static_cast<std::size_t>(blockBytes) / rowBytes);
    blocks.push_back(rows);
    current += rows;
    const long left = lastRow + 1 - current;
    if (left < 1)
      return blocks;
    remaining = static_cast<std::size_t>(left) * rowBytes;
  }
  blocks.push_back(lastRow + 1 - current);
  return blocks;
}

Grid::Grid(long firstRow, long lastRow, long lastColumn, long totalRows, DiagnosticsLog &log)
    : firstRow_(firstRow), lastRow_(lastRow), lastColumn_(lastColumn) {
  blockRows_ = MatrixBlockRows(firstRow, lastRow, lastColumn, log);
  try {
    rows_.assign(TableEntries(lastRow, totalRows), RowCells{});
    blocks_.reserve(blockRows_.size());
  } catch (const std::exception &) {
    ThrowFatal(log, 1, kMatrixTableError);
  }
  const auto columns = static_cast<std::size_t>(lastColumn) + 1;
  long row = firstRow;
  for (const long rowsInBlock : blockRows_) {
    blocks_.push_back(
        ZeroBlock(static_cast<std::size_t>(rowsInBlock) * columns, log, kMatrixBlockError));
    double *next = blocks_.back().get();
    for (long k = 0; k < rowsInBlock; ++k, ++row, next += columns)
      rows_[static_cast<std::size_t>(row)] = {next, {0, lastColumn}, columns, nullptr};
  }
}

Grid::Grid(long firstRow, long lastRow, long lastColumn, long totalRows,
           std::span<const HeldColumns> held, DiagnosticsLog &log, ColumnZero columnZero)
    : firstRow_(firstRow), lastRow_(lastRow), lastColumn_(lastColumn) {
  CheckBounds(log, "matrix", firstRow, lastRow, lastColumn);
  const long firstColumn = columnZero == ColumnZero::Held ? 0 : 1;
  try {
    rows_.assign(TableEntries(lastRow, totalRows), RowCells{});
  } catch (const std::exception &) {
    ThrowFatal(log, 1, kMatrixTableError);
  }
  std::size_t cells = 0;
  for (long row = firstRow; row <= lastRow; ++row) {
    const HeldColumns columns = ClippedHeld(held, row, lastColumn, firstColumn);
    RowCells &cellsOfRow = rows_[static_cast<std::size_t>(row)];
    cellsOfRow.held = columns;
    cellsOfRow.count = static_cast<std::size_t>(columns.last - columns.first + 1);
    if (cellsOfRow.count > kMaxSize / sizeof(double) - cells)
      ThrowFatal(log, 1, kMatrixBlockError);
    cells += cellsOfRow.count;
  }
  blocks_.push_back(ZeroBlock(cells, log, kMatrixBlockError));
  if (lastRow >= firstRow)
    blockRows_.push_back(lastRow - firstRow + 1);
  outside_ = ReadOnlyCells(1, log);
  double *next = blocks_.back().get();
  for (long row = firstRow; row <= lastRow; ++row) {
    RowCells &cellsOfRow = rows_[static_cast<std::size_t>(row)];
    cellsOfRow.data = next;
    cellsOfRow.outside = outside_.Data();
    next += cellsOfRow.count;
  }
}

void Grid::CheckRaster() const {
  if (HoldsCellsOnly()) {
    std::fputs("internal error: whole rows asked of a grid that holds only its cells\n", stderr);
    std::abort();
  }
}

void Grid::Fill(double value) {
  std::size_t cells = 0;
  for (long row = firstRow_; row <= lastRow_; ++row)
    cells += rows_[static_cast<std::size_t>(row)].count;
#pragma omp parallel for schedule(static) if (cells >= kParallelFillCells)
  for (long row = firstRow_; row <= lastRow_; ++row) {
    const RowCells &cellsOfRow = rows_[static_cast<std::size_t>(row)];
    std::fill_n(cellsOfRow.data, cellsOfRow.count, value);
  }
  if (outside_.Allocated())
    outside_.Fill(value);
}

void KeepRows(Grid &grid, long firstRow, long lastRow, DiagnosticsLog &log) {
  if (!grid.Allocated())
    return;
  const long first = std::max(firstRow, grid.FirstRow());
  const long last = std::min(lastRow, grid.LastRow());
  if (first == grid.FirstRow() && last == grid.LastRow())
    return;
  const long keptLast = std::max(last, first - 1);
  Grid kept;
  if (grid.HoldsCellsOnly()) {
    std::vector<HeldColumns> held(static_cast<std::size_t>(std::max(keptLast, 0L)) + 1);
    ColumnZero columnZero = ColumnZero::Outside;
    for (long row = first; row <= last; ++row) {
      held[static_cast<std::size_t>(row)] = grid.Held(row);
      if (grid.Held(row).first == 0)
        columnZero = ColumnZero::Held;
    }
    kept = Grid(first, keptLast, grid.LastColumn(), grid.TableRows(), held, log, columnZero);
    kept.AssignOutside(grid.OutsideValue());
  } else {
    kept = Grid(first, keptLast, grid.LastColumn(), grid.TableRows(), log);
  }
  for (long row = first; row <= last; ++row) {
    const HeldColumns held = grid.Held(row);
    CopyIntoZeros(grid.RowData(row), static_cast<std::size_t>(held.last - held.first + 1),
                  kept.RowData(row));
  }
  grid = std::move(kept);
}

void CopyRow(const Grid &from, Grid &to, long row) {
  const HeldColumns held = to.Held(row);
  const auto count = static_cast<std::size_t>(held.last - held.first + 1);
  if (from.Held(row) == held) {
    std::copy_n(from.RowData(row), count, to.RowData(row));
    return;
  }
  const ConstGridRow source = from[row];
  double *target = to.RowData(row);
  for (long c = held.first; c <= held.last; ++c)
    target[c - held.first] = source[c];
}

void SetOutside(Grid &grid, double value) {
  if (!grid.HoldsCellsOnly())
    return;
  const double outside = grid.OutsideValue();
  if (std::memcmp(&outside, &value, sizeof(double)) != 0)
    grid.AssignOutside(value);
}

void HoldAllColumns(Grid &grid, DiagnosticsLog &log) {
  if (!grid.HoldsCellsOnly())
    return;
  Grid raster(grid.FirstRow(), grid.LastRow(), grid.LastColumn(), grid.TableRows(), log);
  raster.Fill(grid.OutsideValue());
  for (long row = grid.FirstRow(); row <= grid.LastRow(); ++row)
    CopyRow(grid, raster, row);
  grid = std::move(raster);
}

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Whether every column of a row that to does not hold reads in from as
// to's outside cell, bit for bit. from may be a cell grid too: then the
// columns it holds beyond to's and its own outside cell count.
bool SameOutside(const Grid &from, const Grid &to, long row) {
  const HeldColumns held = to.Held(row);
  const double outside = to.OutsideValue();
  if (from.HoldsCellsOnly() && from.Held(row) == held)
    return SameBits(from.OutsideValue(), outside);
  const ConstGridRow values = from[row];
  for (long c = 1; c <= to.LastColumn(); ++c) {
    if (c >= held.first && c <= held.last)
      continue;
    if (!SameBits(values[c], outside))
      return false;
  }
  return true;
}

} // namespace

void CopyCells(const Grid &from, Grid &to, DiagnosticsLog &log) {
  CopyCells(from, to, log, from.FirstRow(), from.LastRow());
}

void CopyCells(const Grid &from, Grid &to, DiagnosticsLog &log, long firstRow, long lastRow) {
  const long first = std::max({firstRow, from.FirstRow(), to.FirstRow()});
  const long last = std::min({lastRow, from.LastRow(), to.LastRow()});
  if (to.HoldsCellsOnly()) {
    for (long row = first; row <= last; ++row) {
      if (from.HasRow(row) && to.HasRow(row) && !SameOutside(from, to, row)) {
        HoldAllColumns(to, log);
        break;
      }
    }
  }
  for (long row = first; row <= last; ++row)
    if (from.HasRow(row) && to.HasRow(row))
      CopyRow(from, to, row);
}

bool HoldCellsOnly(Grid &grid, std::span<const HeldColumns> held, DiagnosticsLog &log) {
  if (!grid.Allocated() || grid.HoldsCellsOnly())
    return false;
  // The value outside, and whether every cell outside holds it, first: the
  // cell grid is only allocated when it will replace the raster grid.
  // Each stretch outside the held columns (left and right of them) is
  // compared whole: its first cell with the value outside, the rest with
  // the cells before them, so that the library's block compare does the work.
  std::optional<double> outside;
  const auto sameAsOutside = [&outside](const double *cells, long count) {
    if (count <= 0)
      return true;
    if (!outside)
      outside = cells[0];
    return std::memcmp(&*outside, cells, sizeof(double)) == 0 &&
           std::memcmp(cells, cells + 1, static_cast<std::size_t>(count - 1) * sizeof(double)) == 0;
  };
  for (long row = grid.FirstRow(); row <= grid.LastRow(); ++row) {
    const HeldColumns kept = ClippedHeld(held, row, grid.LastColumn());
    const double *values = grid.RowData(row);
    const bool none = kept.last < kept.first;
    const long leftEnd = none ? grid.LastColumn() : kept.first - 1;
    if (!sameAsOutside(values + 1, leftEnd))
      return false;
    if (!none && !sameAsOutside(values + kept.last + 1, grid.LastColumn() - kept.last))
      return false;
  }
  Grid cells(grid.FirstRow(), grid.LastRow(), grid.LastColumn(), grid.TableRows(), held, log);
  for (long row = grid.FirstRow(); row <= grid.LastRow(); ++row) {
    const HeldColumns kept = cells.Held(row);
    CopyIntoZeros(grid.RowData(row) + kept.first,
                  static_cast<std::size_t>(kept.last - kept.first + 1), cells.RowData(row));
  }
  if (outside)
    cells.AssignOutside(*outside);
  grid = std::move(cells);
  return true;
}

Stack::Stack(long firstRow, long lastRow, long lastColumn, long lastLevel, long totalRows,
             DiagnosticsLog &log)
    : firstRow_(firstRow), lastRow_(lastRow), lastColumn_(lastColumn), lastLevel_(lastLevel) {
  Allocate(firstRow, lastRow, totalRows, log);
  const auto columns = static_cast<std::size_t>(lastColumn) + 1;
  const auto levels = static_cast<std::size_t>(lastLevel) + 1;
  if (columns > kMaxSize / levels)
    ThrowFatal(log, 1, kStackBlockError);
  try {
    blocks_.resize(rows_.size());
  } catch (const std::exception &) {
    ThrowFatal(log, 1, kStackTableError);
  }
  for (long row = firstRow; row <= lastRow; ++row) {
    auto &block = blocks_[static_cast<std::size_t>(row)];
    block = ZeroBlock(columns * levels, log, kStackBlockError);
    rows_[static_cast<std::size_t>(row)] = {block.get(), {0, lastColumn}, columns, nullptr};
  }
}

Stack::Stack(long firstRow, long lastRow, long lastColumn, long lastLevel, long totalRows,
             std::span<const HeldColumns> held, DiagnosticsLog &log)
    : firstRow_(firstRow), lastRow_(lastRow), lastColumn_(lastColumn), lastLevel_(lastLevel) {
  Allocate(firstRow, lastRow, totalRows, log);
  const auto levels = static_cast<std::size_t>(lastLevel) + 1;
  std::size_t cells = 0;
  for (long row = firstRow; row <= lastRow; ++row) {
    const HeldColumns columns = ClippedHeld(held, row, lastColumn);
    rows_[static_cast<std::size_t>(row)].held = columns;
    const auto count = static_cast<std::size_t>(columns.last - columns.first + 1);
    if (count > kMaxSize / levels - cells)
      ThrowFatal(log, 1, kStackBlockError);
    cells += count;
  }
  blocks_.push_back(ZeroBlock(cells * levels, log, kStackBlockError));
  outside_ = ReadOnlyCells(levels, log);
  double *next = blocks_.back().get();
  for (long row = firstRow; row <= lastRow; ++row) {
    RowCells &cellsOfRow = rows_[static_cast<std::size_t>(row)];
    cellsOfRow.data = next;
    cellsOfRow.count = static_cast<std::size_t>(cellsOfRow.held.last - cellsOfRow.held.first + 1);
    cellsOfRow.outside = outside_.Data();
    next += cellsOfRow.count * levels;
  }
}

void Stack::Allocate(long firstRow, long lastRow, long totalRows, DiagnosticsLog &log) {
  CheckBounds(log, "stack", firstRow, lastRow, lastColumn_);
  if (lastLevel_ < 0)
    ThrowFatal(log, 1, Concat("invalid stack bounds: last level ", lastLevel_));
  try {
    rows_.resize(TableEntries(lastRow, totalRows));
  } catch (const std::exception &) {
    ThrowFatal(log, 1, kStackTableError);
  }
}

void Stack::Fill(double value) {
  const auto levels = static_cast<std::size_t>(lastLevel_) + 1;
  for (long row = firstRow_; row <= lastRow_; ++row) {
    const RowCells &cells = rows_[static_cast<std::size_t>(row)];
    std::fill_n(cells.data,
                static_cast<std::size_t>(cells.held.last - cells.held.first + 1) * levels, value);
  }
  outside_.Fill(value);
}

void FillOutsideLevels(Stack &stack, long firstLevel, long lastLevel, double value) {
  const double *outside = stack.Outside();
  if (outside == nullptr)
    return;
  std::vector<double> levels(outside, outside + stack.LastLevel() + 1);
  for (long k = std::max(firstLevel, 0L); k <= std::min(lastLevel, stack.LastLevel()); ++k)
    levels[static_cast<std::size_t>(k)] = value;
  stack.AssignOutside(levels);
}

bool HoldCellsOnly(Stack &stack, std::span<const HeldColumns> held, DiagnosticsLog &log) {
  if (!stack.Allocated() || stack.HoldsCellsOnly())
    return false;
  Stack cells(stack.FirstRow(), stack.LastRow(), stack.LastColumn(), stack.LastLevel(),
              stack.TableRows(), held, log);
  const auto bytes = static_cast<std::size_t>(stack.LastLevel() + 1) * sizeof(double);
  const double *outside = nullptr;
  for (long row = stack.FirstRow(); row <= stack.LastRow(); ++row) {
    const HeldColumns kept = cells.Held(row);
    const StackRow from = stack[row];
    const StackRow to = cells[row];
    for (long c = 1; c <= stack.LastColumn(); ++c) {
      if (c >= kept.first && c <= kept.last) {
        std::memcpy(to[c], from[c], bytes);
      } else if (outside == nullptr) {
        outside = from[c];
      } else if (std::memcmp(outside, from[c], bytes) != 0) {
        return false;
      }
    }
  }
  if (outside != nullptr)
    cells.AssignOutside(std::span<const double>(outside, bytes / sizeof(double)));
  stack = std::move(cells);
  return true;
}

} // namespace tavro
