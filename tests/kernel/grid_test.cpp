// Row blocks, layout and failures of grids and stacks, and log2_steps.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "support/segmentation_fault.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr double kTwoPow31 = 2147483648.0;

struct FatalOutcome {
  int code = -1; // -1: nothing thrown
  std::string xml;
};

// Runs an action with a fresh log (console dropped) and returns the thrown
// exit code and the diagnostics file written meanwhile.
template <class Action> FatalOutcome RunExpectingFatal(Action action) {
  const int code = test::RunCapturingConsole([&] {
                     DiagnosticsLog log("", 4, test::ThisProcess());
                     action(log);
                   }).code;
  return {code, test::ReadWholeFile("Tavro_Diag_0.xml")};
}

std::string FatalLine(const std::string &text) {
  return "<line level=\"0\" description= \"" + text + "\"/>";
}

TEST(Log2Steps, HalvingsUntilAtMostOne) {
  const struct {
    double value;
    double steps;
  } cases[] = {{-5.0, 0},
               {0.0, 0},
               {0.5, 0},
               {1.0, 0},
               {1.5, 1},
               {2.0, 1},
               {3.0, 2},
               {4.0, 2},
               {5.0, 3},
               {1024.0, 10},
               {1025.0, 11},
               {1.0e6, 20},
               {std::ldexp(1.0, 40), 40},
               {std::ldexp(1.0, 40) + 1.0, 41}};
  for (const auto &c : cases) {
    EXPECT_EQ(log2_steps(c.value), c.steps) << "value " << c.value;
    // Independent check: halving that many times reaches at most 1, one less does not.
    double v = c.value;
    for (int k = 0; k < static_cast<int>(c.steps); ++k)
      v /= 2;
    EXPECT_LE(v, 1.0);
    if (c.steps > 0) {
      EXPECT_GT(v * 2, 1.0);
    }
  }
}

struct BlockCase {
  long firstRow, lastRow, lastColumn;
  std::vector<long> blocks;
};

const BlockCase kWorkedExamples[] = {
    {1, 500, 400, {326, 163, 11}},
    {1, 2000, 3000, {1397, 349, 174, 80}},
    {1, 10, 10, {5, 2, 2, 1}},
    {101, 200, 400, {81, 10, 9}},
    {1, 1, 1, {1}},
};

TEST(MatrixBlocks, WorkedExamples) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  for (const auto &c : kWorkedExamples) {
    EXPECT_EQ(MatrixBlockRows(c.firstRow, c.lastRow, c.lastColumn, log), c.blocks)
        << "rows " << c.firstRow << ".." << c.lastRow << " last column " << c.lastColumn;
  }
}

// Checks the whole layout of a grid: null rows outside, each block's rows
// following one another in memory, zero fill, and the block sizes.
void ExpectGridLayout(const Grid &g, const BlockCase &c, long totalRows) {
  const long width = c.lastColumn + 1;
  ASSERT_EQ(g.TableRows(), std::max(totalRows, c.lastRow));
  EXPECT_EQ(g.BlockRows(), c.blocks);
  for (long r = 0; r <= g.TableRows(); ++r) {
    const bool present = r >= c.firstRow && r <= c.lastRow;
    EXPECT_EQ(g.HasRow(r), present) << "row " << r;
    if (!present) {
      EXPECT_EQ(g[r], nullptr) << "row " << r;
    }
  }
  long row = c.firstRow;
  for (const long n : c.blocks) {
    EXPECT_LT(static_cast<double>(n * width * 8), kTwoPow31);
    for (long k = 1; k < n; ++k)
      EXPECT_EQ(g.RasterRow(row + k), g.RasterRow(row + k - 1) + width) << "row " << row + k;
    // The next block is a separate allocation (may sit anywhere).
    row += n;
  }
  EXPECT_EQ(row, c.lastRow + 1);
  for (long r = c.firstRow; r <= c.lastRow; ++r)
    for (long col = 0; col <= c.lastColumn; ++col)
      ASSERT_EQ(g[r][col], 0.0) << r << "," << col;
}

