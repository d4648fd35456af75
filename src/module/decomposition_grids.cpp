// The decomposition grids of a model object: "MPIRegions" and "MPIHelper"
// read through its contract (with their neighbours) where the registry holds
// them, else the decomposition's own maps.
#include "module/decomposition_grids.h"

#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

void LinkDecompositionGrids(modelobject &object) {
  // The division's maps hold every row a process holds: a module asks them
  // who owns a neighbouring cell.
  constexpr DataContract::Neighbours rows = DataContract::Neighbours::Yes;
  if (object.Registry != nullptr) {
    if (object.MPIRegions == nullptr)
      object.MPIRegions = object.Declare().ReadsIfPresent(kRegionsGridName, rows);
    if (object.MPIHelper == nullptr)
      object.MPIHelper = object.Declare().ReadsIfPresent(kHelperGridName, rows);
  }
  if (const MpiDecomposition *decomposition = object.Halo.Decomposition) {
    if (object.MPIRegions == nullptr)
      object.MPIRegions = &decomposition->regions;
    if (object.MPIHelper == nullptr)
      object.MPIHelper = &decomposition->helper;
  }
}

} // namespace tavro
