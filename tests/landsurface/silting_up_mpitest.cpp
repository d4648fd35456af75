// The silting-up step over the real decomposition: the gathered grids of
// several steps equal, to the last bit, the same steps computed here from the
// formulas of a cell over the whole raster, for methods 1 and 3, under any
// number of processes (the suite runs under 1 and 3) and threads (1 and 2).
// A failing formula ends the step with 403 on every process, logged once.
#include "landsurface/silting_up_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "landsurface/silting_up/silting_up_kernels.h"
#include "landsurface/silting_up_fixture.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/decomposed_raster.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tavro {
namespace {

using namespace siltingup;
using test::Rank;

// The raster is 15 rows by 7 columns, indexed from 1, so 105 cells, of which Zone masks three.
constexpr long kRows = 15;
constexpr long kCols = 7;
// A cell whose zone is this value is skipped both when computing the expectation and when
// comparing, so its gathered value is never checked.
constexpr double N = -9999.0;
constexpr const char *kControl = "control.txt_0.$$$";
// Each step lasts 720 minutes, half a day, which matches StepOf alternating hours 0 and 12, two
// steps per date.
constexpr double kMinutes = 720.0;
constexpr int kSteps = 6;

// The three masked cells are two corners and the centre; rows 1 to 7 are zone 1, rows 8 to 15 zone
// 2, and the zone value also indexes kPause.
double Zone(long r, long c) {
  if ((r == 1 && c == 1) || (r == 15 && c == 7) || (r == 8 && c == 4))
    return N;
  return r <= 7 ? 1.0 : 2.0;
}
// A tilled field (record 1) left of column 6, a meadow (record 2) right of it.
double Landuse(long, long c) { return c <= 5 ? 1.0 : 2.0; }
// Soil record 2 wherever row plus column is a multiple of 3, e.g. (1,2) or (4,5), else record 1.
double Soil(long r, long c) { return (r + c) % 3 == 0 ? 2.0 : 1.0; }
// Cover is 0.05 times (r*c mod 7), between 0 and 0.3; e.g. r=3, c=4 gives 12 mod 7 = 5, so 0.25.
double Cover(long r, long c) { return 0.05 * ((r * c) % 7); }
// Steps 2 and 3 are dry so the rain pause grows across them; otherwise e.g. cell (1,1) in step 0
// gets 4 + 9 = 13 mm.
double Rain(long r, long c, int step) {
  return step == 2 || step == 3 ? 0.0 : 4.0 * r + 9.0 * c + 30.0 * step; // mm per step
}
constexpr double kResidue = 0.15;
constexpr double kPause[] = {0.0, 0.5, 1.0}; // zones 1 and 2, days

struct Step {
  long hour, day, month, year;
};
// i=0 gives hour 0 of day 9, i=1 hour 12 of day 9, i=2 hour 0 of day 10, up to i=5 at hour 12 of
// day 11.
Step StepOf(int i) { return {12L * (i % 2), 9L + i / 2, 4, 2011}; } // from 9 April 2011

// The expected grids of the whole raster after the steps (rank 0).
struct Expected {
  // Each vector holds one value per cell in row-major order; pause and energy are read back each
  // step, so they carry state between steps.
  std::vector<double> disposition, pause, energy, tillage, runoff, input;
};

// Zero-based row-major index; (1,1) maps to 0 and (15,7) to 104.
std::size_t At(long r, long c) { return static_cast<std::size_t>((r - 1) * kCols + c - 1); }

// The order inside a cell matters: the pause is updated before it feeds the energy step, and the
// capacity uses the energy after this step's update.
Expected ComputeWhole(DiagnosticsLog &log, const OneBasedArray<landuse_class> &landuse,
                      const OneBasedArray<soil_class> &soils) {
  const std::size_t cells = static_cast<std::size_t>(kRows * kCols);
  Expected e{std::vector<double>(cells, 0.0), std::vector<double>(cells, 0.0),
             std::vector<double>(cells, 0.0), std::vector<double>(cells, 0.0),
             std::vector<double>(cells, 0.0), std::vector<double>(cells, 0.0)};
  // Default parameters serve both methods 1 and 3, so the built-in formula block must reproduce
  // the defaults to the last bit.
  const MethodParameters p;
  for (int i = 0; i < kSteps; ++i) {
    const Step s = StepOf(i);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c) {
        if (Zone(r, c) == N)
          continue;
        const std::size_t k = At(r, c);
        // The record is chosen by column: columns 1 to 5 take record 1 with tillage and residue,
        // the rest record 2 without tillage.
        const landuse_class &record = landuse[static_cast<std::size_t>(Landuse(r, c))];
        const soil_class &soil = soils[static_cast<std::size_t>(Soil(r, c))];
        const double texture = TextureValue(soil.GrainSizeDist);
        const double sand = soil.GrainSizeDist[0];
        const double input = Rain(r, c, i);
        e.tillage[k] =
            TimeSinceTillage(record.DayOfYear(log, static_cast<int>(s.day),
                                              static_cast<int>(s.month), static_cast<int>(s.year)),
                             record.GetSoilTillage());
        const double intensity = RainIntensity(input, kMinutes);
        e.pause[k] = RainPauseAfter(e.pause[k], intensity, kMinutes);
        EnergyStep step;
        step.sinceTillage = e.tillage[k];
        step.intensity = intensity;
        step.energyFactor = RainEnergyFactor(intensity);
        // Only record 1 adds the residue to the cover, and the sum is capped at 1.
        step.cover = std::min(1.0, (Landuse(r, c) == 1.0 ? kResidue : 0.0) + Cover(r, c));
        step.dtMinutes = kMinutes;
        step.minimumPause = kPause[static_cast<std::size_t>(Zone(r, c))];
        step.rainPause = e.pause[k];
        e.disposition[k] = Disposition(p, texture, sand, e.tillage[k]);
        e.energy[k] = KineticEnergyAfter(e.energy[k], step);
        const double capacity = InfiltrationCapacity(p.A, FinalInfiltrationRate(p, texture, sand),
                                                     e.disposition[k], e.energy[k], kMinutes);
        const WaterSplit split =
            SplitWater(input, 0.0, capacity, HasTillage(record.GetSoilTillage()));
        e.runoff[k] = split.directRunoff;
        e.input[k] = split.infiltrating;
      }
  }
  return e;
}

