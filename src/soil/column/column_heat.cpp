// The heat part of one column step.
#include "soil/column/column_heat.h"

#include "tables/soil_class.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// f, lambda, the latent term and C of the temperatures T.
void HeatProperties(const ColumnHeatCell &cell, const ColumnHeatSettings &s,
                    const ColumnGeometry &geometry, const ColumnState &state,
                    std::span<const double> T, ColumnHeatWork &work) {
  // Every property is evaluated at the given temperatures T and the current theta. The
  // freezing-curve calls see the soil table's LayerCount + 1 levels, while the conductivity and
  // the latent term use geometry's n.
  const soil_class &soil = *cell.soil;
  const int n = geometry.layers;
  const std::span<const double> theta(state.theta.data(), static_cast<std::size_t>(n) + 1);
  const auto layers = static_cast<std::size_t>(soil.LayerCount) + 1;
  const std::span<const double> t = T.first(layers);
  // The unfrozen fraction f is filled first because the conductivity reads it and the heat
  // capacity reads f. The slope s is filled before the latent term and the heat capacity, which
  // both take it, so reordering these calls would hand them values left from an earlier step.
  soil.GetUnfrozenWaterFraction(std::span(work.f).first(layers), t, theta.first(layers));
  ComputeHeatConductivity(work.lambda, {geometry.theta_s, soil.DryThermalConduct, *cell.saturated},
                          work.f, theta, n, s.lamWater, s.lamIce);
  soil.GetUnfrozenWaterSlope(std::span(work.s).first(layers), t, theta.first(layers));
  ComputeLatentHeatTerm(theta, geometry.theta_r, work.s, n, s.latentHeat, s.rhoWater);
  soil.GetHeatCapacity(t, std::span(work.C).first(layers), work.f, work.s, theta.first(layers),
                       s.rhoWater, s.cWater, s.cIce0, s.cIce20);
}

void StoreLiquidFraction(ColumnState &state, const ColumnHeatWork &work, int n) {
  // Copies levels 0..n of f into the state and sets the flag. From then on LiquidFraction(state,
  // k) returns this share instead of 1.
  std::copy(work.f.begin(), work.f.begin() + n + 1, state.liquid_fraction.begin());
  state.use_liquid_fraction = true;
}

} // namespace

int HeatPreStage(const ColumnHeatCell &cell, const ColumnHeatSettings &settings,
                 const ColumnGeometry &geometry, ColumnState &state, double stepSeconds,
                 ColumnHeatWork &work) {
  const int n = geometry.layers;
  // The properties and the trial step both read this snapshot in work.old, so the pre-stage never
  // writes cell.T.
  std::copy(cell.T.begin(), cell.T.begin() + n + 1, work.old.begin());
  HeatProperties(cell, settings, geometry, state, work.old, work);
  // The shares must be in the state before the call plan counts water steps. InternalStepCount
  // reads them through LiquidFraction to reduce the relative conductivity.
  StoreLiquidFraction(state, work, n);
  const HeatTrialStep trial{
      work.lambda,         work.C,    geometry.dz,  work.old,    n,
      cell.lowerT,         cell.airT, cell.nFactor, stepSeconds, settings.shortestStep,
      settings.longestStep};
  // Sizes one trial step over stepSeconds, bounded by shortestStep and longestStep, and turns it
  // into a heat step count. work.q and work.change are its scratch.
  return HeatPreStageStepCount(trial, work.q, work.change);
}

void HeatStep(ColumnHeatCell &cell, const ColumnHeatSettings &settings,
              const ColumnGeometry &geometry, ColumnState &state, double seconds,
              ColumnHeatWork &work) {
  const int n = geometry.layers;
  // Lambda, s and C of the step are all taken at the temperatures the step starts from.
  std::copy(cell.T.begin(), cell.T.begin() + n + 1, work.old.begin());
  HeatProperties(cell, settings, geometry, state, work.old, work);
  // With method 10 or less, the explicit path computes fluxes from the old temperatures, turns
  // them into a change over seconds with C and dz, and applies it to cell.T.
  if (settings.method <= 10) {
    ComputeHeatFluxes(work.q, work.lambda, geometry.dz, work.old, n, cell.lowerT, cell.airT,
                      cell.nFactor);
    ComputeTemperatureChange(work.change, work.q, geometry.dz, work.C, n, seconds);
    ApplyTemperatureChange(cell.T, work.old, work.change, work.q, n, true, cell.lowerT, cell.airT);
  } else {
    // With a flux lower boundary, lowerFlux is turned into a boundary temperature from the bottom
    // layer's thickness, conductivity and old temperature. Otherwise lowerT is the boundary.
    const double boundary = settings.fluxLowerBoundary
                                ? HeatFluxBoundaryTemperature(cell.lowerFlux, geometry.dz[n],
                                                              work.lambda[n], work.old[n])
                                : cell.lowerT;
    // With method 12 or more, the solver also receives the water fluxes and macropore inflow with
    // macroporeT, so the water carries heat.
    const ImplicitHeatInput in{work.lambda,
                               work.C,
                               geometry.dz,
                               work.old,
                               n,
                               seconds,
                               cell.nFactor,
                               cell.airT,
                               boundary,
                               settings.method >= 12,
                               state.flux,
                               state.macropore_inflow,
                               cell.macroporeT};
    SolveHeatImplicit(in, work.tridiagonal, cell.T);
  }
  // Only f is refreshed from the new temperatures, so the stored shares follow them. Lambda, s and
  // C are recomputed at the start of the next step.
  cell.soil->GetUnfrozenWaterFraction(
      std::span(work.f).first(static_cast<std::size_t>(cell.soil->LayerCount) + 1),
      cell.T.first(static_cast<std::size_t>(cell.soil->LayerCount) + 1),
      std::span<const double>(state.theta)
          .first(static_cast<std::size_t>(cell.soil->LayerCount) + 1));
  StoreLiquidFraction(state, work, n);
}

ThawOutputs ColumnThawOutputs(const ColumnHeatCell &cell, const ColumnHeatSettings &settings,
                              const ColumnGeometry &geometry, const ColumnState &state,
                              ColumnHeatWork &work) {
  const int n = geometry.layers;
  // Reusing work.change is valid only after every heat step of the call, since HeatStep overwrites
  // it. Level 0 is not written here.
  std::vector<double> &thaw = work.change; // free after the heat steps
  for (int j = 1; j <= n; ++j)
    thaw[static_cast<std::size_t>(j)] =
        ThawTemperature(cell.soil->UnfrozenFraction(j), settings.seForStat);
  ThawOutputs o;
  // The thaw depth is found first because the frozen-groundwater sum takes it as an input.
  o.thawDepth = ThawDepth(cell.T, thaw, state.z_bottom, n, cell.lowerT);
  o.frozenInGroundwater = FrozenSoilInGroundwater(cell.T, thaw, state.z_bottom, geometry.dz, n,
                                                  o.thawDepth, state.groundwater_layer);
  return o;
}

} // namespace tavro
