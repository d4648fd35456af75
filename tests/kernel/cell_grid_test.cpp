// Grids that hold only given columns of each row: what every cell reads, the
// outside cell that faults on a write, and the conversions between the cell
// and the raster form (HoldCellsOnly, CopyCells, AssignColumns, KeepRows).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "support/segmentation_fault.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr long kLastColumn = 8;
constexpr long kFirstRow = 2;
constexpr long kLastRow = 6;
constexpr long kTotalRows = 7;

// Rows 2..6 of 8 columns: row 2 holds columns 3..6, row 3 none, row 4
// columns 1..8 (clipped from 0..9), row 5 column 8; row 6 lies beyond the list.
std::vector<HeldColumns> RaggedHeld() { return {{}, {}, {3, 6}, {}, {0, 9}, {8, 8}}; }

bool IsHeld(const Grid &grid, long r, long c) {
  return c >= grid.Held(r).first && c <= grid.Held(r).last;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Distinct values with a fraction, so that a misplaced cell shows.
double Value(long r, long c) { return r * 100.0 + c + 0.125; }

Grid RaggedCellGrid(DiagnosticsLog &log) {
  return Grid(kFirstRow, kLastRow, kLastColumn, kTotalRows, RaggedHeld(), log);
}

// A raster grid of the same rows: value(r, c) in columns 1..lastColumn.
template <class Values> Grid RasterGrid(DiagnosticsLog &log, Values value) {
  Grid grid(kFirstRow, kLastRow, kLastColumn, kTotalRows, log);
  for (long r = kFirstRow; r <= kLastRow; ++r)
    for (long c = 1; c <= kLastColumn; ++c)
      grid[r][c] = value(r, c);
  return grid;
}

// The cells of the ragged layout hold Value, the others outside.
Grid RaggedRaster(DiagnosticsLog &log, double outside) {
  const Grid pattern = RaggedCellGrid(log);
  return RasterGrid(log,
                    [&](long r, long c) { return IsHeld(pattern, r, c) ? Value(r, c) : outside; });
}

// Every column 1..lastColumn of rows first..last reads expected(r, c), bit for bit.
template <class Expected>
void ExpectCells(const Grid &grid, long first, long last, Expected expected) {
  for (long r = first; r <= last; ++r)
    for (long c = 1; c <= grid.LastColumn(); ++c)
      ASSERT_TRUE(SameBits(grid[r][c], expected(r, c)))
          << r << "," << c << ": " << grid[r][c] << " instead of " << expected(r, c);
}

TEST(CellGrid, HeldColumnsFollowOneAnotherAndTheRestReadsTheOutsideCell) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  ASSERT_TRUE(g.HoldsCellsOnly());
  EXPECT_EQ(g.BlockRows(), (std::vector<long>{5}));
  const std::vector<HeldColumns> expected{{}, {}, {3, 6}, {}, {1, 8}, {8, 8}, {}};
  const double *next = g.RowData(kFirstRow);
  for (long r = kFirstRow; r <= kLastRow; ++r) {
    ASSERT_TRUE(g.HasRow(r));
    EXPECT_EQ(g.Held(r), expected[static_cast<std::size_t>(r)]) << r;
    const ConstGridRow row = std::as_const(g)[r];
    for (long c = 0; c <= kLastColumn + 1; ++c) {
      if (!IsHeld(g, r, c)) { // column 0 and beyond the last included
        EXPECT_EQ(&row[c], &g[kFirstRow][0]) << r << "," << c;
        continue;
      }
      EXPECT_EQ(&row[c], next) << r << "," << c;
      ++next;
    }
  }
  EXPECT_FALSE(g.HasRow(1));
  EXPECT_FALSE(g.HasRow(7));
  EXPECT_EQ(g[7], nullptr);

  for (long r = kFirstRow; r <= kLastRow; ++r)
    for (long c = 1; c <= kLastColumn; ++c)
      if (IsHeld(g, r, c))
        g[r][c] = Value(r, c);
  g.AssignOutside(-9999.0);
  EXPECT_EQ(g.OutsideValue(), -9999.0);
  ExpectCells(g, kFirstRow, kLastRow,
              [&](long r, long c) { return IsHeld(g, r, c) ? Value(r, c) : -9999.0; });
  EXPECT_EQ(g[3][0], -9999.0);
}

