// The work per cell of an earlier run as the next run finds it beside its
// control file: used when it fits the zone grid, otherwise ignored with a
// WARNING that names the file and the reason, and nothing at all without it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/output/cell_work_grid.h"
#include "setup/cell_work_input.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

namespace tavro {
namespace {

// The nodata value shared by the zone grid, kGeometry and kHeader, so that a work grid with the
// same header also marks the same cells as nodata.
constexpr double N = -9999.0;
// The zone grid's geometry: three columns, two rows, cell size 100, nodata N. kHeader below spells
// the same six values as ASCII-grid text, and a work grid must repeat them exactly to be used.
const RasterGeometry kGeometry{3, 2, 3512345.5, 5400000, 100, N};
const char *const kHeader = "ncols\t3\nnrows\t2\nxllcorner\t3512345.5\nyllcorner\t5400000\n"
                            "cellsize\t100\nnodata_value\t-9999\n";

class CellWorkInput : public testing::Test {
protected:
  // Five valid zone cells. Only row 1, column 3 is nodata, so a work grid may hold nodata there
  // but not at any other cell.
  CellWorkInput() : zone_(1, 2, 3, 2, log_) {
    const double values[2][3] = {{1, 2, N}, {1, 2, 2}};
    for (long r = 1; r <= 2; ++r)
      for (long c = 1; c <= 3; ++c)
        zone_[r][c] = values[r - 1][c - 1];
  }

  // The work grid is looked up beside run/model.ctl. An empty result means the run falls back to
  // cutting strips by cell counts.
  std::optional<Grid> Read() { return ReadCellWorkForCut("run/model.ctl", zone_, kGeometry, log_); }
  static void WriteWorkGrid(const std::string &text) {
    test::WriteFixture("run/work_per_cell.asc", text);
  }
  // Builds the full WARNING entry, so each unusable case only has to give its reason.
  static std::string Warning(const std::string &reason) {
    return "WARNING: MPI-Regions: the work per cell in run/work_per_cell.asc is not used: " +
           reason + "; the strips are cut by cell counts";
  }

  // The tests read this log's entries back from Tavro_Diag_0.xml.
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid zone_;
};

// The control file's name is replaced by work_per_cell.asc in the same directory. A control file
// given without a directory yields the bare name.
TEST_F(CellWorkInput, TheGridLiesBesideTheControlFile) {
  EXPECT_EQ(CellWorkPath("run/model.ctl"), "run/work_per_cell.asc");
  EXPECT_EQ(CellWorkPath("/data/a/b.ctl"), "/data/a/work_per_cell.asc");
  EXPECT_EQ(CellWorkPath("model.ctl"), "work_per_cell.asc");
}

// No run directory is created here, so the file is absent and neither an INFO nor a WARNING about
// the work per cell may appear.
TEST_F(CellWorkInput, WithoutTheFileNothingIsLogged) {
  EXPECT_FALSE(Read().has_value());
  EXPECT_EQ(test::ReadWholeFile("Tavro_Diag_0.xml").find("work per cell"), std::string::npos);
}

// Zero work is accepted, -9999 is accepted at the one cell the zone grid marks as nodata, and 1e3
// is read as 1000.
TEST_F(CellWorkInput, AFittingGridIsUsedAndSaidSo) {
  std::filesystem::create_directory("run");
  WriteWorkGrid(std::string(kHeader) + "4.5\t0\t-9999\n12\t3.25\t1e3\n");
  const std::optional<Grid> work = Read();
  ASSERT_TRUE(work.has_value());
  EXPECT_EQ((*work)[1][1], 4.5);
  EXPECT_EQ((*work)[1][2], 0.0);
  EXPECT_EQ((*work)[2][3], 1000.0);
  EXPECT_TRUE(test::Logged(
      "INFO: MPI-Regions: the strips are cut by the work per cell in run/work_per_cell.asc"));
}

// A FIFO there is not opened: opening it to read would wait for a program
// to write it, with nothing to say what the run waits for.
TEST_F(CellWorkInput, AFifoIsNotOpenedButNamed) {
  std::filesystem::create_directory("run");
  // If Read opened the FIFO for reading, the test would hang here instead of failing.
  ASSERT_EQ(::mkfifo("run/work_per_cell.asc", 0600), 0);
  EXPECT_FALSE(Read().has_value());
  EXPECT_TRUE(test::Logged(Warning("it is a FIFO (a named pipe), which would hold the run until a "
                                   "program writes it; the file is read only as a regular file")))
      << test::ReadWholeFile("Tavro_Diag_0.xml");
}

struct UnusableCase {
  // Becomes the suffix of each instantiated test's name.
  const char *name;
  std::string file;
  std::string reason;
};

class UnusableWorkGrids : public CellWorkInput, public testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableWorkGrids, AreIgnoredWithAWarningNamingTheReason) {
  std::filesystem::create_directory("run");
  WriteWorkGrid(GetParam().file);
  EXPECT_FALSE(Read().has_value());
  EXPECT_TRUE(test::Logged(Warning(GetParam().reason))) << test::ReadWholeFile("Tavro_Diag_0.xml");
}

// Keeps -9999 at row 1, column 3, where the zone grid is nodata, so the header cases below differ
// only in their header.
const std::string kCells = "1\t1\t-9999\n1\t1\t1\n";

// OtherNoData moves its nodata marker to -1 together with the cell, so only the header comparison
// can reject it. CutShort lacks the last cell of row 2, and ShortHeader stops inside the third
// keyword.
INSTANTIATE_TEST_SUITE_P(
    CellWork, UnusableWorkGrids,
    testing::Values(
        UnusableCase{"OtherColumnCount",
                     "ncols 4\nnrows 2\nxllcorner 3512345.5\nyllcorner 5400000\ncellsize 100\n"
                     "nodata_value -9999\n1 1 1 1\n1 1 1 1\n",
                     "its header differs from the zone grid's: ncols 4 instead of 3"},
        UnusableCase{"OtherCorner",
                     "ncols 3\nnrows 2\nxllcorner 3512345\nyllcorner 5400000\ncellsize 100\n"
                     "nodata_value -9999\n" +
                         kCells,
                     "its header differs from the zone grid's: xllcorner 3512345 instead of "
                     "3512345.5"},
        UnusableCase{"OtherCellSize",
                     "ncols 3\nnrows 2\nxllcorner 3512345.5\nyllcorner 5400000\ncellsize 50\n"
                     "nodata_value -9999\n" +
                         kCells,
                     "its header differs from the zone grid's: cellsize 50 instead of 100"},
        UnusableCase{"OtherNoData",
                     "ncols 3\nnrows 2\nxllcorner 3512345.5\nyllcorner 5400000\ncellsize 100\n"
                     "nodata_value -1\n1 1 -1\n1 1 1\n",
                     "its header differs from the zone grid's: nodata_value -1 instead of -9999"},
        UnusableCase{"Binary", std::string("\0\0\0\0\0\0\x08\x40", 8), "it is not an ASCII grid"},
        UnusableCase{"ShortHeader", "ncols 3\nnrows 2\nxllcorner\n",
                     "its header is not six keywords with a number each"},
        UnusableCase{"CutShort", std::string(kHeader) + "1\t1\t-9999\n1\t1\n",
                     "the cell in row 2, column 3 is missing or not a number"},
        UnusableCase{"NotANumber", std::string(kHeader) + "1\tx\t-9999\n1\t1\t1\n",
                     "the cell in row 1, column 2 is missing or not a number"},
        UnusableCase{"ValidCellWithoutWork", std::string(kHeader) + "1\t1\t1\n1\t-9999\t1\n",
                     "the work of the valid cell in row 2, column 2 is nodata"},
        UnusableCase{"NegativeWork", std::string(kHeader) + "1\t1\t1\n1\t1\t-2\n",
                     "the work of the valid cell in row 2, column 3 is negative"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavro
