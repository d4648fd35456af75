// A standard grid that nothing reads over the whole raster is read for each
// process's strip and halo alone, rank 0's included: every cell it holds
// equals the same cell of the file read whole (ASCII and binary, with
// nodata holes left, filled from the nearest value or with a constant), and
// a faulty file stops every process with the exit code of the whole read.
#include "setup/defaultini.h"

#include "kernel/grid.h"
#include "raster/files/grid_format.h"
#include "raster/files/grid_reader.h"
#include "raster/parallel/strip_exchange.h"
#include "setup/setup_catchment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::SetupRun;
using test::ZoneAt;

constexpr double kNodata = -9999.0;

// Values with a fraction, nodata holes in three valid cells of the zone grid
// (rows 2, 3 and 4) and values beyond the catchment.
double Holey(long r, long c) {
  if ((r == 2 && c == 2) || (r == 3 && c == 4) || (r == 4 && c == 5))
    return kNodata;
  return 100.0 * r + c + 0.25;
}

enum class Format { Ascii, Double, Float };

void WriteGridFile(const std::string &name, Format format,
                   const std::function<double(long, long)> &value) {
  if (format == Format::Ascii) {
    test::WriteFixture(name, test::CatchmentGrid(value));
    return;
  }
  RasterGeometry geometry;
  geometry.ncols = test::kCatchmentColumns;
  geometry.nrows = test::kCatchmentRows;
  geometry.xllcorner = 3400000;
  geometry.yllcorner = 5200000;
  geometry.cellsize = test::kCatchmentCellSize;
  geometry.nodata = BinaryMarkerNodata;
  const GridFileHeader header = GridFileHeader::FromGeometry(geometry);
  std::string bytes;
  const auto append = [&bytes](const void *data, std::size_t size) {
    bytes.append(static_cast<const char *>(data), size);
  };
  if (format == Format::Double) {
    const auto encoded = EncodeDoubleHeader(header);
    append(encoded.data(), encoded.size());
  } else {
    const auto encoded = EncodeFloatHeader(header);
    append(encoded.data(), encoded.size());
  }
  for (long r = 1; r <= test::kCatchmentRows; ++r)
    for (long c = 1; c <= test::kCatchmentColumns; ++c) {
      const double v = value(r, c);
      if (format == Format::Double) {
        append(&v, sizeof v);
      } else {
        const auto f = static_cast<float>(v);
        append(&f, sizeof f);
      }
    }
  test::WriteFixture(name, bytes);
}

struct ReadCase {
  const char *name;
  Format format;
  int fillcode;
};

class StripReadGrid : public testing::TestWithParam<ReadCase> {};

