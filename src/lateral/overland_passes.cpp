// The passes of one overland-flow inner step. Each writes only its own
// cells: the kernel pass reads the neighbours' depths, the storage pass
// their fluxes, which neither pass changes, so the results do not depend on
// the order of the cells or the threads.
//
// An inner step is short and a day has hundreds of them, while the cells
// that do work (the wet ones) cluster in some rows: the passes hand the
// threads blocks of rows of about equal cell counts, one at a time, rather
// than each row (a claim per row costs more than most rows' work) or a fixed
// share (which leaves the threads without wet rows waiting).
//
// What an inner step costs is mostly memory: the passes visit the computed
// cells as runs of columns listed at construction, fetch a row's pointers
// once per run, address the held cells of a stack row by their offset and
// take which neighbours count from masks listed at construction. A dry cell's
// flow needs no neighbourhood; the shares that terrain-only flow paths keep
// for a sub-step stay in the weights, so only the slope case is kept
// beside them; and a value is written only where its bits change.
//
// Most cells of a catchment are dry, or hold water that does not flow, and
// receive nothing most of the time. Between two of a sub-step's inner steps
// that reuse its outflow shares, a cell's kernel and limiter are a fixed
// point once they left it without flow, dry (kCalmDry) or keeping its last
// flow (kCalmKept, until the next recompute step): the next ones write what
// it holds as long as its storage and depth stay. Likewise its storage
// update, once it took no water in or out (kSettled), as long as its own
// flow stays none and no neighbour sends it any. The passes keep these
// facts per cell and which cells send, and leave such cells alone: the
// results are those of computing them, bit for bit.
#include "lateral/overland_passes.h"

#include "lateral/overland/outflow_weights.h"
#include "lateral/overland/stable_step.h"
#include "lateral/overland/storage_update.h"
#include "lateral/overland/surface_slope.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <utility>

namespace tavro {

using overland::kDirections;

namespace {

constexpr std::size_t kLevels = kDirections + 1; // levels 0..8 of a cell

constexpr std::uint8_t Bit(int d) { return static_cast<std::uint8_t>(1U << (d - 1)); }

// The facts kept per cell (see the file's head).
constexpr std::uint8_t kCalmDry = 1;
constexpr std::uint8_t kCalmKept = 2;
constexpr std::uint8_t kCalm = kCalmDry | kCalmKept;
constexpr std::uint8_t kSettled = 4;

std::uint64_t BitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Every value +0.0, bit for bit.
bool AllPlusZero(const double *values, std::size_t count) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < count; ++i)
    bits |= BitsOf(values[i]);
  return bits == 0;
}

// Whether a cell with these fluxes sends no water: levels 1-8 zero of either sign.
bool SendsNothing(const double *fluxes) {
  constexpr std::uint64_t kMagnitude = ~(std::uint64_t{1} << 63);
  std::uint64_t bits = 0;
  for (int d = 1; d <= kDirections; ++d)
    bits |= BitsOf(fluxes[d]) & kMagnitude;
  return bits == 0;
}

// Levels 0..8 of a cell, copied whole.
void CopyLevels(const double *from, double *to) { std::memcpy(to, from, kLevels * sizeof(double)); }

// From one inner step to the next most cells are dry or keep their flow,
// and the passes are bound by memory: values are written where they change
// the stored bits only, so that a cache line left alone need not go back.
bool SameBits(const double *a, const double *b, std::size_t count) {
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < count; ++i)
    differ |= std::bit_cast<std::uint64_t>(a[i]) ^ std::bit_cast<std::uint64_t>(b[i]);
  return differ == 0;
}

void Update(double &slot, double value) {
  if (std::bit_cast<std::uint64_t>(slot) != std::bit_cast<std::uint64_t>(value))
    slot = value;
}

void UpdateLevels(const double *from, double *to) {
  if (!SameBits(from, to, kLevels))
    CopyLevels(from, to);
}

// Whether a cell's velocities 1-8 and fluxes 0-8 are those of a dry cell.
bool HoldsDryFlow(const double *velocity, const double *fluxes) {
  return AllPlusZero(velocity + 1, kDirections) && AllPlusZero(fluxes, kLevels);
}

ConstGridRow RowOrNull(const Grid &grid, long r, long rows) {
  return r >= 1 && r <= rows ? grid[r] : ConstGridRow{};
}

StackRow StackRowOrNull(const Stack &stack, long r, long rows) {
  return r >= 1 && r <= rows ? stack[r] : StackRow();
}

// The held cells of a stack row, where the cells a pass computes lie: a
// cell's levels at their offset from the row's first held column, without
// the test for the outside cell that a StackRow makes.
struct HeldCells {
  double *Data = nullptr;
  long First = 0;
  std::size_t Stride = 0;
  double *operator[](long c) const { return Data + static_cast<std::size_t>(c - First) * Stride; }
};

HeldCells HeldCellsOf(Stack &stack, long r) {
  return {stack.RowData(r), stack.Held(r).first, static_cast<std::size_t>(stack.LastLevel() + 1)};
}

} // namespace

// Rows r - 1, r and r + 1 where a pass reads its neighbours (index 1 the
// cell's own, null outside the raster), row r of the other grids; the
// per-cell tables from the row's column 0 (an index modulo 2^64, so that
// adding the column gives the cell's).
struct OverlandPasses::RowView {
  long Row = 0;
  std::size_t CellZero = 0;
  std::size_t Cell(long c) const { return CellZero + static_cast<std::size_t>(c); }
  // Rows r - 1..r + 1, read at the neighbours' columns, which may lie
  // outside the held ones.
  std::array<ConstGridRow, 3> Elevation{}, Depth{};
  std::array<StackRow, 3> Fluxes{};
  // Row r, read and written at the computed cells only, which every grid holds.
  ConstHeldRow ElevationOwn;
  HeldRow Storage, DepthOwn, DirectFlow;
  HeldRow QIn, QOut;
  ConstHeldRow PlanCurvature, CriticalShear;
  ConstHeldRow RiverDepth, RiverWidth;
  HeldCells Weights, Velocity, FluxesOwn;
  bool IsRiver(long c) const { return RiverDepth[c] > 0.0 && RiverWidth[c] > 0.0; }
};

OverlandPasses::OverlandPasses(const CellIterationSetup &cells, const OverlandRaster &raster,
                               const OverlandGrids &grids,
                               const overland::VelocitySettings &settings, LandUseOfCell landUse)
    : cells_(cells), runs_(CellIteration(cells)), raster_(raster), grids_(grids),
      settings_(settings), landUse_(std::move(landUse)) {
  // An entry per cell of each row's column range, where the cell loops run.
  const CellIteration iteration(cells_);
  std::size_t entries = 0;
  for (long r = cells_.FirstRow; r <= cells_.LastRow; ++r) {
    const RowColumnRange columns = iteration.Columns(r);
    rowStart_.push_back({entries, columns.first});
    if (columns.last >= columns.first)
      entries += static_cast<std::size_t>(columns.last - columns.first + 1);
  }
  slopeCases_.resize(entries);
  neighbours_.resize(entries);
  calm_.resize(entries);
  if (grids_.CriticalShear == nullptr)
    uniformShearRow_.assign(static_cast<std::size_t>(raster_.Columns) + 1,
                            grids_.CriticalShearEverywhere);
  ListNeighbours();
  ListForeignCells();
}

void OverlandPasses::ListForeignCells() {
  if (cells_.LastRow < cells_.FirstRow)
    return;
  quietSenders_.assign(
      static_cast<std::size_t>((cells_.LastRow - cells_.FirstRow + 3) * (raster_.Columns + 2)), 1);
  // The computed cells may send until their kernel found otherwise.
  for (long r = runs_.FirstRow(); r <= runs_.LastRow(); ++r)
    for (const RowColumnRange &run : runs_.Runs(r))
      for (long c = run.first; c <= run.last; ++c)
        quietSenders_[SenderIndex(r, c)] = 0;
  // A valid neighbour still marked quiet is computed elsewhere.
  for (long r = runs_.FirstRow(); r <= runs_.LastRow(); ++r)
    for (const RowColumnRange &run : runs_.Runs(r))
      for (long c = run.first; c <= run.last; ++c) {
        const std::uint8_t valid = neighbours_[CellIndex(r, c)].Valid;
        for (int d = 1; d <= kDirections; ++d) {
          const auto i = static_cast<std::size_t>(d);
          const long rr = r + overland::kRowOffset[i];
          const long cc = c + overland::kColumnOffset[i];
          std::uint8_t &quiet = quietSenders_[SenderIndex(rr, cc)];
          if ((valid & Bit(d)) != 0 && quiet != 0) {
            quiet = 0;
            foreignCells_.emplace_back(rr, cc);
          }
        }
      }
}