TEST(Grid, LayoutOfWorkedExamples) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  for (const auto &c : kWorkedExamples) {
    SCOPED_TRACE("rows " + std::to_string(c.firstRow) + ".." + std::to_string(c.lastRow));
    const long totalRows = c.lastRow + 7;
    const Grid g(c.firstRow, c.lastRow, c.lastColumn, totalRows, log);
    ExpectGridLayout(g, c, totalRows);
    EXPECT_EQ(g.FirstRow(), c.firstRow);
    EXPECT_EQ(g.LastRow(), c.lastRow);
    EXPECT_EQ(g.LastColumn(), c.lastColumn);
  }
}

TEST(Grid, SecondWorkedStripStartsItsBlocksAt101_182_192) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const Grid g(101, 200, 400, 300, log);
  std::vector<long> starts;
  long row = 101;
  for (const long n : g.BlockRows()) {
    starts.push_back(row);
    row += n;
  }
  EXPECT_EQ(starts, (std::vector<long>{101, 182, 192}));
}

TEST(Grid, RowTableSize) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  // Total rows 0: the table ends at the last row.
  const Grid noTotal(3, 5, 4, 0, log);
  EXPECT_EQ(noTotal.TableRows(), 5);
  EXPECT_FALSE(noTotal.HasRow(2));
  EXPECT_TRUE(noTotal.HasRow(5));
  EXPECT_FALSE(noTotal.HasRow(6));
  // Total rows below the last row never leave present rows outside the table.
  const Grid shortTotal(3, 5, 4, 4, log);
  EXPECT_EQ(shortTotal.TableRows(), 5);
  // A single row: one block of two doubles, every other row null.
  const Grid single(1, 1, 1, 9, log);
  EXPECT_EQ(single.BlockRows(), std::vector<long>{1});
  EXPECT_EQ(single.TableRows(), 9);
  for (long r = 2; r <= 9; ++r)
    EXPECT_FALSE(single.HasRow(r));
  // An empty strip: a row table without rows.
  const Grid empty(4, 3, 6, 8, log);
  EXPECT_TRUE(empty.BlockRows().empty());
  EXPECT_EQ(empty.TableRows(), 8);
  for (long r = 0; r <= 8; ++r)
    EXPECT_FALSE(empty.HasRow(r));
}

TEST(Grid, FillAndMoveKeepRows) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g(2, 40, 30, 50, log);
  g.Fill(2.5);
  g[7][30] = -1.0;
  const double *row7 = g.RasterRow(7);
  Grid moved(std::move(g));
  EXPECT_EQ(moved.RasterRow(7), row7);
  double sum = 0;
  for (long r = 2; r <= 40; ++r)
    for (long c = 0; c <= 30; ++c)
      sum += moved[r][c];
  EXPECT_DOUBLE_EQ(sum, 2.5 * 39 * 31 - 3.5);
  EXPECT_FALSE(Grid().Allocated());
  EXPECT_TRUE(moved.Allocated());
}

// A whole-raster grid cut to a strip keeps the strip's values (column 0
// included), frees every other row and keeps its row table; rows asked for
// beyond the present ones are clipped.
TEST(Grid, KeepRowsKeepsTheStripsValuesAndFreesTheRest) {
  struct Case {
    long first, last;         // asked for
    long keptFirst, keptLast; // present afterwards
  };
  const Case cases[] = {{1, 20, 1, 20},   {5, 9, 5, 9}, {0, 3, 1, 3},
                        {18, 25, 18, 20}, {7, 7, 7, 7}, {12, 11, 12, 11}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << k.first << ".." << k.last);
    DiagnosticsLog log("", 4, test::ThisProcess());
    Grid g(1, 20, 6, 20, log);
    for (long r = 1; r <= 20; ++r)
      for (long c = 0; c <= 6; ++c)
        g[r][c] = 100.0 * static_cast<double>(r) + static_cast<double>(c);
    KeepRows(g, k.first, k.last, log);
    EXPECT_EQ(g.FirstRow(), k.keptFirst);
    EXPECT_EQ(g.LastRow(), k.keptLast);
    EXPECT_EQ(g.TableRows(), 20);
    EXPECT_EQ(g.LastColumn(), 6);
    for (long r = 0; r <= 20; ++r) {
      const bool kept = r >= k.keptFirst && r <= k.keptLast;
      ASSERT_EQ(g.HasRow(r), kept) << "row " << r;
      for (long c = 0; kept && c <= 6; ++c)
        EXPECT_EQ(g[r][c], 100.0 * static_cast<double>(r) + static_cast<double>(c));
    }
  }
  Grid none;
  DiagnosticsLog log("", 4, test::ThisProcess());
  KeepRows(none, 1, 5, log);
  EXPECT_FALSE(none.Allocated());
}

