// Soil-water module: the runoff concentration per subbasin. The flow-time
// zones are built once from "flow_times"; every sub-step adds the runoff of
// the own cells to exact sums; ConcentrateRunoff reduces the step's sums to
// rank 0 in one batched call, where the zones, the linear storages and the
// subbasin runoff arrays live, and ends the step of the statistics tables.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/written_file.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/non_finite_water.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/thread_partials.h"
#include "raster/parallel/zone_reduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

namespace tavro {
namespace {

// Appends text to "modell_<rank>.log"; false when the file cannot be opened.
bool AppendToProcessLog(DiagnosticsLog &log, int rank, const std::string &text, std::string &name) {
  // The file name goes back through name even when the append fails, so the caller's warning can
  // quote it. The 32 characters hold the prefix, any int rank and ".log".
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "modell_%d.log", rank);
  name = buffer.data();
  return AppendToReportLog(log, name, text);
}

// Sends the whole zone table, every tracer row included, in one Broadcast call.
void BroadcastZones(FlowTimeZones &zones) { Broadcast(zones.All()); }

} // namespace

// No glacier grid, or a row this process does not hold, counts as unglacierized. The value is
// clamped into [0, 1]: 1.3 gives 1.0 and -0.2 gives 0.0. A cell at 1.0 is then handled wholly as
// glacier by the solver and the runoff sums.
double unsatzonmodellklasse::GlacierFraction(long row, long column) const {
  const Grid *glacier = Links.Glacier;
  if (glacier == nullptr || !glacier->HasRow(row))
    return 0.0;
  return std::clamp((*glacier)[row][column], 0.0, 1.0);
}

// No weight grid, or a row this process does not hold, gives every cell the weight 1.0.
double unsatzonmodellklasse::CellWeight(long row, long column) const {
  const Grid *weights = CellWeights;
  return weights != nullptr && weights->HasRow(row) ? (*weights)[row][column] : 1.0;
}

// Gives nullptr for an index past the tables and for a table never created, such as GWIN or GWEX
// without groundwater coupling. Every caller checks for it.
ModuleStatistic *unsatzonmodellklasse::Table(SoilStatistic which) const {
  const auto at = static_cast<std::size_t>(which);
  return at < StatisticsTables.size() ? StatisticsTables[at].get() : nullptr;
}

// --- Set-up ---------------------------------------------------------------------

