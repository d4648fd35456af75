// The glacier part of the snow step: the glacier branch of the cell loop,
// the glacier mass balance, the glacier statistics, the reservoirs on rank 0
// that give the glacier runoff of every subbasin, the yearly update of the
// dynamic glaciers and the glacier outputs; and the permafrost thaw.
#include "landsurface/snow_model.h"

#include "kernel/diagnostics_log.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collective_failure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro {
namespace {

// Writes back only the solid and liquid water of a pack; the pack's total is not stored here.
void Store(const glacier::Pack &pack, double &solid, double &liquid) {
  solid = pack.Solid;
  liquid = pack.Liquid;
}

} // namespace

// Gathers what the glacier melt of one cell needs: the day temperature, T0 of the snow section,
// the steps per day and the seasonal radiation factors kept by the module. Without a glacier
// radiation grid, Radiation keeps the default of MeltForcing.
glacier::MeltForcing schneemodellklasse::GlacierMeltForcing(long row, long column) const {
  glacier::MeltForcing f;
  f.Temperature = (*temperature_)[row][column];
  f.T0 = section_.Pack.T0;
  f.StepsPerDay = StepsPerDay;
  if (glacierRadiation_ != nullptr)
    f.Radiation = (*glacierRadiation_)[row][column];
  f.SnowRadiationFactor = snowRadiationFactor_;
  f.IceRadiationFactor = iceRadiationFactor_;
  return f;
}

// Advances both packs of a glacier cell: the cell's own snow and the snow lying on its glacier
// share. Method 13 runs both through the snow model's part-wise melt; every other method runs
// GlacierSnowStep once for the whole step. Ice and firn then melt only above T0 and once the
// glacier pack holds no solid snow. Like ComputeOwnPack, it reports water and input to the caller.
void schneemodellklasse::ComputeGlacierCell(long row, long column, std::span<snow::StepPart> parts,
                                            double &water, double &input) {
  const SnowSection &s = section_;
  const int method = glacier_.Melt.Method;
  // Working copies of both packs; the grids receive their solid and liquid only after all melt
  // steps below.
  glacier::Pack own{solid_.grid[row][column], liquid_.grid[row][column], total_.grid[row][column]};
  glacier::Pack onGlacier{solidOnGlacier_.grid[row][column], liquidOnGlacier_.grid[row][column],
                          totalOnGlacier_.grid[row][column]};
  snow::CellForcing forcing = ForcingAt(row, column);
  const glacier::MeltForcing meltForcing = GlacierMeltForcing(row, column);
  double glacierSnowMelt = 0.0; // F, the melt the glacier pack moved
  if (method == 13) {
    glacierSnowMelt = GlacierPacksBySnowModel(row, column, parts, forcing, own, onGlacier);
  } else {
    // The whole step at once, with the day temperature.
    const double share = snow::SnowShare(s.Pack, meltForcing.Temperature, false);
    // Splits the step's precipitation by the share; e.g. share 0.25 and 4 mm give 1 mm to the snow
    // grid and 3 mm to the rain grid.
    const double p = forcing.Precipitation;
    snowFraction_.grid[row][column] = share * p;
    rainFraction_.grid[row][column] = (1.0 - share) * p;
    const glacier::GlacierCellSnow r =
        glacier::GlacierSnowStep(glacier_.Melt, meltForcing, share, p, s.Pack.CWH, own, &onGlacier);
    outflow_.grid[row][column] = r.Own.Outflow;
    // The outflow counts as melt outflow only when the step moved melt water; otherwise
    // melt_from_snowcover gets 0 while snowcover_outflow still holds the outflow.
    meltOutflow_.grid[row][column] = r.Own.Moved > 0.0 ? r.Own.Outflow : 0.0;
    meltOnGlacier_.grid[row][column] = r.Glacier.Outflow;
    // The glacier pack's moved melt goes on to the ice and firn melt below.
    glacierSnowMelt = r.Glacier.Moved;
  }
  // Ice and firn melt once the glacier's snow is gone.
  if (meltForcing.Temperature > meltForcing.T0 && onGlacier.Solid <= 0.0) {
    // The debris factor defaults to 1; a debris grid value replaces it only when above NoData + 1,
    // so NoData cells keep the default.
    double debris = 1.0;
    if (debris_ != nullptr && (*debris_)[row][column] > NoData + 1.0)
      debris = (*debris_)[row][column];
    glacier::IceFirnMelt melt;
    if (glacier::IsDynamic(method)) {
      // The cell's FirnLevels + 1 firn levels as a view on the stack's storage, so
      // DynamicIceFirnMelt changes the stack in place.
      std::span<double> levels(firnStack_[row][column],
                               static_cast<std::size_t>(glacier_.FirnLevels) + 1);
      melt = glacier::DynamicIceFirnMelt(glacier_.Melt, meltForcing, debris, glacierSnowMelt,
                                         firnTotal_.grid[row][column], levels, NoData);
      // A cell whose firn total is still positive after the melt takes level 0 of the stack as its
      // new total.
      if (firnTotal_.grid[row][column] > 0.0)
        firnTotal_.grid[row][column] = levels[0];
    } else {
      // Static glaciers pass the glacierized fraction from the glacier grid instead of a firn
      // stack.
      melt = glacier::StaticIceFirnMelt(glacier_.Melt, meltForcing, (*glacierGrid_)[row][column],
                                        debris, glacierSnowMelt);
    }
    iceMelt_.grid[row][column] = melt.Ice;
    firnMelt_.grid[row][column] += melt.Firn;
  }
  Store(own, solid_.grid[row][column], liquid_.grid[row][column]);
  Store(onGlacier, solidOnGlacier_.grid[row][column], liquidOnGlacier_.grid[row][column]);
  // Only the own pack counts as the cell's water; the glacier pack stays out. The input is the
  // precipitation, which method 13 may have raised by the deposition index.
  water = own.Solid + own.Liquid;
  input = forcing.Precipitation;
}

