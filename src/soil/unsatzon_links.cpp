// Soil-water module: the grids of the set-up and of the modules built before
// it, linked in the documented order (a needed grid that is missing ends the
// run with 33), and the ponding depths converted from metres to millimetres.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/decomposition_grids.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"

#include <string>

namespace tavro {
namespace {

constexpr const char *kNoFlowTimesInfo =
    "INFO: \n------------------------------------------------------------------------\n\nWarning! "
    "There was no flow travel time grid for surface runoff read in\nAll surface runoof will be "
    "routed immediately to the outlet of the sub-basin\n(except the effects of a linear "
    "reservoir).\nA flow travel time grid may be created by TOPRAX, writing the\nflow travel "
    "times for each grid cell to the sub basins outlet in secounds\nwhich are reclassified into "
    "model time steps in Tavro.\n\n------------------------------------------------------------"
    "------------\n";

// The grid of a needed identifier; a missing one ends the run (33).
Grid *Needed(const modelobject &module, std::string_view identifier) {
  int index = module.FindGrid(identifier, false);
  if (index == 0) {
    index = module.GetGridIndex(identifier); // absent: the documented entry, 33
    ThrowFatal(*module.Log, GridRegistry::NotFoundExitCode,
               Concat(identifier, " is registered without values, but ", module.ModuleName,
                      " needs them"));
  }
  return (*module.Registry)[index].Data;
}

// The grid of an optional identifier, null when there is none.
Grid *Optional(const modelobject &module, std::string_view identifier) {
  const int index = module.FindGrid(identifier, false);
  return index > 0 ? (*module.Registry)[index].Data : nullptr;
}

} // namespace

void unsatzonmodellklasse::LinkLanduseLayerGrids() {
  Links.Layers = OneBasedArray<LanduseLayerLinks>(static_cast<std::size_t>(LanduseLayerCount));
  for (int d = 1; d <= LanduseLayerCount; ++d) {
    LanduseLayerLinks &layer = Links.Layers[static_cast<std::size_t>(d)];
    layer.Landuse = Needed(*this, catalogue::NumberedName(catalogue::kLanduse, d));
    layer.RootDepth = Needed(*this, catalogue::NumberedName(catalogue::kRootDepth, d));
    layer.VegetationCover = Needed(*this, catalogue::NumberedName(catalogue::kVegetationCover, d));
    layer.LeafAreaIndex = Needed(*this, catalogue::NumberedName(catalogue::kLeafAreaIndex, d));
    layer.CanopyResistance =
        Needed(*this, catalogue::NumberedName(catalogue::kSurfaceCanopyResistance, d));
    layer.InterceptionResistance =
        Needed(*this, catalogue::NumberedName(catalogue::kSurfaceInterceptionResistance, d));
    layer.RoughnessLength = Needed(*this, catalogue::NumberedName(catalogue::kRoughnessLength, d));
  }
}

void unsatzonmodellklasse::LinkGrids() {
  LinkDecompositionGrids(*this);
  LinkLanduseLayerGrids();
  // Evaporation.
  Links.PotentialTranspiration.assign(static_cast<std::size_t>(LanduseLayerCount) + 1, nullptr);
  Links.RealTranspiration.assign(static_cast<std::size_t>(LanduseLayerCount) + 1, nullptr);
  for (int d = 0; d <= LanduseLayerCount; ++d) {
    const auto at = static_cast<std::size_t>(d);
    Links.PotentialTranspiration[at] =
        Needed(*this, catalogue::NumberedName(catalogue::kPotentialTranspiration, d));
    Links.RealTranspiration[at] =
        Needed(*this, catalogue::NumberedName(catalogue::kRealTranspiration, d));
  }
  Links.SurfaceEvaporationResistance = Needed(*this, catalogue::kSurfaceEvaporationResistance.Name);
  Links.Albedo = Needed(*this, catalogue::kAlbedo.Name);
  Links.PotentialEvaporation = Needed(*this, catalogue::kPotentialEvaporation.Name);
  Links.RealEvaporation = Needed(*this, catalogue::kRealEvaporation.Name);
  Links.Slope = Needed(*this, catalogue::kSlopeAngle.Name);
  Links.SoilTypes = Needed(*this, catalogue::kSoilTypes.Name);
  Links.GwStorageCoefficient =
      Optional(*this, catalogue::NumberedName(catalogue::kStorageCoefficient, 1));
  Links.GwKx = Optional(*this, catalogue::NumberedName(catalogue::kConductivityX, 1));
  Links.GwKy = Optional(*this, catalogue::NumberedName(catalogue::kConductivityY, 1));
  if (Config.pond_use == 1)
    Links.MaxPonding = Needed(*this, catalogue::kMaxPondingStorage.Name);
  if (Config.drainage_use == 1) {
    Links.DrainageDepth = Needed(*this, catalogue::kDrainageDepth.Name);
    Links.DrainageDistance = Needed(*this, catalogue::kDrainageDistance.Name);
  }
  if (Config.clay_use == 1)
    Links.ClayDepth = Needed(*this, catalogue::kClayDepth.Name);
  Links.SnowStorageSolid = Optional(*this, catalogue::kSnowStorageSolid.Name);
  Links.FlowTimes = Optional(*this, catalogue::kFlowTimes.Name);
  if (Links.FlowTimes == nullptr)
    Log->Entry(Concat(kNoFlowTimesInfo, DiagnosticsLog::EndToken));
  if (Config.Heat.HeatTransferActive > 0) {
    Links.Temperature = Needed(*this, catalogue::kTemperature.Name);
    Links.LowerBoundaryTemperature = Optional(*this, catalogue::kLowerBoundaryTemperature.Name);
    Links.LowerBoundaryHeatFlux = Optional(*this, catalogue::kLowerBoundaryHeatFlux.Name);
    Links.HasLowerBoundaryHeatFlux = Links.LowerBoundaryHeatFlux != nullptr;
  }
  if (IrrigationTable != nullptr)
    Links.IrrigationCodes = Needed(*this, catalogue::kIrrigationCodes.Name);
  if (const int etr2etp = FindGrid(catalogue::kRealToPotentialEvaporation.Name, false);
      etr2etp > 0) {
    Links.Etr2Etp = (*Registry)[etr2etp].Data;
    Grids.Etr2Etp.Index = -etr2etp; // a foreign entry
  }
  Links.SiltingUp = Optional(*this, catalogue::kSiltingUpDirectRunoff.Name);
  Links.SiltingUpIsStorage = 0;
  if (Links.SiltingUp == nullptr) {
    Links.SiltingUp = Optional(*this, catalogue::kSiltingUpSurfaceStorage.Name);
    Links.SiltingUpIsStorage = Links.SiltingUp != nullptr ? 1 : 0;
  }
  Links.Elevation = (*Registry)[2].Data;
  if (Links.Elevation == nullptr)
    GetGridIndex(catalogue::kElevationModel.Name); // ends the run with the documented entry
}

void unsatzonmodellklasse::ScalePondingDepths() {
  if (Links.MaxPonding == nullptr)
    return;
  Grid &ponding = *Links.MaxPonding;
  const int index = FindGrid(catalogue::kMaxPondingStorage.Name, false);
  if (MPIRank == 0) {
    for (long r = 1; r <= NRows; ++r) {
      if (!ponding.HasRow(r))
        continue;
      const RowColumnRange range = RowRanges != nullptr
                                       ? (*RowRanges)[static_cast<std::size_t>(r)]
                                       : RowColumnRange{1, static_cast<std::int32_t>(NCols)};
      for (long c = range.first; c <= range.last; ++c)
        if (IsValid(r, c))
          ponding[r][c] *= 1000.0; // m to mm
    }
  }
  Barrier();
  MPIScatterGrid(index, &ponding);
  Barrier();
  // The neighbours' copies in the halo rows follow, so that every value held
  // is in millimetres.
  ExchangeHalo(StripDecomposition(), ponding, *Log);
}

} // namespace tavro