TEST(CellGrid, FillSetsTheHeldCellsAndTheOutsideCell) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  g.Fill(2.5);
  EXPECT_EQ(g.OutsideValue(), 2.5);
  for (long r = kFirstRow; r <= kLastRow; ++r)
    for (long c = 0; c <= kLastColumn; ++c)
      ASSERT_EQ(g[r][c], 2.5) << r << "," << c;
  // A large grid is filled by the threads, row by row.
  const std::vector<HeldColumns> wide(601, HeldColumns{5, 600});
  Grid large(1, 600, 700, 600, wide, log);
  large.Fill(-1.0);
  EXPECT_EQ(large[1][5], -1.0);
  EXPECT_EQ(large[600][600], -1.0);
  EXPECT_EQ(large[300][0], -1.0);
  EXPECT_EQ(large[300][700], -1.0);
}

using test::EndedBySegmentationFault;

TEST(CellGrid, WritingACellOutsideIsASegmentationFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  g.Fill(1.5);
  EXPECT_EXIT(g[2][7] = 1.0, EndedBySegmentationFault, test::OutsideWriteReport(2, 7));
  EXPECT_EXIT(g[3][0] = 1.0, EndedBySegmentationFault, test::OutsideWriteReport(3, 0));
  EXPECT_EQ(g[2][7], 1.5);
  g[2][6] = 4.0; // a held cell takes it
  EXPECT_EQ(g[2][6], 4.0);
}

// A column a hot loop addresses among a row's held cells that the row does
// not hold lies in another row's cells: Debug builds stop there, naming it.
TEST(CellGrid, AHeldRowStopsAtAColumnItDoesNotHoldInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "Release builds do not check the columns of held rows";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  const HeldRow row = HeldRowOf(g, 2);
  row[6] = 2.5; // held
  EXPECT_EQ(g[2][6], 2.5);
  EXPECT_DEATH(row[7] = 1.0, "FATAL: column 7 of row 2 addressed among the held cells 3\\.\\.6 "
                             "of a grid that does not hold it");
  EXPECT_DEATH(static_cast<void>(HeldRowOf(std::as_const(g), 5)[7]),
               "FATAL: column 7 of row 5 addressed among the held cells 8\\.\\.8");
#endif
}

TEST(CellGrid, ReadingACellOutsideThroughAWritableRowIsNoFault) {
  // A writable row hands out the outside cell for reading as well: only a
  // write into it stops the program.
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  g.AssignOutside(-3.0);
  GridRow row = g[3];
  double sum = 0.0;
  for (long c = 0; c <= kLastColumn; ++c)
    sum += row[c];
  EXPECT_EQ(sum, -3.0 * (kLastColumn + 1));
}

TEST(CellGrid, RasterRowOfACellGridStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  EXPECT_DEATH(g.RasterRow(4), "whole rows asked of a grid that holds only its cells");
  Grid raster(kFirstRow, kLastRow, kLastColumn, kTotalRows, log);
  EXPECT_EQ(raster.RasterRow(4), &raster[4][0]);
}

// Held layouts for HoldCellsOnly, each with rows that hold nothing or lie
// beyond the list.
struct Layout {
  const char *name;
  std::vector<HeldColumns> held;
};

class HoldCellsOnlyLayouts : public testing::TestWithParam<Layout> {};

INSTANTIATE_TEST_SUITE_P(
    CellGrid, HoldCellsOnlyLayouts,
    testing::Values(Layout{"Ragged", RaggedHeld()}, Layout{"NoRowListed", {}},
                    Layout{"EveryColumn", std::vector<HeldColumns>(7, HeldColumns{1, 8})},
                    Layout{"EmptyRowsOnly", std::vector<HeldColumns>(7, HeldColumns{})},
                    Layout{"FirstAndLastColumns", {{}, {}, {1, 1}, {8, 8}, {}, {1, 8}, {2, 7}}},
                    Layout{"BeyondTheRows", {{}, {}, {}, {}, {}, {}, {4, 5}, {1, 8}, {1, 8}}}),
    [](const testing::TestParamInfo<Layout> &info) { return info.param.name; });

