// Spin-up units whose cells lie on several processes: each unit gets one
// master, its first cell in raster order whichever process owns it, and the
// cell loop's copy hands the master's grid and stack values to every cell of
// the unit on every process.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/diagnostics_log.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/unit_master_routes.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using Cell = UnitMasterRoutes::Cell;
using test::ProcessCount;
using test::Rank;

constexpr long kCols = 5;
constexpr double N = -9999.0;
constexpr std::size_t kUnitCount = 6; // element 0 and units 1..5

// One row per process and one more for the last: row r belongs to rank
// (r - 1) mod P. Units 1 to 3 run across every row; unit 4 begins in row 2
// and unit 5 in the last row, so that with several processes their masters
// lie on other processes than rank 0. Cell (1, 1), the first of unit 3, lies
// outside the catchment.
long Rows() { return ProcessCount() + 1; }
int OwnerOf(long row) { return static_cast<int>((row - 1) % ProcessCount()); }
bool IsValid(long row, long column) { return !(row == 1 && column == 1); }
int UnitOf(long row, long column) {
  if (row == Rows() && column == 1)
    return 5;
  if (row >= 2 && column == kCols)
    return 4;
  return 1 + static_cast<int>((row + column) % 3);
}

std::vector<Cell> FirstCellsOf(bool ownOnly) {
  std::vector<Cell> first(kUnitCount);
  for (long r = 1; r <= Rows(); ++r)
    for (long c = 1; c <= kCols; ++c) {
      Cell &cell = first[static_cast<std::size_t>(UnitOf(r, c))];
      if (IsValid(r, c) && (!ownOnly || OwnerOf(r) == Rank()) && cell.row == 0)
        cell = {static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)};
    }
  return first;
}

// The value of a unit's master, which every cell of the unit takes.
double MasterValue(const Cell &master, long level = 0) {
  return 100.0 * master.row + master.column + 0.25 * level;
}

class UnitMasters : public testing::Test {
protected:
  UnitMasters()
      : plan(PlanUnitMasters(FirstCellsOf(true), kCols)), units(Whole()), masters(Whole()),
        owners(Whole()), zone(Whole()) {
    units.Fill(N);
    masters.Fill(N);
    for (long r = 1; r <= Rows(); ++r)
      for (long c = 1; c <= kCols; ++c) {
        units[r][c] = UnitOf(r, c);
        owners[r][c] = OwnerOf(r);
        zone[r][c] = IsValid(r, c) ? 1.0 : N;
      }
    list.resize(kUnitCount);
    for (std::size_t u = 1; u < kUnitCount; ++u) {
      list[u].number = static_cast<std::int64_t>(u);
      list[u].row = plan.masters[u].row;
      list[u].column = plan.masters[u].column;
      masters[list[u].row][list[u].column] = static_cast<double>(u);
    }
  }

  Grid Whole() { return Grid(1, Rows(), kCols, Rows(), log); }

  CellIterationSetup Setup() const {
    CellIterationSetup setup;
    setup.FirstRow = 1;
    setup.LastRow = Rows();
    setup.NCols = kCols;
    setup.Zone = &zone;
    setup.NoData = N;
    setup.Owners = &owners;
    setup.Rank = Rank();
    setup.UnitGrid = &units;
    setup.MasterGrid = &masters;
    setup.Units = &list;
    setup.Routes = &plan.routes;
    return setup;
  }

  DiagnosticsLog log{"", 4, test::ThisProcess()};
  UnitMasterPlan plan;
  Grid units;
  Grid masters;
  Grid owners;
  Grid zone;
  std::vector<HydrologicResponseUnit> list;
};

TEST_F(UnitMasters, EachUnitHasOneMasterItsFirstCellInRasterOrder) {
  const std::vector<Cell> expected = FirstCellsOf(false);
  ASSERT_EQ(plan.masters.size(), kUnitCount);
  for (std::size_t u = 1; u < kUnitCount; ++u)
    EXPECT_EQ(plan.masters[u], expected[u]) << "unit " << u;
  // Unit 3 skips the cell outside the catchment; with several processes
  // unit 4's master lies in rank 1's row, unit 5's in the last row.
  EXPECT_EQ(plan.masters[3], (Cell{1, 4}));
  EXPECT_EQ(plan.masters[4], (Cell{2, 5}));
  EXPECT_EQ(plan.masters[5], (Cell{static_cast<std::int32_t>(Rows()), 1}));
}