// Each process holds only its strip of rows; SetUp registers the grids over the held rows and
// points the settings at the decomposition.
class SiltingUpMpiTest : public testing::Test {
protected:
  void SetUp() override {
    Grid wholeZone;
    decomposition_ = test::DecomposeZones(wholeZone, kCols, kRows, N, Zone, log_);
    const StripRows held = decomposition_.HeldRows();
    grids_ = std::make_unique<test::SiltingUpGrids>(
        log_, registry_, test::SetupRaster{kRows, kCols, 2, held.first, held.last}, Zone,
        test::SiltingUpCells{Landuse, Cover, Soil});
    // The regions grid of the decomposition is registered under kRegionsGridName.
    registry_.AddGrid(registry_.FirstFreeIndex(), "MPIRegions_0", &decomposition_.regions, nullptr,
                      1, kRegionsGridName, 0, held.first, held.last, kCols, kRows, log_);
    // Record 1 lists tillage days 100 and 250 with residue kResidue; record 2 lists none.
    landuse_[1] = test::SiltingUpLanduse(log_, 1, {100, 250}, kResidue);
    landuse_[2] = test::SiltingUpLanduse(log_, 2, {}, 0.0);
    soils_[1] = test::SiltingUpSoil(1, 0.3, 0.5, 0.2);
    soils_[2] = test::SiltingUpSoil(2, 0.65, 0.25, 0.1);
    grids_->FillSettings(settings_, registry_, kControl, landuse_, soils_, statistics_);
    // FirstRow and LastRow take the strip this process computes, while the grids span the held
    // rows.
    settings_.FirstRow = static_cast<int>(decomposition_.strip.first);
    settings_.LastRow = static_cast<int>(decomposition_.strip.last);
    settings_.RowRanges = &decomposition_.rowRanges;
    settings_.Halo.Decomposition = &decomposition_;
    // The interval end equals the step length ComputeWhole uses for intensities and capacities.
    settings_.MinToIntEnd = kMinutes;
  }

  test::SiltingUpRows Rows() const {
    // Row 16 gives zone codes 1 and 2, row 17 their minimum pauses, the same values as kPause.
    return test::SiltingUpRows().Set(16, "1 2").Set(17, "0.5 1.0");
  }

  // Each process writes its own log; rank 0 later reads Tavro_Diag_0.xml.
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry_;
  StatisticsRegistry statistics_;
  MpiDecomposition decomposition_;
  std::unique_ptr<test::SiltingUpGrids> grids_;
  OneBasedArray<landuse_class> landuse_{2};
  OneBasedArray<soil_class> soils_{2};
  ModuleSettings settings_;
};