TEST_P(HoldCellsOnlyLayouts, ConvertsWhenTheOutsideIsUniformAndEveryCellReadsAsBefore) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const std::vector<HeldColumns> &held = GetParam().held;
  const Grid pattern(kFirstRow, kLastRow, kLastColumn, kTotalRows, held, log);
  Grid g =
      RasterGrid(log, [&](long r, long c) { return IsHeld(pattern, r, c) ? Value(r, c) : -0.0; });
  ASSERT_TRUE(HoldCellsOnly(g, held, log));
  ASSERT_TRUE(g.HoldsCellsOnly());
  for (long r = kFirstRow; r <= kLastRow; ++r)
    EXPECT_EQ(g.Held(r), pattern.Held(r)) << r;
  ExpectCells(g, kFirstRow, kLastRow,
              [&](long r, long c) { return IsHeld(pattern, r, c) ? Value(r, c) : -0.0; });
  EXPECT_FALSE(HoldCellsOnly(g, held, log)); // a cell grid already
  EXPECT_TRUE(g.HoldsCellsOnly());
}

TEST(CellGrid, HoldCellsOnlyRefusesOneDifferingBitOutside) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const std::vector<HeldColumns> held = RaggedHeld();
  struct Odd {
    long row, column;
    double value;
  };
  // 0.0 against -0.0, in a row without held cells, right of the held ones,
  // left of them, in the last column, in a row beyond the list.
  for (const Odd odd :
       {Odd{3, 5, -0.0}, Odd{2, 7, 1e-300}, Odd{2, 1, -0.0}, Odd{5, 7, 1.0}, Odd{6, 8, -0.0}}) {
    Grid g = RaggedRaster(log, 0.0);
    g[odd.row][odd.column] = odd.value;
    ASSERT_FALSE(HoldCellsOnly(g, held, log)) << odd.row << "," << odd.column;
    EXPECT_FALSE(g.HoldsCellsOnly());
    EXPECT_TRUE(SameBits(g[odd.row][odd.column], odd.value));
    EXPECT_EQ(g[2][4], Value(2, 4));
  }
}

TEST(CellGrid, HoldAllColumnsAndSetOutsideKeepWhatEveryCellReads) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  Grid g = RaggedCellGrid(log);
  for (long r = kFirstRow; r <= kLastRow; ++r)
    for (long c = 1; c <= kLastColumn; ++c)
      if (IsHeld(g, r, c))
        g[r][c] = Value(r, c);
  SetOutside(g, -0.0);
  EXPECT_TRUE(SameBits(g.OutsideValue(), -0.0));
  const Grid pattern = RaggedCellGrid(log);
  HoldAllColumns(g, log);
  ASSERT_FALSE(g.HoldsCellsOnly());
  EXPECT_EQ(g.Held(3), (HeldColumns{0, kLastColumn}));
  ExpectCells(g, kFirstRow, kLastRow,
              [&](long r, long c) { return IsHeld(pattern, r, c) ? Value(r, c) : -0.0; });
  g[3][5] = 1.0; // every column is its own now
  EXPECT_EQ(g[3][6], -0.0);
  SetOutside(g, 7.0); // nothing for a raster grid
  EXPECT_EQ(g[3][6], -0.0);
}

TEST(CellGrid, CopyCellsFromARasterGrid) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  struct Case {
    const char *name;
    double fileOutside;    // what the raster grid holds outside the cells
    double changedOutside; // one cell outside in row 4 holds this instead
    bool staysCells;
  };
  // Row 5 holds column 8 only: its column 3 is outside the cells.
  for (const Case &k :
       {Case{"agrees", -9999.0, -9999.0, true}, Case{"differs everywhere", 1.0, 1.0, false},
        Case{"one cell differs", -9999.0, 3.5, false}, Case{"sign differs", 0.0, -0.0, false}}) {
    SCOPED_TRACE(k.name);
    Grid to = RaggedCellGrid(log);
    to.Fill(k.name == std::string("sign differs") ? 0.0 : -9999.0);
    Grid from = RaggedRaster(log, k.fileOutside);
    from[5][3] = k.changedOutside;
    CopyCells(from, to, log);
    EXPECT_EQ(to.HoldsCellsOnly(), k.staysCells);
    ExpectCells(to, kFirstRow, kLastRow, [&](long r, long c) { return from[r][c]; });
  }
}

