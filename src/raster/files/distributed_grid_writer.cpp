// Every process writes its own cells of a grid or stack file.
#include "raster/files/distributed_grid_writer.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_statistics.h"
#include "raster/files/grid_row_cells.h"
#include "raster/files/owned_span_layout.h"
#include "raster/files/shared_output_file.h"
#include "raster/parallel/interrupts_deferred.h"
#include "raster/parallel/zone_reduction.h"

#include <mpi.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavro {
namespace {

// Cells formatted as one piece of text: enough that the pieces spread over
// the threads, few enough that each stays small.
constexpr std::int64_t kCellsPerPiece = 8192;

// The cells of this process's span, row by row: the value the gathered copy
// holds there (the own value in an owned cell, nodata elsewhere).
class SpanCells {
public:
  SpanCells(const GridFileContext &context, const CellSpan &span)
      : context_(context), span_(span) {}

  // Calls visit(row, firstColumn, lastColumn, ownerRow) for the piece of each
  // row between cells begin and end (end excluded); ownerRow holds the owner
  // ranks of the row, or is null when the process holds none there.
  template <class Visit> void Rows(std::int64_t begin, std::int64_t end, Visit visit) const {
    const int ncols = context_.geometry.ncols;
    const Grid *owners = context_.mpiRegions;
    for (std::int64_t cell = begin; cell < end;) {
      const int row = static_cast<int>(cell / ncols) + 1;
      const int first = static_cast<int>(cell % ncols) + 1;
      const int last = static_cast<int>(std::min<std::int64_t>(ncols, first + (end - cell) - 1));
      const ConstGridRow ownerRow =
          owners != nullptr && owners->HasRow(row) && owners->LastColumn() >= ncols
              ? (*owners)[row]
              : ConstGridRow{};
      visit(row, first, last, ownerRow);
      cell += last - first + 1;
    }
  }
  std::int64_t Begin() const { return span_.first; }
  std::int64_t End() const { return span_.first + span_.count; }
  bool Owns(ConstGridRow ownerRow, int column) const {
    return ownerRow != nullptr && ownerRow[column] == static_cast<double>(context_.rank);
  }
  // Columns first..last of a row narrowed to those an owned cell may lie in:
  // the owner grid's held columns when its outside cell is no owner of this
  // process's. Empty (last < first) when none can be owned.
  ColumnSpan OwnedWithin(int row, int first, int last) const {
    const Grid *owners = context_.mpiRegions;
    if (owners == nullptr || !owners->HasRow(row))
      return {first, first - 1};
    if (!owners->HoldsCellsOnly() || owners->OutsideValue() == static_cast<double>(context_.rank))
      return {first, last};
    const HeldColumns held = owners->Held(row);
    return {static_cast<int>(std::max<long>(first, held.first)),
            static_cast<int>(std::min<long>(last, held.last))};
  }

private:
  const GridFileContext &context_;
  CellSpan span_;
};

// Fatal on every process with the rank-0 entry, for a condition that every
// process finds alike (the arguments, the same on all).
[[noreturn]] void FailAlike(const GridFileContext &context, int code, const std::string &text) {
  if (context.rank == 0)
    ThrowFatal(context.log, code, text);
  throw code;
}

// The text of the span's cells, formatted in pieces on the OpenMP threads,
// in file order. formatRow must not throw. The pieces live for one file:
// kept for the run, they would hold the text of a whole raster.
template <class FormatRow>
std::vector<std::string> FormatPieces(const SpanCells &cells, FormatRow formatRow) {
  std::vector<std::string> texts;
  const std::int64_t count = cells.End() - cells.Begin();
  const std::int64_t pieces = (count + kCellsPerPiece - 1) / kCellsPerPiece;
  texts.resize(static_cast<std::size_t>(pieces));
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t p = 0; p < pieces; ++p) {
    const std::int64_t begin = cells.Begin() + p * kCellsPerPiece;
    const std::int64_t end = std::min(cells.End(), begin + kCellsPerPiece);
    std::string &text = texts[static_cast<std::size_t>(p)];
    text.clear();
    cells.Rows(begin, end, [&](int row, int first, int last, ConstGridRow ownerRow) {
      formatRow(text, row, first, last, ownerRow);
    });
  }
  return texts;
}