void unsatzonmodellklasse::InitFlowTimeZones() {
  Log->Entry(Concat("looking for longest flow travel time", DiagnosticsLog::EndToken));
  const int n = ZoneCount;
  // One-based per subbasin; entry 0 stays unused. The 0 start is raised by the cells below or set
  // to 1 when there is no flow grid.
  MaxZone.assign(static_cast<std::size_t>(n) + 1, 0);
  ModuleContract contract = Declare();
  const GridEntry *flowEntry =
      contract.ReadsRegistrySlot(catalogue::kFlowTimes.Name, DataContract::Need::Optional);
  Grid *flow = flowEntry != nullptr ? flowEntry->Data : nullptr;
  const CellIteration cells(StripCellsOf(*this, Links.Subbasins));
  if (flow == nullptr) {
    std::fill(MaxZone.begin() + 1, MaxZone.end(), 1);
  } else {
    long noData = 0;
    // The grid that surface routing reads holds zone numbers from here on.
    contract.DeclaresRewrite(catalogue::kFlowTimes);
    // Cells whose subbasin maps to no zone index (k < 1) add to nothing, here and in every later
    // pass.
    cells.ForEachOwnCell([&](long r, long c) {
      const int k = ZoneIndexOf(*this, (*Links.Subbasins)[r][c]);
      if (k < 1)
        return;
      double &time = (*flow)[r][c];
      // The no-data cells are counted before FlowTimeZone overwrites the flow time with its zone
      // number in place.
      if (time == NoData)
        ++noData;
      time = FlowTimeZone(time, TimeStep);
      MaxZone[static_cast<std::size_t>(k)] =
          std::max(MaxZone[static_cast<std::size_t>(k)], static_cast<int>(time));
    });
    // Taking the maximum over all processes gives every process the same zone count per subbasin.
    // This holds even for subbasins with no cell in its own strip.
    AllReduce(std::span<int>(MaxZone), Reduction::Max);
    // Summed over all processes, so rank 0 and the others log the same total.
    noData = AllReduce(noData, Reduction::Sum);
    if (noData > 0)
      Log->Entry(Concat("WARNING: ", noData, " valid cells of ", flowEntry->FileName,
                        " hold no flow time; their runoff leaves with the step (flow-time zone 1)",
                        DiagnosticsLog::EndToken));
  }
  // With surface routing active every cell adds its runoff to zone 1 (surface
  // routing delays the water itself): one zone per subbasin, whose weight is
  // what the cells add in the step. Zones spread over the flow times would
  // hold weights of cells that never add there and dilute the first steps.
  const bool oneZone = flow == nullptr || SurfaceRoutingActive != 0;
  // The flow grid has already been rewritten to zone numbers, but with surface routing every
  // subbasin still keeps a single zone.
  if (oneZone)
    std::fill(MaxZone.begin() + 1, MaxZone.end(), 1);
  // Row 0 holds the water, the row ConcentrateSubbasins reads. Each tracer adds one row after it.
  const int rows = TracerCount + 1;
  ZonesQD = FlowTimeZones(rows, MaxZone);
  ZonesQI = FlowTimeZones(rows, MaxZone);
  AdditionsQD = ZoneAdditions(ZonesQD);
  AdditionsQI = ZoneAdditions(ZonesQI);
  // One exact sum set per subbasin, indexed 1..n, collecting the step's baseflow until
  // ConcentrateRunoff.
  BaseflowSums.assign(static_cast<std::size_t>(n) + 1, ExactZoneSums{});
  if (oneZone) {
    // With one zone per subbasin, zone 1 takes the whole weight in every row of both tables.
    // Without this, its outflow would have no share to scale by.
    for (int row = 0; row < rows; ++row)
      for (int k = 1; k <= n; ++k)
        for (FlowTimeZones *zones : {&ZonesQD, &ZonesQI}) {
          zones->At(row, k, 1).rel = 1.0;
          zones->At(row, k, 1).zonenwert = 1.0;
        }
    std::string name;
    // Only rank 0 writes the process log. A failed open is reported under the name
    // AppendToProcessLog built.
    if (flow == nullptr && MPIRank == 0 &&
        !AppendToProcessLog(*Log, 0,
                            "flow time distribution will not be calculated since no flow time "
                            "grid was provided\n",
                            name))
      Log->Entry(
          Concat("WARNING: log file ", name, " could not be opened", DiagnosticsLog::EndToken));
    // The counting, sharing and per-sub-step weighting below are skipped: one zone needs none of
    // them.
    return;
  }
  // The cell weights of every zone, summed exactly over all processes.
  Log->Entry(Concat(std::string(static_cast<std::size_t>(LastRow - FirstRow + 1), '.'),
                    DiagnosticsLog::EndToken));
  // Built on the shape of ZonesQD. Each cell adds its weight as share and as weighted area but no
  // runoff, so the sums count only how much of each subbasin lies in each zone.
  ZoneAdditions counts(ZonesQD);
  cells.ForEachOwnCell([&](long r, long c) {
    const int k = ZoneIndexOf(*this, (*Links.Subbasins)[r][c]);
    if (k < 1)
      return;
    const double w = CellWeight(r, c);
    counts.Add(k, static_cast<int>((*flow)[r][c]), w, 0.0, w);
  });
  // Exact sums make the result independent of how the cells are split over processes. AddTo and
  // Broadcast then give every process the same counts.
  MPIReduceExactZones(counts.All());
  counts.AddTo(ZonesQD);
  BroadcastZones(ZonesQD);
  // The interflow zones use the same cells and flow times, so their counts are copied rather than
  // counted again.
  CopyZoneCounts(ZonesQD, ZonesQI, n, MaxZone);
  ShareFlowTimeZones(flowEntry->FileName);
  // Must come after the counts are shared, since it turns them into the weights each sub-step
  // applies.
  WeighZonesPerSubstep(ZonesQD, ZonesQI, SubstepCount, MPIRank);
}