// The messages of a route list: one per process with cells, in rank order.
void ExpectMessages(const std::vector<UnitMasterRoutes::Message> &messages,
                    const std::vector<std::vector<Cell>> &cellsPerRank, const char *what) {
  std::size_t next = 0;
  for (int p = 0; p < ProcessCount(); ++p) {
    const std::vector<Cell> &cells = cellsPerRank[static_cast<std::size_t>(p)];
    if (cells.empty())
      continue;
    ASSERT_LT(next, messages.size()) << what << ": none for rank " << p;
    EXPECT_EQ(messages[next].rank, p) << what;
    EXPECT_EQ(messages[next].cells, cells) << what << " of rank " << p;
    ++next;
  }
  EXPECT_EQ(messages.size(), next) << what;
}

bool HoldsCellOf(int rank, int unit) {
  for (long r = 1; r <= Rows(); ++r)
    for (long c = 1; c <= kCols; ++c)
      if (OwnerOf(r) == rank && IsValid(r, c) && UnitOf(r, c) == unit)
        return true;
  return false;
}

TEST_F(UnitMasters, RoutesJoinEachMasterToTheStandInsOfItsUnit) {
  const std::vector<Cell> own = FirstCellsOf(true);
  const std::vector<Cell> first = FirstCellsOf(false);
  // The cell each unit's cells copy from on this process: its own first cell.
  ASSERT_EQ(plan.routes.source.size(), kUnitCount);
  for (std::size_t u = 1; u < kUnitCount; ++u)
    EXPECT_EQ(plan.routes.source[u], own[u]) << "unit " << u;
  // From every other process that holds a unit's master, the stand-ins of
  // its units here; to every other process, the masters here of the units
  // it holds; both in unit order.
  std::vector<std::vector<Cell>> receives(static_cast<std::size_t>(ProcessCount()));
  std::vector<std::vector<Cell>> sends(static_cast<std::size_t>(ProcessCount()));
  for (std::size_t u = 1; u < kUnitCount; ++u) {
    const int masterOwner = OwnerOf(first[u].row);
    if (own[u].row != 0 && masterOwner != Rank())
      receives[static_cast<std::size_t>(masterOwner)].push_back(own[u]);
    for (int p = 0; p < ProcessCount(); ++p)
      if (masterOwner == Rank() && p != Rank() && HoldsCellOf(p, static_cast<int>(u)))
        sends[static_cast<std::size_t>(p)].push_back(first[u]);
  }
  ExpectMessages(plan.routes.receives, receives, "receives");
  ExpectMessages(plan.routes.sends, sends, "sends");
}

TEST_F(UnitMasters, TheCopyGivesEveryCellOfAUnitItsMastersValues) {
  const CellIteration cells(Setup());
  ASSERT_TRUE(cells.UsesUnits());
  Grid result = Whole();
  Stack levels(1, Rows(), kCols, 2, Rows(), log);
  result.Fill(-1.0);
  levels.Fill(-1.0);
  long computed = 0;
  cells.ForEachCell([&](long r, long c) {
    result[r][c] = MasterValue({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)});
    for (long level = 0; level <= 2; ++level)
      levels[r][c][level] =
          MasterValue({static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)}, level);
#pragma omp atomic
    ++computed;
  });
  // Only the masters this process owns are computed.
  long ownMasters = 0;
  for (std::size_t u = 1; u < kUnitCount; ++u)
    ownMasters += OwnerOf(plan.masters[u].row) == Rank() ? 1 : 0;
  EXPECT_EQ(computed, ownMasters);
  Grid *grids[] = {&result};
  Stack *stacks[] = {&levels};
  cells.CopyMasterResults(grids);
  cells.CopyMasterResults(stacks);
  for (long r = 1; r <= Rows(); ++r)
    for (long c = 1; c <= kCols; ++c) {
      if (OwnerOf(r) != Rank() || !IsValid(r, c)) {
        EXPECT_EQ(result[r][c], -1.0) << "a cell of another process or none changed";
        continue;
      }
      const Cell master = plan.masters[static_cast<std::size_t>(UnitOf(r, c))];
      EXPECT_EQ(result[r][c], MasterValue(master)) << r << "," << c;
      for (long level = 0; level <= 2; ++level)
        EXPECT_EQ(levels[r][c][level], MasterValue(master, level)) << r << "," << c;
    }
}

} // namespace
} // namespace tavro
