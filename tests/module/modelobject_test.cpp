// The model-object base: construction, dates, interpolation, the rank log,
// release, control-file access and the registry forwarding.
#include "module/modelobject.h"

#include "kernel/diagnostics_log.h"
#include "module/catalogue/module_contract.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tavro {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using test::ExitCodeOf;

class ModelObjectTest : public testing::Test {
protected:
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

TEST_F(ModelObjectTest, StartsWithTheDocumentedState) {
  modelobject object(log_, "snow_model", "control.txt_0.$$$");
  EXPECT_EQ(object.Initialized, 0);
  EXPECT_EQ(object.ModuleName, "snow_model");
  EXPECT_EQ(object.ControlFileName, "control.txt_0.$$$");
  EXPECT_EQ(object.HourDivisor, 0);
  EXPECT_EQ(object.MPIProcessCount, test::ProcessCount());
  EXPECT_EQ(object.MPIRank, test::Rank());
  EXPECT_EQ(object.ActualDate(), ModelDate{});
  EXPECT_EQ(object.EndDateCode, 0);
  // DaysPerMonth is one-based and February has 28 days.
  const int expectedDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month)
    EXPECT_EQ(object.DaysPerMonth[month], expectedDays[month - 1]) << month;
  object.SetInitialized(1);
  EXPECT_EQ(object.Initialized, 1);
  object.SetHourDivisor(6);
  EXPECT_EQ(object.GetHourDivisor(), 6);
}

TEST_F(ModelObjectTest, SetActualDateMovesTheEndDateAndItsCode) {
  modelobject object(log_, "snow_model", "control");
  object.SetActualDate(2021, 3, 7, 8);
  EXPECT_EQ(object.EndYear, 2021);
  EXPECT_EQ(object.EndMonth, 3);
  EXPECT_EQ(object.EndDay, 7);
  EXPECT_EQ(object.EndHour, 8);
  // Worked: 2021 × 93000 + 3 × 7750 + 7 × 250 + 8 = 187978008. The checks below show that a later
  // hour, day or year gives a larger code.
  EXPECT_EQ(object.EndDateCode, 2021L * 93000 + 3 * 7750 + 7 * 250 + 8);
  const long code = object.EndDateCode;
  object.SetActualDate(2021, 3, 7, 9);
  EXPECT_GT(object.EndDateCode, code);
  object.SetActualDate(2021, 3, 8, 0);
  EXPECT_GT(object.EndDateCode, code);
  object.SetActualDate(2022, 1, 1, 0);
  EXPECT_GT(object.EndDateCode, code);
  // SetActualDate sets only the end date; the step's own date code stays at 0.
  EXPECT_EQ(object.ActualDateCode(), 0); // the step's date is not touched
}

TEST(LinearInterpolateTest, FollowsTheLineThroughBothPoints) {
  struct Case {
    double x1, y1, x2, y2, x;
  };
  // The cases include points outside [x1, x2] on both sides, swapped end points and a flat line.
  const Case cases[] = {{1, 10, 3, 30, 2},   {1, 10, 3, 30, 5},   {1, 10, 3, 30, -1},
                        {3, 30, 1, 10, 2.5}, {0, -2, 10, 3, 7.5}, {-4, 1, -2, 1, 0}};
  for (const auto &c : cases) {
    const double slope = (c.y2 - c.y1) / (c.x2 - c.x1);
    EXPECT_NEAR(modelobject::LinearInterpolate(c.x1, c.y1, c.x2, c.y2, c.x),
                c.y1 + slope * (c.x - c.x1), 1e-12);
  }
  EXPECT_DOUBLE_EQ(modelobject::LinearInterpolate(1, 10, 3, 30, 2), 20.0);
  // Equal x values would divide by zero, so y1 is returned.
  EXPECT_EQ(modelobject::LinearInterpolate(2, 7, 2, 9, 5), 7.0); // x1 == x2 gives y1
}

TEST_F(ModelObjectTest, RankLogAppendsATimeStampedRecord) {
  const modelobject object(log_, "snow_model", "control");
  object.WriteRankLog("first report");
  // The percent sign checks that the message is written as text, not used as a format.
  object.WriteRankLog("second 100% report");
  const std::string text = test::ReadWholeFile("modell_0.log");
  // Each record is a stamp of weekday, month, space-padded day, time and four-digit year, then a
  // colon and the message.
  const std::string stamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4}\n)";
  EXPECT_TRUE(std::regex_match(
      text, std::regex(stamp + ": first report\n" + stamp + ": second 100% report\n")))
      << text;
}

