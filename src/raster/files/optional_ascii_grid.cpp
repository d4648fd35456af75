// Reading of an optional ASCII grid; see optional_ascii_grid.h.
#include "raster/files/optional_ascii_grid.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "raster/files/ascii_grid_cells.h"
#include "raster/files/ascii_token_reader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {
namespace {

// Closes the stream on every return, early ones included.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

OptionalAsciiGrid Unusable(std::string reason) {
  OptionalAsciiGrid result;
  result.status = OptionalAsciiGrid::Status::Unusable;
  result.reason = std::move(reason);
  return result;
}

// The first header item whose value differs from the model's, as
// "<item> <file value> instead of <model value>"; empty when all are equal.
std::string HeaderDifference(const std::array<double, 6> &values, const RasterGeometry &model) {
  const std::array<const char *, 6> items{"ncols",     "nrows",    "xllcorner",
                                          "yllcorner", "cellsize", "nodata_value"};
  const std::array<double, 6> expected{static_cast<double>(model.ncols),
                                       static_cast<double>(model.nrows),
                                       model.xllcorner,
                                       model.yllcorner,
                                       model.cellsize,
                                       model.nodata};
  // The test !(a == b) counts a NaN on either side as a difference. The comparison is exact, so a
  // cellsize of 25.000001 against 25 makes the file unusable.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!(values[i] == expected[i]))
      return Concat(items[i], " ", FormatHeaderNumber(values[i]), " instead of ",
                    FormatHeaderNumber(expected[i]));
  return {};
}

} // namespace

OptionalAsciiGrid ReadOptionalAsciiGrid(const std::string &path, const RasterGeometry &model,
                                        DiagnosticsLog &log) {
  // Opening a FIFO to read waits until some program writes it: a file the
  // run can do without must not hold it up, silent and deaf to SIGTERM.
  if (IsFifo(path))
    return Unusable("it is a FIFO (a named pipe), which would hold the run until a program writes "
                    "it; the file is read only as a regular file");
  // errno is cleared so the ENOENT test reads this fopen's reason. A missing file returns the
  // default result, status Missing.
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (errno == ENOENT)
      return {};
    return Unusable("it cannot be opened");
  }
  // A file shorter than four bytes fails this test too. rewind then lets the token reader start at
  // the first keyword.
  std::array<char, 4> start{};
  if (std::fread(start.data(), 1, start.size(), file.get()) != start.size() ||
      std::string_view(start.data(), start.size()) != "ncol")
    return Unusable("it is not an ASCII grid");
  std::rewind(file.get());

  AsciiTokenReader tokens(file.get());
  std::array<double, 6> header{};
  AsciiPlacementKeys keys;
  // Each of the six items must be a token followed by a number; the keyword's text is not checked
  // here, but the x and y keywords (items 2 and 3) are kept for PlaceByLowerLeftCorner.
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto keyword = tokens.Next();
    const auto number = keyword ? tokens.NextNumber() : std::nullopt;
    if (!number)
      return Unusable("its header is not six keywords with a number each");
    header[i] = *number;
    if (i == 2)
      keys.x = *keyword;
    if (i == 3)
      keys.y = *keyword;
  }
  // Placed by the centre of its lower-left cell: compared by its corner.
  if (const std::string note = PlaceByLowerLeftCorner(header[2], header[3], header[4], keys, path);
      !note.empty())
    log.EntryOnce(Concat("WARNING: ", note, DiagnosticsLog::EndToken));
  if (std::string difference = HeaderDifference(header, model); !difference.empty())
    return Unusable("its header differs from the zone grid's: " + difference);

  OptionalAsciiGrid result;
  // The grid holds rows 1..nrows. Slot 0 of rows stays null, so row r sits at index r.
  result.grid = Grid(1, model.nrows, model.ncols, model.nrows, log);
  std::vector<double *> rows(static_cast<std::size_t>(model.nrows) + 1, nullptr);
  for (int r = 1; r <= model.nrows; ++r)
    rows[static_cast<std::size_t>(r)] = result.grid.RasterRow(r);
  // The cell count is taken in 64 bits, so nrows * ncols cannot overflow int.
  const CellTarget target{rows.data(), model.ncols,
                          static_cast<std::int64_t>(model.nrows) * model.ncols};
  if (const auto unread = ReadAsciiGridCells(file.get(), tokens.Pending(), target))
    return Unusable(Concat("the cell in row ", *unread / model.ncols + 1, ", column ",
                           *unread % model.ncols + 1, " is missing or not a number"));
  result.status = OptionalAsciiGrid::Status::Read;
  return result;
}

} // namespace tavro
