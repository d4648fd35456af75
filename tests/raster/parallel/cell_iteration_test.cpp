// Which cells the shared cell loop visits, the runs of computed cells listed
// for hot loops, and the spin-up master copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "raster/parallel/cell_iteration.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using Cell = std::pair<long, long>;

class CellIterationTest : public testing::Test {
protected:
  static constexpr long kRows = 4;
  static constexpr long kCols = 5;

  void SetUp() override {
    testing::internal::CaptureStdout();
    log_ = std::make_unique<DiagnosticsLog>("", 4, test::ThisProcess());
    zone_ = Grid(1, kRows, kCols, kRows, *log_);
    owners_ = Grid(1, kRows, kCols, kRows, *log_);
    // Zone codes with holes; rows 1-2 belong to rank 1, rows 3-4 to rank 0,
    // except that rank 1 also holds the first cells of row 3.
    const double zone[kRows][kCols] = {
        {-9999, 1, 1, 1, -9999}, {1, 1, -9999, 2, 2}, {2, 2, 2, 2, -9999}, {-9999, -9999, 3, 3, 3}};
    for (long r = 1; r <= kRows; ++r) {
      for (long c = 1; c <= kCols; ++c) {
        zone_[r][c] = zone[r - 1][c - 1];
        owners_[r][c] = zone_[r][c] > -9999 ? (r <= 2 || (r == 3 && c <= 2) ? 1 : 0) : -9999;
      }
    }
  }
  void TearDown() override {
    log_.reset();
    testing::internal::GetCapturedStdout();
  }

  CellIterationSetup Setup(int rank) const {
    CellIterationSetup setup;
    setup.FirstRow = 1;
    setup.LastRow = kRows;
    setup.NCols = kCols;
    setup.Zone = &zone_;
    setup.Owners = &owners_;
    setup.Rank = rank;
    return setup;
  }

  // The cells a loop over every computed cell visits, in order.
  template <class Loop, class... Rows>
  static std::vector<Cell> Visited(const Loop &loop, Rows... rows) {
    std::vector<Cell> cells;
    std::mutex guard;
    loop.ForEachCell(
        [&](long r, long c) {
          std::lock_guard lock(guard);
          cells.emplace_back(r, c);
        },
        rows...);
    std::sort(cells.begin(), cells.end());
    return cells;
  }

  std::unique_ptr<DiagnosticsLog> log_;
  Grid zone_;
  Grid owners_;
};

TEST_F(CellIterationTest, VisitsExactlyTheValidOwnedCells) {
  EXPECT_EQ(Visited(CellIteration(Setup(0))),
            (std::vector<Cell>{{3, 3}, {3, 4}, {4, 3}, {4, 4}, {4, 5}}));
  EXPECT_EQ(
      Visited(CellIteration(Setup(1))),
      (std::vector<Cell>{{1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 4}, {2, 5}, {3, 1}, {3, 2}}));
}

// The cells of a grid in the cell form: columns held[r] of each row, every
// other column reading outside.
Grid CellFormOf(const Grid &raster, const std::vector<HeldColumns> &held, double outside,
                DiagnosticsLog &log) {
  Grid cells(raster.FirstRow(), raster.LastRow(), raster.LastColumn(), raster.TableRows(), held,
             log);
  for (long r = raster.FirstRow(); r <= raster.LastRow(); ++r) {
    const HeldColumns columns = cells.Held(r);
    for (long c = columns.first; c <= columns.last; ++c)
      cells[r][c] = raster[r][c];
  }
  cells.AssignOutside(outside);
  return cells;
}

// The cells that pass the per-cell tests, row by row and column by column.
std::vector<Cell> PassingOneByOne(const CellIteration &loop, long rows, long columns) {
  std::vector<Cell> cells;
  for (long r = 1; r <= rows; ++r)
    for (long c = 1; c <= columns; ++c)
      if (loop.IsComputed(r, c))
        cells.emplace_back(r, c);
  return cells;
}

TEST_F(CellIterationTest, CellFormZoneAndOwnersVisitTheCellsThatPassTheTests) {
  // Held columns that cover every valid cell, that miss some (the outside
  // value decides those), and rows that hold none.
  const std::vector<HeldColumns> covering{{}, {2, 4}, {1, 5}, {1, 4}, {3, 5}};
  const std::vector<HeldColumns> narrow{{}, {3, 3}, {}, {2, 3}, {4, 5}};
  struct Case {
    const char *name;
    std::vector<HeldColumns> zoneHeld;
    double zoneOutside;
    std::vector<HeldColumns> ownersHeld;
    double ownersOutside;
  };
  const Case cases[] = {
      {"CoveringOutsideFails", covering, -9999, covering, -9999},
      {"NarrowZoneOutsideValid", narrow, 2, covering, -9999},
      {"NarrowOwnersOutsideOwned", covering, -9999, narrow, 1},
      {"NarrowBothOutsideFails", narrow, -9999, narrow, -9999},
      {"NarrowBothOutsidePasses", narrow, 7, narrow, 0},
  };
  for (const Case &c : cases) {
    const Grid zone = CellFormOf(zone_, c.zoneHeld, c.zoneOutside, *log_);
    const Grid owners = CellFormOf(owners_, c.ownersHeld, c.ownersOutside, *log_);
    for (const int rank : {0, 1}) {
      CellIterationSetup setup = Setup(rank);
      setup.Zone = &zone;
      setup.Owners = &owners;
      const CellIteration loop(setup);
      const std::vector<Cell> expected = PassingOneByOne(loop, kRows, kCols);
      EXPECT_EQ(Visited(loop), expected) << c.name << " rank " << rank;
      std::vector<Cell> own;
      loop.ForEachOwnCell([&](long r, long col) { own.emplace_back(r, col); });
      EXPECT_EQ(own, expected) << c.name << " rank " << rank;
      // A row's test answers for every column, inside its range or not.
      for (long r = 1; r <= kRows; ++r) {
        const CellIteration::RowTests tests(loop, r);
        for (long col = 1; col <= kCols; ++col)
          EXPECT_EQ(tests.IsOwnCell(col), loop.IsValid(r, col) && loop.IsOwned(r, col))
              << c.name << " rank " << rank << " cell " << r << "," << col;
      }
    }
  }
  // The narrowing does not hide cells: the covering form visits what the
  // raster form does.
  const Grid zone = CellFormOf(zone_, covering, -9999, *log_);
  const Grid owners = CellFormOf(owners_, covering, -9999, *log_);
  CellIterationSetup setup = Setup(1);
  setup.Zone = &zone;
  setup.Owners = &owners;
  EXPECT_EQ(Visited(CellIteration(setup)), Visited(CellIteration(Setup(1))));
}

TEST_F(CellIterationTest, RowsToTheNextFreeThreadVisitTheSameCellsOnce) {
  for (const int rank : {0, 1}) {
    const CellIteration loop(Setup(rank));
    EXPECT_EQ(Visited(loop, CellIteration::Rows::ToTheNextFreeThread), Visited(loop))
        << "rank " << rank;
  }
}

TEST_F(CellIterationTest, ColumnRangesLimitTheColumns) {
  OneBasedArray<RowColumnRange> ranges(kRows);
  for (long r = 1; r <= kRows; ++r)
    ranges[r] = {3, 4};
  ranges[2] = {0, -1}; // a row without valid cells
  CellIterationSetup setup = Setup(1);
  setup.RowRanges = &ranges;
  EXPECT_EQ(Visited(CellIteration(setup)), (std::vector<Cell>{{1, 3}, {1, 4}}));
}

TEST_F(CellIterationTest, AnExitCodeThrownInTheLoopComesOutAfterIt) {
  const CellIteration loop(Setup(1));
  int thrown = 0;
  try {
    loop.ForEachCell([](long r, long c) {
      if (r == 2 && c == 4)
        throw 77;
    });
  } catch (int code) {
    thrown = code;
  }
  EXPECT_EQ(thrown, 77);
}

