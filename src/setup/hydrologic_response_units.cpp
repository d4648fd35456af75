// Numbering of response units over the whole raster, the first own cells of a
// process and the marking of the units' masters.
#include "setup/hydrologic_response_units.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace tavro {
namespace {

// Columns of a row's range clamped to the raster; empty when it has none.
struct Columns {
  long first = 1;
  long last = 0;
};

// Rows with no column-range array span the whole raster width. A row beyond the array's count gets
// the empty range {1, 0}, so column loops over it do nothing. Otherwise the range is clamped to
// 1..ncols.
Columns ColumnsOf(const HruRaster &raster, long row) {
  if (raster.rowRanges == nullptr)
    return {1, raster.ncols};
  const auto index = static_cast<std::size_t>(row);
  if (index > raster.rowRanges->Count())
    return {};
  const RowColumnRange range = (*raster.rowRanges)[index];
  return {std::max<long>(range.first, 1), std::min<long>(range.last, raster.ncols)};
}

// A row the grid does not hold reads as noData, just like a nodata cell.
double ValueAt(const Grid &grid, long row, long column, double noData) {
  return grid.HasRow(row) ? grid[row][column] : noData;
}

bool IsValid(const HruRaster &raster, long row, long column) {
  return raster.zone != nullptr &&
         ValueAt(*raster.zone, row, column, raster.noData) != raster.noData;
}

// Keys met so far and their unit numbers; new keys make new units.
class UnitTable {
public:
  // Element 0 is a default unit, so the first new key gets number 1 (the vector's size at that
  // moment).
  UnitTable() { units_.push_back({}); }

  // try_emplace proposes the next free number only for an unseen key, and only then is the unit
  // recorded, with this cell as its first cell. A repeated key returns its earlier number and
  // leaves the first cell unchanged.
  std::int64_t NumberOf(const std::string &key, long row, long column) {
    const auto [at, added] = numbers_.try_emplace(key, static_cast<std::int64_t>(units_.size()));
    if (added)
      units_.push_back(
          {at->second, key, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column), 0});
    return at->second;
  }
  // Moves the units out. The table should not be used for numbering afterwards.
  std::vector<HydrologicResponseUnit> Release() { return std::move(units_); }

private:
  std::vector<HydrologicResponseUnit> units_;
  std::unordered_map<std::string, std::int64_t> numbers_;
};

// The columns beyond a row's range that a cell grid does not hold read its
// one outside cell, which is read-only: it takes nodata once, and only the
// held columns beyond the range are written.
void ClearOutsideRanges(const HruRaster &raster, Grid &grid) {
  // The outside cell is set once to noData. The loop then writes only columns the grid actually
  // holds.
  SetOutside(grid, raster.noData);
  for (long r = 1; r <= raster.nrows; ++r) {
    if (!grid.HasRow(r))
      continue;
    const Columns columns = ColumnsOf(raster, r);
    const HeldColumns held = HeldWithin(grid, r, 1, raster.ncols);
    const GridRow row = grid[r];
    for (long c = held.first; c <= held.last; ++c)
      if (c < columns.first || c > columns.last)
        row[c] = raster.noData;
  }
}

} // namespace

// Worked example: value 25, width 2. With squareRoot it becomes sqrt(25) = 5, then floor(2.5) = 2.
// Without squareRoot it is floor(12.5) = 12.
double HruClassOf(double value, double classWidth, bool squareRoot) {
  const double v = squareRoot ? std::sqrt(std::fabs(value)) : value;
  return std::floor(v / classWidth);
}

HruNumbering NumberUnitsFromGrids(const std::vector<HruClassGrid> &grids, const HruRaster &raster,
                                  Grid &unitGrid) {
  HruNumbering result;
  UnitTable table;
  ClearOutsideRanges(raster, unitGrid);
  std::string key;
  char piece[64];
  // The row loop stops once a failure is recorded. The inner break only leaves the column loop.
  for (long r = 1; r <= raster.nrows && !result.failure; ++r) {
    const Columns columns = ColumnsOf(raster, r);
    for (long c = columns.first; c <= columns.last; ++c) {
      unitGrid[r][c] = raster.noData;
      // The cell keeps the noData set just above if there are no grids, the cell is invalid, or
      // the first grid holds nodata.
      if (grids.empty() || !IsValid(raster, r, c) ||
          ValueAt(*grids.front().grid, r, c, raster.noData) == raster.noData)
        continue;
      key.clear();
      for (const HruClassGrid &g : grids) {
        const double value = ValueAt(*g.grid, r, c, raster.noData);
        if (value == raster.noData)
          break; // the key is complete
        const double classNumber = HruClassOf(value, g.classWidth, g.squareRoot);
        if (classNumber > kMaxHruClass) {
          result.failure = HruClassFailure{classNumber, g.identifier, r, c};
          break;
        }
        // Each class adds four digits and an apostrophe. For example, classes 12 and 3 give the
        // key "0012'0003'". Equal keys on different cells therefore mean equal classes in every
        // grid that was read.
        std::snprintf(piece, sizeof piece, "%04.0lf'", classNumber);
        key += piece;
      }
      if (result.failure)
        break;
      unitGrid[r][c] = static_cast<double>(table.NumberOf(key, r, c));
    }
  }
  result.units = table.Release();
  return result;
}

HruNumbering NumberGivenUnits(const HruRaster &raster, Grid &unitGrid) {
  UnitTable table;
  ClearOutsideRanges(raster, unitGrid);
  char key[512];
  for (long r = 1; r <= raster.nrows; ++r) {
    if (!unitGrid.HasRow(r))
      continue;
    const Columns columns = ColumnsOf(raster, r);
    for (long c = columns.first; c <= columns.last; ++c) {
      // The value is rounded to an integer text, so 3.6 and 4.4 both become "4" and share one
      // unit. Nodata cells inside the range are keyed too, so they also get a unit number.
      std::snprintf(key, sizeof key, "%0.lf", unitGrid[r][c]);
      unitGrid[r][c] = static_cast<double>(table.NumberOf(key, r, c));
    }
  }
  return {table.Release(), std::nullopt};
}

std::vector<UnitMasterRoutes::Cell> FirstOwnCellsOfUnits(std::size_t unitCount,
                                                         const HruRaster &raster,
                                                         const HruStrip &strip,
                                                         const Grid &unitGrid) {
  std::vector<UnitMasterRoutes::Cell> first(unitCount);
  for (long r = strip.firstRow; r <= strip.lastRow; ++r) {
    if (!unitGrid.HasRow(r))
      continue;
    const Columns columns = ColumnsOf(raster, r);
    for (long c = columns.first; c <= columns.last; ++c) {
      if (!IsValid(raster, r, c))
        continue;
      // The owner value is rounded before it is compared with this process's rank.
      if (strip.owners != nullptr &&
          std::lround(ValueAt(*strip.owners, r, c, raster.noData)) != strip.rank)
        continue;
      const double number = unitGrid[r][c];
      // This rejects numbers below 1 (including NaN) and numbers at or above unitCount, so the
      // index stays inside the vector.
      if (!(number >= 1.0) || number >= static_cast<double>(unitCount))
        continue;
      UnitMasterRoutes::Cell &cell = first[static_cast<std::size_t>(std::llround(number))];
      // Row 0 marks a unit with no cell found yet. Real rows start at 1, so the first owned cell
      // in row order is kept.
      if (cell.row == 0)
        cell = {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)};
    }
  }
  return first;
}

void MarkMasterCells(std::vector<HydrologicResponseUnit> &units,
                     std::span<const UnitMasterRoutes::Cell> masters, double noData,
                     Grid &masterGrid) {
  // The fill comes first so no master from an earlier call survives.
  masterGrid.Fill(noData);
  for (std::size_t u = 0; u < units.size(); ++u) {
    const UnitMasterRoutes::Cell master =
        u < masters.size() ? masters[u] : UnitMasterRoutes::Cell{};
    // The unit's row and column are overwritten with its master. A unit without a master (row 0,
    // or beyond the span) gets 0 and 0.
    units[u].row = master.row;
    units[u].column = master.column;
    // Unit 0 is never marked, nor is a master whose row the grid does not hold.
    if (u > 0 && master.row != 0 && masterGrid.HasRow(master.row))
      masterGrid[master.row][master.column] = static_cast<double>(u);
  }
}

} // namespace tavro
