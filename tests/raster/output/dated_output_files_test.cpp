// The dated files of an earlier run among a run's own output names: the
// stamps each kind of name carries, read back against the run's days, and
// the files found in the folders of a registry's outputs.
#include "raster/output/dated_output_files.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "kernel/model_date.h"
#include "support/output_grid_entry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

namespace fs = std::filesystem;

// 1 to 14 January 2012.
const RunDays kJanuaryFirstHalf{DaysFromCivil(2012, 1, 1), DaysFromCivil(2012, 1, 14)};

// Each form of stamp made by the names the output writes, for dates within
// and outside the run: the pattern of a name reads back the stamp the name
// function gave it.
TEST(DatedOutputFiles, EachNameReadsBackAgainstTheRunsDays) {
  struct Case {
    std::string what;
    std::string name; // as the output names it
    DatedNamePattern pattern;
    StampMatch expected;
  };
  const auto stamped = [](const std::string &name, ModelDate date, bool second = false,
                          std::size_t part = kWholeNamePart) {
    DateStampState state;
    std::string file = DateStampedName(name, date, state, part);
    return second ? DateStampedName(name, date, state, part) : file;
  };
  const ModelDate inside{0, 14, 1, 2012};
  const ModelDate after{0, 15, 1, 2012};
  const ModelDate before{23, 31, 12, 2011};
  const std::vector<Case> cases = {
      {"step date within", stamped("runoff.asc", inside), GridStampPattern("runoff.asc"),
       StampMatch::WithinRun},
      {"step date after", stamped("runoff.asc", after), GridStampPattern("runoff.asc"),
       StampMatch::OutsideRun},
      {"step date before", stamped("runoff.asc", before), GridStampPattern("runoff.asc"),
       StampMatch::OutsideRun},
      {"second file of a date", stamped("runoff.asc", after, true), GridStampPattern("runoff.asc"),
       StampMatch::OutsideRun},
      {"stack, four letters", stamped("theta.stack", after, false, kStackNamePart),
       StackStampPattern("theta.stack"), StampMatch::OutsideRun},
      {"another grid's stamp", stamped("runoff_2.asc", after), GridStampPattern("runoff.asc"),
       StampMatch::Other},
      {"month within", PeriodAggregateName("p.asc", 3, inside), *PeriodAggregatePattern("p.asc", 3),
       StampMatch::WithinRun},
      {"month after", PeriodAggregateName("p.asc", 7, {0, 29, 2, 2012}),
       *PeriodAggregatePattern("p.asc", 7), StampMatch::OutsideRun},
      {"month before", PeriodAggregateName("p.asc", 3, before), *PeriodAggregatePattern("p.asc", 3),
       StampMatch::OutsideRun},
      {"month of a mean as a sum", PeriodAggregateName("p.asc", 7, inside),
       *PeriodAggregatePattern("p.asc", 3), StampMatch::Other},
      {"year within", PeriodAggregateName("p.asc", 2, inside), *PeriodAggregatePattern("p.asc", 2),
       StampMatch::WithinRun},
      {"year before", PeriodAggregateName("p.asc", 6, before), *PeriodAggregatePattern("p.asc", 6),
       StampMatch::OutsideRun},
      {"day within", PeriodAggregateName("p.asc", 4, inside), *PeriodAggregatePattern("p.asc", 4),
       StampMatch::WithinRun},
      {"day after", PeriodAggregateName("p.asc", 8, after), *PeriodAggregatePattern("p.asc", 8),
       StampMatch::OutsideRun},
      {"vegetation year within", VegetationPeriodName("p.asc", 2012, false),
       VegetationPeriodPattern("p.asc", false), StampMatch::WithinRun},
      {"vegetation year before", VegetationPeriodName("p.asc", 1989, true),
       VegetationPeriodPattern("p.asc", true), StampMatch::OutsideRun},
      {"the grid itself", "runoff.asc", GridStampPattern("runoff.asc"), StampMatch::Other},
      {"a month that is no month", "p_1213.sum", *PeriodAggregatePattern("p.asc", 3),
       StampMatch::Other},
      {"letters for digits", "runoff_2012O115.000", GridStampPattern("runoff.asc"),
       StampMatch::Other},
      {"text after the stamp", "runoff_20120115.000.bak", GridStampPattern("runoff.asc"),
       StampMatch::Other},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MatchStamp(c.pattern, c.name, kJanuaryFirstHalf), c.expected)
        << c.what << ": " << c.name;
  // The run's own period aggregate holds no date.
  EXPECT_FALSE(PeriodAggregatePattern("p.asc", 1));
  EXPECT_FALSE(PeriodAggregatePattern("p.asc", 5));
}