// Collective: writes header (rank 0) and each process's pieces after the
// texts of the spans before it in file order; rank 0 also cuts what an
// older, longer file leaves behind.
void WriteTextFile(const GridFileContext &context, const std::string &path,
                   const SharedFileMessages &messages, const std::string &header,
                   const OwnedSpanLayout &layout, const std::vector<std::string> &pieces) {
  long long own = 0;
  for (const std::string &piece : pieces)
    own += static_cast<long long>(piece.size());
  std::vector<long long> lengths(layout.spans.size());
  MPI_Allgather(&own, 1, MPI_LONG_LONG, lengths.data(), 1, MPI_LONG_LONG, context.comm.Handle());
  long long offset = static_cast<long long>(header.size());
  long long total = offset;
  for (const int rank : layout.fileOrder) {
    if (rank == context.rank)
      offset = total;
    total += lengths[static_cast<std::size_t>(rank)];
  }
  SharedOutputFile file(context.log, context.rank, path, messages, context.comm);
  if (context.rank == 0) {
    file.WriteAt(0, header.data(), static_cast<std::int64_t>(header.size()));
    file.KeepOnly(total);
  }
  for (const std::string &piece : pieces) {
    file.WriteAt(offset, piece.data(), static_cast<std::int64_t>(piece.size()));
    offset += static_cast<long long>(piece.size());
  }
  file.Finish();
}

SharedFileMessages GridMessages(const std::string &path, bool ascii) {
  return {Concat("error creating ", path, " for writing in ", ascii ? "text" : "binary", " mode."),
          Concat("write error ", path, " ! (", SharedOutputFile::WriteErrorCode, ")"),
          Concat("error closing ", path)};
}

void WriteAsciiGrid(const GridFileContext &context, const std::string &path, const Grid &grid,
                    bool keepRanges, const OwnedSpanLayout &layout) {
  const RasterGeometry &g = context.geometry;
  const SpanCells cells(context, layout.Own());
  const std::vector<std::string> pieces = FormatPieces(
      cells, [&](std::string &text, int row, int first, int last, ConstGridRow ownerRow) {
        const ConstGridRow values = grid.HasRow(row) ? grid[row] : ConstGridRow{};
        const ColumnSpan range = keepRanges ? RangeOf(context, row) : ColumnSpan{};
        for (int c = first; c <= last; ++c) {
          if (c > 1)
            text += '\t';
          const bool kept =
              cells.Owns(ownerRow, c) && values != nullptr && (!keepRanges || range.Keeps(c));
          AppendCellValue(text, kept ? values[c] : g.nodata);
          if (c == g.ncols)
            text += '\n';
        }
      });
  WriteTextFile(context, path, GridMessages(path, true), FormatAsciiGridHeader(g), layout, pieces);
}

// The columns first..last of a row in which ConvertBand may keep a cell:
// none without owners or values, else those within the kept range (when
// ranges are kept) that an owned cell may lie in.
ColumnSpan KeptWithin(const SpanCells &cells, int row, int first, int last, bool anyKept,
                      bool keepRanges, const ColumnSpan &range) {
  if (!anyKept || (keepRanges && !range.hasRange))
    return {first, first - 1};
  if (keepRanges) {
    first = std::max(first, range.first);
    last = std::min(last, range.last);
  }
  return cells.OwnedWithin(row, first, last);
}

