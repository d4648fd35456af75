// Soil-water module: the temperature pre-spin-up. One pass over the period
// sums the daily means into freezing and thawing degree days and the annual
// mean; at its end every column gets a start profile from the temperature at
// the top of permafrost (TTOP) or from the annual mean.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/output/grid_output.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/strip_exchange.h"
#include "soil/column/permafrost_profile.h"
#include "tables/landuse_class.h"
#include "tables/soil_class.h"

#include <algorithm>
#include <cmath>

namespace tavro {

// Runs on the first accumulation step; it creates the part, registers the grids the part owns over
// this strip and zeroes every own cell's sums.
void unsatzonmodellklasse::StartPreSpinUp() {
  // A grid of freezing degree days that is there already is summed anew.
  ModuleContract contract = Declare();
  // Returns null when no freezing degree day grid is registered; a grid that is there is declared
  // for rewrite and handed to the part.
  Grid *existing = contract.ReadsIfPresent(catalogue::kFreezingDegreeDays);
  if (existing != nullptr)
    contract.DeclaresRewrite(catalogue::kFreezingDegreeDays);
  preSpinUp_ =
      std::make_unique<SoilPreSpinUpPart>(existing, [this] { return NewGrid(FirstRow, LastRow); });
  // Each grid the part owns is registered under its own identifier, with writecode 0, at the index
  // the part keeps for it.
  for (const SoilPreSpinUpPart::OwnGrid &own : preSpinUp_->OwnGrids())
    Register(own.identifier, own.grid, nullptr, FileAndCode{own.identifier, 0}, FirstRow, LastRow,
             *own.index);
  SoilPreSpinUpPart &p = *preSpinUp_;
  ForOwnCells([&](long r, long c) { p.ClearCell(r, c); });
}

// The three unnamed arguments are ignored; only the hour is used, to decide whether a day ends.
void unsatzonmodellklasse::PreSpinUpAccumulate(long hour, long, long, long) {
  // The sums need the air temperature link and an active heat model; without either, the run ends
  // with PreSpinUpExitCode.
  if (HeatTransferModel <= 0 || Links.Temperature == nullptr)
    ThrowFatal(*Log, PreSpinUpExitCode,
               "heat transfer model not active in unsatzon_model. This is required for "
               "pre-SpinUp!");
  if (!preSpinUp_)
    StartPreSpinUp();
  SoilPreSpinUpPart &p = *preSpinUp_;
  p.BeginStep();
  // The comparison is exact: hour 23 with 1 hour to the interval end gives 24, so the day ends,
  // while hour 12 does not.
  const bool dayEnds = static_cast<double>(hour) + HoursToIntervalEnd == 24.0;
  ForOwnCells([&](long r, long c) { p.AddCell(r, c, (*Links.Temperature)[r][c], dayEnds); });
  p.EndStep(dayEnds);
}

// Returns at once when no step was accumulated or no soil temperature stack is allocated; nothing
// is written in either case.
void unsatzonmodellklasse::PreSpinUpFinish() {
  if (!preSpinUp_ || !Grids.SoilTemperature.Levels.Allocated())
    return;
  SoilPreSpinUpPart &p = *preSpinUp_;
  const HeatTransferConfiguration &h = Config.Heat;
  const int n = MaxSoilLayers;
  // Spans over levels 0..n, so they are MaxSoilLayers + 1 values wide.
  const auto width = static_cast<std::size_t>(n) + 1;
  const double years = p.Years(TimeStep);
  ForOwnCells([&](long r, long c) {
    // Averaging runs for every own cell, before the return for cells without soil, so the written
    // grids are complete.
    p.AverageCell(r, c);
    const soil_class *soil = SoilOf(r, c);
    if (soil == nullptr || soil->LayerCount < 1)
      return;
    const TtopLayers at = FindTtopLayers(soil->thickness, n);
    // A value of -1 marks a factor not yet found; the land use of layer 1 supplies it when its
    // code lies in 1..Count.
    double freezingN = -1.0, thawingN = -1.0;
    if (Links.Layers.Count() >= 1 && LanduseTable != nullptr) {
      const double code = (*Links.Layers[1].Landuse)[r][c];
      if (code != NoData && code >= 1.0 && code <= static_cast<double>(LanduseTable->Count())) {
        // lround maps a code of 2.6 to class 3; the range check above keeps the index within the
        // table.
        const landuse_class &use = (*LanduseTable)[static_cast<std::size_t>(std::lround(code))];
        freezingN = use.GetNFactorFreezing();
        thawingN = use.GetNFactorThawing();
      }
    }
    // Missing or negative land-use factors fall back to the heat configuration's n-factors.
    if (freezingN < 0.0)
      freezingN = h.dTModNFactorFreezing;
    if (thawingN < 0.0)
      thawingN = h.dTModNFactorThawing;
    const std::span<const double> theta{Grids.Theta.Levels[r][c], width};
    // Index of the layer whose saturated content, current content and dry conductivity give the
    // thawed and frozen conductivities.
    const auto w = static_cast<std::size_t>(at.conductivity);
    const ThawedFrozenConductivity lambda = PermafrostConductivity(
        soil->theta_sat[w], theta[w], soil->DryThermalConduct[w], h.dTModLamWat, h.dTModLamIce);
    // TTOP comes from these conductivities, the thawing and freezing n-factors, the accumulated
    // thawing and freezing degree days and the length of the period in years.
    const double ttop = TemperatureTopOfPermafrost(lambda, thawingN, freezingN, p.Thawing(r, c),
                                                   p.Freezing(r, c), years);
    PermafrostColumn column{soil->thickness,         {Grids.GeodeticHeads.Levels[r][c], width},
                            soil->theta_sat,         theta,
                            soil->DryThermalConduct, n,
                            h.dTModLamWat,           h.dTModLamIce};
    // The geothermal flux is set only when its grid is linked; otherwise the column keeps its own
    // value.
    if (Links.HasLowerBoundaryHeatFlux)
      column.geothermalFlux = (*Links.LowerBoundaryHeatFlux)[r][c];
    // Writes the start profile straight into the cell's levels of the soil temperature stack.
    PermafrostProfile({Grids.SoilTemperature.Levels[r][c], width}, column, at, ttop,
                      p.Annual(r, c));
  });
  // Every grid of the part is there: its own or the one it sums anew.
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] {
    // Written inside CaptureExitCode, so a failed write reaches every process through
    // ThrowIfAnyFailed.
    WriteOutputGrid(*this, "FreezingDegreeDays", *p.FreezingGrid());
    WriteOutputGrid(*this, "thawingDegreeDays", *p.ThawingGrid());
    WriteOutputGrid(*this, "AnnualTemperature", *p.AnnualGrid());
    WriteOutputStack(*this, "Soil_Temperature_Stack", Grids.SoilTemperature.Levels, n);
  }));
  // Only the grids created here are freed.
  for (const int index : {p.OwnsFreezing() ? p.FreezingIndex() : 0, p.ThawingIndex(),
                          p.DailyIndex(), p.AnnualIndex()}) {
    // An index of 0 is skipped; a freezing grid that the part did not create is passed as 0, so it
    // stays registered.
    if (index <= 0)
      continue;
    RegisteredEntries.Release(index);
  }
  // With the part gone, a later finish call returns at once, and a new accumulation starts with
  // fresh sums.
  preSpinUp_.reset();
  heat_.MarkStartProfileSet();
}

} // namespace tavro