void OverlandPasses::NoteForeignSenders() {
  for (const auto &[r, c] : foreignCells_)
    quietSenders_[SenderIndex(r, c)] = SendsNothing((*grids_.Fluxes)[r][c]) ? 1 : 0;
}

bool OverlandPasses::NoNeighbourSends(long r, long c) const {
  const std::uint8_t *above = &quietSenders_[SenderIndex(r - 1, c - 1)];
  const std::uint8_t *own = &quietSenders_[SenderIndex(r, c - 1)];
  const std::uint8_t *below = &quietSenders_[SenderIndex(r + 1, c - 1)];
  return (above[0] & above[1] & above[2] & own[0] & own[2] & below[0] & below[1] & below[2]) != 0;
}

void OverlandPasses::NoteSenders(const RowView &row, long c, bool computedByReuse, bool keptFlow) {
  const double *fluxes = row.FluxesOwn[c];
  quietSenders_[SenderIndex(row.Row, c)] = SendsNothing(fluxes) ? 1 : 0;
  std::uint8_t calm = 0;
  // Both facts need a flow of none: the fluxes are tested once for both.
  if (computedByReuse && AllPlusZero(fluxes, kLevels)) {
    if (overland::IsDry(row.DepthOwn[c]) && AllPlusZero(row.Velocity[c] + 1, kDirections))
      calm |= kCalmDry;
    if (keptFlow)
      calm |= kCalmKept;
  }
  std::uint8_t &facts = calm_[row.Cell(c)];
  facts = static_cast<std::uint8_t>((facts & kSettled) | calm);
}

void OverlandPasses::ListNeighbours() {
  runs_.ForEachCell([&](long r, long c) {
    NeighbourMasks &m = neighbours_[CellIndex(r, c)];
    for (int d = 1; d <= kDirections; ++d) {
      const auto i = static_cast<std::size_t>(d);
      const long rr = r + overland::kRowOffset[i];
      const long cc = c + overland::kColumnOffset[i];
      if (rr < 1 || rr > raster_.Rows || cc < 1 || cc > raster_.Columns)
        continue;
      m.Inside |= Bit(d);
      const double z = (*grids_.Zone)[rr][cc];
      if (z == raster_.NoData)
        continue;
      m.Valid |= Bit(d);
      // A no-data cell never counts, also where the no-data value lies above 0.
      if (z > 0.0)
        m.Positive |= Bit(d);
    }
  });
}

OverlandPasses::RowView OverlandPasses::RowAt(long r) const {
  const OverlandGrids &g = grids_;
  RowView row;
  row.Row = r;
  row.CellZero = CellIndex(r, 0);
  for (long k = 0; k < 3; ++k) {
    const auto i = static_cast<std::size_t>(k);
    row.Elevation[i] = RowOrNull(*g.Elevation, r - 1 + k, raster_.Rows);
    row.Depth[i] = RowOrNull(*g.Depth, r - 1 + k, raster_.Rows);
    row.Fluxes[i] = StackRowOrNull(*g.Fluxes, r - 1 + k, raster_.Rows);
  }
  row.ElevationOwn = HeldRowOf(*g.Elevation, r);
  row.Storage = HeldRowOf(*g.Storage, r);
  row.DepthOwn = HeldRowOf(*g.Depth, r);
  row.DirectFlow = HeldRowOf(*g.DirectFlow, r);
  row.QIn = g.QIn != nullptr ? HeldRowOf(*g.QIn, r) : HeldRow{};
  row.QOut = g.QOut != nullptr ? HeldRowOf(*g.QOut, r) : HeldRow{};
  row.PlanCurvature = HeldRowOf(*g.PlanCurvature, r);
  row.CriticalShear = g.CriticalShear != nullptr
                          ? HeldRowOf(*g.CriticalShear, r)
                          : ConstHeldRow{uniformShearRow_.data(), 0,
                                         static_cast<long>(uniformShearRow_.size()) - 1};
  row.RiverDepth = HeldRowOf(*g.RiverDepth, r);
  row.RiverWidth = HeldRowOf(*g.RiverWidth, r);
  row.Weights = HeldCellsOf(*g.Weights, r);
  row.Velocity = HeldCellsOf(*g.Velocity, r);
  row.FluxesOwn = HeldCellsOf(*g.Fluxes, r);
  return row;
}

