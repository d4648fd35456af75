// A registered grid of a module object keeps only the catchment's cells.
#include "kernel/grid_registry.h"
#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

void modelobject::HoldCatchmentCells(Grid &grid, std::string_view identifier) {
  if (!HoldCellsAtRegistration)
    return;
  const Grid *owners = MPIRegions;
  if (owners == nullptr && Registry != nullptr) {
    const int index = Registry->FindGrid(kRegionsGridName, false);
    owners = index > 0 ? (*Registry)[index].Data : nullptr;
  }
  if (owners == nullptr || &grid == MPIHelper)
    return;
  tavro::HoldCatchmentCells(grid, identifier, *owners, catchmentColumns_, NCols, NRows, *Log);
}

} // namespace tavro
