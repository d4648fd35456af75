// The abstractions and reservoirs of a routing subbasin: their elements,
// rule sections, their part of the routing step and their tables.
#include "routing/routing_model.h"
#include "routing/routing_subbasin.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/mpi_decomposition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavro {

// Fetches the abstraction slot at position, which at() bounds-checks. Setup must come before
// ReadParameters: it gives the element the log, the tracer names, the subbasin area tgArea_ /
// tgFactor_, the step dt_ and the output directory. ReadParameters then reads the element's keys
// from description, starting at textPosition, for the given start date.
void routingclass::SetAblaufModus(int position, const std::string &description,
                                  std::size_t textPosition, int number, int year, int month,
                                  int day, int hour) {
  AL_class &al = abstractions_.at(static_cast<std::size_t>(position));
  al.Setup(*Log, tracerNames_, tgArea_ / tgFactor_, dt_, DefaultOutputDirectory);
  al.ReadParameters(description, textPosition, number, year, month, day, hour);
}

// Prepares the reservoir at position in a fixed order: decay factors, Setup, parameters, a substep
// check against dt_, the lake table when lakeSwitch_ is set, and finally the header of its output.
void routingclass::SetSpeicherParams(int position, const std::string &description,
                                     std::size_t textPosition, int number) {
  SP_class &sp = reservoirs_.at(static_cast<std::size_t>(position));
  // Index 0 and every tracer whose half-life is not positive keep the factor 1.0, which means no
  // decay over a step.
  std::vector<double> decay(static_cast<std::size_t>(tracerCount_) + 1, 1.0);
  // dt_ / 60 / 24 turns the step in minutes into days, and halfLife * 1.442695041111 is halfLife /
  // ln 2, so the factor is 2^(-days / halfLife). For example, dt_ = 1440 with halfLife = 1 gives
  // exp(-0.693) = 0.5.
  for (int k = 1; k <= tracerCount_; ++k) {
    const double halfLife = halfLives_[static_cast<std::size_t>(k)];
    if (halfLife > 0.0)
      decay[static_cast<std::size_t>(k)] =
          std::exp(-(dt_ / 60.0 / 24.0) / (halfLife * 1.442695041111));
  }
  sp.Setup(*Log, tracerNames_, std::move(decay), tgCode_, DefaultOutputDirectory);
  sp.ReadParameters(description, textPosition, number);
  sp.CheckSubsteps(dt_);
  if (lakeSwitch_ != 0)
    BuildLake(sp);
  sp.WriteHeader();
}

// Collects the raster cells whose lake code equals the reservoir number and whose zone is valid.
// Builds the lake table from them, writes it to disk and hands the table, the cells and the cell
// area to the reservoir. A failure in the build or the write is fatal.
void routingclass::BuildLake(SP_class &sp) {
  // Rank 0 holds these set-up grids for every row of the raster.
  ModuleContract contract = Declare();
  const Grid &codes = contract.Reads(catalogue::kLakeCodes);
  const Grid &zones = contract.Reads(catalogue::kSubbasinZones);
  const Grid &elevation = contract.Reads(catalogue::kElevationModel);
  const Grid &maxPonding = contract.Reads(catalogue::kMaxPondingStorage);
  std::vector<LakeCell> cells;
  // Rows that any of the four grids does not hold are skipped.
  for (long r = 1; r <= NRows; ++r) {
    if (!codes.HasRow(r) || !zones.HasRow(r) || !elevation.HasRow(r) || !maxPonding.HasRow(r))
      continue;
    // Without RowRanges, the whole row 1..NCols is scanned. The max with 1 keeps a range start
    // below 1 from indexing column 0.
    const RowColumnRange range = RowRanges != nullptr
                                     ? (*RowRanges)[static_cast<std::size_t>(r)]
                                     : RowColumnRange{1, static_cast<std::int32_t>(NCols)};
    for (long c = std::max<long>(1, range.first); c <= range.last; ++c) {
      // The cells the lake exchange selects: valid in the zone grid.
      if (zones[r][c] == NoData || codes[r][c] != static_cast<double>(sp.number))
        continue;
      // The last field is the zone index 1..Count of the cell's subbasin code, or 0 when the code
      // is no subbasin.
      cells.push_back(LakeCell{static_cast<int>(r), static_cast<int>(c), elevation[r][c],
                               maxPonding[r][c], codes_.IndexOf(static_cast<int>(zones[r][c]))});
    }
  }
  // A nonzero exitCode ends the run with the builder's fault text.
  LakeTableResult built = BuildLakeTable(sp.number, own_, tgCode_, cells, CellSize);
  if (built.exitCode != 0)
    ThrowFatal(*Log, built.exitCode, built.fault);
  const std::string fileName = LakeTableFileName(sp.number);
  if (!WriteLakeTable(built.table, sp.number, fileName))
    ThrowFatal(
        *Log, kLakeTableFileExitCode,
        Concat("error opening ", fileName, " for writing the waterlevel-volume-relation to disk."));
  // positions and elevations stay in the order of cells, so entry i of both describes the same
  // cell.
  std::vector<std::pair<long, long>> positions;
  std::vector<double> elevations;
  for (const LakeCell &cell : cells) {
    positions.emplace_back(cell.row, cell.column);
    elevations.push_back(cell.elevation);
  }
  // built.table is moved out here, so it must not be read after this line.
  sp.SetLakeTable(std::move(built.table));
  sp.SetLakeCells(std::move(positions), std::move(elevations), CellSize * CellSize);
}

