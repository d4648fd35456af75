// What a run asks of its registered grids: a grid is wanted through a
// writecode digit, zone statistics or a declared read (of a numbered family,
// the members it takes), and through nothing else, a look-up by identifier
// included; a grid nothing wants is left holding no
// cell, every cell reading the value its cells outside the catchment read,
// and a write to it faults; the diagnostics file lists the unwanted grids.
#include "module/grid_demand.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/data_contract.h"
#include "support/diagnostics_entries.h"
#include "support/segmentation_fault.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro {
namespace {

using catalogue::GridEntry;
using catalogue::Location;

constexpr long kRows = 4;
constexpr long kCols = 5;
// Four rows by five columns, the extent every registration below passes to AddGrid; kNoData is the
// outside value of the cell-grid case.
constexpr double kNoData = -9999.0;
// The entry the contract cases read or write; its name is also the identifier grid_ is registered
// under, so a declared read of kRunoff is what ties the contract to that grid, and its producer
// "soil" matches RegisteredBy.
constexpr GridEntry kRunoff{"runoff_of_the_test", "mm", Location::Cell, "soil"};

// Rows 1..4 hold columns 2..4, row 3 none.
std::vector<HeldColumns> Catchment() { return {{}, {2, 4}, {2, 4}, {}, {2, 4}}; }

// One registry, one empty contract and one raster grid shared by a test; tests that need a clean
// state for each case build their own registry and contract inside their loop instead.
class GridDemandTest : public testing::Test {
protected:
  // Takes the registry's first free index each time, so registering the same grid twice puts it
  // under two successive indices, which is what the two-identifier test relies on.
  int Register(Grid &grid, const std::string &identifier, int writecode = 0) {
    const int index = registry_.FirstFreeIndex();
    registry_.AddGrid(index, "", &grid, nullptr, 1, identifier, writecode, 1, kRows, kCols, kRows,
                      log_);
    // The diagnostics lines checked in the last test name the grid as "of soil", which comes from
    // this field.
    registry_[index].RegisteredBy = "soil";
    return index;
  }

