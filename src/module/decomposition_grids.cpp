#include "module/decomposition_grids.h"

#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

void LinkDecompositionGrids(modelobject &object) {
  if (object.Registry != nullptr) {
    if (object.MPIRegions == nullptr)
      object.MPIRegions = object.Declare().ReadsNamedIfPresent(kRegionsGridName);
    if (object.MPIHelper == nullptr)
      object.MPIHelper = object.Declare().ReadsNamedIfPresent(kHelperGridName);
  }
  if (const MpiDecomposition *decomposition = object.Halo.Decomposition) {
    if (object.MPIRegions == nullptr)
      object.MPIRegions = &decomposition->regions;
    if (object.MPIHelper == nullptr)
      object.MPIHelper = &decomposition->helper;
  }
}

} // namespace tavro