// Sets the reservoir's outflow from its rules evaluated at time 0 on the stored start date.
// Without flows_, it evaluates against emptyInput_, resized here.
void routingclass::FirstRelease(SP_class &sp) {
  if (flows_ == nullptr)
    emptyInput_.Resize(1, 0);
  double q = sp.EvaluateRules(0.0, dt_, flows_ != nullptr ? flows_->RoutingInput : emptyInput_, {},
                              startDate_[0], startDate_[1], startDate_[2], startDate_[3]);
  // The release is capped so the step never drains more than the stored volume state[0] in m3. For
  // example, state[0] = 3600 with dt_ = 60 caps q at 1 m3/s.
  if (q * dt_ * 60.0 > sp.state[0])
    q = sp.state[0] / 60.0 / dt_;
  sp.outflow = q;
}

// The start date must be stored first, because FirstRelease reads it here and StartLakes reads it
// later. Reservoirs read their rules from the control file in order 1..SP.
void routingclass::InitReservoirRules(std::FILE *controlFile, int year, int month, int day,
                                      int hour) {
  startDate_[0] = year;
  startDate_[1] = month;
  startDate_[2] = day;
  startDate_[3] = hour;
  for (int r = 1; r <= counts_.SP; ++r) {
    SP_class &sp = reservoirs_[static_cast<std::size_t>(r)];
    sp.ReadRules(controlFile);
    FirstRelease(sp);
  }
}

// Does nothing without lake grids. Each lake reservoir loads its cells, starts with the flag from
// lakeGridSwitch_, stores the cells back, and recomputes its first release from the new state.
void routingclass::StartLakes() {
  if (lakeGrids_ == nullptr)
    return;
  for (int r = 1; r <= counts_.SP; ++r) {
    SP_class &sp = reservoirs_[static_cast<std::size_t>(r)];
    if (!sp.IsLake())
      continue;
    sp.LoadLakeCells(*lakeGrids_);
    sp.StartLake(lakeGridSwitch_ != 0);
    sp.StoreLakeCells(*lakeGrids_);
    FirstRelease(sp);
  }
}

// directAbstractions_ is rebuilt from scratch. It holds the reservoir-mode abstractions, but only
// when the subbasin has reservoirs. These entries are pointers into abstractions_, so that vector
// must not be resized afterwards. ApplyAbstractions skips these elements, and BalanceReservoirs
// handles them with the last reservoir.
void routingclass::InitAbstractionRules(std::FILE *controlFile) {
  directAbstractions_.clear();
  for (int a = 1; a <= counts_.AL; ++a) {
    AL_class &al = abstractions_[static_cast<std::size_t>(a)];
    al.ReadRules(controlFile);
    if (al.mode == kAbstractionFromReservoir && counts_.SP > 0)
      directAbstractions_.push_back(&al);
  }
}