void unsatzonmodellklasse::ShareFlowTimeZones(const std::string &flowFileName) {
  // Index k holds the integer code of subbasin k taken from its zonenwert; entry 0 stays 0.
  std::vector<int> codes(static_cast<std::size_t>(ZoneCount) + 1, 0);
  for (int k = 1; k <= ZoneCount; ++k)
    codes[static_cast<std::size_t>(k)] =
        static_cast<int>(subbasinTable_[static_cast<std::size_t>(k)].zonenwert);
  // The outcome carries the report text for the log, a failure code and its message.
  const ZoneShareOutcome outcome =
      ShareSubbasinZones(ZonesQD, ZonesQI, codes, "flow time distribution:\n", flowFileName);
  std::string name;
  if (MPIRank == 0 && !AppendToProcessLog(*Log, 0, outcome.Report, name))
    Log->Entry(Concat("WARNING: error opening log-file ", name, DiagnosticsLog::EndToken));
  // Every process holds the same counts, so every process stops alike.
  if (outcome.Failure != 0)
    ThrowFatal(*Log, outcome.Failure, outcome.Message);
}

void unsatzonmodellklasse::CreateRunoffArrays() {
  // A negative ZoneCount gives empty arrays rather than a negative size.
  const int subbasins = ZoneCount > 0 ? ZoneCount : 0;
  for (SubbasinRunoffArrays *arrays : {&qg_, &qd_, &qi_, &qbb_, &QDd, &QIi})
    arrays->Resize(subbasins);
  // AddStepRunoffToZones, StopIfNotFinite and ConcentrateRunoff test this flag before touching the
  // arrays and zones.
  exchangeArraysCreated_ = true;
}

void unsatzonmodellklasse::CheckGlacierRunoffSource() {
  // True only when a snow outflow grid is registered. ConcentrateSubbasins then adds to the
  // glacier runoff already held in Qg instead of replacing it.
  SnowWritesGlacierRunoff = Declare().ReadsIfPresent(catalogue::kSnowOutflow) != nullptr;
  const bool glaciers = std::any_of(GlacierTable.begin(), GlacierTable.end(),
                                    [](const GlacierRecord &r) { return r.HasGlacier; });
  if (glaciers && !SnowWritesGlacierRunoff)
    Log->Entry(Concat("WARNING: subbasins with glacier cells, but no snow module writes their "
                      "glacier runoff: ",
                      ModuleName, " sets Qg of these subbasins to its own runoff every step",
                      DiagnosticsLog::EndToken));
}

