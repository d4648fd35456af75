// Surface routing divided over the processes of the test job against the
// same overland flow computed on the whole raster at once: velocities,
// weights, fluxes, depths, surface storage, the water of the river cells and
// the subbasins' Qg are the same bit for bit, over several sub-steps of
// water flowing across the borders of the strips, with one and two threads,
// and with water only in the upper rows, whence it flows over dry cells of
// the other strips.
// Run under one and three processes, both runs meet the same whole raster.
#include "surface_routing_fixture.h"

#include "kernel/exact_sum.h"
#include "lateral/overland/plan_curvature.h"
#include "lateral/overland/stable_step.h"
#include "lateral/overland_passes.h"
#include "module/handover/runoff_concentration.h"
#include "raster/parallel/zone_reduction.h"

#include <omp.h>

#include <cmath>
#include <vector>

namespace tavro::test {
namespace {

// The stacks below are built with kLevels - 1 as their level argument, and ExpectSameStack
// compares levels 0 through kLevels - 1 of each cell.
constexpr int kLevels = surfaceroutingclass::StackLevels;
// Per-subbasin vectors below hold kSubbasins + 1 entries and are indexed from 1, so entry 0 stays
// unused.
constexpr int kSubbasins = 2;

using DirectRunoff = double (*)(long r, long c, int substep);

// The direct runoff of the first strip's rows only: the others start dry.
double UpperRowsDirectRunoff(long r, long c, int substep) {
  // Rows 1 to 3 get the uneven runoff and every other row gets none, so any water found further
  // down must have flowed there across dry cells.
  return r <= 3 ? UnevenDirectRunoff(r, c, substep) : 0.0;
}

// The overland flow of the whole raster on one process, by the same passes
// and kernels, driven sub-step by sub-step as the module drives its strip;
// and the subbasins' runoff from the same exact sums.
class WholeRaster {
public:
  // Builds every grid over all rows at once, takes the plan curvature from the whole elevation
  // raster and sets up one OverlandPasses over the whole raster, so no border between strips
  // exists here.
  WholeRaster(DiagnosticsLog &log, const SurfacePlane &plane,
              const overland::VelocitySettings &settings, overland::LandUseResistance use,
              double substepLength, int substeps, double stepMinutes, double storageMinutes,
              DirectRunoff runoff)
      : plane_(plane), settings_(settings), substepLength_(substepLength), substeps_(substeps),
        stepMinutes_(stepMinutes), storageMinutes_(storageMinutes), runoff_(runoff) {
    const long rows = plane.rows, cols = plane.columns;
    for (Grid *g :
         {&zone, &elevation, &river, &curvature, &shear, &depth, &storage, &direct, &qIn, &qOut}) {
      *g = Grid(1, rows, cols, rows, log);
      // Zero-filling leaves no-data cells at 0 in every grid, so they never add to the sums or the
      // comparisons.
      g->Fill(0.0);
    }
    for (Stack *s : {&velocity, &fluxes, &weights}) {
      *s = Stack(1, rows, cols, kLevels - 1, rows, log);
      s->Fill(0.0);
    }
    // z and k are flat and row-major: cell (r, c) sits at (r - 1) * cols + (c - 1); with 4
    // columns, cell (2, 1) is index 4. k starts as no data everywhere.
    std::vector<double> z(static_cast<std::size_t>(rows * cols)), k(z.size(), kSrNoData);
    std::vector<char> fill(z.size(), 0);
    const overland::RasterView view{cols, rows};
    for (long r = 1; r <= rows; ++r)
      for (long c = 1; c <= cols; ++c) {
        zone[r][c] = plane.zoneOf(r, c);
        elevation[r][c] = plane.Elevation(r, c);
        river[r][c] = plane.river(r, c) ? 1.0 : 0.0;
        shear[r][c] = 0.9;
        const auto i = static_cast<std::size_t>((r - 1) * cols + (c - 1));
        z[i] = elevation[r][c];
        fill[i] = zone[r][c] != kSrNoData ? 1 : 0;
      }
    overland::ComputePlanCurvatureRaster(z, k, view, plane.cellSize, kSrNoData);
    overland::FillGapsFromNeighbours(k, fill, view, kSrNoData);
    for (long r = 1; r <= rows; ++r)
      for (long c = 1; c <= cols; ++c)
        curvature[r][c] = k[static_cast<std::size_t>((r - 1) * cols + (c - 1))];

    // LastRow is the raster's last row, so the cell iteration covers the whole raster as a single
    // block.
    CellIterationSetup cells;
    cells.LastRow = rows;
    cells.NCols = cols;
    cells.Zone = &zone;
    cells.NoData = kSrNoData;
    OverlandGrids g;
    g.Zone = &zone;
    g.Elevation = &elevation;
    // River depth and river width both read the same grid: 1.0 on river cells and 0.0 elsewhere.
    g.RiverDepth = &river;
    g.RiverWidth = &river;
    g.PlanCurvature = &curvature;
    g.CriticalShear = &shear;
    g.Depth = &depth;
    g.Storage = &storage;
    g.DirectFlow = &direct;
    g.QIn = &qIn;
    g.QOut = &qOut;
    g.Velocity = &velocity;
    g.Fluxes = &fluxes;
    g.Weights = &weights;
    passes_ = OverlandPasses(cells, OverlandRaster{rows, cols, plane.cellSize, kSrNoData}, g,
                             settings, [use](long, long) { return use; });
    // Linear storage outflows of direct runoff and interflow, starting at 0 and carried from one
    // Step to the next.
    qdd_.assign(kSubbasins + 1, 0.0);
    qii_.assign(kSubbasins + 1, 0.0);
  }

