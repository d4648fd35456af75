// Rows beyond a process's own reach it from the processes that hold them:
// every row of the band has the holder's values, and a row that no process
// holds stops every process alike. Runs under any process count.
#include <gtest/gtest.h>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/parallel/row_band.h"
#include "raster/parallel/strip_exchange.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr double kNoData = -9999.0;
constexpr int kRows = 16;
constexpr int kColumns = 5;

double Value(long r, long c) { return r * 100.0 + c + 0.375; }

// Rows 8 to 11 hold no valid cell: a strip crosses them.
bool ValidWithEmptyRows(int r, int) { return r < 8 || r > 11; }

struct BandCase {
  bool wholeOnRoot; // rank 0 holds every row, as the set-up grids at a run's start
  int beyond;       // rows wanted beyond the halo strip on each side
};

class RowBandTest : public testing::TestWithParam<BandCase> {
protected:
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

TEST_P(RowBandTest, EveryRowComesFromAHolder) {
  const BandCase param = GetParam();
  Grid zone;
  const MpiDecomposition d =
      test::DecomposeRaster(zone, kColumns, kRows, kNoData, &ValidWithEmptyRows, log_);
  const StripRows held = param.wholeOnRoot ? d.HeldRows() : d.haloStrip;
  Grid source(held.first, held.last, kColumns, kRows, log_);
  for (long r = held.first; r <= held.last; ++r)
    for (long c = 1; c <= kColumns; ++c)
      source[r][c] = Value(r, c);
  const StripRows wanted{d.haloStrip.first - param.beyond, d.haloStrip.last + param.beyond};
  const Grid band = RowBand(d, source, wanted, log_);
  const long first = std::max(1L, wanted.first);
  const long last = std::min<long>(kRows, wanted.last);
  EXPECT_EQ(band.FirstRow(), first);
  EXPECT_EQ(band.LastRow(), last);
  for (long r = first; r <= last; ++r)
    for (long c = 1; c <= kColumns; ++c)
      ASSERT_EQ(band[r][c], Value(r, c)) << "row " << r << " column " << c << " on rank " << d.rank;
}

TEST_F(RowBandTest, ARowThatNoProcessHoldsStopsEveryProcess) {
  Grid zone;
  const MpiDecomposition d =
      test::DecomposeRaster(zone, kColumns, kRows, kNoData, &ValidWithEmptyRows, log_);
  // No process holds a row of the grid: every process finds the rows
  // without a holder alike and stops with the exchange's code.
  const Grid nothing;
  const int code = test::ExitCodeOf([&] { RowBand(d, nothing, d.haloStrip, log_); });
  EXPECT_EQ(code, kStripExchangeExitCode) << "rank " << d.rank;
}

INSTANTIATE_TEST_SUITE_P(Holdings, RowBandTest,
                         testing::Values(BandCase{true, 0}, BandCase{true, 1}, BandCase{true, 3},
                                         BandCase{false, 0}, BandCase{false, 1}));

} // namespace
} // namespace tavro
