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

// Logged when no flow-times grid is linked.
constexpr const char *kNoFlowTimesInfo =
    "INFO: \n------------------------------------------------------------------------\n\nWarning! "
    "There was no flow travel time grid for surface runoff read in\nAll surface runoof will be "
    "routed immediately to the outlet of the sub-basin\n(except the effects of a linear "
    "reservoir).\nA flow travel time grid may be created by TOPRAX, writing the\nflow travel "
    "times for each grid cell to the sub basins outlet in secounds\nwhich are reclassified into "
    "model time steps in Tavro.\n\n------------------------------------------------------------"
    "------------\n";

} // namespace

// Fills a one-based array of LanduseLayerCount entries, each with the grids of its landuse layer.
void unsatzonmodellklasse::LinkLanduseLayerGrids() {
  ModuleContract contract = Declare();
  Links.Layers = OneBasedArray<LanduseLayerLinks>(static_cast<std::size_t>(LanduseLayerCount));
  for (int d = 1; d <= LanduseLayerCount; ++d) {
    LanduseLayerLinks &layer = Links.Layers[static_cast<std::size_t>(d)];
    layer.Landuse = &contract.Reads(catalogue::kLanduse, d);
    layer.RootDepth = &contract.Reads(catalogue::kRootDepth, d);
    layer.VegetationCover = &contract.Reads(catalogue::kVegetationCover, d);
    layer.LeafAreaIndex = &contract.Reads(catalogue::kLeafAreaIndex, d);
    layer.CanopyResistance = &contract.Reads(catalogue::kSurfaceCanopyResistance, d);
    layer.InterceptionResistance = &contract.Reads(catalogue::kSurfaceInterceptionResistance, d);
    layer.RoughnessLength = &contract.Reads(catalogue::kRoughnessLength, d);
  }
}

