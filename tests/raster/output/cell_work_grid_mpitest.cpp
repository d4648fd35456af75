// The work per cell over the real decomposition: what each process counts in
// its own cells and the work of every cell are written by rank 0 as one ASCII
// grid, byte for byte the grid a single process writes from the same values,
// so the file is the same under any process count; and a decomposition cut by
// that grid gives every process the cells of its share of the work.
#include "raster/output/cell_work_grid.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "raster/files/grid_file_context.h"
#include "raster/files/grid_writer.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/work_cut.h"
#include "support/decomposed_raster.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::Rank;

constexpr int kCols = 7;
constexpr int kRows = 9;
constexpr double N = -9999.0;
const RasterGeometry kGeometry{kCols, kRows, 3512345.5, 5400000.0, 100.0, N};

// A ragged zone: the corner and a whole row hold no data.
bool Valid(int r, int c) { return !(r <= 2 && c >= 6) && r != 5; }

// What the modules count in a cell over a run: multiples of 1/8, heavy in
// the lower rows, none at all in some cells.
double Counted(long r, long c) { return (r * 3 + c) % 5 == 0 ? 0.0 : r * 1.5 + (c % 3) * 0.125; }

class CellWorkGridTest : public testing::Test {
protected:
  void SetUp() override {
    decomposition_ = test::DecomposeRaster(zone_, kCols, kRows, N, Valid, log_);
  }

  // Counts into the own cells as the modules do, two steps of work in every cell.
  void CountRun(CellWorkGrid &work) const {
    const MpiDecomposition &d = decomposition_;
    for (long r = d.strip.first; r <= d.strip.last; ++r)
      for (long c = 1; c <= kCols; ++c)
        if (d.regions[r][c] == static_cast<double>(d.rank))
          work.Counts()[r][c] += Counted(r, c);
    work.AddToEveryCell(1.25);
    work.AddToEveryCell(0.5);
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid zone_;
  MpiDecomposition decomposition_;
};

TEST_F(CellWorkGridTest, TheGridWrittenIsTheSameForAnyProcessCount) {
  CellWorkGrid work(decomposition_, log_);
  ASSERT_TRUE(work.Active());
  CountRun(work);
  work.Write("work_per_cell.asc", kGeometry);

  if (Rank() == 0) {
    // The same values held whole by one process, through the same writer.
    Grid whole(1, kRows, kCols, kRows, log_);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c)
        whole[r][c] = Valid(static_cast<int>(r), static_cast<int>(c)) ? Counted(r, c) + 1.75 : N;
    GridFileContext context(log_);
    context.geometry = kGeometry;
    WriteGrid(context, "expected.asc", whole, true, false);
    const std::string written = test::ReadWholeFile("work_per_cell.asc");
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written, test::ReadWholeFile("expected.asc"));
    EXPECT_TRUE(test::Logged("the work per cell of this run is written to work_per_cell.asc"));
  }
}

// The counts are the own cells': no process holds rows beyond its halo
// strip for them, rank 0 neither, and of each row only the columns from its
// first to its last valid cell (none of a row without).
TEST_F(CellWorkGridTest, EveryProcessHoldsTheCatchmentCellsOfItsHaloStripAlone) {
  CellWorkGrid work(decomposition_, log_);
  const Grid &counts = work.Counts();
  const StripRows strip = decomposition_.haloStrip;
  EXPECT_TRUE(counts.HoldsCellsOnly());
  for (long r = 1; r <= kRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(counts.HasRow(r), r >= strip.first && r <= strip.last);
    if (!counts.HasRow(r))
      continue;
    long first = 0, last = -1;
    for (int c = 1; c <= kCols; ++c)
      if (Valid(static_cast<int>(r), c)) {
        first = first == 0 ? c : first;
        last = c;
      }
    const HeldColumns held = counts.Held(r);
    EXPECT_EQ(std::max(0L, held.last - held.first + 1), std::max(0L, last - first + 1));
    if (last >= first) {
      EXPECT_EQ(held.first, first);
    }
  }
}

TEST_F(CellWorkGridTest, AnUnwritablePlaceOnlyWarns) {
  CellWorkGrid work(decomposition_, log_);
  CountRun(work);
  work.Write("no_such_directory/work_per_cell.asc", kGeometry);
  if (Rank() == 0) {
    EXPECT_TRUE(test::Logged("WARNING: the work per cell cannot be written to "
                             "no_such_directory/work_per_cell.asc; the next run cuts its strips "
                             "by cell counts"));
    EXPECT_FALSE(test::FileExists("no_such_directory/work_per_cell.asc"));
  }
}

TEST_F(CellWorkGridTest, ACutByTheGridGivesEveryProcessItsShareOfTheWork) {
  // Rank 0 holds the work of every cell; the others hand none.
  Grid cellWork;
  if (Rank() == 0) {
    cellWork = Grid(1, kRows, kCols, kRows, log_);
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c)
        cellWork[r][c] = Valid(static_cast<int>(r), static_cast<int>(c)) ? Counted(r, c) : N;
  }
  testing::internal::CaptureStdout();
  const MpiDecomposition byWork = DistributeMpiRegions(
      Rank() == 0 ? &zone_ : nullptr, {kCols, kRows, N}, log_, Rank() == 0 ? &cellWork : nullptr);
  testing::internal::GetCapturedStdout();

  // The counts every process agrees on are those of the cut by work.
  std::vector<double> walk;
  for (long r = 1; r <= kRows; ++r)
    for (long c = 1; c <= kCols; ++c)
      if (Valid(static_cast<int>(r), static_cast<int>(c)))
        walk.push_back(Counted(r, c));
  const std::vector<double> equal(static_cast<std::size_t>(test::ProcessCount()), 1.0);
  const CellCountTargets expected = WorkCellCounts(walk, SpeedWeights(equal));
  EXPECT_EQ(byWork.cellCounts, expected.counts);
  if (test::ProcessCount() > 1) {
    EXPECT_NE(byWork.cellCounts, decomposition_.cellCounts); // the cells of equal counts moved
  }
  if (Rank() == 0) {
    const std::vector<double> shares = WorkOfProcesses(walk, expected.counts);
    for (std::size_t k = 0; k < shares.size(); ++k)
      EXPECT_TRUE(test::Logged(Concat("MPI work: ", shares[k], " for instance: ", k)));
  }
}

} // namespace
} // namespace tavro
