// The search for non-finite input values on grids and stacks large enough to be
// searched on several threads: the first value in the file's order in a valid
// cell, whatever the thread count, with cells outside the catchment and levels
// beyond those searched passed over.
#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/files/finite_input_check.h"
#include "raster/files/grid_file_context.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tavro {
namespace {

// Checks where the first non-finite value in a 300 by 250 grid or stack is found, over several
// thread counts. The fixture builds a zone grid in which rows 40 to 59 hold nodata and every other
// cell holds 1, and hands it to the file context as the catchment. Each test fills a grid or stack
// with finite values, places NaN and infinities at chosen cells, and compares the search result
// with a `NonFiniteValue` whose key comes from `Key`. `ExpectFirst` runs the same search under 1,
// 2 and 5 threads and restores the previous thread count afterwards.
constexpr int kRows = 300;
constexpr int kCols = 250;
constexpr double kNodata = -9999.0;
const double kNan = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

struct Placed {
  int row, column, level;
  double value;
};

// One scenario: a label for failure messages, the non-finite values to place, and the expected
// first hit, or none when nothing counts.
struct Case {
  const char *what;
  std::vector<Placed> values;
  std::optional<NonFiniteValue> first;
};

// Position in file order: cells row by row, each with `levels + 1` slots for levels 0 to `levels`.
// For example, `Key(200, 237, 2, 2)` is `((199 * 250 + 236) * 3) + 2 = 149960`, so a cell's last
// searched level sorts before the next cell's level 0.
std::int64_t Key(int row, int column, int level, int levels) {
  return ((static_cast<std::int64_t>(row) - 1) * kCols + column - 1) * (levels + 1) + level;
}

class FiniteInputCheckTest : public testing::Test {
protected:
  FiniteInputCheckTest() : zone_(1, kRows, kCols, kRows, log_) {
    // Set up in the same field order as `RasterGeometry`: columns, rows, lower-left x and y, cell
    // size, nodata.
    context_.geometry = {kCols, kRows, 3500, 5200, 25, kNodata};
    context_.lastRow = kRows;
    // Rows 40 to 59 lie outside the catchment.
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        zone_[r][c] = r >= 40 && r < 60 ? kNodata : 1.0;
    context_.zoneGrid = &zone_;
  }

  // The search under each thread count gives the same, expected result.
  void ExpectFirst(const Case &c,
                   const std::function<std::optional<NonFiniteValue>()> &search) const {
    const int before = omp_get_max_threads();
    for (const int threads : {1, 2, 5}) {
      omp_set_num_threads(threads);
      const auto found = search();
      // `ASSERT_EQ` returns from `ExpectFirst` on a mismatch, so `c.first` is dereferenced below
      // only when both sides hold a value.
      ASSERT_EQ(found.has_value(), c.first.has_value()) << c.what << ", " << threads << " threads";
      if (found) {
        EXPECT_EQ(found->key, c.first->key) << c.what << ", " << threads << " threads";
        // In these cases NaN is expected as kind 1, +infinity as 2 and -infinity as 3.
        EXPECT_EQ(found->kind, c.first->kind) << c.what << ", " << threads << " threads";
      }
    }
    // Restored so that later tests run with the thread count they started with.
    omp_set_num_threads(before);
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 5, test::ThisProcess()};
  GridFileContext context_{log_};
  Grid zone_;
};

TEST_F(FiniteInputCheckTest, GridGivesTheFirstValueInAValidCell) {
  const std::vector<Case> cases = {
      {"all finite", {}, std::nullopt},
      {"one NaN", {{123, 45, 0, kNan}}, NonFiniteValue{Key(123, 45, 0, 0), 1}},
      {"outside the catchment first",
       {{41, 3, 0, kNan}, {250, 250, 0, kInf}},
       NonFiniteValue{Key(250, 250, 0, 0), 2}},
      {"the earliest of rows far apart",
       {{290, 1, 0, kInf}, {7, 249, 0, -kInf}, {150, 100, 0, kNan}},
       NonFiniteValue{Key(7, 249, 0, 0), 3}},
      {"the earlier of one row",
       {{88, 200, 0, kNan}, {88, 12, 0, kInf}},
       NonFiniteValue{Key(88, 12, 0, 0), 2}},
  };
  for (const Case &c : cases) {
    Grid grid(1, kRows, kCols, kRows, log_);
    // Every background value `r * 0.5 + col` is finite and not nodata, so only the placed values
    // can be found.
    for (int r = 1; r <= kRows; ++r)
      for (int col = 1; col <= kCols; ++col)
        grid[r][col] = r * 0.5 + col;
    for (const Placed &p : c.values)
      grid[p.row][p.column] = p.value;
    // The `{41, 3}` NaN lies in the excluded rows 40 to 59, so the expected hit in that case is
    // the later infinity at `{250, 250}`.
    ExpectFirst(c, [&] { return FirstNonFiniteValue(context_, grid, 1, kRows); });
  }
}

TEST_F(FiniteInputCheckTest, StackGivesTheFirstLevelSearched) {
  const int lastLevel = 3;
  // The stack holds levels 0 to 3, but the search is told 2, so a NaN on level 3 alone yields no
  // result.
  const int levels = 2; // level 3 is not searched
  const std::vector<Case> cases = {
      {"a level not searched", {{10, 10, 3, kNan}}, std::nullopt},
      {"level 2 before the next cell's level 0",
       {{200, 237, 2, -kInf}, {200, 238, 0, kNan}},
       NonFiniteValue{Key(200, 237, 2, levels), 3}},
      {"outside the catchment first, then a level not searched",
       {{50, 1, 0, kNan}, {60, 1, 3, kInf}, {61, 1, 1, kInf}},
       NonFiniteValue{Key(61, 1, 1, levels), 2}},
  };
  for (const Case &c : cases) {
    Stack stack(1, kRows, kCols, lastLevel, kRows, log_);
    stack.Fill(1.5);
    for (const Placed &p : c.values)
      stack[p.row][p.column][p.level] = p.value;
    // In the third case, `{50, 1}` is outside the catchment and `{60, 1}` is on the unsearched
    // level 3, which leaves `{61, 1, 1}` as the first hit.
    ExpectFirst(c, [&] { return FirstNonFiniteValue(context_, stack, levels, 1, kRows); });
  }
}

} // namespace
} // namespace tavro
