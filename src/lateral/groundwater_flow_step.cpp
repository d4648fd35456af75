// Groundwater module: one sub-step (leakage, start of the sub-step,
// transmissivities, the red-black solve of every layer, Darcy fluxes,
// baseflow, balance and tracer transport) and its cell loops.
#include "lateral/groundwater_flow.h"

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/progress_line.h"
#include "lateral/groundwater/cell_update.h"
#include "lateral/groundwater/flow_balance.h"
#include "lateral/groundwater/leakage.h"
#include "lateral/groundwater/transmissivity.h"
#include "lateral/groundwater_names.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/non_finite_water.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/mpi_regions.h"
#include "raster/parallel/strip_exchange.h"
#include "raster/parallel/thread_partials.h"
#include "raster/parallel/zone_reduction.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro {

using namespace groundwater;

// A row the zone grid does not hold (HasRow false) counts as outside. Halo and neighbour tests can
// therefore ask about any row without reading past the table.
bool gwflowclass::IsZoneCell(long r, long c) const {
  return Zone != nullptr && Zone->HasRow(r) && (*Zone)[r][c] > NoData;
}

// A model cell is a zone cell owned by this MPI rank. Without a region grid, every zone cell is
// owned.
bool gwflowclass::IsModelCell(long r, long c) const {
  if (!IsZoneCell(r, c))
    return false;
  return MPIRegions == nullptr || std::lround((*MPIRegions)[r][c]) == MPIRank;
}

// Gives the same answer as IsModelCell for one row, with the rows fetched once. When the zone grid
// lacks row r, any_ is false and every column tests false. The owner row is fetched only when
// regions exist.
gwflowclass::ModelRowTest::ModelRowTest(const gwflowclass &model, long r)
    : noData_(model.NoData), rank_(model.MPIRank),
      any_(model.Zone != nullptr && model.Zone->HasRow(r)), owned_(model.MPIRegions != nullptr) {
  if (any_)
    zone_ = (*model.Zone)[r];
  if (any_ && owned_)
    owners_ = (*model.MPIRegions)[r];
}

// The glacier fraction is clamped to [0, 1]. For example, 1.3 counts as fully glaciated (1.0) and
// -0.2 as none. A cell at 1.0 is skipped or zeroed by every step of the sub-step.
double gwflowclass::GlacierAt(long r, long c) const {
  if (Glacier == nullptr)
    return 0.0;
  return std::clamp((*Glacier)[r][c], 0.0, 1.0);
}

void gwflowclass::ExchangeSlot(int k, GroundwaterGridSlot slot) {
  RefreshOwnHalo({&Layer(k)[slot]});
}

// Inside a parallel region it only records the date. Otherwise it runs the base step and clears
// the tracer statistics, so they then collect every sub-step of the step.
void gwflowclass::BeginTimeStep(long hour, long day, long month, long year) {
  if (FlowControl == 0)
    return;
  if (omp_in_parallel()) {
    SetActualStep(hour, day, month, year);
    return;
  }
  teilmodellklasse::ComputeTimeStep(hour, day, month, year);
  // The tracer statistics collect every sub-step of the step.
  for (GroundwaterTracer &tracer : Tracers)
    for (auto &table : tracer.Statistics)
      if (table)
        table->ResetStep();
}

// The order matters. Leakage uses the heads the previous sub-step left, before StartSubstep resets
// layer 1. StepHeadSum is zeroed before the solves add to it. Transmissivities use the reset
// heads. Halos are exchanged after all solves because fluxes read east and south neighbours. The
// balance needs the fluxes and the leakage. The finiteness test reads the balances. The control
// record takes the final heads and baseflow.
void gwflowclass::ComputeTimeStep(long hour, long day, long month, long year) {
  if (FlowControl == 0)
    return;
  SetActualStep(hour, day, month, year);
  ComputeLeakage();
  StartSubstep();
  StepHeadSum = 0.0;
  ComputeTransmissivities();
  for (int k = 1; k <= LayerCount(); ++k)
    SolveLayer(k);
  for (int k = 1; k <= LayerCount(); ++k)
    ExchangeSlot(k, kHead);
  ComputeFlows();
  ComputeBaseflow();
  for (int k = 1; k <= LayerCount(); ++k)
    ComputeBalance(k);
  StopIfHeadsNotFinite();
  RecordControlPoint();
}

