// The passes of one overland-flow inner step over the grids of a strip: the
// kernel pass (slope, outflow weights, velocities and fluxes of every cell),
// the stable step bound, the limiter that keeps a cell from giving away more
// than it holds, and the storage pass that updates every cell from the
// fluxes of its neighbours. No MPI: the module exchanges the halo rows
// between the passes.
#pragma once

#include "kernel/grid.h"
#include "lateral/overland/directions.h"
#include "lateral/overland/flow_velocity.h"
#include "raster/parallel/cell_iteration.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

// The grids the passes read and write (not owned).
struct OverlandGrids {
  const Grid *Zone = nullptr;      // valid where not no-data
  const Grid *Elevation = nullptr; // m
  const Grid *RiverDepth = nullptr;
  const Grid *RiverWidth = nullptr;
  const Grid *PlanCurvature = nullptr; // 1/m
  const Grid *CriticalShear = nullptr; // N/m2; null: CriticalShearEverywhere in every cell
  Grid *Depth = nullptr;               // h, m (strip and halo rows)
  Grid *Storage = nullptr;             // S, mm
  Grid *DirectFlow = nullptr;          // D, mm: the water that reached a river cell
  Grid *QIn = nullptr;                 // mm of the last inner step; none: not kept
  Grid *QOut = nullptr;
  Stack *Velocity = nullptr;            // levels 0 main direction, 1-8 m/s, 9 water surface
  Stack *Fluxes = nullptr;              // levels 0 main or sum, 1-8 m3/s (strip and halo rows)
  Stack *Weights = nullptr;             // levels 0 unchanged count, 1-8 shares
  double CriticalShearEverywhere = 0.0; // N/m2, where no CriticalShear grid is given
};

// The grids of one tracer the passes carry with the water (not owned).
struct OverlandTracer {
  Grid *Concentration = nullptr; // c_t of the surface water (strip and halo rows)
  Grid *Start = nullptr;         // c_t as the storage pass found it (same rows)
  Grid *River = nullptr;         // C_D,t: tracer mass delivered with D (mm x concentration)
};

// The most tracers a run carries.
inline constexpr int kMaxOverlandTracers = 9;

// Reports a pending floating-point error with its context (the arguments of
// teilmodellklasse::ReportFPE): per cell its row, column, slope case, inner
// step, slope, aspect, h, D and S; per direction of a weight normalisation
// its row, column, direction, slope case, the weight before, the sum, the
// weight after, slope and aspect; per direction of a velocity computation
// its row, column, direction, slope case, W_d, v_d, F_d, h and the flux sum
// F_0 so far. Called only while the flag is raised, so
// that the threads do not write the shared flag for every cell.
struct FloatingPointReport {
  const std::atomic<int> *Pending = nullptr;
  std::function<void(long row, long column, int i3, int i4, double a1, double a2, double a3,
                     double a4, double a5)>
      Report;
};

struct OverlandRaster {
  long Rows = 0;
  long Columns = 0;
  double CellSize = 0.0; // m
  double NoData = -9999.0;
};

// The land-use resistance parameters of a cell for the current step.
using LandUseOfCell = std::function<overland::LandUseResistance(long row, long column)>;

class OverlandPasses {
public:
  OverlandPasses() = default;
  // The cells, and which neighbours of each lie inside the raster, are valid
  // and positive, are listed here once: the zone and the owners stay as they
  // are for the run.
  OverlandPasses(const CellIterationSetup &cells, const OverlandRaster &raster,
                 const OverlandGrids &grids, const overland::VelocitySettings &settings,
                 LandUseOfCell landUse);

  // Tracers carried through the storage pass (at most kMaxOverlandTracers).
  void SetTracers(std::vector<OverlandTracer> tracers) { tracers_ = std::move(tracers); }
  // The grids of each cell's last inflow and outflow; none: not kept.
  void SetCellFlowGrids(Grid *inflow, Grid *outflow) {
    grids_.QIn = inflow;
    grids_.QOut = outflow;
  }
  void SetFloatingPointReport(FloatingPointReport report) { fpe_ = std::move(report); }

  // With the terrain alone (FlowPathMethod 1 and 2) slopes and outflow
  // shares depend on no water: those of a sub-step's first inner step
  // (innerStep 0) serve its later inner steps. They stay in the weights and
  // in level 0 of the velocities, which nothing else may write between the
  // inner steps of a sub-step.
  void KernelPass(int innerStep, int recomputeStep);
  // The kernel pass and the limiter of an inner step of the given length in
  // one sweep, for the inner steps whose length is known before their
  // kernel pass (all but a sub-step's first). The limiter takes only the
  // cell's own fluxes and storage, so the results equal KernelPass followed
  // by LimitOutflow.
  void KernelAndLimitPass(int innerStep, int recomputeStep, double step);
  // The smallest stable inner step of the cells (kNoStepLimit when none limits).
  double MinimumTimeStep() const;
  void LimitOutflow(double step) const;
  // Updates every cell from its neighbours' fluxes; the tracers mix with the
  // concentrations every cell had at the start of the pass.
  void StoragePass(double step);
  // The same pass in parts, for a caller that exchanges the fluxes' halo
  // meanwhile: StartStoragePass, then StorageRows over rows that read no halo
  // cell, then (once the halo has arrived) NoteHaloFluxes and StorageRows
  // over the other rows. Each strip row once, in any grouping: the cells'
  // results are those of StoragePass, bit for bit.
  void StartStoragePass();
  void NoteHaloFluxes() { NoteForeignSenders(); }
  void StorageRows(double step, long firstRow, long lastRow);