void unsatzonmodellklasse::ComputeInitialRunoff() {
  const int n = ZoneCount;
  const SubbasinParameters &p = Config.Subbasins;
  Grid &baseflow = Grids.Baseflow.Values;
  std::vector<ExactZoneSums> sums(static_cast<std::size_t>(n) + 1);
  CellIteration(StripCellsOf(*this, Links.Subbasins)).ForEachOwnCell([&](long r, long c) {
    const int k = ZoneIndexOf(*this, (*Links.Subbasins)[r][c]);
    if (k < 1)
      return;
    const auto at = static_cast<std::size_t>(k);
    // Without coupling, the initial baseflow is MaxBaseflow * exp(distance * InvKelsqlat). For
    // example, 0.5 * exp(2 * -0.5) = 0.184. With coupling, the baseflow grid is used as it stands.
    if (GroundwaterCoupling == 0)
      baseflow[r][c] =
          p.MaxBaseflow[at] * std::exp(Grids.GroundwaterDistance.Values[r][c] * p.InvKelsqlat[at]);
    const double w = CellWeight(r, c);
    // sx is the weighted baseflow sum, RelCellSum the weight sum and n the cell count of the
    // subbasin.
    sums[at].sx.Add(baseflow[r][c] * w);
    sums[at].n.Add(1.0);
    sums[at].RelCellSum.Add(w);
  });
  // Exact sums of all processes: the same means for any process count, and
  // a subbasin that has no cell on some process still gets its mean.
  MPIReduceExactZones(sums);
  OneBasedArray<double> &qg = qg_.Components[0];
  // Example: cells with baseflow 1 and 3 and weights 1 and 0.5 give 2.5 / 1.5 = 1.667. A subbasin
  // of zero weight gets 0.
  if (MPIRank == 0)
    for (int k = 1; k <= n; ++k) {
      const ExactZoneSums &s = sums[static_cast<std::size_t>(k)];
      const double weight = s.RelCellSum.ToDouble();
      qg[static_cast<std::size_t>(k)] = weight > 0.0 ? s.sx.ToDouble() / weight : 0.0;
    }
  // All n + 1 entries, index 0 included, so every process starts from rank 0's Qg.
  Broadcast(std::span<double>(qg.Data(), static_cast<std::size_t>(n) + 1));
}

// --- Every sub-step ----------------------------------------------------------------

// What the threads of AddStepRunoffToZones add, each into its own copy; every
// sum is exact, so the merged copies give the bits of one pass over the cells.
struct unsatzonmodellklasse::RunoffBook {
  // The unweighted sum of the five outflow grids, used only by StopIfNotFinite to spot a
  // non-finite value.
  ExactSum water;
  RunoffRowSums runoff;
  // Index t - 1 holds tracer t, since SoilTracers counts from 1.
  std::vector<RunoffRowSums> tracers; // tracer t at t - 1
  // Per-thread partials of the GWIN and GWEX tables, set up only when those tables exist.
  zonalstatistic::Partial gwin;
  zonalstatistic::Partial gwex;
};

