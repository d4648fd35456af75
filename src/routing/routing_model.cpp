// Routing module: construction from "[routing_model]" (its values, the two
// passes over the routing descriptions, the routing subbasins and their
// order), the irrigation hand-over, the state section and the step.
#include "routing/routing_model.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/tracer_info.h"
#include "module/handover/river_exchange.h"
#include "module/module_construction.h"
#include "module/output/module_statistic.h"
#include "module/state_file.h"
#include "raster/output/statistics_registry.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace tavro {

// Construction reads "[routing_model]" as one stream, so the order of steps matters. The values
// come first, then a counting pass over the descriptions, the tracer grids, the lake section, a
// fresh search back to the descriptions, and the parse that builds the subbasins. Any exception,
// including the int thrown for a nonzero error, lands in the function-try-block's handler, which
// records it. Because this is a constructor, the handler rethrows when it ends.
abflussmodellklasse::abflussmodellklasse(int &error, const ModuleSettings &settings,
                                         int tracerCount, OneBasedArray<TracerInfo> *tracerInfo,
                                         int stateReadMode) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)),
      StateReadMode(stateReadMode), StartDate(settings.EndDate), LakeGridSwitch(stateReadMode),
      settings_(BeginModuleConstruction(error, settings, FixedName)) {
  TracerCount = tracerCount;
  TracerInfoTable = tracerInfo;
  // The routing is the work of rank 0; the others only learn whether it is on.
  flowControlRead_ = FlowControl;
  // On ranks other than 0, routingOn_ keeps the value read and FlowControl becomes 0. Every later
  // step guarded by FlowControl != 0 (state, irrigation, subbasin loops, output flush) then does
  // nothing there.
  if (MPIRank != 0) {
    routingOn_ = FlowControl;
    FlowControl = 0;
    CloseModuleSection(*this);
    return;
  }
  // On rank 0 routingOn_ is 1 whatever FlowControl holds. The guard below then stops construction
  // with no subbasins built when FlowControl is 0 or no zone index is linked.
  routingOn_ = 1;
  if (FlowControl == 0 || ZoneIndex == nullptr) {
    CloseModuleSection(*this);
    return;
  }
  // Only FlowControl 2 compares with observed discharge. OpenObservedDischarge turns this off
  // again if the observed file does not open.
  ObservedComparison = FlowControl == 2 ? 1 : 0;
  ReadValues();
  CountDescriptions();
  InitTracerGrids(error, tracerCount, tracerInfo, Statistics, StatisticsCapacity);
  // InitTracerGrids reports through error; throwing it hands the failure to the handler at the end
  // of the constructor.
  if (error != 0)
    throw error;
  // Both limit arrays get tracer rows 0..TracerCount and subbasins 1..ZoneCount.
  // WriteIrrigationLimits and ReadIrrigationLimits walk exactly these bounds.
  maxIrrig_.Resize(TracerCount, ZoneCount);
  maxIrrigFromReservoirs_.Resize(TracerCount, ZoneCount);
  ReadLakeParameters("[lake_model]");
  // The grid is registered over the own strip here; TakeLakeGrids narrows it on rank 0 to the rows
  // of the lake cells.
  CreatePrecOnLakes();
  // ReadValues, the counting pass and the lake section have moved the file position, so the
  // descriptions are found again before they are parsed.
  FindDescriptionsAgain();
  fit_ = GoodnessOfFitSums(ZoneCount);
  BuildRoutingSubbasins();
  FinishRoutingSubbasins();
  // The discharge table copies abfrel_.RelativeArea, so it must follow BuildRoutingSubbasins,
  // which fills it.
  CreateDischargeTable();
  flows_.Resize(TracerCount, ZoneCount, counts_.Totals.ZL, counts_.Totals.AL,
                section_.SubIntervals);
  // This is a pointer into section_, so flows_ sees the columns that OpenObservedDischarge trims
  // next.
  flows_.ObservedColumn = &section_.ObservedColumn;
  OpenObservedDischarge();
  CloseModuleSection(*this);
  DeclareData();
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

// The lakes take the ponds of their cells from the soil: its ponding storage
// and what the ponds lost and exchanged in the step.
void abflussmodellklasse::DeclareData() {
  // Without lakes, or with the routing off, the soil's pond grids are not declared, and
  // TakeLakeGrids never reads them.
  if (!IsOn() || LakeSwitch == 0)
    return;
  ModuleContract contract = Declare();
  for (const catalogue::GridEntry *entry :
       {&catalogue::kPondingStorage, &catalogue::kPondEvaporation, &catalogue::kPondExchange,
        &catalogue::kPondOverflow})
    contract.Declares(*entry);
}

// This one bundle of zone index, highest code and zone count serves the section reader, the
// parser, the routing targets and every subbasin.
SubbasinCodes abflussmodellklasse::Codes() const {
  return SubbasinCodes{ZoneIndex, MaxZoneCode, ZoneCount};
}

void abflussmodellklasse::ReadValues() { section_ = ReadRoutingSection(*this, Codes()); }

// This is the first pass over the descriptions, and it only counts. Example: OL 3, Amp 1, SUMTRIB
// 2 logs 6 tributaries, 3 flowing in at the end, 3 at the start, and 5 routing channels.
void abflussmodellklasse::CountDescriptions() {
  counts_ = CountRoutingDescriptions(ControlFile().Handle());
  if (counts_.Failure.Failed())
    ThrowFatal(*Log, counts_.Failure.ExitCode, counts_.Failure.Message);
  const TokenCounts &t = counts_.Totals;
  const std::pair<const char *, int> lines[] = {
      {"number inbetween areas (routings)    : ", counts_.Descriptions},
      {"number tributaries  total      (OL)  : ", t.OL + t.Amp + t.SUMTRIB},
      {" - flowing into another at the end   : ", t.OL},
      {" - flowing into another at the start : ", t.Amp + t.SUMTRIB},
      {"so the total of routingchannels is   : ", t.OL + t.SUMTRIB},
      {"number of inflows              (ZL)  : ", t.ZL},
      {"number of abstractions         (AL)  : ", t.AL},
      {"number reservoirs              (SP)  : ", t.SP},
  };
  for (const auto &[label, number] : lines)
    Log->Entry(Concat(label, number, DiagnosticsLog::EndToken));
}

// The section key is searched again, then the lines of the values and the descriptor lines are
// skipped. With DescriptorCount 4 that is LinesBeforeDescriptors + 5 lines. A file that ends
// sooner is fatal with the end-of-file code.
void abflussmodellklasse::FindDescriptionsAgain() {
  const std::string message = "error searching the second time for routing descriptions\nthe "
                              "first run was ok., but not the second";
  if (!FindControlKey("[" + ModuleName + "]", false))
    ThrowFatal(*Log, kRoutingEndOfFileExitCode, message);
  // Line by line, as the descriptions are found after the lines of the values.
  const long lines = RoutingSection::LinesBeforeDescriptors + 1L + section_.DescriptorCount;
  for (long line = 1; line <= lines; ++line)
    if (!SkipLine(ControlFile().Handle()))
      ThrowFatal(*Log, kRoutingEndOfFileExitCode, message);
}

void abflussmodellklasse::BuildRoutingSubbasins() {
  DescriptionContext context{Codes(), counts_.Totals.ZL, ModuleName};
  DescriptionParseResult parsed = ParseRoutingDescriptions(ControlFile().Handle(), context);
  // Every description begun is logged before the failure check, so the log shows which description
  // the parse stopped in.
  for (int d = 1; d <= parsed.Begun; ++d)
    Log->Entry(Concat("reading routing description ", d, DiagnosticsLog::EndToken));
  if (parsed.Failure.Failed())
    ThrowFatal(*Log, parsed.Failure.ExitCode, parsed.Failure.Message);
  descriptions_ = std::move(parsed.Descriptions);

  // The order is kept apart from the subbasins, which stay in description order; only the area
  // check in FinishRoutingSubbasins walks it.
  order_ = UpstreamFirstOrder(descriptions_);
  if (order_.Failure.Failed())
    ThrowFatal(*Log, order_.Failure.ExitCode, order_.Failure.Message);
  if (order_.Reordered)
    Log->Entry(
        Concat("WARNING: ", ReorderedWarning(descriptions_, order_), DiagnosticsLog::EndToken));

  abfrel_.RelativeArea = OneBasedArray<double>(static_cast<std::size_t>(ZoneCount), 0.0);
  abfrel_.AreaFactor = OneBasedArray<double>(static_cast<std::size_t>(ZoneCount), 1.0);
  // The copy stops at the shorter of ZoneCount and the zone table. Shares the table does not reach
  // stay 0, and every area factor stays 1.
  if (ZoneTable != nullptr)
    for (int j = 0; j <= ZoneCount && static_cast<std::size_t>(j) <= ZoneTable->Count(); ++j)
      abfrel_.RelativeArea[static_cast<std::size_t>(j)] =
          (*ZoneTable)[static_cast<std::size_t>(j)].rel;
  FillRoutingTargets(descriptions_, Codes(), routingTarget_);

  subbasins_.clear();
  // The empty first slot puts the subbasin of the first description at position 1.
  subbasins_.emplace_back();
  for (const RoutingDescription &description : descriptions_)
    BuildRoutingSubbasin(description);
}

void abflussmodellklasse::BuildRoutingSubbasin(const RoutingDescription &d) {
  RoutingSubbasinSetup setup;
  setup.TgCode = d.TgCode;
  setup.TgArea = d.TgArea;
  setup.TgFactor = d.TgFactor;
  setup.Counts = d.Counts;
  setup.SubbasinCount = ZoneCount;
  setup.TimeStep = TimeStep;
  setup.SubIntervals = section_.SubIntervals;
  setup.ObservedComparison = ObservedComparison;
  setup.Abfrel = &abfrel_;
  setup.Codes = Codes();
  setup.TracerCount = TracerCount;
  // Index 0 is unused. A tracer without an entry in the info table keeps a half-life of 0.
  setup.HalfLives.assign(static_cast<std::size_t>(TracerCount) + 1, 0.0);
  if (TracerInfoTable != nullptr)
    for (int k = 1; k <= TracerCount && static_cast<std::size_t>(k) <= TracerInfoTable->Count();
         ++k)
      setup.HalfLives[static_cast<std::size_t>(k)] =
          (*TracerInfoTable)[static_cast<std::size_t>(k)].half_time;
  // A tracer the table does not name falls back to a generated name, e.g. tracer 3 becomes
  // "tracer3".
  for (int k = 1; k <= TracerCount; ++k)
    setup.TracerNames.push_back(TracerInfoTable != nullptr &&
                                        static_cast<std::size_t>(k) <= TracerInfoTable->Count()
                                    ? (*TracerInfoTable)[static_cast<std::size_t>(k)].name
                                    : Concat("tracer", k));
  setup.LakeSwitch = LakeSwitch;
  setup.LakeGridSwitch = LakeGridSwitch;

  int error = 0;
  auto subbasin = std::make_unique<routingclass>(error, settings_, setup);
  // All channels of every subbasin share the section's sub-intervals, specific discharge bounds
  // and table intervals.
  auto channel = [&](const ChannelElement &e) {
    subbasin->SetChannel(e.ElementIndex, e.Code, e.List, section_.SubIntervals, ObservedComparison,
                         e.Values, section_.QspecMin, section_.QspecMax, section_.TableIntervals);
  };
  for (const ChannelElement &e : d.Ol)
    channel(e);
  for (const ChannelElement &e : d.Sumtrib)
    channel(e);
  // Each inflow is opened with the run's start date before its channel is set. Its channel comes
  // after the OL and SUMTRIB channels.
  for (const InflowElement &inflow : d.Inflows) {
    subbasin->OpenInflow(inflow.Channel.ElementIndex, inflow.Channel.Code, inflow.Kind,
                         inflow.FileName, inflow.StartRow, inflow.Constant,
                         inflow.FirstTracerColumn, static_cast<int>(StartDate.Year),
                         static_cast<int>(StartDate.Month), static_cast<int>(StartDate.Day),
                         static_cast<int>(StartDate.Hour));
    channel(inflow.Channel);
  }
  for (std::size_t a = 0; a < d.Abstractions.size(); ++a) {
    const NumberedElement &e = d.Abstractions[a];
    // Slots are 1-based positions within this subbasin. Example: the second abstraction listed,
    // numbered 7, goes to slot 2 with number 7, matching RunFiles' loop from 1.
    subbasin->SetAbstractionNumber(static_cast<int>(a) + 1, e.Number);
    subbasin->SetAblaufModus(static_cast<int>(a) + 1, d.Text, e.Position, e.Number,
                             static_cast<int>(StartDate.Year), static_cast<int>(StartDate.Month),
                             static_cast<int>(StartDate.Day), static_cast<int>(StartDate.Hour));
  }
  for (std::size_t s = 0; s < d.Reservoirs.size(); ++s) {
    const NumberedElement &e = d.Reservoirs[s];
    subbasin->SetReservoirNumber(static_cast<int>(s) + 1, e.Number);
    subbasin->SetSpeicherParams(static_cast<int>(s) + 1, d.Text, e.Position, e.Number);
  }
  subbasins_.push_back(std::move(subbasin));
}

void abflussmodellklasse::FinishRoutingSubbasins() {
  // The rules of reservoirs and abstractions are read from the same open control file, subbasin by
  // subbasin in description order.
  for (int n = 1; n <= RoutingSubbasinCount(); ++n) {
    RoutingSubbasin(n).InitReservoirRules(
        ControlFile().Handle(), static_cast<int>(StartDate.Year), static_cast<int>(StartDate.Month),
        static_cast<int>(StartDate.Day), static_cast<int>(StartDate.Hour));
    RoutingSubbasin(n).InitAbstractionRules(ControlFile().Handle());
  }
  maxStorageElements_ = 0;
  // Each call is handed the maximum so far, so the result is the largest over all subbasins.
  for (int n = 1; n <= RoutingSubbasinCount(); ++n)
    maxStorageElements_ = RoutingSubbasin(n).GetMaxStorageElements(maxStorageElements_);
  // A subbasin's share reads the whole upstream area of its tributaries.
  for (const int n : order_.Order)
    RoutingSubbasin(n).CheckAreas();
  // The tables are written before the run's files are noted, and each subbasin shares the module's
  // two limit arrays.
  for (int n = 1; n <= RoutingSubbasinCount(); ++n) {
    RoutingSubbasin(n).WriteTables();
    RoutingSubbasin(n).SetMaxIrrig(&maxIrrig_, &maxIrrigFromReservoirs_);
    for (FileUseEntry &file : RoutingSubbasin(n).RunFiles())
      NoteRunFile(Statistics, std::move(file));
  }
}

void abflussmodellklasse::SetIrrigationAmounts(IrrigationAmounts *amounts) {
  // On ranks other than 0 FlowControl is 0, so irrigationAmounts_ stays null there and
  // WriteIrrigationLimits writes nothing.
  if (FlowControl == 0)
    return;
  irrigationAmounts_ = amounts;
  for (int n = 1; n <= RoutingSubbasinCount(); ++n)
    RoutingSubbasin(n).SetIrrigationAmounts(amounts);
}

void abflussmodellklasse::SetRiverflowTable(riverflow_table *table) {
  if (!IsOn())
    return;
  riverflow_ = table;
  if (table == nullptr)
    return;
  // Only rank 0 has subbasins to link. Every rank joins the broadcast so its river cells get the
  // records.
  if (FlowControl != 0)
    for (int n = 1; n <= RoutingSubbasinCount(); ++n)
      RoutingSubbasin(n).SetRiverflowTable(table, n);
  // Every process's river cells read the records of their subbasins.
  BroadcastRiverFlows(*table, true);
}

// On every rank where the routing is on, so that the irrigation module of
// every rank sees the routing the same way; the arrays hold values on rank 0
// only, where the supply is decided.
IrrigationLimits *abflussmodellklasse::GetMaxIrrig() { return IsOn() ? &maxIrrig_ : nullptr; }

IrrigationLimits *abflussmodellklasse::GetMaxIrrigFromReservoirs() {
  return IsOn() ? &maxIrrigFromReservoirs_ : nullptr;
}

RoutingTargets *abflussmodellklasse::GetRoutingTarget() {
  return IsOn() ? &routingTarget_ : nullptr;
}

DischargeRelations *abflussmodellklasse::GetAbfrel() { return IsOn() ? &abfrel_ : nullptr; }

// If the section is missing or its second line is no integer, RoutingDischargeUnit keeps its
// value.
void abflussmodellklasse::ReadDischargeUnit() {
  // The second value of "[output_interval]" (its first line is the divisor).
  if (!FindControlKey("[output_interval]", false))
    return;
  std::FILE *file = ControlFile().Handle();
  SkipLine(file);
  // Read a second time here: the set-up has warned about the value already.
  const std::optional<int> unit = ScanInt(file);
  if (unit)
    RoutingDischargeUnit = *unit;
  SkipLine(file);
}

void abflussmodellklasse::CreateDischargeTable() {
  ReadDischargeUnit();
  // The statistic gets spans over these copies, so they must stay alive until statistic_ is reset
  // in ReleaseMemory.
  statisticZones_ = CopyZoneTable(ZoneTable, ZoneCount);
  statisticAreas_.assign(static_cast<std::size_t>(ZoneCount) + 1, 0.0);
  for (int j = 0; j <= ZoneCount; ++j)
    statisticAreas_[static_cast<std::size_t>(j)] =
        abfrel_.RelativeArea[static_cast<std::size_t>(j)];
  int error = 0;
  statistic_ = std::make_unique<routstatistic>(
      error, *Log, Statistics, StatisticsCapacity, nullptr, 1, 1,
      std::span<ZoneRecord>(statisticZones_), std::span<const double>(statisticAreas_),
      section_.StatisticsCode, 5, section_.StatisticsFileName, DefaultOutputDirectory,
      OutputCodes(*this));
  if (error != 0)
    throw error;
  // Unit 0 titles the table in mm per subbasin, unit 1 in m3 per second; any other value is titled
  // as an unknown measure.
  const char *title = RoutingDischargeUnit == 0   ? "routed discharge [mm per subbasin] "
                      : RoutingDischargeUnit == 1 ? "routed discharge [ m3 per sec ] "
                                                  : "routed discharge (unknown measure)";
  statistic_->WriteHeader(title, ModuleName, Statistics, StatisticsCapacity);
}

void abflussmodellklasse::OpenObservedDischarge() {
  observed_.Open(section_.ObservedFileName, StartDate, *Log);
  if (!observed_.Opened()) {
    ObservedComparison = 0;
    return;
  }
  // Read step by step, so nothing may write it.
  NoteRunFile(Statistics, {section_.ObservedFileName, "observed discharge file of " + ModuleName,
                           FileUse::RunInput});
  // Columns the table does not hold compare nothing.
  for (int j = 1; j <= ZoneCount; ++j)
    if (section_.ObservedColumn[static_cast<std::size_t>(j)] > observed_.Columns())
      section_.ObservedColumn[static_cast<std::size_t>(j)] = 0;
}

// Comparison needs an opened file and at least one zone left with a column of 1 or more after the
// trimming.
bool abflussmodellklasse::ComparesObserved() const {
  if (!observed_.Opened())
    return false;
  for (int j = 1; j <= ZoneCount; ++j)
    if (section_.ObservedColumn[static_cast<std::size_t>(j)] >= 1)
      return true;
  return false;
}

void abflussmodellklasse::WriteState(StateFileProgress &file) {
  WriteStateOnce([&] {
    // The routing's section starts the state file.
    file.Started = FlowControl != 0;
    if (FlowControl != 0 && MPIRank == 0 && Initialized == 1)
      WriteStorage();
  });
}

void abflussmodellklasse::ReleaseMemory() {
  ReleaseOnce([this] {
    // Only a run that was set up closes the discharge table with the
    // goodness of fit (rank 0); the state written before leaves it set up.
    const bool setUp = FlowControl != 0 && MPIRank == 0 && Initialized == 1;
    FinishTracerGrids();
    if (statistic_) {
      if (setUp && observed_.Opened())
        statistic_->WriteGoodnessOfFit(fit_.linear, fit_.logarithmic);
      statistic_->ReleaseMemory();
      statistic_.reset();
    }
    observed_.Close();
    if (FlowControl != 0 && MPIRank == 0)
      FlushOutputs();
    // This releases the registry entry before the subbasins free their memory, and the borrowed
    // pointers are cleared so nothing reaches them after release.
    ReleasePrecOnLakes();
    for (int n = 1; n <= RoutingSubbasinCount(); ++n)
      RoutingSubbasin(n).ReleaseMemory();
    qg_ = nullptr;
    irrigationAmounts_ = nullptr;
    riverflow_ = nullptr;
  });
}

} // namespace tavro
