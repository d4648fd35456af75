// Image grids through a model object's grid reader: an image whose pixel
// centres fall on the cell corners reproduces its mapped indices exactly;
// a defective file ends with FATAL 22 naming the reason; an object without
// a georeference has no decoder.
#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/modelobject.h"
#include "raster/files/gif_image_reader.h"
#include "raster/files/gif_resampling.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

std::string Fixture(const std::string &name) {
  const std::string file = __FILE__;
  return test::ReadWholeFile(file.substr(0, file.find_last_of('/')) + "/../../data/gif/" + name);
}

constexpr int kCols = 37; // the screen of the fixture gdal_16.gif
constexpr int kRows = 23;

class GifImageGridTest : public testing::Test {
protected:
  GifImageGridTest() {
    object.Registry = &registry;
    object.NCols = kCols;
    object.NRows = kRows;
    object.FirstRow = 1;
    object.LastRow = kRows;
    object.XllCorner = 3400000.0;
    object.YllCorner = 5200000.0;
    object.CellSize = 500.0;
    object.NoData = -9999.0;
    object.GifF1 = 0.1;
    object.GifX1 = 0.05;
    object.GifThreshold = 7;
    object.GifF2 = 0.2;
    object.GifX2 = 0.03;
  }

  // Pixel centres on the lower-left cell corners: the image lies half a
  // cell to the lower left of the raster.
  void Align() {
    object.SetGifGeoreference(nullptr, object.XllCorner - 250.0, object.YllCorner - 250.0, 500.0);
  }

  test::CallOutcome Read(const std::string &name, Grid &grid) {
    return test::RunCapturingConsole(
        [&] { object.ReadGrid(name, grid, 0, true, false, 0.0, false, true, false, false); });
  }

  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry;
  modelobject object{log, "precipitation", "none.ctl"};
};

TEST_F(GifImageGridTest, AnAlignedImageReproducesItsMappedIndices) {
  test::WriteFixture("image.gif", Fixture("gdal_16.gif"));
  Align();
  Grid grid;
  const test::CallOutcome read = Read("image.gif", grid);
  ASSERT_EQ(read.code, -1) << read.console;

  GifImageReader reader("image.gif");
  Grid indices(1, kRows, kCols, kRows, log);
  reader.Decode(indices);
  MapGifValues(indices, kRows, kCols, {0.1, 0.05, 7, 0.2, 0.03});
  int distinct = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      ASSERT_EQ(grid[r][c], indices[r][c]) << r << "," << c;
      distinct += c > 1 && indices[r][c] != indices[r][c - 1] ? 1 : 0;
    }
  EXPECT_GT(distinct, 0); // the image is not uniform
}

TEST_F(GifImageGridTest, DefectiveFilesEndWithTheirReason) {
  std::string label = Fixture("gdal_16.gif");
  const std::size_t image = label.find('\x2C', 13 + 48);
  ASSERT_NE(image, std::string::npos);
  label.insert(image, std::string("\x21\xF8\x00", 3));
  const std::string whole = Fixture("gdal_16.gif");
  struct Case {
    const char *file;
    std::string content;
    std::string entry;
  };
  const Case cases[] = {
      {"label.gif", label,
       "error reading GIF label.gif (invalid extension type ID "
       "\"0xF8\" found)"},
      {"cut.gif", whole.substr(0, whole.size() / 2),
       "error reading GIF cut.gif (the file ends early)"},
  };
  Align();
  for (const Case &c : cases) {
    test::WriteFixture(c.file, c.content);
    Grid grid;
    const test::CallOutcome read = Read(c.file, grid);
    EXPECT_EQ(read.code, 22) << c.file;
    EXPECT_NE(read.console.find(c.entry), std::string::npos) << read.console;
  }
}

// An image placed wholly beside the raster, at a place that is no finite
// number, or with pixels that span the raster many times over gives its
// cells nothing: refused, naming the image and what placed it. An image
// that covers part of the raster is read.
TEST_F(GifImageGridTest, ImagesPlacedNowhereNearTheRasterAreRefused) {
  test::WriteFixture("image.gif", Fixture("gdal_16.gif"));
  const std::string raster = "the raster (x 3400000 to 3418500, y 5200000 to 5211500)";
  struct Case {
    double x, y, size;
    std::string entry; // empty: read
  };
  const Case cases[] = {
      {1e300, 5199750.0, 500.0,
       "error reading GIF image.gif (the grid list rain.txt places the image of 37 x 23 pixels "
       "of size 500 at x 1e+300 to 1e+300, y 5199750 to 5211250, which does not cover " +
           raster +
           ": give the lower-left corner and the pixel size of the images in the coordinates "
           "and unit of the raster)"},
      {-1e300, -1e300, 500.0, "at x -1e+300 to -1e+300, y -1e+300 to -1e+300, which does not"},
      {3399750.0, 5199750.0, 1e300,
       "pixels of size 1e+300 at x 3399750 to 3.7e+301, y 5199750 to 2.3e+301, each pixel more "
       "than 1000 times the extent of " +
           raster + ": give the pixel size of the images in the unit of the raster)"},
      {3399750.0, 5199750.0, 1e308, "which does not cover"}, // the far edge is no number
      {7.35, 47.6, 0.01, "at x 7.35 to 7.72, y 47.6 to 47.83, which does not cover"},
      {3418500.0, 5199750.0, 500.0, "which does not cover"}, // touches the east edge only
      {3410000.0, 5205000.0, 500.0, ""},                     // covers the north-east part
      {3399750.0, 5199750.0, 18500000.0, ""},                // 1000 extents: still read
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    object.SetGifGeoreference(nullptr, c.x, c.y, c.size, "the grid list rain.txt");
    Grid grid;
    const test::CallOutcome read = Read("image.gif", grid);
    if (c.entry.empty()) {
      EXPECT_EQ(read.code, -1) << read.console;
      continue;
    }
    EXPECT_EQ(read.code, 22);
    EXPECT_NE(read.console.find(c.entry), std::string::npos) << read.console;
  }
}

TEST_F(GifImageGridTest, WithoutAGeoreferenceThereIsNoDecoder) {
  test::WriteFixture("image.gif", Fixture("gdal_16.gif"));
  Grid grid;
  const test::CallOutcome read = Read("image.gif", grid);
  EXPECT_EQ(read.code, 22);
  EXPECT_NE(read.console.find("error reading GIF image.gif (no GIF decoder available)"),
            std::string::npos)
      << read.console;
}

} // namespace
} // namespace tavro