// Converts the cells begin..end (end excluded) of the span for the file into
// out, the threads each taking one stretch, and adds the cells the header
// counts to statistics. The sums are exact, so the stretches and bands merge
// in whatever order they come.
template <class Value>
void ConvertBand(const GridFileContext &context, const Grid &grid, bool keepRanges,
                 const SpanCells &cells, std::int64_t begin, std::int64_t end, Value *out,
                 GridStatistics &statistics) {
  const RasterGeometry &g = context.geometry;
  const std::int64_t count = end - begin;
#pragma omp parallel
  {
    const int threads = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const std::int64_t from = begin + count * t / threads;
    const std::int64_t to = begin + count * (t + 1) / threads;
    GridStatistics stretch;
    stretch.Reset(g.nodata);
    cells.Rows(from, to, [&](int row, int first, int last, ConstGridRow ownerRow) {
      const ConstGridRow values = grid.HasRow(row) ? grid[row] : ConstGridRow{};
      const ColumnSpan range = RangeOf(context, row);
      const ConstGridRow weights = WeightRow(context, row, range);
      Value *cell = out + ((static_cast<std::int64_t>(row) - 1) * g.ncols + first - 1 - begin);
      // Only the columns where a cell may be kept are tested one by one; the
      // others are nodata, which the statistics do not count.
      const ColumnSpan tested = KeptWithin(
          cells, row, first, last, ownerRow != nullptr && values != nullptr, keepRanges, range);
      const auto missing = static_cast<Value>(g.nodata);
      cell = std::fill_n(cell, tested.last < tested.first ? last - first + 1 : tested.first - first,
                         missing);
      for (int c = tested.first; c <= tested.last; ++c) {
        const bool kept =
            cells.Owns(ownerRow, c) && values != nullptr && (!keepRanges || range.Keeps(c));
        const double value = kept ? values[c] : g.nodata;
        *cell++ = static_cast<Value>(value);
        // The one-process writer counts the same cells with the same weights.
        if (range.Counts(c))
          stretch.Add(value, weights != nullptr ? weights[c] : 1.0);
      }
      if (tested.last >= tested.first)
        std::fill_n(cell, last - tested.last, missing);
    });
#pragma omp critical(tavro_binary_grid_statistics)
    statistics += stretch;
  }
}

// Converts and writes the span's cells a band at a time, at their offsets
// after a header of headerBytes; returns the statistics of the cells the
// header counts. The band's buffer lives for this file only.
template <class Value>
GridStatistics WriteSpanInBands(const GridFileContext &context, const Grid &grid, bool keepRanges,
                                const SpanCells &cells, SharedOutputFile &file,
                                std::int64_t headerBytes, std::int64_t cellsPerBand) {
  GridStatistics statistics;
  statistics.Reset(context.geometry.nodata);
  const std::int64_t count = cells.End() - cells.Begin();
  const std::int64_t band = std::max<std::int64_t>(1, std::min(count, cellsPerBand));
  std::vector<Value> buffer(static_cast<std::size_t>(count > 0 ? band : 0));
  for (std::int64_t begin = cells.Begin(); begin < cells.End(); begin += band) {
    const std::int64_t end = std::min(cells.End(), begin + band);
    ConvertBand(context, grid, keepRanges, cells, begin, end, buffer.data(), statistics);
    file.WriteAt(headerBytes + begin * static_cast<std::int64_t>(sizeof(Value)), buffer.data(),
                 (end - begin) * static_cast<std::int64_t>(sizeof(Value)));
  }
  return statistics;
}

