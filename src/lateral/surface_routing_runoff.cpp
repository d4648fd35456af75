// Surface routing: the runoff concentration per subbasin. The flow-time
// zones are built once (zone numbers as the soil-water module left them in
// "flow_times"); every sub-step adds the river cells' water and the
// interflow to exact sums; ConcentrateRunoff reduces them to rank 0, where
// the zones, the two linear storages and Qg live.
#include "lateral/surface_routing.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "kernel/written_file.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/state_file.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/zone_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

namespace tavro {
namespace {

// Appends text to the log file of rank 0; false when it cannot be opened.
bool AppendToRankZeroLog(DiagnosticsLog &log, const std::string &text, std::string &name) {
  // The name goes back to the caller, which names the file in its warning when the append fails.
  name = "modell_0.log";
  return AppendToReportLog(log, name, text);
}

} // namespace

void surfaceroutingclass::InitFlowTimeZones() {
  Log->Entry(Concat("looking for longest flow travel time", DiagnosticsLog::EndToken));
  // A negative zone count is taken as no subbasins at all.
  const int n = std::max(ZoneCount, 0);
  // Every subbasin starts with one flow-time zone; index 0 stands for no subbasin and gets none.
  MaxZone.assign(static_cast<std::size_t>(n) + 1, 1);
  MaxZone[0] = 0;
  const CellIteration cells(StripCellsOf(*this, Zone));
  if (FlowTimes != nullptr) {
    cells.ForEachOwnCell([&](long r, long c) {
      // Cells outside every subbasin give an index below 1 and are skipped; a flow time is
      // truncated to a whole zone number, so 3.7 counts as zone 3.
      const int k = ZoneIndexOf(*this, (*Zone)[r][c]);
      if (k >= 1)
        MaxZone[static_cast<std::size_t>(k)] =
            std::max(MaxZone[static_cast<std::size_t>(k)], static_cast<int>((*FlowTimes)[r][c]));
    });
    // Each process saw only its own rows; the maximum over all processes gives every process the
    // same zone counts, e.g. subbasin 2 with largest flow time 4 here and 6 elsewhere gets 6
    // everywhere.
    AllReduce(std::span<int>(MaxZone), Reduction::Max);
  }
  // Row 0 carries the water, rows 1..TracerCount one tracer each.
  const int rows = TracerCount + 1;
  ZonesQD = FlowTimeZones(rows, MaxZone);
  ZonesQI = FlowTimeZones(rows, MaxZone);
  AdditionsQD.assign(static_cast<std::size_t>(rows), ZoneAdditions(ZonesQD));
  AdditionsQI.assign(static_cast<std::size_t>(rows), ZoneAdditions(ZonesQI));
  std::string name;
  // Without flow times all water of a subbasin sits in its single zone 1, with share and value 1
  // in every row.
  if (FlowTimes == nullptr) {
    for (int row = 0; row < rows; ++row)
      for (int k = 1; k <= n; ++k)
        for (FlowTimeZones *zones : {&ZonesQD, &ZonesQI}) {
          zones->At(row, k, 1).rel = 1.0;
          zones->At(row, k, 1).zonenwert = 1.0;
        }
    if (MPIRank == 0 &&
        !AppendToRankZeroLog(
            *Log, "flow time distribution will not be calculated (no flow time grid provided)\n",
            name))
      Log->Entry(
          Concat("WARNING: log-file ", name, " could not be opened", DiagnosticsLog::EndToken));
    return;
  }
  // A progress line of one dot per row of the strip.
  Log->Entry(Concat(std::string(static_cast<std::size_t>(std::max(LastRow - FirstRow + 1, 0)), '.'),
                    DiagnosticsLog::EndToken));
  ZoneAdditions counts(ZonesQD);
  cells.ForEachOwnCell([&](long r, long c) {
    const int k = ZoneIndexOf(*this, (*Zone)[r][c]);
    const int z = static_cast<int>((*FlowTimes)[r][c]);
    // Cells outside a subbasin or with a negative flow time add nothing to the zone counts.
    if (k < 1 || z < 0)
      return;
    // A cell counts with its weight where the weight grid holds its row, else as 1.
    const double w = CellWeights != nullptr && CellWeights->HasRow(r) ? (*CellWeights)[r][c] : 1.0;
    counts.Add(k, z, w, 0.0, w);
  });
  MPIReduceExactZones(counts.All());
  counts.AddTo(ZonesQD);
  // After the broadcast every process holds rank 0's counts, which ShareZones relies on to stop
  // all processes alike.
  Broadcast(ZonesQD.All());
  // The interflow zones take the same counts as the direct-runoff zones.
  CopyZoneCounts(ZonesQD, ZonesQI, n, MaxZone);
  ShareZones(FlowTimes != nullptr
                 ? Declare().ReadsRegistrySlot(catalogue::kFlowTimes.Name)->FileName
                 : std::string("flow_times"));
  WeighZonesPerSubstep(ZonesQD, ZonesQI, SubstepCount, MPIRank);
}

void surfaceroutingclass::ShareZones(const std::string &flowFileName) {
  // Index k holds the code of subbasin k from the zone table; index 0 stays 0.
  std::vector<int> codes(static_cast<std::size_t>(ZoneCount) + 1, 0);
  for (int k = 1; k <= ZoneCount; ++k)
    codes[static_cast<std::size_t>(k)] =
        static_cast<int>((*ZoneTable)[static_cast<std::size_t>(k)].zonenwert);
  const ZoneShareOutcome outcome =
      ShareSubbasinZones(ZonesQD, ZonesQI, codes, "Flow time distribution:\n", flowFileName);
  std::string name;
  if (MPIRank == 0 && !AppendToRankZeroLog(*Log, outcome.Report, name))
    Log->Entry(Concat("WARNING:warning: error opening log-file ", name, DiagnosticsLog::EndToken));
  // Every process holds the same counts, so every process stops alike.
  if (outcome.Failure != 0)
    ThrowFatal(*Log, outcome.Failure, outcome.Message);
}

void surfaceroutingclass::BeginTimeStep(long hour, long day, long month, long year) {
  // The base step runs even when the module is off.
  teilmodellklasse::ComputeTimeStep(hour, day, month, year);
  if (!IsOn())
    return;
  // The wiring is checked every step, before statistics or zones are touched.
  CheckWiring();
  for (auto &table : tables_)
    if (table)
      (*table)->ResetStep();
  for (int t = 1; t <= TracerCount; ++t)
    if (zonalstatistic *table = TracerTable(t))
      table->ResetStep();
  // The zones move once per step, before the sub-steps book into the additions.
  ZonesQD.Move();
  ZonesQI.Move();
}

// Zone 1 of one component through its linear storage (rank 0): the new
// outflow of water, and the tracer rows as flow-weighted concentrations.
double surfaceroutingclass::ConcentrateComponent(FlowTimeZones &zones, SubbasinRunoffArrays &inflow,
                                                 SubbasinRunoffArrays &outflow,
                                                 double storageMinutes, int k) {
  const auto at = static_cast<std::size_t>(k);
  // Zone 1 of row 0 gives the water entering the storage; rows 1.. give the tracers' values.
  const double in = ZoneOutflow(zones.At(0, k, 1));
  inflow.Components[0][at] = in;
  for (int r = 1; r <= TracerCount; ++r)
    inflow.Components[static_cast<std::size_t>(r)][at] = ZoneOutflow(zones.At(r, k, 1));
  // Recession factor of the storage: with TimeStep 60 and storage 60 it is e^-1, about 0.37; a
  // larger storage gives a larger factor.
  const double a = std::exp(-TimeStep / storageMinutes);
  const double old = outflow.Components[0][at];
  const double next = LinearStorageOutflow(in, old, a);
  // The tracers are mixed before row 0 is overwritten, because they need the old outflow.
  for (int r = 1; r <= TracerCount; ++r) {
    const auto row = static_cast<std::size_t>(r);
    double &c = outflow.Components[row][at];
    // New inflow weighs with 1-a, old outflow with a: in 2 at 10, old 1 at 4 and a 0.5 give a
    // numerator of 12, divided by the new outflow; no positive outflow gives 0 instead of a
    // division.
    c = next > 0.0 ? (in * inflow.Components[row][at] * (1.0 - a) + old * c * a) / next : 0.0;
  }
  outflow.Components[0][at] = next;
  return next;
}

void surfaceroutingclass::ConcentrateRunoff(long, long, long, long) {
  if (!IsOn())
    return;
  // Qg exists only between InitTracerGrids and FinishTracerGrids.
  if (!qgCreated_)
    ThrowFatal(*Log, NotInitializedExitCode,
               "Qg (surface routing) not initialized (may be, tracer module not linked? -> "
               "programmers error!)");
  // The additions of both components and all rows are laid end to end so that one collective
  // reduction carries them all.
  reductionBatch_.clear();
  for (std::vector<ZoneAdditions> *list : {&AdditionsQD, &AdditionsQI})
    for (ZoneAdditions &a : *list) {
      const std::span<ExactZoneSums> sums = a.All();
      reductionBatch_.insert(reductionBatch_.end(), sums.begin(), sums.end());
    }
  MPIReduceExactZones(reductionBatch_);
  if (MPIRank == 0) {
    // The reduced sums are handed back in the order they were laid out: direct runoff first, then
    // interflow, row by row.
    auto next = reductionBatch_.begin();
    for (std::vector<ZoneAdditions> *list : {&AdditionsQD, &AdditionsQI})
      for (ZoneAdditions &a : *list) {
        const std::span<ExactZoneSums> sums = a.All();
        std::copy(next, next + static_cast<std::ptrdiff_t>(sums.size()), sums.begin());
        next += static_cast<std::ptrdiff_t>(sums.size());
      }
    // Only rank 0 holds the reduced sums, so only there the zones grow and Qg is computed.
    for (int row = 0; row <= TracerCount; ++row) {
      AdditionsQD[static_cast<std::size_t>(row)].AddTo(ZonesQD, row);
      AdditionsQI[static_cast<std::size_t>(row)].AddTo(ZonesQI, row);
    }
    auto record = [&](int which, int k, double value) {
      if (ModuleStatistic *table = Table(which))
        (*table)->AddValue(0, 0, k, value, (*ZoneTable)[static_cast<std::size_t>(k)].rel);
    };
    // Tables 0 to 3 take direct runoff, interflow, base flow and Qg per subbasin, each value
    // weighted with the subbasin's share from the zone table.
    for (int k = 1; k <= ZoneCount; ++k) {
      const auto at = static_cast<std::size_t>(k);
      const double qd = ConcentrateComponent(ZonesQD, QDInflow, QDd, kelsqd_->Values[at], k);
      record(0, k, qd);
      const double qi = ConcentrateComponent(ZonesQI, QIInflow, QIi, kelsqi_->Values[at], k);
      record(1, k, qi);
      const double qb = qbb_->Components[0][at];
      // Qg adds the base flow taken from QBb to the two concentrated components.
      qg_.Components[0][at] = qd + qi + qb;
      record(2, k, qb);
      record(3, k, qg_.Components[0][at]);
    }
  }
  // Every process clears its additions, whose content now lies in the zones of rank 0, so the next
  // step books from zero.
  for (std::vector<ZoneAdditions> *list : {&AdditionsQD, &AdditionsQI})
    for (ZoneAdditions &a : *list)
      a.Clear();
  const std::int64_t y = ActualYear, mo = ActualMonth, d = ActualDay, h = ActualHour;
  // Table 4 is closed apart, with a last argument of 1 instead of 0.
  for (const int which : {0, 1, 3, 2})
    if (ModuleStatistic *table = Table(which))
      (*table)->EndOfStep(y, mo, d, h, 0);
  if (ModuleStatistic *table = Table(4))
    (*table)->EndOfStep(y, mo, d, h, 1);
  for (int r = 1; r <= TracerCount; ++r) {
    const auto row = static_cast<std::size_t>(r);
    if (MPIRank == 0)
      for (int k = 1; k <= ZoneCount; ++k) {
        const auto at = static_cast<std::size_t>(k);
        // g is the base flow, hi the interflow storage's outflow and i the direct-runoff storage's
        // outflow.
        const double g = qbb_->Components[0][at], hi = QIi.Components[0][at],
                     i = QDd.Components[0][at];
        const double sum = g + hi + i;
        // Qg's concentration is the flow-weighted mean of the three: flows 1, 1 and 2 at 2, 4 and
        // 10 give 26/4 = 6.5; no flow gives 0.
        qg_.Components[row][at] =
            sum > 0.0 ? (g * qbb_->Components[row][at] + hi * QIi.Components[row][at] +
                         i * QDd.Components[row][at]) /
                            sum
                      : 0.0;
        if (zonalstatistic *table = TracerTable(r))
          table->AddValue(0, 0, k, qg_.Components[row][at], 1.0);
      }
    // Only rank 0 holds the step's runoff: the records are not combined.
    if (zonalstatistic *table = TracerTable(r))
      table->EndOfStep(y, mo, d, h, 0);
    // Called on every process, outside the rank 0 block.
    WriteTracerGrids(r);
  }
  // The velocity and flux stacks go to their outputs once per step, after the runoff.
  WriteStackOutput(VelocityIndex);
  WriteStackOutput(FluxIndex);
}

void surfaceroutingclass::FlushStatistics() {
  if (!IsOn())
    return;
  // The buffered rows of the module's tables and of the tracer tables are written out.
  for (auto &table : tables_)
    if (table)
      (*table)->FlushBuffer();
  for (int t = 1; t <= TracerCount; ++t)
    if (zonalstatistic *table = TracerTable(t))
      table->FlushBuffer();
}

void surfaceroutingclass::InitTracerGrids(int &error, int tracerCount,
                                          OneBasedArray<TracerInfo> *info,
                                          StatisticsRegistry *registry, int capacity) {
  // An inactive module reports success.
  error = 0;
  if (!IsOn())
    return;
  // The base sets TracerCount, which the zones' row count needs, so it runs first; its error
  // leaves as a thrown int.
  teilmodellklasse::InitTracerGrids(error, tracerCount, info, registry, capacity);
  if (error != 0)
    throw error;
  InitFlowTimeZones();
  SetUpTracers();
  // One entry per subbasin, none when the zone count is negative.
  for (SubbasinRunoffArrays *arrays : {&qg_, &QDInflow, &QDd, &QIInflow, &QIi})
    arrays->Resize(std::max(ZoneCount, 0));
  // Only from here on may GetQg and ConcentrateRunoff use Qg.
  qgCreated_ = true;
}

void surfaceroutingclass::ReadState(const StateSource & /*state*/) {
  // Only grid read parameter 1 restores the state; otherwise nothing is read.
  if (!IsOn() || GridReadParameter != 1)
    return;
  // Each process reads its own section; all stop together before the
  // collective reading of the per-cell state.
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] { ReadStorage(); }));
  // Collective: every process takes its own cells of the three flow stacks.
  ReadFlowState();
}

zonalstatistic *surfaceroutingclass::TracerTable(int tracer) const {
  // Tracer numbers outside 1..the count of tracer records have no table.
  if (tracer < 1 || static_cast<std::size_t>(tracer) > TracerRecords.Count())
    return nullptr;
  return TracerRecords[static_cast<std::size_t>(tracer)].Statistics.get();
}

void surfaceroutingclass::FinishTracerGrids() {
  // The reverse of InitTracerGrids: the tracers first, the base last.
  ReleaseTracers();
  for (SubbasinRunoffArrays *arrays : {&qg_, &QDInflow, &QDd, &QIInflow, &QIi})
    arrays->Resize(0);
  // A later ConcentrateRunoff stops with exit code 57 instead of working on emptied arrays.
  qgCreated_ = false;
  teilmodellklasse::FinishTracerGrids();
}

} // namespace tavro