void gwflowclass::StopIfHeadsNotFinite() const {
  std::vector<WaterGrid> grids;
  for (int k = 1; k <= LayerCount(); ++k)
    grids.push_back({LayerIdentifier(catalogue::kGroundwaterHead.Name, k), &Layer(k)[kHead]});
  for (int k = 1; k <= LayerCount(); ++k)
    grids.push_back({LayerIdentifier(catalogue::kGroundwaterBalance.Name, k), &Layer(k)[kBalance]});
  const CellIteration cells(StripCellsOf(*this, Zone));
  StopIfWaterNotFinite(*this, cells, StepHeadSum, grids);
}

// Leakage of each pair (k, k+1) is stored in the upper layer's grid. With one layer the loop does
// nothing, and the last layer's leakage grid is never filled here. A glaciated cell leaks 0.
void gwflowclass::ComputeLeakage() {
  for (int k = 1; k < LayerCount(); ++k) {
    GroundwaterLayerGrids &upper = Layer(k);
    const GroundwaterLayerGrids &lower = Layer(k + 1);
    Grid &leakage = upper[kLeakage];
    ForModelCells([&](long r, long c) {
      leakage[r][c] = GlacierAt(r, c) >= 1.0
                          ? 0.0
                          : LayerLeakage(upper[kHead][r][c], lower[kHead][r][c],
                                         lower[kUpperLimit][r][c], (*upper.Leakance)[r][c]);
    });
  }
}

// For each non-glaciated model cell, the old head becomes the previous-step head. Then head, old
// head and previous-iteration head all take the start value: layer 1's from LayerOneHead, a deeper
// layer's own current head. The old head is thus the sub-step's start, which baseflow and balance
// compare against. Tracers decay in the same pass. Only three grids get their halo exchanged; the
// previous-iteration head is not.
void gwflowclass::StartSubstep() {
  for (int k = 1; k <= LayerCount(); ++k) {
    GroundwaterLayerGrids &layer = Layer(k);
    Grid &h = layer[kHead];
    Grid &hOld = layer[kHeadOld];
    Grid &hPrevStep = layer[kHeadPrevStep];
    Grid &hPrevIter = layer[kHeadPrevIter];
    ForModelCells([&](long r, long c) {
      if (GlacierAt(r, c) >= 1.0)
        return;
      hPrevStep[r][c] = hOld[r][c];
      const double start = k == 1 ? LayerOneHead(r, c) : h[r][c];
      h[r][c] = hPrevIter[r][c] = hOld[r][c] = start;
      DecayTracers(k, r, c);
    });
    PublishDecayedTracers(k);
    ExchangeSlot(k, kHead);
    ExchangeSlot(k, kHeadOld);
    ExchangeSlot(k, kHeadPrevStep);
  }
}

namespace {

// Row r of a grid, or no row where the grid is absent or its table ends.
ConstGridRow RowOrNone(const Grid *grid, long r) {
  // An empty row stands for an absent grid or a row past the grid's table. Callers read from it
  // only where the matching grid pointer or column test allows.
  return grid != nullptr && r <= grid->TableRows() ? (*grid)[r] : ConstGridRow{};
}

// The rows a transmissivity side reads, fetched once per raster row.
struct SideRows {
  ConstGridRow glacier, h, top, b, frozen, thaw, kx, ky, storage;
};

} // namespace