// A year modulo 100 fits any year of the run that ends in it.
TEST(DatedOutputFiles, ATwoDigitYearFitsAnyYearOfTheRun) {
  const RunDays decades{DaysFromCivil(1995, 6, 1), DaysFromCivil(2003, 5, 31)};
  const DatedNamePattern year = *PeriodAggregatePattern("p.asc", 2);
  EXPECT_EQ(MatchStamp(year, "p_9900.sum", decades), StampMatch::WithinRun);
  EXPECT_EQ(MatchStamp(year, "p_0200.sum", decades), StampMatch::WithinRun);
  EXPECT_EQ(MatchStamp(year, "p_0400.sum", decades), StampMatch::OutsideRun);
  const DatedNamePattern month = *PeriodAggregatePattern("p.asc", 3);
  EXPECT_EQ(MatchStamp(month, "p_9505.sum", decades), StampMatch::OutsideRun);
  EXPECT_EQ(MatchStamp(month, "p_9506.sum", decades), StampMatch::WithinRun);
  EXPECT_EQ(MatchStamp(month, "p_0306.sum", decades), StampMatch::OutsideRun);
}

// A run that continues the state of the run before it (15 to 28 January,
// after one that ended on 14 January) takes the files dated before its first
// day for that run's series; the same days run afresh take them for an
// earlier run's, and files after its last day are an earlier run's in both.
TEST(DatedOutputFiles, TheFilesBeforeAContinuedRunAreTheRunItContinues) {
  const RunDays fresh{DaysFromCivil(2012, 1, 15), DaysFromCivil(2012, 1, 28)};
  RunDays continued = fresh;
  continued.Continues = true;
  const DatedNamePattern step = GridStampPattern("runoff.asc");
  const DatedNamePattern month = *PeriodAggregatePattern("p.asc", 3);
  const DatedNamePattern year = *PeriodAggregatePattern("p.asc", 2);
  const DatedNamePattern vegetation = VegetationPeriodPattern("p.asc", false);
  struct Case {
    std::string name;
    DatedNamePattern pattern;
    StampMatch whenContinued;
    StampMatch whenFresh;
  };
  const std::vector<Case> cases = {
      {"runoff_20120114.000", step, StampMatch::ContinuedRun, StampMatch::OutsideRun},
      {"runoff_20111231.000_001", step, StampMatch::ContinuedRun, StampMatch::OutsideRun},
      {"runoff_20120115.000", step, StampMatch::WithinRun, StampMatch::WithinRun},
      {"runoff_20120129.000", step, StampMatch::OutsideRun, StampMatch::OutsideRun},
      {"p_1112.sum", month, StampMatch::ContinuedRun, StampMatch::OutsideRun},
      {"p_1201.sum", month, StampMatch::WithinRun, StampMatch::WithinRun},
      {"p_1202.sum", month, StampMatch::OutsideRun, StampMatch::OutsideRun},
      {"p_1100.sum", year, StampMatch::ContinuedRun, StampMatch::OutsideRun},
      {"p_1300.sum", year, StampMatch::OutsideRun, StampMatch::OutsideRun},
      // Two digits of a year read in the fitting year nearest the run's:
      // 1962 (50 years before 2012) and 2061 (49 after).
      {"p_6200.sum", year, StampMatch::ContinuedRun, StampMatch::OutsideRun},
      {"p_6100.sum", year, StampMatch::OutsideRun, StampMatch::OutsideRun},
      {VegetationPeriodName("p.asc", 2011, false), vegetation, StampMatch::ContinuedRun,
       StampMatch::OutsideRun},
      {"runoff.asc", step, StampMatch::Other, StampMatch::Other},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MatchStamp(c.pattern, c.name, continued), c.whenContinued) << c.name;
    EXPECT_EQ(MatchStamp(c.pattern, c.name, fresh), c.whenFresh) << c.name;
  }
}