TEST(CellGrid, CopyCellsLeavesRowsOutsideTheCommonRange) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  for (const double fromOutside : {-9999.0, 8.0}) {
    SCOPED_TRACE(fromOutside);
    Grid to = RaggedCellGrid(log);
    to.Fill(-9999.0);
    to[4][2] = 42.0;                                       // row 4 lies outside the rows copied
    Grid from(kFirstRow, 3, kLastColumn, kTotalRows, log); // rows 2..3
    from.Fill(fromOutside);
    for (long c = 3; c <= 6; ++c)
      from[2][c] = Value(2, c);
    CopyCells(from, to, log);
    EXPECT_EQ(to.HoldsCellsOnly(), fromOutside == -9999.0);
    EXPECT_EQ(to[2][4], Value(2, 4));
    EXPECT_EQ(to[3][4], fromOutside);
    EXPECT_EQ(to[4][2], 42.0);
    EXPECT_EQ(to[4][5], -9999.0);
    EXPECT_EQ(to[5][3], -9999.0); // rows 5 and 6 still read the old outside
    EXPECT_EQ(to[6][1], -9999.0);
    // The row range overload: row 3 only, from a raster whose row 2 differs.
    Grid part = RaggedCellGrid(log);
    part.Fill(-9999.0);
    Grid source = RaggedRaster(log, -9999.0);
    source[2][1] = 5.0;
    source[3][1] = 6.0;
    CopyCells(source, part, log, 4, 6);
    EXPECT_TRUE(part.HoldsCellsOnly());
    EXPECT_EQ(part[2][4], -9999.0);
    EXPECT_EQ(part[4][4], Value(4, 4));
    CopyCells(source, part, log, 3, 3);
    EXPECT_FALSE(part.HoldsCellsOnly());
    EXPECT_EQ(part[3][1], 6.0);
    EXPECT_EQ(part[2][1], -9999.0);
    EXPECT_EQ(part[2][4], -9999.0);
  }
}

// A cell grid into a cell grid: what every column reads must follow too.
TEST(CellGrid, CopyCellsBetweenCellGrids) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  struct Case {
    const char *name;
    std::vector<HeldColumns> fromHeld;
    double fromOutside;
    bool staysCells;
  };
  // from holds 2..7 of row 2 where to holds 3..6: its columns 2 and 7 are
  // outside to's cells.
  for (const Case &k :
       {Case{"same layout and outside", RaggedHeld(), -9999.0, true},
        Case{"same layout, other outside", RaggedHeld(), 1.0, false},
        Case{"narrower layout", {{}, {}, {4, 5}, {}, {2, 7}, {}}, -9999.0, true},
        Case{"wider layout", {{}, {}, {2, 7}, {}, {0, 9}, {8, 8}}, -9999.0, false}}) {
    SCOPED_TRACE(k.name);
    Grid to = RaggedCellGrid(log);
    to.Fill(-9999.0);
    Grid from(kFirstRow, kLastRow, kLastColumn, kTotalRows, k.fromHeld, log);
    from.Fill(k.fromOutside);
    for (long r = kFirstRow; r <= kLastRow; ++r)
      for (long c = 1; c <= kLastColumn; ++c)
        if (IsHeld(from, r, c))
          from[r][c] = Value(r, c);
    CopyCells(from, to, log);
    EXPECT_EQ(to.HoldsCellsOnly(), k.staysCells);
    ExpectCells(to, kFirstRow, kLastRow, [&](long r, long c) { return from[r][c]; });
  }
}

