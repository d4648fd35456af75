// The overland-flow passes that reuse the outflow shares of a sub-step's
// first inner step (terrain-only flow paths) against passes that distribute
// every inner step anew: weights, velocities, fluxes, storage, depth and the
// water of the river cells are the same bit for bit, also when the terrain
// changes between two sub-steps, and when water spreads from a wet patch
// over dry land, whose cells the reusing passes leave alone while nothing
// reaches them. Likewise the kernel pass that limits the outflow in its own
// sweep against the kernel pass and the limiter one after the other. And
// the passes under 1, 2 and 3 threads while the water sits in a few rows,
// and the storage pass run in parts of the rows.
#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "lateral/overland_passes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

namespace tavro {
namespace {

constexpr long kRows = 12;
constexpr long kCols = 10;
constexpr double kCell = 10.0;
constexpr double kNoData = -9999.0;
constexpr double kStep = 20.0; // s

// Water on every cell, or only on a patch in the north-west corner.
enum class Water { Everywhere, Patch };

// A rough plane falling south and east, a no-data cell inside and river
// cells in the last row.
class Plane {
public:
  explicit Plane(DiagnosticsLog &log, Water water = Water::Everywhere)
      : zone(Make(log)), elevation(Make(log)), riverDepth(Make(log)), riverWidth(Make(log)),
        curvature(Make(log)), shear(Make(log)), depth(Make(log)), storage(Make(log)),
        direct(Make(log)), qin(Make(log)), qout(Make(log)),
        velocity(1, kRows, kCols, 9, kRows, log), fluxes(1, kRows, kCols, 9, kRows, log),
        weights(1, kRows, kCols, 9, kRows, log) {
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c) {
        zone[r][c] = r == 6 && c == 5 ? kNoData : 1.0;
        elevation[r][c] = 100.0 - 0.02 * kCell * c - 0.03 * kCell * r +
                          0.4 * std::sin(0.9 * static_cast<double>(r * c));
        curvature[r][c] = 0.01 * std::cos(1.7 * static_cast<double>(r + 2 * c));
        shear[r][c] = 0.9;
        if (water == Water::Everywhere || (r <= 3 && c <= 4))
          storage[r][c] = 3.0 + static_cast<double>((r * 7 + c * 3) % 5);
        // A pit below the patch gathers water that then does not flow.
        if (water == Water::Patch && r == 5 && c == 6)
          elevation[r][c] -= 3.0;
        depth[r][c] = storage[r][c] / 1000.0;
        if (r == kRows && c > 1)
          riverDepth[r][c] = riverWidth[r][c] = 1.0;
      }
  }

  OverlandPasses Passes(int method) {
    const OverlandGrids g{&zone,  &elevation, &riverDepth, &riverWidth, &curvature,
                          &shear, &depth,     &storage,    &direct,     &qin,
                          &qout,  &velocity,  &fluxes,     &weights};
    CellIterationSetup cells;
    cells.FirstRow = 1;
    cells.LastRow = kRows;
    cells.NCols = kCols;
    cells.Zone = &zone;
    overland::VelocitySettings settings;
    settings.Method = method;
    settings.MaxErrorVelocity = 1e-4;
    settings.MaxIterVelocity = 50;
    settings.MinSubTimeStep = 1.0;
    settings.MaxSubTimeStep = 60.0;
    overland::LandUseResistance use;
    use.Strickler = 20.0;
    return OverlandPasses(cells, OverlandRaster{kRows, kCols, kCell, kNoData}, g, settings,
                          [use](long, long) { return use; });
  }

  static Grid Make(DiagnosticsLog &log) {
    Grid g(1, kRows, kCols, kRows, log);
    g.Fill(0.0);
    return g;
  }

