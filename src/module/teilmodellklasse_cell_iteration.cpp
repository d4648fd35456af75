// The sub-model base's cell-loop setup, with the spin-up units when a run
// has them, and its stacks and grids of the catchment's cells.
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/module_contract.h"
#include "module/teilmodellklasse.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {
namespace {

// A grid of the set-up that shapes the cell loop (the owners of the cells,
// the spin-up units): probed through the module's contract, as the loop is
// no read of the module's physics; none when the run has no registry.
const Grid *SetUpGrid(const teilmodellklasse &object, std::string_view identifier) {
  if (object.Registry == nullptr)
    return nullptr;
  const GridEntry *slot = object.ProbesRegistrySlot(identifier);
  return slot != nullptr ? slot->Data : nullptr;
}

// The owner grid of a module's cells: its own link, else the registered one.
const Grid *OwnersOf(const teilmodellklasse &object) {
  return object.MPIRegions != nullptr ? object.MPIRegions : SetUpGrid(object, kRegionsGridName);
}

} // namespace

CellIterationSetup teilmodellklasse::CellLoopSetup() const {
  SpinUpUnits units;
  if (HydrologicResponseUnits != nullptr && HydrologicResponseUnits->size() > 1)
    units = {SetUpGrid(*this, catalogue::kHydrologicResponseUnits.Name),
             SetUpGrid(*this, catalogue::kMasterHydrologicResponseUnits.Name),
             HydrologicResponseUnits, MasterRoutes};
  CellIterationSetup setup = StripCellsOf(*this, BaseZoneGrid, units);
  if (setup.Owners == nullptr)
    setup.Owners = SetUpGrid(*this, kRegionsGridName);
  return setup;
}

Stack teilmodellklasse::NewCellStack(long firstRow, long lastRow, long lastLevel) const {
  const Grid *owners = OwnersOf(*this);
  if (owners == nullptr)
    return Stack(firstRow, lastRow, NCols, lastLevel, NRows, *Log);
  const std::vector<HeldColumns> held = OwnedCellColumns(*owners, {firstRow, lastRow}, NCols);
  return Stack(firstRow, lastRow, NCols, lastLevel, NRows, held, *Log);
}

Grid teilmodellklasse::NewCellGrid(long firstRow, long lastRow) const {
  const Grid *owners = OwnersOf(*this);
  if (owners == nullptr)
    return Grid(firstRow, lastRow, NCols, NRows, *Log);
  const std::vector<HeldColumns> held = OwnedCellColumns(*owners, {firstRow, lastRow}, NCols);
  return Grid(firstRow, lastRow, NCols, NRows, held, *Log);
}

void teilmodellklasse::HoldCatchmentCellsOnly(Stack &stack) const {
  const Grid *owners = OwnersOf(*this);
  if (owners == nullptr || !stack.Allocated())
    return;
  const std::vector<HeldColumns> held =
      OwnedCellColumns(*owners, {stack.FirstRow(), stack.LastRow()}, NCols);
  HoldCellsOnly(stack, held, *Log);
}

} // namespace tavro