class EarlierDatedFilesTest : public testing::Test {
protected:
  // In the test's own working directory.
  EarlierDatedFilesTest() : root_(fs::absolute("dated_files")) {
    fs::create_directories(root_ / "out" / "sub");
  }
  ~EarlierDatedFilesTest() override { fs::remove_all(root_); }

  void Add(int index, const std::string &identifier, const std::string &fileName, int writecode,
           const std::string &outname = "", Stack *stack = nullptr) {
    test::AddOutputGrid(registry_, index, identifier, fileName, writecode, outname, grid_, stack,
                        kRows, kCols, log_);
  }
  void Touch(const std::string &name) const { std::ofstream(root_ / "out" / name) << "x"; }
  std::string Out() const { return (root_ / "out").string() + "/"; }

  static constexpr long kRows = 2;
  static constexpr long kCols = 2;
  fs::path root_;
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry_;
  Grid grid_{1, kRows, kCols, kRows, log_};
};

TEST_F(EarlierDatedFilesTest, CountsTheFilesOfTheRunsNamesDatedOutsideItsPeriod) {
  Add(1, "runoff", "runoff.asc", 2, "sub/runoff.asc"); // every step, into a folder of its own
  Add(2, "month", "month.asc", 30);                    // monthly sums
  Add(3, "plain", "plain.asc", 1);                     // no date in its name
  for (const char *name :
       {"sub/runoff_20120101.000", "sub/runoff_20120114.000", "sub/runoff_20120115.000",
        "sub/runoff_20120115.000_001", "sub/runoff_20120116.000", "month_1201.sum",
        "month_1112.sum", "month_1202.mit", "plain_20120115.000", "other_20120115.000"})
    Touch(name);
  const EarlierDatedFiles found = FindEarlierDatedFiles(registry_, Out(), kJanuaryFirstHalf);
  EXPECT_EQ(found.Count, 4);
  EXPECT_EQ(found.First, Out() + "month_1112.sum");
  const std::vector<std::string> folders{Out() + "sub/", Out()};
  EXPECT_EQ(found.Folders, folders);
}

// In a continued run only the files after its last day are counted.
TEST_F(EarlierDatedFilesTest, AContinuedRunCountsOnlyTheFilesAfterItsEnd) {
  Add(1, "runoff", "runoff.asc", 2);
  Add(2, "month", "month.asc", 30);
  for (const char *name : {"runoff_20111231.000", "runoff_20120101.000", "runoff_20120115.000",
                           "month_1112.sum", "month_1202.sum"})
    Touch(name);
  RunDays continued{DaysFromCivil(2012, 1, 2), DaysFromCivil(2012, 1, 14), true};
  const EarlierDatedFiles found = FindEarlierDatedFiles(registry_, Out(), continued);
  EXPECT_EQ(found.Count, 2);
  EXPECT_EQ(found.First, Out() + "month_1202.sum");
  continued.Continues = false;
  EXPECT_EQ(FindEarlierDatedFiles(registry_, Out(), continued).Count, 5);
}

TEST_F(EarlierDatedFilesTest, AFolderWithoutThemOrMissingHoldsNone) {
  Add(1, "runoff", "runoff.asc", 2, "missing/runoff.asc");
  Add(2, "month", "month.asc", 30);
  Touch("month_1201.sum");
  const EarlierDatedFiles found = FindEarlierDatedFiles(registry_, Out(), kJanuaryFirstHalf);
  EXPECT_EQ(found.Count, 0);
  EXPECT_TRUE(found.First.empty());
  EXPECT_TRUE(found.Folders.empty());
}

} // namespace
} // namespace tavro