overland::Neighbourhood OverlandPasses::NeighbourhoodOf(long r, long c) const {
  return NeighbourhoodAt(RowAt(r), c);
}

overland::Neighbourhood OverlandPasses::NeighbourhoodAt(const RowView &row, long c) const {
  overland::Neighbourhood n;
  n.CellSize = raster_.CellSize;
  n.Elevation = row.ElevationOwn[c];
  n.Depth = row.DepthOwn[c];
  n.Storage = row.Storage[c];
  n.PlanCurvature = row.PlanCurvature[c];
  n.River = row.IsRiver(c);
  n.FirstRow = row.Row == 1;
  n.LastRow = row.Row == raster_.Rows;
  n.FirstColumn = c == 1;
  n.LastColumn = c == raster_.Columns;
  const NeighbourMasks m = neighbours_[row.Cell(c)];
  for (int d = 1; d <= kDirections; ++d) {
    const auto i = static_cast<std::size_t>(d);
    const bool inside = (m.Inside & Bit(d)) != 0;
    n.Inside[i] = inside;
    if (!inside)
      continue;
    const auto k = static_cast<std::size_t>(overland::kRowOffset[i] + 1);
    const long cc = c + overland::kColumnOffset[i];
    n.Valid[i] = (m.Valid & Bit(d)) != 0;
    n.Positive[i] = (m.Positive & Bit(d)) != 0;
    n.NeighbourElevation[i] = row.Elevation[k][cc];
    n.NeighbourDepth[i] = n.Valid[i] ? row.Depth[k][cc] : 0.0;
  }
  return n;
}

namespace {

// A cell's outflow shares, main direction and water surface: level 0-8 of
// the weights and levels 0 and 9 of the velocities.
void LoadOutflow(const double *weights, const double *velocity, overland::OutflowState &outflow) {
  CopyLevels(weights, outflow.Weights.data());
  outflow.MainDirection = static_cast<int>(velocity[0]);
  outflow.WaterSurface = velocity[9];
}

void StoreOutflow(const overland::OutflowState &outflow, double *weights, double *velocity) {
  UpdateLevels(outflow.Weights.data(), weights);
  Update(velocity[0], outflow.MainDirection);
  Update(velocity[9], outflow.WaterSurface);
}

} // namespace

int OverlandPasses::DistributeCell(const RowView &row, long c, const overland::Neighbourhood &n,
                                   int innerStep, overland::OutflowState &outflow) const {
  const long r = row.Row;
  const int method = settings_.Method;
  const overland::SlopeResult slope = overland::SurfaceSlope(n, method);
  int slopeCase = slope.Case;
  if (ReportPending())
    fpe_.Report(r, c, slopeCase, innerStep, slope.Slope, slope.Aspect, n.Depth, row.DirectFlow[c],
                n.Storage);
  double *weights = row.Weights[c];
  double *velocity = row.Velocity[c];
  LoadOutflow(weights, velocity, outflow);
  overland::NormalisationReport normalisation;
  if (ReportPending()) {
    normalisation.Pending = fpe_.Pending;
    normalisation.Report = [&, r, c](int direction, double before, double sum, double after) {
      fpe_.Report(r, c, direction, slopeCase, before, sum, after, slope.Slope, slope.Aspect);
    };
  }
  overland::DistributeOutflow(n, method, slopeCase, innerStep, slope.Slope, slope.Aspect, outflow,
                              normalisation);
  StoreOutflow(outflow, weights, velocity);
  return slopeCase;
}