// Collective: the statistics reach every process with the failures' agreement.
template <class Value>
GridStatistics WriteBinaryGrid(const GridFileContext &context, const std::string &path,
                               const Grid &grid, bool keepRanges, const OwnedSpanLayout &layout,
                               std::int64_t cellsPerBand) {
  const RasterGeometry &g = context.geometry;
  constexpr bool doubles = sizeof(Value) == sizeof(double);
  const SpanCells cells(context, layout.Own());
  const std::int64_t headerBytes = doubles ? DoubleHeaderBytes : FloatHeaderBytes;
  SharedOutputFile file(context.log, context.rank, path, GridMessages(path, false), context.comm);
  GridStatistics statistics =
      WriteSpanInBands<Value>(context, grid, keepRanges, cells, file, headerBytes, cellsPerBand);
  // One reduction gives every process the statistics of all cells.
  MPIAllReduceGridStatistics(statistics, context.comm);
  if (context.rank == 0) {
    GridFileHeader header = GridFileHeader::FromGeometry(g);
    StoreStatistics(statistics.Get(), header);
    if constexpr (doubles) {
      const auto bytes = EncodeDoubleHeader(header);
      file.WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    } else {
      const auto bytes = EncodeFloatHeader(header);
      file.WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    file.KeepOnly(headerBytes + static_cast<std::int64_t>(g.ncols) * g.nrows * sizeof(Value));
  }
  file.Finish();
  return statistics;
}

void WriteAsciiStackCells(const GridFileContext &context, const std::string &path,
                          const Stack &stack, int levels, const OwnedSpanLayout &layout) {
  const RasterGeometry &g = context.geometry;
  const SpanCells cells(context, layout.Own());
  const std::vector<std::string> pieces = FormatPieces(
      cells, [&](std::string &text, int row, int first, int last, ConstGridRow ownerRow) {
        const bool held = stack.HasRow(row);
        for (int c = first; c <= last; ++c) {
          const bool own = held && cells.Owns(ownerRow, c);
          for (int k = 0; k <= levels; ++k) {
            AppendCellValue(text, own ? stack[row][c][k] : g.nodata);
            text += '\n';
          }
        }
      });
  WriteTextFile(context, path,
                {Concat("error opening ", path),
                 Concat("write error ", path, " ! (", SharedOutputFile::WriteErrorCode, ")"),
                 Concat("error closing ", path)},
                FormatAsciiStackHeader(g, levels), layout, pieces);
}

// ready: this process holds the data of its strip rows. Otherwise every
// process falls back on the gather and the one-process writer, which report
// what is missing as they always have.
OwnedSpanLayout LayoutOf(const GridFileContext &context, bool ready) {
  return ShareOwnedSpanLayout(context.mpiRegions, context.firstRow, context.lastRow,
                              context.geometry.ncols, context.geometry.nrows, context.rank,
                              context.processCount, ready, context.comm);
}

template <class Raster> bool HoldsStrip(const GridFileContext &context, const Raster &raster) {
  if (!raster.Allocated() || raster.LastColumn() < context.geometry.ncols)
    return false;
  for (int r = context.firstRow; r <= context.lastRow; ++r)
    if (!raster.HasRow(r))
      return false;
  return true;
}

} // namespace

bool WriteDistributedGrid(const GridFileContext &context, const std::string &fileName,
                          const Grid &grid, bool keepRanges, bool writeAscii, bool writeDouble,
                          std::int64_t cellsPerBand) {
  const std::string path = PrefixedPath(context.outputDirectory, fileName);
  if (path.size() > MaxPathLength)
    FailAlike(context, SharedOutputFile::CreateErrorCode,
              Concat("error creating ", path, " for writing in ", writeAscii ? "text" : "binary",
                     " mode. (the name is longer than ", MaxPathLength, " characters)"));
  const OwnedSpanLayout layout = LayoutOf(context, HoldsStrip(context, grid));
  if (!layout.usable)
    return false;
  const InterruptsDeferred deferred;
  if (writeAscii) {
    WriteAsciiGrid(context, path, grid, keepRanges, layout);
    return true;
  }
  const GridStatistics statistics =
      writeDouble ? WriteBinaryGrid<double>(context, path, grid, keepRanges, layout, cellsPerBand)
                  : WriteBinaryGrid<float>(context, path, grid, keepRanges, layout, cellsPerBand);
  if (context.statistics != nullptr)
    *context.statistics = statistics;
  return true;
}

bool WriteDistributedAsciiStack(const GridFileContext &context, const std::string &fileName,
                                const Stack &stack, int levels) {
  const std::string path = PrefixedPath(context.outputDirectory, fileName);
  if (path.size() > MaxPathLength)
    FailAlike(
        context, SharedOutputFile::CreateErrorCode,
        Concat("error opening ", path, ": the name is longer than ", MaxPathLength, " characters"));
  const OwnedSpanLayout layout =
      LayoutOf(context, levels >= 0 && HoldsStrip(context, stack) && stack.LastLevel() >= levels);
  if (!layout.usable)
    return false;
  const InterruptsDeferred deferred;
  WriteAsciiStackCells(context, path, stack, levels, layout);
  return true;
}

} // namespace tavro
