// The special output over the real decomposition of a small raster: point
// series of a grid, a flux grid summed over three sub-steps, stack levels, an
// unowned point and an unregistered ID, written to files whose expected text
// is spelled out here, so that the files are the same under any process
// count. Also the inactive module and the errors of the section.
#include "module/output/special_output.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/module_settings.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::ProcessCount;
using test::Rank;
using test::ReadWholeFile;

// The raster has 5 columns and 6 rows of 100 m from (1000, 2000), so x runs from 1000 to 1500 and
// y from 2000 to 2600. Row 1 is the northern row, so the point (1250, 2450) lies in column 3, row
// 2.
constexpr int kCols = 5;
constexpr int kRows = 6;
// Cells outside the zone grid and samples that name no grid or no level show this value in the
// expected rows.
constexpr double kNoData = -9999.0;
// WriteFixture writes the section to this file, and SpecialOutputClass reads it through
// settings_.ControlFileName.
constexpr const char *kControl = "control.txt_0.$$$";

// Outside the zone grid: the two cells of the north-western corner and the
// south-eastern cell.
bool Valid(int r, int c) { return !(r == 1 && c <= 2) && !(r == 6 && c == 5); }

// Cells of 100 m from (1000, 2000); the points of the tests lie at the
// centres of their cells.
// Values of step s (1, 2) and sub-step j (1..3) at row r, column c.
double Terrain(int r, int c, int s) { return 100.0 * r + c + 0.5 * s; }
// Over three sub-steps the sum is 1.5 + 3 * (r + 10s + 0.125c). At (2, 3) in step 1 the sub-steps
// give 12.625, 12.875 and 13.125, which sum to 38.625.
double Recharge(int r, int c, int s, int j) { return 0.25 * j + r + 10.0 * s + 0.125 * c; }
// Level k sets the thousands, so level 2 at (2, 3) in step 1 is 2000 + 20 + 3 + 1 = 2024, and each
// of k, r, c and s can be read back from a sample.
double Moisture(int r, int c, int k, int s) { return 1000.0 * k + 10.0 * r + c + s; }

// The special_output section sits between two other sections, so reading it must skip [other] and
// stop before [after]. The tests pass a first line of 0 for the inactive module and 1 elsewhere.
std::string Section(int flowControl, const std::string &blocks) {
  return "[other]\n1\n[special_output]\n" + std::to_string(flowControl) +
         "  flow control parameter\n60  time interval\n" + blocks + "[after]\n1\n";
}

// P1 (2, 3), the no-data corner P3 (1, 1), P2 (5, 1) and P4 (6, 4).
const std::string kBlocks =
    "\n"
    "numfiles = 2;\n"
    "{\n"
    "  header = point series of the test;\n"
    "  filename = points.txt;\n"
    "  entity = { ID = terrain_height; Symbol = H; Xcoords = 1250, 1050, 1050;\n"
    "             Ycoords = 2450 2550 2150; };\n"
    "  entity = { ID = groundwater_recharge; Symbol = R; Xcoords = 1250 1350;\n"
    "             Ycoords = 2450, 2050; };\n"
    "  entity = { ID = no_such_grid; Symbol = X; Xcoords = 1050; Ycoords = 2150; };\n"
    "  entity = {\n"
    "    ID = soil_moisture; Symbol = S; Xcoords = 1250, 1050, 1350;\n"
    "    Ycoords = 2450, 2150, 2050; Level = 2, 5, -1;\n"
    "  };\n"
    "}\n"
    "{\n"
    "  header=second; filename=second.txt;\n"
    "  entity = { Symbol=GW_ID; ID = soil_moisture; Xcoords = 1250; Ycoords = 2450; };\n"
    "  entity = { ID = terrain_height; Symbol = T; Xcoords = 1350; Ycoords = 2050; };\n"
    "}\n";

