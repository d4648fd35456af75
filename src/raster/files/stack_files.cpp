// Reading and writing of ASCII and binary stack files.
#include "raster/files/stack_files.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/output_file_opening.h"
#include "kernel/searched_folder.h"
#include "kernel/system_reason.h"
#include "raster/files/ascii_token_reader.h"
#include "raster/files/few_digit_values.h"
#include "raster/files/finite_input_check.h"
#include "raster/files/grid_file_on_fifo.h"
#include "raster/files/grid_file_size.h"
#include "raster/files/mpi_file_chunks.h"
#include "raster/files/owned_span_layout.h"
#include "raster/files/shared_output_file.h"
#include "raster/files/stack_write_cells.h"
#include "raster/files/text_rows.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/interrupts_deferred.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace tavro {

namespace {

// Shared by the ASCII and binary write paths and by CheckStackWriteArguments.
constexpr int WriteErrorCode = 18;

// Closes without checking the result; explicit closes release the pointer first so that an fclose
// failure can be reported.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// The codes of GridFileFormat, which a stack file takes but for GIF.
enum class StackFormat : int { BinaryFloat = 0, Ascii = 1, BinaryDouble = 2 };

// Rank 0's state while it opens the file; Broadcast later sends only the format, levels and header
// to the others.
struct RootStackFile {
  FilePointer file;
  std::unique_ptr<AsciiTokenReader> tokens;
  StackFormat format = StackFormat::Ascii;
  GridFileHeader header;
  int levels = 0;
  int mostDigits = 0; // ASCII: the most significant digits a value is written with
};

// errno still holds the failed write's reason where this is called.
[[noreturn]] void WriteError(DiagnosticsLog &log, const std::string &path) {
  ThrowFatal(log, WriteErrorCode,
             WithSystemReason(Concat("write error ", path, " ! (", WriteErrorCode, ")"), errno));
}

// Each cell holds levels 0..levels, so for example ncols 100 and levels 4 give 500 values per row.
std::int64_t ValuesPerRow(const RasterGeometry &g, int levels) {
  return static_cast<std::int64_t>(g.ncols) * (levels + 1);
}

// Values of columns 1..ncols of a stack row: they follow level 0..L of column 0.
double *RowValues(Stack &stack, int row) { return stack.RowData(row) + stack.LastLevel() + 1; }

// Each header value comes after a keyword token; a missing keyword or number is fatal 22 and names
// the value by its 1-based position.
GridFileHeader ReadAsciiStackHeader(DiagnosticsLog &log, AsciiTokenReader &tokens,
                                    const std::string &path) {
  std::array<double, GridFileHeader::ValueCount> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto keyword = tokens.Next(); // words are not compared
    const auto number = keyword ? tokens.NextNumber() : std::nullopt;
    if (!number)
      ThrowFatal(log, 22, Concat("error reading ascii value #", i + 1, " from ", path));
    values[i] = *number;
  }
  return GridFileHeader::FromValues(values);
}

