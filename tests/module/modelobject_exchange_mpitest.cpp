// A model object's exchange members reach the run's decomposition and the
// registered grid of an index: scatter then gather-for-output restores the
// raster, and an object without a decomposition fails loudly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr double N = -9999.0;
constexpr long kRows = 9;
constexpr long kCols = 7;

// Invalid cells are columns 4 to 7 of row 4 and column 1 of every even row; they must come back as
// nodata.
bool Valid(long r, long c) { return !(r == 4 && c > 3) && !(c == 1 && r % 2 == 0); }
// Each cell gets a distinct value, for example row 3, column 2 gives 302.25, so a misplaced cell
// shows up.
double Value(long r, long c) { return r * 100.0 + c + 0.25; }

class ModelObjectExchange : public testing::Test {
protected:
  void SetUp() override {
    // Console output is captured for the whole test and ended in TearDown.
    testing::internal::CaptureStdout();
    log_ = std::make_unique<DiagnosticsLog>("", 4, test::ThisProcess());
    test::WriteFixture(kSpeedFactorFileName, "1.0\n");
    const RasterShape shape{kCols, kRows, N};
    Grid zone;
    // Only rank 0 builds the zone grid; the other ranks pass nullptr and receive their regions
    // from the distribution.
    if (test::Rank() == 0) {
      zone = Grid(1, kRows, kCols, kRows, *log_);
      for (long r = 1; r <= kRows; ++r)
        for (long c = 1; c <= kCols; ++c)
          zone[r][c] = Valid(r, c) ? 1.0 : N;
    }
    decomposition_ = DistributeMpiRegions(test::Rank() == 0 ? &zone : nullptr, shape, *log_);
  }
  void TearDown() override {
    log_.reset();
    testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<DiagnosticsLog> log_;
  MpiDecomposition decomposition_;
};

TEST_F(ModelObjectExchange, ScatterByIndexThenGatherForOutput) {
  GridRegistry registry;
  modelobject object(*log_, "exchange_test", "none.ctl");
  object.Registry = &registry;
  // The object needs both the registry and the halo wiring to reach the decomposition.
  object.Halo = {&decomposition_.haloSend, &decomposition_.haloReceive, &decomposition_};

  const StripRows rows = decomposition_.HeldRows();
  Grid values(rows.first, rows.last, kCols, kRows, *log_);
  // Only rank 0 holds real values before the scatter.
  if (test::Rank() == 0) {
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c)
        values[r][c] = Value(r, c);
  }
  registry.AddGrid(5, "values", &values, nullptr, 1, "values", 0, rows.first, rows.last, kCols,
                   kRows, *log_);
  // A null grid makes the scatter use the grid registered under index 5.
  object.MPIScatterGrid(5, nullptr);
  for (long r = decomposition_.strip.first; r <= decomposition_.strip.last; ++r) {
    for (long c = 1; c <= kCols; ++c) {
      // After the scatter, only the cells a rank owns are checked; its halo cells may not have
      // been filled.
      if (decomposition_.regions[r][c] == test::Rank()) {
        ASSERT_EQ(values[r][c], Value(r, c)) << r << "," << c;
      }
    }
  }

  // The gather collects the owned cells back onto rank 0 and sets invalid cells to nodata.
  const Grid whole = object.MPIGatherGridForOutput(5, nullptr);
  if (test::Rank() == 0) {
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c)
        EXPECT_EQ(whole[r][c], Valid(r, c) ? Value(r, c) : N) << r << "," << c;
  } else {
    // Ranks other than 0 get an unallocated grid.
    EXPECT_FALSE(whole.Allocated());
  }
}

TEST_F(ModelObjectExchange, WithoutDecompositionIsFatal) {
  modelobject object(*log_, "lonely", "none.ctl");
  Grid grid(1, 1, 1, 1, *log_);
  int code = 0;
  try {
    // With no registry or halo wiring, the scatter throws the int 122 instead of using an empty
    // decomposition.
    object.MPIScatterGrid(0, &grid);
  } catch (int thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, 122);
}

// A module's own field has its halo refreshed; a grid another module
// registered is no own field: reaching its neighbours' values by refreshing
// it by hand fails the contract's check with 33, naming both modules,
// before anything travels.
TEST_F(ModelObjectExchange, OwnHalosRefreshOnlyTheModulesOwnFields) {
  GridRegistry registry;
  modelobject object(*log_, "groundwater_flow", "none.ctl");
  object.Registry = &registry;
  object.Halo = {&decomposition_.haloSend, &decomposition_.haloReceive, &decomposition_};
  const StripRows rows = decomposition_.haloStrip;
  const auto written = [&] {
    Grid grid(rows.first, rows.last, kCols, kRows, *log_);
    for (long r = rows.first; r <= rows.last; ++r)
      for (long c = 1; c <= kCols; ++c)
        grid[r][c] = decomposition_.regions[r][c] == test::Rank() ? Value(r, c) : -1.0;
    return grid;
  };
  Grid own = written();
  object.AddGrid(5, "own", &own, nullptr, 1, "heads_of_the_test", 0, rows.first, rows.last);
  object.RefreshOwnHalo({&own});
  for (long r = rows.first; r <= rows.last; ++r)
    for (long c = 1; c <= kCols; ++c)
      if (decomposition_.regions[r][c] != test::Rank() && decomposition_.halo[r][c] >= 0.0) {
        EXPECT_EQ(own[r][c], Value(r, c)) << r << "," << c;
      }

  Grid others = written();
  registry.AddGrid(6, "frozen", &others, nullptr, 1, "frozen_soil_of_the_test", 0, rows.first,
                   rows.last, kCols, kRows, *log_);
  // Marking the grid as registered by another module is what makes it a foreign field.
  registry[6].RegisteredBy = "unsatzon_model";
  int code = 0;
  testing::internal::CaptureStderr();
  try {
    object.RefreshOwnHalo({&others});
  } catch (int thrown) {
    code = thrown;
  }
  // The check throws before any exchange, so the foreign grid's values are untouched.
  EXPECT_EQ(code, GridRegistry::NotFoundExitCode);
  // Rank 0 writes a FATAL entry to the console, the others to standard error.
  const std::string console =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // Capture is restarted so that TearDown's GetCapturedStdout still has a capture to end.
  testing::internal::CaptureStdout();
  EXPECT_NE(console.find("groundwater_flow refreshes the halo of frozen_soil_of_the_test, which "
                         "unsatzon_model registered"),
            std::string::npos)
      << console;
}

} // namespace
} // namespace tavro