  // Held through unique_ptr so the last test can destroy the log mid-test and have its file
  // written before reading it back; log_ refers into it and must not be used after that reset.
  std::unique_ptr<DiagnosticsLog> logFile_ =
      std::make_unique<DiagnosticsLog>("Tavro_Diag.xml", 4, test::ThisProcess());
  DiagnosticsLog &log_ = *logFile_;
  GridRegistry registry_;
  DataContract contract_;
  // Declared after log_ because members are initialised in declaration order and the grid's
  // constructor takes the log.
  Grid grid_{1, kRows, kCols, kRows, log_};
};

// Each case gets a fresh registry and contract, with grid_ at index 2 and a second grid at index
// 1, and applies one kind of request, so that request alone decides whether index 2 is wanted.
TEST_F(GridDemandTest, WantedThroughOutputStatisticsAndDeclaredReadsOnly) {
  struct Case {
    const char *what;
    int writecode;
    std::function<void(GridRegistry &, DataContract &, int index)> ask;
    bool wanted;
  };
  // A request that does nothing, for the cases where only the writecode varies.
  const auto none = [](GridRegistry &, DataContract &, int) {};
  const Case cases[] = {
      {"nothing asks", 0, none, false},
      {"written every step", 1, none, true},
      {"written at once", 8, none, true},
      {"a period sum", 30, none, true},
      {"a minimum", 100, none, true},
      {"a maximum", 200, none, true},
      {"a vegetation-period mean", 2000, none, true},
      {"a digit beyond those", 10000, none, false},
      {"zone statistics by statcode", 0,
       [](GridRegistry &r, DataContract &, int i) { r[i].statcode = 1; }, true},
      {"found by a look-up alone", 0,
       [](GridRegistry &r, DataContract &, int) {
         // Both look-ups run, yet the case expects no demand: finding a grid by identifier must
         // not count as asking for it.
         r.FindGrid(kRunoff.Name, false);
         r.Find(kRunoff.Name);
       },
       false},
      {"another grid read", 0,
       [](GridRegistry &, DataContract &c, int) {
         // A read of the grid at index 1; it must not make grid_ at index 2 wanted.
         c.Reads("routing", GridEntry{"other_of_the_test", "mm", Location::Cell, "soil"});
       },
       false},
      {"a declared read", 0,
       [](GridRegistry &, DataContract &c, int) { c.Reads("routing", kRunoff); }, true},
      {"an optional read", 0,
       [](GridRegistry &, DataContract &c, int) {
         // An optional read wants the grid just as a required one does.
         c.Reads("routing", kRunoff, DataContract::Neighbours::No, DataContract::Need::Optional);
       },
       true},
      {"only its producer's write", 0,
       [](GridRegistry &, DataContract &c, int) { c.Writes("soil", kRunoff); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GridRegistry registry;
    DataContract contract;
    // Gives the "another grid read" case a registered target distinct from grid_.
    Grid other(1, kRows, kCols, kRows, log_);
    registry.AddGrid(1, "", &other, nullptr, 1, "other_of_the_test", 0, 1, kRows, kCols, kRows,
                     log_);
    registry.AddGrid(2, "", &grid_, nullptr, 1, std::string(kRunoff.Name), c.writecode, 1, kRows,
                     kCols, kRows, log_);
    c.ask(registry, contract, 2);
    // Built after ask has run; the later tests likewise build a new GridDemand after each change
    // to the contract.
    const GridDemand demand(registry, &contract);
    // The index overload and the grid-address overload must agree.
    EXPECT_EQ(demand.Wants(2), c.wanted);
    EXPECT_EQ(demand.Wants(grid_), c.wanted);
  }
}

// An empty registry and no contract: a grid absent from the registry and an index with no entry
// both give false.
TEST_F(GridDemandTest, AGridNotRegisteredOrAFreeEntryIsNotWanted) {
  const GridDemand demand(registry_, nullptr);
  Grid alone(1, kRows, kCols, kRows, log_);
  EXPECT_FALSE(demand.Wants(alone));
  EXPECT_FALSE(demand.Wants(7));
}

// A grid registered under two identifiers is wanted when either is.
TEST_F(GridDemandTest, AGridUnderTwoIdentifiersIsWantedThroughEither) {
  // The same grid object under indices 1 and 2; with neither identifier asked for, it is not
  // wanted.
  Register(grid_, "first_name_of_the_test");
  Register(grid_, "second_name_of_the_test");
  EXPECT_FALSE(GridDemand(registry_, &contract_).Wants(grid_));
  // Reading only the second identifier is enough to make the shared grid wanted.
  contract_.Reads("routing", GridEntry{"second_name_of_the_test", "mm", Location::Cell, "soil"});
  EXPECT_TRUE(GridDemand(registry_, &contract_).Wants(grid_));
}

// A read of a numbered family wants the members it takes, and no other
// member, nor a grid under the family's own name.
TEST_F(GridDemandTest, AReadOfANumberedFamilyWantsTheMembersItTakes) {
  // Members are registered as the family name followed by a number; the read names only the family
  // and the NumberedGrids range.
  constexpr GridEntry kFamily{"flux_of_the_test", "mm", Location::Cell, "soil"};
  struct Case {
    const char *what;
    NumberedGrids numbered;
    std::vector<const char *> wanted;
  };
  // {1,1} takes member 1 alone and {0,2} members 0 to 2; member 3 is not registered, so nothing is
  // wanted; an empty range wants only the grid under the family's own name.
  const Case cases[] = {
      {"member 1", {1, 1}, {"flux_of_the_test1"}},
      {"members 0 to 2", {0, 2}, {"flux_of_the_test0", "flux_of_the_test1", "flux_of_the_test2"}},
      {"member 3", {3, 3}, {}},
      {"the family by its own name", {}, {"flux_of_the_test"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GridRegistry registry;
    DataContract contract;
    std::vector<std::unique_ptr<Grid>> grids;
    // Registered at indices 1..4 in this order, which the index loop below relies on.
    for (const char *name :
         {"flux_of_the_test", "flux_of_the_test0", "flux_of_the_test1", "flux_of_the_test2"}) {
      grids.push_back(std::make_unique<Grid>(1, kRows, kCols, kRows, log_));
      registry.AddGrid(registry.FirstFreeIndex(), "", grids.back().get(), nullptr, 1, name, 0, 1,
                       kRows, kCols, kRows, log_);
    }
    contract.Reads("routing", kFamily, DataContract::Neighbours::No, DataContract::Need::Optional,
                   c.numbered);
    const GridDemand demand(registry, &contract);
    // Checks every registered index, so a member wanted wrongly fails as well as one missed.
    for (int index = 1; index <= 4; ++index) {
      const std::string &name = registry[index].Identifier;
      const bool expected = std::find(c.wanted.begin(), c.wanted.end(), name) != c.wanted.end();
      EXPECT_EQ(demand.Wants(index), expected) << name;
    }
  }
}

// Each kind of grid keeps its rows and reads, everywhere, the value its cells
// outside the catchment read; a wanted grid stays as it is.
TEST_F(GridDemandTest, AnUnwantedGridHoldsNoCellAndReadsItsOutsideValue) {
  struct Case {
    const char *what;
    std::function<Grid()> make;
    double outside;
  };
  const Case cases[] = {
      {"a cell grid",
       [&] {
         // Rows 1, 2 and 4 hold columns 2..4 with distinct values; Fill gives the other cells
         // kNoData, which is the outside value.
         Grid g(1, kRows, kCols, kRows, Catchment(), log_);
         g.Fill(kNoData);
         for (long r : {1L, 2L, 4L})
           for (long c = 2; c <= 4; ++c)
             g[r][c] = 0.5 * static_cast<double>(r + c);
         return g;
       },
       kNoData},
      {"a raster grid",
       [&] {
         // The outside value is the -1 the raster was filled with; the one cell at 4.0 must read
         // -1 once unheld.
         Grid g(1, kRows, kCols, kRows, log_);
         g.Fill(-1.0);
         g[2][3] = 4.0;
         return g;
       },
       -1.0},
      {"a grid of rows 2..3",
       [&] {
         // Rows 2..3 only, row 3 holding no column; the unheld grid must keep these row bounds.
         Grid g(2, 3, kCols, kRows, Catchment(), log_);
         g.Fill(7.0);
         return g;
       },
       7.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Two grids from the same factory: one goes through LeaveUnheld as wanted, the other is the
    // reference for its values.
    Grid kept = c.make();
    Grid original = c.make();
    // With true the grid is left as it is and the call returns false.
    EXPECT_FALSE(LeaveUnheld(kept, true, log_));
    EXPECT_FALSE(HoldsNoCell(kept));
    for (long r = kept.FirstRow(); r <= kept.LastRow(); ++r)
      for (long col = 1; col <= kCols; ++col)
        ASSERT_EQ(kept[r][col], original[r][col]) << r << "/" << col;

    Grid unheld = c.make();
    // With false the call returns true, and the grid keeps its rows but holds no cell in any of
    // them.
    EXPECT_TRUE(LeaveUnheld(unheld, false, log_));
    EXPECT_TRUE(HoldsNoCell(unheld));
    EXPECT_TRUE(unheld.HoldsCellsOnly());
    EXPECT_EQ(unheld.FirstRow(), original.FirstRow());
    EXPECT_EQ(unheld.LastRow(), original.LastRow());
    EXPECT_EQ(unheld.LastColumn(), kCols);
    for (long r = unheld.FirstRow(); r <= unheld.LastRow(); ++r) {
      EXPECT_EQ(unheld.Held(r).last - unheld.Held(r).first + 1, 0) << r;
      // Column 0 is read as well, so a read of any column, held or not, returns the outside value.
      for (long col = 0; col <= kCols; ++col)
        ASSERT_EQ(unheld[r][col], c.outside) << r << "/" << col;
    }
    EXPECT_TRUE(LeaveUnheld(unheld, false, log_)); // a second time changes nothing
    EXPECT_EQ(unheld[unheld.FirstRow()][3], c.outside);
  }
  Grid never;
  // A default-constructed grid is not allocated, so the call returns false.
  EXPECT_FALSE(LeaveUnheld(never, false, log_)); // nothing allocated, nothing to leave
}

using GridDemandDeathTest = GridDemandTest;

TEST_F(GridDemandDeathTest, AWriteToAnUnheldGridFaults) {
  // The threadsafe style re-executes the test binary for the child instead of forking the running
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Grid g(1, kRows, kCols, kRows, Catchment(), log_);
  ASSERT_TRUE(LeaveUnheld(g, false, log_));
  // The child must end by a segmentation fault whose report names row 2, column 3.
  EXPECT_EXIT(g[2][3] = 1.0, test::EndedBySegmentationFault, test::OutsideWriteReport(2, 3));
}

// One grid nothing asks for but still computed, one left unheld, and one with writecode 1 and so
// wanted.
TEST_F(GridDemandTest, TheDiagnosticsFileListsTheGridsNothingAsksFor) {
  Grid computed(1, kRows, kCols, kRows, log_);
  Grid unheld(1, kRows, kCols, kRows, log_);
  Grid written(1, kRows, kCols, kRows, log_);
  Register(computed, "computed_of_the_test");
  Register(unheld, "unheld_of_the_test");
  Register(written, "written_of_the_test", 1);
  // Unholding the second grid is what turns its line into "not computed".
  ASSERT_TRUE(LeaveUnheld(unheld, false, log_));
  GridDemand(registry_, &contract_).ListUnwanted(log_);
  // Destroying the log writes its file; log_ refers to a destroyed object from here, so nothing
  // below uses it.
  logFile_.reset(); // written out
  EXPECT_TRUE(test::Logged("DEBUG: grid computed_of_the_test of soil: no other module, output or "
                           "zone statistics asks for it; computed for its producer's own use"));
  EXPECT_TRUE(test::Logged("DEBUG: grid unheld_of_the_test of soil: no other module, output or "
                           "zone statistics asks for it; not computed"));
  EXPECT_FALSE(test::Logged("grid written_of_the_test"));
  // The summary counts both unwanted grids, one of them unheld.
  EXPECT_TRUE(test::Logged("DEBUG: 2 registered grids are asked for by no other module, output or "
                           "zone statistics, 1 of them not computed"));
}

} // namespace
} // namespace tavro