double unsatzonmodellklasse::AddStepRunoffToZones() {
  // The zones exist once the module is linked after construction.
  if (!exchangeArraysCreated_)
    return 0.0;
  // With surface routing, every cell adds to zone 1, matching the single zone InitFlowTimeZones
  // built.
  const Grid *flow = SurfaceRoutingActive == 0 ? Links.FlowTimes : nullptr;
  const double d = static_cast<double>(SubstepCount);
  const Grid &direct = Grids.DirectFlow.Values;
  const Grid &inter = Grids.Interflow.Values;
  const bool coupled = GroundwaterCoupling != 0;
  // With coupling, the river exfiltration takes the place of the baseflow in the sums and in the
  // water check.
  const Grid &baseflow = coupled ? Grids.RiverExfiltration.Values : Grids.Baseflow.Values;
  // The river exchange of the coupled groundwater module, per step.
  ModuleStatistic *gwin = coupled ? Table(SoilStatistic::GWIN) : nullptr;
  ModuleStatistic *gwex = coupled ? Table(SoilStatistic::GWEX) : nullptr;
  // The empty book is the template copied once per thread, so each thread's sums start at zero
  // with the right sizes.
  RunoffBook empty;
  empty.runoff = {ZoneAdditions(ZonesQD), ZoneAdditions(ZonesQI),
                  std::vector<ExactZoneSums>(BaseflowSums.size())};
  empty.tracers.assign(static_cast<std::size_t>(std::max(TracerCount, 0)),
                       {ZoneAdditions(ZonesQD), ZoneAdditions(ZonesQI),
                        std::vector<ExactZoneSums>(static_cast<std::size_t>(ZoneCount) + 1)});
  if (gwin != nullptr)
    empty.gwin = (*gwin)->NewPartial();
  if (gwex != nullptr)
    empty.gwex = (*gwex)->NewPartial();
  ThreadPartials<RunoffBook> books(empty);
  CellIteration(StripCellsOf(*this, Links.Subbasins)).ForEachOwnCellOnThreads([&](long r, long c) {
    const int k = ZoneIndexOf(*this, (*Links.Subbasins)[r][c]);
    if (k < 1)
      return;
    RunoffBook &book = books.Mine();
    book.water.Add(direct[r][c] + inter[r][c] + baseflow[r][c] + Grids.SB1.Values[r][c] +
                   Grids.SB2.Values[r][c]);
    // The glacier share enters the river tables with its weight but the value 0.0.
    const auto addRiver = [&](double weight, bool glacierShare) {
      if (gwin != nullptr)
        (*gwin)->AddValueTo(book.gwin, r, c, k,
                            glacierShare ? 0.0 : d * Grids.RiverInfiltration.Values[r][c], weight);
      if (gwex != nullptr)
        (*gwex)->AddValueTo(book.gwex, r, c, k,
                            glacierShare ? 0.0 : d * Grids.RiverExfiltration.Values[r][c], weight);
    };
    const double g = GlacierFraction(r, c);
    const double a = CellWeight(r, c);
    // Since InitFlowTimeZones, the flow grid holds a zone number, not a time.
    const int z = flow != nullptr ? static_cast<int>((*flow)[r][c]) : 1;
    ExactZoneSums &base = book.runoff.baseflow[static_cast<std::size_t>(k)];
    // The cell weight is split by glacier fraction. For g = 0.25, the free part adds a * direct *
    // 0.75 * d with weight a * 0.75. The glacier part adds weight a * 0.25 with no runoff. The
    // weights always total a per cell, and a fully glacierized cell adds weight only.
    if (g < 1.0) {
      const double w = 1.0 - g;
      book.runoff.qd.Add(k, z, w, a * direct[r][c] * w * d, a * w);
      book.runoff.qi.Add(k, z, w, a * inter[r][c] * w * d, a * w);
      base.n.Add(w);
      base.sx.Add(d * baseflow[r][c] * a * w);
      base.RelCellSum.Add(a * w);
      addRiver(w, false);
      AddCellTracersToZones(r, c, k, z, a, w, book.tracers);
    }
    if (g > 0.0) {
      // The glacierized share carries weight but no runoff.
      book.runoff.qd.Add(k, z, g, 0.0, a * g);
      book.runoff.qi.Add(k, z, g, 0.0, a * g);
      base.n.Add(g);
      base.RelCellSum.Add(a * g);
      addRiver(g, true);
    }
  });
  ExactSum water;
  // The copies are merged one after another. The sums are exact, so the order of the threads does
  // not change the bits.
  books.ForEach([&](RunoffBook &book) {
    water.Add(book.water);
    AdditionsQD.Merge(book.runoff.qd);
    AdditionsQI.Merge(book.runoff.qi);
    AddExactZones(BaseflowSums, book.runoff.baseflow);
    for (int t = 1; t <= TracerCount; ++t) {
      SoilTracerGrids &s = SoilTracers[static_cast<std::size_t>(t)];
      const RunoffRowSums &part = book.tracers[static_cast<std::size_t>(t - 1)];
      s.additionsQD.Merge(part.qd);
      s.additionsQI.Merge(part.qi);
      AddExactZones(s.baseflowSums, part.baseflow);
    }
    if (gwin != nullptr)
      (*gwin)->Merge(book.gwin);
    if (gwex != nullptr)
      (*gwex)->Merge(book.gwex);
  });
  return water.ToDouble();
}