int OverlandPasses::ReuseDistribution(const RowView &row, long c, int slopeCase,
                                      overland::OutflowState &outflow) const {
  double *weights = row.Weights[c];
  double *velocity = row.Velocity[c];
  // The first inner step stored the shares and the main direction; river
  // cells keep their state, as the distribution leaves it.
  LoadOutflow(weights, velocity, outflow);
  if (slopeCase != overland::kInteriorCell && slopeCase != overland::kEdgeCell)
    return slopeCase;
  // The shares against themselves, as a distribution anew compares them
  // with the same shares of the inner step before.
  outflow.Weights[0] = overland::UnchangedDirections(outflow.Weights, outflow.Weights);
  outflow.WaterSurface = overland::WaterSurfaceLevel(row.ElevationOwn[c], row.Storage[c]);
  Update(weights[0], outflow.Weights[0]);
  Update(velocity[9], outflow.WaterSurface);
  return slopeCase;
}

void OverlandPasses::FlowOfCell(const RowView &row, long c, int slopeCase,
                                const overland::OutflowState &outflow, int innerStep,
                                int recomputeStep, const overland::Neighbourhood *known) const {
  double *fluxes = row.FluxesOwn[c];
  if (overland::KeepsLastFlow(outflow, settings_, innerStep, recomputeStep)) {
    // Velocities and fluxes stay; no neighbourhood or land use is needed.
    // Level 0 as SetMainDirectionFlux sets it.
    if (outflow.MainDirection != 0)
      Update(fluxes[0], fluxes[outflow.MainDirection]);
    return;
  }
  double *velocity = row.Velocity[c];
  if (overland::IsDry(row.DepthOwn[c]) && !ReportPending()) {
    // Most cells of a catchment hold no water: their flow needs no
    // neighbourhood and no land use.
    if (!HoldsDryFlow(velocity, fluxes))
      overland::DryCellFlow(overland::DirectionLevels(velocity, kLevels),
                            overland::DirectionLevels(fluxes, kLevels));
    return;
  }
  const long r = row.Row;
  const auto flowOf = [&](const overland::Neighbourhood &n) {
    overland::CellFlow flow;
    CopyLevels(velocity, flow.Velocity.data());
    CopyLevels(fluxes, flow.Flux.data());
    // The land-use lookup is only needed where velocities are computed.
    const overland::LandUseResistance use =
        n.Depth > 0.0 ? landUse_(r, c) : overland::LandUseResistance{};
    overland::VelocityReport report;
    if (ReportPending()) {
      report.Pending = fpe_.Pending;
      report.Report = [&, r, c](int direction, double weight, double v, double flux, double sum) {
        fpe_.Report(r, c, direction, slopeCase, weight, v, flux, n.Depth, sum);
      };
    }
    overland::FlowVelocity(n, settings_, use, row.CriticalShear[c], slopeCase, outflow, innerStep,
                           recomputeStep, flow, report);
    // Level 0 of the velocities holds the main direction: only 1-8 change.
    std::memcpy(velocity + 1, flow.Velocity.data() + 1, kDirections * sizeof(double));
    CopyLevels(flow.Flux.data(), fluxes);
  };
  if (known != nullptr)
    flowOf(*known);
  else
    flowOf(NeighbourhoodAt(row, c));
}

bool OverlandPasses::KernelCell(const RowView &row, long c, int innerStep, int recomputeStep,
                                bool terrainOnly, bool reuse, overland::OutflowState &outflow) {
  std::int8_t &keptCase = slopeCases_[row.Cell(c)];
  // A pending floating-point error is reported with the cell's slope.
  if (reuse && !ReportPending()) {
    const int slopeCase = ReuseDistribution(row, c, keptCase, outflow);
    FlowOfCell(row, c, slopeCase, outflow, innerStep, recomputeStep, nullptr);
    return true;
  }
  const overland::Neighbourhood n = NeighbourhoodAt(row, c);
  const int slopeCase = DistributeCell(row, c, n, innerStep, outflow);
  if (terrainOnly)
    keptCase = static_cast<std::int8_t>(slopeCase);
  FlowOfCell(row, c, slopeCase, outflow, innerStep, recomputeStep, &n);
  return false;
}