// Rank 0: open, recognise, read and check the header.
void OpenAndCheckStack(const GridFileContext &context, const std::string &path,
                       RootStackFile &root) {
  DiagnosticsLog &log = context.log;
  root.file.reset(std::fopen(path.c_str(), "rb"));
  if (!root.file) {
    const int reason = errno;
    ThrowFatal(log, 21,
               WithSystemReason(Concat("error opening ", path), reason) +
                   SearchedFolderNote(path, reason, context.inputDirectory));
  }
  log.Entry(Concat("reading ", path, " for ", context.moduleName, "...[end-entry]"));

  // A file shorter than RecognitionBytes yields fewer bytes; only the got bytes are given to
  // recognition.
  std::array<std::byte, RecognitionBytes> start;
  const std::size_t got = std::fread(start.data(), 1, start.size(), root.file.get());
  const std::span<const std::byte> bytes(start.data(), got);
  switch (RecognizeStackFormat(bytes)) {
  case StackRecognition::Ascii:
    root.format = StackFormat::Ascii;
    // The token reader starts from byte 0, so it reads the header's keywords and numbers itself.
    std::rewind(root.file.get());
    root.tokens = std::make_unique<AsciiTokenReader>(root.file.get());
    root.header = ReadAsciiStackHeader(log, *root.tokens, path);
    break;
  case StackRecognition::BinaryDouble:
    root.format = StackFormat::BinaryDouble;
    root.header = DecodeDoubleHeader(std::span<const std::byte, DoubleHeaderBytes>(start));
    break;
  case StackRecognition::BinaryFloat:
    root.format = StackFormat::BinaryFloat;
    root.header = DecodeFloatHeader(
        std::span<const std::byte, FloatHeaderBytes>(start.data(), FloatHeaderBytes));
    break;
  case StackRecognition::ShortHeader:
    ThrowFatal(log, 22, Concat("error reading from ", path));
  case StackRecognition::Unknown:
    ThrowFatal(
        log, 22,
        Concat("could not recognise file format (ascii, double or double) for stack ", path));
  }
  // A binary body starts right after its header, where the fread calls in ReadStackOnRoot
  // continue.
  if (root.format != StackFormat::Ascii) {
    const long dataStart = static_cast<long>(
        root.format == StackFormat::BinaryDouble ? DoubleHeaderBytes : FloatHeaderBytes);
    if (std::fseek(root.file.get(), dataStart, SEEK_SET) != 0)
      ThrowFatal(log, 22, Concat("error reading from ", path));
  }

  // On a geometry mismatch the file is closed before fatal 24; a close failure is reported as 23
  // instead.
  if (!StackHeaderFits(root.header, context.geometry)) {
    const std::string text = GeometryMismatchText(path, context.moduleName, context.zoneGridName,
                                                  context.geometry, root.header, true);
    if (std::fclose(root.file.release()) != 0)
      ThrowFatal(log, 23, Concat("error closing stack ", path));
    ThrowFatal(log, 24, text);
  }
  const auto levels = StackLevels(root.header);
  if (!levels)
    ThrowFatal(log, 22,
               Concat("invalid number of levels ", root.header.deviation, " in stack ", path,
                      " (0 to ", MaxStackLevels, " expected)"));
  root.levels = *levels;
  // The cast relies on StackFormat sharing its codes with GridFileFormat.
  CheckHeaderFitsFile(log, path, static_cast<GridFileFormat>(static_cast<int>(root.format)),
                      root.header, root.levels, OpenFileBytes(root.file.get()));
}

// Rank 0: rows 1..nrows from the stream.
void ReadStackOnRoot(const GridFileContext &context, const std::string &path, RootStackFile &root,
                     Stack &stack) {
  DiagnosticsLog &log = context.log;
  const RasterGeometry &g = context.geometry;
  const int levels = root.levels;
  const auto perRow = static_cast<std::size_t>(ValuesPerRow(g, levels));
  const auto perCell = static_cast<std::size_t>(levels) + 1;
  // The float buffer is needed only to widen floats; the other formats leave it empty.
  std::vector<float> buffer(root.format == StackFormat::BinaryFloat ? perRow : 0);
  for (int r = 1; r <= g.nrows; ++r) {
    double *values = RowValues(stack, r);
    switch (root.format) {
    case StackFormat::Ascii:
      for (int c = 1; c <= g.ncols; ++c)
        for (int k = 0; k <= levels; ++k) {
          const auto token = root.tokens->Next();
          const auto value = token ? ParseGridNumber(*token) : std::nullopt;
          if (!value)
            ThrowFatal(log, 22,
                       Concat("error reading ascii stack ", path, "at row ", r, ", column ", c,
                              ", level ", k));
          // Records the most significant digits seen in any value, which ReadStack then returns.
          root.mostDigits = std::max(root.mostDigits, WrittenDigits(*token));
          *values++ = *value;
        }
      break;
    case StackFormat::BinaryDouble: {
      const std::size_t got = std::fread(values, sizeof(double), perRow, root.file.get());
      // The reported column is the first cell that was not read whole: with perCell 5 and got 12,
      // cells 1 and 2 are complete, so the column is 3.
      if (got != perRow)
        ThrowFatal(log, 22,
                   Concat("error reading double stack ", path, "at row ", r, ", column ",
                          got / perCell + 1));
      break;
    }
    case StackFormat::BinaryFloat: {
      const std::size_t got = std::fread(buffer.data(), sizeof(float), perRow, root.file.get());
      if (got != perRow)
        ThrowFatal(log, 22,
                   Concat("error reading float stack ", path, "at row ", r, ", column ",
                          got / perCell + 1));
      // Float values are widened into the double stack row.
      std::transform(buffer.begin(), buffer.end(), values,
                     [](float value) { return static_cast<double>(value); });
      break;
    }
    }
  }
  // The token reader works on the stream, so it is dropped before the stream is closed.
  root.tokens.reset();
  if (std::fclose(root.file.release()) != 0)
    ThrowFatal(log, 23, Concat("error closing stack ", path));
}

