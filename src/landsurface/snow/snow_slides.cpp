// Snow slides over the whole raster, highest cell first.
#include "landsurface/snow/snow_slides.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavro::snow {
namespace {

// A cell belongs to the raster when its zone code differs exactly from the no-data value; every
// loop below uses this test, so the mass grids, the order grids and the capacity agree on which
// cells exist.
bool Valid(const Grid &zone, long row, long column, double noData) {
  return zone[row][column] != noData;
}

// Takes share of the pack at the cell out of it, keeping its liquid part;
// returns the amount taken (mm over the pack's area).
double TakeFromPack(const PackGrids &pack, long row, long column, double share) {
  // The kept amount is total times (1 - share), and the liquid part is scaled by kept/total so the
  // liquid fraction stays the same. For example, total 10, liquid 2 and share 0.3 give kept 7,
  // liquid 1.4, solid 5.6 and a return of 3. Callers only reach this with total > 0.
  const double total = (*pack.Total)[row][column];
  const double kept = total - share * total;
  const double liquid = (*pack.Liquid)[row][column] / total * kept;
  (*pack.Liquid)[row][column] = liquid;
  (*pack.Solid)[row][column] = kept - liquid;
  (*pack.Total)[row][column] = kept;
  return total - kept;
}

// Adds amount to the pack at the cell, keeping its liquid part.
void AddToPack(const PackGrids &pack, long row, long column, double amount) {
  // A pack that already holds snow grows in proportion and keeps its liquid fraction; an empty (or
  // non-positive) pack starts over as all solid, with liquid 0.
  const double total = (*pack.Total)[row][column];
  if (total > 0.0) {
    const double grown = total + amount;
    const double liquid = (*pack.Liquid)[row][column] / total * grown;
    (*pack.Liquid)[row][column] = liquid;
    (*pack.Solid)[row][column] = grown - liquid;
    (*pack.Total)[row][column] = grown;
    return;
  }
  (*pack.Liquid)[row][column] = 0.0;
  (*pack.Solid)[row][column] = amount;
  (*pack.Total)[row][column] = amount;
}

// One of the four neighbours: its position and the fraction of the moving mass that it receives.
struct Neighbour {
  long row = 0;
  long column = 0;
  double share = 0.0;
};

// The neighbours up, left, right and down with their normalised shares
// (0 outside the raster, on nodata and in another zone); false when all are 0.
bool NeighbourShares(const RasterExtent &extent, const SlideGrids &g, long row, long column,
                     std::array<Neighbour, 4> &neighbours) {
  // The shares are read at the source cell from the four share grids, in the same order as the
  // offsets (up, left, right, down). A neighbour that gets no share keeps share 0 but may have an
  // out-of-raster position; PassOn skips such parts, so that position is never read.
  const Grid &zone = *g.Zone;
  const double own = zone[row][column];
  const std::array<std::pair<long, long>, 4> offsets{{{-1, 0}, {0, -1}, {0, 1}, {1, 0}}};
  double sum = 0.0;
  for (std::size_t k = 0; k < 4; ++k) {
    Neighbour &n = neighbours[k];
    n.row = row + offsets[k].first;
    n.column = column + offsets[k].second;
    n.share = 0.0;
    if (n.row < 1 || n.row > extent.Rows || n.column < 1 || n.column > extent.Columns)
      continue;
    const double code = zone[n.row][n.column];
    if (code == extent.NoData || code != own)
      continue;
    n.share = (*g.Shares[k])[row][column];
    sum += n.share;
  }
  // The negated test also treats a NaN sum as no flow. After division the shares add up to 1; for
  // example, 0.2, 0 and 0.6 become 0.25, 0 and 0.75.
  if (!(sum > 0.0))
    return false;
  for (Neighbour &n : neighbours)
    n.share /= sum;
  return true;
}

// The share is 0 when there is no fraction grid or no glacier pack, so all mass then goes through
// the ordinary pack; otherwise it is clamped to [0, 1].
double GlacierShare(const SlideGrids &g, long row, long column) {
  if (g.GlacierFraction == nullptr || g.GlacierPack.Total == nullptr)
    return 0.0;
  return std::clamp((*g.GlacierFraction)[row][column], 0.0, 1.0);
}

// The mass the cell sets in motion (mm over the cell's area).
double SetInMotion(const SlideParameters &p, const SlideGrids &g, long row, long column,
                   double glacier) {
  const double total = (*g.Pack.Total)[row][column];
  const double glacierTotal =
      g.GlacierPack.Total != nullptr ? (*g.GlacierPack.Total)[row][column] : 0.0;
  // Nothing starts to move on a cell with no snow in either pack, or on a cell flatter than
  // MinSlideSlope.
  if (!(total > 0.0 || glacierTotal > 0.0) || (*g.Slope)[row][column] < p.MinSlideSlope)
    return 0.0;
  double input = 0.0;
  // The ordinary pack gives SlideMassFraction of its content weighted by the non-glacier part, and
  // the glacier pack gives the same fraction weighted by the glacier part. For example, total 100,
  // fraction 0.1 and glacier 0.25 give 10 × 0.75 = 7.5 from the ordinary pack.
  if (glacier < 1.0 && total > 0.0)
    input = TakeFromPack(g.Pack, row, column, p.SlideMassFraction) * (1.0 - glacier);
  if (g.GlacierPack.Total != nullptr && glacierTotal > 0.0 && glacier > 0.0)
    input += TakeFromPack(g.GlacierPack, row, column, p.SlideMassFraction) * glacier;
  return input;
}

// Each neighbour deposits its part up to its capacity, and the rest joins its mobile mass. For
// example, limit 5, 4 already deposited and a part of 3 give deposited 5 and mobile +2. That
// mobile mass moves on only if the neighbour comes later in the elevation order.
void PassOn(const SlideGrids &g, const std::array<Neighbour, 4> &neighbours, double mass) {
  Grid &deposition = *g.Deposition;
  Grid &mobile = *g.MobileMass;
  const Grid &capacity = *g.MaxDeposition;
  for (const Neighbour &n : neighbours) {
    const double part = n.share * mass;
    if (!(part > 0.0))
      continue;
    double &deposited = deposition[n.row][n.column];
    const double limit = capacity[n.row][n.column];
    if (deposited + part <= limit) {
      deposited += part;
    } else {
      mobile[n.row][n.column] += deposited + part - limit;
      deposited = limit;
    }
  }
}

} // namespace