void OverlandPasses::Kernel(int innerStep, int recomputeStep, std::optional<double> limitStep) {
  const bool terrainOnly = !overland::UsesWaterSurface(settings_.Method);
  if (innerStep == 0)
    terrainOutflowKept_ = false;
  const bool reuse = terrainOnly && innerStep > 0 && terrainOutflowKept_;
  // A cell that keeps its last flow computes it anew at a recompute step.
  const std::uint8_t leave = innerStep == recomputeStep ? kCalmDry : kCalm;
  runs_.ForEachRunInBlocks([&](long r, long first, long last) {
    const RowView row = RowAt(r);
    // Every cell loads or sets all of it first: one serves the whole run.
    overland::OutflowState outflow;
    for (long c = first; c <= last; ++c) {
      // A pending floating-point error is reported with every cell's slope.
      if (reuse && (calm_[row.Cell(c)] & leave) != 0 && !ReportPending())
        continue;
      const bool byReuse =
          KernelCell(row, c, innerStep, recomputeStep, terrainOnly, reuse, outflow);
      if (limitStep)
        LimitCell(row, c, *limitStep);
      NoteSenders(row, c, byReuse,
                  byReuse && overland::KeepsLastFlow(outflow, settings_, innerStep, recomputeStep));
    }
  });
  if (terrainOnly && innerStep == 0)
    terrainOutflowKept_ = true;
}

void OverlandPasses::KernelPass(int innerStep, int recomputeStep) {
  Kernel(innerStep, recomputeStep, std::nullopt);
}

void OverlandPasses::KernelAndLimitPass(int innerStep, int recomputeStep, double step) {
  Kernel(innerStep, recomputeStep, step);
}

double OverlandPasses::MinimumTimeStep() const {
  double minimum = overland::kNoStepLimit;
  const long firstRow = runs_.FirstRow();
  const long lastRow = runs_.LastRow();
#pragma omp parallel for schedule(runtime) reduction(min : minimum)
  for (long r = firstRow; r <= lastRow; ++r) {
    const HeldCells weights = HeldCellsOf(*grids_.Weights, r);
    const HeldCells velocity = HeldCellsOf(*grids_.Velocity, r);
    for (const RowColumnRange &run : runs_.Runs(r))
      for (long c = run.first; c <= run.last; ++c)
        minimum = std::min(
            minimum, overland::CellStepLimit(overland::ConstDirectionLevels(weights[c], kLevels),
                                             overland::ConstDirectionLevels(velocity[c], kLevels),
                                             raster_.CellSize));
  }
  return minimum;
}

void OverlandPasses::LimitCell(const RowView &row, long c, double step) const {
  const overland::DirectionLevels fluxes(row.FluxesOwn[c], kLevels);
  const double factor = overland::OutflowLimit(row.Storage[c], raster_.CellSize, step, fluxes);
  overland::ScaleOutflow(fluxes, factor);
}

void OverlandPasses::LimitOutflow(double step) const {
  // A cell gives away at most its water: its neighbours then take the cut
  // fluxes, so that no water is created.
  runs_.ForEachRunInBlocks([&](long r, long first, long last) {
    const RowView row = RowAt(r);
    for (long c = first; c <= last; ++c)
      LimitCell(row, c, step);
  });
}

void OverlandPasses::KeepStartConcentrations() const {
  // The strip and its halo rows: a cell reads its neighbours as they were.
  const long first = std::max(cells_.FirstRow - 1, 1L);
  const long last = std::min(cells_.LastRow + 1, raster_.Rows);
  for (const OverlandTracer &t : tracers_)
    for (long r = first; r <= last; ++r)
      if (t.Concentration->HasRow(r))
        CopyRow(*t.Concentration, *t.Start, r);
}

