// Writing of ASCII and binary grid files.
#include "raster/files/grid_writer.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/output_file_opening.h"
#include "kernel/system_reason.h"
#include "raster/files/grid_file_on_fifo.h"
#include "raster/files/grid_row_cells.h"
#include "raster/files/text_rows.h"
#include "raster/parallel/interrupts_deferred.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace tavro {

namespace {

// Shared by every failed write and by the column check.
constexpr int WriteErrorCode = 18;

// errno still holds the failed write's reason where this is called.
[[noreturn]] void WriteError(DiagnosticsLog &log, const std::string &path) {
  ThrowFatal(log, WriteErrorCode,
             WithSystemReason(Concat("write error ", path, " ! (", WriteErrorCode, ")"), errno));
}

} // namespace

// Rows the grid does not hold are skipped. A row without a range keeps no cell (Keeps is false for
// every column), so the whole row becomes nodata.
void MaskToRanges(const GridFileContext &context, Grid &grid) {
  const RasterGeometry &g = context.geometry;
  for (int r = 1; r <= g.nrows; ++r) {
    if (!grid.HasRow(r))
      continue;
    auto row = grid[r];
    const ColumnSpan span = RangeOf(context, r);
    for (int c = 1; c <= g.ncols; ++c)
      if (!span.Keeps(c))
        row[c] = g.nodata;
  }
}

namespace {

// A row without a range counts all ncols cells at weight 1; a row with one counts only
// first..last, each at its weight from WeightRow, or 1 when there is none.
void AddRowStatistics(const GridFileContext &context, const Grid &grid, int r,
                      GridStatistics &statistics) {
  const RasterGeometry &g = context.geometry;
  const auto row = grid[r];
  const ColumnSpan span = RangeOf(context, r);
  if (!span.hasRange) {
    for (int c = 1; c <= g.ncols; ++c)
      statistics.Add(row[c], 1.0);
    return;
  }
  const ConstGridRow weightRow = WeightRow(context, r, span);
  for (int c = span.first; c <= span.last; ++c)
    statistics.Add(row[c], weightRow != nullptr ? weightRow[c] : 1.0);
}

// A grid narrower than the raster would be read beyond its rows.
void CheckColumns(const GridFileContext &context, const std::string &fileName, const Grid &grid) {
  if (grid.Allocated() && grid.LastColumn() < context.geometry.ncols)
    ThrowFatal(context.log, WriteErrorCode,
               Concat("cannot write ", PrefixedPath(context.outputDirectory, fileName),
                      ": the grid has ", grid.LastColumn(), " columns, the raster ",
                      context.geometry.ncols));
}

// The column check runs before GridFileRows is built, so a too-narrow grid fails before any file
// is created; every row 1..nrows then goes in one Append.
GridFileHeader WriteFile(const GridFileContext &context, const std::string &fileName,
                         const Grid &grid, bool writeAscii, bool writeDouble) {
  CheckColumns(context, fileName, grid);
  GridFileRows file(context, fileName, writeAscii, writeDouble);
  file.Append(grid, 1, context.geometry.nrows);
  return file.Finish();
}

} // namespace

// The checks run in order (name length, FIFO, open), and each fails with code 26 before any byte
// is written.
GridFileRows::GridFileRows(const GridFileContext &context, const std::string &fileName,
                           bool writeAscii, bool writeDouble)
    : context_(context), path_(PrefixedPath(context.outputDirectory, fileName)), ascii_(writeAscii),
      doubles_(writeDouble), header_(GridFileHeader::FromGeometry(context.geometry)) {
  const char *mode = writeAscii ? "text" : "binary";
  if (path_.size() > MaxPathLength)
    ThrowFatal(context_.log, 26,
               Concat("error creating ", path_, " for writing in ", mode,
                      " mode. (the name is longer than ", MaxPathLength, " characters)"));
  const std::string failure = Concat("error creating ", path_, " for writing in ", mode, " mode.");
  if (IsFifo(path_))
    ThrowFatal(context_.log, 26, FifoGridText(failure));
  file_.reset(OpenOutputFile(context_.log, path_, writeAscii ? "w" : "wb"));
  if (!file_)
    ThrowFatal(context_.log, 26, WithSystemReason(failure, errno));
  // A 1 MiB fully buffered stream, so rows are handed to the system in large blocks.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  // An ASCII file leaves the statistics of the last binary one as they are.
  statistics_ = context.statistics != nullptr ? context.statistics : &local_;
  if (!ascii_)
    statistics_->Reset(context.geometry.nodata);
  // The binary header is written now with the geometry only; Finish later seeks back and
  // overwrites its statistics part.
  if (ascii_)
    WriteBytes(FormatAsciiGridHeader(context.geometry));
  else if (doubles_)
    WriteBytes(EncodeDoubleHeader(header_));
  else
    WriteBytes(EncodeFloatHeader(header_));
}

