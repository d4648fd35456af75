// Which set-up grids rank 0 keeps for the whole raster once they are
// distributed, and the cut of every other one to rank 0's strip.
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/strip_exchange.h"
#include "setup/defaultini.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

// Set-up grids that rank 0 still reads over the whole raster after they are
// distributed: the terrain that the soil's ponding changes (and gathers),
// the zones and cell weights that modules rank, the lakes and glaciers, the
// ponding storage, the irrigation codes, the response units and the region
// grids that the region weights are ranked from. The zone grid and the
// elevation model (entries 1 and 2) stay whole as well.
constexpr std::array<std::string_view, 13> kWholeOnRoot{catalogue::kSlopeAngle.Name,
                                                        catalogue::kIrrigationCodes.Name,
                                                        catalogue::kSubbasinZones.Name,
                                                        catalogue::kRelativeCellArea.Name,
                                                        catalogue::kLakeCodes.Name,
                                                        catalogue::kGlacierFraction.Name,
                                                        catalogue::kGlacierizedCells.Name,
                                                        catalogue::kGlacierCodes.Name,
                                                        catalogue::kMaxPondingStorage.Name,
                                                        catalogue::kRegressionRegions.Name,
                                                        catalogue::kRegressionRegions2.Name,
                                                        catalogue::kRegressionRegions3.Name,
                                                        catalogue::kHydrologicResponseUnits.Name};

// The grids of kWholeOnRoot that only the construction of modules reads over
// the whole raster (the soil's and the lakes' zone ranking, the cell
// weights, the regions' weights): once every module is built rank 0 needs
// only its strip of them. The lakes, glaciers, ponding storage, irrigation
// codes and response units stay whole, as rank 0's lake and glacier models
// and the copy of unit results read them in the steps.
constexpr std::array<std::string_view, 5> kWholeForModuleSetUp{
    catalogue::kSubbasinZones.Name, catalogue::kRelativeCellArea.Name,
    catalogue::kRegressionRegions.Name, catalogue::kRegressionRegions2.Name,
    catalogue::kRegressionRegions3.Name};

// The grid of kWholeOnRoot that the soil water's construction is the last to
// read over the whole raster: the slope that its ponding gathers.
constexpr std::string_view kWholeForSoilSetUp = catalogue::kSlopeAngle.Name;

// Grids that steps of the set-up (and the modules built before the cut, the
// snow module's work over the whole raster among them) read over the whole
// raster on rank 0 and that nothing reads there afterwards: the cell sizes
// that the coordinates are summed from, the aspect of the terrain, and the
// land-use and soil codes that are checked and renumbered and that the
// land-use layers and the response units are built from. They are cut to
// the strip with the others.
constexpr std::array<std::string_view, 5> kWholeForSetUpSteps{
    catalogue::kCellSizeX.Name, catalogue::kCellSizeY.Name, catalogue::kSlopeAspect.Name,
    catalogue::kLanduse.Name, catalogue::kSoilTypes.Name};