// Every process: its strip rows of a binary stack, opened read-only.
void ReadStackStripThroughMpiIo(const GridFileContext &context, const std::string &path,
                                StackFormat format, int levels, Stack &stack) {
  const RasterGeometry &g = context.geometry;
  const bool doubles = format == StackFormat::BinaryDouble;
  MPI_File file;
  // A collective, read-only open over context.comm.
  const int opened =
      MPI_File_open(context.comm.Handle(), path.c_str(), MPI_MODE_RDONLY, MPI_INFO_NULL, &file);
  // A failure on any process is fatal on all of them.
  ThrowFatalIfAny(context.log, context.rank, opened != MPI_SUCCESS, 21,
                  Concat("error opening ", path));
  const std::int64_t perRow = ValuesPerRow(g, levels);
  const MPI_Offset elementSize = doubles ? sizeof(double) : sizeof(float);
  std::vector<float> buffer(doubles ? 0 : static_cast<std::size_t>(perRow));
  int failedRow = 0;
  for (int r = context.firstRow; r <= context.lastRow && failedRow == 0; ++r) {
    // The byte offset of the value at column 1, level 0 of row r.
    const MPI_Offset offset = StackElementIndex(r, 1, 0, g.ncols, levels) * elementSize;
    double *values = RowValues(stack, r);
    const bool read = doubles ? ReadAllAt(file, offset, values, perRow, MPI_DOUBLE)
                              : ReadAllAt(file, offset, buffer.data(), perRow, MPI_FLOAT);
    if (!read) {
      // Reading stops at the first failing row; the later rows of the strip are not read.
      failedRow = r;
      break;
    }
    if (!doubles)
      std::transform(buffer.begin(), buffer.end(), values,
                     [](float value) { return static_cast<double>(value); });
  }
  // The file is closed before the failures are agreed, on every process.
  const bool closeFailed = MPI_File_close(&file) != MPI_SUCCESS;
  // The first failing row of all processes is the one named.
  int firstFailed = failedRow > 0 ? failedRow : g.nrows + 1;
  // Every process must join this reduction, including those that did not fail.
  MPI_Allreduce(MPI_IN_PLACE, &firstFailed, 1, MPI_INT, MPI_MIN, context.comm.Handle());
  ThrowFatalIfAny(context.log, context.rank, failedRow > 0, 22,
                  Concat("error reading ", doubles ? "double" : "float", " stack ", path, "at row ",
                         firstFailed));
  ThrowFatalIfAny(context.log, context.rank, closeFailed, 23, Concat("error closing stack ", path));
}

// Hands rank 0's path, format, levels and header to every process.
void Broadcast(const GridFileContext &context, std::string &path, RootStackFile &root) {
  // A zero-filled buffer one byte longer than MaxPathLength always ends in a terminator; ReadStack
  // has already refused longer paths.
  std::vector<char> pathBuffer(MaxPathLength + 1, '\0');
  path.copy(pathBuffer.data(), MaxPathLength);
  MPI_Bcast(pathBuffer.data(), static_cast<int>(pathBuffer.size()), MPI_CHAR, 0,
            context.comm.Handle());
  path = pathBuffer.data();
  std::array<int, 2> codes{static_cast<int>(root.format), root.levels};
  MPI_Bcast(codes.data(), 2, MPI_INT, 0, context.comm.Handle());
  root.format = static_cast<StackFormat>(codes[0]);
  root.levels = codes[1];
  auto values = root.header.Values();
  MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, 0, context.comm.Handle());
  root.header = GridFileHeader::FromValues(values);
}

