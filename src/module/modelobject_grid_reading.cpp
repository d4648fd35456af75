// The grid and stack reading members of modelobject: the object's file
// context with its strip exchanges, handed to the free functions.
#include "module/modelobject.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/modelobject_file_context.h"
#include "raster/files/few_digit_values.h"
#include "raster/files/gif_image_grid.h"
#include "raster/files/grid_reader.h"
#include "raster/files/stack_files.h"
#include "raster/parallel/strip_exchange.h"

#include <utility>

namespace tavro {

namespace {

// Adds the exchange callbacks to the writing context. They capture the object by reference, so the
// context must not outlive it. The scatter callbacks pass index 0 with an explicit grid or stack,
// which GridOf and StackOf take before looking at the index.
GridFileContext ReadingContextOf(modelobject &object) {
  GridFileContext context = FileContextOf(object);
  context.scatterGrid = [&object](Grid &grid) { object.MPIScatterGrid(0, &grid); };
  context.exchangeHalo = [&object](Grid &grid) {
    ExchangeHalo(object.StripDecomposition(), grid, *object.Log);
  };
  context.scatterStack = [&object](Stack &stack, int levels) {
    object.MPIScatterStack(0, &stack, levels);
  };
  // Only an object that knows where its images lie can read image grids.
  if (object.GifGeoreferenced) {
    // The geometry is copied when the context is built. The georeference and mapping fields are
    // read from the object at each decode, so later changes to them take effect.
    context.decodeGif = [&object, geometry = context.geometry](const std::string &path,
                                                               Grid &grid) {
      const GifGeoreference georeference{object.GifXllCorner, object.GifYllCorner,
                                         object.GifCellSize, object.GifMask};
      const GifMapping mapping{object.GifF1, object.GifX1, object.GifThreshold, object.GifF2,
                               object.GifX2};
      return ReadGifImageGrid(*object.Log, path, grid, geometry, georeference, mapping,
                              object.GifPlacedBy);
    };
  }
  return context;
}

} // namespace

void modelobject::ReadGrid(const std::string &fileName, Grid &grid, int fillMode, bool allocate,
                           bool verbose, double fillValue, bool searchNeighbours,
                           bool keepWholeOnRoot, bool rootOnly, bool withHalo) {
  // The options are filled by position, so the arguments must keep the order of the fields of
  // GridReadOptions.
  const GridReadOptions options{fillMode,         allocate,        verbose,  fillValue,
                                searchNeighbours, keepWholeOnRoot, rootOnly, withHalo};
  tavro::ReadGrid(ReadingContextOf(*this), fileName, grid, options);
}

// A reading context gets an image decoder only once this has run. The mapping fields used by the
// decoder are left as they were.
void modelobject::SetGifGeoreference(const Grid *mask, double xllCorner, double yllCorner,
                                     double cellSize, std::string placedBy) {
  GifMask = mask;
  GifPlacedBy = std::move(placedBy);
  GifXllCorner = xllCorner;
  GifYllCorner = yllCorner;
  GifCellSize = cellSize;
  GifGeoreferenced = true;
}

int modelobject::ReadStack(const std::string &fileName, Stack &stack, bool keepWholeOnRoot) {
  // Only the level count of the read is returned; the format and digit count are dropped, unlike
  // in ReadStateStack.
  return tavro::ReadStack(ReadingContextOf(*this), fileName, stack, keepWholeOnRoot).levels;
}

namespace {
// One entry per state grid or stack a continued run reads back, so that a
// user (and the test frame's continued runs) can tell which files the run
// went on from.
void NoteStateReadBack(const modelobject &object, const std::string &path) {
  object.Log->Entry(Concat("INFO: ", object.ModuleName, " reads its state back from ", path,
                           DiagnosticsLog::EndToken));
}
} // namespace

void modelobject::ReadStateGrid(const std::string &fileName, Grid &grid, int fillMode,
                                bool allocate, bool verbose, double fillValue,
                                bool searchNeighbours, bool keepWholeOnRoot, bool withHalo) {
  // Unlike ReadGrid, rootOnly is fixed to false here.
  const GridReadOptions options{fillMode,         allocate,        verbose, fillValue,
                                searchNeighbours, keepWholeOnRoot, false,   withHalo};
  const GridFileContext context = ReadingContextOf(*this);
  const GridReadResult read = tavro::ReadGrid(context, fileName, grid, options);
  // The note and the rounding record both use the file name joined to the initial-state directory.
  NoteStateReadBack(*this, PrefixedPath(InitialStateDirectory, fileName));
  // Every process learnt the format from rank 0: all of them agree or none.
  if (const std::string_view rounded = RoundedFormatName(read.format, read.mostDigits);
      !rounded.empty())
    roundedStateFiles_.push_back({PrefixedPath(InitialStateDirectory, fileName), rounded,
                                  MayBeUnchangedByRounding(grid, read.mostDigits, context.comm)});
}

int modelobject::ReadStateStack(const std::string &fileName, Stack &stack, bool keepWholeOnRoot) {
  const GridFileContext context = ReadingContextOf(*this);
  const StackReadResult read = tavro::ReadStack(context, fileName, stack, keepWholeOnRoot);
  NoteStateReadBack(*this, PrefixedPath(InitialStateDirectory, fileName));
  // An empty format name records nothing. Otherwise the path, the format name and whether rounding
  // may have left the stack's values unchanged are kept.
  if (const std::string_view rounded = RoundedFormatName(read.format, read.mostDigits);
      !rounded.empty())
    roundedStateFiles_.push_back({PrefixedPath(InitialStateDirectory, fileName), rounded,
                                  MayBeUnchangedByRounding(stack, read.mostDigits, context.comm)});
  // Returns the level count read, as ReadStack does.
  return read.levels;
}

} // namespace tavro