// Without irrigation records, or with fewer records than own_, this falls back to tgArea_ /
// tgFactor_. Otherwise it is the own record's rel times record 0's rel.
double routingclass::OwnArea() const {
  if (irrigationAmounts_ == nullptr ||
      irrigationAmounts_->Records.Count() < static_cast<std::size_t>(own_))
    return tgArea_ / tgFactor_;
  return irrigationAmounts_->Records[static_cast<std::size_t>(own_)].rel *
         irrigationAmounts_->Records[0].rel;
}

// Returns 0 while initialising or without both irrigation inputs. Otherwise it converts mm to m3:
// 1 mm over 1 km2 is 1000 m3, so 2 mm over 5 km2 gives 10000 m3. Negative amounts count as 0.
double routingclass::ReservoirIrrigationVolume(bool initialising) const {
  if (initialising || irrigationAmounts_ == nullptr || maxIrrigFromReservoirs_ == nullptr)
    return 0.0;
  // mm over the subbasin's own area, as the irrigation module books it.
  return std::max(0.0, (*maxIrrigFromReservoirs_)[0][own_]) * OwnArea() * 1000.0;
}

// An internal inflow sits in column nsub_ + al.number. A column beyond the input table is ignored.
// Every subinterval gets the same rate, and each tracer takes the concentration of the subbasin's
// own column.
void routingclass::FeedInternalInflow(const AL_class &al, double rate) {
  const int z = nsub_ + al.number;
  ComponentTable &input = flows_->RoutingInput;
  SubIntervalTable &sub = flows_->SubIntervalInput;
  if (z > input.LastIndex())
    return;
  for (int s = 1; s <= subIntervals_; ++s) {
    sub.Row(0, s)[z] = rate;
    for (int k = 1; k <= tracerCount_; ++k)
      sub.Row(k, s)[z] = input[k][own_];
  }
  input[0][z] = rate;
}

// A month below 1 marks initialisation, when no rows are buffered. Without reservoirs, the water
// available is the own column of the input. With reservoirs, it is the last reservoir's volume
// minus its irrigation, converted to mm over the step.
void routingclass::ApplyAbstractions(long year, long month, long day, long hour) {
  const bool initialising = month < 1;
  ComponentTable &input = flows_->RoutingInput;
  SubIntervalTable &sub = flows_->SubIntervalInput;
  const double area = tgArea_ / tgFactor_;
  double available = input[0][own_];
  if (counts_.SP > 0) {
    const SP_class &last = reservoirs_[static_cast<std::size_t>(counts_.SP)];
    available = ToMillimetres(
        (last.state[0] - ReservoirIrrigationVolume(initialising)) / dt_ / 60.0, area, dt_);
  }
  // Reservoir-mode abstractions are skipped here; BalanceReservoirs feeds them after the last
  // reservoir's balance.
  for (int e = 1; e <= counts_.AL; ++e) {
    AL_class &al = abstractions_[static_cast<std::size_t>(e)];
    if (al.mode == kAbstractionFromReservoir)
      continue;
    const double w = al.ComputeAbstraction(input, abstractionSum_, available,
                                           static_cast<int>(year), static_cast<int>(month),
                                           static_cast<int>(day), static_cast<int>(hour));
    // vector_ carries the abstracted rate in m3/s at index 0. Its tracers come from the last
    // reservoir when there is one, and otherwise from the own input column.
    vector_[0] = ToCubicMetresPerSecond(w, area, dt_);
    for (int k = 1; k <= tracerCount_; ++k)
      vector_[static_cast<std::size_t>(k)] =
          counts_.SP > 0
              ? reservoirs_[static_cast<std::size_t>(counts_.SP)].state[static_cast<std::size_t>(k)]
              : input[k][own_];
    if (!initialising)
      al.BufferRow(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                   static_cast<int>(hour), vector_.data());
    // Only without reservoirs is the water taken from the own column and from every subinterval
    // here. With reservoirs, the last one is charged abstractionSum_ in BalanceReservoirs.
    if (counts_.SP == 0) {
      input[0][own_] -= w;
      for (int s = 1; s <= subIntervals_; ++s)
        sub.Row(0, s)[own_] -= w;
    }
    if (al.mode == kAbstractionIntern || al.mode == kAbstractionInternWithRule)
      FeedInternalInflow(al, vector_[0]);
  }
}