// Cells of the strip rows that the decomposition gives to another process
// hold nodata in levels 1..levels after a scatter.
void BlankForeignCells(const GridFileContext &context, int levels, Stack &stack) {
  // Without an owner grid, no cell is blanked.
  const Grid *owners = context.mpiRegions;
  if (owners == nullptr)
    return;
  for (int r = context.firstRow; r <= context.lastRow; ++r) {
    if (!owners->HasRow(r) || !stack.HasRow(r))
      continue;
    for (int c = 1; c <= context.geometry.ncols; ++c)
      if ((*owners)[r][c] != context.rank)
        std::fill(stack[r][c] + 1, stack[r][c] + levels + 1, context.geometry.nodata);
  }
}

// Cells of one write: a span is written in pieces of at most this many
// cells, so that the buffer stays small when a process writes the whole raster.
constexpr std::int64_t kCellsPerWrite = std::int64_t{1} << 16;

// The spans cut into pieces of at most kCellsPerWrite cells, in file order.
std::vector<CellSpan> WritePieces(const std::vector<CellSpan> &spans) {
  // For example, a span with first 10 and count 150000 becomes pieces (10, 65536), (65546, 65536)
  // and (131082, 18928).
  std::vector<CellSpan> pieces;
  for (const CellSpan &span : spans)
    for (std::int64_t done = 0; done < span.count; done += kCellsPerWrite)
      pieces.push_back({span.first + done, std::min(kCellsPerWrite, span.count - done)});
  return pieces;
}

// The values of the cells of a span: a cell this process owns from the
// stack, every other cell (without owner) nodata in all levels.
template <class Value>
void WriteSpans(SharedOutputFile &file, const GridFileContext &context, const Stack &stack,
                int levels, const std::vector<CellSpan> &spans) {
  const RasterGeometry &g = context.geometry;
  const Grid *owners = context.mpiRegions;
  // A cell counts as owned only if the stack holds its row and, when an owner grid exists, that
  // grid holds the row and column and names this rank.
  const auto owned = [&](int r, int c) {
    if (!stack.HasRow(r))
      return false;
    if (owners == nullptr)
      return true;
    return owners->HasRow(r) && owners->LastColumn() >= c && (*owners)[r][c] == context.rank;
  };
  const std::int64_t perCell = levels + 1;
  const std::int64_t ncols = g.ncols;
  std::vector<Value> buffer;
  for (const CellSpan &span : WritePieces(spans)) {
    // The buffer holds count × (levels+1) values of one piece.
    buffer.resize(static_cast<std::size_t>(span.count * perCell));
    // The rows of the piece on the threads, each into its own part of the
    // buffer: the bytes are the same as cell by cell in file order.
    const std::int64_t end = span.first + span.count;
#pragma omp parallel for schedule(static)
    // row0 is zero-based. With ncols 100, first 250 and count 120, end is 370: row0 2 fills cells
    // 250..299 and row0 3 fills cells 300..369, each in its own part of the buffer, starting at
    // (from−first)×perCell.
    for (std::int64_t row0 = span.first / ncols; row0 <= (end - 1) / ncols; ++row0) {
      const std::int64_t from = std::max(span.first, row0 * ncols);
      const std::int64_t to = std::min(end, (row0 + 1) * ncols);
      const int r = static_cast<int>(row0) + 1;
      Value *out = buffer.data() + (from - span.first) * perCell;
      for (std::int64_t cell = from; cell < to; ++cell) {
        const int c = static_cast<int>(cell - row0 * ncols) + 1;
        const double *values = owned(r, c) ? stack[r][c] : nullptr;
        for (int k = 0; k <= levels; ++k)
          *out++ = static_cast<Value>(values != nullptr ? values[k] : g.nodata);
      }
    }
    // The piece's first cell is turned back into a 1-based row and column to find its file offset.
    const int firstRow = static_cast<int>(span.first / ncols) + 1;
    const int firstColumn = static_cast<int>(span.first % ncols) + 1;
    const std::int64_t offset =
        StackElementIndex(firstRow, firstColumn, 0, g.ncols, levels) * std::int64_t{sizeof(Value)};
    file.WriteAt(offset, buffer.data(), static_cast<std::int64_t>(buffer.size() * sizeof(Value)));
  }
}