TEST_F(ModelObjectTest, ReleaseMemoryLogsOnceAndClearsTheNames) {
  modelobject object(log_, "snow_model", "control");
  CaptureStdout();
  object.ReleaseMemory();
  // The second release must log nothing, because the names are already cleared.
  object.ReleaseMemory();
  const std::string console = GetCapturedStdout();
  EXPECT_NE(console.find("deleting module snow_model"), std::string::npos) << console;
  // Looks for a second "deleting module" after the first.
  EXPECT_EQ(console.find("deleting module", console.find("deleting module") + 1),
            std::string::npos);
  EXPECT_TRUE(object.ModuleName.empty());
  EXPECT_TRUE(object.ControlFileName.empty());
  EXPECT_FALSE(object.ControlFile().IsOpen());
}

TEST_F(ModelObjectTest, ReadsItsSectionThroughTheControlFile) {
  // The snow_model section follows another section. Each line is a value followed by its label.
  test::WriteFixture("control_0.$$$", "[other]\n5\n[snow_model]\n1 flow control parameter\n"
                                      "60 time interval\n0.5 factor\nsnow.asc 2131 output\n"
                                      "grid.asc name\n123456789012 long\n");
  modelobject object(log_, "snow_model", "control_0.$$$");
  ASSERT_TRUE(object.OpenControlFile());
  ASSERT_TRUE(object.FindControlKey("[snow_model]", true));
  int flow = 0, interval = 0, writecode = 0;
  double factor = 0.0;
  long big = 0;
  std::string file, name;
  // The return value is the count of values read.
  EXPECT_EQ(object.ReadControlValue(flow, "flow control parameter"), 1);
  // LastRest holds the remainder of the line after the value, including the newline.
  EXPECT_EQ(object.ControlFile().LastRest(), " flow control parameter\n");
  // The label passed need not match the line's text for the value to be read.
  EXPECT_EQ(object.ReadControlValue(interval, "time interval for "), 1);
  EXPECT_EQ(object.ReadControlValue(factor, "factor"), 1);
  // ReadControlValues2 reads a string and an integer from one line and returns 2.
  EXPECT_EQ(object.ReadControlValues2(file, writecode, "output"), 2);
  EXPECT_EQ(object.ReadControlValue(name, "name"), 1);
  // The value exceeds 32 bits, so it checks the long overload.
  EXPECT_EQ(object.ReadControlValue(big, "long"), 1);
  EXPECT_EQ(flow, 1);
  EXPECT_EQ(interval, 60);
  EXPECT_EQ(factor, 0.5);
  EXPECT_EQ(file, "snow.asc");
  EXPECT_EQ(writecode, 2131);
  EXPECT_EQ(name, "grid.asc");
  EXPECT_EQ(big, 123456789012L);
  EXPECT_TRUE(object.CloseControlFile());

  modelobject missing(log_, "snow_model", "missing.txt");
  EXPECT_FALSE(missing.OpenControlFile());
}

TEST_F(ModelObjectTest, OverlongNamesAreRefused) {
  // The module name may be up to 100 characters and the control file name up to 1200. One more
  // exits with 17, while −1 means no exit.
  EXPECT_EQ(ExitCodeOf([&] { modelobject(log_, std::string(101, 'm'), "c"); }), 17);
  EXPECT_EQ(ExitCodeOf([&] { modelobject(log_, std::string(100, 'm'), "c"); }), -1);
  EXPECT_EQ(ExitCodeOf([&] { modelobject(log_, "m", std::string(1201, 'c')); }), 17);
  EXPECT_EQ(ExitCodeOf([&] { modelobject(log_, "m", std::string(1200, 'c')); }), -1);
}