// For each model cell, tx couples the cell with its east neighbour and ty with its south
// neighbour. Rows r and r + 1 of every input are fetched once per raster row. Non-model and fully
// glaciated cells get 0 in both directions.
void gwflowclass::ComputeTransmissivities() {
  for (int k = 1; k <= LayerCount(); ++k) {
    GroundwaterLayerGrids &layer = Layer(k);
    Grid &tx = layer[kTransmissivityX];
    Grid &ty = layer[kTransmissivityY];
    auto rowsOf = [&](long r) {
      SideRows rows;
      rows.glacier = RowOrNone(Glacier, r);
      rows.h = RowOrNone(&layer[kHead], r);
      rows.top = RowOrNone(&layer[kUpperLimit], r);
      rows.b = RowOrNone(layer.Thickness, r);
      // Frozen-soil and thaw-depth grids change only layer 1's effective thickness.
      if (k == 1) {
        rows.frozen = RowOrNone(FrozenSoil, r);
        rows.thaw = RowOrNone(ThawDepth, r);
      }
      rows.kx = RowOrNone(layer.ConductivityX, r);
      rows.ky = RowOrNone(layer.ConductivityY, r);
      rows.storage = RowOrNone(layer.Storage, r);
      return rows;
    };
    auto glacierAt = [&](const SideRows &rows, long c) {
      return Glacier == nullptr ? 0.0 : std::clamp(rows.glacier[c], 0.0, 1.0);
    };
    // One side of a pair; conductivity of the pair's direction.
    auto side = [&](const SideRows &rows, long c, bool alongX) {
      TransmissivitySide s;
      s.glacier = glacierAt(rows, c);
      s.h = rows.h[c];
      s.top = rows.top[c];
      // A fully glaciated side has zero thickness. In layer 1, a frozen-soil grid takes
      // precedence, and thaw depth is used only when there is no frozen-soil grid.
      s.b = s.glacier >= 1.0 ? 0.0 : rows.b[c];
      s.a = s.b;
      if (k == 1) {
        const bool frozen = FrozenSoil != nullptr && rows.frozen[c] > NoData;
        const bool thaw = FrozenSoil == nullptr && ThawDepth != nullptr && rows.thaw[c] > NoData;
        s.a = EffectiveThickness(s.b, frozen, frozen ? rows.frozen[c] : 0.0, thaw,
                                 thaw ? rows.thaw[c] : 0.0);
      }
      s.k = alongX ? rows.kx[c] : rows.ky[c];
      // Whether a side conducts depends on both conductivities and the storage, whatever the
      // pair's direction.
      s.conducts = ConductsWater(rows.b[c], rows.kx[c], rows.ky[c], rows.storage[c]);
      return s;
    };
    // There is no pair past the last row or column, or with a non-zone cell. With FlowControl 3,
    // cells of different zone values do not pair, so a zone-4 cell next to a zone-5 cell is
    // computed against an empty side.
    auto neighbourValid = [&](long r, long c, long rn, long cn) {
      if (rn > NRows || cn > NCols || !IsZoneCell(rn, cn))
        return false;
      return FlowControl != 3 || (*Zone)[rn][cn] == (*Zone)[r][c];
    };
    ForStripRows([&](long r, long first, long last) {
      const ModelRowTest isModelCell(*this, r);
      const SideRows here = rowsOf(r);
      // The last row has no row below; the south test is already false there, so the empty rows
      // are never read.
      const SideRows below = r < NRows ? rowsOf(r + 1) : SideRows{};
      const GridRow txRow = tx[r];
      const GridRow tyRow = ty[r];
      for (long c = first; c <= last; ++c) {
        if (!isModelCell(c) || glacierAt(here, c) >= 1.0) {
          txRow[c] = tyRow[c] = 0.0;
          continue;
        }
        const TransmissivitySide cellX = side(here, c, true);
        const bool east = neighbourValid(r, c, r, c + 1);
        txRow[c] = InterblockTransmissivity(
            cellX, east ? side(here, c + 1, true) : TransmissivitySide{}, east);
        const TransmissivitySide cellY = side(here, c, false);
        const bool south = neighbourValid(r, c, r + 1, c);
        tyRow[c] = InterblockTransmissivity(
            cellY, south ? side(below, c, false) : TransmissivitySide{}, south);
      }
    });
  }
}

