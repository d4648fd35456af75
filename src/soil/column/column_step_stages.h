// The stages of one soil column's call, in the order the step runs them:
// loading the column and planning the internal steps; per internal step its
// inputs, the water at the surface (snow share, pond, silting-up storage),
// the macropores, root water uptake and soil evaporation, the baseflow, the
// iteration that solves the Richards equation and the heat steps, the
// groundwater table and recharge, the runoff at the surface and the
// tracers, and the sums of the call; at the end the balance and the stack
// columns. Each stage is a function of plain values that can be run and
// checked alone; column_step.h chains them.
//
// The hydraulic look-ups are a template parameter (see
// soil/column/soil_hydraulics.h). No MPI, logging or grid access.
#pragma once

#include "kernel/checked_integer.h"
#include "soil/column/balance_layers.h"
#include "soil/column/column_heat.h"
#include "soil/column/column_state.h"
#include "soil/column/column_step_types.h"
#include "soil/column/column_tracers.h"
#include "soil/column/groundwater_recharge.h"
#include "soil/column/hydraulic_heads.h"
#include "soil/column/integrate_over_depth.h"
#include "soil/column/macropore_infiltration.h"
#include "soil/column/permafrost_ksat.h"
#include "soil/column/root_water_uptake.h"
#include "soil/column/update_iterate.h"
#include "soil/column/vertical_fluxes.h"
#include "soil/column/water_stages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace tavro {

// The number of internal steps of a call (methode 3: from the fastest layer
// above the groundwater layer, never shorter than dParameterMinStep).
template <class Hydraulics>
int InternalStepCount(const Hydraulics &soil, const ColumnGeometry &geometry,
                      const ColumnState &state, const ColumnStepSettings &settings, bool hasInput) {
  if (settings.methode != 3)
    return 1;
  const double call = settings.intervalMinutes * 60.0 / settings.substeps;
  double tmin = call;
  const int g = state.groundwater_layer;
  for (int j = 1; j == 1 || j < g; ++j) {
    if (j > geometry.layers)
      break;
    const auto i = static_cast<std::size_t>(j);
    const double kr =
        hasInput ? 1.0 : soil.Krel(j, state.theta[i], std::max(0.5, LiquidFraction(state, j)));
    if (kr <= 0.0)
      continue;
    tmin = std::min(tmin, geometry.dz[i] / (kr * state.ksat[i]));
  }
  // The set-up refuses a shortest step whose count does not fit.
  const double count = std::ceil(call / std::max(settings.dParameterMinStep, tmin));
  return std::max(
      1, FitInteger<int>(count, Rounding::TowardZero).value_or(std::numeric_limits<int>::max()));
}

// Water of the column (m) over layers 1..n.
double ColumnWaterDepth(const ColumnGeometry &geometry, const ColumnState &state);

// The iteration of one internal step; returns the iterations used and the
// last change.
template <class Hydraulics>
int IterateColumn(const Hydraulics &soil, const ColumnGeometry &geometry, ColumnState &state,
                  const FluxCellValues &cell, const ColumnStepSettings &settings, int startLayer,
                  double dt, double &change) {
  const BalanceOptions balance{settings.groundwaterCoupled, settings.surfaceInteraction};
  double tolerance = settings.maxError;
  int i = 0;
  do {
    ComputeHydraulicHeads(soil, geometry, state, i, startLayer);
    ++i;
    ComputeVerticalFluxes(soil, geometry, state, cell, startLayer, dt);
    BalanceLayers(geometry, state, startLayer, dt, balance);
    if (i == 21)
      tolerance = 5.0 * settings.maxError;
    change = UpdateIterate(geometry, state, i, startLayer, dt);
  } while (change > tolerance && i < settings.maxIterations);
  return i;
}

// What stays fixed over the internal steps of a call.
struct ColumnCallPlan {
  double D = 1.0;              // calls per model step
  int steps = 1;               // n, internal steps of the call
  double dt = 0.0;             // s, one internal step
  double t_ms = 0.0;           // ms, one internal step
  double stepSeconds = 0.0;    // s, the model step
  HeatStepPlan heat;           // heat steps of the call
  double heatSeconds = 0.0;    // s, one heat step
  bool ponding = false;        // the cell has a pond
  bool siltingRunsOff = false; // the silting-up water runs off directly
  double siltingPerStep = 0.0; // mm per internal step
};