TEST_F(ModelObjectTest, RegistryOperationsGoToTheLinkedRegistry) {
  modelobject object(log_, "snow_model", "control");
  // With no registry linked, releasing a grid exits with 12.
  EXPECT_EQ(ExitCodeOf([&] { object.ReleaseGrid(1); }), 12); // none linked

  GridRegistry registry;
  object.Registry = &registry;
  object.NCols = 4;
  object.NRows = 6;
  std::vector<std::pair<const modelobject *, int>> written;
  // The hook records each immediate write instead of writing a file.
  registry.ImmediateOutput = [&](modelobject &caller, int index) {
    written.emplace_back(&caller, index);
  };
  Grid grid(1, 6, 4, 6, log_);
  object.AddGrid(3, "now.asc", &grid, nullptr, 1, "now", 8, 1, 6);
  object.AddGrid(4, "later.asc", &grid, nullptr, 1, "later", 31, 2, 5);
  // Kind 31 builds an aggregate grid instead of writing at once.
  ASSERT_EQ(written.size(), 1u); // only output kind 8 is written at once
  EXPECT_EQ(written[0], std::make_pair(static_cast<const modelobject *>(&object), 3));
  // The aggregate grids take the object's raster size and the given rows.
  ASSERT_TRUE(registry[4].Aggregate);
  EXPECT_EQ(registry[4].Aggregate->LastColumn(), 4);
  EXPECT_EQ(registry[4].Aggregate->FirstRow(), 2);
  EXPECT_EQ(registry[4].Aggregate->LastRow(), 5);
  // TableRows comes from the object's NRows of 6, not from the given rows 2 to 5.
  EXPECT_EQ(registry[4].Aggregate->TableRows(), 6);

  // The object's contract reads in its registry, naming the object.
  ModuleContract contract = object.Declare();
  EXPECT_EQ(contract.RegistryIndexOf(*contract.ReadsRegistrySlot("later")), 4);
  // The first of the listed names found in the registry is chosen: "now" at index 3.
  EXPECT_EQ(contract.RegistryIndexOf(contract.ReadsFirstRegistrySlotOf({"a", "b", "c", "now"})), 3);
  // After "now" is released, reading it through a new contract exits with 33 and names the module.
  object.ReleaseGrid(3);
  const auto [code, console] = test::RunCapturingConsole([&] { object.Declare().Reads("now"); });
  EXPECT_EQ(code, 33);
  EXPECT_NE(console.find("These data are needed within snow_model \n"), std::string::npos)
      << console;
}

// A module's own plain grid is registered over the rows the grid holds,
// whatever rows the object's strip has: a halo strip and rank 0's whole raster.
TEST_F(ModelObjectTest, OwnGridRegistersTheRowsTheGridHolds) {
  GridRegistry registry; // outlives the object, which releases its entries there
  modelobject object(log_, "snow_model", "control");
  object.Registry = &registry;
  object.NCols = 4;
  object.NRows = 6;
  // The object's strip of rows 3 to 4 differs from both grids' rows, so the test can show that the
  // grid's rows are used.
  object.FirstRow = 3;
  object.LastRow = 4;
  Grid withHalo(2, 5, 4, 6, log_);
  Grid whole(1, 6, 4, 6, log_);
  ModuleContract contract = object.Declare();
  // The entry records OutputKind 1 here even though 31 is passed. The grid without a kind records
  // 0.
  const int halo = contract.Registers("depth", modelobject::OwnGrid(withHalo, "depth.asc", 31));
  const int all = contract.Registers("storage", modelobject::OwnGrid(whole));
  const struct {
    int index;
    const Grid *data;
    const char *fileName;
    int outputKind;
    long firstRow;
    long lastRow;
  } cases[] = {{halo, &withHalo, "depth.asc", 1, 2, 5}, {all, &whole, "storage", 0, 1, 6}};
  for (const auto &c : cases) {
    const GridEntry &entry = registry[c.index];
    EXPECT_EQ(entry.Data, c.data) << c.fileName;
    EXPECT_EQ(entry.StackData, nullptr) << c.fileName;
    EXPECT_EQ(entry.FileName, c.fileName); // no file name: the identifier
    EXPECT_EQ(entry.OutputKind, c.outputKind) << c.fileName;
    EXPECT_EQ(entry.FirstRow, c.firstRow) << c.fileName;
    EXPECT_EQ(entry.LastRow, c.lastRow) << c.fileName;
  }
  // Both entries are the object's, released with it.
  EXPECT_TRUE(object.RegisteredEntries.Holds(halo));
  EXPECT_TRUE(object.RegisteredEntries.Holds(all));
}

TEST_F(ModelObjectTest, GridStatisticsAreKeptPerObject) {
  modelobject object(log_, "snow_model", "control");
  // The nodata value is set at reset; the totals start from nothing.
  object.ResetGridStatistics(-9999.0);
  object.AddToGridStatistics(4.0, 0.5);
  object.AddToGridStatistics(2.0, 1.0);
  // −9998.0 is left out of every total, although it does not equal the −9999.0 passed to the
  // reset.
  object.AddToGridStatistics(-9998.0, 1.0);
  const GridStatisticsResult result = object.GetGridStatistics();
  EXPECT_EQ(result.WeightSum, 1.5);
  EXPECT_EQ(result.Minimum, 2.0);
  EXPECT_EQ(result.Maximum, 4.0);
  // Weighted sum 4 × 0.5 + 2 × 1 = 4, and the mean is 4 / 1.5 ≈ 2.667.
  EXPECT_EQ(result.WeightedSum, 4.0);
  EXPECT_NEAR(result.Mean, 2.667, 1e-3);
}

} // namespace
} // namespace tavro
