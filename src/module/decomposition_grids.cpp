#include "module/decomposition_grids.h"

#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"

namespace tavro {

void LinkDecompositionGrids(modelobject &object) {
  if (object.Registry != nullptr) {
    if (object.MPIRegions == nullptr)
      if (const int index = object.FindGrid(kRegionsGridName, false); index > 0)
        object.MPIRegions = (*object.Registry)[index].Data;
    if (object.MPIHelper == nullptr)
      if (const int index = object.FindGrid(kHelperGridName, false); index > 0)
        object.MPIHelper = (*object.Registry)[index].Data;
  }
  if (const MpiDecomposition *decomposition = object.Halo.Decomposition) {
    if (object.MPIRegions == nullptr)
      object.MPIRegions = &decomposition->regions;
    if (object.MPIHelper == nullptr)
      object.MPIHelper = &decomposition->helper;
  }
}

} // namespace tavro
