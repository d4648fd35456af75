// Selection and count of the lake cells.
#include "module/handover/lake_cells.h"

#include "raster/parallel/collectives.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"

#include <span>

namespace tavro {

Grid LakeCellMask(const MpiDecomposition &d, Grid &zoneGrid, Grid &lakeCodes, DiagnosticsLog &log) {
  const double nodata = d.shape.nodata;
  // Rank 0 builds the mask over rows 1..nrows, the others over their own strip.
  const StripRows rows = d.rank == 0 ? StripRows{1, d.shape.nrows} : d.strip;
  Grid mask(rows.first, rows.last, d.shape.ncols, d.shape.nrows, log);
  // Rank 0 needs the codes of every row; the others work on their strip.
  Grid wholeZones = GatherGridForOutput(d, zoneGrid, log);
  Grid wholeCodes = GatherGridForOutput(d, lakeCodes, log);
  const Grid &zones = d.rank == 0 ? wholeZones : zoneGrid;
  const Grid &codes = d.rank == 0 ? wholeCodes : lakeCodes;
  for (long r = rows.first; r <= rows.last; ++r) {
    auto out = mask[r];
    for (long c = 1; c <= d.shape.ncols; ++c) {
      // A lake cell needs both rows held, a zone value other than nodata and a code strictly above
      // nodata: with nodata -9999 a code of 0 is a lake, -9999 is not.
      const bool lake =
          zones.HasRow(r) && codes.HasRow(r) && zones[r][c] != nodata && codes[r][c] > nodata;
      out[c] = lake ? 1.0 : nodata;
    }
  }
  return mask;
}

std::vector<std::int64_t> CountMaskCellsPerRank(const MpiDecomposition &d, const Grid &mask) {
  std::vector<std::int64_t> counts(static_cast<std::size_t>(d.processCount), 0);
  std::int64_t own = 0;
  for (long r = d.strip.first; r <= d.strip.last; ++r) {
    if (!mask.HasRow(r) || !d.regions.HasRow(r))
      continue;
    // rowRanges is indexed by row number; a range whose first column is below 1 ends the loop at
    // once, so such a row adds nothing.
    const RowColumnRange range = d.rowRanges[static_cast<std::size_t>(r)];
    for (long c = range.first; c <= range.last && range.first >= 1; ++c)
      if (mask[r][c] > d.shape.nodata && static_cast<int>(d.regions[r][c]) == d.rank)
        ++own;
  }
  counts[static_cast<std::size_t>(d.rank)] = own;
  if (d.processCount > 1) {
    // Whole counts: the sum is exact in any order.
    AllReduce(std::span<std::int64_t>(counts), Reduction::Sum, d.comm);
  }
  return counts;
}

StripRows MaskCellRows(const Grid &mask, double nodata) {
  // Starts empty (0, -1): first is set at the first row holding a mask cell, and last moves to
  // each later one. Cells in rows 4 and 7 give {4, 7}, the rows between included; each row stops
  // at its first cell.
  StripRows rows{0, -1};
  for (long r = mask.FirstRow(); r <= mask.LastRow(); ++r) {
    if (!mask.HasRow(r))
      continue;
    const auto values = mask[r];
    for (long c = 1; c <= mask.LastColumn(); ++c)
      if (values[c] > nodata) {
        if (rows.last < rows.first)
          rows.first = r;
        rows.last = r;
        break;
      }
  }
  return rows;
}

} // namespace tavro