  // One step of the given sub-steps; Qg of every subbasin with the baseflow qb.
  std::vector<double> Step(double qb) {
    std::vector<ExactZoneSums> d(kSubbasins + 1), i(kSubbasins + 1);
    for (int s = 0; s < substeps_; ++s) {
      ForValid([&](long r, long c) {
        // The soil takes the surface water back and hands it over again.
        const double input = runoff_(r, c, s) + storage[r][c];
        depth[r][c] = input / 1000.0;
        storage[r][c] = input;
        direct[r][c] = 0.0;
      });
      Substep();
      const double m = substeps_;
      ForValid([&](long r, long c) {
        const auto k = static_cast<std::size_t>(plane_.zoneOf(r, c));
        const double w = 1.0;
        d[k].n.Add(1.0);
        // RelCellSum grows by one per cell per sub-step, and sx grows by m times the river water,
        // so the ratio is the step's total per cell. For one cell with river water 3 and then 5
        // over m = 2 sub-steps: sx = 16, RelCellSum = 2, ratio 8. Exact sums give the same result
        // in any order of addition.
        d[k].sx.Add(passes_.IsRiver(r, c) ? w * m * direct[r][c] : 0.0);
        d[k].RelCellSum.Add(w);
        i[k].n.Add(1.0);
        i[k].sx.Add(w * m * UnevenInterflow(r, c, s));
        i[k].RelCellSum.Add(w);
      });
    }
    // a is the storage constant of one step, exp(-step minutes / storage minutes); the same a
    // serves direct runoff and interflow.
    const double a = std::exp(-stepMinutes_ / storageMinutes_);
    std::vector<double> qg(kSubbasins + 1, 0.0);
    for (std::size_t k = 1; k <= kSubbasins; ++k) {
      qdd_[k] = LinearStorageOutflow(d[k].sx.ToDouble() / d[k].RelCellSum.ToDouble(), qdd_[k], a);
      qii_[k] = LinearStorageOutflow(i[k].sx.ToDouble() / i[k].RelCellSum.ToDouble(), qii_[k], a);
      qg[k] = qdd_[k] + qii_[k] + qb;
    }
    return qg;
  }

