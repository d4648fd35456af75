// Grid files on one process: the writers' bytes and header statistics, the
// documented header and cell errors of the reader, the opening retries and
// the filling of holes.
#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/files/grid_file_context.h"
#include "raster/files/grid_hole_filling.h"
#include "raster/files/grid_reader.h"
#include "raster/files/grid_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tavro {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Console text of the entries written by call, and its exit code (-1: none).
std::pair<std::string, int> Capture(const std::function<void()> &call) {
  // Gtest's stdout capture starts before call runs, so the entries printed before a stop are kept
  // as well.
  CaptureStdout();
  int code = -1;
  // A stop leaves the call as a thrown int carrying its exit code: 22 for a read error, 24 for
  // wrong measures, 26 for a file that cannot be created, 21 after the last opening retry. The
  // code stays -1 only when the call returns.
  try {
    call();
  } catch (int thrown) {
    code = thrown;
  }
  // The capture ends here on both paths, so each Capture call can start a fresh one.
  return {GetCapturedStdout(), code};
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Copies sizeof(T) bytes rather than casting, so an offset that is not aligned for T still reads;
// the caller keeps offset + sizeof(T) within bytes. For example, ValueAt<double>(bytes, 16) reads
// the third header double.
template <class T> T ValueAt(const std::string &bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The doubles' in-memory bytes in native order, the layout the binary reader expects. Twelve
// header values give 96 bytes.
std::string Bytes(const std::vector<double> &values) {
  std::string bytes(values.size() * sizeof(double), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Sets up a 5 by 4 raster held whole on one process (rows 1 to 4), with a log and a context that
// each test may change before it reads or writes.
class GridFilesTest : public testing::Test {
protected:
  GridFilesTest() {
    // Fields in the order of the file headers: ncols 5, nrows 4, xllcorner 3500.2, yllcorner 5200,
    // cellsize 25, nodata -9999. Files placed at 3500, 3500.2 and 3500.7 are read below, while
    // 3487 is refused.
    context_.geometry = {5, 4, 3500.2, 5200, 25, -9999};
    context_.firstRow = 1;
    context_.lastRow = 4;
    context_.moduleName = "snow_model";
    context_.zoneGridName = "zones.asc";
  }

  const RasterGeometry &G() const { return context_.geometry; }

  Grid WholeGrid(const std::function<double(int, int)> &value) {
    Grid grid(1, G().nrows, G().ncols, G().nrows, log_);
    for (int r = 1; r <= G().nrows; ++r)
      for (int c = 1; c <= G().ncols; ++c)
        grid[r][c] = value(r, c);
    return grid;
  }

  std::pair<std::string, int> Read(const std::string &name, Grid &grid,
                                   GridReadOptions options = {}) {
    return Capture([&] { ReadGrid(context_, name, grid, options); });
  }

  std::string AsciiFile(const std::string &header, const std::string &cells) {
    return header + cells;
  }

  // Declared before context_, which keeps a reference to it, so the log is built first.
  DiagnosticsLog log_{"Tavro_Diag.xml", 5, test::ThisProcess()};
  GridFileContext context_{log_};
};

// Only the first key is lower case; the rest are upper case. The first line, "ncols 5\n", is 8
// bytes long, which substr(8) below relies on.
const std::string kHeader = "ncols 5\nNROWS 4\nXLLCORNER 3500.7\nYLLCORNER 5200\n"
                            "CELLSIZE 25\nNODATA_VALUE -9999\n";
// Row r, column c holds (r - 1) * 5 + c, so cell (4, 5) is 20 and cell (3, 2) is 12.
const std::string kCells = "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 20\n";

TEST_F(GridFilesTest, AsciiKeywordsAreNotComparedButTheFileMustStartWithNcol) {
  test::WriteFixture("upper.asc", kHeader + kCells);
  Grid grid;
  const auto [console, code] = Read("upper.asc", grid);
  ASSERT_EQ(code, -1) << console;
  EXPECT_EQ(grid[1][1], 1);
  EXPECT_EQ(grid[4][5], 20);

  // Only the first key is swapped for its upper-case spelling, and that alone makes the format
  // unrecognised (22).
  test::WriteFixture("all_upper.asc", "NCOLS 5\n" + kHeader.substr(8) + kCells);
  const auto [entry, failed] = Read("all_upper.asc", grid);
  EXPECT_EQ(failed, 22);
  EXPECT_TRUE(Contains(entry, "could not recognise file format (neither ascii, nor single, "
                              "double, or GIF) for all_upper.asc"))
      << entry;
}

// A grid placed by the centre of its lower-left cell lies half a cell
// lower-left of that centre: it is read when that corner fits, with a
// WARNING, and refused as any grid when it does not.
TEST_F(GridFilesTest, CentreKeysPlaceTheGridByItsCorner) {
  const std::string tail = "cellsize 25\nnodata_value -9999\n" + kCells;
  // The centre less half of 25 gives 3512.5 - 12.5 = 3500 and 5212.5 - 12.5 = 5200, matching the
  // raster, so the file reads with a WARNING.
  test::WriteFixture("centre.asc", "ncols 5\nnrows 4\nxllcenter 3512.5\nyllcenter 5212.5\n" + tail);
  Grid grid;
  const auto [console, code] = Read("centre.asc", grid);
  ASSERT_EQ(code, -1) << console;
  EXPECT_EQ(grid[4][5], 20);
  EXPECT_TRUE(Contains(console, "WARNING: the grid centre.asc was placed from the centre of its "
                                "lower-left cell (\"xllcenter\" 3512.5, \"yllcenter\" 5212.5): "
                                "its corner, the centre less half the cellsize 25, is xllcorner "
                                "3500, yllcorner 5200"))
      << console;

  // An xllcenter of 3500 puts the corner 12.5 further west, 3487 in the entry, which does not fit
  // the raster; the read stops with 24.
  test::WriteFixture("corner_as_centre.asc",
                     "ncols 5\nnrows 4\nxllcenter 3500\nyllcorner 5200\n" + tail);
  const auto [entry, failed] = Read("corner_as_centre.asc", grid);
  EXPECT_EQ(failed, 24);
  EXPECT_TRUE(Contains(entry, "corner_as_centre.asc has not the specified grid measures")) << entry;
  EXPECT_TRUE(Contains(entry, "xllcorner: expected 3500.2, found 3487 (does not fit)")) << entry;
}

TEST_F(GridFilesTest, DocumentedHeaderAndCellErrors) {
  struct Case {
    const char *name;
    std::string content;
    int code;
    std::string entry;
  };
  // Leaves out nodata_value so that each case adds its own line, or a wrong one.
  const std::string h = "ncols 5\nnrows 4\nxllcorner 3500\nyllcorner 5200\ncellsize 25\n";
  // Traces: "east" is the third header value (#3); short.asc ends after "11 12", so row 3, col 3
  // is missing; no_cells.asc ends after its header; last_cell.asc cuts the trailing "20\n" and
  // ends with "2O" (a letter O) at row 4, col 5; nodata 0, cellsize 25.0001 and ncols 1e300 each
  // stop the read with 24.
  const std::vector<Case> cases = {
      {"bad_pair.asc", "ncols 5\nnrows 4\nxllcorner east\n" + kCells, 22,
       "error reading ascii value #3 from bad_pair.asc"},
      {"bad_cell.asc", h + "nodata_value -9999\n1 2 3 4 5\n6 7 x 9 10\n", 22,
       "error reading ascii grid bad_cell.asc in ASCII-Format in row 2, col 3"},
      {"short.asc", h + "nodata_value -9999\n1 2 3 4 5\n6 7 8 9 10\n11 12\n", 22,
       "error reading ascii grid short.asc in ASCII-Format in row 3, col 3"},
      {"no_cells.asc", h + "nodata_value -9999", 22,
       "error reading ascii grid no_cells.asc in ASCII-Format in row 1, col 1"},
      {"last_cell.asc", h + "nodata_value -9999\n" + kCells.substr(0, kCells.size() - 3) + "2O", 22,
       "error reading ascii grid last_cell.asc in ASCII-Format in row 4, col 5"},
      // Longer than any number: once read as two values, shifting every later cell.
      {"overlong.asc",
       h + "nodata_value -9999\n1 2 3 4 5\n6 " + std::string(5000, '0') + " 8 9 10\n", 22,
       "error reading ascii grid overlong.asc in ASCII-Format in row 2, col 2"},
      {"cellsize.asc",
       "ncols 5\nnrows 4\nxllcorner 3500.7\nyllcorner 5200\ncellsize 25.0001\n"
       "nodata_value -9999\n" +
           kCells,
       24, "cellsize.asc has not the specified grid measures (in snow_model)!"},
      {"nodata0.asc", h + "nodata_value 0\n" + kCells, 24, "has not the specified grid measures"},
      {"ncols.asc",
       "ncols 1e300\nnrows 4\nxllcorner 3500\nyllcorner 5200\ncellsize 25\n"
       "nodata_value -9999\n" +
           kCells,
       24, "has not the specified grid measures"},
  };
  for (const auto &c : cases) {
    test::WriteFixture(c.name, c.content);
    Grid grid;
    // Each case reads into a fresh grid and checks the code and a part of the console text.
    const auto [console, code] = Read(c.name, grid);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_TRUE(Contains(console, c.entry)) << c.name << "\n" << console;
  }
}

TEST_F(GridFilesTest, LowerFileNodataPassesAndIsKeptWithoutFilling) {
  // The file's nodata -99999 is below the raster's -9999; the file still reads, and cell (2, 2)
  // keeps -99999 because no filling is asked for.
  test::WriteFixture("lower.asc", "ncols 5\nnrows 4\nxllcorner 3500\nyllcorner 5200\ncellsize 25\n"
                                  "nodata_value -99999\n1 2 3 4 5\n6 -99999 8 9 10\n" +
                                      kCells.substr(kCells.find("11")));
  Grid grid;
  const auto [console, code] = Read("lower.asc", grid);
  ASSERT_EQ(code, -1) << console;
  EXPECT_EQ(grid[2][2], -99999);
}

TEST_F(GridFilesTest, BinaryHeaderErrors) {
  // Nodata -99999 in a binary header: not recognised as binary.
  std::vector<double> header = {5, 4, 3500, 5200, 25, -99999, 0, 0, 0, 0, 0, 0};
  // Twelve header doubles (96 bytes) followed by the 20 cells as doubles, but a nodata of -99999
  // in the header is not taken as binary.
  test::WriteFixture("nodata.bin", Bytes(header) + std::string(5 * 4 * 8, '\0'));
  Grid grid;
  auto [console, code] = Read("nodata.bin", grid);
  EXPECT_EQ(code, 22);
  EXPECT_TRUE(Contains(console, "could not recognise file format")) << console;

  // A float header cut after seven values.
  std::vector<float> floats = {5, 4, 3500, 5200, 25, -9999, 0};
  // Seven floats make 28 bytes, plus 2 zero bytes, so the eighth header value cannot be read
  // whole.
  std::string bytes(floats.size() * sizeof(float) + 2, '\0');
  std::memcpy(bytes.data(), floats.data(), floats.size() * sizeof(float));
  test::WriteFixture("cut.flt", bytes);
  std::tie(console, code) = Read("cut.flt", grid);
  EXPECT_EQ(code, 22);
  EXPECT_TRUE(Contains(console, "error reading double value #8 from the header of cut.flt"))
      << console;
}

// A header that matches the raster but announces more cells than the file
// holds is refused before the grid is allocated, in every format.
TEST_F(GridFilesTest, HeaderThatTheFileCannotFillIsRefusedBeforeReading) {
  // The raster and the read are widened to 300 by 200 = 60000 cells.
  context_.geometry = {300, 200, 3500, 5200, 25, -9999}; // 60000 cells
  context_.lastRow = 200;
  const std::string asciiHeader = "ncols 300\nnrows 200\nxllcorner 3500\nyllcorner 5200\n"
                                  "cellsize 25\nnodata_value -9999\n";
  const std::vector<double> doubles = {300, 200, 3500, 5200, 25, -9999, 0, 0, 0, 0, 0, 0};
  const std::vector<float> floats(doubles.begin(), doubles.end());
  std::string floatHeader(floats.size() * sizeof(float), '\0');
  std::memcpy(floatHeader.data(), floats.data(), floatHeader.size());
  struct Case {
    const char *name;
    std::string content;
    std::string entry;
  };
  // Sizes: the ASCII header is 81 bytes, plus 299 ones and a newline, 381 bytes; ASCII needs at
  // least 2 bytes a cell (120000). Doubles need 96 + 8 * 60000 = 480096 bytes; floats need 48 + 4
  // * 60000 = 240048.
  const std::vector<Case> cases = {
      {"rows.asc", asciiHeader + std::string(299, '1') + "\n",
       "error reading rows.asc: the header announces 200 rows and 300 columns, which need at "
       "least 120000 bytes, but the file holds 381 bytes"},
      {"rows.dbl", Bytes(doubles) + std::string(8 * 59999, '\0'),
       "error reading rows.dbl: the header announces 200 rows and 300 columns, which need "
       "exactly 480096 bytes, but the file holds 480088 bytes"},
      {"rows.flt", floatHeader + std::string(4 * 60000 - 1, '\0'),
       "error reading rows.flt: the header announces 200 rows and 300 columns, which need "
       "exactly 240048 bytes, but the file holds 240047 bytes"},
  };
  for (const auto &c : cases) {
    test::WriteFixture(c.name, c.content);
    Grid grid;
    const auto [console, code] = Read(c.name, grid);
    EXPECT_EQ(code, 22) << c.name;
    EXPECT_TRUE(Contains(console, c.entry)) << c.name << "\n" << console;
    // The size check comes before allocation, so a refused file leaves the grid unallocated.
    EXPECT_FALSE(grid.Allocated()) << c.name;
  }
  // A binary file longer than its header needs holds other cells than the
  // header says (a float header before double cells): refused too.
  test::WriteFixture("long.dbl", Bytes(doubles) + std::string(8 * 60000 + 17, '\0'));
  // 96 + 480000 + 17 = 480113 bytes; a longer file is refused as a shorter one is, because the
  // size must match exactly.
  Grid grid;
  const auto [console, code] = Read("long.dbl", grid);
  EXPECT_EQ(code, 22) << console;
  EXPECT_TRUE(Contains(console, "which need exactly 480096 bytes, but the file holds 480113 bytes"))
      << console;
}

TEST_F(GridFilesTest, ExistingGridMustCoverTheRowsWhenNotAllocating) {
  test::WriteFixture("g.asc", kHeader + kCells);
  // With allocate false, a grid that was never allocated stops the read with 22.
  Grid missing;
  GridReadOptions options;
  options.allocate = false;
  const auto [console, code] = Read("g.asc", missing, options);
  EXPECT_EQ(code, 22);
  EXPECT_TRUE(Contains(console, "error reading grid g.asc no memory allocated (pointer "
                                "given to function is NULL)"))
      << console;

  // Three columns cannot take the file's five, so this read stops too.
  Grid narrow(1, 4, 3, 4, log_);
  EXPECT_EQ(Read("g.asc", narrow, options).second, 22);

  Grid existing(1, 4, 5, 4, log_);
  const auto [ok, none] = Read("g.asc", existing, options);
  EXPECT_EQ(none, -1) << ok;
  // Cell (3, 2) of kCells: (3 - 1) * 5 + 2 = 12.
  EXPECT_EQ(existing[3][2], 12);
}

// A grid holding only the catchment's columns reads what a raster grid reads:
// it keeps its cell form while the file holds its outside value everywhere
// outside them, and turns into a raster grid with the file's values where not.
TEST_F(GridFilesTest, ExistingCellGridReadsAsARasterGridDoes) {
  // Columns 2..4 of rows 1..3, none of row 4.
  const std::vector<HeldColumns> held{{}, {2, 4}, {2, 4}, {2, 4}, {}};
  // Rows 1 to 3 hold values only in the held columns 2 to 4 and nodata in columns 1 and 5.
  const std::string inside = "-9999 1.5 2.5 3.5 -9999\n-9999 6 7 8 -9999\n"
                             "-9999 11 12 13 -9999\n";
  struct Case {
    const char *name;
    std::string lastRow; // row 4 of the file
    bool staysCells;
  };
  for (const Case &k : {Case{"agrees.asc", "-9999 -9999 -9999 -9999 -9999\n", true},
                        Case{"differs.asc", "-9999 -9999 17.25 -9999 -9999\n", false}}) {
    SCOPED_TRACE(k.name);
    test::WriteFixture(k.name, kHeader + inside + k.lastRow);
    Grid raster;
    ASSERT_EQ(Read(k.name, raster).second, -1);
    // Filled with the nodata value, the grid's outside value, before the read.
    Grid cells(1, 4, 5, 4, held, log_);
    cells.Fill(-9999.0);
    GridReadOptions options;
    options.allocate = false;
    const auto [console, code] = Read(k.name, cells, options);
    ASSERT_EQ(code, -1) << console;
    // Only agrees.asc keeps its cell form: its row 4, where no column is held, is all nodata.
    EXPECT_EQ(cells.HoldsCellsOnly(), k.staysCells);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c)
        ASSERT_EQ(cells[r][c], raster[r][c]) << r << "," << c;
    EXPECT_EQ(cells[2][3], 7.0);
    // 17.25 lies at row 4, column 3, outside every held column, so the grid becomes a raster grid
    // holding it.
    EXPECT_EQ(cells[4][3], k.staysCells ? -9999.0 : 17.25);
  }
}

TEST_F(GridFilesTest, OpensAtTheThirdAttemptAfterTwoRetryEntries) {
  int attempts = 0;
  int waits = 0;
  std::FILE *opened = nullptr;
  const auto [console, code] = Capture([&] {
    // The opener and the wait are passed in, so no real file or sleep is needed; the wait counter
    // shows how often a retry was waited for.
    opened = OpenWithRetries(
        log_, "late.asc",
        [&]() -> std::FILE * {
          // errno is set before each failure because the entry names the system's reason for it.
          errno = ENOENT;
          // The third attempt returns a real stream, which the test closes.
          return ++attempts == 3 ? std::tmpfile() : nullptr;
        },
        [&] { ++waits; });
  });
  ASSERT_NE(opened, nullptr);
  std::fclose(opened);
  EXPECT_EQ(code, -1);
  // Two failed attempts give two waits and two entries, with retriesleft counting down from 5.
  EXPECT_EQ(waits, 2);
  // Each entry names the system's reason after the file.
  EXPECT_TRUE(Contains(console, "error opening late.asc: No such file or directory. Will try "
                                "again in 200 ms... (retriesleft = 5)\n"))
      << console;
  EXPECT_TRUE(Contains(console, "error opening late.asc: No such file or directory. Will try "
                                "again in 200 ms... (retriesleft = 4)\n"))
      << console;
  EXPECT_FALSE(Contains(console, "(retriesleft = 3)")) << console;

  attempts = waits = 0;
  const auto [entries, failed] = Capture([&] {
    OpenWithRetries(
        log_, "never.asc",
        [&]() -> std::FILE * {
          errno = EACCES;
          // The comma operator counts the attempt and then yields nullptr, so every attempt fails.
          return ++attempts, nullptr;
        },
        [&] { ++waits; });
  });
  // Six attempts and five waits, then a final "no retry" entry and exit code 21.
  EXPECT_EQ(failed, 21);
  EXPECT_EQ(attempts, 6);
  EXPECT_EQ(waits, 5);
  EXPECT_TRUE(Contains(entries, "error opening never.asc: Permission denied. Will try again in "
                                "200 ms... (retriesleft = 1)\n"))
      << entries;
  EXPECT_TRUE(Contains(entries, "still error opening never.asc: Permission denied - no retry.\n"))
      << entries;
}

TEST_F(GridFilesTest, AsciiWriterTextWithAbsentRowsAsTheRunsNodata) {
  context_.geometry.nodata = -1234;
  context_.geometry.xllcorner = 3512345.5;
  // Only rows 2 and 3 exist; rows 1 and 4 are written as lines of the context's nodata, -1234.
  Grid strip(2, 3, 5, 4, log_);
  for (int r = 2; r <= 3; ++r)
    for (int c = 1; c <= 5; ++c)
      strip[r][c] = r * 10 + c + 0.5;
  // Cells are written with six significant digits, so 1234567 becomes 1.23457e+06, while the
  // header's xllcorner keeps 3512345.5.
  strip[3][4] = 1234567.0; // six significant digits in a cell
  const auto [console, code] =
      Capture([&] { WriteGrid(context_, "strip.asc", strip, true, false); });
  ASSERT_EQ(code, -1) << console;
  EXPECT_EQ(test::ReadWholeFile("strip.asc"),
            "ncols\t5\nnrows\t4\nxllcorner\t3512345.5\nyllcorner\t5200\ncellsize\t25\n"
            "nodata_value\t-1234\n"
            "-1234\t-1234\t-1234\t-1234\t-1234\n"
            "21.5\t22.5\t23.5\t24.5\t25.5\n"
            "31.5\t32.5\t33.5\t1.23457e+06\t35.5\n"
            "-1234\t-1234\t-1234\t-1234\t-1234\n");
}

TEST_F(GridFilesTest, FloatFileOfOnlyNodataHasEmptyStatistics) {
  Grid grid = WholeGrid([](int, int) { return -9999.0; });
  ASSERT_EQ(Capture([&] { WriteGrid(context_, "empty.flt", grid, false, false); }).second, -1);
  const std::string bytes = test::ReadWholeFile("empty.flt");
  // A header of 12 floats (48 bytes) followed by 5 * 4 cells of 4 bytes each.
  ASSERT_EQ(bytes.size(), 48u + 5 * 4 * 4);
  // Header values 7 to 12; in the layout the double test checks, they are count, minimum, maximum,
  // sum and mean, so with no valid cell the count, minimum, maximum and sum are 0 and the mean is
  // nodata.
  const std::vector<float> expected = {0, 0, 0, 0, -9999, -9999}; // bytes 24..47
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(ValueAt<float>(bytes, 24 + 4 * i), expected[i]) << i;
  // The eighth cell, row 2, column 3, stays nodata as a float.
  EXPECT_EQ(ValueAt<float>(bytes, 48 + 4 * 7), -9999.0f);
}

TEST_F(GridFilesTest, DoubleFileLayoutAndWeightedStatistics) {
  Grid weights = WholeGrid([](int r, int) { return r == 2 ? 0.5 : 1.0; });
  context_.cellWeights = &weights;
  // Row 1 has no range: all cells count with weight 1; row 2 spans columns 2..4;
  // rows 3 and 4 span 1..5.
  context_.rowRange = [](int row) -> std::pair<int, int> {
    // For example, row 2 leaves out 21 and 25, which is why the maximum below is 24 and not 25.
    return row == 1 ? std::pair{0, -1} : row == 2 ? std::pair{2, 4} : std::pair{1, 5};
  };
  // Rows 3 and 4 are nodata and add nothing, though their ranges are full.
  Grid grid = WholeGrid([](int r, int c) { return r <= 2 ? r * 10.0 + c : -9999.0; });
  GridStatistics statistics;
  context_.statistics = &statistics;
  GridFileHeader header;
  ASSERT_EQ(Capture([&] { header = WriteGrid(context_, "grid.dbl", grid, false, true); }).second,
            -1);

  const std::string bytes = test::ReadWholeFile("grid.dbl");
  ASSERT_EQ(bytes.size(), 96u + 5 * 4 * 8);
  // Offset 16 is the third header double: xllcorner, written as 3500.2 exactly.
  EXPECT_EQ(ValueAt<double>(bytes, 16), 3500.2);
  // The cell offset is 96 + ((r - 1) * ncols + (c - 1)) * 8; for row 2, column 3 that is 96 + 7 *
  // 8 = 152.
  EXPECT_EQ(ValueAt<double>(bytes, 96 + ((2 - 1) * 5 + (3 - 1)) * 8), 23.0);
  // Counted: 11..15 with weight 1, 22..24 with weight 0.5.
  const double count = 5 + 1.5;
  // 65 + 0.5 * 69 = 99.5, over a count of 6.5, gives a mean of about 15.31.
  const double sum = (11 + 12 + 13 + 14 + 15) + 0.5 * (22 + 23 + 24);
  EXPECT_DOUBLE_EQ(ValueAt<double>(bytes, 48), count);
  EXPECT_EQ(ValueAt<double>(bytes, 56), 11);
  EXPECT_EQ(ValueAt<double>(bytes, 64), 24);
  EXPECT_DOUBLE_EQ(ValueAt<double>(bytes, 72), sum);
  EXPECT_DOUBLE_EQ(ValueAt<double>(bytes, 80), sum / count);
  EXPECT_EQ(header.count, ValueAt<double>(bytes, 48));
  // The same weight sum is also added to the statistics object the context points to.
  EXPECT_EQ(statistics.Get().WeightSum, count); // the object's accumulator keeps them
}

TEST_F(GridFilesTest, StripWriterMasksOutsideTheColumnRanges) {
  // Row 3 keeps columns 2 and 3, row 4 has an empty range, and the other rows keep all five
  // columns.
  context_.rowRange = [](int row) -> std::pair<int, int> {
    return row == 3 ? std::pair{2, 3} : row == 4 ? std::pair{0, -1} : std::pair{1, 5};
  };
  Grid grid = WholeGrid([](int r, int c) { return r * 10.0 + c; });
  ASSERT_EQ(Capture([&] { WriteStripGrid(context_, "strip.asc", grid, true, false); }).second, -1);
  const std::string text = test::ReadWholeFile("strip.asc");
  EXPECT_TRUE(Contains(text, "\n-9999\t32\t33\t-9999\t-9999\n-9999\t-9999\t-9999\t-9999\t-9999\n"))
      << text;
  // The grid in memory is masked as well as the file: cells outside the range become nodata.
  EXPECT_EQ(grid[3][1], -9999);
  EXPECT_EQ(grid[3][4], -9999);
  EXPECT_EQ(grid[3][3], 33);
  EXPECT_EQ(grid[2][5], 25);
}

TEST_F(GridFilesTest, WriterFailures) {
  Grid grid = WholeGrid([](int, int) { return 1.0; });
  // A missing directory stops the write with 26 in binary mode.
  auto [console, code] =
      Capture([&] { WriteGrid(context_, "no/such/dir/g.flt", grid, false, false); });
  EXPECT_EQ(code, 26);
  EXPECT_TRUE(Contains(console, "error creating no/such/dir/g.flt for writing in binary "
                                "mode."))
      << console;
  // The output directory is put before the name, so the entry names missing/g.asc.
  context_.outputDirectory = "missing/";
  std::tie(console, code) = Capture([&] { WriteGrid(context_, "g.asc", grid, true, false); });
  EXPECT_EQ(code, 26);
  EXPECT_TRUE(Contains(console, "error creating missing/g.asc for writing in text mode."))
      << console;
  // Writes to /dev/full fail, which gives exit code 18; the step is skipped where the device is
  // absent.
  if (test::FileExists("/dev/full")) {
    std::tie(console, code) = Capture([&] { WriteGrid(context_, "/dev/full", grid, false, true); });
    EXPECT_EQ(code, 18);
    EXPECT_TRUE(Contains(console, "write error /dev/full ! (18)")) << console;
  }
  // A FIFO, which no program reads here, is refused before anything waits.
  context_.outputDirectory.clear();
  // Opening a FIFO with no reader could block, so the writer must refuse it before opening.
  ASSERT_EQ(::mkfifo("pipe.asc", 0600), 0);
  for (const bool ascii : {true, false}) {
    std::tie(console, code) = Capture([&] { WriteGrid(context_, "pipe.asc", grid, ascii, true); });
    EXPECT_EQ(code, 26);
    EXPECT_TRUE(Contains(console, std::string("error creating pipe.asc for writing in ") +
                                      (ascii ? "text" : "binary") + " mode. (a FIFO: "))
        << console;
  }
}

// Our files as other GIS software sees them: an ASCII grid written here has
// GDAL's size, georeference and statistics, and GDAL's ASCII grids are read.
TEST_F(GridFilesTest, InterchangeWithGdal) {
  // Both GDAL tools must run, or the test is skipped.
  if (std::system("gdalinfo --version > /dev/null 2>&1") != 0 ||
      std::system("gdal_translate --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "GDAL (gdal-bin) is not installed";
  context_.geometry.xllcorner = 3512345.5;
  // One nodata cell at (2, 2), so GDAL's statistics must leave it out as the writer does.
  Grid grid =
      WholeGrid([](int r, int c) { return r == 2 && c == 2 ? -9999.0 : r * 10.0 + c + 0.5; });
  GridFileHeader header;
  ASSERT_EQ(Capture([&] {
              WriteGrid(context_, "model.asc", grid, true, false);
              // The double writer returns the header whose minimum, maximum and mean are compared
              // with gdalinfo's -stats output.
              header = WriteGrid(context_, "model.dbl", grid, false, true);
            }).second,
            -1);
  ASSERT_EQ(std::system("gdalinfo -stats model.asc > gdalinfo.txt 2>&1"), 0);
  const std::string info = test::ReadWholeFile("gdalinfo.txt");
  EXPECT_TRUE(Contains(info, "Size is 5, 4")) << info;
  // The upper-left corner: yllcorner + nrows * cellsize.
  EXPECT_TRUE(Contains(info, "Origin = (3512345.500000000000000,5300.000000000000000)")) << info;
  EXPECT_TRUE(Contains(info, "Pixel Size = (25.000000000000000,-25.000000000000000)")) << info;
  char statistics[160];
  // Printed with three decimals, the form in which gdalinfo shows its statistics.
  std::snprintf(statistics, sizeof statistics, "Minimum=%.3f, Maximum=%.3f, Mean=%.3f",
                header.minimum, header.maximum, header.mean);
  EXPECT_TRUE(Contains(info, statistics)) << statistics << "\n" << info;
  EXPECT_TRUE(Contains(info, "NoData Value=-9999")) << info;

  // GDAL writes its own ASCII grid from ours; reading it back must give every cell unchanged.
  ASSERT_EQ(std::system("gdal_translate -q -of AAIGrid model.asc gdal.asc > /dev/null 2>&1"), 0);
  Grid read;
  const auto [console, code] = Read("gdal.asc", read);
  ASSERT_EQ(code, -1) << console << test::ReadWholeFile("gdal.asc");
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 5; ++c)
      EXPECT_EQ(read[r][c], grid[r][c]) << r << "," << c;
}

class HoleFillingTest : public GridFilesTest {
protected:
  // A 12 by 12 raster of unit cells at the origin.
  HoleFillingTest() { context_.geometry = {12, 12, 0, 0, 1, -9999}; }

  // Zone grid valid only at the given cells.
  Grid ZoneAt(const std::vector<std::pair<int, int>> &cells) {
    // Every cell is nodata except the listed ones, which are set to 1.
    Grid zone = WholeGrid([](int, int) { return -9999.0; });
    for (const auto &[r, c] : cells)
      zone[r][c] = 1;
    return zone;
  }

  std::pair<std::string, int> Fill(Grid &grid, const Grid &zone, HoleFilling filling,
                                   long *replaced = nullptr) {
    return Capture([&] {
      // The count of replaced cells is returned; it is stored only when a pointer is given.
      const long count = FillGridHoles(log_, 0, "holes.asc", grid, zone, G(), -9999, filling);
      if (replaced)
        *replaced = count;
    });
  }
};

TEST_F(HoleFillingTest, NearestValueWindowsWidenDownwards) {
  // Valid cells two rows below and three columns right (found at k = 2) and
  // two rows above and one column right (only at k = 3): the first wins.
  Grid grid = WholeGrid([](int, int) { return -9999.0; });
  grid[8][8] = 42;
  grid[4][7] = 17;
  const Grid zone = ZoneAt({{6, 5}});
  long replaced = 0;
  const auto [console, code] = Fill(grid, zone, {1, 0.0, true, false}, &replaced);
  ASSERT_EQ(code, -1) << console;
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(grid[6][5], 42);
  // Once a hole is filled, cells outside the zone grid are set to nodata.
  EXPECT_EQ(grid[8][8], -9999); // outside the zone grid, once a hole was filled
  EXPECT_TRUE(Contains(console, "y: 6 x: 5in holes.asc: -9999 replaced by 42")) << console;
  EXPECT_TRUE(Contains(console, "In holes.asc: 1 nodata values replaced!")) << console;
  // Besides the console, the fill writes its entries to modell_0.log.
  const std::string rankLog = test::ReadWholeFile("modell_0.log");
  EXPECT_TRUE(Contains(rankLog, "y: 6 x: 5  in holes.asc -9999.000000 replaced by 42.000000!\n"))
      << rankLog;
  EXPECT_TRUE(Contains(rankLog, "in holes.asc: 1 nodata values replaced!\n\n")) << rankLog;

  Grid above = WholeGrid([](int, int) { return -9999.0; });
  // With nothing below, the value two rows above and one column right fills the hole.
  above[4][6] = 17;
  ASSERT_EQ(Fill(above, zone, {1, 0.0, true, false}).second, -1);
  EXPECT_EQ(above[6][5], 17);
}

TEST_F(HoleFillingTest, HoleBeyondTheSearchReachStopsTheRun) {
  Grid grid = WholeGrid([](int, int) { return -9999.0; });
  const Grid zone = ZoneAt({{2, 2}});
  // No valid value exists anywhere, so the hole at (2, 2) cannot be filled and the run stops with
  // 25.
  const auto [console, code] = Fill(grid, zone, {1, 0.0, true, false});
  EXPECT_EQ(code, 25);
  EXPECT_TRUE(Contains(console, "In holes.asc is a too big hole at x/y = 2/2!")) << console;
  EXPECT_TRUE(Contains(test::ReadWholeFile("modell_0.log"),
                       "In holes.asc is a too big hole at x/y = 2/2\n!\n"));
}

TEST_F(HoleFillingTest, ConstantFillAndCellsOutsideTheZone) {
  for (const HoleFilling filling :
       {HoleFilling{2, 7.5, true, false}, HoleFilling{1, 7.5, false, false}}) {
    Grid grid = WholeGrid([](int r, int c) { return r * 100.0 + c; });
    grid[3][3] = -9999;
    grid[5][5] = -9999; // a hole outside the zone stays
    // The zone covers rows 1 to 4 only, so the hole at (3, 3) is filled and the one at (5, 5) is
    // not.
    Grid zone = WholeGrid([](int r, int) { return r <= 4 ? 1.0 : -9999.0; });
    ASSERT_EQ(Fill(grid, zone, filling).second, -1);
    EXPECT_EQ(grid[3][3], 7.5);
    EXPECT_EQ(grid[5][5], -9999);
    EXPECT_EQ(grid[6][6], -9999); // outside the zone: nodata once anything was filled
    // A valid cell inside the zone keeps its value.
    EXPECT_EQ(grid[4][6], 406);
  }
  // Without a hole inside the zone the values outside it are kept.
  Grid grid = WholeGrid([](int r, int c) { return r * 100.0 + c; });
  Grid zone = WholeGrid([](int r, int) { return r <= 4 ? 1.0 : -9999.0; });
  long replaced = -1;
  // Nothing was replaced, so nothing outside the zone is set to nodata and 606 stays.
  ASSERT_EQ(Fill(grid, zone, {1, 0.0, true, false}, &replaced).second, -1);
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(grid[6][6], 606);
}

TEST_F(HoleFillingTest, ReadGridFillsFromTheZoneGridOfTheContext) {
  context_.geometry = {5, 4, 3500, 5200, 25, -9999};
  test::WriteFixture("holes.asc", "ncols 5\nnrows 4\nxllcorner 3500\nyllcorner 5200\n"
                                  "cellsize 25\nnodata_value -9999\n"
                                  "1 2 3 4 5\n6 -9999 8 9 10\n11 12 13 14 15\n16 17 18 19 20\n");
  // A zone that is valid everywhere makes the hole at (2, 2) a hole to be filled.
  Grid zone = WholeGrid([](int, int) { return 1.0; });
  context_.zoneGrid = &zone;
  Grid grid;
  GridReadOptions options;
  options.fillMode = 1;
  options.searchNeighbours = true;
  const auto [console, code] = Read("holes.asc", grid, options);
  ASSERT_EQ(code, -1) << console;
  EXPECT_EQ(grid[2][2], 2); // k = 1, row above, column c
}

} // namespace
} // namespace tavro