// "landuse" followed by a layer number: the layers of a multilayer land use.
bool IsLanduseLayer(std::string_view identifier) {
  constexpr std::string_view kLanduse = catalogue::kLanduse.Name;
  if (!identifier.starts_with(kLanduse) || identifier.size() == kLanduse.size())
    return false;
  return std::all_of(identifier.begin() + static_cast<long>(kLanduse.size()), identifier.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

bool defaultini::IsRereadOrCoupled(int registryIndex) const {
  // A periodic grid is re-read into the rows it holds, and restored from
  // them; a variable grid is the external coupling's.
  return (*Registry)[registryIndex].Periodic.First > 0 ||
         std::find(variableGrids_.begin(), variableGrids_.end(), registryIndex) !=
             variableGrids_.end();
}

bool defaultini::StaysWholeOnRoot(int registryIndex) const {
  if (registryIndex <= 2 || IsRereadOrCoupled(registryIndex))
    return true;
  const std::string_view identifier = (*Registry)[registryIndex].Identifier;
  return std::find(kWholeOnRoot.begin(), kWholeOnRoot.end(), identifier) != kWholeOnRoot.end();
}

bool defaultini::ReadWholeOnRoot(int registryIndex) const {
  const std::string_view identifier = (*Registry)[registryIndex].Identifier;
  return StaysWholeOnRoot(registryIndex) || IsLanduseLayer(identifier) ||
         std::find(kWholeForSetUpSteps.begin(), kWholeForSetUpSteps.end(), identifier) !=
             kWholeForSetUpSteps.end();
}

int defaultini::StripReadIndexOf(const Grid *grid) const {
  const auto found = std::find_if(stripReadGrids_.begin(), stripReadGrids_.end(),
                                  [&](int index) { return (*Registry)[index].Data == grid; });
  return grid != nullptr && found != stripReadGrids_.end() ? *found : 0;
}

Grid defaultini::GatherWholeOnRoot(Grid &strip) {
  Grid whole;
  if (MPIRank == 0) {
    whole = Grid(1, NRows, NCols, NRows, *Log);
    whole.Fill(NoData);
    CopyCells(strip, whole, *Log);
  }
  GatherGrid(decomposition_, MPIRank == 0 ? whole : strip, *Log);
  return whole;
}

StripRows defaultini::StripRowsOnly() const {
  if (!decomposed_)
    return {1, NRows};
  return decomposition_.haloStrip;
}

void defaultini::CutSetUpGridsToStrips() {
  for (const std::vector<int> *indexes : {&setupGrids_, &parameterGrids_})
    for (const int index : *indexes)
      CutToStrip(index);
}

void defaultini::GatherStripReadGridsOnRoot() {
  if (!decomposed_)
    return;
  for (const int index : stripReadGrids_) {
    GridEntry &entry = (*Registry)[index];
    if (entry.Data == nullptr)
      continue;
    Grid whole = GatherWholeOnRoot(*entry.Data);
    if (MPIRank != 0)
      continue;
    *entry.Data = std::move(whole);
    HoldCatchmentCellsOf(*entry.Data, entry.Identifier);
    entry.FirstRow = 1;
    entry.LastRow = NRows;
  }
}

void defaultini::CutSoilSetUpGridsToStrips() {
  if (!decomposed_)
    return;
  for (const int index : setupGrids_)
    if ((*Registry)[index].Identifier == kWholeForSoilSetUp && !IsRereadOrCoupled(index))
      KeepOwnedRows(index);
}

void defaultini::CutModuleSetUpGridsToStrips() {
  if (!decomposed_)
    return;
  for (const std::vector<int> *indexes : {&setupGrids_, &parameterGrids_})
    for (const int index : *indexes) {
      const std::string_view identifier = (*Registry)[index].Identifier;
      const bool moduleSetUpOnly =
          std::find(kWholeForModuleSetUp.begin(), kWholeForModuleSetUp.end(), identifier) !=
          kWholeForModuleSetUp.end();
      if (moduleSetUpOnly && !IsRereadOrCoupled(index))
        KeepOwnedRows(index);
    }
  ReleaseHaloOwnerGrid();
}

void defaultini::ReleaseHaloOwnerGrid() {
  const auto held =
      std::find_if(decompositionGrids_.begin(), decompositionGrids_.end(),
                   [&](int index) { return (*Registry)[index].Data == &decomposition_.halo; });
  if (held == decompositionGrids_.end())
    return;
  ReleaseGrid(*held);
  decompositionGrids_.erase(held);
  decomposition_.halo = Grid();
}

void defaultini::CutToStrip(int registryIndex) {
  if (!decomposed_ || MPIRank != 0 || StaysWholeOnRoot(registryIndex))
    return;
  KeepOwnedRows(registryIndex);
}

void defaultini::KeepOwnedRows(int registryIndex) {
  if (MPIRank != 0)
    return;
  Grid *grid = (*Registry)[registryIndex].Data;
  const bool owned = std::any_of(ownedGrids_.begin(), ownedGrids_.end(),
                                 [grid](const auto &own) { return own.get() == grid; });
  if (grid == nullptr || !owned)
    return;
  const StripRows strip = StripRowsOnly();
  KeepRows(*grid, strip.first, strip.last, *Log);
}

} // namespace tavro