// A fixed-head cell takes the fixed value as head, old head and previous-step head. Its change
// over the sub-step is then zero and it cannot show as oscillating. Halos are exchanged so
// neighbouring processes sweep against the fixed values. FixedHead must be linked, since it is
// dereferenced.
void gwflowclass::ApplyFixedHeads(int k) {
  GroundwaterLayerGrids &layer = Layer(k);
  Grid &h = layer[kHead];
  Grid &hOld = layer[kHeadOld];
  Grid &hPrevStep = layer[kHeadPrevStep];
  const Grid &fixed = *layer.FixedHead;
  ForModelCells([&](long r, long c) {
    if (GlacierAt(r, c) < 1.0 && fixed[r][c] > NoData)
      h[r][c] = hOld[r][c] = hPrevStep[r][c] = fixed[r][c];
  });
  ExchangeSlot(k, kHead);
  ExchangeSlot(k, kHeadOld);
  ExchangeSlot(k, kHeadPrevStep);
}

// The sweep updates non-glaciated, conducting model cells without a fixed head. Because the test
// is written as !(x > NoData), a NaN fixed head counts as no fixed head and the cell is swept.
void gwflowclass::MarkSweepCells(int k) {
  GroundwaterLayerGrids &layer = Layer(k);
  SweepCells &cells = layer.Cells;
  cells.Clear();
  ForModelCells([&](long r, long c) {
    if (GlacierAt(r, c) < 1.0 && !((*layer.FixedHead)[r][c] > NoData) && ConductsAt(layer, r, c))
      cells.Mark(r, c);
  });
}

// Builds the sweep's view of layer k. The specific yield is always layer 1's storage. Leakage
// above comes from the layer above's grid. When adaptive over-relaxation is on, omega is passed as
// 0 in place of the configured factor.
SweepResult gwflowclass::SweepLayer(int k) {
  GroundwaterLayerGrids &layer = Layer(k);
  SweepLayerGrids grids;
  grids.head = &layer[kHead];
  grids.headOld = &layer[kHeadOld];
  grids.headPrevIter = &layer[kHeadPrevIter];
  grids.tx = &layer[kTransmissivityX];
  grids.ty = &layer[kTransmissivityY];
  grids.storage = layer.Storage;
  grids.specificYield = Layer(1).Storage;
  grids.top = &layer[kUpperLimit];
  grids.leakageBelow = LayerCount() > 1 ? &layer[kLeakage] : nullptr;
  grids.leakageAbove = k > 1 ? &Layer(k - 1)[kLeakage] : nullptr;
  grids.fixedInflow = layer.FixedInflow;
  grids.cellSizeX = CellSizeX;
  grids.cellSizeY = CellSizeY;
  SweepSettings settings;
  settings.alpha = section_.alpha;
  settings.omega = section_.AdaptiveSor() ? 0.0 : section_.sorParameter;
  settings.dt = SubstepSeconds();
  settings.cellSize = CellSize;
  settings.noData = NoData;
  settings.nRows = NRows;
  settings.nCols = NCols;
  // The rows that read no halo cell sweep while the heads' halo travels.
  const MpiDecomposition &decomposition = StripDecomposition();
  const FieldRows split = SplitRowsByHalo(decomposition, FirstRow, LastRow);
  const std::array<HaloField, 1> head{&layer[kHead]};
  PendingHalo pending;
  HeadHalo halo;
  halo.begin = [&] { pending = BeginOwnHalo(head); };
  halo.finish = [&] { FinishHalo(pending); };
  // The inner row range is passed to the sweep only when the split yields a single contiguous
  // block.
  if (split.inner.size() == 1) {
    halo.innerFirst = split.inner.front().first;
    halo.innerLast = split.inner.front().last;
  }
  return RedBlackSweep(grids, settings, layer.Cells, scratch_, halo);
}