// Links the decomposition grids, then the landuse layers, then the rest. Reads yields a grid that
// must be there, while ReadsIfPresent yields null when the grid is absent, and later code tests
// those links for null.
void unsatzonmodellklasse::LinkGrids() {
  LinkDecompositionGrids(*this);
  LinkLanduseLayerGrids();
  ModuleContract contract = Declare();
  // Evaporation.
  Links.PotentialTranspiration.assign(static_cast<std::size_t>(LanduseLayerCount) + 1, nullptr);
  Links.RealTranspiration.assign(static_cast<std::size_t>(LanduseLayerCount) + 1, nullptr);
  for (int d = 0; d <= LanduseLayerCount; ++d) {
    const auto at = static_cast<std::size_t>(d);
    Links.PotentialTranspiration[at] = &contract.Reads(catalogue::kPotentialTranspiration, d);
    Links.RealTranspiration[at] = &contract.Reads(catalogue::kRealTranspiration, d);
  }
  Links.SurfaceEvaporationResistance = &contract.Reads(catalogue::kSurfaceEvaporationResistance);
  Links.Albedo = &contract.Reads(catalogue::kAlbedo);
  Links.PotentialEvaporation = &contract.Reads(catalogue::kPotentialEvaporation);
  // The column adds its soil evaporation to the evapotranspiration's.
  Links.RealEvaporation = &contract.Rewrites(catalogue::kRealEvaporation);
  Links.Slope = &contract.Reads(catalogue::kSlopeAngle);
  Links.SoilTypes = &contract.Reads(catalogue::kSoilTypes);
  // Optional: ScatterCell writes the storage coefficient only when this link is set.
  Links.GwStorageCoefficient = contract.ReadsIfPresent(catalogue::kStorageCoefficient, 1);
  Links.GwKx = contract.ReadsIfPresent(catalogue::kConductivityX, 1);
  Links.GwKy = contract.ReadsIfPresent(catalogue::kConductivityY, 1);
  // Each option is on only at value 1, and its grids are then required.
  if (Config.pond_use == 1)
    Links.MaxPonding = &contract.Reads(catalogue::kMaxPondingStorage);
  if (Config.drainage_use == 1) {
    Links.DrainageDepth = &contract.Reads(catalogue::kDrainageDepth);
    Links.DrainageDistance = &contract.Reads(catalogue::kDrainageDistance);
  }
  if (Config.clay_use == 1)
    Links.ClayDepth = &contract.Reads(catalogue::kClayDepth);
  // Optional: with no snow grid, HeatCellOf gives the macropores the air temperature.
  Links.SnowStorageSolid = contract.ReadsIfPresent(catalogue::kSnowStorageSolid);
  Links.FlowTimes = contract.ReadsIfPresent(catalogue::kFlowTimes);
  if (Links.FlowTimes == nullptr)
    Log->Entry(Concat(kNoFlowTimesInfo, DiagnosticsLog::EndToken));
  // Only the air temperature is required; a missing lower-boundary temperature is computed by
  // ComputeLowerBoundaryTemperature.
  if (Config.Heat.HeatTransferActive > 0) {
    Links.Temperature = &contract.Reads(catalogue::kTemperature);
    Links.LowerBoundaryTemperature = contract.ReadsIfPresent(catalogue::kLowerBoundaryTemperature);
    Links.LowerBoundaryHeatFlux = contract.ReadsIfPresent(catalogue::kLowerBoundaryHeatFlux);
    // This flag is what heat_.Prepare receives.
    Links.HasLowerBoundaryHeatFlux = Links.LowerBoundaryHeatFlux != nullptr;
  }
  // ComputeIrrigationGrids reads these codes for every own cell.
  if (IrrigationTable != nullptr)
    Links.IrrigationCodes = &contract.Reads(catalogue::kIrrigationCodes);
  // A ratio grid that is there already is the one the step writes under
  // irrigation; else the module registers its own.
  Links.Etr2Etp = contract.ReadsIfPresent(catalogue::kRealToPotentialEvaporation);
  // Declared as rewritten only when both the ratio grid and an irrigation table exist; ScatterCell
  // writes it under the same test.
  if (Links.Etr2Etp != nullptr && IrrigationTable != nullptr)
    contract.Rewrites(catalogue::kRealToPotentialEvaporation);
  Links.SiltingUp = contract.ReadsIfPresent(catalogue::kSiltingUpDirectRunoff);
  Links.SiltingUpIsStorage = 0;
  // The surface storage is taken only when no direct-runoff grid exists; SiltingUpIsStorage 1
  // marks that case.
  if (Links.SiltingUp == nullptr) {
    Links.SiltingUp = contract.ReadsIfPresent(catalogue::kSiltingUpSurfaceStorage);
    Links.SiltingUpIsStorage = Links.SiltingUp != nullptr ? 1 : 0;
  }
  // Required: it sets the layer elevations and the computed lower-boundary temperature.
  Links.Elevation = &contract.Reads(catalogue::kElevationModel);
}

// Converts the maximum ponding grid once, in place, from metres to millimetres, e.g. 0.05 to 50; a
// second call would multiply by 1000 again.
void unsatzonmodellklasse::ScalePondingDepths() {
  if (Links.MaxPonding == nullptr)
    return;
  // The set-up's grid is changed in place.
  Declare().DeclaresRewrite(catalogue::kMaxPondingStorage);
  Grid &ponding = *Links.MaxPonding;
  // Only rank 0 scales, over the rows it holds and each row's column range; the other ranks get
  // the scaled values from ScatterGrid.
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
  // The barriers keep the scatter after rank 0's scaling and let every rank continue only with its
  // strip filled.
  Barrier();
  ScatterGrid(StripDecomposition(), ponding, *Log);
  Barrier();
  // The neighbours' copies in the halo rows follow for a module that reads
  // them, so that every value it reads is in millimetres.
  Declare().Publishes(catalogue::kMaxPondingStorage, ponding);
}

} // namespace tavro
