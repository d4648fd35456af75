// Soil-water module: a cell's values for the column kernel, read from the
// grids, the tables and the subbasin parameters into plain values before
// the cell's call. Reads only; the thread's scratch holds what the values
// point at.
#include "soil/unsatzon_model.h"

#include "kernel/checked_integer.h"
#include "soil/column_solver_call.h"
#include "soil/river_record_book.h"
#include "tables/landuse_class.h"
#include "tables/soil_class.h"

#include <cmath>

namespace tavro {
namespace {

// otherwise is the value of an unlinked grid.
double ValueOr(const Grid *grid, long row, long column, double otherwise) {
  return grid != nullptr ? (*grid)[row][column] : otherwise;
}

} // namespace

// True only with a control point and outside spin-up (SpinUpSwitch 0).
bool unsatzonmodellklasse::IsControlCell(long r, long c) const {
  return HasControlPoint && SpinUpSwitch == 0 && r == Config.control_row &&
         c == Config.control_column;
}

// Fills the thread's scratch for layers 1..LanduseLayerCount; for an invalid layer only valid is
// set, and its other fields keep what the scratch held before.
void unsatzonmodellklasse::GatherLanduseLayers(long r, long c, ColumnSolverThread &thread) const {
  std::vector<LanduseLayerValues> &layers = thread.work.landuse;
  for (int l = 1; l <= LanduseLayerCount; ++l) {
    const auto li = static_cast<std::size_t>(l);
    const LanduseLayerLinks &links = Links.Layers[li];
    LanduseLayerValues &v = layers[li];
    const double code = (*links.Landuse)[r][c];
    // NoData, codes below 1 and codes above the table's count fail; a valid code is rounded to its
    // record, e.g. 2.0 gives record 2.
    v.valid = code != NoData && code >= 1.0 && LanduseTable != nullptr &&
              code <= static_cast<double>(LanduseTable->Count());
    if (!v.valid)
      continue;
    const landuse_class &record = (*LanduseTable)[static_cast<std::size_t>(std::lround(code))];
    v.potentialTranspiration = (*Links.PotentialTranspiration[li])[r][c];
    v.coverage = (*links.VegetationCover)[r][c];
    v.rootDepth = (*links.RootDepth)[r][c];
    v.rootDist = record.GetRootDist();
    v.hReduDry = record.GetHReduDry();
    v.tReduWet = record.GetTReduWet();
    v.limitReduWet = record.GetLimitReduWet();
  }
}

bool unsatzonmodellklasse::GatherCell(long r, long c, const ColumnSolverCall &call,
                                      ColumnSolverThread &thread, RiverRecordBook *riverBook,
                                      ColumnSolverCell &cell) const {
  cell.soil = SoilOf(r, c);
  if (cell.soil == nullptr)
    return false;
  // The soil grid holds the record index, rounded to the nearest integer.
  cell.soilIndex = static_cast<std::size_t>(std::lround((*Links.SoilTypes)[r][c]));
  // Returning false leaves the cell partly filled; only a true result means the cell is complete.
  if (!columnParameters_[cell.soilIndex])
    return false; // a soil type without layers holds no column
  cell.geometry = &columnParameters_[cell.soilIndex]->Geometry();
  const SoilWaterGrids &g = Grids;
  const SubbasinParameters &subbasins = Config.Subbasins;
  // A rank below 1 leaves the four subbasin values below as the cell already held them.
  const auto rank = static_cast<std::size_t>(ZoneIndexOf(*this, (*Links.Subbasins)[r][c]));

  GatherLanduseLayers(r, c, thread);
  ColumnCellInputs &in = cell.in;
  in.landuse = thread.work.landuse;
  in.waterInput = ValueOr(Links.WaterInput, r, c, 0.0);
  in.potentialEvaporation = (*Links.PotentialEvaporation)[r][c];
  in.siltingUp = ValueOr(Links.SiltingUp, r, c, 0.0);
  // -1 without a snow grid, so that no snow grid differs from 0 mm of snow.
  in.snowStorage = ValueOr(Links.SnowStorageSolid, r, c, -1.0);
  in.maxPonding = ValueOr(Links.MaxPonding, r, c, 0.0);
  in.lakeCell = Links.LakeCodes != nullptr && (*Links.LakeCodes)[r][c] >= 0.0;
  in.clayDepth = Links.ClayDepth != nullptr ? (*Links.ClayDepth)[r][c] : 0.0;
  // The drainage distance is read whenever the drainage depth grid is linked.
  if (Links.DrainageDepth != nullptr) {
    in.drainageLevel = static_cast<int>(g.DrainageLevel.Values[r][c]);
    in.drainageDistance = (*Links.DrainageDistance)[r][c];
  }
  in.tanBeta = g.TangensBeta.Values[r][c];
  if (rank >= 1) {
    in.snowRunoffFraction = subbasins.SnowRunoff_fraction[rank];
    in.drainageDensity = subbasins.DrainageDensity[rank];
    in.maxBaseflow = subbasins.MaxBaseflow[rank];
    in.invKelsqlat = subbasins.InvKelsqlat[rank];
  }
  in.thawDepth = ValueOr(Links.PermafrostThawDepth, r, c, NoData);
  in.baseflowRate = g.Baseflow.Values[r][c];
  // in.river points into the cell itself, so it stays valid only as long as this cell does.
  if (call.coupledRivers) {
    cell.river = RiverCellOf(r, c);
    in.river = &cell.river;
    in.riverBook = riverBook;
  }

  ColumnCellState &state = cell.state;
  // A cell that cannot hold ponding water starts with none, whatever the grid holds.
  state.ponding = in.maxPonding > 0.0 ? g.Ponding.Values[r][c] : 0.0;
  state.groundwaterDistance = g.GroundwaterDistance.Values[r][c];
  state.groundwaterLevel = g.GroundwaterLevel.Values[r][c];
  state.thetaInGwLevel = g.ThetaInGwLevel.Values[r][c];

  // Spans over levels 0..MaxSoilLayers of the four state stacks at this cell, so the kernel works
  // on the grids in place.
  const auto levels = static_cast<std::size_t>(MaxSoilLayers) + 1;
  cell.stacks = ColumnStacks{{g.Theta.Levels[r][c], levels},
                             {g.GeodeticHeads.Levels[r][c], levels},
                             {g.HydraulicHeads.Levels[r][c], levels},
                             {g.QDown.Levels[r][c], levels}};
  if (call.heatRuns) {
    cell.heat.cell = HeatCellOf(r, c, cell.soilIndex, *cell.soil);
    cell.heat.settings = call.heatSettings;
    cell.heat.work = &*thread.heat;
  }
  // The thread records the cell's place next to the tracer columns, which are filled with the
  // river book's record or null.
  if (thread.tracers) {
    thread.row = r;
    thread.column = c;
    cell.tracers = &*thread.tracers;
    FillColumnTracers(*cell.tracers, r, c, riverBook != nullptr ? &riverBook->Record() : nullptr);
  }
  // Transpiration is copied for layers 0..n, 0 being the cell's total, land-use codes only for
  // layers 1..n; air temperature comes from the heat cell only when heat runs.
  if (call.dump) {
    for (int l = 0; l <= LanduseLayerCount; ++l) {
      const auto li = static_cast<std::size_t>(l);
      thread.transpiration[li] = (*Links.RealTranspiration[li])[r][c];
      if (l >= 1)
        thread.landuseCodes[li] = (*Links.Layers[li].Landuse)[r][c];
    }
    cell.dump = call.dumpBase;
    cell.dump.place.row = static_cast<int>(r);
    cell.dump.place.column = static_cast<int>(c);
    cell.dump.soilType = static_cast<int>(cell.soilIndex);
    cell.dump.landuseCodes = thread.landuseCodes;
    cell.dump.transpiration = thread.transpiration;
    cell.dump.airTemperature = call.heatRuns ? cell.heat.cell.airT : 0.0;
  }
  return true;
}

} // namespace tavro