void unsatzonmodellklasse::StopIfNotFinite(double stepWater) const {
  if (!exchangeArraysCreated_)
    return;
  const SoilWaterGrids &g = Grids;
  const bool coupled = GroundwaterCoupling != 0;
  std::vector<WaterGrid> grids;
  for (const SoilGrid *grid :
       {&g.DirectFlow, &g.Interflow, coupled ? &g.RiverExfiltration : &g.Baseflow, &g.SB1, &g.SB2})
    grids.push_back({(*Registry)[grid->Index].Identifier, &grid->Values});
  StopIfWaterNotFinite(*this, CellIteration(StripCellsOf(*this, Links.Subbasins)), stepWater,
                       grids);
}

// --- After the sub-steps --------------------------------------------------------

void unsatzonmodellklasse::ConcentrateRunoff(long, long, long, long) {
  // Returns before any collective call, so this must be equal on all processes.
  if (FlowControl == 0)
    return;
  // Every process stops alike, before the first collective call.
  if (!exchangeArraysCreated_)
    ThrowFatal(*Log, NotInitializedExitCode,
               Concat("Qg[", 1,
                      "] not initialized (may be, tracer module not linked? -> programmers "
                      "error!)"));
  // One batched exact reduction of the step's additions to rank 0.
  const std::span<ExactZoneSums> qd = AdditionsQD.All();
  const std::span<ExactZoneSums> qi = AdditionsQI.All();
  reductionBatch_.clear();
  reductionBatch_.insert(reductionBatch_.end(), qd.begin(), qd.end());
  reductionBatch_.insert(reductionBatch_.end(), qi.begin(), qi.end());
  reductionBatch_.insert(reductionBatch_.end(), BaseflowSums.begin(), BaseflowSums.end());
  const std::size_t waterSums = reductionBatch_.size();
  AppendTracerSums(reductionBatch_);
  MPIReduceExactZones(reductionBatch_);
  // Only rank 0 receives the reduced sums, so the zones, storages and runoff arrays advance there
  // alone.
  if (MPIRank == 0) {
    auto next = reductionBatch_.begin();
    std::copy(next, next + static_cast<std::ptrdiff_t>(qd.size()), qd.begin());
    next += static_cast<std::ptrdiff_t>(qd.size());
    std::copy(next, next + static_cast<std::ptrdiff_t>(qi.size()), qi.begin());
    next += static_cast<std::ptrdiff_t>(qi.size());
    std::copy(next, next + static_cast<std::ptrdiff_t>(BaseflowSums.size()), BaseflowSums.begin());
    TakeTracerSums(std::span<const ExactZoneSums>(reductionBatch_).subspan(waterSums));
    AdditionsQD.AddTo(ZonesQD);
    AdditionsQI.AddTo(ZonesQI);
    ConcentrateSubbasins();
  }
  // Every process clears its own additions so the next step starts from zero. On other ranks these
  // have already gone into the reduction.
  AdditionsQD.Clear();
  AdditionsQI.Clear();
  for (ExactZoneSums &sum : BaseflowSums)
    sum.Clear();
  // Runs after ConcentrateSubbasins has added the subbasin values, so the step's tables are
  // complete when closed.
  EndStatisticsStep();
  WriteStepOutputs();
  EndTracerStep();
}