// What one internal step hands from stage to stage (mm unless noted).
struct InternalStepValues {
  double potentialEvaporation = 0.0;
  double input = 0.0;     // the water input, then all that reaches the surface
  double silting = 0.0;   // silting-up water not yet stored or added to the input
  double snow = 0.0;      // the share past the soil while snow lies
  int oldLayer = 1;       // groundwater layer at the start of the step
  double oldTable = 0.0;  // m, table at the start of the step
  double snowRate = 0.0;  // m/s
  double inputRate = 0.0; // m/s, surface input (after the macropores)
  double macropore = 0.0;
  double rootMax = 0.0; // m, deepest root of the step
  int lastRooted = 0;   // rooted layers of the last land-use layer
  double soilEvaporation = 0.0;
  int startLayer = 1;        // first layer the iteration solves
  double baseflowRate = 0.0; // qb, m/s
  int iterations = 0;
  double change = 0.0;        // the iteration's last change
  int layer = 1;              // groundwater layer after the iteration
  double interflowRate = 0.0; // m/s, layers above the groundwater layer
  double recharge = 0.0;
  SurfaceRunoff surface;
};

// Copies the cell's stack columns into the column state, with the reduced
// conductivities of frozen layers and the groundwater layer; returns
// whether the top layer is frozen.
inline bool LoadColumn(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                       const ColumnCellInputs &in, const ColumnCellState &cell,
                       const ColumnStacks &stacks, ColumnState &state) {
  const int n = geometry.layers;
  state.use_liquid_fraction = false;
  for (int k = 0; k <= n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    state.theta[i] = stacks.theta[i];
    state.z_bottom[i] = stacks.geodetic[i];
    state.head[i] = stacks.hydraulicHeads[i];
    state.flux[i] = stacks.qDown[i];
  }
  const bool topFrozen =
      PermafrostKsat(geometry, in.thawDepth, settings.noData, settings.reducedKsat, state.ksat);
  state.groundwater_layer = std::clamp(static_cast<int>(cell.groundwaterLevel), 1, n);
  return topFrozen;
}

// The internal steps of the call and their lengths, with the heat steps
// (the heat pre-stage gives the liquid shares the step count reads).
template <class Hydraulics>
ColumnCallPlan PlanColumnCall(const Hydraulics &soil, const ColumnGeometry &geometry,
                              const ColumnStepSettings &settings, const ColumnCellInputs &in,
                              ColumnState &state, ColumnHeatContext *heat) {
  ColumnCallPlan plan;
  plan.D = settings.substeps;
  const double D = plan.D;
  const int heatCount = heat != nullptr ? HeatPreStage(heat->cell, *heat->settings, geometry, state,
                                                       settings.intervalMinutes * 60.0, *heat->work)
                                        : 1;
  const int waterSteps = InternalStepCount(soil, geometry, state, settings, in.waterInput != 0.0);
  plan.heat = ReconcileHeatSteps(heatCount, waterSteps, settings.methode == 3 ? 2 * waterSteps : 2);
  const int steps = heat != nullptr ? plan.heat.internalSteps : waterSteps;
  plan.steps = steps;
  plan.heatSeconds = settings.intervalMinutes * 60.0 / D / plan.heat.heatSteps;
  if (heat != nullptr)
    heat->heatSteps = plan.heat.heatSteps;
  plan.dt = settings.intervalMinutes * 60.0 / D / steps;
  plan.t_ms = 60000.0 * settings.intervalMinutes / D / steps;
  // The routing takes the exchange once per model step as a mean flow.
  plan.stepSeconds = settings.intervalMinutes * 60.0;
  plan.ponding = in.maxPonding > 0.0;
  plan.siltingRunsOff = !plan.ponding && !settings.siltingUpIsStorage;
  // Water written once per model step is spread over its calls; surface
  // storage left by the routing after every call is new in each.
  plan.siltingPerStep =
      settings.siltingUpIsStorage ? in.siltingUp / steps : in.siltingUp / D / steps;
  return plan;
}