  bool IsRiver(long r, long c) const {
    return (*grids_.RiverDepth)[r][c] > 0.0 && (*grids_.RiverWidth)[r][c] > 0.0;
  }
  overland::Neighbourhood NeighbourhoodOf(long r, long c) const;

private:
  // Bit d - 1 for the neighbour in direction d: inside the raster, valid
  // (zone not no-data), positive (valid with a zone value above 0).
  struct NeighbourMasks {
    std::uint8_t Inside = 0;
    std::uint8_t Valid = 0;
    std::uint8_t Positive = 0;
  };
  // The rows a pass reads and writes around one row of the strip.
  struct RowView;

  bool ReportPending() const {
    return fpe_.Pending != nullptr && fpe_.Pending->load(std::memory_order_relaxed) != 0;
  }
  // Index of a cell of its row's column range in the per-cell tables.
  std::size_t CellIndex(long r, long c) const {
    const RowStart &row = rowStart_[static_cast<std::size_t>(r - cells_.FirstRow)];
    return row.entry + static_cast<std::size_t>(c - row.firstColumn);
  }
  void ListNeighbours();
  void ListForeignCells();
  RowView RowAt(long r) const;
  overland::Neighbourhood NeighbourhoodAt(const RowView &row, long c) const;
  int DistributeCell(const RowView &row, long c, const overland::Neighbourhood &n, int innerStep,
                     overland::OutflowState &outflow) const;
  int ReuseDistribution(const RowView &row, long c, int slopeCase,
                        overland::OutflowState &outflow) const;
  void FlowOfCell(const RowView &row, long c, int slopeCase, const overland::OutflowState &outflow,
                  int innerStep, int recomputeStep, const overland::Neighbourhood *known) const;
  // Returns whether the cell reused the sub-step's first outflow shares.
  bool KernelCell(const RowView &row, long c, int innerStep, int recomputeStep, bool terrainOnly,
                  bool reuse, overland::OutflowState &outflow);
  void LimitCell(const RowView &row, long c, double step) const;
  void StorageCell(const RowView &row, long c, double step, std::uint8_t &calm) const;
  // Whether no neighbour of a cell sends it water (the cell's own flags aside).
  bool NoNeighbourSends(long r, long c) const;
  void NoteSenders(const RowView &row, long c, bool computedByReuse, bool keptFlow);
  void NoteForeignSenders();
  std::size_t SenderIndex(long r, long c) const {
    return static_cast<std::size_t>((r - cells_.FirstRow + 1) * (raster_.Columns + 2) + c);
  }
  void Kernel(int innerStep, int recomputeStep, std::optional<double> limitStep);
  void KeepStartConcentrations() const;

  CellIterationSetup cells_;
  ComputedCellRuns runs_;
  OverlandRaster raster_;
  OverlandGrids grids_;
  overland::VelocitySettings settings_;
  LandUseOfCell landUse_;
  std::vector<OverlandTracer> tracers_;
  FloatingPointReport fpe_;
  // Per cell of the column range of each strip row (the cells the loops
  // visit), rows one after the other, sized at construction: the slope case
  // the sub-step's first inner step found (its outflow shares and main
  // direction stay in the weights and velocities: within a sub-step only
  // the kernel pass writes them), and the neighbour masks.
  struct RowStart {
    std::size_t entry = 0; // of the row's first column
    long firstColumn = 0;
  };
  std::vector<RowStart> rowStart_;
  std::vector<std::int8_t> slopeCases_;
  std::vector<NeighbourMasks> neighbours_;
  // Per cell of the same table, whether its kernel and its storage update
  // are at a fixed point (see the passes): then they would write what the
  // cell already holds, so the passes leave it.
  std::vector<std::uint8_t> calm_;
  // Per cell of the strip rows and their halo rows, columns 0 to Columns + 1:
  // 1 where the cell sends no water (no flux 1-8 other than zero), which
  // every cell that is not valid does; 0 where it may.
  std::vector<std::uint8_t> quietSenders_;
  // Valid neighbours of the computed cells that another process or a unit's
  // master computes: their fluxes arrive by the halo exchange or the copy.
  std::vector<std::pair<long, long>> foreignCells_;
  // Without a critical shear stress grid: one row, columns 0 to Columns, of
  // the value every cell takes, which every row of the passes reads.
  std::vector<double> uniformShearRow_;
  bool terrainOutflowKept_ = false;
};

} // namespace tavro