// This process's cells of a binary stack file: from the processes' own
// strips when their cells follow each other in file order; otherwise rank 0
// works them out from its whole owner grid and hands them out.
std::vector<CellSpan> StackSpansOf(const GridFileContext &context) {
  const RasterGeometry &g = context.geometry;
  // Collective over context.comm, so every process calls it.
  const OwnedSpanLayout layout =
      ShareOwnedSpanLayout(context.mpiRegions, context.firstRow, context.lastRow, g.ncols, g.nrows,
                           context.rank, context.processCount, true, context.comm);
  // When the strips do not give one run of cells per process, rank 0 works out the spans from its
  // owner grid.
  if (!layout.usable)
    return DistributeStackWriteSpans(context.mpiRegions, g.ncols, g.nrows, context.rank,
                                     context.processCount, context.comm);
  // A process without cells writes nothing but still joins Finish.
  if (layout.Own().count == 0)
    return {};
  return {layout.Own()};
}

// Every process opens the file alone and writes its own cells (no collective
// open, set-size or close, each a wait for the slowest process); rank 0
// writes the header and cuts what an older, longer file leaves beyond the
// stack's size, and the failures are agreed at the end.
void WriteBinaryStack(const GridFileContext &context, const std::string &path, const Stack &stack,
                      int levels, bool writeDouble) {
  const RasterGeometry &g = context.geometry;
  const std::vector<CellSpan> spans = StackSpansOf(context);
  // Built on every process. The three messages match codes 26, 18 and 27.
  SharedOutputFile file(context.log, context.rank, path,
                        {Concat("error opening ", path),
                         Concat("write error ", path, " ! (", WriteErrorCode, ")"),
                         Concat("error closing ", path)},
                        context.comm);
  // Only rank 0 writes the header and sets the length.
  if (context.rank == 0) {
    GridFileHeader header = GridFileHeader::FromGeometry(g);
    header.deviation = levels;
    if (writeDouble) {
      const auto bytes = EncodeDoubleHeader(header);
      file.WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    } else {
      const auto bytes = EncodeFloatHeader(header);
      file.WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    const std::int64_t elementSize = writeDouble ? sizeof(double) : sizeof(float);
    // The index just past the last value (row nrows, column ncols, level levels+1), times the
    // element size, is the full length of the file.
    file.KeepOnly(StackElementIndex(g.nrows, g.ncols, levels + 1, g.ncols, levels) * elementSize);
  }
  if (writeDouble)
    WriteSpans<double>(file, context, stack, levels, spans);
  else
    WriteSpans<float>(file, context, stack, levels, spans);
  // Collective: every process reaches it even after a failure, because SharedOutputFile only
  // records failures until this point.
  file.Finish();
}

// Checks that the newly built stack got the columns, levels and every row it was asked for; a
// shortfall is reported as having no memory.
bool StackCovers(const Stack &stack, int firstRow, int lastRow, int ncols, int levels) {
  if (stack.LastColumn() < ncols || stack.LastLevel() < levels)
    return false;
  for (int r = firstRow; r <= lastRow; ++r)
    if (!stack.HasRow(r))
      return false;
  return true;
}

} // namespace