void OverlandPasses::StorageCell(const RowView &row, long c, double step,
                                 std::uint8_t &facts) const {
  const long r = row.Row;
  const std::uint64_t storageBefore = BitsOf(row.Storage[c]);
  const std::uint64_t depthBefore = BitsOf(row.DepthOwn[c]);
  const std::size_t tracerCount = tracers_.size();
  // Set for the tracers carried only.
  std::array<double, kMaxOverlandTracers> mass, start, concentration;
  std::fill_n(mass.begin(), tracerCount, 0.0);
  const std::uint8_t valid = neighbours_[row.Cell(c)].Valid;
  // What each valid neighbour sends this way, summed in the order of the
  // directions; unrolled, the loads do not wait for one another.
  std::array<double, kLevels> from;
  double inflow = 0.0;
#pragma GCC unroll 8
  for (int d = 1; d <= kDirections; ++d) {
    if ((valid & Bit(d)) == 0)
      continue;
    const auto i = static_cast<std::size_t>(d);
    const auto k = static_cast<std::size_t>(overland::kRowOffset[i] + 1);
    const long cc = c + overland::kColumnOffset[i];
    from[i] = row.Fluxes[k][cc][overland::Opposite(d)];
    inflow += from[i];
  }
  for (int d = 1; d <= kDirections && tracerCount > 0; ++d) {
    if ((valid & Bit(d)) == 0)
      continue;
    const auto i = static_cast<std::size_t>(d);
    const long rr = r + overland::kRowOffset[i];
    const long cc = c + overland::kColumnOffset[i];
    for (std::size_t t = 0; t < tracerCount; ++t)
      mass[t] += from[i] * (*tracers_[t].Start)[rr][cc];
  }
  const double *fluxes = row.FluxesOwn[c];
  double outflow = 0.0;
  for (int d = 1; d <= kDirections; ++d)
    outflow += std::max(fluxes[d], 0.0);
  for (std::size_t t = 0; t < tracerCount; ++t) {
    mass[t] *= step * 1000.0;
    start[t] = (*tracers_[t].Start)[r][c];
  }
  const overland::CellBalance b =
      overland::UpdateCellStorage(row.Storage[c], inflow * step, outflow * step, raster_.CellSize,
                                  std::span<const double>(start.data(), tracerCount),
                                  std::span<const double>(mass.data(), tracerCount),
                                  std::span<double>(concentration.data(), tracerCount));
  if (row.QIn != nullptr)
    Update(row.QIn[c], b.Inflow);
  if (row.QOut != nullptr)
    Update(row.QOut[c], b.Outflow);
  const double s = b.Storage;
  const bool river = row.IsRiver(c);
  for (std::size_t t = 0; t < tracerCount; ++t) {
    double &delivered = (*tracers_[t].River)[r][c];
    double &own = (*tracers_[t].Concentration)[r][c];
    // The tracer leaves with the water into a river cell's D.
    delivered = river ? delivered + concentration[t] * s : 0.0;
    own = river ? 0.0 : concentration[t];
  }
  if (river) {
    Update(row.DirectFlow[c], row.DirectFlow[c] + s);
    Update(row.Storage[c], 0.0);
    Update(row.DepthOwn[c], 0.0);
  } else {
    Update(row.DirectFlow[c], 0.0);
    Update(row.Storage[c], s);
    Update(row.DepthOwn[c], s / 1000.0);
  }
  // The kernel's fixed point holds while storage and depth stay; this update
  // is one while nothing flows in or out and no water stays.
  const bool stays =
      BitsOf(row.Storage[c]) == storageBefore && BitsOf(row.DepthOwn[c]) == depthBefore;
  // With nothing in or out (and no storage below zero cut) the next update
  // writes what this one wrote.
  const bool settled =
      tracerCount == 0 && BitsOf(inflow) == 0 && BitsOf(outflow) == 0 && BitsOf(b.Outflow) == 0;
  facts = static_cast<std::uint8_t>((stays ? facts & kCalm : 0) | (settled ? kSettled : 0));
}

void OverlandPasses::StoragePass(double step) {
  StartStoragePass();
  NoteHaloFluxes();
  StorageRows(step, runs_.FirstRow(), runs_.LastRow());
}

void OverlandPasses::StartStoragePass() { KeepStartConcentrations(); }

void OverlandPasses::StorageRows(double step, long firstRow, long lastRow) {
  // A tracer's concentration is computed anew in every update.
  const bool mayLeave = tracers_.empty();
  runs_.ForEachRunInBlocks(firstRow, lastRow, [&](long r, long first, long last) {
    const RowView row = RowAt(r);
    for (long c = first; c <= last; ++c) {
      std::uint8_t &facts = calm_[row.Cell(c)];
      if (mayLeave && (facts & kSettled) != 0 && (facts & kCalm) != 0 && NoNeighbourSends(r, c))
        continue;
      StorageCell(row, c, step, facts);
    }
  });
}

} // namespace tavro