// Chains the reservoirs in order 1..SP. Each takes the own column of input as its inflow and
// writes its outflow back there, so reservoir r + 1 receives the outflow of r. Only the last
// reservoir is charged irrigation, abstractionSum_ and the direct abstractions.
void routingclass::BalanceReservoirs(long year, long month, long day, long hour) {
  if (counts_.SP == 0)
    return;
  const bool initialising = month < 1;
  ComponentTable &input = flows_->RoutingInput;
  SubIntervalTable &sub = flows_->SubIntervalInput;
  const double area = tgArea_ / tgFactor_;
  const double irrigation = ReservoirIrrigationVolume(initialising);
  const std::vector<AL_class *> none;
  for (int r = 1; r <= counts_.SP; ++r) {
    SP_class &sp = reservoirs_[static_cast<std::size_t>(r)];
    const bool last = r == counts_.SP;
    const double inflow = ToCubicMetresPerSecond(input[0][own_], area, dt_);
    const double abstracted = last && !initialising
                                  ? dt_ * 60.0 * ToCubicMetresPerSecond(abstractionSum_, area, dt_)
                                  : 0.0;
    for (int k = 1; k <= tracerCount_; ++k)
      vector_[static_cast<std::size_t>(k)] = input[k][own_];
    // A lake takes the water of its cells, spreads it with one level, and
    // puts what the step leaves back onto them.
    const bool lake = sp.IsLake() && lakeGrids_ != nullptr;
    LakeExchange exchange;
    if (lake) {
      sp.LoadLakeCells(*lakeGrids_);
      exchange = sp.TakeWaterFromCells();
    }
    sp.ComputeBalance(dt_, last ? irrigation : 0.0, abstracted, input, inflow, vector_.data(),
                      last ? directAbstractions_ : none, lake ? &exchange : nullptr,
                      static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                      static_cast<int>(hour));
    if (lake) {
      // Spreading over the cells happens only for years from 1 on. The cells are stored back in
      // every case.
      if (year >= 1)
        sp.SpreadOverCells();
      sp.StoreLakeCells(*lakeGrids_);
    }
    // The direct abstractions are fed with the rate the balance left in rate[0], carrying the last
    // reservoir's concentrations.
    if (last)
      for (AL_class *al : directAbstractions_) {
        FeedInternalInflow(*al, al->rate[0]);
        vector_[0] = al->rate[0];
        for (int k = 1; k <= tracerCount_; ++k)
          vector_[static_cast<std::size_t>(k)] = sp.state[static_cast<std::size_t>(k)];
        if (!initialising)
          al->BufferRow(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                        static_cast<int>(hour), vector_.data());
      }
    input[0][own_] = ToMillimetres(sp.outflow, area, dt_);
    for (int k = 1; k <= tracerCount_; ++k)
      input[k][own_] = sp.state[static_cast<std::size_t>(k)];
    // After each reservoir, every subinterval is overwritten with the step value, so the next
    // reservoir and the routing see uniform subintervals.
    for (int s = 1; s <= subIntervals_; ++s)
      for (int k = 0; k <= tracerCount_; ++k)
        sub.Row(k, s)[own_] = input[k][own_];
    if (!initialising) {
      // The most irrigation the last reservoir can supply is its volume turned into mm over
      // OwnArea(), and 0 when that area is not positive.
      if (last && maxIrrigFromReservoirs_ != nullptr) {
        const double ownArea = OwnArea();
        (*maxIrrigFromReservoirs_)[0][own_] =
            ownArea > 0.0 ? sp.state[0] / (ownArea * 1000.0) : 0.0;
        for (int k = 1; k <= tracerCount_ && k <= maxIrrigFromReservoirs_->TracerCount(); ++k)
          (*maxIrrigFromReservoirs_)[k][own_] = sp.state[static_cast<std::size_t>(k)];
      }
      sp.BufferRow(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                   static_cast<int>(hour));
    }
  }
}

// Flushes the buffered rows of every abstraction and reservoir.
void routingclass::FlushOutputs() {
  for (int a = 1; a <= counts_.AL; ++a)
    abstractions_[static_cast<std::size_t>(a)].FlushBuffer(1);
  for (int r = 1; r <= counts_.SP; ++r)
    reservoirs_[static_cast<std::size_t>(r)].FlushBuffer(1);
}

} // namespace tavro