// Both packs run through the same parts. Each pack's melt is summed over the parts and only
// afterwards moved out by MoveMelt with the holding capacity CWH. The snowfall summed over the
// parts feeds the deposition index. Returns the melt moved from the glacier pack.
double schneemodellklasse::GlacierPacksBySnowModel(long row, long column,
                                                   std::span<snow::StepPart> parts,
                                                   snow::CellForcing &forcing, glacier::Pack &own,
                                                   glacier::Pack &onGlacier) {
  const snow::SnowParameters &p = section_.Pack;
  const bool energyBalance = snow::IsEnergyBalance(p.Method);
  // Temperatures and evaporation start at 0 and are loaded from the grids only for energy-balance
  // methods.
  snow::PackState cell{own.Solid, own.Liquid, own.Total, 0.0, 0.0, 0.0};
  snow::PackState glacierPack{onGlacier.Solid, onGlacier.Liquid, onGlacier.Total, 0.0, 0.0, 0.0};
  if (energyBalance) {
    cell.SnowTemperature = snowTemp_.grid[row][column];
    cell.SurfaceTemperature = surfTemp_.grid[row][column];
    glacierPack.SnowTemperature = snowTempOnGlacier_.grid[row][column];
    glacierPack.SurfaceTemperature = surfTempOnGlacier_.grid[row][column];
  }
  snow::PrecipitationSplit split;
  double cellMelt = 0.0;
  double glacierMelt = 0.0;
  double snowfall = 0.0;
  // Keeps the snow share of the last part; the snow and rain grids apply it to the whole step's
  // precipitation.
  double share = 0.0;
  // Each part: the cell's pack, then the glacier pack on the same split.
  for (const snow::StepPart &part : parts) {
    const snow::PartResult r = snow::AdvancePackPart(p, step_, forcing, part.Temperature,
                                                     part.Fraction, false, split, cell);
    cellMelt += r.Melt;
    snowfall += r.Snowfall;
    share = r.SnowShare;
    glacierMelt += snow::AdvancePackPart(p, step_, forcing, part.Temperature, part.Fraction, true,
                                         split, glacierPack)
                       .Melt;
  }
  // Raises the precipitation by the effective index times the summed snowfall and writes the
  // result into the shared water input grid; e.g. 10 mm, index 0.2 and 5 mm snowfall give 11 mm,
  // which the split below then uses.
  if (snow::UsesDepositionIndex(p.Method)) {
    forcing.Precipitation += snow::EffectiveDepositionIndex(forcing) * snowfall;
    (*waterInput_)[row][column] = forcing.Precipitation;
  }
  snowFraction_.grid[row][column] = forcing.Precipitation * share;
  rainFraction_.grid[row][column] = (1.0 - share) * forcing.Precipitation;
  // The packs are copied back first because MoveMelt works on glacier::Pack and not on PackState.
  own = {cell.Solid, cell.Liquid, cell.Total};
  onGlacier = {glacierPack.Solid, glacierPack.Liquid, glacierPack.Total};
  const glacier::MeltTransfer ownMoved = glacier::MoveMelt(own, cellMelt, p.CWH);
  const glacier::MeltTransfer glacierMoved = glacier::MoveMelt(onGlacier, glacierMelt, p.CWH);
  outflow_.grid[row][column] = ownMoved.Outflow;
  meltOutflow_.grid[row][column] = ownMoved.Moved > 0.0 ? ownMoved.Outflow : 0.0;
  meltOnGlacier_.grid[row][column] = glacierMoved.Outflow;
  if (energyBalance) {
    snowTemp_.grid[row][column] = cell.SnowTemperature;
    surfTemp_.grid[row][column] = cell.SurfaceTemperature;
    snowTempOnGlacier_.grid[row][column] = glacierPack.SnowTemperature;
    surfTempOnGlacier_.grid[row][column] = glacierPack.SurfaceTemperature;
    // The shared snow evaporation grid receives only the cell's own pack; the glacier pack's
    // evaporation has its own grid.
    if (snowEvaporation_ != nullptr)
      (*snowEvaporation_)[row][column] = cell.Evaporation;
    evaporationOnGlacier_.grid[row][column] = glacierPack.Evaporation;
  }
  return glacierMoved.Moved;
}

// Counts snow-cover days and snow-free days in fractions of a day per step, from the water of the
// cell's own pack. It derives the thaw depth and caps the layer-1 root depth at it, so the root
// depth can only fall here.
void schneemodellklasse::PermafrostTail(long row, long column, double water) {
  double &cover = (*snowCoverDays_)[row][column];
  double &free = (*snowFreeDays_)[row][column];
  double &depth = (*thawDepth_)[row][column];
  // More water than MaxSWESnowFree counts as snow cover, and equal or less counts as snow-free;
  // with 24 steps a day each step adds 1/24.
  if (water > permafrost_.MaxSWESnowFree) {
    cover += 1.0 / StepsPerDay;
    // Snow cover lasting MinSnowAgeRefreeze days refreezes the ground: the thaw depth and the
    // snow-free days drop to 0.
    if (cover >= permafrost_.MinSnowAgeRefreeze) {
      free = 0.0;
      depth = 0.0;
    }
  } else {
    cover = 0.0;
    free += 1.0 / StepsPerDay;
    // The thaw depth grows with the square root of the snow-free days; e.g. coefficient 0.5 and 16
    // days give 2 m.
    if (free > 0.0)
      depth = (*thawCoefficient_)[row][column] * std::sqrt(free);
  }
  double &root = (*rootDepth1_)[row][column];
  root = std::min(root, depth);
}