  Grid zone, elevation, river, curvature, shear, depth, storage, direct, qIn, qOut;
  Stack velocity, fluxes, weights;
  int innerSteps = 0;

private:
  template <class Body> void ForValid(Body &&body) const {
    for (long r = 1; r <= plane_.rows; ++r)
      for (long c = 1; c <= plane_.columns; ++c)
        if (zone[r][c] != kSrNoData)
          body(r, c);
  }

  // Inner steps of one stable length until the sub-step is covered.
  void Substep() {
    // Inner steps stop once elapsed time is within half a minimum step of the sub-step's end, so
    // rounding in the summed step lengths cannot add one more step.
    const double end = substepLength_ - 0.5 * settings_.MinSubTimeStep;
    const double perRecompute = substepLength_ / settings_.MaxSubTimeStep;
    double elapsed = 0.0, step = 0.0;
    int i = 0, recompute = 0, foreseen = 0;
    do {
      passes_.KernelPass(i, recompute);
      // The stable step length is computed only on the first inner step and then kept for the
      // whole sub-step. The recompute index moves ahead by foreseen / perRecompute: with a
      // sub-step of 600, a maximum of 150 (perRecompute 4) and 20 foreseen steps, it becomes 5,
      // then 10 once i reaches 5.
      if (i == 0) {
        const overland::InnerSteps steps =
            overland::StableInnerStep(substepLength_, passes_.MinimumTimeStep(),
                                      settings_.MinSubTimeStep, settings_.MaxSubTimeStep);
        step = steps.Length;
        foreseen = steps.Foreseen;
        recompute = static_cast<int>(recompute + foreseen / perRecompute);
      } else if (i == recompute) {
        recompute = static_cast<int>(recompute + foreseen / perRecompute);
      }
      passes_.LimitOutflow(step);
      passes_.StoragePass(step);
      ++i;
      elapsed += step;
    } while (elapsed < end);
    // Kept so that the test can compare it with the module's InnerStepsRun().
    innerSteps = i;
  }

