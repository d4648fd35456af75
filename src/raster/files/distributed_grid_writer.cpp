// Every process writes its own cells of a grid or stack file.
#include "raster/files/distributed_grid_writer.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_statistics.h"
#include "raster/files/grid_row_cells.h"
#include "raster/files/owned_span_layout.h"
#include "raster/files/shared_output_file.h"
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
// in file order. formatRow must not throw. The pieces keep their memory for
// the next file: fresh buffers of a raster's size cost more in page faults
// than their cells cost to format.
template <class FormatRow>
const std::vector<std::string> &FormatPieces(const SpanCells &cells, FormatRow formatRow) {
  static thread_local std::vector<std::string> kept;
  // The calling thread's pieces, shared with the threads of the region
  // (inside it, kept would name each thread's own).
  std::vector<std::string> &texts = kept;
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
  const auto &pieces = FormatPieces(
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

// The cells of the span converted for the file, and the header statistics
// of the cells it counts. One part per thread keeps its memory from one file
// to the next (see FormatPieces).
template <class Value> struct BinaryPart {
  std::vector<Value> cells;
  GridStatistics statistics;

  // The calling thread's part. The cells are sized anew for each file and
  // keep their memory, so that a file of the same size as the last one costs
  // no fill of its buffer.
  static BinaryPart &Reused() {
    static thread_local BinaryPart part;
    return part;
  }
};

// Each thread converts one stretch of the span and counts its cells in
// statistics of its own; the sums are exact, so the stretches merge in
// whatever order the threads finish.
template <class Value>
const BinaryPart<Value> &ConvertSpan(const GridFileContext &context, const Grid &grid,
                                     bool keepRanges, const SpanCells &cells) {
  const RasterGeometry &g = context.geometry;
  BinaryPart<Value> &part = BinaryPart<Value>::Reused();
  const std::int64_t count = cells.End() - cells.Begin();
  part.cells.resize(static_cast<std::size_t>(count));
  part.statistics.Reset(g.nodata);
  Value *out = part.cells.data();
#pragma omp parallel
  {
    const int threads = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const std::int64_t begin = cells.Begin() + count * t / threads;
    const std::int64_t end = cells.Begin() + count * (t + 1) / threads;
    GridStatistics stretch;
    stretch.Reset(g.nodata);
    cells.Rows(begin, end, [&](int row, int first, int last, ConstGridRow ownerRow) {
      const ConstGridRow values = grid.HasRow(row) ? grid[row] : ConstGridRow{};
      const ColumnSpan range = RangeOf(context, row);
      const ConstGridRow weights = WeightRow(context, row, range);
      Value *cell =
          out + ((static_cast<std::int64_t>(row) - 1) * g.ncols + first - 1 - cells.Begin());
      for (int c = first; c <= last; ++c) {
        const bool kept =
            cells.Owns(ownerRow, c) && values != nullptr && (!keepRanges || range.Keeps(c));
        const double value = kept ? values[c] : g.nodata;
        *cell++ = static_cast<Value>(value);
        // The one-process writer counts the same cells with the same weights.
        if (range.Counts(c))
          stretch.Add(value, weights != nullptr ? weights[c] : 1.0);
      }
    });
#pragma omp critical(tavro_binary_grid_statistics)
    part.statistics += stretch;
  }
  return part;
}

// Collective: the statistics reach every process with the failures' agreement.
template <class Value>
GridStatistics WriteBinaryGrid(const GridFileContext &context, const std::string &path,
                               const Grid &grid, bool keepRanges, const OwnedSpanLayout &layout) {
  const RasterGeometry &g = context.geometry;
  constexpr bool doubles = sizeof(Value) == sizeof(double);
  const SpanCells cells(context, layout.Own());
  const BinaryPart<Value> &part = ConvertSpan<Value>(context, grid, keepRanges, cells);
  const std::int64_t headerBytes = doubles ? DoubleHeaderBytes : FloatHeaderBytes;
  SharedOutputFile file(context.log, context.rank, path, GridMessages(path, false), context.comm);
  file.WriteAt(headerBytes + cells.Begin() * static_cast<std::int64_t>(sizeof(Value)),
               part.cells.data(), static_cast<std::int64_t>(part.cells.size() * sizeof(Value)));
  // One reduction gives every process the statistics of all cells, while
  // the cells are on their way to the file.
  GridStatistics statistics = part.statistics;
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
  const auto &pieces = FormatPieces(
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
                          const Grid &grid, bool keepRanges, bool writeAscii, bool writeDouble) {
  const std::string path = PrefixedPath(context.outputDirectory, fileName);
  if (path.size() > MaxPathLength)
    FailAlike(context, SharedOutputFile::CreateErrorCode,
              Concat("error creating ", path, " for writing in ", writeAscii ? "text" : "binary",
                     " mode. (the name is longer than ", MaxPathLength, " characters)"));
  const OwnedSpanLayout layout = LayoutOf(context, HoldsStrip(context, grid));
  if (!layout.usable)
    return false;
  InterruptPause pause(InterruptPause::After::ProgramHandler, context.interruptHandler);
  if (writeAscii) {
    WriteAsciiGrid(context, path, grid, keepRanges, layout);
    return true;
  }
  const GridStatistics statistics =
      writeDouble ? WriteBinaryGrid<double>(context, path, grid, keepRanges, layout)
                  : WriteBinaryGrid<float>(context, path, grid, keepRanges, layout);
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
  InterruptPause pause(InterruptPause::After::ProgramHandler, context.interruptHandler);
  WriteAsciiStackCells(context, path, stack, levels, layout);
  return true;
}

} // namespace tavro