namespace tavro {
namespace {
constexpr const char *kConnectionLead =
    "\n ---> Error in connecting internal abstractions with internal inflows:\n";
} // namespace

// Pairs each internal inflow (ZL) with an internal abstraction (AL) of the same number, searching
// all routing subbasins. An inflow with several matches, or with a match whose TargetFlag is 1 or
// more, exits with 300. A match in the inflow's own subbasin exits with 301, and an inflow with no
// match exits with 302. A final pass exits with 303 for any internal abstraction whose TargetFlag
// is still below 1.
void abflussmodellklasse::ConnectInternalAbstractions() {
  Log->Entry(
      Concat("checking connection of internal inflows and abstractions", DiagnosticsLog::EndToken));
  const int count = RoutingSubbasinCount();
  for (int n = 1; n <= count; ++n) {
    routingclass &target = RoutingSubbasin(n);
    for (int j = 1; j <= target.Counts().ZL; ++j) {
      const RoutingInflow &inflow = target.Inflow(j);
      if (inflow.kind != InflowKind::Internal)
        continue;
      int found = 0;
      for (int m = 1; m <= count; ++m) {
        routingclass &source = RoutingSubbasin(m);
        for (int a = 1; a <= source.Counts().AL; ++a) {
          AL_class &al = source.Abstraction(a);
          if (al.number != inflow.number || !AbstractionIsInternal(al.mode))
            continue;
          if (++found > 1 || al.TargetFlag() >= 1)
            ThrowFatal(*Log, 300,
                       Concat(kConnectionLead, "in routing description ", n, " for TG ",
                              target.TgCode(), ":\nInflow ", inflow.number,
                              " is already connected to an internal abstraction.\nEach abstaction "
                              "(AL-element) must be conencted to exactly one internal "
                              "inflow(ZL-element)\n"));
          if (m == n)
            ThrowFatal(*Log, 301,
                       Concat(kConnectionLead, "Abstraction AL ", al.number,
                              " from routing description ", m, " and inflow ZL ", inflow.number,
                              " are both defined for the same routing-subbasin TG ",
                              target.TgCode(), ".\nthis is not allowed\n"));
          // The target point is the first channel's tributary zone index when the target has OL
          // elements, and 0 otherwise.
          const int firstChannel =
              target.Counts().OL > 0 ? Codes().IndexOf(target.Channel(1).tributaryCode) : 0;
          al.SetTargetPoint(target.OwnIndex(), firstChannel, target.TgArea());
        }
      }
      if (found == 0)
        ThrowFatal(*Log, 302,
                   Concat(kConnectionLead, "in routing description ", n, " for TG ",
                          target.TgCode(), ":\nInternal Inflow ZL ", inflow.number,
                          " has no conenction to an internal abstraction.\nthis is not allowed\n"));
    }
  }
  for (int m = 1; m <= count; ++m) {
    routingclass &source = RoutingSubbasin(m);
    for (int a = 1; a <= source.Counts().AL; ++a) {
      const AL_class &al = source.Abstraction(a);
      if (AbstractionIsInternal(al.mode) && al.TargetFlag() < 1)
        ThrowFatal(*Log, 303,
                   Concat(kConnectionLead, "in routing description ", m, " for TG ",
                          source.TgCode(), ":\nInternal abstraction AL ", al.number,
                          " is not connected to any internal inflow.\n"));
    }
  }
}

} // namespace tavro