// Block plans of large grids without allocating them: every block under
// 2^31 bytes, all rows placed, few blocks.
TEST(MatrixBlocks, LargeGridsStayUnder2To31BytesPerBlock) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const long widestColumn = (2147480000L - 24) / 8 - 1; // a row of exactly the block limit
  const struct {
    long rows, lastColumn;
  } cases[] = {{100000, 100000},
               {50000, 20000},
               {3, widestColumn},
               {7, 134217700},
               {2, 134217713},
               {1, widestColumn},
               {40000000, 1},
               {123457, 5001},
               {1000000, 1000},
               {2, 134217714},
               // Two remaining rows just under 2^30 bytes each: the last block
               // comes closest to 2^31.
               {3, 134217725}};
  for (const auto &c : cases) {
    const auto blocks = MatrixBlockRows(1, c.rows, c.lastColumn, log);
    const double rowBytes = 8.0 * static_cast<double>(c.lastColumn + 1);
    EXPECT_EQ(std::accumulate(blocks.begin(), blocks.end(), 0L), c.rows)
        << c.rows << " x " << c.lastColumn;
    EXPECT_LE(blocks.size(), 64u);
    for (const long n : blocks) {
      EXPECT_GE(n, 1);
      EXPECT_LT(static_cast<double>(n) * rowBytes, kTwoPow31) << c.rows << " x " << c.lastColumn;
    }
  }
}