TEST_F(SiltingUpMpiTest, StepsAreTheSameForAnyProcessAndThreadCount) {
  Expected expected;
  // Every rank gathers, but only rank 0 compares, so only it needs the expectation.
  if (Rank() == 0)
    expected = ComputeWhole(log_, landuse_, soils_);
  // The order of these names must match the order of the expected vectors below; index 4 is the
  // runoff.
  const char *names[] = {"SiltingUpDisposition",  "RainPause",
                         "KineticEnergy",         "TimeSinceLastSoilTillage",
                         "DirectRunoffSiltingUp", "precipitation"};
  for (const int method : {1, 3})
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "method " << method << ", threads " << threads);
      omp_set_num_threads(threads);
      test::SiltingUpRows rows = Rows();
      // Method 3 with the built-in formulas must give the same bits as method 1.
      if (method == 3)
        rows.Method3(test::BuiltInFormulaBlock());
      test::WriteFixture(kControl, test::SiltingUpSection(1, kMinutes, rows));
      int error = -1;
      siltingupclass module(error, settings_);
      ASSERT_EQ(error, 0);
      module.SelectWaterInput(false);
      for (int i = 0; i < kSteps; ++i) {
        // The precipitation grid is refilled before each step with that step's rain, as
        // ComputeWhole uses Rain(r, c, i).
        grids_->terrain.Set(grids_->precipitation, [i](long r, long c) { return Rain(r, c, i); });
        const Step s = StepOf(i);
        module.ComputeTimeStep(s.hour, s.day, s.month, s.year);
      }
      std::vector<Grid> gathered;
      // The gather is called by every rank in the same order, before non-zero ranks leave the
      // iteration.
      for (const char *name : names)
        gathered.push_back(module.MPIGatherGridForOutput(registry_.Find(name), nullptr));
      // Memory is released on every rank before the next method and thread count builds a fresh
      // module.
      module.ReleaseMemory();
      if (Rank() != 0)
        continue;
      const std::vector<double> *values[] = {&expected.disposition, &expected.pause,
                                             &expected.energy,      &expected.tillage,
                                             &expected.runoff,      &expected.input};
      // Counted, not asserted: rank 0 must not leave the loop the others go on with.
      int differing = 0;
      double runoff = 0.0;
      for (std::size_t g = 0; g < gathered.size(); ++g)
        for (long r = 1; r <= kRows; ++r)
          for (long c = 1; c <= kCols; ++c) {
            if (Zone(r, c) == N)
              continue;
            const double want = (*values[g])[At(r, c)];
            // Only the first five differences are reported, to keep the output short.
            if (gathered[g][r][c] != want && ++differing <= 5)
              ADD_FAILURE() << names[g] << " " << r << "/" << c << ": " << gathered[g][r][c]
                            << " vs " << want;
            if (g == 4)
              runoff += want;
          }
      EXPECT_EQ(differing, 0);
      // A positive runoff sum shows the comparison is not passing on all-zero grids.
      EXPECT_GT(runoff, 0.0);
    }
}

int CountOccurrences(const std::string &text, const std::string &part) {
  int count = 0;
  // The search resumes one past each match, so overlapping matches count; e.g. "aa" occurs twice
  // in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The formula V=O! takes the factorial of a value that is not an integer, so the step must end
// with 403 on every process.
TEST_F(SiltingUpMpiTest, FailingFormulaEndsEveryProcessWith403) {
  omp_set_num_threads(2);
  test::WriteFixture(
      kControl,
      test::SiltingUpSection(1, kMinutes, Rows().Method3("SiltingUpExpressions {Z=1; V=O!;}")));
  int error = -1;
  siltingupclass module(error, settings_);
  ASSERT_EQ(error, 0);
  module.SelectWaterInput(false);
  // 0.3 days since tillage on 10 April: not an integer.
  const int code = test::ExitCodeOf([&] { module.ComputeTimeStep(0, 10, 4, 2011); });
  EXPECT_EQ(code, 403);
  module.ReleaseMemory();
  if (Rank() == 0) {
    const std::string xml = test::ReadWholeFile("Tavro_Diag_0.xml");
    // A single "Parser message" in rank 0's log shows the failure was logged once, not once per
    // process or thread.
    EXPECT_EQ(CountOccurrences(xml, "Parser message"), 1);
    EXPECT_TRUE(test::Logged("FATAL: \n-----------------error------------\nin instance "
                             "SiltingUpModel\nexpression V=O! could not be parsed correctly. "
                             "Parser message: Error: Integer value expected in function "
                             "factorial (col -1)"));
  }
}

} // namespace
} // namespace tavro
