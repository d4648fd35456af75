// Locating and reporting the first non-finite value of a module's grids.
#include "module/non_finite_water.h"

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "module/modelobject.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collectives.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavro {

namespace {

// The largest key there can be, so a process that found nothing never wins the Min reduction of
// keys; it also marks "nothing found yet" while searching.
constexpr std::int64_t NotFound = std::numeric_limits<std::int64_t>::max();

// The order of a value over all grids, cells and levels.
struct ValuePlace {
  // With cell and level this forms one key whose order is grid first (list order), then cell, then
  // level, so the smallest key over all processes picks the first unusable value.
  std::int64_t grid = 0;
  std::int64_t cell = 0; // (row - 1) * ncols + column - 1
  std::int64_t level = 0;
};

// Example: 3 rows by 4 columns gives cellCount 12; with levelCount 3, grid 1, cell 5, level 2
// gives (1*12+5)*3+2 = 53.
std::int64_t KeyOf(const ValuePlace &place, std::int64_t cellCount, std::int64_t levelCount) {
  return (place.grid * cellCount + place.cell) * levelCount + place.level;
}

// The inverse of KeyOf: 53 % 3 = 2 (level), 53 / 3 = 17, 17 % 12 = 5 (cell), 17 / 12 = 1 (grid).
ValuePlace PlaceOf(std::int64_t key, std::int64_t cellCount, std::int64_t levelCount) {
  ValuePlace place;
  place.level = key % levelCount;
  key /= levelCount;
  place.cell = key % cellCount;
  place.grid = key / cellCount;
  return place;
}

bool Unusable(double value) { return !IsUsableWater(value); }

// This process's first unusable value (key) and the value.
std::pair<std::int64_t, double> FirstLocal(const CellIteration &cells, long ncols,
                                           std::span<const WaterGrid> grids, std::int64_t cellCount,
                                           std::int64_t levelCount) {
  // The first grid in list order with an unusable own value returns at once, so later grids are
  // not searched.
  for (std::size_t i = 0; i < grids.size(); ++i) {
    const WaterGrid &water = grids[i];
    std::int64_t best = NotFound;
    double found = 0.0;
    cells.ForEachOwnCell([&](long r, long c) {
      // Once a value is found, the remaining cells of this pass are skipped, so the first one
      // found is kept.
      if (best != NotFound)
        return;
      const std::int64_t cell = (static_cast<std::int64_t>(r) - 1) * ncols + c - 1;
      // A plain grid is tested directly; otherwise the stack's levels 0..levels are tested, and
      // the lowest failing level counts. Rows this process does not hold are skipped.
      if (water.grid != nullptr && water.grid->HasRow(r)) {
        const double value = (*water.grid)[r][c];
        if (Unusable(value)) {
          best = KeyOf({static_cast<std::int64_t>(i), cell, 0}, cellCount, levelCount);
          found = value;
        }
      } else if (water.stack != nullptr && water.stack->HasRow(r)) {
        const double *values = (*water.stack)[r][c];
        for (int k = 0; k <= water.levels; ++k)
          if (Unusable(values[k])) {
            best = KeyOf({static_cast<std::int64_t>(i), cell, k}, cellCount, levelCount);
            found = values[k];
            break;
          }
      }
    });
    if (best != NotFound)
      return {best, found};
  }
  return {NotFound, 0.0};
}

// "<module>: water out of range on <d.m.yyyy hh>h"
std::string DatedText(const modelobject &module) {
  return Concat(module.ModuleName, ": water out of range on ", module.ActualDay, ".",
                module.ActualMonth, ".", module.ActualYear, " ", module.ActualHour, "h");
}

// A NaN prints with or without its sign, as it happened to arise; shown without.
std::string Shown(double value) { return std::isnan(value) ? std::string("nan") : Concat(value); }

[[noreturn]] void StopEveryProcess(const modelobject &module, std::string text) {
  text +=
      Concat("; stores and fluxes must be finite and below ", ExactSum::LimitText, " in magnitude");
  if (module.MPIRank == 0)
    ThrowFatal(*module.Log, NonFiniteWaterExitCode, text);
  throw NonFiniteWaterExitCode;
}

} // namespace