// Capacity falls linearly from the factor at slope 0 to 0 at maxDepositionSlope, and is 0 at or
// above it (and for NaN slopes). For example, slope 10, maximum 40 and factor 100 give 75.
double DepositionCapacity(double slope, double maxDepositionSlope, double maxDepositionFactor) {
  if (!(slope < maxDepositionSlope))
    return 0.0;
  return maxDepositionFactor * (1.0 - slope / maxDepositionSlope);
}

void BuildDepositionCapacity(const RasterExtent &extent, const Grid &zone, const Grid &slope,
                             double maxDepositionSlope, double maxDepositionFactor,
                             Grid &capacity) {
  for (long r = 1; r <= extent.Rows; ++r)
    for (long c = 1; c <= extent.Columns; ++c)
      capacity[r][c] =
          Valid(zone, r, c, extent.NoData)
              ? DepositionCapacity(slope[r][c], maxDepositionSlope, maxDepositionFactor)
              : extent.NoData;
}

// Only valid cells are ordered. The sort is ascending and stable, and walking it in reverse gives
// the highest cell first, with equal elevations in reverse raster order. The k-th valid cell in
// raster order then stores the coordinates of the k-th highest cell; because both counts are the
// same, next never runs past the end.
void BuildElevationOrder(const RasterExtent &extent, const Grid &zone, const Grid &elevation,
                         Grid &orderRow, Grid &orderColumn) {
  struct Cell {
    long row;
    long column;
    double elevation;
  };
  std::vector<Cell> cells;
  for (long r = 1; r <= extent.Rows; ++r)
    for (long c = 1; c <= extent.Columns; ++c)
      if (Valid(zone, r, c, extent.NoData))
        cells.push_back({r, c, elevation[r][c]});
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell &a, const Cell &b) { return a.elevation < b.elevation; });
  auto next = cells.rbegin();
  for (long r = 1; r <= extent.Rows; ++r)
    for (long c = 1; c <= extent.Columns; ++c) {
      if (!Valid(zone, r, c, extent.NoData)) {
        orderRow[r][c] = extent.NoData;
        orderColumn[r][c] = extent.NoData;
        continue;
      }
      orderRow[r][c] = static_cast<double>(next->row);
      orderColumn[r][c] = static_cast<double>(next->column);
      ++next;
    }
}

void SlideSnow(const RasterExtent &extent, const SlideParameters &parameters, const SlideGrids &g) {
  const Grid &zone = *g.Zone;
  // A grid that holds only the catchment's cells reads no-data beyond them.
  for (Grid *grid : {g.InputMass, g.MobileMass, g.Deposition}) {
    SetOutside(*grid, extent.NoData);
    for (long r = 1; r <= extent.Rows; ++r) {
      const HeldColumns held = HeldWithin(*grid, r, 1, extent.Columns);
      const GridRow row = (*grid)[r];
      for (long c = held.first; c <= held.last; ++c)
        row[c] = Valid(zone, r, c, extent.NoData) ? 0.0 : extent.NoData;
    }
  }

  std::array<Neighbour, 4> neighbours{};
  for (long position = 1; position <= extent.Rows; ++position)
    for (long slot = 1; slot <= extent.Columns; ++slot) {
      if (!Valid(zone, position, slot, extent.NoData))
        continue;
      // The order grids hold coordinates as doubles, so they are rounded back to whole indices.
      const long row = std::lround((*g.OrderRow)[position][slot]);
      const long column = std::lround((*g.OrderColumn)[position][slot]);
      const double glacier = GlacierShare(g, row, column);
      const bool flows = NeighbourShares(extent, g, row, column, neighbours);
      const double input = SetInMotion(parameters, g, row, column, glacier);
      (*g.InputMass)[row][column] = input;
      const double mass = input + (*g.MobileMass)[row][column];
      // A cell with flow sends its whole mass on and keeps none. A cell without flow keeps its
      // taken snow plus anything that arrived, as mobile mass.
      if (flows) {
        (*g.MobileMass)[row][column] = 0.0;
        PassOn(g, neighbours, mass);
      } else {
        (*g.MobileMass)[row][column] = mass;
      }
    }

  for (long r = 1; r <= extent.Rows; ++r)
    for (long c = 1; c <= extent.Columns; ++c) {
      if (!Valid(zone, r, c, extent.NoData))
        continue;
      // After the walk, what was deposited plus what is still mobile goes back into the packs.
      const double arrived = (*g.Deposition)[r][c] + (*g.MobileMass)[r][c];
      // Nothing arrived: the pack stays exactly as it is.
      if (arrived == 0.0)
        continue;
      // The whole arrived amount is added to the ordinary pack unless the cell is wholly glacier,
      // and to the glacier pack when one exists and the cell has some glacier.
      const double glacier = GlacierShare(g, r, c);
      if (glacier < 1.0)
        AddToPack(g.Pack, r, c, arrived);
      if (g.GlacierPack.Total != nullptr && glacier > 0.0)
        AddToPack(g.GlacierPack, r, c, arrived);
    }
}

} // namespace tavro::snow
