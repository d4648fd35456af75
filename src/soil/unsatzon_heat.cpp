// Soil-water module: the soil heat model's per-cell inputs, the set-up of
// its heat part (completed soil table, constants and cached
// conductivities), and the start profile of the temperatures.
#include "soil/unsatzon_model.h"

#include "soil/column/soil_heat.h"
#include "soil/soil_heat_part.h"
#include "tables/landuse_class.h"
#include "tables/soil_class.h"

#include <algorithm>
#include <cmath>

namespace tavro {

// Swaps SoilTable for the table heat_ completes from it, so later users of SoilTable read the
// completed table; skipped without heat transfer or a soil table.
void unsatzonmodellklasse::CompleteSoilHeatProperties() {
  if (Config.Heat.HeatTransferActive <= 0 || SoilTable == nullptr)
    return;
  SoilTable = &heat_.CompleteSoilTable(Config.Heat, *SoilTable);
}

// Heat is computed only with a positive model flag, linked air and lower-boundary temperatures,
// and a soil temperature stack that holds FirstRow.
bool unsatzonmodellklasse::HeatRuns() const {
  return HeatTransferModel > 0 && Links.Temperature != nullptr &&
         Links.LowerBoundaryTemperature != nullptr && Grids.SoilTemperature.Levels.HasRow(FirstRow);
}

bool unsatzonmodellklasse::HeatOutputsRun() const {
  return HeatRuns() && Config.Heat.HeatTransferMethod > 0;
}

void unsatzonmodellklasse::PrepareHeat() {
  // The Prepared test guards the set-up, so heat_ is prepared at most once.
  if (heat_.Prepared() || SoilTable == nullptr || !HeatRuns())
    return;
  heat_.Prepare(Config.Heat, Links.HasLowerBoundaryHeatFlux, *SoilTable);
}

ColumnHeatCell unsatzonmodellklasse::HeatCellOf(long r, long c, std::size_t soilIndex,
                                                const soil_class &soil) const {
  ColumnHeatCell cell;
  cell.soil = &soil;
  cell.saturated = &heat_.Conductivity(soilIndex);
  cell.T = {Grids.SoilTemperature.Levels[r][c], static_cast<std::size_t>(MaxSoilLayers) + 1};
  cell.airT = (*Links.Temperature)[r][c];
  cell.lowerT = (*Links.LowerBoundaryTemperature)[r][c];
  if (Links.LowerBoundaryHeatFlux != nullptr)
    cell.lowerFlux = (*Links.LowerBoundaryHeatFlux)[r][c];
  // Solid snow on the cell sets the macropore temperature to 0; otherwise the macropores take the
  // air temperature.
  const bool snow = Links.SnowStorageSolid != nullptr && (*Links.SnowStorageSolid)[r][c] > 0.0;
  cell.macroporeT = snow ? 0.0 : cell.airT;
  // -1 stands for an n-factor not found: no landuse layer or table, or a code outside 1 to the
  // table's count, such as NoData or 0.
  double seasonal = -1.0, freezing = -1.0, thawing = -1.0;
  if (Links.Layers.Count() >= 1 && LanduseTable != nullptr) {
    const double code = (*Links.Layers[1].Landuse)[r][c];
    if (code != NoData && code >= 1.0 && code <= static_cast<double>(LanduseTable->Count())) {
      const landuse_class &use = (*LanduseTable)[static_cast<std::size_t>(std::lround(code))];
      const ModelDate date = ActualDate();
      seasonal = use.GetNFactor(*Log, static_cast<int>(date.Day), static_cast<int>(date.Month),
                                static_cast<int>(date.Year));
      freezing = use.GetNFactorFreezing();
      thawing = use.GetNFactorThawing();
    }
  }
  cell.nFactor = SurfaceNFactor(seasonal, cell.airT, freezing, thawing,
                                Config.Heat.dTModNFactorFreezing, Config.Heat.dTModNFactorThawing);
  return cell;
}

void unsatzonmodellklasse::InitialiseSoilTemperatures() {
  if (heat_.StartProfileSet() || !HeatRuns())
    return;
  // Marked before the read test, so a profile that was read is kept, and later calls return at
  // once.
  heat_.MarkStartProfileSet();
  if (Grids.SoilTemperatureRead)
    return;
  const int n = MaxSoilLayers;
  const auto width = static_cast<std::size_t>(n) + 1;
  Stack &T = Grids.SoilTemperature.Levels;
  // All held levels 1 to n, and those outside the held columns, get NoData first; only own cells
  // then receive a profile, so every other cell stays NoData.
  for (long r = FirstRow; r <= LastRow; ++r) {
    const HeldColumns columns = HeldWithin(T, r, 1, NCols);
    for (long c = columns.first; c <= columns.last; ++c)
      for (int j = 1; j <= n; ++j)
        T[r][c][j] = NoData;
  }
  FillOutsideLevels(T, 1, n, NoData);
  ForOwnCells([&](long r, long c) {
    InitialTemperatureProfile({T[r][c], width}, {Grids.GeodeticHeads.Levels[r][c], width}, n,
                              (*Links.LowerBoundaryTemperature)[r][c], (*Links.Temperature)[r][c]);
  });
}

} // namespace tavro