// Each process holds its halo strip of three registered grids, and the module finds them in
// registry_ by the IDs named in the control file.
class SpecialOutputTest : public testing::Test {
protected:
  void SetUp() override {
    // The rows of zone_ are split over the processes, and Valid removes three cells from the zone
    // grid.
    decomposition_ = test::DecomposeRaster(zone_, kCols, kRows, kNoData, Valid, log_);

    // The sampled grids span the halo strip. The owned strip goes into settings_.FirstRow and
    // LastRow further down.
    const StripRows held = decomposition_.haloStrip;
    terrain_ = Grid(held.first, held.last, kCols, kRows, log_);
    recharge_ = Grid(held.first, held.last, kCols, kRows, log_);
    moisture_ = Stack(held.first, held.last, kCols, 3, kRows, log_);
    // The regions grid is registered over all rows, 1 to kRows.
    registry_.AddGrid(3, kRegionsGridName, &decomposition_.regions, nullptr, 1, kRegionsGridName, 0,
                      1, kRows, kCols, kRows, log_);
    // The names "terrain_height", "groundwater_recharge" and "soil_moisture" are the entity IDs of
    // kBlocks. "no_such_grid" is never registered and shows no data.
    registry_.AddGrid(4, "t", &terrain_, nullptr, 1, "terrain_height", 0, held.first, held.last,
                      kCols, kRows, log_);
    registry_.AddGrid(5, "r", &recharge_, nullptr, 1, "groundwater_recharge", 0, held.first,
                      held.last, kCols, kRows, log_);
    // The stack is registered in place of a grid. Level 2 of kBlocks is sampled, while levels 5
    // and -1 come out as no data.
    registry_.AddGrid(6, "m", nullptr, &moisture_, 3, "soil_moisture", 0, held.first, held.last,
                      kCols, kRows, log_);

    settings_.Log = &log_;
    settings_.ControlFileName = kControl;
    settings_.Registry = &registry_;
    settings_.ZoneIndex = &zoneIndex_;
    settings_.ZoneTable = &zoneTable_;
    settings_.ZoneCount = 1;
    settings_.MaxZoneCode = 1;
    settings_.NCols = kCols;
    settings_.NRows = kRows;
    // The corner and the cell size must match the coordinates in kBlocks, or the points would fall
    // in other cells or outside the raster.
    settings_.XllCorner = 1000.0;
    settings_.YllCorner = 2000.0;
    settings_.CellSize = 100.0;
    // Only the rows this process owns are given here. The expected files are the same for any
    // process count.
    settings_.FirstRow = static_cast<int>(decomposition_.strip.first);
    settings_.LastRow = static_cast<int>(decomposition_.strip.last);
    settings_.EndDate = ModelDate{0, 31, 1, 2012};
  }

  // Visits every row that terrain_ holds, halo included. All three grids cover the same rows, so
  // every held cell gets a value.
  void SetCells(const std::function<void(int r, int c)> &set) {
    for (long r = terrain_.FirstRow(); r <= terrain_.LastRow(); ++r)
      for (int c = 1; c <= kCols; ++c)
        set(static_cast<int>(r), c);
  }

  // Two daily steps of `substeps` sub-steps, flushed after each step.
  void Run(SpecialOutputClass &output, int substeps) {
    // Step s is written as year 2012, month 1, day s, hour 0, which is the date column Row
    // expects.
    for (int s = 1; s <= 2; ++s) {
      for (int j = 1; j <= substeps; ++j) {
        SetCells([&](int r, int c) {
          // Terrain values set on sub-steps never reach the files. The expected rows show only
          // Terrain from the main sample.
          terrain_[r][c] = -1.0; // not taken on sub-steps
          recharge_[r][c] = Recharge(r, c, s, j);
        });
        // The last argument is the sub-step number j, and true marks the call as a sub-step
        // sample.
        output.SampleStep(0, s, 1, 2012, true, j);
      }
      SetCells([&](int r, int c) {
        terrain_[r][c] = Terrain(r, c, s);
        // With three sub-steps the expected recharge is the sum of the sub-steps, so 999 must not
        // appear. With one sub-step it does appear.
        recharge_[r][c] = 999.0; // a flux keeps the sum of its sub-steps
        for (int k = 0; k <= 3; ++k)
          moisture_[r][c][k] = Moisture(r, c, k, s);
      });
      // The main sample of the step comes after its sub-steps.
      output.SampleStep(0, s, 1, 2012, false, 0);
      // Flushing after each step puts one row per step into each file.
      output.FlushFiles();
    }
  }

  // The log is flushed first so the file holds every entry. Only rank 0 reads it in the tests.
  std::string Diagnostics() {
    log_.FlushConsole();
    return ReadWholeFile("Tavro_Diag_0.xml");
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid zone_;
  MpiDecomposition decomposition_;
  Grid terrain_;
  Grid recharge_;
  Stack moisture_;
  GridRegistry registry_;
  OneBasedArray<int> zoneIndex_{1, 1};
  OneBasedArray<ZoneRecord> zoneTable_{1};
  ModuleSettings settings_;
};

// Formats with %g, as the expected file text needs: 38.625 stays 38.625 and -9999.0 becomes -9999.
std::string G(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Row(1, {38.625}) gives "2012\t1\t1\t0\t38.625\n", the date of step 1 and then one tab-separated
// value per column.
std::string Row(int s, const std::vector<double> &values) {
  std::string row = "2012\t1\t" + std::to_string(s) + "\t0";
  for (const double v : values) {
    row += '\t';
    row += G(v);
  }
  return row + "\n";
}

// The first line labels each sample as symbol/column/row, with the level last for the stack. Next
// comes the first word of the header. The last line labels each sample by its coordinates instead.
const std::string kPointsHeader = "YY\tMM\tDD\tHH\tH/3/2\tH/1/1\tH/1/5\tR/3/2\tR/4/6\tX/1/5\tS/3/2/"
                                  "2\tS/1/5/5\tS/4/6/-1\n"
                                  "point\n"
                                  "YY\tMM\tDD\tHH\tH/1250/2450\tH/1050/2550\tH/1050/2150\tR/1250/"
                                  "2450\tR/1350/2050\tX/1050/2150\tS/1250/2450/2\tS/1050/2150/"
                                  "5\tS/1350/2050/-1\n";

TEST_F(SpecialOutputTest, PointSeriesWithFluxesSummedOverSubsteps) {
  test::WriteFixture(kControl, Section(1, kBlocks));
  int error = -1;
  // The third argument is the sub-step count that Run uses as well.
  SpecialOutputClass output(error, settings_, 3);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(output.FileCount(), 2);
  Run(output, 3);
  // The barrier keeps rank 0 from reading before every process has finished its flushes.
  output.ReleaseMemory();
  MPI_Barrier(MPI_COMM_WORLD);

  std::string points = kPointsHeader;
  // GW_ID names the stack without a level, so it samples nothing.
  std::string second = "YY\tMM\tDD\tHH\tGW_ID/3/2\tT/4/6\nsecond\n"
                       "YY\tMM\tDD\tHH\tGW_ID/1250/2450\tT/1350/2050\n";
  for (int s = 1; s <= 2; ++s) {
    const auto recharge = [s](int r, int c) {
      return Recharge(r, c, s, 1) + Recharge(r, c, s, 2) + Recharge(r, c, s, 3);
    };
    // Values follow the order of the header. P3 is no data because the corner (1, 1) lies outside
    // the zone grid, and the two stack values are no data because of their levels.
    points += Row(s, {Terrain(2, 3, s), kNoData, Terrain(5, 1, s), recharge(2, 3), recharge(6, 4),
                      kNoData, Moisture(2, 3, 2, s), kNoData, kNoData});
    // A stack named without levels has no grid to sample.
    second += Row(s, {kNoData, Terrain(6, 4, s)});
  }
  // Only rank 0 compares, since the files are expected to be the same under any process count.
  if (Rank() == 0) {
    EXPECT_EQ(ReadWholeFile("points.txt"), points);
    EXPECT_EQ(ReadWholeFile("second.txt"), second);
  }
}

// With one sub-step, recharge shows the 999 of the main sample instead of a sum.
TEST_F(SpecialOutputTest, WithOneSubstepNoEntityIsAFlux) {
  test::WriteFixture(kControl, Section(1, kBlocks));
  int error = -1;
  SpecialOutputClass output(error, settings_, 1);
  ASSERT_EQ(error, 0);
  Run(output, 1);
  output.ReleaseMemory();
  MPI_Barrier(MPI_COMM_WORLD);
  std::string points = kPointsHeader;
  for (int s = 1; s <= 2; ++s)
    points += Row(s, {Terrain(2, 3, s), kNoData, Terrain(5, 1, s), 999.0, 999.0, kNoData,
                      Moisture(2, 3, 2, s), kNoData, kNoData});
  if (Rank() == 0) {
    EXPECT_EQ(ReadWholeFile("points.txt"), points);
  }
}

// A flow control of 0 leaves no file blocks. Sampling and flushing still run but create no file.
TEST_F(SpecialOutputTest, InactiveModuleWritesNothing) {
  test::WriteFixture(kControl, Section(0, kBlocks));
  int error = -1;
  SpecialOutputClass output(error, settings_, 3);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(output.IsActive(), 0);
  EXPECT_EQ(output.FileCount(), 0);
  Run(output, 3);
  output.ReleaseMemory();
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_FALSE(test::FileExists("points.txt"));
}

// The directory exists while the constructor creates gone/p.txt and is removed afterwards, so only
// the append in FlushFiles fails.
TEST_F(SpecialOutputTest, AFileThatCannotBeAppendedToEndsTheRunOnRankZero) {
  if (Rank() == 0)
    std::filesystem::create_directory("gone");
  test::WriteFixture(kControl, Section(1, "numfiles = 1;\n{\nheader=h; filename=gone/p.txt;\n"
                                          "entity = { ID = terrain_height; Symbol = H; "
                                          "Xcoords = 1250; Ycoords = 2450; };\n}\n"));
  int error = -1;
  SpecialOutputClass output(error, settings_, 1);
  ASSERT_EQ(error, 0);
  if (Rank() == 0)
    std::filesystem::remove_all("gone");
  // The directory is gone on every process before any of them samples or flushes.
  MPI_Barrier(MPI_COMM_WORLD);
  output.SampleStep(0, 1, 1, 2012, false, 0);
  // Every process takes part in the reduction; only rank 0 opens the file.
  const test::CallOutcome outcome = test::RunCapturingConsole([&] { output.FlushFiles(); });
  // Rank 0 ends with 65, and the other ranks report -1.
  EXPECT_EQ(outcome.code, Rank() == 0 ? 65 : -1);
  if (Rank() == 0) {
    EXPECT_NE(Diagnostics().find("level=\"0\" description= \";error opening file gone/p.txt"),
              std::string::npos);
  }
  // Keeps the ranks in step before the next test.
  MPI_Barrier(MPI_COMM_WORLD);
}

TEST_F(SpecialOutputTest, SectionErrorsEndTheRunWithTheirCodeAndEntry) {
  struct Case {
    std::string name;
    std::string blocks;
    int code;
    std::string entry;
  };
  // Each case differs from this valid entity in one key, or in where the file lies.
  const std::string entity = "entity = { ID = t; Symbol = H; Xcoords = 1250; Ycoords = 2450; };\n";
  const std::vector<Case> cases = {
      {"no numfiles", "{\nheader=h; filename=f.txt;\n}\n", 104,
       "Error in section [special_output]: key numfiles missing"},
      {"no filename", "numfiles = 1;\n{\nheader = h;\n" + entity + "}\n", 104,
       "Error in section [special_output]: key filename missing in file block 1"},
      {"no Symbol in the second block",
       "numfiles = 2;\n{\nheader=h; filename=a.txt;\n" + entity +
           "}\n{\nheader=h; filename=b.txt;\nentity = { ID = t; Xcoords = 1; Ycoords = 2; };\n}\n",
       104, "Error in section [special_output]: key Symbol missing in file block 2"},
      {"not a number",
       "numfiles = 1;\n{\nheader=h; filename=a.txt;\n"
       "entity = { ID = t; Symbol = H; Xcoords = 1250; Ycoords = 24S0; };\n}\n",
       104,
       "Error in section [special_output]: value 24S0 of key Ycoords in file block 1 is not "
       "a number"},
      {"unclosed block", "numfiles = 1;\n{\nheader=h; filename=a.txt;\n" + entity, 17,
       "Error in section [special_output]: file block 1 of 1 is not closed before the end of "
       "the control file"},
      {"point outside",
       "numfiles = 1;\n{\nheader=h; filename=a.txt;\n"
       "entity = { ID = t; Symbol = H; Xcoords = 1250, 1500.5; Ycoords = 2450, 2450; };\n}\n",
       1008,
       "Error in section [special_output]: x-coordinate 1500.5, defined as point 1 for entity t, "
       "is located outside the actual grid."},
      {"file cannot be created",
       "numfiles = 1;\n{\nheader=h; filename=no_such_directory/a.txt;\n" + entity + "}\n", 1007,
       "error opening file for special output of file;no_such_directory/a.txt;-> check file "
       "name, disk space or user rights"},
  };
  // A single fixture is reused. Each case rewrites the control file before the constructor reads
  // it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFixture(kControl, Section(1, c.blocks));
    int error = -1;
    const test::CallOutcome outcome = test::RunCapturingConsole([&] {
      // The other ranks' echo is captured and released on the normal path and on the throwing path
      // alike.
      testing::internal::CaptureStderr(); // the echo of other ranks
      try {
        SpecialOutputClass output(error, settings_, 3);
      } catch (int) {
        testing::internal::GetCapturedStderr();
        throw;
      }
      testing::internal::GetCapturedStderr();
    });
    // The code must reach both the outcome and the error out-parameter.
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(error, c.code);
    if (Rank() == 0) {
      // Entries are stored XML-escaped, so the expected text is escaped the same way before
      // searching.
      EXPECT_NE(
          Diagnostics().find("level=\"0\" description= \"" + DiagnosticsLog::EscapeForXml(c.entry)),
          std::string::npos);
    }
    MPI_Barrier(MPI_COMM_WORLD);
  }
}

} // namespace
} // namespace tavro