// Between yearly updates every glacier cell adds the step's balance of its
// glacier pack, firn and ice.
void schneemodellklasse::AddGlacierMassBalance() {
  // Allocated slide grids mark a slide method; only then do deposition, mobile mass and input mass
  // enter the balance.
  const bool slides = inputMass_.grid.Allocated();
  Cells().ForEachCell([&](long row, long column) {
    // Skips cells whose glacier fraction is 0, negative or not a number.
    if (!((*glacierGrid_)[row][column] > 0.0))
      return;
    // Example: 3 mm snow + 1 mm rain − 0.5 melt on glacier − 0.2 firn − 1 ice − 0.1 evaporation
    // adds 2.2 mm.
    double balance = snowFraction_.grid[row][column] + rainFraction_.grid[row][column] -
                     meltOnGlacier_.grid[row][column] - firnMelt_.grid[row][column] -
                     iceMelt_.grid[row][column] - evaporationOnGlacier_.grid[row][column];
    if (slides)
      balance += deposition_.grid[row][column] + mobileMass_.grid[row][column] -
                 inputMass_.grid[row][column];
    massBalance_.grid[row][column] += balance;
  });
}

// Builds its cell lists on the first call: glacier cells with subbasin zones and statistics cells
// with base zones. Each step it then feeds the glacier tables and refills the melt sums that
// GlacierReservoirs reads.
void schneemodellklasse::AddGlacierStatistics() {
  const bool dynamic = glacier::IsDynamic(glacier_.Melt.Method);
  if (glacierCells_.empty())
    Cells().ForEachOwnCell([&](long row, long column) {
      glacierCells_.push_back({static_cast<std::int32_t>(row), static_cast<std::int32_t>(column),
                               SubbasinOf((*subbasinGrid_)[row][column])});
    });
  if (statisticsCells_.empty() && BaseZoneGrid != nullptr)
    statisticsCells_ = ListStatisticsCells(StatisticsCells, *this, Cells(), *BaseZoneGrid);
  // A value on the glacierized share v and nothing (0) on the rest.
  const auto add = [](std::unique_ptr<ModuleStatistic> &table, const StatisticsCell &cell,
                      double value, double v) {
    // Skips absent or inactive tables. The value weighted by v plus 0 weighted by 1 − v makes a
    // half-glacierized cell add half its value to the zone mean.
    if (!table || !(*table)->Active())
      return;
    (*table)->AddValue(cell.row, cell.column, cell.zone, value, v);
    (*table)->AddValue(cell.row, cell.column, cell.zone, 0.0, 1.0 - v);
  };
  // The sums cover subbasins 0..n and are cleared every step, so the reservoirs see only this
  // step's melt.
  for (std::vector<ExactZoneSums> &sums : glacierMelt_)
    sums.assign(static_cast<std::size_t>(subbasinCount_) + 1, ExactZoneSums{});
  // The reservoirs' inflow: a value on the share v, 0 on the rest.
  const auto inflow = [this](std::vector<ExactZoneSums> &sums, const StatisticsCell &cell,
                             double value, double v) {
    // Cells whose zone lies outside 0..n are dropped from the sums.
    if (cell.zone < 0 || static_cast<std::size_t>(cell.zone) >= sums.size())
      return;
    ExactZoneSums &zone = sums[static_cast<std::size_t>(cell.zone)];
    // The weight comes from CellWeights when this process holds the row and the value lies above
    // WeightNoData; otherwise it is 1.
    double weight = 1.0;
    if (CellWeights != nullptr && CellWeights->HasRow(cell.row) &&
        (*CellWeights)[cell.row][cell.column] > zonalstatistic::WeightNoData)
      weight = (*CellWeights)[cell.row][cell.column];
    // n counts cells, RelCellSum sums the weights and sx sums value × weight × v;
    // GlacierReservoirs divides sx by RelCellSum.
    zone.n.Add(1.0);
    zone.RelCellSum.Add(weight);
    zone.sx.Add(value * weight * v);
  };
  for (const StatisticsCell &cell : glacierCells_) {
    const long r = cell.row;
    const long c = cell.column;
    const double v = std::clamp((*glacierGrid_)[r][c], 0.0, 1.0);
    // Where firn remains, the glacier pack's snow melt counts as firn melt, otherwise as snow on
    // ice; e.g. 2 mm snow melt on firn gives firn melt + 2 and 0 to snow on ice.
    const double firn = firnTotal_.grid[r][c] > 0.0 ? 1.0 : 0.0;
    const double snowMelt = meltOnGlacier_.grid[r][c];
    // The order ice, firn, snow on ice matches glacierMelt_ and the binding in GlacierReservoirs.
    const std::array<double, 3> melt{iceMelt_.grid[r][c], firnMelt_.grid[r][c] + firn * snowMelt,
                                     (1.0 - firn) * snowMelt};
    for (std::size_t k = 0; k < melt.size(); ++k)
      inflow(glacierMelt_[k], cell, melt[k], v);
    add(firnMeltTable_, cell, melt[1], v);
    add(iceMeltTable_, cell, melt[0], v);
    add(snowMeltTable_, cell, melt[2], v);
    // Firn and mass-balance tables are fed only for dynamic methods.
    if (!dynamic)
      continue;
    add(firnTable_, cell, firnTotal_.grid[r][c], v);
    add(massBalanceTable_, cell, massBalance_.grid[r][c], v);
    // This table takes glacier cells only, weighted by v with no zero remainder, so its mean
    // covers glacier area alone.
    if (v > 0.0 && (*massBalanceGlacierTable_)->Active())
      (*massBalanceGlacierTable_)->AddValue(r, c, cell.zone, massBalance_.grid[r][c], v);
  }
  for (const StatisticsCell &cell : statisticsCells_) {
    const long r = cell.row;
    const long c = cell.column;
    const double v = std::clamp((*glacierGrid_)[r][c], 0.0, 1.0);
    // Pack water weighted by the unglacierized share 1 − v, and 0 on the glacier share.
    if ((*snowWithoutGlaciersTable_)->Active()) {
      (*snowWithoutGlaciersTable_)
          ->AddValue(r, c, cell.zone, solid_.grid[r][c] + liquid_.grid[r][c], 1.0 - v);
      (*snowWithoutGlaciersTable_)->AddValue(r, c, cell.zone, 0.0, v);
    }
  }
}