TEST(CellGrid, CopyRowReadsEveryHeldColumnOfTheSource) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const Grid from = RaggedRaster(log, 0.5);
  Grid to(kFirstRow, kLastRow, kLastColumn, kTotalRows,
          std::vector<HeldColumns>{{}, {}, {1, 8}, {}, {2, 3}}, log);
  CopyRow(from, to, 2);
  CopyRow(from, to, 4);
  for (long c = 1; c <= kLastColumn; ++c)
    EXPECT_EQ(to[2][c], from[2][c]) << c;
  EXPECT_EQ(to[4][2], Value(4, 2));
  EXPECT_EQ(to[4][3], Value(4, 3));
  Grid raster(kFirstRow, kLastRow, kLastColumn, kTotalRows, log);
  const Grid cells = [&] {
    Grid g = RaggedCellGrid(log);
    g.Fill(-1.0);
    g[2][3] = 3.0;
    return g;
  }();
  CopyRow(cells, raster, 2);
  EXPECT_EQ(raster[2][0], -1.0); // column 0 of a raster row reads the outside
  EXPECT_EQ(raster[2][3], 3.0);
  EXPECT_EQ(raster[2][8], -1.0);
}

TEST(CellGrid, AssignColumns) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  struct Case {
    const char *name;
    long first, last;
    double outside;     // what the columns outside the cells get
    double differingAt; // column 1 of row 3 gets this instead
    bool staysCells;
  };
  for (const Case &k : {Case{"uniform outside", 1, 9, -5.0, -5.0, true},
                        Case{"differing outside", 1, 9, -5.0, -6.0, false},
                        Case{"sign differs", 1, 9, 0.0, -0.0, false},
                        Case{"rows 3..4, new outside", 3, 4, -5.0, -5.0, false},
                        Case{"rows 3..4, the outside it holds", 3, 4, -9999.0, -9999.0, true},
                        Case{"row 4 alone holds every column", 4, 4, -5.0, -5.0, true}}) {
    SCOPED_TRACE(k.name);
    Grid g = RaggedCellGrid(log);
    g.Fill(-9999.0);
    const Grid pattern = RaggedCellGrid(log);
    const auto value = [&](long r, long c) {
      if (IsHeld(pattern, r, c))
        return Value(r, c);
      return r == 3 && c == 1 ? k.differingAt : k.outside;
    };
    AssignColumns(g, k.first, k.last, value, log);
    EXPECT_EQ(g.HoldsCellsOnly(), k.staysCells);
    for (long r = kFirstRow; r <= kLastRow; ++r) {
      const bool assigned = r >= k.first && r <= k.last;
      for (long c = 1; c <= kLastColumn; ++c) {
        const double expected = assigned ? value(r, c) : -9999.0;
        ASSERT_TRUE(SameBits(g[r][c], expected)) << r << "," << c << ": " << g[r][c];
      }
    }
  }
}

// A grid whose column 0 is a value of its own holds it when asked, keeps it
// through KeepRows and HoldAllColumns, and the default form still clips it.
// Share of the pages under the held cells of a cell grid (one block) that
// are resident in memory.
double ResidentShare(const Grid &grid) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(grid.RowData(grid.FirstRow()));
  const HeldColumns last = grid.Held(grid.LastRow());
  const auto end =
      reinterpret_cast<std::uintptr_t>(grid.RowData(grid.LastRow()) + (last.last - last.first + 1));
  const std::uintptr_t first = begin / page * page;
  std::vector<unsigned char> pages((end - first + page - 1) / page);
  if (mincore(reinterpret_cast<void *>(first), end - first, pages.data()) != 0)
    return -1.0;
  const auto resident =
      std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1U) != 0; });
  return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// A grid of zeros, converted to the cell form or cut to fewer rows, takes no
