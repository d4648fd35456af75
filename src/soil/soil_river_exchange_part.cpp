// The soil-water module's river exchange part: which cells take river water
// and where they book it.
#include "soil/soil_river_exchange_part.h"

#include <climits>

namespace tavro {

// Replaces any earlier records; the count is the number of subbasins, indexed from 1.
void SoilRiverExchangePart::CreateTable(std::size_t subbasins) {
  table_.Records = OneBasedArray<RiverflowRecord>(subbasins);
}

bool SoilRiverExchangePart::HasRiverBeds() const {
  return grids_.depth != nullptr && grids_.width != nullptr && grids_.kolmation != nullptr;
}

// A table with no records, never created or released, stops all exchange, even with every grid
// linked.
bool SoilRiverExchangePart::CellsTakeWater(bool coupled, int surfaceInteraction) const {
  return coupled && surfaceInteraction >= 2 && grids_.links != nullptr && HasRiverBeds() &&
         table_.Records.Count() > 0;
}

// Dereferences all four grids without checking them; call it only where CellsTakeWater has
// returned true.
bool SoilRiverExchangePart::MayTakeWater(long row, long column) const {
  return (*grids_.links)[row][column] > 0.0 && (*grids_.depth)[row][column] > 0.0 &&
         (*grids_.width)[row][column] > 0.0 && (*grids_.kolmation)[row][column] > 0.0;
}

RiverCell SoilRiverExchangePart::CellOf(long row, long column, RiverCell base) const {
  base.riverDepth = (*grids_.depth)[row][column];
  base.riverWidth = (*grids_.width)[row][column];
  base.kolmation = (*grids_.kolmation)[row][column];
  return base;
}

long SoilRiverExchangePart::LinkCode(long row, long column) const {
  const double link = (*grids_.links)[row][column];
  // The cast truncates, so 4.7 gives 4; a link of INT_MAX or more gives INT_MAX, which keeps the
  // cast in range.
  return link < static_cast<double>(INT_MAX) ? static_cast<long>(link) : INT_MAX;
}

} // namespace tavro
