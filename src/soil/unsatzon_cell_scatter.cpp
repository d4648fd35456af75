// Soil-water module: what the column kernel gave for a cell, written back to
// the module's grids, the linked grids of the other modules, the tracer
// stacks and the control point after the cell's call; and the outputs of a
// wholly glacierized cell, where nothing moves.
#include "soil/unsatzon_model.h"

#include "soil/column_solver_call.h"

#include <utility>

namespace tavro {

// Clears a wholly glacierized cell: each of its fluxes becomes 0. Unlike ScatterCell, which adds
// the column's transpiration and soil evaporation onto the linked grids, this overwrites them, so
// any value another module left there for this cell is replaced by 0.
void unsatzonmodellklasse::ScatterGlacierCell(long r, long c, ColumnSolverThread &thread) {
  SoilWaterGrids &g = Grids;
  for (SoilGrid *grid :
       {&g.DrainageFlow, &g.InfiltrationExcess, &g.TotalInfiltration, &g.DirectFlow, &g.Interflow,
        &g.Percolation, &g.CapillarUprise, &g.GroundwaterRecharge, &g.MacroporeInfiltration,
        &g.NumberOfSubsteps, &g.Baseflow, &g.RiverInfiltration, &g.RiverExfiltration}) {
    // Only grids flagged Computed that hold row r on this process are written; the others are left
    // untouched.
    if (grid->Computed && grid->Values.HasRow(r))
      grid->Values[r][c] = 0.0;
  }
  // Ponding is zeroed whatever its Computed flag, just as ScatterCell stores it without that test.
  if (g.Ponding.Values.HasRow(r))
    g.Ponding.Values[r][c] = 0.0;
  for (Grid *grid : Links.RealTranspiration)
    (*grid)[r][c] = 0.0;
  (*Links.RealEvaporation)[r][c] = 0.0;
  SoilTracers.ClearCell(r, c);
  if (IsControlCell(r, c)) {
    // Nothing moved: the details are zeros, the other data the zeroed grids;
    // the root-zone water stays.
    ControlCellDiagnostics &kept = ControlDiagnostics;
    // Same field order as in ScatterCell: percolation, capillary rise, macropore, infiltration
    // excess, root, drainage.
    kept = {0.0, 0.0, 0.0, 0.0, kept.Root, 0.0};
    ColumnStepOutputs &nothing = thread.work.outputs;
    // The thread's output block is cleared before its last transpiration and interflow are passed
    // on, so the control point records those of an empty step rather than the previous cell's.
    nothing.Clear();
    RecordControlCellDetails(nothing.lastTranspiration, nothing.lastInterflow, 0.0);
  }
}

// Copies one column call's results into the grids, so it runs after the cell's call because it
// reads the thread's outputs. Most state and flux grids are overwritten, but pond fluxes,
// transpiration and soil evaporation are added, and the transpiration ratio at the end is formed
// from the sums just updated.
void unsatzonmodellklasse::ScatterCell(long r, long c, const ColumnSolverCall &call,
                                       const ColumnSolverCell &cell, ColumnSolverThread &thread) {
  SoilWaterGrids &g = Grids;
  if (cell.tracers != nullptr)
    SoilTracers.StoreColumn(*cell.tracers, r, c, GroundwaterCoupling != 0);
  if (call.heatRuns) {
    g.ThawDepth.Values[r][c] = cell.heat.thaw.thawDepth;
    if (GroundwaterCoupling != 0)
      g.FrozenSoilInGroundwater.Values[r][c] = cell.heat.thaw.frozenInGroundwater;
  }

  const ColumnStepOutputs &o = thread.work.outputs;
  // Iterations are summed per thread; the cell's work grid gets a fixed cost plus the iterations,
  // e.g. 12 iterations add kColumnCallWork + 12.
  thread.work.iterations += o.iterations;
  if (cellWork_ != nullptr)
    (*cellWork_)[r][c] += kColumnCallWork + static_cast<double>(o.iterations);
  // Ponding is stored only where the cell may pond; its three fluxes are summed into their grids
  // when PondEvaporation has a nonzero Index.
  if (cell.in.maxPonding > 0.0) {
    g.Ponding.Values[r][c] = cell.state.ponding;
    if (g.PondEvaporation.Index != 0) {
      g.PondEvaporation.Values[r][c] += o.pondEvaporation;
      g.PondExchange.Values[r][c] += o.pondExchange;
      g.PondOverflow.Values[r][c] += o.pondOverflow;
    }
  }
  g.GroundwaterDistance.Values[r][c] = cell.state.groundwaterDistance;
  g.GroundwaterLevel.Values[r][c] = cell.state.groundwaterLevel;
  g.ThetaInGwLevel.Values[r][c] = cell.state.thetaInGwLevel;
  if (Links.DrainageDepth != nullptr && g.DrainageFlow.Computed)
    g.DrainageFlow.Values[r][c] = o.drainage;
  g.DirectFlow.Values[r][c] = o.directflow;
  g.Interflow.Values[r][c] = o.interflow;
  g.GroundwaterRecharge.Values[r][c] = o.recharge;
  // Diagnostics that nothing of the run may read (SoilGrid::Computed).
  for (const auto &[grid, value] :
       {std::pair<SoilGrid *, double>{&g.MacroporeInfiltration, o.macropore},
        {&g.Percolation, o.percolation},
        {&g.CapillarUprise, o.capillaryRise},
        {&g.InfiltrationExcess, o.infiltrationExcess},
        {&g.TotalInfiltration, o.totalInfiltration}})
    if (grid->Computed)
      grid->Values[r][c] = value;
  if (GroundwaterCoupling != 0) {
    g.RiverInfiltration.Values[r][c] = o.riverInfiltration;
    g.RiverExfiltration.Values[r][c] = o.riverExfiltration;
  }
  if (IrrigationTable != nullptr)
    g.IrrigationAmounts.Values[r][c] = 0.0;
  if (Config.methode == 3 && g.NumberOfSubsteps.Computed)
    g.NumberOfSubsteps.Values[r][c] = o.internalSteps;
  // Layers 0 to LanduseLayerCount: LinkGrids sizes the transpiration links to LanduseLayerCount +
  // 1 entries.
  for (int l = 0; l <= LanduseLayerCount; ++l)
    (*Links.RealTranspiration[static_cast<std::size_t>(l)])[r][c] +=
        o.realTranspiration[static_cast<std::size_t>(l)];
  (*Links.RealEvaporation)[r][c] += o.soilEvaporation;
  g.SB1.Values[r][c] = o.sb1;
  if (g.MeanThetaInRootZone.Computed)
    g.MeanThetaInRootZone.Values[r][c] = o.meanSuction;
  g.SB2.Values[r][c] = o.sb2;
  if (g.Root.Computed)
    g.Root.Values[r][c] = o.root;
  if (Links.GwStorageCoefficient != nullptr)
    (*Links.GwStorageCoefficient)[r][c] = o.storageCoefficient;
  g.Baseflow.Values[r][c] = o.baseflow;
  // Only the thread of the control cell gets here (not with response units).
  if (IsControlCell(r, c)) {
    ControlCellDiagnostics &kept = ControlDiagnostics;
    // Without a linked drainage depth the previous Drainage value is kept.
    kept = {o.percolation, o.capillaryRise,
            o.macropore,   o.infiltrationExcess,
            o.root,        Links.DrainageDepth != nullptr ? o.drainage : kept.Drainage};
    RecordControlCellDetails(o.lastTranspiration, o.lastInterflow, o.lastInfiltration);
  }
  // Uses transpiration summed over layers 1 onward, after this call's amounts were added above.
  // Example: real 2 and potential 4 with SBHigh above SB1 give 0.5; SB1 at or above SBHigh, or
  // potential 0, gives 1.
  if (IrrigationTable != nullptr && Links.Etr2Etp != nullptr) {
    double real = 0.0;
    double potential = 0.0;
    for (int l = 1; l <= LanduseLayerCount; ++l) {
      real += (*Links.RealTranspiration[static_cast<std::size_t>(l)])[r][c];
      potential += (*Links.PotentialTranspiration[static_cast<std::size_t>(l)])[r][c];
    }
    const bool stressed = g.SBHigh.Values[r][c] > g.SB1.Values[r][c];
    (*Links.Etr2Etp)[r][c] = stressed && potential > 0.0 ? real / potential : 1.0;
  }
}

} // namespace tavro