// Rank 0 routes the glacier melt of every glacier subbasin through the three
// reservoirs; their outflow, in mm over the subbasin, replaces the
// subbasin's runoff before the soil-water module adds its own.
void schneemodellklasse::GlacierReservoirs() {
  // Runs on every process before the rank check, so that rank 0 holds the sums of all cells.
  for (std::vector<ExactZoneSums> &sums : glacierMelt_)
    MPIReduceExactZones(sums);
  if (MPIRank == 0) {
    const auto &[ice, firn, snowOnIce] = glacierMelt_;
    // The weighted mean of value × v in a zone, or 0 when the zone has no weight.
    const auto mean = [](const std::vector<ExactZoneSums> &sums, std::size_t j) {
      const double weight = sums[j].RelCellSum.ToDouble();
      return weight != 0.0 ? sums[j].sx.ToDouble() / weight : 0.0;
    };
    for (int j = 1; j <= subbasinCount_; ++j) {
      const auto k = static_cast<std::size_t>(j);
      // The ice sums supply weight and count for all three, since inflow adds every cell to each
      // of the sums.
      const double weight = ice[k].RelCellSum.ToDouble();
      const double count = ice[k].n.ToDouble();
      // Subbasins without glacier still enter the total-melt table, with 0 at their weight.
      if (!glacierSubbasins_[k].HasGlacier) {
        (*totalMeltTable_)->AddValue(0, 0, j, 0.0, weight);
        continue;
      }
      const double z = glacier::GlacierizedShare(glacierSubbasins_[k]);
      double &qIce = reservoirs_.Ice[k];
      double &qFirn = reservoirs_.Firn[k];
      double &qSnow = reservoirs_.Snow[k];
      // Each reservoir starts from its previous outflow in reservoirs_, which the state section
      // carries across runs.
      qIce = glacier::GlacierReservoir(qIce, mean(ice, k), z, glacier_.kice_els);
      qFirn = glacier::GlacierReservoir(qFirn, mean(firn, k), z, glacier_.kfirn_els);
      qSnow = glacier::GlacierReservoir(qSnow, mean(snowOnIce, k), z, glacier_.ksnow_els);
      // In mm over the whole subbasin.
      const double runoff = weight > 0.0 ? (qIce + qFirn + qSnow) * z * count / weight : 0.0;
      (*totalMeltTable_)->AddValue(0, 0, j, runoff, weight);
      // Replaces runoff component 0 only when runoff arrays were handed over and cover subbasin j.
      // Example: outflows totalling 3 mm, z 0.2, 100 cells and weight 50 give 1.2 mm.
      if (qg_ != nullptr && j <= qg_->SubbasinCount())
        qg_->Components[0][k] = runoff;
    }
  }
  (*totalMeltTable_)->EndOfStep(ActualYear, ActualMonth, ActualDay, ActualHour, 0);
}