StackReadResult ReadStack(const GridFileContext &context, const std::string &fileName, Stack &stack,
                          bool keepWholeOnRoot) {
  const InterruptsDeferred deferred;
  DiagnosticsLog &log = context.log;
  const RasterGeometry &g = context.geometry;
  const bool root = context.rank == 0;

  std::string path = PrefixedPath(context.inputDirectory, fileName);
  // Checked before Broadcast, whose path buffer holds at most MaxPathLength characters.
  if (path.size() > MaxPathLength)
    ThrowFatal(
        log, 21,
        Concat("error opening ", path, ": the name is longer than ", MaxPathLength, " characters"));

  RootStackFile rootFile;
  // Only rank 0 opens the file; the other processes give 0, and a failure on rank 0 makes every
  // process throw.
  ThrowIfAnyFailed(log,
                   root ? CaptureExitCode([&] { OpenAndCheckStack(context, path, rootFile); }) : 0);
  Broadcast(context, path, rootFile);
  const int levels = rootFile.levels;
  // ASCII files are always read only by rank 0, from its stream.
  const bool wholeOnRoot = rootFile.format == StackFormat::Ascii || keepWholeOnRoot;
  // Rank 0 reading the whole file allocates rows 1..nrows; every other case allocates the
  // process's strip.
  const int heldFirst = root && wholeOnRoot ? 1 : context.firstRow;
  const int heldLast = root && wholeOnRoot ? g.nrows : context.lastRow;
  MPI_Barrier(context.comm.Handle());

  // Any process short of memory makes all of them fail.
  ThrowIfAnyFailed(log, CaptureExitCode([&] {
                     stack = Stack(heldFirst, heldLast, g.ncols, levels, g.nrows, log);
                     if (!StackCovers(stack, heldFirst, heldLast, g.ncols, levels))
                       ThrowFatal(log, 22,
                                  Concat("error reading stack ", path, ": no memory for its rows"));
                   }));

  if (!wholeOnRoot) {
    // Rank 0 closes its stream before the collective MPI-IO read.
    ThrowIfAnyFailed(log, root ? CaptureExitCode([&] {
                       if (std::fclose(rootFile.file.release()) != 0)
                         ThrowFatal(log, 23, Concat("error closing grid ", path));
                     })
                               : 0);
    ReadStackStripThroughMpiIo(context, path, rootFile.format, levels, stack);
    // Each process checks its own strip.
    RefuseNonFiniteValue(
        context, path,
        FirstNonFiniteValue(context, stack, levels, context.firstRow, context.lastRow), levels,
        true);
  } else {
    ThrowIfAnyFailed(
        log, root ? CaptureExitCode([&] { ReadStackOnRoot(context, path, rootFile, stack); }) : 0);
    // Only rank 0 counted the digits; the broadcast gives every process the same value.
    if (rootFile.format == StackFormat::Ascii)
      BroadcastFrom(0, rootFile.mostDigits, context.comm);
    // Only rank 0 holds the values; the other processes pass no value.
    RefuseNonFiniteValue(context, path,
                         root ? FirstNonFiniteValue(context, stack, levels, 1, g.nrows)
                              : std::nullopt,
                         levels, true);
    // Scattering happens only when a callback is set and there is more than one process.
    if (context.scatterStack && context.processCount > 1)
      context.scatterStack(stack, levels);
    if (!root) {
      BlankForeignCells(context, levels, stack);
    } else if (!keepWholeOnRoot) {
      // Rank 0 keeps only its strip: rows firstRow..lastRow are copied from column 1 on, and then
      // replace the whole stack.
      Stack strip(context.firstRow, context.lastRow, g.ncols, levels, g.nrows, log);
      const auto perRow = ValuesPerRow(g, levels);
      for (int r = context.firstRow; r <= context.lastRow; ++r)
        std::copy(RowValues(stack, r), RowValues(stack, r) + perRow, RowValues(strip, r));
      stack = std::move(strip);
    }
  }
  return {levels, rootFile.header, static_cast<GridFileFormat>(rootFile.format),
          rootFile.mostDigits};
}