// Sweeps at least once, until the change across all processes is within maxErrorAllowed or
// maxIterations is reached. For example, a change of 0.002 against 0.001 keeps going. The maximum
// is reduced over all ranks, so every rank runs the same number of sweeps, and each sweep's halo
// exchanges are matched.
void gwflowclass::SolveLayer(int k) {
  ExchangeSlot(k, kTransmissivityX);
  ExchangeSlot(k, kTransmissivityY);
  ApplyFixedHeads(k);
  MarkSweepCells(k);
  GroundwaterSolveReport report;
  double change = 0.0;
  SweepResult sweep;
  do {
    ++report.Iterations;
    sweep = SweepLayer(k);
    change = AllReduce(sweep.maxChange, Reduction::Max, StripDecomposition().comm);
  } while (report.Iterations < section_.maxIterations && change > section_.maxErrorAllowed);
  report.Change = change;

  ExactSum amplitudes;
  double amplitudeMax = 0.0, headSum = 0.0;
  const long oscillations = CountOscillations(k, amplitudes, amplitudeMax, headSum);
  // Each layer's head sum on this process adds into the step total that StopIfHeadsNotFinite
  // checks.
  StepHeadSum += headSum;
  // The adaptive factors of the last sweep and the oscillations of every
  // process, summed exactly: the progress line reads the same for any
  // number of processes.
  std::array<ExactSum, 4> sums{sweep.factorSum, ExactSum(static_cast<double>(sweep.factorCount)),
                               amplitudes, ExactSum(static_cast<double>(oscillations))};
  // A collective call: every rank must reach it, whether or not it writes the progress line.
  MPIAllReduceExactSums(sums, StripDecomposition().comm);
  const double maximum = AllReduce(amplitudeMax, Reduction::Max, StripDecomposition().comm);
  report.FactorSum = sums[0].ToDouble();
  report.FactorCount = std::lround(sums[1].ToDouble());
  report.AmplitudeSum = sums[2].ToDouble();
  report.OscillationCount = sums[3].ToDouble();
  report.AmplitudeMax = maximum;
  LastSolve = report;

  // Only rank 0 logs, outside parallel regions, when the progress interval is due. The factor
  // shown is the configured one, or the mean adaptive factor (e.g. 18.0 over 12 sweeps gives 1.5),
  // or 1 when none was counted.
  if (MPIRank == 0 && !omp_in_parallel() &&
      ProgressLineDue(HourDivisor, ActualHour, HoursToIntervalEnd)) {
    const double factor = !section_.AdaptiveSor()  ? section_.sorParameter
                          : report.FactorCount > 0 ? report.FactorSum / report.FactorCount
                                                   : 1.0;
    const double average =
        report.OscillationCount > 0 ? report.AmplitudeSum / report.OscillationCount : 0.0;
    Log->Entry(Concat("GWlevel ", k, ", MPI-rank ", MPIRank, ", Steps ", report.Iterations, " err ",
                      report.Change, ", SOR ", factor, ", osc. at ",
                      static_cast<long>(report.OscillationCount), " points (av: ", average,
                      ", max ", report.AmplitudeMax, ")", DiagnosticsLog::EndToken));
  }
}

