// The grid output engine driven by each registered grid's writecode: at the
// end of every step it accumulates the period sums and means, the minimum and
// maximum and the vegetation-period aggregates on the process's own cells,
// decides from the step's date which files are due and writes them: every
// process its own cells of each grid and stack file at once
// (../files/distributed_grid_writer.h, and the binary stack writer), so that
// no process waits while rank 0 writes a whole raster. When some process
// does not hold the data of its strip rows, rank 0 writes a grid or ASCII
// stack band by band as the owners' rows arrive
// (../../raster/output/banded_grid_output.h), never holding the whole raster. The bodies of
// modelobject::WriteGridOutput and modelobject::WriteStackOutput; InstallGridOutputHook lets the
// registry write grids of output kind 8 at registration.
#pragma once

#include "kernel/grid.h"

#include <string>

namespace tavro {

class GridRegistry;
class modelobject;

// End-of-step output of registry entry index (1..1000; other indexes and
// entries without a grid do nothing), from the object's step date, end date,
// strip and write switches. Collective whenever it writes. With
// accumulateOnly the grid is added to its period, minimum, maximum and
// vegetation-period aggregates and written by its output kind, but no
// aggregate file is written or restarted: for the calls of a step that
// writes a grid again later in the same step.
void WriteGridOutput(modelobject &object, int index, bool accumulateOnly = false);

// The end-of-step output of registry entry index without a sample of this
// step: for a grid that its owner samples only in some steps (the shadows of
// the radiation correction, sampled in the sub-steps of a computation), in
// the steps between. The grid is written by its output kind, and the period,
// minimum, maximum and vegetation-period files that fall due with this step
// are written from the samples taken so far (none for a period without a
// sample), so that a run ending between two samples still writes them.
// Collective whenever it writes.
void WriteDueGridOutput(modelobject &object, int index);

// End-of-step output of a registered stack by its output kind. ownWriteCode
// is the object's own write code (an interpolator's result-grid write code,
// 0 for every other object): unless it is 1, 3 or 4 the stack is written
// once more under its plain name at the end of the run. Collective.
void WriteStackOutput(modelobject &object, int index, int ownWriteCode);

// The grid of an entry with output kind 8 written at once under its outname
// followed by ".filled", without touching its accumulators (registration).
void WriteImmediateOutput(modelobject &object, int index);

// Writes a grid under name as the output writes one: every process its own
// cells (or rank 0 band by band), nodata in every cell no process owns.
// Collective.
void WriteOutputGrid(modelobject &object, const std::string &name, Grid &grid);

// Writes a stack (levels 0..levels) under name, every process for its own
// cells (binary or ASCII). Collective.
void WriteOutputStack(modelobject &object, const std::string &name, Stack &stack, int levels);

// Sets the registry's ImmediateOutput hook to WriteImmediateOutput for the
// registering object.
void InstallGridOutputHook(GridRegistry &registry);

} // namespace tavro
