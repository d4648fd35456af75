// The cut from per-row counts reduced over bands of rows equals the cut of
// the whole raster on one process: the same cell counts, strips and owner of
// every cell, by cells and by work, whichever process holds which rows
// (the whole raster on rank 0, one band each, bands in reverse rank order,
// overlapping bands, bands on a few processes). The fixtures hold rows of
// very uneven work, empty rows, and as many non-empty rows as processes and
// one more. Runs under any process count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/parallel/band_cut.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/mpi_regions.h"
#include "raster/parallel/work_cut.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr double N = -9999.0;

using test::ProcessCount;
using test::Rank;

struct RasterFixture {
  const char *name;
  long ncols;
  long nrows;
  std::function<bool(long, long)> valid;
  std::function<double(long, long)> work; // of a valid cell
};

// A work value with many significant digits, so that the order of a sum
// shows in its last bits.
double Jagged(long r, long c) { return std::fmod(0.1 * static_cast<double>(r * 37 + c * 11), 2.9); }

std::vector<RasterFixture> Fixtures() {
  const long processes = ProcessCount();
  return {
      {"uneven rows", 9, 23, [](long r, long c) { return c <= 1 + (r * 7) % 9; },
       // rows 5 and 17 carry most of the work, rows 10 to 12 none
       [](long r, long c) {
         if (r == 5 || r == 17)
           return 40.0 + Jagged(r, c);
         return r >= 10 && r <= 12 ? 0.0 : Jagged(r, c);
       }},
      {"empty rows", 7, 20,
       [](long r, long c) { return r != 1 && r != 20 && (r < 8 || r > 13) && (r + c) % 3 != 0; },
       [](long r, long c) { return 0.3 + Jagged(r, c); }},
      // one non-empty row more than processes, every other row empty
      {"rows close to processes", 5, 2 * (processes + 1) + 1,
       [](long r, long c) { return r % 2 == 0 && c <= 1 + r % 3; },
       [](long r, long c) { return 1.0 + static_cast<double>(r % 4) * 2.7 + 0.01 * c; }},
  };
}

// The rows a process holds in a layout; {1, 0} for none.
struct BandLayout {
  const char *name;
  std::function<StripRows(int rank, int processes, long nrows)> rows;
};

StripRows EqualBand(int band, int bands, long nrows) {
  return {band * nrows / bands + 1, (band + 1) * nrows / bands};
}

std::vector<BandLayout> Layouts() {
  return {
      {"whole raster on rank 0",
       [](int rank, int, long nrows) {
         return rank == 0 ? StripRows{1, nrows} : StripRows{1, 0};
       }},
      {"one band each", [](int rank, int p, long nrows) { return EqualBand(rank, p, nrows); }},
      {"bands in reverse rank order",
       [](int rank, int p, long nrows) { return EqualBand(p - 1 - rank, p, nrows); }},
      {"overlapping bands",
       [](int rank, int p, long nrows) {
         const StripRows band = EqualBand(rank, p, nrows);
         return StripRows{std::max(1L, band.first - 2), std::min(nrows, band.last + 3)};
       }},
      {"the top on the last rank, the rest on rank 0",
       [](int rank, int p, long nrows) {
         if (p == 1)
           return StripRows{1, nrows};
         if (rank == p - 1)
           return StripRows{1, nrows / 3};
         return rank == 0 ? StripRows{nrows / 3 + 1, nrows} : StripRows{1, 0};
       }},
  };
}

Grid FixtureGrid(const RasterFixture &f, StripRows rows, bool work, DiagnosticsLog &log) {
  if (rows.last < rows.first)
    return Grid();
  Grid grid(rows.first, rows.last, f.ncols, f.nrows, log);
  for (long r = rows.first; r <= rows.last; ++r)
    for (long c = 1; c <= f.ncols; ++c)
      grid[r][c] = !f.valid(r, c) ? N : work ? f.work(r, c) : 10.0 + static_cast<double>(r % 3);
  return grid;
}

// Process k takes 1 + k % 3 seconds: the weights differ.
std::vector<double> Times() {
  std::vector<double> times;
  for (int k = 0; k < ProcessCount(); ++k)
    times.push_back(1.0 + k % 3);
  return times;
}