// resident memory for the zeros: only the pages of its other values are
// written. Every cell still reads as before, bit for bit (-0.0 is no zero
// to leave out).
TEST(CellGrid, ZerosOfAConvertedGridTakeNoResidentPages) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  constexpr long kRows = 2000;
  constexpr long kColumns = 5000; // 80 MB: blocks of their own mapping, fresh pages
  const std::vector<HeldColumns> held(kRows + 1, HeldColumns{2, kColumns});
  const auto value = [](long r, long c) {
    if (r == 7 && c == 9)
      return -0.0;
    return r == 1500 && c == 4000 ? 3.25 : 0.0;
  };
  Grid g(1, kRows, kColumns, kRows, log);
  g[7][9] = value(7, 9);
  g[1500][4000] = value(1500, 4000);
  ASSERT_TRUE(HoldCellsOnly(g, held, log));
  EXPECT_LT(ResidentShare(g), 0.1);
  KeepRows(g, 2, kRows, log);
  ASSERT_TRUE(g.HoldsCellsOnly());
  EXPECT_LT(ResidentShare(g), 0.1);
  for (long r = 2; r <= kRows; ++r)
    for (long c = 1; c <= kColumns; ++c)
      ASSERT_TRUE(SameBits(g[r][c], value(r, c))) << r << "," << c;
}

TEST(CellGrid, ColumnZeroIsHeldOnlyWhenAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DiagnosticsLog log("", 4, test::ThisProcess());
  const std::vector<HeldColumns> held = {{}, {}, {0, 2}, {0, 0}, {1, 3}, {}, {0, 9}};
  const std::vector<HeldColumns> expected = {{}, {}, {0, 2}, {0, 0}, {1, 3}, {}, {0, 8}};
  Grid clipped(kFirstRow, kLastRow, kLastColumn, kTotalRows, held, log);
  EXPECT_EQ(clipped.Held(2), (HeldColumns{1, 2}));
  EXPECT_EQ(clipped.Held(3), HeldColumns{});
  Grid g(kFirstRow, kLastRow, kLastColumn, kTotalRows, held, log, ColumnZero::Held);
  ASSERT_TRUE(g.HoldsCellsOnly());
  for (long r = kFirstRow; r <= kLastRow; ++r) {
    EXPECT_EQ(g.Held(r), expected[static_cast<std::size_t>(r)]) << r;
    for (long c = g.Held(r).first; c <= g.Held(r).last; ++c)
      g[r][c] = Value(r, c);
  }
  const auto reads = [&](long r, long c) {
    const HeldColumns h = expected[static_cast<std::size_t>(r)];
    return c >= h.first && c <= h.last ? Value(r, c) : 0.0;
  };
  const auto expectColumns = [&](const Grid &grid, long first, long last) {
    for (long r = first; r <= last; ++r)
      for (long c = 0; c <= kLastColumn; ++c)
        EXPECT_TRUE(SameBits(grid[r][c], reads(r, c))) << r << "," << c << ": " << grid[r][c];
  };
  expectColumns(g, kFirstRow, kLastRow);
  EXPECT_EXIT(g[4][0] = 1.0, EndedBySegmentationFault, test::OutsideWriteReport(4, 0));

  KeepRows(g, 3, kLastRow, log);
  ASSERT_TRUE(g.HoldsCellsOnly());
  EXPECT_EQ(g.Held(3), (HeldColumns{0, 0}));
  expectColumns(g, 3, kLastRow);
  HoldAllColumns(g, log);
  ASSERT_FALSE(g.HoldsCellsOnly());
  expectColumns(g, 3, kLastRow);
}

TEST(CellGrid, KeepRowsKeepsHeldColumnsAndTheOutsideValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DiagnosticsLog log("", 4, test::ThisProcess());
  for (const auto &[first, last] : {std::pair{3L, 5L}, std::pair{1L, 4L}, std::pair{5L, 9L}}) {
    SCOPED_TRACE(first);
    Grid g = RaggedCellGrid(log);
    g.Fill(-0.0);
    for (long r = kFirstRow; r <= kLastRow; ++r)
      for (long c = 1; c <= kLastColumn; ++c)
        if (IsHeld(g, r, c))
          g[r][c] = Value(r, c);
    const Grid pattern = RaggedCellGrid(log);
    KeepRows(g, first, last, log);
    ASSERT_TRUE(g.HoldsCellsOnly());
    const long kept = std::max(first, kFirstRow), keptLast = std::min(last, kLastRow);
    EXPECT_EQ(g.FirstRow(), kept);
    EXPECT_EQ(g.LastRow(), keptLast);
    EXPECT_TRUE(SameBits(g.OutsideValue(), -0.0));
    for (long r = kFirstRow; r <= kLastRow; ++r) {
      EXPECT_EQ(g.HasRow(r), r >= kept && r <= keptLast) << r;
      if (g.HasRow(r)) {
        EXPECT_EQ(g.Held(r), pattern.Held(r)) << r;
      }
    }
    ExpectCells(g, kept, keptLast,
                [&](long r, long c) { return IsHeld(pattern, r, c) ? Value(r, c) : -0.0; });
    EXPECT_EXIT(g[keptLast][0] = 1.0, EndedBySegmentationFault,
                test::OutsideWriteReport(keptLast, 0));
  }
}