GridFileRows::~GridFileRows() = default;

void GridFileRows::FileCloser::operator()(std::FILE *file) const { std::fclose(file); }

template <class Bytes> void GridFileRows::WriteBytes(const Bytes &bytes) {
  // A short write is fatal (18), with errno giving the reason.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    WriteError(context_.log, path_);
}

void GridFileRows::Append(const Grid &grid, long first, long last) {
  if (ascii_)
    AppendAscii(grid, first, last);
  else if (doubles_)
    AppendBinary<double>(grid, first, last);
  else
    AppendBinary<float>(grid, first, last);
}

void GridFileRows::AppendAscii(const Grid &grid, long first, long last) {
  const RasterGeometry &g = context_.geometry;
  // WriteTextRows gets a callback that builds each row's text: cells separated by tabs, ended by a
  // newline, and nodata for a row the grid lacks. ASCII rows add nothing to the statistics.
  const bool written = WriteTextRows(file_.get(), first, last, [&](long r, std::string &text) {
    const bool held = grid.HasRow(r);
    for (int c = 1; c <= g.ncols; ++c) {
      if (c > 1)
        text += '\t';
      AppendCellValue(text, held ? grid[r][c] : g.nodata);
    }
    text += '\n';
  });
  if (!written)
    WriteError(context_.log, path_);
}

template <class Value> void GridFileRows::AppendBinary(const Grid &grid, long first, long last) {
  const RasterGeometry &g = context_.geometry;
  const auto ncols = static_cast<std::size_t>(g.ncols);
  // One row buffer, reused for every row.
  std::vector<Value> row(ncols);
  Value *cells = row.data();
  for (long r = first; r <= last; ++r) {
    if (grid.HasRow(r)) {
      // Statistics come only from held rows; an absent row is written as nodata and is not
      // counted.
      AddRowStatistics(context_, grid, static_cast<int>(r), *statistics_);
      for (std::size_t c = 1; c <= ncols; ++c)
        cells[c - 1] = static_cast<Value>(grid[r][static_cast<long>(c)]);
    } else {
      std::fill(cells, cells + ncols, static_cast<Value>(g.nodata));
    }
    if (std::fwrite(cells, sizeof(Value), ncols, file_.get()) != ncols)
      WriteError(context_.log, path_);
  }
}

// Call this once, after the last Append. It closes the file, so the object writes nothing more
// after it.
GridFileHeader GridFileRows::Finish() {
  if (!ascii_) {
    StoreStatistics(statistics_->Get(), header_);
    const auto offset = doubles_ ? StatisticsOffsetDouble : StatisticsOffsetFloat;
    // The seek lands on the statistics offset of the header written in the constructor; those
    // bytes are overwritten, and the rows after them stay as they are.
    if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0)
      WriteError(context_.log, path_);
    if (doubles_)
      WriteBytes(EncodeDoubleStatistics(header_));
    else
      WriteBytes(EncodeFloatStatistics(header_));
  }
  // release() hands the stream to fclose, so the FileCloser deleter does not close it a second
  // time. Without Finish, as when an exception is thrown, the destructor closes it.
  if (std::fclose(file_.release()) != 0)
    ThrowFatal(context_.log, 27, WithSystemReason(Concat("error closing ", path_), errno));
  return header_;
}

GridFileHeader WriteGrid(const GridFileContext &context, const std::string &fileName,
                         const Grid &grid, bool writeAscii, bool writeDouble) {
  // The deferral lasts for the whole call, from creating the file to closing it.
  const InterruptsDeferred deferred;
  return WriteFile(context, fileName, grid, writeAscii, writeDouble);
}

GridFileHeader WriteStripGrid(const GridFileContext &context, const std::string &fileName,
                              Grid &grid, bool writeAscii, bool writeDouble) {
  const InterruptsDeferred deferred;
  // After masking, a row without range holds nodata only and adds nothing to
  // the statistics, so both writers share the statistics rule.
  CheckColumns(context, fileName, grid);
  MaskToRanges(context, grid);
  return WriteFile(context, fileName, grid, writeAscii, writeDouble);
}

} // namespace tavro
