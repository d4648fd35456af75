// The search for non-finite input values and the entry that refuses them.
#include "raster/files/finite_input_check.h"

#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "raster/files/grid_file_context.h"

#include <mpi.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace tavro {

namespace {

constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();
constexpr int ReadErrorCode = 22;

int KindOf(double value) {
  if (std::isnan(value))
    return 1;
  return value > 0.0 ? 2 : 3;
}

const char *KindText(int kind) {
  switch (kind) {
  case 1:
    return "nan";
  case 2:
    return "inf";
  default:
    return "-inf";
  }
}

// The validity test of a cell; value is the cell's first value.
class ValidCells {
public:
  explicit ValidCells(const GridFileContext &context) : context_(context) {}
  bool operator()(int r, int c, double value) const {
    const Grid *owners = context_.mpiRegions;
    if (owners != nullptr && owners->HasRow(r) && owners->LastColumn() >= c)
      return (*owners)[r][c] >= 0.0;
    const Grid *zone = context_.zoneGrid;
    if (owners == nullptr && zone != nullptr && zone->HasRow(r) && zone->LastColumn() >= c)
      return (*zone)[r][c] != context_.geometry.nodata;
    return value != context_.geometry.nodata;
  }

private:
  const GridFileContext &context_;
};

// Below this many values the search runs on one thread.
constexpr std::int64_t kParallelSearchValues = std::int64_t{1} << 16;

// The key of the first non-finite value of row r in a valid cell, or NotFound.
template <class ValuesOf>
std::int64_t FirstInRow(const ValidCells &valid, int r, int ncols, int levels,
                        const ValuesOf &valuesOf) {
  for (int c = 1; c <= ncols; ++c) {
    const double *values = valuesOf(r, c);
    if (values == nullptr)
      break;
    for (int k = 0; k <= levels; ++k)
      if (!std::isfinite(values[k]) && valid(r, c, values[0])) {
        const std::int64_t cell = (static_cast<std::int64_t>(r) - 1) * ncols + c - 1;
        return cell * (levels + 1) + k;
      }
  }
  return NotFound;
}

// Whether every value is finite (its exponent bits are not all set). Tested
// without a branch, so that the compiler tests many values at once: a row is
// searched cell by cell only when it holds a value that is not finite.
bool AllFinite(std::span<const double> values) {
  constexpr std::uint64_t exponent = 0x7ff0000000000000;
  unsigned nonFinite = 0;
  for (const double value : values)
    nonFinite |=
        static_cast<unsigned>((std::bit_cast<std::uint64_t>(value) & exponent) == exponent);
  return nonFinite == 0;
}

// The rows are searched on the OpenMP threads; the smallest key is the first
// value in the file's order, whatever the number of threads. rowValues(r):
// the values of row r from column 1 on (a superset of the levels searched).
template <class RowValues, class ValuesOf>
std::optional<NonFiniteValue> Search(const GridFileContext &context, int firstRow, int lastRow,
                                     int levels, RowValues &&rowValues, ValuesOf &&valuesOf) {
  const ValidCells valid(context);
  const int ncols = context.geometry.ncols;
  const std::int64_t values = (static_cast<std::int64_t>(lastRow) - firstRow + 1) * ncols *
                              (static_cast<std::int64_t>(levels) + 1);
  const bool parallel = values >= kParallelSearchValues;
  std::int64_t first = NotFound;
#pragma omp parallel for schedule(dynamic, 16) reduction(min : first) if (parallel)
  for (int r = firstRow; r <= lastRow; ++r)
    if (!AllFinite(rowValues(r)))
      first = std::min(first, FirstInRow(valid, r, ncols, levels, valuesOf));
  if (first == NotFound)
    return std::nullopt;
  const std::int64_t cell = first / (levels + 1);
  const auto row = static_cast<int>(cell / ncols + 1);
  const auto column = static_cast<int>(cell % ncols + 1);
  return NonFiniteValue{first, KindOf(valuesOf(row, column)[first % (levels + 1)])};
}

} // namespace

std::optional<NonFiniteValue> FirstNonFiniteValue(const GridFileContext &context, const Grid &grid,
                                                  int firstRow, int lastRow) {
  const auto columns =
      static_cast<std::size_t>(std::min<long>(context.geometry.ncols, grid.LastColumn()));
  return Search(
      context, firstRow, lastRow, 0,
      [&grid, columns](int r) {
        return grid.HasRow(r) ? std::span<const double>(grid.RasterRow(r) + 1, columns)
                              : std::span<const double>();
      },
      [&grid](int r, int c) -> const double * {
        return grid.HasRow(r) && grid.LastColumn() >= c ? grid.RasterRow(r) + c : nullptr;
      });
}

std::optional<NonFiniteValue> FirstNonFiniteValue(const GridFileContext &context,
                                                  const Stack &stack, int levels, int firstRow,
                                                  int lastRow) {
  const auto perCell = static_cast<std::size_t>(stack.LastLevel()) + 1;
  const auto columns =
      static_cast<std::size_t>(std::min<long>(context.geometry.ncols, stack.LastColumn()));
  return Search(
      context, firstRow, lastRow, levels,
      [&stack, perCell, columns](int r) {
        return stack.HasRow(r)
                   ? std::span<const double>(stack.RowData(r) + perCell, columns * perCell)
                   : std::span<const double>();
      },
      [&stack](int r, int c) -> const double * {
        return stack.HasRow(r) && stack.LastColumn() >= c ? stack[r][c] : nullptr;
      });
}

void RefuseNonFiniteValue(const GridFileContext &context, const std::string &path,
                          const std::optional<NonFiniteValue> &local, int levels, bool collective) {
  std::int64_t key = local ? local->key : NotFound;
  int kind = local ? local->kind : 0;
  if (collective) {
    const std::int64_t mine = key;
    MPI_Allreduce(&mine, &key, 1, MPI_INT64_T, MPI_MIN, context.comm.Handle());
    const int myKind = key != NotFound && mine == key ? kind : 0;
    MPI_Allreduce(&myKind, &kind, 1, MPI_INT, MPI_MAX, context.comm.Handle());
  }
  if (key == NotFound)
    return;
  const std::int64_t perCell = levels >= 0 ? levels + 1 : 1;
  const std::int64_t cell = key / perCell;
  const int ncols = context.geometry.ncols;
  std::string text = Concat("error reading ", path, ": the value at row ", cell / ncols + 1,
                            ", col ", cell % ncols + 1);
  if (levels >= 0)
    text += Concat(", level ", key % perCell);
  text += Concat(" is ", KindText(kind), ", not a finite number");
  if (context.rank == 0 || !collective)
    ThrowFatal(context.log, ReadErrorCode, text);
  throw ReadErrorCode;
}

} // namespace tavro