  Grid zone, elevation, riverDepth, riverWidth, curvature, shear, depth, storage, direct, qin, qout;
  Stack velocity, fluxes, weights;
};

void InnerStep(OverlandPasses &passes, int innerStep, int recomputeStep) {
  passes.KernelPass(innerStep, recomputeStep);
  passes.LimitOutflow(kStep);
  passes.StoragePass(kStep);
}

// Nine inner steps of a sub-step, recomputing the flow every third.
void Substep(Plane &plane, int method, std::unique_ptr<OverlandPasses> &kept, bool anew) {
  for (int i = 0; i < 9; ++i) {
    if (anew || !kept)
      kept = std::make_unique<OverlandPasses>(plane.Passes(method));
    InnerStep(*kept, i, (i / 3 + 1) * 3);
  }
}

void ExpectSameBits(const Plane &a, const Plane &b) {
  for (long r = 1; r <= kRows; ++r)
    for (long c = 1; c <= kCols; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
      EXPECT_EQ(a.storage[r][c], b.storage[r][c]);
      EXPECT_EQ(a.depth[r][c], b.depth[r][c]);
      EXPECT_EQ(a.direct[r][c], b.direct[r][c]);
      EXPECT_EQ(a.qin[r][c], b.qin[r][c]);
      EXPECT_EQ(a.qout[r][c], b.qout[r][c]);
      for (int k = 0; k <= 9; ++k) {
        EXPECT_EQ(a.weights[r][c][k], b.weights[r][c][k]) << "weight level " << k;
        EXPECT_EQ(a.velocity[r][c][k], b.velocity[r][c][k]) << "velocity level " << k;
        EXPECT_EQ(a.fluxes[r][c][k], b.fluxes[r][c][k]) << "flux level " << k;
      }
    }
}

// The water on and delivered by the cells that started dry.
double WaterOutsideThePatch(const Plane &plane) {
  double water = 0.0;
  for (long r = 1; r <= kRows; ++r)
    for (long c = 1; c <= kCols; ++c)
      if ((r > 3 || c > 4) && plane.zone[r][c] != kNoData)
        water += plane.storage[r][c] + plane.direct[r][c];
  return water;
}

class OverlandPassesReuse : public testing::TestWithParam<std::tuple<int, Water>> {};

TEST_P(OverlandPassesReuse, ReusedSharesGiveTheBitsOfSharesDistributedAnew) {
  const auto [method, water] = GetParam();
  DiagnosticsLog log("Tavro_Diag_overland_passes.xml", 0, test::ThisProcess());
  Plane reused(log, water), anew(log, water);
  std::unique_ptr<OverlandPasses> reusedPasses, anewPasses;
  Substep(reused, method, reusedPasses, false);
  Substep(anew, method, anewPasses, true);
  ExpectSameBits(reused, anew);
  // Water has moved into the river cells, so the comparison saw more than
  // the start; from a patch it has reached dry cells.
  double delivered = 0.0;
  for (long c = 2; c <= kCols; ++c)
    delivered += reused.direct[kRows][c];
  if (water == Water::Everywhere)
    EXPECT_GT(delivered, 0.0);
  else
    EXPECT_GT(WaterOutsideThePatch(reused), 0.0) << "no water left the patch";
  // The terrain changes between sub-steps: the next first inner step takes
  // the new shares.
  for (Plane *p : {&reused, &anew}) {
    p->elevation[4][4] -= 2.0;
    p->elevation[8][3] += 3.0;
  }
  Substep(reused, method, reusedPasses, false);
  Substep(anew, method, anewPasses, true);
  ExpectSameBits(reused, anew);
}

INSTANTIATE_TEST_SUITE_P(TerrainOnlyFlowPaths, OverlandPassesReuse,
                         testing::Combine(testing::Values(1, 2),
                                          testing::Values(Water::Everywhere, Water::Patch)));

class OverlandKernelAndLimit : public testing::TestWithParam<int> {};

TEST_P(OverlandKernelAndLimit, OneSweepGivesTheBitsOfTheKernelPassAndTheLimiter) {
  const int method = GetParam();
  DiagnosticsLog log("Tavro_Diag_overland_passes.xml", 0, test::ThisProcess());
  Plane swept(log), apart(log);
  OverlandPasses sweptPasses = swept.Passes(method);
  OverlandPasses apartPasses = apart.Passes(method);
  // A long step, so that the limiter cuts the outflow of some cells.
  const double step = 40.0 * kStep;
  int limited = 0;
  for (int i = 0; i < 9; ++i) {
    const int recompute = (i / 3 + 1) * 3;
    if (i == 0) {
      sweptPasses.KernelPass(i, recompute);
      sweptPasses.LimitOutflow(step);
    } else {
      sweptPasses.KernelAndLimitPass(i, recompute, step);
    }
    apartPasses.KernelPass(i, recompute);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c) {
        double out = 0.0;
        for (int d = 1; d <= 8; ++d)
          out += std::max(apart.fluxes[r][c][d], 0.0);
        limited += out * step > apart.storage[r][c] * kCell * kCell / 1000.0 ? 1 : 0;
      }
    apartPasses.LimitOutflow(step);
    sweptPasses.StoragePass(step);
    apartPasses.StoragePass(step);
  }
  ExpectSameBits(swept, apart);
  EXPECT_GT(limited, 0) << "the limiter cut no cell's outflow";
}