namespace tavro {
namespace {
// A shortfall of this share of the withdrawal is the rounding of the unit
// conversions between the irrigation and the routing, not missing water.
constexpr double kRoundingShare = 1e-9;
} // namespace

// Subtracts amount from column t in every subinterval, never going below 0. It returns the largest
// shortfall: with an amount of 3 and flows of 2 and 5, the flows become 0 and 2 and it returns 1.
double routingclass::WithdrawFromSubIntervals(int t, double amount) {
  SubIntervalTable &sub = flows_->SubIntervalInput;
  double shortfall = 0.0;
  for (int s = 1; s <= subIntervals_; ++s) {
    double &q = sub.Row(0, s)[t];
    if (q < amount)
      shortfall = std::max(shortfall, amount - q);
    q = std::max(0.0, q - amount);
  }
  return shortfall;
}

// Withdraws irrigation from each channel's tributary and from every SUMTRIB code, channels
// 1..OL+SUMTRIB. Before withdrawing, it records the first subinterval's values in maxIrrig_.
void routingclass::WithdrawIrrigationAtTributaries() {
  if (irrigationAmounts_ == nullptr || maxIrrig_ == nullptr)
    return;
  SubIntervalTable &sub = flows_->SubIntervalInput;
  // Indexes outside 1..nsub_ or beyond the records are skipped. So is a column whose maxIrrig_
  // flow is already nonzero, which keeps a code met again from being withdrawn a second time once
  // it has flow.
  auto withdraw = [&](int t) {
    if (t < 1 || t > nsub_ || static_cast<std::size_t>(t) > irrigationAmounts_->Records.Count() ||
        (*maxIrrig_)[0][t] != 0.0)
      return;
    for (int k = 0; k <= maxIrrig_->TracerCount() && k <= tracerCount_; ++k)
      (*maxIrrig_)[k][t] = sub.Row(k, 1)[t];
    const double amount = irrigationAmounts_->Records[static_cast<std::size_t>(t)].sx;
    if (amount <= 0.0)
      return;
    const double shortfall = WithdrawFromSubIntervals(t, amount);
    // Only a shortfall above 1e-9 of the amount is reported; for a 2 mm withdrawal, the threshold
    // is 2e-9 mm.
    if (shortfall > kRoundingShare * amount)
      Log->Entry(Concat("WARNING: routing subbasin ", tgCode_, ": the river of subbasin index ", t,
                        " holds ", shortfall,
                        " mm less than its irrigation takes; the flow stops at 0",
                        DiagnosticsLog::EndToken));
  };
  for (int i = 1; i <= counts_.OL + counts_.SUMTRIB; ++i) {
    const RoutingChannel &channel = channels_[static_cast<std::size_t>(i)];
    for (const int code : channel.sumtribList)
      withdraw(codes_.IndexOf(code));
    withdraw(codes_.IndexOf(channel.tributaryCode));
  }
}

// Withdraws the own subbasin's irrigation from its outflow. It skips when inputs are missing, own_
// is out of range, or maxIrrig_ is already set. The !(x > 0) tests also reject NaN areas.
void routingclass::WithdrawIrrigationAtOutlet() {
  if (irrigationAmounts_ == nullptr || maxIrrig_ == nullptr || own_ < 1 ||
      static_cast<std::size_t>(own_) > irrigationAmounts_->Records.Count() ||
      (*maxIrrig_)[0][own_] != 0.0)
    return;
  ComponentTable &input = flows_->RoutingInput;
  const double relOwn = RelativeArea(own_); // whole upstream area
  const double relIrrigated = irrigationAmounts_->Records[static_cast<std::size_t>(own_)].rel;
  if (!(relOwn > 0.0) || !(relIrrigated > 0.0))
    return;
  (*maxIrrig_)[0][own_] = relOwn / relIrrigated * input[0][own_] / tgFactor_;
  for (int k = 1; k <= maxIrrig_->TracerCount() && k <= tracerCount_; ++k)
    (*maxIrrig_)[k][own_] = input[k][own_];
  // The amount is scaled by the irrigated share of the upstream area. For example, relOwn = 10,
  // relIrrigated = 2, sx = 5 and tgFactor_ = 1 give u = 1 mm.
  const double u = relIrrigated / relOwn *
                   irrigationAmounts_->Records[static_cast<std::size_t>(own_)].sx * tgFactor_;
  if (u <= 0.0)
    return;
  // The own column is reduced both in the subintervals and in the step total, each clamped at 0.
  const double shortfall = WithdrawFromSubIntervals(own_, u);
  input[0][own_] = std::max(0.0, input[0][own_] - u);
  if (shortfall > kRoundingShare * u)
    Log->Entry(Concat("WARNING: routing subbasin ", tgCode_, ": its outflow holds ", shortfall,
                      " mm less than its irrigation takes; the flow stops at 0",
                      DiagnosticsLog::EndToken));
}

} // namespace tavro