// Fails with 26 for a name that is too long, a FIFO, or an open failure, before any byte is
// written.
AsciiStackFileRows::AsciiStackFileRows(const GridFileContext &context, const std::string &fileName,
                                       int levels)
    : context_(context), path_(PrefixedPath(context.outputDirectory, fileName)), levels_(levels) {
  DiagnosticsLog &log = context.log;
  if (path_.size() > MaxPathLength)
    ThrowFatal(log, 26,
               Concat("error opening ", path_, ": the name is longer than ", MaxPathLength,
                      " characters"));
  if (IsFifo(path_))
    ThrowFatal(log, 26, FifoGridText(Concat("error opening ", path_)));
  file_.reset(OpenOutputFile(log, path_, "w"));
  if (!file_)
    ThrowFatal(log, 26, WithSystemReason(Concat("error opening ", path_), errno));
  // Sets a 1 MiB fully buffered stream before the first write.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  const std::string header = FormatAsciiStackHeader(context.geometry, levels);
  if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size())
    WriteError(log, path_);
}

AsciiStackFileRows::~AsciiStackFileRows() = default;

void AsciiStackFileRows::FileCloser::operator()(std::FILE *file) const { std::fclose(file); }

void AsciiStackFileRows::Append(const Stack &stack, long first, long last) {
  const RasterGeometry &g = context_.geometry;
  // The callback builds one row's text: each value on its own line, cell by cell, levels
  // 0..levels.
  const bool written = WriteTextRows(file_.get(), first, last, [&](long r, std::string &text) {
    const bool held = stack.HasRow(r);
    for (int c = 1; c <= g.ncols; ++c)
      for (int k = 0; k <= levels_; ++k) {
        // Rows the stack does not hold are written as nodata in every level.
        AppendCellValue(text, held ? stack[r][c][k] : g.nodata);
        text += '\n';
      }
  });
  if (!written)
    WriteError(context_.log, path_);
}

void AsciiStackFileRows::Finish() {
  // Released first so that the deleter does not close the file again; an fclose failure is fatal
  // 27.
  if (std::fclose(file_.release()) != 0)
    ThrowFatal(context_.log, 27, WithSystemReason(Concat("error closing ", path_), errno));
}

void CheckStackWriteArguments(const GridFileContext &context, const std::string &fileName,
                              const Stack &stack, int levels) {
  const std::string path = PrefixedPath(context.outputDirectory, fileName);
  if (path.size() > MaxPathLength)
    ThrowFatal(
        context.log, 26,
        Concat("error opening ", path, ": the name is longer than ", MaxPathLength, " characters"));
  // A negative levels is refused; the stack's shape is checked only when it is allocated.
  if (levels < 0 || (stack.Allocated() &&
                     (stack.LastColumn() < context.geometry.ncols || stack.LastLevel() < levels)))
    ThrowFatal(context.log, WriteErrorCode,
               Concat("cannot write ", path, ": the stack does not hold ", context.geometry.ncols,
                      " columns of levels 0..", levels));
}

void WriteStack(const GridFileContext &context, const std::string &fileName, const Stack &stack,
                int levels, bool writeAscii, bool writeDouble) {
  const InterruptsDeferred deferred;
  DiagnosticsLog &log = context.log;
  const RasterGeometry &g = context.geometry;
  const std::string path = PrefixedPath(context.outputDirectory, fileName);
  const bool root = context.rank == 0;
  // ASCII is written by rank 0 alone, so the other processes return before any check.
  if (writeAscii && !root)
    return;

  // Every process checks its own arguments; for a binary stack all agree.
  const int failure =
      CaptureExitCode([&] { CheckStackWriteArguments(context, fileName, stack, levels); });
  if (writeAscii) {
    // Only rank 0 gets here, so it throws without agreement.
    if (failure != 0)
      throw failure;
    AsciiStackFileRows file(context, fileName, levels);
    file.Append(stack, 1, g.nrows);
    file.Finish();
    return;
  }
  // The binary write is collective, so all processes must agree to stop before any of them opens
  // the file.
  ThrowIfAnyFailed(log, failure);
  WriteBinaryStack(context, path, stack, levels, writeDouble);
}

} // namespace tavro