// A NaN fails the comparison as well.
bool IsUsableWater(double value) { return std::fabs(value) < ExactSum::Limit; }

void StopIfWaterNotFinite(const modelobject &module, const CellIteration &cells, double localSum,
                          std::span<const WaterGrid> grids) {
  // Every process learns whether any process failed, so all take the same branch; the search below
  // is collective and needs every process to take part.
  const Communicator comm = module.ProcessGroup();
  const int failed = Unusable(localSum) ? 1 : 0;
  if (AllReduce(failed, Reduction::Max, comm) == 0)
    return;

  // The rare path: where did the water go wrong?
  const std::int64_t cellCount = static_cast<std::int64_t>(module.NRows) * module.NCols;
  int maxLevels = 0;
  for (const WaterGrid &water : grids)
    maxLevels = std::max(maxLevels, water.stack != nullptr ? water.levels : 0);
  // One above the deepest stack level of the listed grids (1 without stacks), so every level fits
  // into the key; plain grids use level 0.
  const std::int64_t levelCount = maxLevels + 1;
  const auto [localKey, localValue] = FirstLocal(cells, module.NCols, grids, cellCount, levelCount);
  // The Min gives the first unusable value over all processes; the process whose own key equals it
  // offers its rank, and its value is broadcast to the others. With NotFound no process offers its
  // rank, owner stays -1 and nothing is broadcast.
  const std::int64_t key = AllReduce(localKey, Reduction::Min, comm);
  const int mine = key != NotFound && localKey == key ? module.MPIRank : -1;
  const int owner = AllReduce(mine, Reduction::Max, comm);
  double value = localValue;
  if (owner >= 0)
    BroadcastFrom(owner, value, comm);

  std::string text = DatedText(module);
  // The sum failed although no listed cell did, as when the sum alone left the range.
  if (key == NotFound) {
    text += ": a sum of the step is, but no cell of its listed grids";
  } else {
    const ValuePlace place = PlaceOf(key, cellCount, levelCount);
    const WaterGrid &water = grids[static_cast<std::size_t>(place.grid)];
    // Example: cell 5 with 4 columns is row 5/4+1 = 2, column 5%4+1 = 2.
    text += Concat(": ", water.name, " holds ", Shown(value), " at row ",
                   place.cell / module.NCols + 1, ", col ", place.cell % module.NCols + 1);
    if (water.stack != nullptr)
      text += Concat(", level ", place.level);
    text += Concat(" (MPI rank ", owner, ")");
  }
  StopEveryProcess(module, text);
}

void StopIfFlowsNotFinite(const modelobject &module, std::string_view name,
                          std::span<const double> flows, std::span<const double> codes) {
  // [found index or 0, its value]; the sum first, the search only when it fails.
  double found[2] = {0.0, 0.0};
  // Only rank 0 holds the flows; index 0 is not a flow and is skipped.
  if (module.MPIRank == 0) {
    double sum = 0.0;
    for (std::size_t i = 1; i < flows.size(); ++i)
      sum += flows[i];
    if (Unusable(sum)) {
      // The loop stops at the first unusable flow, because found[0] then holds its index, which is
      // at least 1.
      for (std::size_t i = 1; i < flows.size() && found[0] == 0.0; ++i)
        if (Unusable(flows[i])) {
          found[0] = static_cast<double>(i);
          found[1] = flows[i];
        }
      if (found[0] == 0.0)
        found[0] = -1.0; // the sum alone overflowed
    }
  }
  // Every process receives rank 0's result, so all return together or all throw.
  Broadcast(std::span<double>(found), module.ProcessGroup());
  if (found[0] == 0.0)
    return;
  std::string text = DatedText(module);
  if (found[0] < 0.0) {
    text += Concat(": the sum of ", name, " is, but no single subbasin");
  } else {
    const auto index = static_cast<std::size_t>(found[0]);
    // An index beyond the codes is named by its number.
    const double code = index < codes.size() ? codes[index] : found[0];
    text += Concat(": ", name, " holds ", Shown(found[1]), " at subbasin ", code);
  }
  StopEveryProcess(module, text);
}

} // namespace tavro