// The cell's values that the vertical fluxes read; with a river cell, river
// is the cell's copy of it, booking with the cell's river record.
inline FluxCellValues FluxCellOf(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                                 const ColumnCellInputs &in, bool topFrozen, RiverCell &river) {
  FluxCellValues fluxCell;
  fluxCell.clayLayer = ClayLayer(geometry.dz, geometry.layers, in.clayDepth);
  fluxCell.ksatClay = settings.ksatClay;
  fluxCell.drainageDensity = in.drainageDensity;
  fluxCell.tanBeta = in.tanBeta;
  fluxCell.drainageLevel = in.drainageLevel;
  fluxCell.drainageDistance = in.drainageDistance;
  fluxCell.cellSize = settings.cellSize;
  fluxCell.topFrozen = topFrozen;
  fluxCell.reducedKsat = settings.reducedKsat;
  if (in.river != nullptr) {
    river = *in.river;
    river.river = in.riverBook;
    fluxCell.river = &river;
  }
  return fluxCell;
}

// Water of the column and of the pond (mm).
inline double ColumnStorage(const ColumnGeometry &geometry, const ColumnState &state,
                            const ColumnCallPlan &plan, const ColumnCellState &cell) {
  return ColumnWaterDepth(geometry, state) * 1000.0 + (plan.ponding ? cell.ponding : 0.0);
}

// The inputs of an internal step, booked in the balance, with the column
// reset for it and, coupled, the tracers below the table from the aquifer.
inline void BeginInternalStep(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                              const ColumnCallPlan &plan, const ColumnCellInputs &in,
                              const ColumnCellState &cell, ColumnWorkspace &work,
                              ColumnTracers *tracers, InternalStepValues &step) {
  const int n = geometry.layers;
  const double D = plan.D;
  const int steps = plan.steps;
  ColumnState &state = work.state;
  step.potentialEvaporation = in.potentialEvaporation / D / steps; // mm
  step.input = in.waterInput / D / steps;                          // mm
  step.silting = plan.siltingPerStep;
  work.outputs.balance.input += step.input + step.silting;
  const int landuseLayers = static_cast<int>(in.landuse.size()) - 1;
  for (int l = 1; l <= landuseLayers; ++l) {
    const auto li = static_cast<std::size_t>(l);
    work.etp[li] = in.landuse[li].potentialTranspiration / D / steps;
    work.real[li] = 0.0;
    work.valid[li] = in.landuse[li].valid;
  }
  state.ResetStep(n);
  step.oldLayer = std::clamp(static_cast<int>(cell.groundwaterLevel), 1, n);
  state.groundwater_layer = step.oldLayer;
  step.oldTable = state.z_bottom[0] + cell.groundwaterDistance;
  state.table_height = step.oldTable;
  if (tracers != nullptr && settings.groundwaterCoupled)
    TracersBelowTable(*tracers, state, step.oldLayer, n, geometry.dz);
}

// The water at the surface: the snow share leaves the input; with a pond
// the pond takes the silting-up water and the snow share, evaporates and
// becomes the input; silting-up water held as surface storage evaporates
// and joins the input. What evaporates is booked as the land-use layers'
// real evapotranspiration.
inline void StoreSurfaceWater(const ColumnStepSettings &settings, const ColumnCallPlan &plan,
                              const ColumnCellInputs &in, ColumnCellState &cell,
                              ColumnWorkspace &work, ColumnTracers *tracers,
                              InternalStepValues &step) {
  ColumnStepOutputs &out = work.outputs;
  double &x = step.input;
  double &silting = step.silting;
  double &snow = step.snow;
  snow = SnowShare(x, in.snowStorage, in.snowRunoffFraction);
  if (tracers != nullptr)
    MixTracerInput(*tracers, SurfaceWater{x, snow, silting, cell.ponding, plan.ponding,
                                          settings.siltingUpIsStorage});
  if (plan.ponding) {
    double pond = cell.ponding + silting + snow;
    const double unevaporated = pond;
    EvaporateStore(pond, work.etp, work.real, work.valid);
    out.pondEvaporation += unevaporated - pond;
    out.pondExchange += silting;
    x += pond;
    cell.ponding = x;
    silting = 0.0;
    snow = 0.0;
  } else if (settings.siltingUpIsStorage) {
    EvaporateStore(silting, work.etp, work.real, work.valid);
    x += silting;
    silting = 0.0;
  }
  step.snowRate = snow / plan.t_ms;
  step.inputRate = x / plan.t_ms;
}