INSTANTIATE_TEST_SUITE_P(AllFlowPaths, OverlandKernelAndLimit, testing::Values(1, 2, 3, 4, 5));

class OverlandStorageInParts : public testing::TestWithParam<int> {};

// The storage pass in parts, as a module runs it beside the fluxes' halo
// exchange: the middle rows first, then (after the halo) the rows at either
// end, each part in blocks of its own. Every cell gets the bits of one pass.
TEST_P(OverlandStorageInParts, RowsInPartsGiveTheBitsOfOnePass) {
  const int method = GetParam();
  DiagnosticsLog log("Tavro_Diag_overland_passes.xml", 0, test::ThisProcess());
  Plane whole(log, Water::Patch), parts(log, Water::Patch);
  OverlandPasses wholePasses = whole.Passes(method);
  OverlandPasses partPasses = parts.Passes(method);
  for (int i = 0; i < 9; ++i) {
    const int recompute = (i / 3 + 1) * 3;
    for (OverlandPasses *passes : {&wholePasses, &partPasses}) {
      passes->KernelPass(i, recompute);
      passes->LimitOutflow(kStep);
    }
    wholePasses.StoragePass(kStep);
    partPasses.StartStoragePass();
    partPasses.StorageRows(kStep, 3, 9);
    partPasses.NoteHaloFluxes();
    partPasses.StorageRows(kStep, 1, 2);
    partPasses.StorageRows(kStep, 10, kRows);
  }
  ExpectSameBits(parts, whole);
  EXPECT_GT(WaterOutsideThePatch(whole), 0.0) << "no water left the patch";
}

INSTANTIATE_TEST_SUITE_P(AllFlowPaths, OverlandStorageInParts, testing::Values(1, 2, 3, 4, 5));

// Sets the threads of the next parallel regions, and restores them.
class ThreadCount {
public:
  explicit ThreadCount(int threads) : before_(omp_get_max_threads()) {
    omp_set_num_threads(threads);
  }
  ~ThreadCount() { omp_set_num_threads(before_); }
  ThreadCount(const ThreadCount &) = delete;
  ThreadCount &operator=(const ThreadCount &) = delete;

private:
  int before_;
};

class OverlandPassesThreads : public testing::TestWithParam<int> {};

TEST_P(OverlandPassesThreads, WaterInAFewRowsGivesTheSameBitsOnAnyThreadCount) {
  // The patch's rows hold the work while the others are dry, so that the
  // threads' blocks differ much in work; two sub-steps, the second with
  // changed terrain, let the water spread into the dry rows.
  const int method = GetParam();
  DiagnosticsLog log("Tavro_Diag_overland_passes.xml", 0, test::ThisProcess());
  const auto run = [&](Plane &plane, int threads) {
    const ThreadCount count(threads);
    std::unique_ptr<OverlandPasses> passes;
    Substep(plane, method, passes, false);
    plane.elevation[4][4] -= 2.0;
    Substep(plane, method, passes, false);
  };
  Plane one(log, Water::Patch);
  run(one, 1);
  EXPECT_GT(WaterOutsideThePatch(one), 0.0) << "no water left the patch";
  for (const int threads : {2, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    Plane more(log, Water::Patch);
    run(more, threads);
    ExpectSameBits(more, one);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFlowPaths, OverlandPassesThreads, testing::Values(1, 2, 3, 4, 5));

} // namespace
} // namespace tavro
