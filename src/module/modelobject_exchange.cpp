// The strip-exchange members of a model object: they resolve the grid (the
// given one, or the registered one at an index) and hand it to the exchange
// of the run's decomposition.
#include <algorithm>
#include <span>

#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"
#include "raster/parallel/zone_reduction.h"

namespace tavro {
namespace {

// Each exchange member gets its decomposition here. Without one, the run stops through ThrowFatal
// with the strip-exchange exit code, and the message names the module.
const MpiDecomposition &DecompositionOf(const modelobject &object) {
  if (object.Halo.Decomposition == nullptr) {
    ThrowFatal(
        *object.Log, kStripExchangeExitCode,
        Concat("strip exchange of ", object.ModuleName, " without a decomposition of the raster"));
  }
  return *object.Halo.Decomposition;
}

// A non-null grid is used before the index is looked at, so callers with their own grid can pass
// index 0. Otherwise the index must lie in 1..999 and name an entry with data. For example, index
// 0 with a null grid, or index 1000, reaches ThrowFatal.
Grid &GridOf(modelobject &object, int index, Grid *grid) {
  if (grid != nullptr)
    return *grid;
  if (object.Registry != nullptr && index >= 1 && index <= 999 &&
      (*object.Registry)[index].Data != nullptr) {
    return *(*object.Registry)[index].Data;
  }
  ThrowFatal(
      *object.Log, kStripExchangeExitCode,
      Concat("strip exchange of ", object.ModuleName, ": no grid registered at entry ", index));
}

// Resolves a stack the same way GridOf resolves a grid, but through the entry's StackData, so an
// entry that holds only a grid stops the run here.
Stack &StackOf(modelobject &object, int index, Stack *stack) {
  if (stack != nullptr)
    return *stack;
  if (object.Registry != nullptr && index >= 1 && index <= 999 &&
      (*object.Registry)[index].StackData != nullptr) {
    return *(*object.Registry)[index].StackData;
  }
  ThrowFatal(
      *object.Log, kStripExchangeExitCode,
      Concat("strip exchange of ", object.ModuleName, ": no stack registered at entry ", index));
}

// Supplies the identifier for the stack exchanges. It is an empty view without a registry or for
// an index outside 1..999, e.g. index 0 with an explicitly given stack.
std::string_view IdentifierOf(const modelobject &object, int index) {
  if (object.Registry == nullptr || index < 1 || index > 999)
    return {};
  return (*object.Registry)[index].Identifier;
}

} // namespace

void modelobject::MPIScatterGrid(int index, Grid *grid) {
  ScatterGrid(DecompositionOf(*this), GridOf(*this, index, grid), *Log);
}

void modelobject::MPIGatherGrid(int index, Grid *grid) {
  GatherGrid(DecompositionOf(*this), GridOf(*this, index, grid), *Log);
}

// The gathered whole grid is handed back as the return value, where MPIGatherGrid returns nothing.
Grid modelobject::MPIGatherGridForOutput(int index, Grid *grid) {
  return GatherGridForOutput(DecompositionOf(*this), GridOf(*this, index, grid), *Log);
}

void modelobject::MPIGatherStack(int index, Stack *stack) {
  GatherStack(DecompositionOf(*this), StackOf(*this, index, stack), *Log,
              IdentifierOf(*this, index));
}

Stack modelobject::MPIGatherStackForOutput(int index, Stack *stack) {
  return GatherStackForOutput(DecompositionOf(*this), StackOf(*this, index, stack), *Log,
                              IdentifierOf(*this, index));
}

void modelobject::MPIScatterStack(int index, Stack *stack, int /*levels*/) {
  // The stack carries its own level count, so the optional count of the call
  // is never needed to size the messages.
  ScatterStack(DecompositionOf(*this), StackOf(*this, index, stack), *Log,
               IdentifierOf(*this, index));
}

// Gives code outside this file the same checked decomposition, such as the halo exchange of the
// reading context, and stops the run the same way when none is set.
const MpiDecomposition &modelobject::StripDecomposition() const { return DecompositionOf(*this); }

namespace {

// A field registered by another module is that module's to publish.
void CheckOwnField(const modelobject &object, const HaloField &field) {
  // Only grid fields are checked. Stack fields, and every field of an object without a registry,
  // pass unchecked.
  if (object.Registry == nullptr || !std::holds_alternative<Grid *>(field))
    return;
  const Grid *grid = std::get<Grid *>(field);
  const GridRegistry &registry = *object.Registry;
  // Scans all entries from 1 to LastIndex, since one grid may sit in several entries. Any entry
  // holding it that another module registered stops the run; an empty RegisteredBy is reported as
  // the set-up.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree() || entry.Data != grid || entry.RegisteredBy == object.ModuleName)
      continue;
    ThrowFatal(*object.Log, GridRegistry::NotFoundExitCode,
               Concat(object.ModuleName, " refreshes the halo of ", entry.Identifier, ", which ",
                      entry.RegisteredBy.empty() ? std::string("the set-up") : entry.RegisteredBy,
                      " registered: its halo follows its producer's publish, declare the read "
                      "with neighbours"));
  }
}

} // namespace

