// Soil-water module: the cells of a call added to the statistics tables,
// each cell weighted by its unglacierized share, its glacierized share
// adding 0.
#include "soil/unsatzon_model.h"

#include "module/output/module_statistic.h"

#include <algorithm>
#include <functional>

namespace tavro {
namespace {

// A table and the value a cell adds to it.
struct StatisticsFeed {
  // The table this feed adds to.
  zonalstatistic *table = nullptr;
  // Gives a cell's value from its row and column. It is called while the jobs run, not when the
  // feed is built.
  std::function<double(long, long)> value;
  bool resize = false; // the glacier-resize table: the glacierized share adds its value too
  bool whole = false;  // the thaw-depth table: every cell counts with weight 1
};

} // namespace

// Collects one feed for each active table, then runs one job per feed over the cached statistics
// cells.
void unsatzonmodellklasse::AddStepStatistics() {
  SoilWaterGrids &g = Grids;
  // D is SubstepCount, at least 1. Flux grids are multiplied by D and state grids by 1. For
  // example, 4 substeps turn an infiltration of 2.5 into 10.
  const double D = std::max(1, SubstepCount);
  std::vector<StatisticsFeed> feeds;
  // Empty or inactive table slots give null, and add then drops the feed.
  auto table = [&](SoilStatistic which) -> zonalstatistic * {
    const auto &t = StatisticsTables[static_cast<std::size_t>(which)];
    return t && (*t)->Active() ? &**t : nullptr;
  };
  auto add = [&](zonalstatistic *t, std::function<double(long, long)> value, bool resize = false) {
    if (t != nullptr)
      feeds.push_back({t, std::move(value), resize});
  };
  auto grid = [](const Grid &values, double factor) {
    // The grid is captured by reference, so each job reads the values present when it runs.
    return [&values, factor](long r, long c) { return factor * values[r][c]; };
  };
  add(table(SoilStatistic::SB_1), grid(g.SB1.Values, 1.0));
  add(table(SoilStatistic::SB_2), grid(g.SB2.Values, 1.0));
  // A feed is made only when both the old and the new glacier grids are linked.
  if (GlacierResizeTable && (*GlacierResizeTable)->Active() && Links.GlacierOld != nullptr &&
      Links.Glacier != nullptr)
    add(
        &**GlacierResizeTable,
        [&](long r, long c) {
          const double before = (*Links.GlacierOld)[r][c];
          const double now = (*Links.Glacier)[r][c];
          // Only a change between non-negative shares counts. For example, 0.6 to 0.4 with SB2 at
          // 50 gives 10; a negative share gives 0.
          return before != now && before >= 0.0 && now >= 0.0 ? (before - now) * g.SB2.Values[r][c]
                                                              : 0.0;
        },
        true);
  add(table(SoilStatistic::ROOT), grid(g.Root.Values, 1.0));
  add(table(SoilStatistic::INFEX), grid(g.InfiltrationExcess.Values, D));
  add(table(SoilStatistic::GWN), grid(g.GroundwaterRecharge.Values, D));
  add(table(SoilStatistic::MACRO), grid(g.MacroporeInfiltration.Values, D));
  // Substep counts exist only for methode 3.
  if (Config.methode == 3 && SubstepsTable && (*SubstepsTable)->Active())
    add(&**SubstepsTable, grid(g.NumberOfSubsteps.Values, 1.0));
  add(table(SoilStatistic::INFILT), grid(g.TotalInfiltration.Values, D));
  add(table(SoilStatistic::GWSTAND), grid(g.GroundwaterDistance.Values, 1.0));
  // The baseflow goes to the subbasin means of the runoff concentration,
  // which gives the QB table its values.
  if (Links.MaxPonding != nullptr)
    add(table(SoilStatistic::POND), grid(g.Ponding.Values, 1.0));
  if (Links.DrainageDepth != nullptr)
    add(table(SoilStatistic::QDRAIN), grid(g.DrainageFlow.Values, D));
  if (HeatOutputsRun() && ThawDepthTable && (*ThawDepthTable)->Active())
    feeds.push_back({&**ThawDepthTable, grid(g.ThawDepth.Values, 1.0), false, true});
  // Without any feed, the cell list is not built.
  if (feeds.empty())
    return;

  // The cell list is built on the first call that has a feed, then reused.
  if (statisticsCells_.empty())
    statisticsCells_ = ListStatisticsCells(StatisticsCells, *this, SolverCells(), *Links.Subbasins);
  // Each job adds to its own feed's table only.
  ForEachTableJob(feeds.size(), [&](std::size_t job) {
    const StatisticsFeed &feed = feeds[job];
    for (const StatisticsCell &cell : statisticsCells_) {
      const long r = cell.row;
      const long c = cell.column;
      // The glacier share is clamped to the range 0 to 1. Without a glacier grid it is 0.
      const double glacier =
          Links.Glacier != nullptr ? std::clamp((*Links.Glacier)[r][c], 0.0, 1.0) : 0.0;
      if (feed.whole) {
        feed.table->AddValue(r, c, cell.zone, feed.value(r, c), 1.0);
        continue;
      }
      // A cell is split by its glacier share. For example, at 0.3 it adds its value with weight
      // 0.7, then 0 (or the resize value) with weight 0.3.
      if (glacier < 1.0)
        feed.table->AddValue(r, c, cell.zone, feed.value(r, c), 1.0 - glacier);
      if (glacier > 0.0)
        feed.table->AddValue(r, c, cell.zone, feed.resize ? feed.value(r, c) : 0.0, glacier);
    }
  });
}

// Writes each output by its registry index. River exchange is written only when groundwater is
// coupled, drainage only with a drainage depth, and heat outputs only when HeatOutputsRun.
void unsatzonmodellklasse::WriteStepOutputs() {
  if (FlowControl == 0)
    return;
  const SoilWaterGrids &g = Grids;
  for (const SoilGrid *grid : {&g.SB1, &g.SB2, &g.Root})
    WriteGridOutput(grid->Index);
  for (const SoilStack *stack : {&g.Theta, &g.HydraulicHeads, &g.GeodeticHeads, &g.QDown})
    WriteStackOutput(stack->Index);
  for (const SoilGrid *grid : {&g.GroundwaterDistance, &g.ThetaInGwLevel, &g.GroundwaterRecharge,
                               &g.MacroporeInfiltration})
    WriteGridOutput(grid->Index);
  if (Config.methode == 3)
    WriteGridOutput(g.NumberOfSubsteps.Index);
  for (const SoilGrid *grid :
       {&g.CapillarUprise, &g.Percolation, &g.GroundwaterLevel, &g.InfiltrationExcess,
        &g.InfiltrationSaturation, &g.DirectFlow, &g.Interflow, &g.Baseflow})
    WriteGridOutput(grid->Index);
  if (GroundwaterCoupling != 0)
    for (const SoilGrid *grid : {&g.RiverInfiltration, &g.RiverExfiltration})
      WriteGridOutput(grid->Index);
  if (Links.DrainageDepth != nullptr)
    WriteGridOutput(g.DrainageFlow.Index);
  if (HeatOutputsRun()) {
    WriteStackOutput(g.SoilTemperature.Index);
    WriteGridOutput(g.ThawDepth.Index);
  }
}

// Ponding is written apart from the other outputs, and only with flow and a maximum-ponding grid
// linked.
void unsatzonmodellklasse::WritePondingOutput() {
  if (FlowControl != 0 && Links.MaxPonding != nullptr)
    WriteGridOutput(Grids.Ponding.Index);
}

} // namespace tavro
