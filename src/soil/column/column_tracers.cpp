// The tracers of one soil column over the internal steps of a call.
#include "soil/column/column_tracers.h"

#include <cstddef>

namespace tavro {

// Every per-tracer vector gets tracers + 1 elements so tracer t sits at index t and element 0
// stays unused; a negative count is treated as 0, giving size 1 and Count() 0. For example, 3
// tracers give vectors of 4. The storage spans start empty and must be pointed at the cell's
// columns by the caller.
void ColumnTracers::Resize(int tracers, int maxLayers) {
  const auto size = static_cast<std::size_t>(tracers < 0 ? 0 : tracers) + 1;
  kinds.assign(size, SoluteKind{});
  storage.assign(size, std::span<double>{});
  inputConc.assign(size, 0.0);
  siltConc.assign(size, 0.0);
  siltPresent.assign(size, 0);
  riverConc.assign(size, 0.0);
  groundwaterConc.assign(size, 0.0);
  for (auto *sums : {&direct, &interflow, &baseflow, &exfiltration})
    sums->assign(size, TracerCallSum{});
  stepKinds.assign(size, SoluteKind{});
  outflows.assign(size, SoluteOutflows{});
  work.Resize(maxLayers);
}

// Run once per call, before any MoveColumnTracers. That function reads stepKinds, so it needs this
// copy of each kind. The call's sums are reset here, so they total only this call's internal
// steps.
void BeginTracerCall(ColumnTracers &tracers, int internalSteps) {
  for (int t = 1; t <= tracers.Count(); ++t) {
    const auto i = static_cast<std::size_t>(t);
    for (auto *sums :
         {&tracers.direct, &tracers.interflow, &tracers.baseflow, &tracers.exfiltration})
      (*sums)[i].Clear();
    tracers.stepKinds[i] = tracers.kinds[i];
    // kinds hold the decay left after the whole call, so radioactive tracers get
    // DecayPerInternalStep's share for each of the internal steps; other kinds are copied
    // unchanged.
    if (tracers.kinds[i].radioactive)
      tracers.stepKinds[i].decay = DecayPerInternalStep(tracers.kinds[i].decay, internalSteps);
  }
}

void TracersBelowTable(ColumnTracers &tracers, const ColumnState &state, int groundwaterLayer,
                       int layers, std::span<const double> dz) {
  for (int t = 1; t <= tracers.Count(); ++t) {
    const auto i = static_cast<std::size_t>(t);
    // Uses the tracer's full kind, not stepKinds, and refills its column from groundwaterConc
    // below the given layer.
    TracerBelowTable(tracers.kinds[i], tracers.groundwaterConc[i], groundwaterLayer, layers,
                     state.theta, dz, tracers.storage[i]);
  }
}

void MixTracerInput(ColumnTracers &tracers, const SurfaceWater &water) {
  for (int t = 1; t <= tracers.Count(); ++t) {
    const auto i = static_cast<std::size_t>(t);
    // Each tracer gets its own copy of the surface water, so its silting-up concentration and
    // presence flag never reach the caller's value or another tracer.
    SurfaceWater own = water;
    own.siltingUpConcKnown = tracers.siltPresent[i] != 0;
    own.siltingUpConc = tracers.siltConc[i];
    double &store = tracers.storage[i][0];
    store = MixSurfaceInput(tracers.kinds[i], store, tracers.inputConc[i], own);
  }
}

void MoveColumnTracers(ColumnTracers &tracers, const ColumnGeometry &geometry,
                       const ColumnState &state, const TracerSurface &surface, double dt,
                       double tMs) {
  SoluteWater w;
  w.layers = geometry.layers;
  w.groundwaterLayer = state.groundwater_layer;
  w.theta = state.theta;
  w.thetaOld = state.theta_old;
  w.thetaSat = geometry.theta_s;
  w.dz = geometry.dz;
  w.zBottom = state.z_bottom;
  w.flux = state.flux;
  w.interflow = state.interflow_out;
  w.withdrawal = state.withdrawal;
  w.exfiltration = state.exchange_out;
  w.riverInfiltration = state.exchange_in;
  w.supply = state.supply;
  w.directRunoff = surface.directRate;
  // surface.interflow is in mm for the step; dividing by tMs makes it a rate like the other
  // fluxes.
  w.interflowSum = surface.interflow / tMs;
  w.exfiltrationSum = state.exfiltration_sum;
  w.baseflow = surface.baseflowRate;
  w.dt = dt;
  w.tMs = tMs;
  w.groundwaterCoupled = surface.groundwaterCoupled;
  w.aquiferThickness = tracers.aquiferThickness;
  TransportSolutes(tracers.stepKinds, tracers.storage, tracers.riverConc, tracers.groundwaterConc,
                   w, tracers.work, tracers.outflows, tracers.report);
  for (int t = 1; t <= tracers.Count(); ++t) {
    const auto i = static_cast<std::size_t>(t);
    const SoluteKind &kind = tracers.stepKinds[i];
    double &store = tracers.storage[i][0];
    double runoff = 0.0;
    // With a pond, the tracer leaves only through the overflow, flagged by a positive direct
    // amount. Without one, direct runoff is taken first, and silting-up water adds its tracer only
    // when its concentration is present.
    if (surface.pond) {
      runoff = PondOverflowTracer(kind, store, surface.direct > 0.0, surface.direct / tMs,
                                  surface.pondShare, tMs);
    } else {
      runoff = DirectRunoffTracer(kind, store, surface.directRate, tMs);
      if (surface.silting > 0.0 && tracers.siltPresent[i] != 0)
        runoff = AddSiltingUpTracer(kind, runoff, tracers.siltConc[i], surface.silting,
                                    surface.directRate, tMs);
    }
    const bool evaporating = kind.evaporating;
    const SoluteOutflows &out = tracers.outflows[i];
    tracers.direct[i].Add(evaporating, runoff, surface.direct);
    tracers.interflow[i].Add(evaporating, out.interflow, surface.interflow);
    // Rates are multiplied by tMs so each sum pairs the tracer amount with its water amount for
    // the step.
    tracers.baseflow[i].Add(evaporating, out.baseflow, surface.baseflowRate * tMs);
    tracers.exfiltration[i].Add(evaporating, out.exfiltration, state.exfiltration_sum * tMs);
  }
}

} // namespace tavro