// Stack fields are checked against the decomposition's halo levels before any exchange starts. The
// refresh is then begun and finished in one call.
void modelobject::RefreshOwnHalo(std::initializer_list<HaloField> fields) {
  for (const HaloField &field : fields)
    if (std::holds_alternative<Stack *>(field))
      CheckStackHaloLevels(DecompositionOf(*this), *std::get<Stack *>(field), *Log);
  PendingHalo pending = BeginOwnHalo(std::span<const HaloField>(fields.begin(), fields.size()));
  FinishHalo(pending);
}

// Checks for the row above and below the strip. At the raster's edges the strip's own edge row
// stands in, e.g. FirstRow 1 and LastRow 50 of 100 rows checks rows 1 and 51.
bool modelobject::HoldsHaloRows(const Grid &grid) const {
  return grid.HasRow(FirstRow > 1 ? FirstRow - 1 : FirstRow) &&
         grid.HasRow(LastRow < NRows ? LastRow + 1 : LastRow);
}

PendingHalo modelobject::BeginOwnHalo(std::span<const HaloField> fields) {
  // Each field is checked once: a loop refreshes the same ones again and again.
  for (const HaloField &field : fields)
    if (std::find(ownHaloFields_.begin(), ownHaloFields_.end(), field) == ownHaloFields_.end()) {
      CheckOwnField(*this, field);
      // ownHaloFields_ gains each distinct field once, so later calls with the same field skip the
      // registry scan.
      ownHaloFields_.push_back(field);
    }
  // The returned PendingHalo still has to be passed to FinishHalo, as RefreshOwnHalo does straight
  // away.
  return BeginHalo(DecompositionOf(*this), fields, *Log);
}

Communicator modelobject::ProcessGroup() const {
  // Without a decomposition the world communicator stands in, so a file context built before the
  // decomposition still has a process group.
  return Halo.Decomposition != nullptr ? Halo.Decomposition->comm : Communicator::World();
}

void modelobject::MPIGatherMaskedCells(int valueIndex, int maskIndex,
                                       const std::vector<std::int64_t> &cellCountsPerRank,
                                       Grid *target) {
  // Both grids come from the registry by index, since no grid can be passed here. A missing entry
  // or an index outside 1..999 stops the run.
  GatherMaskedCells(DecompositionOf(*this), GridOf(*this, valueIndex, nullptr),
                    GridOf(*this, maskIndex, nullptr), cellCountsPerRank, target, *Log);
}

void modelobject::MPIScatterMaskedCells(int valueIndex, int maskIndex,
                                        const std::vector<std::int64_t> &cellCountsPerRank) {
  ScatterMaskedCells(DecompositionOf(*this), GridOf(*this, valueIndex, nullptr),
                     GridOf(*this, maskIndex, nullptr), cellCountsPerRank, *Log);
}

void modelobject::MPIReduceZones(ZoneRecord *zones, int highestIndex, bool copyWeights) {
  // The span covers indices 0 through highestIndex, so zones must point to highestIndex + 1
  // records; e.g. highestIndex 4 spans 5 records.
  tavro::MPIReduceZones(std::span<ZoneRecord>(zones, static_cast<std::size_t>(highestIndex) + 1),
                        highestIndex, copyWeights);
}

} // namespace tavro