TEST(MatrixBlocks, TooLongRowIsFatal) {
  const long widestColumn = (2147480000L - 24) / 8 - 1;
  DiagnosticsLog log("", 4, test::ThisProcess());
  EXPECT_EQ(MatrixBlockRows(1, 1, widestColumn, log), std::vector<long>{1});
  const auto outcome =
      RunExpectingFatal([&](DiagnosticsLog &l) { Grid g(1, 2, widestColumn + 1, 2, l); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.xml.find(FatalLine("too long matrix rows")), std::string::npos);
}

TEST(MatrixBlocks, SizesThatDoNotFitAreFatalMemoryErrors) {
  // The byte count of the rows overflows size_t.
  auto outcome =
      RunExpectingFatal([](DiagnosticsLog &l) { MatrixBlockRows(1, LONG_MAX - 1, 100000, l); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.xml.find(FatalLine("memory allocation error 2 in matrix()")),
            std::string::npos);
  // A row table that no allocation can hold.
  outcome = RunExpectingFatal([](DiagnosticsLog &l) { Grid g(1, 1, 1, LONG_MAX, l); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.xml.find(FatalLine("memory allocation error 1 in matrix()")),
            std::string::npos);
  outcome = RunExpectingFatal([](DiagnosticsLog &l) { Stack s(1, 1, 1, 1, LONG_MAX, l); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.xml.find(FatalLine("memory allocation error (1) in 3_d_matrix()")),
            std::string::npos);
  // Cells times levels overflow.
  outcome = RunExpectingFatal([](DiagnosticsLog &l) { Stack s(1, 1, LONG_MAX - 1, 4, 1, l); });
  EXPECT_EQ(outcome.code, 1);
  EXPECT_NE(outcome.xml.find(FatalLine("memory allocation error (3) in 3_d_matrix()")),
            std::string::npos);
}

TEST(MatrixBlocks, InvalidBoundsAreFatal) {
  const struct {
    long firstRow, lastRow, lastColumn;
  } cases[] = {{-1, 3, 3}, {5, 2, 3}, {1, 3, -2}};
  for (const auto &c : cases) {
    const auto outcome = RunExpectingFatal(
        [&](DiagnosticsLog &l) { Grid g(c.firstRow, c.lastRow, c.lastColumn, 10, l); });
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.xml.find("invalid matrix bounds"), std::string::npos);
  }
}

TEST(MemoryError, NamesModuleAndCode) {
  const auto outcome =
      RunExpectingFatal([](DiagnosticsLog &l) { memory_error(l, "snow_model", 7); });
  EXPECT_EQ(outcome.code, 81);
  EXPECT_NE(outcome.xml.find(FatalLine("memory allocation error in snow_model (7)")),
            std::string::npos);
}

TEST(Stack, LevelsContiguousAndCellsFollowOneAnother) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const long firstRow = 3, lastRow = 6, lastColumn = 5, lastLevel = 4, totalRows = 9;
  Stack s(firstRow, lastRow, lastColumn, lastLevel, totalRows, log);
  ASSERT_EQ(s.TableRows(), totalRows);
  EXPECT_EQ(s.LastLevel(), lastLevel);
  for (long r = 0; r <= totalRows; ++r) {
    const bool present = r >= firstRow && r <= lastRow;
    EXPECT_EQ(s.HasRow(r), present);
    if (!present) {
      EXPECT_EQ(s[r], nullptr);
      continue;
    }
    EXPECT_EQ(s[r][0], s.RowData(r));
    for (long c = 0; c <= lastColumn; ++c) {
      for (long k = 0; k < lastLevel; ++k)
        EXPECT_EQ(&s[r][c][k + 1], &s[r][c][k] + 1);
      if (c < lastColumn) {
        EXPECT_EQ(&s[r][c + 1][0], &s[r][c][lastLevel] + 1);
      }
      for (long k = 0; k <= lastLevel; ++k)
        EXPECT_EQ(s[r][c][k], 0.0);
    }
  }
  s.Fill(1.25);
  s[4][2][3] = 9.0;
  EXPECT_EQ(s.RowData(4)[2 * (lastLevel + 1) + 3], 9.0);
  EXPECT_EQ(s[6][5][4], 1.25);
  Stack noTotal(2, 4, 1, 0, 0, log);
  EXPECT_EQ(noTotal.TableRows(), 4);
  EXPECT_FALSE(Stack().Allocated());
}

// Rows 2..5 of 8 columns: row 2 holds columns 3..6, row 3 none, row 4
// columns 1..8 (clipped from 0..9), row 5 column 8; rows beyond the list none.
std::vector<HeldColumns> RaggedHeld() { return {{}, {}, {3, 6}, {}, {0, 9}, {8, 8}}; }

TEST(CellStack, HeldColumnsFollowOneAnotherAndTheRestReadsTheOutsideCell) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const long lastColumn = 8, lastLevel = 2;
  const std::vector<HeldColumns> held = RaggedHeld();
  Stack s(2, 6, lastColumn, lastLevel, 7, held, log);
  ASSERT_TRUE(s.HoldsCellsOnly());
  const std::vector<HeldColumns> expected{{}, {}, {3, 6}, {}, {1, 8}, {8, 8}, {}};
  const double *next = s.RowData(2);
  for (long r = 2; r <= 6; ++r) {
    ASSERT_TRUE(s.HasRow(r));
    EXPECT_EQ(s.Held(r), expected[static_cast<std::size_t>(r)]) << r;
    for (long c = 0; c <= lastColumn; ++c) {
      const bool isHeld = c >= s.Held(r).first && c <= s.Held(r).last;
      if (!isHeld) {
        EXPECT_EQ(s[r][c], s.Outside()) << r << "," << c;
        continue;
      }
      // Level 0 of each held cell right after the last level of the one before.
      EXPECT_EQ(s[r][c], next) << r << "," << c;
      next += lastLevel + 1;
    }
  }
  EXPECT_FALSE(s.HasRow(1));
  EXPECT_FALSE(s.HasRow(7));
  EXPECT_EQ(s[7], nullptr);
  EXPECT_EQ(s[4][lastColumn + 1], s.Outside()); // beyond the last column
  s.Fill(-9999.0);
  s[4][5][1] = 2.5;
  EXPECT_EQ(s[4][5][1], 2.5);
  EXPECT_EQ(s[2][1][2], -9999.0);
  EXPECT_EQ(s[3][5][0], -9999.0);
  const double outside[] = {1.0, 2.0, 3.0};
  s.AssignOutside(outside);
  EXPECT_EQ(s[2][7][2], 3.0);
  FillOutsideLevels(s, 1, 5, 0.5);
  EXPECT_EQ(s[2][7][0], 1.0);
  EXPECT_EQ(s[2][7][2], 0.5);
  EXPECT_EQ(s[2][4][2], -9999.0); // held cells keep theirs
}

using test::EndedBySegmentationFault;

TEST(CellStack, WritingACellOutsideIsASegmentationFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DiagnosticsLog log("", 4, test::ThisProcess());
  Stack s(2, 6, 8, 2, 7, RaggedHeld(), log);
  EXPECT_EXIT(s[2][7][1] = 1.0, EndedBySegmentationFault, test::OutsideWriteReport(2, 7));
  EXPECT_EQ(s[2][7][1], 0.0);
}

TEST(CellStack, HoldCellsOnlyKeepsWhatEveryCellReads) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const long lastColumn = 8, lastLevel = 2;
  const auto value = [](long r, long c, long k) { return r * 100.0 + c + k * 0.25; };
  // Outside the held columns: -9999 in every level, column 0 left at 0.
  Stack s(2, 6, lastColumn, lastLevel, 7, log);
  const std::vector<HeldColumns> held = RaggedHeld();
  const Stack pattern(2, 6, lastColumn, lastLevel, 7, held, log);
  for (long r = 2; r <= 6; ++r)
    for (long c = 1; c <= lastColumn; ++c)
      for (long k = 0; k <= lastLevel; ++k) {
        const bool isHeld = c >= pattern.Held(r).first && c <= pattern.Held(r).last;
        s[r][c][k] = isHeld ? value(r, c, k) : -9999.0;
      }
  ASSERT_TRUE(HoldCellsOnly(s, held, log));
  ASSERT_TRUE(s.HoldsCellsOnly());
  for (long r = 2; r <= 6; ++r)
    for (long c = 1; c <= lastColumn; ++c)
      for (long k = 0; k <= lastLevel; ++k) {
        const bool isHeld = c >= s.Held(r).first && c <= s.Held(r).last;
        ASSERT_EQ(s[r][c][k], isHeld ? value(r, c, k) : -9999.0) << r << "," << c << "," << k;
      }
  EXPECT_FALSE(HoldCellsOnly(s, held, log)); // already one
}

TEST(CellStack, HoldCellsOnlyRefusesCellsOutsideThatDiffer) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const std::vector<HeldColumns> held = RaggedHeld();
  // One cell outside differs from the others in one level, or by its sign alone.
  for (const double odd : {7.0, -0.0}) {
    Stack s(2, 6, 8, 2, 7, log);
    s[3][4][2] = odd;
    s[2][3][0] = 1.5;
    ASSERT_FALSE(HoldCellsOnly(s, held, log)) << odd;
    EXPECT_FALSE(s.HoldsCellsOnly());
    EXPECT_EQ(s[3][4][2], odd);
    EXPECT_EQ(s[2][3][0], 1.5);
  }
}

} // namespace
} // namespace tavro