class BandCut : public testing::Test {
protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    const auto own = home_ / ("band_cut_rank_" + std::to_string(Rank()));
    std::filesystem::create_directories(own);
    std::ofstream(own / kSpeedFactorFileName) << Times()[static_cast<std::size_t>(Rank())] << "\n";
    std::filesystem::current_path(own);
  }
  void TearDown() override { std::filesystem::current_path(home_); }

  MpiDecomposition Divide(const Grid &zone, const Grid *work, const RasterShape &shape) {
    // The decomposition's report to the console is dropped, also when it stops.
    struct Quiet {
      Quiet() { testing::internal::CaptureStdout(); }
      ~Quiet() { testing::internal::GetCapturedStdout(); }
    } quiet;
    MpiDecomposition d =
        DistributeMpiRegions(zone.Allocated() ? &zone : nullptr, shape, log_,
                             work != nullptr && work->Allocated() ? work : nullptr);
    log_.FlushConsole();
    return d;
  }

  std::filesystem::path home_;
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

TEST_F(BandCut, EqualsTheCutOfTheWholeRaster) {
  const std::vector<double> weights = SpeedWeights(Times());
  for (const RasterFixture &f : Fixtures()) {
    const RasterShape shape{f.ncols, f.nrows, N};
    // The whole-raster cut, as one process makes it, for reference.
    const Grid wholeZone = FixtureGrid(f, {1, f.nrows}, false, log_);
    const Grid wholeWork = FixtureGrid(f, {1, f.nrows}, true, log_);
    for (const bool byWork : {false, true}) {
      const std::vector<double> walk = WorkInWalkOrder(wholeZone, wholeWork, shape);
      const CellCountTargets expected =
          byWork ? WorkCellCounts(walk, weights)
                 : TargetCellCounts(CountValidCells(wholeZone, shape), weights);
      ASSERT_TRUE(expected.error.empty()) << f.name;
      Grid owners(1, f.nrows, f.ncols, f.nrows, log_);
      const std::vector<StripRows> strips = AssignOwners(wholeZone, owners, shape, expected.counts);
      for (const BandLayout &layout : Layouts()) {
        const StripRows rows = layout.rows(Rank(), ProcessCount(), f.nrows);
        const Grid zone = FixtureGrid(f, rows, false, log_);
        const Grid work = FixtureGrid(f, rows, true, log_);
        const MpiDecomposition d = Divide(zone, byWork ? &work : nullptr, shape);
        const std::string what = std::string(f.name) + (byWork ? ", by work, " : ", by cells, ") +
                                 layout.name + ", rank " + std::to_string(Rank());
        EXPECT_EQ(d.cellCounts, expected.counts) << what;
        EXPECT_EQ(d.strip, strips[static_cast<std::size_t>(Rank())]) << what;
        const StripRows held = d.HeldRows();
        for (long r = held.first; r <= held.last; ++r)
          for (long c = 1; c <= f.ncols; ++c)
            ASSERT_EQ(d.regions[r][c], owners[r][c]) << what << ", row " << r << " column " << c;
        if (byWork) {
          const ZoneBands bands = ShareZoneBands(zone.Allocated() ? &zone : nullptr, shape, d.comm);
          const std::vector<std::int64_t> rowCells =
              ReducedRowCells(zone.Allocated() ? &zone : nullptr, bands, shape, d.comm);
          EXPECT_EQ(
              BandWorkOfProcesses(&zone, &work, bands, shape, rowCells, expected.counts, d.comm),
              WorkOfProcesses(walk, expected.counts))
              << what;
        }
      }
    }
  }
}

// Rows that no process holds, or zone rows whose work is missing, stop every
// process alike instead of leaving some waiting.
TEST_F(BandCut, MissingRowsStopEveryProcess) {
  const RasterFixture f = Fixtures().front();
  const RasterShape shape{f.ncols, f.nrows, N};
  struct Case {
    const char *name;
    StripRows zoneRows; // on rank 0; the others hold none
    StripRows workRows; // on rank 0
  };
  const Case cases[] = {
      {"zone rows 1 and 2 held by none", {3, f.nrows}, {3, f.nrows}},
      {"work of the last row held by none", {1, f.nrows}, {1, f.nrows - 1}},
  };
  for (const Case &c : cases) {
    const bool root = Rank() == 0;
    const Grid zone = FixtureGrid(f, root ? c.zoneRows : StripRows{1, 0}, false, log_);
    const Grid work = FixtureGrid(f, root ? c.workRows : StripRows{1, 0}, true, log_);
    int code = 0;
    try {
      Divide(zone, &work, shape);
    } catch (int thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, kDecompositionExitCode) << c.name << ", rank " << Rank();
  }
}

} // namespace
} // namespace tavro