// The macropores take their share of the surface input (not on a lake cell
// whose pond holds 1 mm or more, with lake flow control 1; never with 2).
inline void FillMacropores(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                           const ColumnCellInputs &in, const ColumnCellState &cell,
                           const ColumnCallPlan &plan, ColumnState &state,
                           InternalStepValues &step) {
  step.macropore = 0.0;
  if (settings.lakeFlowControl == 0 ||
      (settings.lakeFlowControl == 1 && (!in.lakeCell || cell.ponding < 1.0)))
    step.macropore = MacroporeInfiltration(geometry, state, step.inputRate, plan.t_ms);
}

// Root water uptake and soil evaporation of every present land-use layer
// in order (the last present one takes the soil evaporation), taken out of
// the column's water contents: the layers' real transpiration (mm) joins
// work.real, the soil evaporation (mm) is the step's.
template <class Hydraulics>
void TakeRootWaterAndEvaporation(const Hydraulics &soil, const ColumnGeometry &geometry,
                                 const ColumnCellInputs &in, const ColumnCallPlan &plan,
                                 ColumnWorkspace &work, InternalStepValues &step) {
  ColumnState &state = work.state;
  const double t_ms = plan.t_ms;
  const int landuseLayers = static_cast<int>(in.landuse.size()) - 1;
  step.startLayer = 1;
  step.rootMax = 0.0;
  step.lastRooted = 0;
  step.soilEvaporation = 0.0;
  for (int l = 1; l <= landuseLayers; ++l) {
    const auto li = static_cast<std::size_t>(l);
    const LanduseLayerValues &layer = in.landuse[li];
    if (!layer.valid)
      continue;
    const bool lastValid = l == landuseLayers || !in.landuse[li + 1].valid;
    RootUptakeInputs uptake;
    uptake.rootDist = layer.rootDist;
    uptake.hReduDry = layer.hReduDry;
    uptake.tReduWet = layer.tReduWet;
    uptake.limitReduWet = layer.limitReduWet;
    uptake.coverage = layer.coverage;
    uptake.potentialTranspiration = work.etp[li] / t_ms;
    uptake.potentialEvaporation = lastValid ? step.potentialEvaporation / t_ms : 0.0;
    double rootDepth = layer.rootDepth;
    const int rooted = RootWaterUptake(soil, geometry, state, uptake, rootDepth, plan.dt);
    step.lastRooted = rooted;
    step.rootMax = std::max(step.rootMax, rootDepth);
    const double transpiration = TakeTranspiration(geometry, state, rooted, plan.dt);
    int evaporating = 0;
    const double evaporation = TakeSoilEvaporation(geometry, state, rooted, plan.dt, evaporating);
    step.startLayer = std::max(step.startLayer, evaporating);
    work.real[li] += transpiration * t_ms;
    step.soilEvaporation += evaporation * t_ms;
  }
}

// The baseflow of the step (the groundwater module's rate when coupled or
// with an external table, else the subbasin's recession of the table)
// taken out of the column, and the groundwater layer it leaves.
inline void TakeBaseflow(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                         const ColumnCellInputs &in, const ColumnCallPlan &plan,
                         ColumnCellState &cell, ColumnState &state, InternalStepValues &step) {
  double qb = cell.heldBaseflow.value_or(in.baseflowRate);
  if (!settings.groundwaterCoupled && !settings.externalTable)
    qb = in.maxBaseflow * std::exp(cell.groundwaterDistance * in.invKelsqlat) /
         (plan.D * plan.t_ms * plan.steps);
  step.baseflowRate = ApplyBaseflow(geometry, state, qb, plan.dt,
                                    settings.groundwaterCoupled ? BaseflowDelivery::Whole
                                                                : BaseflowDelivery::Drainable);
  cell.groundwaterLevel = state.groundwater_layer;
}

// The iteration starts from the water contents the stages before it left.
inline void StartIteration(int layers, ColumnState &state) {
  const auto end = state.theta.begin() + layers + 1;
  std::copy(state.theta.begin(), end, state.theta_old.begin());
  std::copy(state.theta.begin(), end, state.theta_new.begin());
  std::copy(state.theta.begin(), end, state.theta_iter.begin());
}

// What an inspector sees of the internal step k before and after the
// iteration; the evapotranspiration so far goes to work.transpirationSoFar.
inline InternalStepView ViewOfInternalStep(int k, const ColumnGeometry &geometry,
                                           const ColumnCallPlan &plan, const ColumnCellInputs &in,
                                           ColumnWorkspace &work, ColumnHeatContext *heat,
                                           InternalStepValues &step) {
  const int landuseLayers = static_cast<int>(in.landuse.size()) - 1;
  for (int l = 1; l <= landuseLayers; ++l) {
    const auto li = static_cast<std::size_t>(l);
    work.transpirationSoFar[li] = work.outputs.realTranspiration[li] + work.real[li];
  }
  work.transpirationSoFar[0] = work.outputs.realTranspiration[0];
  return InternalStepView{k,
                          plan.steps,
                          plan.dt,
                          &geometry,
                          &work.state,
                          step.lastRooted,
                          step.inputRate,
                          &step.baseflowRate,
                          work.transpirationSoFar,
                          heat,
                          plan.heatSeconds,
                          plan.heat.heatSteps,
                          plan.heat.heatPerInternal};
}

// The Richards equation of the internal step, solved by iteration, with
// the surface input and the river cell's table and pond of the moment.
template <class Hydraulics>
void SolveInternalStep(const Hydraulics &soil, const ColumnGeometry &geometry,
                       const ColumnStepSettings &settings, const ColumnCallPlan &plan,
                       const ColumnCellState &cell, FluxCellValues &fluxCell, RiverCell &river,
                       ColumnState &state, InternalStepValues &step) {
  fluxCell.inputRate = step.inputRate;
  river.groundwaterDistance = cell.groundwaterDistance;
  river.ponding = cell.ponding;
  step.change = 0.0;
  step.iterations = IterateColumn(soil, geometry, state, fluxCell, settings, step.startLayer,
                                  plan.dt, step.change);
}

// The heat steps that follow each internal step's water.
inline void RunHeatSteps(const ColumnGeometry &geometry, const ColumnCallPlan &plan,
                         ColumnHeatContext &heat, ColumnState &state) {
  for (int h = 0; h < plan.heat.heatPerInternal; ++h)
    HeatStep(heat.cell, *heat.settings, geometry, state, plan.heatSeconds, *heat.work);
}

// River exchange: the internal step's share of the model step's mean flow,
// booked with the river the cell takes water from.
inline void BookRiverExchange(const ColumnStepSettings &settings, const ColumnCallPlan &plan,
                              const ColumnCellInputs &in, const ColumnState &state) {
  if (in.riverBook != nullptr && state.river_infiltration_sum > 0.0)
    in.riverBook->Book(state.river_infiltration_sum * settings.cellSize * settings.cellSize *
                       plan.dt / plan.stepSeconds);
}

// Interflow of the layers above the groundwater layer, the new groundwater
// table from the groundwater layer's net outflow, and the recharge between
// the old and the new table.
inline void MoveGroundwaterTable(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                                 const ColumnCallPlan &plan, ColumnCellState &cell,
                                 ColumnState &state, InternalStepValues &step) {
  const int g = state.groundwater_layer;
  const auto gi = static_cast<std::size_t>(g);
  step.layer = g;
  double interflowSum = 0.0;
  for (int j = 1; j < g; ++j)
    interflowSum += state.interflow_out[static_cast<std::size_t>(j)];
  step.interflowRate = interflowSum;
  const double qb = step.baseflowRate;
  double netOutflow = state.flux[gi - 1] + state.transpiration[gi] + state.evaporation[gi] + qb +
                      state.interflow_out[gi] - state.exchange_in[gi];
  if (settings.groundwaterCoupled)
    netOutflow += state.exchange_out[gi];
  const double table = TableHeight(geometry, state, netOutflow, plan.dt, cell.thetaInGwLevel);
  cell.groundwaterDistance = table - state.z_bottom[0];
  RechargeInputs recharge;
  recharge.oldLayer = step.oldLayer;
  recharge.newLayer = g;
  recharge.oldTable = step.oldTable;
  recharge.newTable = table;
  recharge.baseflowRate = qb;
  recharge.dt = plan.dt;
  recharge.t_ms = plan.t_ms;
  recharge.externalTable = settings.externalTable;
  recharge.groundwaterCoupled = settings.groundwaterCoupled;
  step.recharge = ComputeGroundwaterRecharge(geometry, state, recharge);
}

// The surface: infiltration, excess, direct runoff and pond, with the
// pond's exchange and overflow.
inline void FormSurface(const ColumnCallPlan &plan, const ColumnCellInputs &in,
                        const ColumnState &state, ColumnCellState &cell, ColumnStepOutputs &out,
                        InternalStepValues &step) {
  step.surface = FormSurfaceRunoff(step.inputRate, step.snowRate, state.flux[0], state.supply[0],
                                   plan.siltingRunsOff ? step.silting : 0.0, in.maxPonding,
                                   plan.t_ms, cell.ponding);
  if (plan.ponding) {
    out.pondExchange += (state.flux[0] + state.supply[0]) * plan.t_ms - step.macropore;
    out.pondOverflow += step.surface.direct;
  }
}

// The tracers move with the internal step's water.
inline void MoveTracers(const ColumnGeometry &geometry, const ColumnStepSettings &settings,
                        const ColumnCallPlan &plan, const ColumnCellState &cell,
                        const ColumnState &state, const InternalStepValues &step,
                        ColumnTracers &tracers) {
  const double t_ms = plan.t_ms;
  const SurfaceRunoff &surface = step.surface;
  TracerSurface moved;
  moved.pond = plan.ponding;
  moved.direct = surface.direct;
  moved.silting = plan.siltingRunsOff ? step.silting : 0.0;
  moved.directRate = plan.ponding ? surface.direct / t_ms : (surface.direct - moved.silting) / t_ms;
  const double pondBefore = cell.ponding + surface.direct;
  moved.pondShare = plan.ponding && pondBefore > 0.0 ? surface.direct / pondBefore : 0.0;
  moved.interflow = step.interflowRate * t_ms;
  moved.baseflowRate = step.baseflowRate;
  moved.groundwaterCoupled = settings.groundwaterCoupled;
  MoveColumnTracers(tracers, geometry, state, moved, plan.dt, t_ms);
}

// Adds the internal step to the sums of the call.
inline void AccumulateInternalStep(const ColumnCallPlan &plan, const ColumnCellInputs &in,
                                   const FluxCellValues &fluxCell, const InternalStepValues &step,
                                   ColumnWorkspace &work) {
  const ColumnState &state = work.state;
  ColumnStepOutputs &out = work.outputs;
  const double t_ms = plan.t_ms;
  const int landuseLayers = static_cast<int>(in.landuse.size()) - 1;
  const int g = step.layer;
  const double soilEvaporation = step.soilEvaporation;
  double evapotranspiration = soilEvaporation;
  for (int l = 1; l <= landuseLayers; ++l) {
    const auto li = static_cast<std::size_t>(l);
    if (!work.valid[li])
      continue;
    out.realTranspiration[li] += work.real[li];
    evapotranspiration += work.real[li];
  }
  out.realTranspiration[0] += evapotranspiration;
  out.soilEvaporation += soilEvaporation;
  // Only what left the drained layer counts: the balance may have cut its outflow.
  if (fluxCell.drainageLevel >= 1 && fluxCell.drainageLevel < g)
    out.drainage +=
        std::min(state.drainage_rate,
                 state.interflow_out[static_cast<std::size_t>(fluxCell.drainageLevel)]) *
        t_ms;
  out.directflow += step.surface.direct;
  out.interflow += step.interflowRate * t_ms;
  out.macropore += step.macropore;
  out.recharge += step.recharge;
  (step.recharge >= 0.0 ? out.percolation : out.capillaryRise) += step.recharge;
  out.infiltrationExcess += step.surface.excess;
  out.totalInfiltration += step.surface.infiltration;
  out.riverInfiltration += state.river_infiltration_sum * t_ms;
  out.riverExfiltration += state.exfiltration_sum * t_ms;
  out.baseflow += step.baseflowRate * t_ms;
  out.balance.evapotranspiration += evapotranspiration;
}