TEST_P(StripReadGrid, HoldsTheStripWithTheCellsOfTheWholeRead) {
  const ReadCase &read = GetParam();
  WriteGridFile("extra.grd", read.format, Holey);
  test::WriteCatchment(
      {test::MoreStandardGrids({"extra.grd extra_grid fillcode = " + std::to_string(read.fillcode) +
                                " defaultValue = 7.5"})});
  SetupRun run;
  ASSERT_EQ(run.Run().code, 0);
  const MpiDecomposition &d = run.setup->Decomposition();
  const Grid &grid = run.GridOf("extra_grid");
  EXPECT_EQ(grid.FirstRow(), d.haloStrip.first);
  EXPECT_EQ(grid.LastRow(), d.haloStrip.last);

  // The file read whole on rank 0, as the set-up reads a grid it keeps
  // whole there, and handed to every process.
  Grid whole;
  const GridReadOptions options{read.fillcode, true, false, 7.5, true, true, false, true};
  ReadGrid(run.setup->FileContext(), "extra.grd", whole, options);
  BroadcastWholeGrid(d, whole, run.log);

  int checked = 0;
  const auto expectWholeValue = [&](long r, long c) {
    EXPECT_EQ(grid[r][c], whole[r][c]) << r << "/" << c;
    ++checked;
  };
  run.ForOwnAndHaloCells(expectWholeValue);
  EXPECT_GT(checked, 0);
  // Gathered whole on rank 0 (for a module that works over the whole raster
  // there), every valid cell reads as the whole read's; the others keep
  // their strips.
  run.setup->GatherStripReadGridsOnRoot();
  if (d.rank == 0) {
    EXPECT_EQ(grid.FirstRow(), 1);
    EXPECT_EQ(grid.LastRow(), test::kCatchmentRows);
    for (long r = 1; r <= test::kCatchmentRows; ++r)
      for (long c = 1; c <= test::kCatchmentColumns; ++c)
        if (ZoneAt(r, c) != kNodata) {
          EXPECT_EQ(grid[r][c], whole[r][c]) << "gathered " << r << "/" << c;
        }
  } else {
    EXPECT_EQ(grid.FirstRow(), d.haloStrip.first);
  }
  run.ForOwnAndHaloCells(expectWholeValue);
  // Filled holes read as the fill, kept holes as nodata.
  if (d.regions.HasRow(3) && d.regions[3][4] == d.rank) {
    const double hole = grid[3][4];
    if (read.fillcode == 0)
      EXPECT_EQ(hole, kNodata);
    else if (read.fillcode == 2)
      EXPECT_EQ(hole, 7.5);
    else
      EXPECT_NE(hole, kNodata);
  }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndFills, StripReadGrid,
                         testing::Values(ReadCase{"AsciiHolesKept", Format::Ascii, 0},
                                         ReadCase{"AsciiNearestFill", Format::Ascii, 1},
                                         ReadCase{"AsciiConstantFill", Format::Ascii, 2},
                                         ReadCase{"DoubleHolesKept", Format::Double, 0},
                                         ReadCase{"FloatNearestFill", Format::Float, 1}),
                         [](const testing::TestParamInfo<ReadCase> &info) {
                           return std::string(info.param.name);
                         });

struct FaultCase {
  const char *name;
  std::string (*content)(); // nullptr: no such file
};

// The exit code of the set-up with the faulty file as the grid identifier.
int SetUpExitCode(const FaultCase &fault, const std::string &identifier) {
  // No file stands under the name of the missing one.
  const std::string file = fault.content == nullptr ? "never_written.grd" : "faulty.grd";
  test::WriteCatchment(
      {test::MoreStandardGrids({file + " " + identifier + " fillcode = 0 defaultValue = 7.5"})});
  if (fault.content != nullptr)
    test::WriteFixture(file, fault.content());
  SetupRun run;
  return run.Run().code;
}

class StripReadFault : public testing::TestWithParam<FaultCase> {};

TEST_P(StripReadFault, StopsEveryProcessWithTheCodeOfTheWholeRead) {
  // "slope_angle" is read whole on rank 0, "extra_grid" for the strips.
  const int whole = SetUpExitCode(GetParam(), "slope_angle");
  EXPECT_NE(whole, 0);
  EXPECT_EQ(SetUpExitCode(GetParam(), "extra_grid"), whole);
}

std::string WithHeader(const std::string &header, const std::string &cells) {
  return header + "xllcorner 3400000\nyllcorner 5200000\ncellsize 1000\nnodata_value -9999\n" +
         cells;
}

const char *const kRows = "1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\n1 2 3 4 5 6\n";

std::string OtherGeometry() { return WithHeader("ncols 7\nnrows 5\n", kRows); }
std::string TooFewCells() { return WithHeader("ncols 6\nnrows 5\n", "1 2 3\n"); }
std::string NotANumber() { return WithHeader("ncols 6\nnrows 5\n", std::string("x ") + kRows); }
// A binary grid of the catchment's header whose cells end in its third row.
std::string ShortBinary() {
  WriteGridFile("short.grd", Format::Double, Holey);
  const std::string bytes = test::ReadWholeFile("short.grd");
  return bytes.substr(0, bytes.size() - 3 * test::kCatchmentColumns * sizeof(double));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StripReadFault,
    testing::Values(FaultCase{"Missing", nullptr}, FaultCase{"OtherGeometry", &OtherGeometry},
                    FaultCase{"TooFewCells", &TooFewCells}, FaultCase{"NotANumber", &NotANumber},
                    FaultCase{"ShortBinary", &ShortBinary}),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavro
