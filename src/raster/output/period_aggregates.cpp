// Accumulation of the period, minimum/maximum and vegetation-period grids on
// the process's own cells.
#include "raster/output/period_aggregates.h"

#include <algorithm>

namespace tavro {
namespace {

// The own-cell test of one row with its row pointers looked up once.
class RowCells {
public:
  // Clamps the row's column range to 1..NCols. The zone and region rows are looked up once here
  // instead of once for each cell. When a region grid exists but lacks this row, no cell of the
  // row is own. A missing zone row only drops the zone test.
  RowCells(const OwnCells &cells, long row) : cells_(cells) {
    const auto [first, last] = cells.Columns(row);
    first_ = std::max(first, 1L);
    last_ = std::min(last, cells.NCols);
    zone_ = cells.Zone != nullptr && cells.Zone->HasRow(row) ? (*cells.Zone)[row] : ConstGridRow{};
    regions_ = cells.Regions != nullptr && cells.Regions->HasRow(row) ? (*cells.Regions)[row]
                                                                      : ConstGridRow{};
    noOwner_ = cells.Regions != nullptr && regions_ == nullptr;
  }

  long First() const { return first_; }
  long Last() const { return last_; }
  // A cell is own when the row has an owner, the zone value there is valid, and the region value
  // equals this process's rank, compared as a double.
  bool IsOwn(long column) const {
    if (noOwner_)
      return false;
    if (zone_ != nullptr && !IsValidCell(zone_[column], cells_.NoData))
      return false;
    return regions_ == nullptr || regions_[column] == static_cast<double>(cells_.Rank);
  }

private:
  const OwnCells &cells_;
  long first_ = 1;
  long last_ = 0;
  ConstGridRow zone_;
  ConstGridRow regions_;
  bool noOwner_ = false;
};

// fn(row, cells of the row) for every row of the range that all grids hold.
template <class Fn> void ForEachRow(const OwnCells &cells, Fn &&fn) {
#pragma omp parallel for schedule(static)
  // Rows are split statically over the OpenMP threads. Each call writes only its own row, so the
  // threads share no output cells. fn gets a fresh RowCells for each row.
  for (long row = cells.FirstRow; row <= cells.LastRow; ++row)
    fn(row, RowCells(cells, row));
}

} // namespace

// Without row ranges every column 1..NCols is used. A row outside the table gets the empty range
// {0, -1}, so the callers' column loops do nothing.
std::pair<long, long> OwnCells::Columns(long row) const {
  if (RowRanges == nullptr)
    return {1, NCols};
  if (row < 0 || static_cast<std::size_t>(row) > RowRanges->Count())
    return {0, -1};
  const RowColumnRange &range = (*RowRanges)[static_cast<std::size_t>(row)];
  return {range.first, range.last};
}

// Builds a RowCells for each call, so it suits single-cell questions; the loops below build one
// for each row instead.
bool OwnCells::IsOwn(long row, long column) const {
  const RowCells rowCells(*this, row);
  return column >= rowCells.First() && column <= rowCells.Last() && rowCells.IsOwn(column);
}

// Own cells get the data value added as it is, with no NoData test. Every other cell of the column
// range becomes NoData, so the aggregate holds NoData outside the process's cells.
void AddToAggregate(const OwnCells &cells, const Grid &data, Grid &aggregate) {
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!data.HasRow(row) || !aggregate.HasRow(row))
      return;
    const auto in = data[row];
    auto sum = aggregate[row];
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c)
      sum[c] = rowCells.IsOwn(c) ? sum[c] + in[c] : cells.NoData;
  });
}

// On the first call (started false) both grids are set to the data on own cells and to NoData
// elsewhere. After that only own cells move. A null grid, or one lacking the row, is skipped.
void UpdateMinMax(const OwnCells &cells, const Grid &data, Grid *minimum, Grid *maximum,
                  bool started) {
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!data.HasRow(row))
      return;
    const auto in = data[row];
    const GridRow low = minimum != nullptr && minimum->HasRow(row) ? (*minimum)[row] : GridRow{};
    const GridRow high = maximum != nullptr && maximum->HasRow(row) ? (*maximum)[row] : GridRow{};
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c) {
      const bool own = rowCells.IsOwn(c);
      if (!started) {
        const double first = own ? in[c] : cells.NoData;
        if (low != nullptr)
          low[c] = first;
        if (high != nullptr)
          high[c] = first;
      } else if (own) {
        if (low != nullptr && in[c] < low[c])
          low[c] = in[c];
        if (high != nullptr && in[c] > high[c])
          high[c] = in[c];
      }
    }
  });
}

// Adds only where the cell is inside the period (start >= 0 and stop <= 0) and the data value is
// not NoData. Every other cell keeps its sum.
void AddToVegetationPeriod(const OwnCells &cells, const Grid &data, const Grid &start,
                           const Grid &stop, Grid &sum) {
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!data.HasRow(row) || !start.HasRow(row) || !stop.HasRow(row) || !sum.HasRow(row))
      return;
    const auto in = data[row];
    const auto begun = start[row];
    const auto ended = stop[row];
    auto total = sum[row];
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c)
      if (rowCells.IsOwn(c) && begun[c] >= 0.0 && ended[c] <= 0.0 && in[c] != cells.NoData)
        total[c] += in[c];
  });
}

void DivideOwnCells(const OwnCells &cells, Grid &grid, double divisor) {
  // The negated test also rejects NaN, so a zero, negative or NaN divisor leaves the grid
  // unchanged.
  if (!(divisor > 0.0))
    return;
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!grid.HasRow(row))
      return;
    auto values = grid[row];
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c)
      if (rowCells.IsOwn(c))
        values[c] /= divisor;
  });
}

// Each own cell is divided by its own day count; for example sum 30 and 10 days give 3. A missing
// duration row, or 0 days or fewer, gives NoData instead of a division by zero.
void DivideByDuration(const OwnCells &cells, Grid &grid, const Grid &duration) {
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!grid.HasRow(row))
      return;
    auto values = grid[row];
    const ConstGridRow days = duration.HasRow(row) ? duration[row] : ConstGridRow{};
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c) {
      if (!rowCells.IsOwn(c))
        continue;
      if (days != nullptr && days[c] > 0.0)
        values[c] /= days[c];
      else
        values[c] = cells.NoData;
    }
  });
}

// With nodataElsewhere false, cells that are not own keep their values.
void ResetOwnCells(const OwnCells &cells, Grid &grid, double value, bool nodataElsewhere) {
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!grid.HasRow(row))
      return;
    auto values = grid[row];
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c) {
      if (rowCells.IsOwn(c))
        values[c] = value;
      else if (nodataElsewhere)
        values[c] = cells.NoData;
    }
  });
}

void CopyStackLevel(const OwnCells &cells, const Stack &stack, long level, Grid &data) {
  // A level outside 0..LastLevel leaves data untouched.
  if (level < 0 || level > stack.LastLevel())
    return;
  ForEachRow(cells, [&](long row, const RowCells &rowCells) {
    if (!stack.HasRow(row) || !data.HasRow(row))
      return;
    const StackRow levels = stack[row];
    auto values = data[row];
    for (long c = rowCells.First(); c <= rowCells.Last(); ++c)
      if (rowCells.IsOwn(c))
        values[c] = levels[c][level];
  });
}

} // namespace tavro
