// Which grid holds the glaciated fraction of a cell: the static "ice_firn"
// of the grid list, or the dynamic "GlacierizedCells" (with its
// "GlacierCodes") that the snow module rewrites after each glacier year.
// One set of rules for every module that makes this choice. The probes of
// presence declare nothing (the contract's ProbesRegistrySlot): a module that
// takes the grid reads it (ReadsPresentGlacierFraction, or a read of the entry
// returned).
#pragma once

#include "module/catalogue/grid_catalogue.h"

namespace tavro {
class Grid;
class ModuleContract;
} // namespace tavro

namespace tavro::catalogue {

// Whether the grid list brings a glacier fraction at all (either one, with
// its grid): the glacier model is set up only then.
bool HasGlacierFraction(const ModuleContract &contract);

// Whether the dynamic glacier grids are there (either one; entries without a
// grid count when acceptWithoutData): modules that cannot run beside moving
// glaciers refuse them.
bool HasDynamicGlacierGrids(const ModuleContract &contract, bool acceptWithoutData);

// The fraction the snow module melts and, with a dynamic method, rewrites.
const GridEntry &GlacierFractionOfMethod(bool dynamicMethod);

// The fraction that follows the glacier years: the dynamic one when the snow
// module keeps a mass balance and the grid list has it, else the static one;
// nullptr when there is neither a mass balance nor a static fraction.
const GridEntry *GlacierFractionFollowingMassBalance(const ModuleContract &contract);

// The fraction present with its grid, the dynamic one first; nullptr when
// neither is.
const GridEntry *PresentGlacierFraction(const ModuleContract &contract);

// The same fraction read through a module's contract, where it is there: the
// static one is looked for (and declared) only without a dynamic one.
Grid *ReadsPresentGlacierFraction(ModuleContract &contract);

} // namespace tavro::catalogue