TEST(CellGrid, HeldWithinClipsALoopToTheHeldColumns) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const Grid g = RaggedCellGrid(log);
  EXPECT_EQ(HeldWithin(g, 2, 1, 8), (HeldColumns{3, 6}));
  EXPECT_EQ(HeldWithin(g, 2, 4, 5), (HeldColumns{4, 5}));
  const HeldColumns none = HeldWithin(g, 3, 1, 8);
  EXPECT_LT(none.last, none.first);
  const HeldColumns apart = HeldWithin(g, 2, 7, 8);
  EXPECT_LT(apart.last, apart.first);
}

// The held-cells view of a row, in both grid forms: a loop over its columns
// visits exactly the held ones, at the cells the GridRow gives, and writes
// through it reach the grid; a row the grid does not hold is null.
TEST(CellGrid, HeldRowOfVisitsExactlyTheHeldCells) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  struct Form {
    const char *name;
    Grid grid;
  };
  Form forms[] = {{"cell grid", RaggedCellGrid(log)},
                  {"raster grid", RasterGrid(log, [](long r, long c) { return Value(r, c); })}};
  forms[0].grid.AssignOutside(-7.5);
  for (long r = kFirstRow; r <= kLastRow; ++r) {
    const HeldColumns held = forms[0].grid.Held(r);
    for (long c = held.first; c <= held.last; ++c)
      forms[0].grid[r][c] = Value(r, c);
  }
  for (Form &form : forms) {
    Grid &g = form.grid;
    for (long r = 0; r <= kTotalRows; ++r) {
      const HeldRow row = HeldRowOf(g, r);
      const ConstHeldRow constRow = HeldRowOf(std::as_const(g), r);
      if (!g.HasRow(r)) {
        EXPECT_TRUE(row == nullptr) << form.name << " row " << r;
        EXPECT_TRUE(constRow.Cells().empty()) << form.name << " row " << r;
        continue;
      }
      EXPECT_EQ((HeldColumns{row.first, row.last}), g.Held(r)) << form.name << " row " << r;
      EXPECT_EQ(constRow.data, row.data);
      // Every column 0..lastColumn + 1: held ones are the row's own cells.
      std::vector<long> visited;
      for (long c = 0; c <= kLastColumn + 1; ++c) {
        if (!row.Holds(c))
          continue;
        visited.push_back(c);
        EXPECT_EQ(&row[c], &g[r][c]) << form.name << " cell " << r << "," << c;
        EXPECT_TRUE(SameBits(constRow[c], std::as_const(g)[r][c]));
      }
      std::vector<long> expected;
      for (long c = g.Held(r).first; c <= g.Held(r).last; ++c)
        expected.push_back(c);
      EXPECT_EQ(visited, expected) << form.name << " row " << r;
      // The span: the held cells one after the other, the first column's first.
      const std::span<double> cells = row.Cells();
      ASSERT_EQ(cells.size(), expected.size()) << form.name << " row " << r;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] += 1000.0;
        // Column 0 of a raster row holds 0.
        const double before = expected[i] == 0 ? 0.0 : Value(r, expected[i]);
        EXPECT_TRUE(SameBits(g[r][expected[i]], before + 1000.0))
            << form.name << " cell " << r << "," << expected[i];
      }
    }
  }
  // Columns outside the held ones still read the outside cell, untouched.
  ExpectCells(forms[0].grid, kFirstRow, kLastRow, [&](long r, long c) {
    return IsHeld(forms[0].grid, r, c) ? Value(r, c) + 1000.0 : -7.5;
  });
}

} // namespace
} // namespace tavro