// A cell oscillates when Oscillates judges its last change (old minus previous-step head) against
// its current change (head minus old head) with the error tolerance. The head sum covers every
// model cell, fixed and glaciated ones included.
long gwflowclass::CountOscillations(int k, ExactSum &amplitudeSum, double &amplitudeMax,
                                    double &headSum) const {
  const GroundwaterLayerGrids &layer = Layer(k);
  const Grid &h = layer[kHead];
  const Grid &hOld = layer[kHeadOld];
  const Grid &hPrevStep = layer[kHeadPrevStep];
  // Each thread counts its cells; the sums are exact and the maximum takes
  // no order, so the result does not depend on the threads.
  struct Oscillations {
    long count = 0;
    ExactSum amplitudes;
    double maximum = 0.0;
    ExactSum heads;
  };
  ThreadPartials<Oscillations> parts{Oscillations{}};
  ForModelCells([&](long r, long c) {
    Oscillations &mine = parts.Mine();
    mine.heads.Add(h[r][c]);
    const double dNow = h[r][c] - hOld[r][c];
    if (Oscillates(hOld[r][c] - hPrevStep[r][c], dNow, section_.maxErrorAllowed)) {
      ++mine.count;
      mine.amplitudes.Add(std::fabs(dNow));
      mine.maximum = std::max(mine.maximum, std::fabs(dNow));
    }
  });
  Oscillations all;
  parts.ForEach([&](const Oscillations &part) {
    all.count += part.count;
    all.amplitudes.Add(part.amplitudes);
    all.maximum = std::max(all.maximum, part.maximum);
    all.heads.Add(part.heads);
  });
  amplitudeSum = all.amplitudes;
  amplitudeMax = all.maximum;
  headSum = all.heads.ToDouble();
  return all.count;
}

// Darcy fluxes towards the east and south neighbours come from the conductivities and cell sizes,
// not the transmissivities. A neighbour past the raster or fully glaciated gives 0. A non-zone
// neighbour gives NoData, which the balance uses to skip that side. A pair where either cell does
// not conduct gives 0.
void gwflowclass::ComputeFlows() {
  for (int k = 1; k <= LayerCount(); ++k) {
    GroundwaterLayerGrids &layer = Layer(k);
    const Grid &h = layer[kHead];
    Grid &qx = layer[kFlowX];
    Grid &qy = layer[kFlowY];
    // Flux from (r, c) towards (rn, cn), or 0 / no-data as the neighbour allows.
    auto flux = [&](long r, long c, long rn, long cn, const Grid &k, double d) {
      if (rn > NRows || cn > NCols || GlacierAt(rn, cn) >= 1.0)
        return 0.0;
      if (!IsZoneCell(rn, cn))
        return NoData;
      if (!ConductsAt(layer, r, c) || !ConductsAt(layer, rn, cn))
        return 0.0;
      return DarcyFlux(h[r][c], h[rn][cn], k[r][c], d);
    };
    ForModelCells([&](long r, long c) {
      if (GlacierAt(r, c) >= 1.0) {
        qx[r][c] = qy[r][c] = 0.0;
        return;
      }
      qx[r][c] = flux(r, c, r, c + 1, *layer.ConductivityX, Dx(r, c));
      qy[r][c] = flux(r, c, r + 1, c, *layer.ConductivityY, Dy(r, c));
    });
    // The balance reads the fluxes of the north and west neighbours.
    ExchangeSlot(k, kFlowX);
    ExchangeSlot(k, kFlowY);
  }
}

// Overwrites the soil module's baseflow with layer 1's head drop over the sub-step times storage,
// per second. For example, a drop of 0.02 m with storage 0.1 over 3600 s gives about 5.6e-7. A
// rise gives a negative value.
void gwflowclass::ComputeBaseflow() {
  const GroundwaterLayerGrids &layer = Layer(1);
  const double dt = SubstepSeconds();
  ForModelCells([&](long r, long c) {
    (*Baseflow)[r][c] =
        GlacierAt(r, c) < 1.0 && ConductsAt(layer, r, c)
            ? (layer[kHeadOld][r][c] - layer[kHead][r][c]) * (*layer.Storage)[r][c] / dt
            : 0.0;
  });
}

