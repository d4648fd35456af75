// Decode, resample and map one image grid.
#include "raster/files/gif_image_grid.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/string_helpers.h"
#include "raster/files/gif_image_reader.h"

#include <algorithm>
#include <cmath>

namespace tavro {
namespace {

// One pixel more than this many times the raster's extent says nothing of
// the raster's cells: a pixel size in another unit, or a number mistyped.
constexpr double kLargestPixelPerExtent = 1000.0;

std::string Extent(double x0, double x1, double y0, double y1) {
  return Concat("x ", InputNumber(x0), " to ", InputNumber(x1), ", y ", InputNumber(y0), " to ",
                InputNumber(y1));
}

// Why an image of width x height pixels placed by georeference cannot give
// the raster's cells their values: it lies wholly beside the raster, its
// place is no finite number, or one pixel spans the raster many times over.
// Empty when the image covers the raster at least in part.
std::string PlacementProblem(int width, int height, const RasterGeometry &model,
                             const GifGeoreference &g, std::string_view placedBy) {
  const double x0 = g.xllCorner;
  const double y0 = g.yllCorner;
  const double x1 = x0 + width * g.cellSize;
  const double y1 = y0 + height * g.cellSize;
  const double rx1 = model.xllcorner + model.ncols * model.cellsize;
  const double ry1 = model.yllcorner + model.nrows * model.cellsize;
  const std::string placed =
      Concat(placedBy.empty() ? std::string_view("its georeference") : placedBy,
             " places the image of ", width, " x ", height, " pixels of size ",
             InputNumber(g.cellSize), " at ", Extent(x0, x1, y0, y1));
  const std::string raster =
      Concat("the raster (", Extent(model.xllcorner, rx1, model.yllcorner, ry1), ")");
  const bool finite =
      std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1);
  if (!finite || x1 <= model.xllcorner || x0 >= rx1 || y1 <= model.yllcorner || y0 >= ry1)
    return Concat(placed, ", which does not cover ", raster,
                  ": give the lower-left corner and the pixel size of the images in the "
                  "coordinates and unit of the raster");
  const double extent = std::max(rx1 - model.xllcorner, ry1 - model.yllcorner);
  if (g.cellSize > kLargestPixelPerExtent * extent)
    return Concat(placed, ", each pixel more than ", kLargestPixelPerExtent,
                  " times the extent of ", raster,
                  ": give the pixel size of the images in the unit of the raster");
  return {};
}

} // namespace

std::string ReadGifImageGrid(DiagnosticsLog &log, const std::string &path, Grid &grid,
                             const RasterGeometry &model, const GifGeoreference &georeference,
                             const GifMapping &mapping, std::string_view placedBy) {
  if (!(georeference.cellSize > 0.0) || !std::isfinite(georeference.cellSize))
    return "the image's pixel size is not above 0";
  try {
    GifImageReader reader(path);
    int width = 0;
    int height = 0;
    reader.GetScreenSize(width, height);
    if (std::string problem = PlacementProblem(width, height, model, georeference, placedBy);
        !problem.empty())
      return problem;
    Grid image(1, height, width, height, log); // a failed allocation is fatal (1)
    reader.Decode(image);
    ResampleGifImage(image, width, height, georeference, model, grid);
    MapGifValues(grid, model.nrows, model.ncols, mapping);
  } catch (const GifFormatError &error) {
    return error.what();
  }
  return {};
}

} // namespace tavro
