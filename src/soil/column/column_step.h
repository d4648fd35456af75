// One soil column for one call of the soil-water step: the number of
// internal steps, and per internal step the water input with the pond and
// the silting-up water, the macropores, the root water uptake and soil
// evaporation, the baseflow, the iteration that solves the Richards
// equation with the column kernels, and the groundwater table, recharge and
// runoff components after it. In: the cell's values and its stack columns;
// out: what the module accumulates in its grids, the iteration reports and
// the last internal step's per-layer transpiration and interflow. The
// stages are in column_step_stages.h.
//
// The hydraulic look-ups are a template parameter (see
// soil/column/soil_hydraulics.h). No MPI, logging or grid access.
#pragma once

#include "soil/column/column_step_stages.h"
#include "soil/column/column_step_types.h"

namespace tavro {

// One call for one cell. geometry describes the cell's soil type; the
// workspace belongs to the calling thread; tracers (none without) carries the
// cell's tracers through the call.
template <class Hydraulics>
void ColumnStep(const Hydraulics &soil, const ColumnGeometry &geometry,
                const ColumnStepSettings &settings, const ColumnCellInputs &in,
                ColumnCellState &cell, const ColumnStacks &stacks, ColumnWorkspace &work,
                IterationReporter *reporter, ColumnHeatContext *heat = nullptr,
                ColumnTracers *tracers = nullptr, StepInspector *inspector = nullptr) {
  const int n = geometry.layers;
  ColumnState &state = work.state;
  ColumnStepOutputs &out = work.outputs;
  out.Clear();
  const bool topFrozen = LoadColumn(geometry, settings, in, cell, stacks, state);
  const ColumnCallPlan plan = PlanColumnCall(soil, geometry, settings, in, state, heat);
  out.internalSteps = plan.steps;
  if (tracers != nullptr)
    BeginTracerCall(*tracers, plan.steps);
  RiverCell river;
  FluxCellValues fluxCell = FluxCellOf(geometry, settings, in, topFrozen, river);
  out.balance.storageBefore = ColumnStorage(geometry, state, plan, cell);
  cell.heldBaseflow.reset();

  for (int k = 1; k <= plan.steps; ++k) {
    InternalStepValues step;
    BeginInternalStep(geometry, settings, plan, in, cell, work, tracers, step);
    StoreSurfaceWater(settings, plan, in, cell, work, tracers, step);
    FillMacropores(geometry, settings, in, cell, plan, state, step);
    TakeRootWaterAndEvaporation(soil, geometry, in, plan, work, step);
    TakeBaseflow(geometry, settings, in, plan, cell, state, step);
    StartIteration(n, state);
    InternalStepView view;
    if (inspector != nullptr) {
      view = ViewOfInternalStep(k, geometry, plan, in, work, heat, step);
      inspector->BeforeIteration(view);
    }
    SolveInternalStep(soil, geometry, settings, plan, cell, fluxCell, river, state, step);
    if (heat != nullptr)
      RunHeatSteps(geometry, plan, *heat, state);
    if (inspector != nullptr) {
      const double shown = step.baseflowRate;
      inspector->AfterIteration(view);
      if (step.baseflowRate != shown) // repaired: later internal steps take it too
        cell.heldBaseflow = step.baseflowRate;
    }
    out.iterations += step.iterations;
    BookRiverExchange(settings, plan, in, state);
    if (step.iterations > 100 && reporter != nullptr)
      reporter->Report(step.iterations, step.change);
    MoveGroundwaterTable(geometry, settings, plan, cell, state, step);
    FormSurface(plan, in, state, cell, out, step);
    if (tracers != nullptr)
      MoveTracers(geometry, settings, plan, cell, state, step, *tracers);
    AccumulateInternalStep(plan, in, fluxCell, step, work);
    DescribeRootZone(soil, geometry, settings, state, step, out);
    if (k == plan.steps)
      RecordLastInternalStep(n, plan, state, step, out);
  }

  if (heat != nullptr)
    heat->thaw = ColumnThawOutputs(heat->cell, *heat->settings, geometry, state, *heat->work);
  CloseColumnBalance(geometry, plan, state, cell, out);
  StoreColumn(geometry, state, stacks);
}

} // namespace tavro