// Lateral inflows use heads and transmissivities over dt. North and west reuse the neighbour's own
// flux grid entries, which is why ComputeFlows exchanges their halo. Leakage enters from below
// with its stored sign and from above with the opposite sign, since the same upper-layer value is
// seen from both sides of the boundary.
void gwflowclass::ComputeBalance(int k) {
  GroundwaterLayerGrids &layer = Layer(k);
  const Grid &h = layer[kHead];
  const Grid &hOld = layer[kHeadOld];
  const Grid &tx = layer[kTransmissivityX];
  const Grid &ty = layer[kTransmissivityY];
  const Grid &qx = layer[kFlowX];
  const Grid &qy = layer[kFlowY];
  const Grid &top = layer[kUpperLimit];
  Grid &balance = layer[kBalance];
  const Grid *leakAbove = k > 1 ? &Layer(k - 1)[kLeakage] : nullptr;
  const Grid *leakBelow = k < LayerCount() ? &layer[kLeakage] : nullptr;
  const double dt = SubstepSeconds();
  ForModelCells([&](long r, long c) {
    if (GlacierAt(r, c) >= 1.0 || !ConductsAt(layer, r, c)) {
      balance[r][c] = 0.0;
      return;
    }
    const double dx = Dx(r, c), dy = Dy(r, c), area = dx * dy;
    // The stored volume uses the head at the start of the sub-step; it weights the tracer mixing.
    const double volume = StoredVolume(hOld[r][c], top[r][c], (*layer.Thickness)[r][c],
                                       (*Layer(1).Storage)[r][c], area);
    CellInflows q{};
    if (r > 1 && IsZoneCell(r - 1, c) && qy[r - 1][c] != NoData)
      q[kNorth] = LateralInflow(h[r - 1][c], h[r][c], dy, ty[r - 1][c], dx, dt);
    if (c < NCols && IsZoneCell(r, c + 1) && qx[r][c] != NoData)
      q[kEast] = LateralInflow(h[r][c + 1], h[r][c], dx, tx[r][c], dy, dt);
    if (r < NRows && IsZoneCell(r + 1, c) && qy[r][c] != NoData)
      q[kSouth] = LateralInflow(h[r + 1][c], h[r][c], dy, ty[r][c], dx, dt);
    if (c > 1 && IsZoneCell(r, c - 1) && qx[r][c - 1] != NoData)
      q[kWest] = LateralInflow(h[r][c - 1], h[r][c], dx, tx[r][c - 1], dy, dt);
    if (leakAbove != nullptr)
      q[kAbove] = -(*leakAbove)[r][c] * area * dt;
    if (leakBelow != nullptr)
      q[kBelow] = (*leakBelow)[r][c] * area * dt;
    balance[r][c] = BalanceResidual(h[r][c], hOld[r][c], (*layer.Storage)[r][c], q, area);
    MixTracers(k, r, c, volume, q);
  });
  // Statistics are taken from the working grids after every cell has mixed, before the
  // concentrations are copied back.
  AddTracerStatistics(k);
  // Tracer concentrations of the layer from the working grids; a cell that
  // computed none (glacier, unusable input) keeps its own.
  for (std::size_t t = 0; t < Tracers.size(); ++t) {
    GroundwaterTracer &tracer = Tracers[t];
    Grid &conc = tracer.Concentration[static_cast<std::size_t>(k - 1)];
    const Grid &mixed = tracer.Working;
    ForStripCells([&](long r, long c) {
      if (IsModelCell(r, c) && GlacierAt(r, c) < 1.0 && ConductsAt(layer, r, c))
        conc[r][c] = mixed[r][c];
      else if (!IsZoneCell(r, c))
        conc[r][c] = NoData;
    });
    RefreshOwnHalo({&conc});
  }
  // Heads outside the zone are set to NoData last, after the tracers no longer read them, so the
  // written heads show no data there.
  ForStripCells([&](long r, long c) {
    if (!IsZoneCell(r, c))
      layer[kHead][r][c] = NoData;
  });
}

} // namespace tavro