// Every process first updates the firn of its own cells. Rank 0 then gathers the glacier grids,
// rebalances the glaciers and scatters back what changed. Every process then shares out the
// glacier subbasins again and resets the mass balances.
void schneemodellklasse::YearlyGlacierUpdate() {
  const glacier::YearlyParameters parameters{glacier_.MaxSnowPackToCreateGlacier,
                                             glacier_.Glaciers.RelSizeNewGlacier, NoData};
  const std::size_t levels = static_cast<std::size_t>(glacier_.FirnLevels) + 1;
  // Packs, codes, balances and firn of each own cell go into a YearlyCell and are copied back
  // after YearlyFirnUpdate.
  Cells().ForEachOwnCell([&](long r, long c) {
    glacier::YearlyCell cell;
    cell.Fraction = (*glacierGrid_)[r][c];
    cell.Code = (*glacierCodes_)[r][c];
    cell.CodeOld = codesOld_.grid[r][c];
    cell.Own = {solid_.grid[r][c], liquid_.grid[r][c], total_.grid[r][c]};
    cell.Glacier = {solidOnGlacier_.grid[r][c], liquidOnGlacier_.grid[r][c],
                    totalOnGlacier_.grid[r][c]};
    cell.MassBalance = massBalance_.grid[r][c];
    cell.OldMassBalance = oldMassBalance_.grid[r][c];
    cell.FirnTotal = firnTotal_.grid[r][c];
    cell.FirnLevels = std::span<double>(firnStack_[r][c], levels);
    glacier::YearlyFirnUpdate(parameters, cell);
    (*glacierGrid_)[r][c] = cell.Fraction;
    (*glacierCodes_)[r][c] = cell.Code;
    codesOld_.grid[r][c] = cell.CodeOld;
    solid_.grid[r][c] = cell.Own.Solid;
    liquid_.grid[r][c] = cell.Own.Liquid;
    total_.grid[r][c] = cell.Own.Total;
    solidOnGlacier_.grid[r][c] = cell.Glacier.Solid;
    liquidOnGlacier_.grid[r][c] = cell.Glacier.Liquid;
    totalOnGlacier_.grid[r][c] = cell.Glacier.Total;
    massBalance_.grid[r][c] = cell.MassBalance;
    oldMassBalance_.grid[r][c] = cell.OldMassBalance;
    firnTotal_.grid[r][c] = cell.FirnTotal;
  });

  // Rank 0 updates the glaciers over the whole raster: it reads these before
  // and hands back everything it changed.
  const bool exchange = MPIProcessCount > 1;
  // fractionOld_ is gathered but absent from the scattered list, since rank 0 only reads it.
  const std::array<std::pair<int, Grid *>, 7> gathered{{
      {fractionOld_.index, &fractionOld_.grid},
      {codesOld_.index, &codesOld_.grid},
      {massBalance_.index, &massBalance_.grid},
      {oldMassBalance_.index, &oldMassBalance_.grid},
      {firnTotal_.index, &firnTotal_.grid},
      {glacierGridIndex_, glacierGrid_},
      {glacierCodesIndex_, glacierCodes_},
  }};
  const std::array<std::pair<int, Grid *>, 6> scattered{{
      {glacierGridIndex_, glacierGrid_},
      {glacierCodesIndex_, glacierCodes_},
      {massBalance_.index, &massBalance_.grid},
      {oldMassBalance_.index, &oldMassBalance_.grid},
      {firnTotal_.index, &firnTotal_.grid},
      {codesOld_.index, &codesOld_.grid},
  }};
  const std::array<std::pair<const catalogue::GridEntry *, Grid *>, 2> published{{
      {&catalogue::kGlacierizedCells, glacierGrid_},
      {&catalogue::kGlacierCodes, glacierCodes_},
  }};
  // With one process the grids are already whole, so nothing is gathered or scattered.
  if (exchange) {
    for (const auto &[index, grid] : gathered)
      MPIGatherGrid(index, grid);
    MPIGatherStack(firnTotal_.index, &firnStack_);
  }
  // Only rank 0 logs and runs the glacier balance, since only rank 0 keeps the glacier list.
  if (MPIRank == 0) {
    Log->Entry(Concat("INFO: yearly update of the dynamic glaciers on ", ActualDay, ".",
                      ActualMonth, ".", ActualYear, " ", ActualHour, ":00",
                      DiagnosticsLog::EndToken));
    glaciers_->GlacierBalance();
    glaciers_->RedistributeGlacierMassBalance(-1);
  }
  if (exchange) {
    for (const auto &[index, grid] : scattered)
      MPIScatterGrid(index, grid);
    MPIScatterStack(firnTotal_.index, &firnStack_, glacier_.FirnLevels + 1);
    // A module that reads the glacier of a neighbouring cell (the aquifer
    // under a whole glacier conducts nothing) sees the new one at the strip's
    // edge too.
    ModuleContract contract = Declare();
    for (const auto &[entry, grid] : published)
      contract.Publishes(*entry, *grid);
  }
  Log->Entry(
      Concat("DEBUG: glaciers changed, updating glaicerlist now...", DiagnosticsLog::EndToken));
  // Runs on every process, after the glacier extent may have changed.
  ShareGlacierSubbasins();
  // Cells still glacierized inside a subbasin carry their balance over as the old one; every other
  // cell clears both balances.
  Cells().ForEachOwnCell([&](long r, long c) {
    if ((*subbasinGrid_)[r][c] != NoData && (*glacierGrid_)[r][c] > 0.0) {
      oldMassBalance_.grid[r][c] = massBalance_.grid[r][c];
    } else {
      oldMassBalance_.grid[r][c] = 0.0;
      massBalance_.grid[r][c] = 0.0;
    }
  });
}

// Melt grids are written for every glacier method, the stack and the glacier pack grids only for
// dynamic methods, and the pack temperatures only for energy-balance melt.
void schneemodellklasse::WriteGlacierOutput() {
  WriteGridOutput(firnMelt_.index);
  WriteGridOutput(iceMelt_.index);
  if (!glacier::IsDynamic(glacier_.Melt.Method))
    return;
  WriteStackOutput(firnTotal_.index);
  for (const OwnedGrid *owned : {&massBalance_, &oldMassBalance_, &solidOnGlacier_,
                                 &liquidOnGlacier_, &totalOnGlacier_, &meltOnGlacier_})
    WriteGridOutput(owned->index);
  if (snow::IsEnergyBalance(section_.Pack.Method))
    for (const OwnedGrid *owned : {&surfTempOnGlacier_, &snowTempOnGlacier_})
      WriteGridOutput(owned->index);
  WriteGridOutput(evaporationOnGlacier_.index);
}

} // namespace tavro