// The root zone's mean water content and suction, the water of the column
// and the root depth after the internal step.
template <class Hydraulics>
void DescribeRootZone(const Hydraulics &soil, const ColumnGeometry &geometry,
                      const ColumnStepSettings &settings, const ColumnState &state,
                      const InternalStepValues &step, ColumnStepOutputs &out) {
  const int n = geometry.layers;
  const double rootMax = step.rootMax;
  const std::span<const double> theta(state.theta.data(), static_cast<std::size_t>(n) + 1);
  if (rootMax > 0.0) {
    out.sb1 = IntegrateOverDepth(geometry.dz, geometry.theta_s, n, theta, 1, 0.0, rootMax,
                                 settings.noData) /
              rootMax;
    out.meanSuction = soil.Suction(1, IntegrateOverDepth(geometry.dz, geometry.theta_s, n, theta, 0,
                                                         0.0, rootMax, settings.noData));
  } else {
    out.sb1 = state.theta[1];
  }
  out.sb2 = IntegrateOverDepth(geometry.dz, geometry.theta_s, n, theta, 1, 0.0, kColumnBottom,
                               settings.noData) *
            1000.0;
  out.root = 1000.0 * rootMax;
}

// The last internal step's details for the control point.
inline void RecordLastInternalStep(int layers, const ColumnCallPlan &plan, const ColumnState &state,
                                   const InternalStepValues &step, ColumnStepOutputs &out) {
  out.lastTranspiration[0] = step.soilEvaporation;
  out.lastInfiltration = step.surface.infiltration;
  for (int j = 1; j <= layers; ++j) {
    const auto i = static_cast<std::size_t>(j);
    out.lastTranspiration[i] = state.transpiration[i] * plan.t_ms;
    out.lastInterflow[i] = state.interflow_out[i] * plan.t_ms;
  }
}

// The balance of the call from its sums, with the storage coefficient of
// the groundwater layer.
inline void CloseColumnBalance(const ColumnGeometry &geometry, const ColumnCallPlan &plan,
                               const ColumnState &state, const ColumnCellState &cell,
                               ColumnStepOutputs &out) {
  const auto g = static_cast<std::size_t>(state.groundwater_layer);
  out.storageCoefficient = std::max(0.01, geometry.theta_s[g] - geometry.theta_fc[g]);
  out.balance.directRunoff = out.directflow;
  out.balance.interflow = out.interflow;
  out.balance.baseflow = out.baseflow;
  out.balance.riverInfiltration = out.riverInfiltration;
  out.balance.riverExfiltration = out.riverExfiltration;
  out.balance.storageAfter = ColumnStorage(geometry, state, plan, cell);
}

// Writes the column back to the cell's stack columns (level 0 of the water
// contents and heads stays as it was).
inline void StoreColumn(const ColumnGeometry &geometry, const ColumnState &state,
                        const ColumnStacks &stacks) {
  for (int k = 0; k <= geometry.layers; ++k) {
    const auto i = static_cast<std::size_t>(k);
    stacks.theta[i] = k == 0 ? stacks.theta[0] : state.theta[i];
    stacks.hydraulicHeads[i] = k == 0 ? stacks.hydraulicHeads[0] : state.head[i];
    stacks.qDown[i] = state.flux[i];
  }
}

} // namespace tavro
