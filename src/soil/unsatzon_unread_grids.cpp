// Soil-water module: the per-cell diagnostics of the column that nothing of
// the run reads are left unheld and no longer written by the step.
#include "soil/unsatzon_model.h"

#include "module/grid_demand.h"
#include "module/output/module_statistic.h"

namespace tavro {

void unsatzonmodellklasse::LeaveUnwantedGridsUnheld(const GridDemand &demand) {
  SoilWaterGrids &g = Grids;
  const auto active = [&](SoilStatistic which) {
    const auto i = static_cast<std::size_t>(which);
    return i < StatisticsTables.size() && StatisticsTables[i] != nullptr &&
           (*StatisticsTables[i])->Active();
  };
  const bool substepsTable = SubstepsTable != nullptr && (*SubstepsTable)->Active();
  // The control point's records read these at the control cell: they start
  // from what the grids hold there now.
  if (HasControlPoint) {
    const long r = Config.control_row;
    const long c = Config.control_column;
    const auto at = [&](const SoilGrid &grid) {
      return grid.Values.Allocated() && grid.Values.HasRow(r) ? grid.Values[r][c] : NoData;
    };
    ControlDiagnostics = {
        at(g.Percolation),        at(g.CapillarUprise), at(g.MacroporeInfiltration),
        at(g.InfiltrationExcess), at(g.Root),           at(g.DrainageFlow)};
  }
  // Every process decides alike: the copies to the cells of spin-up units
  // exchange the same grids on all of them.
  struct Candidate {
    SoilGrid &grid;
    bool readHere; // by the module's own statistics
  };
  for (const Candidate &candidate :
       {Candidate{g.MeanThetaInRootZone, false},
        Candidate{g.TotalInfiltration, active(SoilStatistic::INFILT)},
        Candidate{g.NumberOfSubsteps, substepsTable},
        Candidate{g.MacroporeInfiltration, active(SoilStatistic::MACRO)},
        Candidate{g.Percolation, false}, Candidate{g.CapillarUprise, false},
        Candidate{g.InfiltrationExcess, active(SoilStatistic::INFEX)},
        Candidate{g.Root, active(SoilStatistic::ROOT)},
        Candidate{g.DrainageFlow, active(SoilStatistic::QDRAIN)},
        // Registered for its output alone: the column never writes it.
        Candidate{g.InfiltrationSaturation, false}}) {
    SoilGrid &grid = candidate.grid;
    if (grid.Index == 0)
      continue; // not registered in this configuration
    grid.Computed = !LeaveUnheld(grid.Values, candidate.readHere || demand.Wants(grid.Index), *Log);
  }
}

} // namespace tavro
