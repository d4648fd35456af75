// The rows that hold the cells of a lake mask: from the first to the last
// row with a cell above nodata, among the rows the mask holds; none for a
// mask without a cell.
#include "module/handover/lake_cells.h"

#include "kernel/diagnostics_log.h"
#include "support/grid_rows.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

constexpr double N = -9999.0;

TEST(LakeCells, MaskCellRowsSpanTheFirstToTheLastRowWithACell) {
  struct Case {
    const char *what;
    test::RasterRows mask;
    StripRows expected;
  };
  const Case cases[] = {
      {"cells on rows 2 and 4", {{N, N, N}, {N, 1, N}, {N, N, N}, {1, N, 1}, {N, N, N}}, {2, 4}},
      {"one cell in the last column", {{N, N, N}, {N, N, 1}, {N, N, N}}, {2, 2}},
      {"every row", {{1, N}, {N, 1}}, {1, 2}},
      // Values at or below nodata are no cells, whatever their sign.
      {"nodata and below", {{N, N - 1.0}, {N, N}}, {0, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DiagnosticsLog log("", 4, test::ThisProcess());
    const Grid mask = test::GridFromRows(c.mask, log);
    const StripRows rows = MaskCellRows(mask, N);
    if (c.expected.last < c.expected.first) {
      EXPECT_LT(rows.last, rows.first);
    } else {
      EXPECT_EQ(rows, c.expected);
    }
  }
}

TEST(LakeCells, MaskCellRowsLookOnlyAtTheRowsTheMaskHolds) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const Grid whole = test::GridFromRows({{1, N}, {N, N}, {N, 1}, {N, N}, {1, N}}, log);
  // A strip of rows 2..4 of it: the cells of rows 1 and 5 lie beyond.
  Grid strip(2, 4, 2, 5, log);
  for (long r = 2; r <= 4; ++r)
    for (long c = 1; c <= 2; ++c)
      strip[r][c] = whole[r][c];
  EXPECT_EQ(MaskCellRows(strip, N), (StripRows{3, 3}));
  EXPECT_EQ(MaskCellRows(whole, N), (StripRows{1, 5}));
}

} // namespace
} // namespace tavro
