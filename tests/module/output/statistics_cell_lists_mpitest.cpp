// The statistics cell lists that modules share: a module whose cells and
// zones equal those of a list another module holds gets that very list
// (one list in memory, with the cells StatisticsCellsOf gives), one whose
// cells or zones differ on a process gets a list of its own there, and a list
// no module holds any more is gone. Over a raster divided among the
// processes, so that the cells that differ lie on one process alone.
#include "module/output/statistics_cell_lists.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "module/modelobject.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <functional>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::Rank;

constexpr long kCols = 7;
constexpr long kRows = 6;
constexpr double kNoData = -9999.0;
constexpr int kMaxCode = 5;

// Codes 1..5 with holes of no data.
double Code(long r, long c) { return (r + 2 * c) % 7 == 0 ? kNoData : 1.0 + (r * c) % 5; }

// A module's view of the raster: its zone grid on this process's rows and
// the zone index of its codes.
class ModuleView {
public:
  ModuleView(DiagnosticsLog &log, const MpiDecomposition &d,
             const std::function<double(long, long)> &code, const std::vector<int> &zoneOfCode)
      : object_(log, "statistics_test", "unused.ctl"),
        zone_(d.HeldRows().first, d.HeldRows().last, kCols, kRows, log),
        index_(static_cast<std::size_t>(kMaxCode)) {
    for (long r = d.HeldRows().first; r <= d.HeldRows().last; ++r)
      for (long c = 1; c <= kCols; ++c)
        zone_[r][c] = code(r, c);
    for (int k = 0; k <= kMaxCode; ++k)
      index_[static_cast<std::size_t>(k)] = zoneOfCode[static_cast<std::size_t>(k)];
    object_.ZoneIndex = &index_;
    object_.MaxZoneCode = kMaxCode;
    setup_.FirstRow = d.strip.first;
    setup_.LastRow = d.strip.last;
    setup_.NCols = kCols;
    setup_.RowRanges = &d.rowRanges;
    setup_.Zone = &zone_;
    setup_.NoData = kNoData;
    setup_.Owners = &d.regions;
    setup_.Rank = d.rank;
  }

  StatisticsCellList From(StatisticsCellLists *lists) const {
    return ListStatisticsCells(lists, object_, CellIteration(setup_), zone_);
  }
  std::vector<StatisticsCell> OwnList() const {
    return StatisticsCellsOf(object_, CellIteration(setup_), zone_);
  }

private:
  modelobject object_;
  Grid zone_;
  OneBasedArray<int> index_;
  CellIterationSetup setup_;
};

const std::vector<int> kZoneOfCode{0, 1, 2, 3, 4, 5};

// The first valid cell of the raster's last row, which one process owns.
bool IsChangedCell(long r, long c) { return r == kRows && c == 1; }

struct ListCase {
  const char *name;
  std::function<double(long, long)> code;
  std::vector<int> zoneOfCode;
  bool sameEverywhere; // false: the lists differ on the process that owns the changed cell
};

const ListCase kCases[] = {
    {"the same codes in a grid of its own", Code, kZoneOfCode, true},
    {"a code in another zone", Code, {0, 1, 2, 3, 5, 4}, false},
    {"a cell of no data", [](long r, long c) { return IsChangedCell(r, c) ? kNoData : Code(r, c); },
     kZoneOfCode, false},
    {"a cell in another zone",
     [](long r, long c) { return IsChangedCell(r, c) ? Code(r, c) + 1.0 : Code(r, c); },
     kZoneOfCode, false},
};

class StatisticsCellListsTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(Code(kRows, 1), kNoData);
    ASSERT_LT(Code(kRows, 1), kMaxCode);
    decomposition_ = test::DecomposeZones(zoneOnRankZero_, kCols, kRows, kNoData, Code, log_);
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid zoneOnRankZero_;
  MpiDecomposition decomposition_;
};

TEST_F(StatisticsCellListsTest, ModulesWithTheSameCellsAndZonesShareOneList) {
  for (const ListCase &c : kCases) {
    SCOPED_TRACE(c.name);
    StatisticsCellLists lists;
    const ModuleView first(log_, decomposition_, Code, kZoneOfCode);
    const ModuleView second(log_, decomposition_, c.code, c.zoneOfCode);
    const StatisticsCellList a = first.From(&lists);
    const StatisticsCellList b = second.From(&lists);
    // Each module's list holds its own cells and zones, shared or not.
    const std::vector<StatisticsCell> ownA = first.OwnList(), ownB = second.OwnList();
    EXPECT_EQ(std::vector<StatisticsCell>(a.begin(), a.end()), ownA);
    EXPECT_EQ(std::vector<StatisticsCell>(b.begin(), b.end()), ownB);
    const bool equal = ownA == ownB;
    EXPECT_EQ(b.SharesWith(a), equal);
    EXPECT_EQ(lists.HeldLists(), equal ? 1u : 2u);
    int sameHere = equal ? 1 : 0, sameEverywhere = 0;
    MPI_Allreduce(&sameHere, &sameEverywhere, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    EXPECT_EQ(sameEverywhere != 0, c.sameEverywhere);
    // A third module like the first takes the first's list.
    const StatisticsCellList third =
        ModuleView(log_, decomposition_, Code, kZoneOfCode).From(&lists);
    EXPECT_TRUE(third.SharesWith(a));
  }
}

TEST_F(StatisticsCellListsTest, AListLivesWhileAModuleHoldsIt) {
  StatisticsCellLists lists;
  const ModuleView view(log_, decomposition_, Code, kZoneOfCode);
  StatisticsCellList a = view.From(&lists);
  StatisticsCellList b = view.From(&lists);
  ASSERT_TRUE(b.SharesWith(a));
  a = {};
  EXPECT_EQ(lists.HeldLists(), 1u);
  b = {};
  EXPECT_EQ(lists.HeldLists(), 0u);
  const StatisticsCellList again = view.From(&lists);
  EXPECT_EQ(std::vector<StatisticsCell>(again.begin(), again.end()), view.OwnList());
  EXPECT_EQ(lists.HeldLists(), 1u);
}

TEST_F(StatisticsCellListsTest, AModuleBuiltAloneHoldsAListOfItsOwn) {
  const ModuleView view(log_, decomposition_, Code, kZoneOfCode);
  const StatisticsCellList a = view.From(nullptr);
  const StatisticsCellList b = view.From(nullptr);
  EXPECT_FALSE(b.SharesWith(a));
  EXPECT_EQ(std::vector<StatisticsCell>(a.begin(), a.end()), view.OwnList());
}

} // namespace
} // namespace tavro
