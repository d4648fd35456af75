// Soil-water module: the per-cell diagnostics of the column that nothing of
// the run reads are left unheld and no longer written by the step.
#include "soil/unsatzon_model.h"

#include "module/grid_demand.h"
#include "module/output/module_statistic.h"

namespace tavro {

void unsatzonmodellklasse::LeaveUnwantedGridsUnheld(const GridDemand &demand) {
  SoilWaterGrids &g = Grids;
  const auto active = [&](SoilStatistic which) {
    const auto &table = StatisticsTables[static_cast<std::size_t>(which)];
    return table != nullptr && (*table)->Active();
  };
  const bool substepsTable = SubstepsTable != nullptr && (*SubstepsTable)->Active();
  // The control point's records read these grids at its cell after the call.
  // Every process decides alike (the copies to the cells of spin-up units
  // exchange the same grids on all of them), so a control point anywhere
  // keeps the grids everywhere.
  const bool control = Config.control_row >= 1 && Config.control_column >= 1;
  struct Candidate {
    SoilGrid &grid;
    bool readHere; // by the module's own statistics or control point
  };
  for (const Candidate &candidate :
       {Candidate{g.MeanThetaInRootZone, false},
        Candidate{g.TotalInfiltration, active(SoilStatistic::INFILT)},
        Candidate{g.NumberOfSubsteps, substepsTable},
        Candidate{g.MacroporeInfiltration, control || active(SoilStatistic::MACRO)},
        Candidate{g.Percolation, control}, Candidate{g.CapillarUprise, control},
        Candidate{g.InfiltrationExcess, control || active(SoilStatistic::INFEX)},
        Candidate{g.Root, control || active(SoilStatistic::ROOT)},
        Candidate{g.DrainageFlow, control || active(SoilStatistic::QDRAIN)}}) {
    SoilGrid &grid = candidate.grid;
    if (grid.Index == 0)
      continue; // not registered in this configuration
    grid.Computed = !LeaveUnheld(grid.Values, candidate.readHere || demand.Wants(grid.Index), *Log);
  }
}

} // namespace tavro
