// Surface routing: the overland flow of every cell carried from one run to
// the next, beside the state section, so that a run continued from the state
// equals one long run while water flows over the surface. Three binary double
// stacks of the whole raster, named after the state file without its
// "_<rank>" (written to the output directory, read from the initial-state
// directory), the same for any number of processes:
//   "<state file>_SurfaceRoutingVelocity": level 0 the main direction, 1-8 the
//     velocities towards the neighbours (m/s; the start of the next velocity
//     iteration), 9 the water surface (m);
//   "<state file>_SurfaceRoutingWeights": level 0 the count of directions
//     whose share stayed within 0.01 (whether a cell keeps its last flow),
//     1-8 the outflow shares;
//   "<state file>_SurfaceRoutingFluxes": level 0 the flux towards the main
//     direction (or the sum), 1-8 the fluxes towards the neighbours (m3/s).
// The other grids of the overland flow start every sub-step afresh (depth
// from the direct runoff, inflow and outflow from the storage pass); the
// water left on the surface is the state grid "SurfStorSiltingUp".
#include "lateral/surface_routing.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "lateral/overland/directions.h"
#include "module/state_file.h"
#include "module/state_grid_cells.h"
#include "raster/files/grid_file_context.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavro {
namespace {

constexpr int kReadErrorExitCode = 22;

// Levels 0 of the velocities and of the weights hold a direction or a count
// of directions: a whole number from 0 to 8.
bool IsDirectionCount(double value) {
  return value >= 0.0 && value <= overland::kDirections && value == std::floor(value);
}

} // namespace

std::vector<surfaceroutingclass::FlowStateStack> surfaceroutingclass::FlowStateStacks() {
  // The levels each stack needs; level 9 of the weights and the fluxes
  // stays 0.
  return {{&VelocityStack, VelocityIndex, "_SurfaceRoutingVelocity", StackLevels - 1, true, false},
          {&WeightStack, WeightIndex, "_SurfaceRoutingWeights", overland::kDirections, true, false},
          {&FluxStack, FluxIndex, "_SurfaceRoutingFluxes", overland::kDirections, false, true}};
}

std::string surfaceroutingclass::FlowStateFileName(const std::string &suffix) const {
  return ConfiguredStateFileName(StorageFileName, MPIRank) + suffix;
}

void surfaceroutingclass::WriteFlowState() {
  for (const FlowStateStack &s : FlowStateStacks())
    WriteGatheredStack(s.Index, FlowStateFileName(s.Suffix), s.Levels);
}

void surfaceroutingclass::ReadFlowState() {
  for (const FlowStateStack &s : FlowStateStacks())
    ReadFlowStack(s);
}

void surfaceroutingclass::ReadFlowStack(const FlowStateStack &target) {
  const std::string name = FlowStateFileName(target.Suffix);
  const std::string path = PrefixedPath(InitialStateDirectory, name);
  if (!StateFileExistsOnRoot(MPIRank, path)) {
    Log->Entry(Concat("WARNING: error opening storage content file ", path,
                      ". This means that the actual model run starts the overland flow of ",
                      ModuleName, " from zero velocities, outflow weights and fluxes.",
                      DiagnosticsLog::EndToken));
    return;
  }
  Stack stored;
  const int levels = ReadStateStack(name, stored, false);
  if (levels != target.Levels)
    ThrowFatal(*Log, kReadErrorExitCode,
               Concat("error reading ", path, ": ", levels + 1, " levels, ", ModuleName,
                      " carries ", target.Levels + 1, " in this stack"));
  // A cell of this catchment that the file holds no state of would feed
  // no-data, or a direction outside 0..8, to the next inner step.
  RefuseCellsWithoutState(*Log, StripCellsOf(*this, Zone), path,
                          "holds no overland flow of this catchment", [&](long r, long c) {
                            const double *cell = stored[r][c];
                            return (!target.LevelZeroCounts || IsDirectionCount(cell[0])) &&
                                   std::all_of(cell, cell + levels + 1, [&](double value) {
                                     return HoldsStateValue(value, NoData);
                                   });
                          });
  ForOwnCells([&](long r, long c) {
    const double *from = stored[r][c];
    std::copy(from, from + levels + 1, (*target.Data)[r][c]);
  });
  // The neighbours' rows as the constructor exchanged them.
  if (target.Halo)
    RefreshOwnHalo({target.Data});
}

} // namespace tavro
