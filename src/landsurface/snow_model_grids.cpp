// Snow module set-up: the input grids it reads through its contract, each read
// declared as it is made under its method's switches, and the grids it
// registers through the same contract.
#include "landsurface/snow_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "landsurface/snow/snow_formulas.h"
#include "landsurface/snow/snow_slides.h"
#include "module/catalogue/grid_catalogue.h"

#include <tuple>

namespace tavro {
namespace {

constexpr double kLongStep = 720.0; // minutes: longer steps have a night and a day part

} // namespace

void schneemodellklasse::FindInputs() {
  ModuleContract contract = Declare();
  // The snow module writes the shared albedo and the sublimation of its pack.
  albedo_ = &contract.Rewrites(catalogue::kAlbedo);
  snowEvaporation_ = contract.ReadsIfPresent(catalogue::kSnowEvaporation);
  if (snowEvaporation_ != nullptr && snow::IsEnergyBalance(section_.Pack.Method))
    contract.Rewrites(catalogue::kSnowEvaporation);
  statistics_[kAlbedoFeed].values = albedo_;
  for (std::size_t k = 1; k < landuseLayers_.size(); ++k)
    landuseLayers_[k] = &contract.Reads(catalogue::kLanduse, static_cast<int>(k));
  SetUpGlaciers();
  FindMeteorologicalInputs();
  FindMethodInputs();
}

void schneemodellklasse::FindMeteorologicalInputs() {
  ModuleContract contract = Declare();
  const int method = section_.Pack.Method;
  if (snow::UsesVapourPressure(method))
    vapourPressure_ = &contract.Reads(catalogue::kVapourPressure);
  if (snow::UsesWind(method))
    wind_ = &contract.Reads(catalogue::kWindSpeed);
  temperature_ =
      &contract.Reads(contract
                          .ReadsFirstRegistrySlotOf({catalogue::kCorrectedTemperature.Name,
                                                     catalogue::kTemperature.Name,
                                                     catalogue::kTemperatureAt14.Name})
                          .Identifier);
  temperatureNight_ =
      TimeStep > kLongStep ? &contract.Reads(catalogue::kNightTemperature) : temperature_;
}

// Rank 0 moves the slides over the whole raster: the grids they take are held
// whole there, not read across a strip's edge.
void schneemodellklasse::FindMethodInputs() {
  ModuleContract contract = Declare();
  const int method = section_.Pack.Method;
  if (snow::HasSlides(method)) {
    for (std::size_t k = 0; k < slideShares_.size(); ++k)
      slideShares_[k] = &contract.Reads(catalogue::kSlideFraction, static_cast<int>(k) + 1);
    slope_ = &contract.Reads(catalogue::kSlopeAngle);
  }
  if (snow::UsesDepositionIndex(method))
    depositionIndex_ = &contract.Reads(catalogue::kDepositionIndex);
  if (snow::IsEnergyBalance(method)) {
    cloudiness_ = &contract.Reads(catalogue::kCloudiness);
    humidity_ = &contract.Reads(catalogue::kAirHumidity);
    globalRadiation_ = &contract.Reads(catalogue::kAspectCorrectedRadiation);
    surfaceTemperature_ = contract.ReadsIfPresent(catalogue::kSurfaceTemperature);
  }
}

void schneemodellklasse::RegisterGrids() {
  RegisterStateGrids();
  if (snow::HasSlides(section_.Pack.Method))
    RegisterSlideGrids();
  RegisterStripGrids();
}

void schneemodellklasse::RegisterStateGrids() {
  const SnowSection &s = section_;
  const bool read = s.ReadGrid == 1;
  // The stores on the module's rows, the cover on the strip when read; read
  // with their holes filled by 0.
  const auto state = [&](OwnedGrid &owned, const SnowGridFile &file, std::string_view identifier,
                         bool keepWhole) {
    if (read)
      ReadStateGrid(file.FileName, owned.grid, 1, true, true, 0.0, true, keepWhole, false);
    else
      owned.grid = ZoneFilledGrid(moduleFirstRow_, moduleLastRow_, 0.0);
    owned.index =
        Declare().Registers(identifier, OwnGrid(owned.grid, file.FileName, file.Writecode));
  };
  state(solid_, s.Solid, catalogue::kSnowStorageSolid.Name, wholeRaster_);
  state(liquid_, s.Liquid, catalogue::kSnowStorageLiquid.Name, wholeRaster_);
  state(total_, s.Total, catalogue::kSnowStorageTotal.Name, wholeRaster_);
  state(daysSnow_, s.SnowDays, catalogue::kSnowDays.Name, false);
  state(snowAge_, s.SnowAge, catalogue::kSnowAge.Name, false);
  if (!snow::IsEnergyBalance(s.Pack.Method))
    return;
  // Nodata means "not set yet": read as they are, never filled, so that a
  // continued run starts from exactly the temperatures the last one ended with.
  const auto temperature = [&](OwnedGrid &owned, const SnowGridFile &file,
                               std::string_view identifier) {
    if (read) {
      ReadStateGrid(file.FileName, owned.grid, 0, true, true, 0.0, false, false, false);
    } else {
      owned.grid = Grid(moduleFirstRow_, moduleLastRow_, NCols, NRows, *Log);
      owned.grid.Fill(NoData);
    }
    owned.index =
        Declare().Registers(identifier, OwnGrid(owned.grid, file.FileName, file.Writecode));
  };
  temperature(snowTemp_, s.SnowTemperature, catalogue::kSnowTemperature.Name);
  temperature(surfTemp_, s.SurfaceTemperature, catalogue::kSnowSurfaceTemperature.Name);
}

void schneemodellklasse::RegisterSlideGrids() {
  const SnowSection &s = section_;
  // A capacity of the grid list, else the module's own (on rank 0).
  Grid *listed = Declare().ReadsIfPresent(catalogue::kMaxDeposition);
  if (MPIRank == 0) {
    if (BaseZoneGrid == nullptr || elevation_ == nullptr)
      ThrowFatal(*Log, GridRegistry::NotFoundExitCode,
                 Concat("the snow slides of ", ModuleName,
                        " need the zone grid and the elevation model (registry entries 1 and 2)"));
    const snow::RasterExtent extent{NRows, NCols, NoData};
    if (listed != nullptr) {
      maxDeposition_ = listed;
    } else {
      capacity_.grid = Grid(1, NRows, NCols, NRows, *Log);
      snow::BuildDepositionCapacity(extent, *BaseZoneGrid, *slope_, s.MaxDepositionSlope,
                                    s.MaxDepositionFactor, capacity_.grid);
      capacity_.index =
          Declare().Registers(catalogue::kMaxDeposition.Name, OwnGrid(capacity_.grid));
      maxDeposition_ = &capacity_.grid;
    }
    orderRow_.grid = Grid(1, NRows, NCols, NRows, *Log);
    orderCol_.grid = Grid(1, NRows, NCols, NRows, *Log);
    snow::BuildElevationOrder(extent, *BaseZoneGrid, *elevation_, orderRow_.grid, orderCol_.grid);
    orderRow_.index =
        Declare().Registers(catalogue::kElevationOrderRow.Name, OwnGrid(orderRow_.grid));
    orderCol_.index =
        Declare().Registers(catalogue::kElevationOrderColumn.Name, OwnGrid(orderCol_.grid));
  }
  for (auto [owned, file, identifier] :
       {std::tuple{&inputMass_, &s.InputMass, catalogue::kSlideInputMass.Name},
        std::tuple{&mobileMass_, &s.MobileMass, catalogue::kSlideMobileMass.Name},
        std::tuple{&deposition_, &s.Deposition, catalogue::kSlideDeposition.Name}}) {
    owned->grid = ZoneFilledGrid(moduleFirstRow_, moduleLastRow_, 0.0);
    owned->index =
        Declare().Registers(identifier, OwnGrid(owned->grid, file->FileName, file->Writecode));
  }
}

void schneemodellklasse::RegisterStripGrids() {
  const SnowSection &s = section_;
  for (auto [owned, file, identifier] :
       {std::tuple{&snowFraction_, &s.Snow, catalogue::kSnowFraction.Name},
        std::tuple{&rainFraction_, &s.Rain, catalogue::kRainFraction.Name},
        std::tuple{&outflow_, &s.Outflow, catalogue::kSnowOutflow.Name},
        std::tuple{&meltOutflow_, &s.MeltOutflow, catalogue::kMeltFromSnowCover.Name}}) {
    owned->grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
    owned->index =
        Declare().Registers(identifier, OwnGrid(owned->grid, file->FileName, file->Writecode));
  }
}

} // namespace tavro