void unsatzonmodellklasse::ConcentrateSubbasins() {
  const SubbasinParameters &p = Config.Subbasins;
  const bool surface = SurfaceRoutingActive != 0;
  // Each value is weighted by the subbasin's rel.
  auto add = [&](SoilStatistic which, int k, double value) {
    if (ModuleStatistic *table = Table(which))
      (*table)->AddValue(0, 0, k, value, subbasinTable_[static_cast<std::size_t>(k)].rel);
  };
  RunoffBalance.resize(static_cast<std::size_t>(ZoneCount) + 1);
  for (int k = 1; k <= ZoneCount; ++k) {
    const auto at = static_cast<std::size_t>(k);
    // The storage factor depends on the time step, the subbasin's storage constant and whether
    // surface routing is active.
    const double ad = StorageFactor(TimeStep, p.kelsqd[at], surface);
    const double ai = StorageFactor(TimeStep, p.kelsqi[at], surface);
    SubbasinRunoffBalance &balance = RunoffBalance[at];
    balance.storageBefore = LinearStorageContent(QDd.Components[0][at], ad) +
                            LinearStorageContent(QIi.Components[0][at], ai);
    // Captures the outflows before their update, so the tracer rows use the same prior storage as
    // the water.
    TracerRowInputs tracerInputs{QDd.Components[0][at], QIi.Components[0][at], ad, ai};
    // Zone 1 of row 0 holds the outflow of water due this step.
    const double qd = ZoneOutflow(ZonesQD.At(0, k, 1));
    qd_.Components[0][at] = qd;
    double &qdd = QDd.Components[0][at];
    // The outflow updates in place and becomes the prior outflow of the next step.
    qdd = LinearStorageOutflow(qd, qdd, ad);
    add(SoilStatistic::QD, k, qdd);
    const ExactZoneSums &base = BaseflowSums[at];
    // The weighted mean of the step's baseflow sums from all processes.
    const double qb = MeanBaseflow(base.sx.ToDouble(), base.RelCellSum.ToDouble());
    qbb_.Components[0][at] = qb;
    add(SoilStatistic::QB, k, qb);
    const double qi = ZoneOutflow(ZonesQI.At(0, k, 1));
    qi_.Components[0][at] = qi;
    double &qii = QIi.Components[0][at];
    qii = LinearStorageOutflow(qi, qii, ai);
    balance.inflow = qd + qi + qb;
    balance.outflow = qdd + qii + qb;
    balance.storageAfter = LinearStorageContent(qdd, ad) + LinearStorageContent(qii, ai);
    add(SoilStatistic::QI, k, qii);
    double &qg = qg_.Components[0][at];
    // Only the snow module's glacier runoff of the step is added to.
    const bool glacier =
        SnowWritesGlacierRunoff && at <= GlacierTable.Count() && GlacierTable[at].HasGlacier;
    // Example: snow wrote Qg = 2.0, with qdd 1.0, qii 0.5 and qb 0.3. This gives 3.8, or 1.8 where
    // there is no glacier or no snow module.
    qg = (glacier ? qg : 0.0) + qdd + qii + qb;
    add(SoilStatistic::Qg, k, qg);
    ConcentrateTracerRows(k, tracerInputs);
  }
}

void unsatzonmodellklasse::EndStatisticsStep() {
  const std::int64_t y = ActualYear;
  const std::int64_t mo = ActualMonth;
  const std::int64_t d = ActualDay;
  const std::int64_t h = ActualHour;
  // A table that was never created is skipped.
  auto end = [&](ModuleStatistic *table, int reduce) {
    if (table != nullptr)
      (*table)->EndOfStep(y, mo, d, h, reduce);
  };
  using S = SoilStatistic;
  for (const S which : {S::GWSTAND, S::GWN, S::INFILT, S::MACRO})
    end(Table(which), 1);
  end(SubstepsTable.get(), 1);
  end(Table(S::SB_1), 1);
  end(Table(S::SB_2), 1);
  end(GlacierResizeTable.get(), 1);
  end(Table(S::ROOT), 1);
  end(Table(S::INFEX), 1);
  // QD, QI and QB, filled by rank 0 alone in ConcentrateSubbasins, pass 0 as reduce. The per-cell
  // tables pass 1.
  for (const S which : {S::QD, S::QI, S::QB})
    end(Table(which), 0);
  end(Table(S::GWIN), 1);
  end(Table(S::GWEX), 1);
  // Qg is also filled only on rank 0 and passes 0 like QD, QI and QB.
  end(Table(S::Qg), 0);
  end(Table(S::QDRAIN), 1);
  end(Table(S::POND), 1);
  // The thaw-depth table ends its step only when heat transfer is active with a method above 0.
  if (Config.Heat.HeatTransferActive > 0 && Config.Heat.HeatTransferMethod > 0)
    end(ThawDepthTable.get(), 1);
}

} // namespace tavro