// Every run of every row, as (row, first column, last column).
using RowRun = std::tuple<long, long, long>;

std::vector<RowRun> RunsOf(const ComputedCellRuns &runs) {
  std::vector<RowRun> all;
  for (long r = runs.FirstRow() - 1; r <= runs.LastRow() + 1; ++r)
    for (const RowColumnRange &run : runs.Runs(r))
      all.emplace_back(r, run.first, run.last);
  return all;
}

TEST_F(CellIterationTest, RunsJoinTheComputedCellsOfARowAndVisitEachOnce) {
  OneBasedArray<RowColumnRange> ranges(kRows);
  for (long r = 1; r <= kRows; ++r)
    ranges[r] = {2, 5};
  ranges[3] = {0, -1}; // a row without valid cells
  Grid units(1, kRows, kCols, kRows, *log_);
  Grid masters(1, kRows, kCols, kRows, *log_);
  units.Fill(-9999);
  masters.Fill(-9999);
  units[4][4] = 1, units[4][5] = 1, masters[4][5] = 1; // (4,4) takes its master's results
  std::vector<HydrologicResponseUnit> list(2);
  list[1] = {1, "0001'", 4, 5, 0};

  struct Case {
    const char *name;
    CellIterationSetup setup;
    std::vector<RowRun> runs;
  };
  CellIterationSetup ranged = Setup(1);
  ranged.RowRanges = &ranges;
  CellIterationSetup withUnits = Setup(0);
  withUnits.UnitGrid = &units;
  withUnits.MasterGrid = &masters;
  withUnits.Units = &list;
  CellIterationSetup strip = Setup(1);
  strip.FirstRow = 2;
  strip.LastRow = 3;
  const Case cases[] = {
      {"rank 0", Setup(0), {{3, 3, 4}, {4, 3, 5}}},
      {"rank 1", Setup(1), {{1, 2, 4}, {2, 1, 2}, {2, 4, 5}, {3, 1, 2}}},
      {"column ranges", ranged, {{1, 2, 4}, {2, 2, 2}, {2, 4, 5}}},
      {"units", withUnits, {{3, 3, 4}, {4, 3, 3}, {4, 5, 5}}},
      {"strip rows", strip, {{2, 1, 2}, {2, 4, 5}, {3, 1, 2}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const CellIteration loop(k.setup);
    const ComputedCellRuns runs(loop);
    EXPECT_EQ(RunsOf(runs), k.runs);
    const std::vector<Cell> cells = Visited(loop);
    EXPECT_EQ(Visited(runs), cells);
    EXPECT_EQ(runs.CellCount(), cells.size());
  }
  EXPECT_TRUE(RunsOf(ComputedCellRuns()).empty());
}

TEST_F(CellIterationTest, BlocksCoverTheStripRowsInOrderAndVisitEachRunOnce) {
  OneBasedArray<RowColumnRange> ranges(kRows);
  for (long r = 1; r <= kRows; ++r)
    ranges[r] = {1, 5};
  ranges[2] = {0, -1}; // a row without valid cells between rows with cells
  CellIterationSetup ranged = Setup(1);
  ranged.RowRanges = &ranges;
  CellIterationSetup strip = Setup(0);
  strip.FirstRow = 3;
  CellIterationSetup noCells = Setup(0);
  noCells.LastRow = 2; // rank 0 owns nothing in rows 1-2
  const std::pair<const char *, CellIterationSetup> cases[] = {
      {"rank 0", Setup(0)}, {"rank 1", Setup(1)},  {"empty row", ranged},
      {"strip", strip},     {"no cells", noCells},
  };
  for (const auto &[name, setup] : cases) {
    const ComputedCellRuns runs{CellIteration(setup)};
    // More blocks than rows and cells leave some empty.
    for (const long blocks : {1L, 2L, 3L, 7L, 40L}) {
      SCOPED_TRACE(testing::Message() << name << ", " << blocks << " blocks");
      long next = runs.FirstRow();
      for (long b = 0; b < blocks; ++b) {
        const auto [first, last] = runs.BlockRows(b, blocks);
        EXPECT_GE(last, first - 1) << "block " << b;
        if (last >= first) {
          EXPECT_EQ(first, next) << "block " << b;
          next = last + 1;
        }
      }
      EXPECT_EQ(next, runs.LastRow() + 1);
    }
    std::vector<RowRun> blocked;
    std::mutex guard;
    runs.ForEachRunInBlocks([&](long r, long first, long last) {
      std::lock_guard lock(guard);
      blocked.emplace_back(r, first, last);
    });
    std::sort(blocked.begin(), blocked.end());
    EXPECT_EQ(blocked, RunsOf(runs)) << name;
  }
}

TEST_F(CellIterationTest, BlocksOfSomeStripRowsCoverJustThoseRows) {
  const ComputedCellRuns runs{CellIteration(Setup(1))};
  const std::vector<RowRun> allRuns = RunsOf(runs);
  // Parts of the strip, one row, the whole strip, and rows beyond it (cut).
  const std::pair<long, long> parts[] = {{1, 1}, {2, 3}, {3, 3}, {1, 3}, {0, 2}, {3, 9}};
  for (const auto &[from, to] : parts) {
    const long first = std::max(from, runs.FirstRow());
    const long last = std::min(to, runs.LastRow());
    for (const long blocks : {1L, 2L, 5L, 40L}) {
      SCOPED_TRACE(testing::Message() << from << "-" << to << ", " << blocks << " blocks");
      long next = first;
      for (long b = 0; b < blocks; ++b) {
        const auto [blockFirst, blockLast] = runs.BlockRows(b, blocks, from, to);
        EXPECT_GE(blockLast, blockFirst - 1) << "block " << b;
        if (blockLast >= blockFirst) {
          EXPECT_EQ(blockFirst, next) << "block " << b;
          next = blockLast + 1;
        }
      }
      EXPECT_EQ(next, last + 1);
    }
    std::vector<RowRun> blocked;
    std::mutex guard;
    runs.ForEachRunInBlocks(from, to, [&](long r, long runFirst, long runLast) {
      std::lock_guard lock(guard);
      blocked.emplace_back(r, runFirst, runLast);
    });
    std::sort(blocked.begin(), blocked.end());
    std::vector<RowRun> expected;
    for (const RowRun &run : allRuns)
      if (std::get<0>(run) >= first && std::get<0>(run) <= last)
        expected.push_back(run);
    EXPECT_EQ(blocked, expected) << from << "-" << to;
  }
  // The blocks of the whole strip are those of the strip's rows given.
  for (long b = 0; b < 3; ++b)
    EXPECT_EQ(runs.BlockRows(b, 3), runs.BlockRows(b, 3, runs.FirstRow(), runs.LastRow()));
}

TEST_F(CellIterationTest, BlocksHoldAboutEqualCellCounts) {
  // Rank 1 holds 3, 4 and 2 cells in rows 1-3: two blocks split at the row
  // of its fifth cell (row 2); three at the rows of its fourth and seventh,
  // both row 2, which is not split: the middle block stays empty.
  const ComputedCellRuns runs{CellIteration(Setup(1))};
  ASSERT_EQ(runs.CellCount(), 9U);
  EXPECT_EQ(runs.BlockRows(0, 2), std::make_pair(1L, 1L));
  EXPECT_EQ(runs.BlockRows(1, 2), std::make_pair(2L, 4L));
  EXPECT_EQ(runs.BlockRows(0, 3), std::make_pair(1L, 1L));
  EXPECT_EQ(runs.BlockRows(1, 3), std::make_pair(2L, 1L));
  EXPECT_EQ(runs.BlockRows(2, 3), std::make_pair(2L, 4L));
  EXPECT_EQ(ComputedCellRuns::BlockCount(1), 1);
  EXPECT_GT(ComputedCellRuns::BlockCount(4), 4 * ComputedCellRuns::BlockCount(1));
}

TEST_F(CellIterationTest, AnExitCodeThrownInARunComesOutAfterTheLoop) {
  const ComputedCellRuns runs{CellIteration(Setup(1))};
  // The code a loop over the runs throws after a run of row 2 threw it.
  const auto thrownBy = [](auto &&loop) {
    try {
      loop([](long r, long first, long) {
        if (r == 2 && first == 4)
          throw 77;
      });
    } catch (int code) {
      return code;
    }
    return 0;
  };
  EXPECT_EQ(thrownBy([&](auto body) { runs.ForEachRun(body); }), 77) << "rows";
  EXPECT_EQ(thrownBy([&](auto body) { runs.ForEachRunInBlocks(body); }), 77) << "blocks";
}

TEST_F(CellIterationTest, UnitsComputeMastersAndCopyTheirResults) {
  Grid units(1, kRows, kCols, kRows, *log_);
  Grid masters(1, kRows, kCols, kRows, *log_);
  units.Fill(-9999);
  masters.Fill(-9999);
  // Unit 1: cells (3,3) master, (4,4), (4,5); unit 2: (3,4) master, (4,3).
  units[3][3] = 1, units[4][4] = 1, units[4][5] = 1, masters[3][3] = 1;
  units[3][4] = 2, units[4][3] = 2, masters[3][4] = 2;
  std::vector<HydrologicResponseUnit> list(3);
  list[1] = {1, "0001'", 3, 3, 0};
  list[2] = {2, "0002'", 3, 4, 0};

  CellIterationSetup setup = Setup(0);
  setup.UnitGrid = &units;
  setup.MasterGrid = &masters;
  setup.Units = &list;
  const CellIteration loop(setup);
  EXPECT_EQ(Visited(loop), (std::vector<Cell>{{3, 3}, {3, 4}}));

  Grid result(1, kRows, kCols, kRows, *log_);
  Stack layers(1, kRows, kCols, 2, kRows, *log_);
  loop.ForEachCell([&](long r, long c) {
    result[r][c] = 10.0 * r + c;
    for (long k = 0; k <= 2; ++k)
      layers[r][c][k] = 100.0 * r + 10.0 * c + k;
  });
  Grid *grids[] = {&result};
  Stack *stacks[] = {&layers};
  loop.CopyMasterResults(std::span<Grid *const>(grids));
  loop.CopyMasterResults(std::span<Stack *const>(stacks));
  EXPECT_EQ(result[4][4], 33.0);
  EXPECT_EQ(result[4][5], 33.0);
  EXPECT_EQ(result[4][3], 34.0);
  EXPECT_EQ(layers[4][5][2], 332.0);
  EXPECT_EQ(layers[4][3][1], 341.0);
  EXPECT_EQ(result[2][1], 0.0); // another rank's cell is left alone
}

TEST_F(CellIterationTest, CellsNotOwnedTakeTheValueInRasterAndCellGrids) {
  // A grid read whole holds a value in every cell; afterwards only rank 0's
  // cells keep it. The cell grid holds the catchment's columns of each row:
  // the columns outside them are set through its outside cell.
  const std::vector<HeldColumns> catchment{{}, {2, 4}, {1, 5}, {1, 4}, {3, 5}};
  for (const bool cellGrid : {false, true}) {
    SCOPED_TRACE(cellGrid ? "cell grid" : "raster grid");
    Grid grid = cellGrid ? Grid(1, kRows, kCols, kRows, catchment, *log_)
                         : Grid(1, kRows, kCols, kRows, *log_);
    grid.Fill(1.5);
    CellIteration(Setup(0)).SetCellsNotOwned(grid, -9999.0);
    const std::vector<Cell> own{{3, 3}, {3, 4}, {4, 3}, {4, 4}, {4, 5}};
    for (long r = 1; r <= kRows; ++r) {
      for (long c = 1; c <= kCols; ++c) {
        const bool isOwn = std::find(own.begin(), own.end(), Cell{r, c}) != own.end();
        EXPECT_EQ(grid[r][c], isOwn ? 1.5 : -9999.0) << "row " << r << ", column " << c;
      }
    }
  }
}
} // namespace
} // namespace tavro