  SurfacePlane plane_;
  overland::VelocitySettings settings_;
  double substepLength_;
  int substeps_;
  double stepMinutes_, storageMinutes_;
  DirectRunoff runoff_;
  OverlandPasses passes_;
  std::vector<double> qdd_, qii_;
};

class SurfaceRoutingWholeRaster : public SurfaceRoutingTest {
protected:
  // Rank 0: a gathered grid or stack level equals the whole raster's on every valid cell.
  void ExpectSameGrid(const Grid &gathered, const Grid &whole, const char *what) const {
    // Only rank 0 compares; the other ranks return at once. ASSERT_EQ ends the comparison at the
    // first differing cell.
    if (Rank() != 0)
      return;
    for (long r = 1; r <= plane_.rows; ++r)
      for (long c = 1; c <= plane_.columns; ++c)
        if (plane_.zoneOf(r, c) != kSrNoData) {
          ASSERT_EQ(gathered[r][c], whole[r][c]) << what << " at " << r << "," << c;
        }
  }
  void ExpectSameStack(const Stack &gathered, const Stack &whole, const char *what) const {
    if (Rank() != 0)
      return;
    for (long r = 1; r <= plane_.rows; ++r)
      for (long c = 1; c <= plane_.columns; ++c)
        if (plane_.zoneOf(r, c) != kSrNoData) {
          for (int k = 0; k < kLevels; ++k) {
            ASSERT_EQ(gathered[r][c][k], whole[r][c][k])
                << what << " level " << k << " at " << r << "," << c;
          }
        }
  }
  Grid GatheredGrid(surfaceroutingclass &module, const char *identifier) {
    return module.MPIGatherGridForOutput(registry_.FindGrid(identifier, false), nullptr);
  }
  Stack GatheredStack(surfaceroutingclass &module, const char *identifier) {
    return module.MPIGatherStackForOutput(registry_.FindGrid(identifier, false), nullptr);
  }
};

TEST_F(SurfaceRoutingWholeRaster, StripsEqualTheWholeRasterBitForBit) {
  Raster(StripCrossingPlane());
  SurfaceSectionText text;
  text.minStep = 1.0;
  text.maxStep = 150.0;
  const int substeps = 2;
  const double baseflow = 0.25;
  for (int k = 1; k <= kSubbasins; ++k)
    qbb_.Components[0][static_cast<std::size_t>(k)] = baseflow;
  // Restored at the end, because omp_set_num_threads changes the thread count for the rest of the
  // process.
  const int before = omp_get_max_threads();
  // Four runs, two runoff patterns each with one and two threads; each run gets a new module and a
  // new whole raster, both starting from dry storage.
  for (const DirectRunoff runoff : {&UnevenDirectRunoff, &UpperRowsDirectRunoff})
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << threads << " threads"
                                      << (runoff == &UnevenDirectRunoff ? "" : ", upper rows wet"));
      omp_set_num_threads(threads);
      ForOwn([&](long r, long c) { (*storage_)[r][c] = 0.0; });
      auto module = Ready(text.Text(), substeps);
      const landuse_class &record = landuse_[1];
      overland::LandUseResistance use;
      use.Cultivation = record.GetSRCultivation();
      use.Strickler = record.GetSRKST();
      WholeRaster whole(log_, plane_, module->Section().velocity, use, module->SubstepLength,
                        substeps, module->TimeStep, kelsqd_.Values[1], runoff);
      ExpectSameGrid(GatheredGrid(*module, "Plancurvature"), whole.curvature, "plan curvature");
      for (int step = 1; step <= 2; ++step) {
        testing::internal::CaptureStdout();
        module->BeginTimeStep(0, step, 6, 2012);
        for (int s = 0; s < substeps; ++s) {
          ForOwn([&](long r, long c) {
            (*direct_)[r][c] = runoff(r, c, s) + (*storage_)[r][c];
            (*inter_)[r][c] = UnevenInterflow(r, c, s);
          });
          module->ComputeTimeStep(0, step, 6, 2012);
        }
        module->ConcentrateRunoff(0, step, 6, 2012);
        testing::internal::GetCapturedStdout();
        // The whole raster runs its step only after the module has finished the same step, and its
        // Qg is compared exactly below.
        const std::vector<double> qg = whole.Step(baseflow);
        EXPECT_EQ(module->InnerStepsRun(), whole.innerSteps);
        // More than 10 inner steps make sure the water crosses the strip borders during the step.
        EXPECT_GT(whole.innerSteps, 10) << "the flow needs many inner steps";
        ExpectSameStack(GatheredStack(*module, "SurfaceRoutingVelocity"), whole.velocity,
                        "velocities");
        ExpectSameStack(GatheredStack(*module, "SurfaceRoutingWeights"), whole.weights, "weights");
        ExpectSameStack(GatheredStack(*module, "SurfaceRoutingFluxes"), whole.fluxes, "fluxes");
        ExpectSameGrid(GatheredGrid(*module, "SurfaceRoutingTotalInput"), whole.depth, "depth");
        ExpectSameGrid(GatheredGrid(*module, "SurfStorSiltingUp"), whole.storage, "storage");
        ExpectSameGrid(GatheredGrid(*module, "directflow"), whole.direct, "river water");
        ExpectSameGrid(GatheredGrid(*module, "SurfaceRoutingQIn"), whole.qIn, "inflow");
        ExpectSameGrid(GatheredGrid(*module, "SurfaceRoutingQOut"), whole.qOut, "outflow");
        if (Rank() == 0) {
          for (std::size_t k = 1; k <= kSubbasins; ++k) {
            EXPECT_EQ(module->GetQg()->Components[0][k], qg[k]) << "subbasin " << k;
            // Qg above the baseflow shows that routed water reached each subbasin.
            EXPECT_GT(qg[k], baseflow) << "subbasin " << k;
          }
        }
      }
      test::EndRun(*module);
    }
  omp_set_num_threads(before);
}

} // namespace
} // namespace tavro::test
