// Irrigation step: the owners compute their cells' demand, the subbasins'
// surface-water demands meet exactly on the routing process, which decides
// the supply; every process then applies the supplied fraction to its cells.
#include "lateral/irrigation_model.h"

#include "lateral/irrigation/irrigation_demand.h"
#include "lateral/irrigation/irrigation_supply.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/handover/river_exchange.h"
#include "module/non_finite_water.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/zone_reduction.h"
#include "tables/irrigation_table.h"

#include <array>
#include <span>

namespace tavro {

// Finds the table row of a cell by the integer part of its code: 2.7 selects row 2, while a code
// below 1, NaN, a code above the table's count or a row whose Method is below 1 gives null. It
// reads codes_ whenever the table is set, so codes_ must be linked then.
const IrrigationTableEntry *irrigationclass::EntryOf(long row, long column) const {
  if (IrrigationTable == nullptr)
    return nullptr;
  const double value = (*codes_)[row][column];
  const long code = static_cast<long>(value);
  // The negated comparison also turns away NaN, which would fail value >= 1.0 but could not be
  // ordered by code < 1.
  if (!(value >= 1.0) || code < 1 || static_cast<std::size_t>(code) > IrrigationTable->Count())
    return nullptr;
  const IrrigationTableEntry &entry = (*IrrigationTable)[static_cast<std::size_t>(code)];
  return entry.Method < 1 ? nullptr : &entry;
}

double irrigationclass::CellArea(long row, long column) const {
  const double weight = CellWeights != nullptr ? (*CellWeights)[row][column] : 1.0;
  return CellSize * CellSize * weight;
}

// The order of steps is fixed: statistics are reset, then demand, supply and application follow,
// and the statistics end last. Supply must see every process's demand, and application must see
// the broadcast fractions.
void irrigationclass::ComputeTimeStep(long hour, long day, long month, long year) {
  if (!WorksThisRun())
    return;
  teilmodellklasse::ComputeTimeStep(hour, day, month, year);
  (*groundwaterTable_)->ResetStep();
  (*surfaceTable_)->ResetStep();
  for (TracerRecord &record : TracerRecords)
    if (record.Statistics)
      record.Statistics->ResetStep();
  ComputeDemand(month, day);
  // A continued run's stored root-zone water content and evapotranspiration ratio feed only the
  // first demand after the restart; clearing the stack here makes every later step read the soil's
  // grids.
  continuedTrigger_ = Stack(); // the soil's own values from now on
  DecideSupply();
  ApplySupply();
  // The amounts applied in this step, which this module owns from now on.
  if (amountsIndex_ > 0)
    WriteGridOutput(amountsIndex_);
  EndStatistics(hour, day, month, year);
}

// Every cell the process iterates gets a demand, which LimitByOrigin bounds by the cell's origin
// and pumping limit; the later sums use only own cells, so no cell is counted twice.
void irrigationclass::ComputeDemand(long month, long day) {
  Cells().ForEachCell([&](long r, long c) {
    const IrrigationTableEntry *entry = EntryOf(r, c);
    double amount = 0.0;
    if (entry != nullptr) {
      IrrigationCellState cell;
      cell.previous = previous_[r][c];
      const bool continued = continuedTrigger_.Allocated();
      cell.sb1 = continued ? continuedTrigger_[r][c][1] : (*sb1_)[r][c];
      cell.sbLow = (*sbLow_)[r][c];
      cell.sbHigh = (*sbHigh_)[r][c];
      cell.rootDepth = (*rootDepth_)[r][c];
      cell.etr2etp = continued ? continuedTrigger_[r][c][2] : (*etr2etp_)[r][c];
      cell.maxPumping = (*maxPumping_)[r][c];
      // An external amount only comes in when the amounts grid is linked; otherwise it is 0.
      cell.external = amountsGrid_ != nullptr ? (*amountsGrid_)[r][c] : 0.0;
      amount = LimitByOrigin(
          entry->Origin,
          IrrigationDemand(*entry, cell, TimeStep, static_cast<int>(month), static_cast<int>(day)),
          cell.maxPumping);
    }
    // Cells without a usable table row demand nothing.
    demand_[r][c] = amount;
  });
}

// Sums each zone's surface-water demand as a volume: mm times m² over 1000 gives m³, so 5 mm on
// 10000 m² is 50 m³. The exact sums are reduced across processes, so the total does not depend on
// how cells are split. The routing process alone decides the supply; all processes then receive
// the fractions.
void irrigationclass::DecideSupply() {
  // A zone count below 1 leaves only the slot for index 0.
  const auto count = static_cast<std::size_t>(ZoneCount > 0 ? ZoneCount : 0);
  std::vector<ExactZoneSums> sums(count + 1);
  Cells().ForEachOwnCell([&](long r, long c) {
    const IrrigationTableEntry *entry = EntryOf(r, c);
    if (entry == nullptr || entry->Origin != irrigation::SurfaceWater)
      return;
    const int zone = ZoneIndexOf(*this, (*BaseZoneGrid)[r][c]);
    sums[static_cast<std::size_t>(zone)].sx.Add(demand_[r][c] * CellArea(r, c) / 1000.0);
  });
  MPIReduceExactZones(sums);

  const int tracers = TracerCount;
  // Concentrations are stored tracer-major as k·(count+1)+zone: with 3 zones, tracer 2 of zone 1
  // is at 9. Slot k=0 stays 0.
  riverConc_.assign((static_cast<std::size_t>(tracers) + 1) * (count + 1), 0.0);
  if (MPIRank == 0) {
    std::vector<SubbasinSupply> supply(count + 1);
    // A zone's area is its relative share times the total held in entry 0.
    const double total = ZoneTable != nullptr ? (*ZoneTable)[0].rel : 0.0;
    for (std::size_t i = 1; i <= count; ++i) {
      SubbasinSupply &s = supply[i];
      s.demandVolume = sums[i].sx.ToDouble();
      s.area = ZoneTable != nullptr ? (*ZoneTable)[i].rel * total : 0.0;
      s.reservoir = (*maxIrrigFromReservoirs_)[0][i];
      s.river = (*maxIrrig_)[0][i];
      s.target = routingTarget_ != nullptr && i <= routingTarget_->Target.Count()
                     ? routingTarget_->Target[i]
                     : 0;
    }
    SupplySubbasins(supply, riverflow_, TimeStep);
    for (std::size_t i = 1; i <= count; ++i) {
      fraction_[i] = supply[i].fraction;
      demandVolume_[i] = supply[i].demandVolume;
      (*maxIrrig_)[0][i] = supply[i].supplyRatio;
      (*maxIrrigFromReservoirs_)[0][i] = supply[i].fromReservoir;
      // Only tracers that both this module and the river grid carry are copied; the rest keep
      // concentration 0.
      for (int k = 1; k <= tracers && k <= maxIrrig_->TracerCount(); ++k)
        riverConc_[static_cast<std::size_t>(k) * (count + 1) + i] = (*maxIrrig_)[k][i];
    }
  }
  // Fractions and river concentrations go from rank 0 to every process, because ApplySupply and
  // MixTracers read them everywhere.
  Broadcast(std::span<double>(fraction_));
  Broadcast(std::span<double>(riverConc_));
  if (riverflow_ != nullptr)
    BroadcastRiverFlows(*riverflow_, false);
}

// With no codes or no table every cell carries tracers. Otherwise the code must truncate to
// 0..Count: with 4 rows, -0.5 and 4.9 pass, 5.0 does not.
bool irrigationclass::CarriesTracers(long row, long column) const {
  if (codes_ == nullptr || IrrigationTable == nullptr)
    return true;
  // The integer part of the code, as the demand reads it.
  const double value = (*codes_)[row][column];
  return value > -1.0 && value < static_cast<double>(IrrigationTable->Count()) + 1.0;
}

void irrigationclass::MixTracers(long row, long column, const IrrigationTableEntry *entry, int zone,
                                 double amount) {
  const auto count = static_cast<std::size_t>(ZoneCount > 0 ? ZoneCount : 0);
  const int origin = entry != nullptr ? entry->Origin : 0;
  const bool mixed = origin == irrigation::Groundwater || origin == irrigation::SurfaceWater;
  // Irrigation of another origin leaves the concentration as it was.
  if (amount > 0.0 && !mixed)
    return;
  // Precipitation is read before ApplySupply adds the amount, so it is the water without
  // irrigation.
  const double p = (*precipitation_)[row][column];
  for (int k = 1; k <= TracerCount; ++k) {
    const auto t = static_cast<std::size_t>(k);
    TracerRecord &record = TracerRecords[t];
    // Tracers without a flux grid have nothing to mix into.
    if (!record.FluxGrid.Allocated())
      continue;
    const Grid *input = t < tracerInput_.size() ? tracerInput_[t] : nullptr;
    const double cIn = input != nullptr ? (*input)[row][column] : 0.0;
    double source = 0.0;
    if (origin == irrigation::Groundwater) {
      const Grid *soil = t < tracerSoil_.size() ? tracerSoil_[t] : nullptr;
      source = soil != nullptr ? (*soil)[row][column] : 0.0;
    } else if (origin == irrigation::SurfaceWater) {
      source = riverConc_[t * (count + 1) + static_cast<std::size_t>(zone)];
    }
    record.FluxGrid[row][column] = IrrigatedConcentration(p, cIn, amount, source);
  }
}

// Surface-water demand is cut to the zone's supplied fraction; other origins get their full
// demand.
void irrigationclass::ApplySupply() {
  Cells().ForEachCell([&](long r, long c) {
    const IrrigationTableEntry *entry = EntryOf(r, c);
    double amount = demand_[r][c];
    const int zone = ZoneIndexOf(*this, (*BaseZoneGrid)[r][c]);
    if (entry != nullptr && entry->Origin == irrigation::SurfaceWater)
      amount *= fraction_[static_cast<std::size_t>(zone)];
    // Tracers are mixed before precipitation grows, because MixTracers reads the precipitation
    // without irrigation.
    if (CarriesTracers(r, c))
      MixTracers(r, c, entry, zone, amount);
    // demand_ now holds the applied amount, which EndStatistics and the finite check read.
    // previous_ keeps it for the next step's trigger and the state file.
    demand_[r][c] = amount;
    previous_[r][c] = amount;
    if (amountsGrid_ != nullptr)
      (*amountsGrid_)[r][c] = amount;
    (*precipitation_)[r][c] += amount;
  });
}

// Only cells without a row or with groundwater or surface-water origin enter the tables and zone
// counts; sx sums only surface-water amounts times weight.
void irrigationclass::EndStatistics(long hour, long day, long month, long year) {
  const auto count = static_cast<std::size_t>(ZoneCount > 0 ? ZoneCount : 0);
  std::vector<ExactZoneSums> applied(count + 1);
  double water = 0.0;
  Cells().ForEachOwnCell([&](long r, long c) {
    const IrrigationTableEntry *entry = EntryOf(r, c);
    const int origin = entry != nullptr ? entry->Origin : 0;
    const double amount = demand_[r][c];
    // Precipitation here already includes the amount, which the finite check accepts as a plain
    // sum.
    water += amount + (*precipitation_)[r][c];
    const int zone = ZoneIndexOf(*this, (*BaseZoneGrid)[r][c]);
    if (entry == nullptr || origin == irrigation::Groundwater ||
        origin == irrigation::SurfaceWater) {
      (*groundwaterTable_)
          ->AddValue(r, c, zone, origin == irrigation::Groundwater ? amount : 0.0, 1.0);
      (*surfaceTable_)
          ->AddValue(r, c, zone, origin == irrigation::SurfaceWater ? amount : 0.0, 1.0);
      ExactZoneSums &sum = applied[static_cast<std::size_t>(zone)];
      const double weight = CellWeights != nullptr ? (*CellWeights)[r][c] : 1.0;
      sum.n.Add(1.0);
      sum.RelCellSum.Add(weight);
      if (origin == irrigation::SurfaceWater)
        sum.sx.Add(amount * weight);
    }
    // Weighted by the water that reaches the cell, precipitation and irrigation.
    if (CarriesTracers(r, c))
      for (int k = 1; k <= TracerCount; ++k) {
        TracerRecord &record = TracerRecords[static_cast<std::size_t>(k)];
        if (record.Statistics && record.FluxGrid.Allocated())
          record.Statistics->AddValue(r, c, zone, record.FluxGrid[r][c], (*precipitation_)[r][c]);
      }
  });
  StopIfNotFinite(water);
  MPIReduceExactZones(applied);
  if (MPIRank == 0)
    for (std::size_t i = 0; i <= count; ++i) {
      ZoneRecord &record = amounts_.Records[i];
      record.n = applied[i].n.ToDouble();
      record.sx = applied[i].sx.ToDouble();
      record.RelCellSum = applied[i].RelCellSum.ToDouble();
      appliedVolume_[i] = record.sx * CellSize * CellSize / 1000.0;
    }
  (*groundwaterTable_)->EndOfStep(year, month, day, hour, 1);
  (*surfaceTable_)->EndOfStep(year, month, day, hour, 1);
  WriteTracerOutput({hour, day, month, year}, &TracerRecord::FluxGridIndex);
}

// The applied amounts and the precipitation they were added to, summed over
// the own cells with the statistics.
void irrigationclass::StopIfNotFinite(double water) const {
  // The check covers the applied amounts under the irrigation-amounts name and the precipitation
  // they were added to.
  const std::array<WaterGrid, 2> grids{
      {{std::string(catalogue::kIrrigationAmounts.Name), &demand_},
       {std::string(catalogue::kPrecipitation.Name), precipitation_}}};
  StopIfWaterNotFinite(*this, Cells(), water, grids);
}

} // namespace tavro
