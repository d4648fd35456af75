// The decomposition grids of a model object: links the "MPIRegions" and
// "MPIHelper" grids a module needs for its gathers and exchanges.
#pragma once

namespace tavro {

class modelobject;

// Gives a model object that has none yet its "MPIRegions" and "MPIHelper"
// grids: from its grid registry, else from its decomposition.
void LinkDecompositionGrids(modelobject &object);

} // namespace tavro
