// Reading of grid files on rank 0 with a scatter, or on every process through MPI-IO.
#include "raster/files/grid_reader.h"

#include "kernel/searched_folder.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/system_reason.h"
#include "raster/files/ascii_grid_cells.h"
#include "raster/files/ascii_token_reader.h"
#include "raster/files/finite_input_check.h"
#include "raster/files/grid_file_size.h"
#include "raster/files/grid_hole_filling.h"
#include "raster/files/mpi_file_chunks.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/interrupts_deferred.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tavro {

namespace {

// Five retries follow the first attempt. That allows up to six opens and 5 × 200 ms = 1 s of
// waiting before the last failure is fatal.
constexpr int OpenRetries = 5;
constexpr int RetryWaitMilliseconds = 200;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// What rank 0 learns of the file before any cell is read.
struct RootFile {
  // Owned until CloseStream releases and closes it.
  FilePointer file;
  std::unique_ptr<AsciiTokenReader> tokens; // ASCII: positioned after the header
  GridFileFormat format = GridFileFormat::Ascii;
  GridFileHeader header;
  int mostDigits = 0; // ASCII: the most significant digits a value is written with
};

bool IsBinary(GridFileFormat format) {
  return format == GridFileFormat::BinaryDouble || format == GridFileFormat::BinaryFloat;
}

// The pointer is released before fclose, so the deleter cannot close the stream a second time; a
// failing close is fatal (23).
void CloseStream(DiagnosticsLog &log, RootFile &root, const std::string &path) {
  if (std::fclose(root.file.release()) != 0)
    ThrowFatal(log, 23, Concat("error closing grid ", path));
}

// Reads six keyword–number pairs, and values 7 to 12 stay zero. A missing keyword or a token that
// is not a number is fatal (22), and the message names the 1-based pair, e.g. #5 for the cellsize.
GridFileHeader ReadAsciiHeader(DiagnosticsLog &log, AsciiTokenReader &tokens,
                               const std::string &path) {
  std::array<double, GridFileHeader::ValueCount> values{};
  AsciiPlacementKeys keys;
  for (int i = 1; i <= 6; ++i) {
    const auto keyword = tokens.Next(); // any word: only the place keys are looked at
    if (keyword && i == 3)
      keys.x = *keyword;
    if (keyword && i == 4)
      keys.y = *keyword;
    const auto number = keyword ? tokens.NextNumber() : std::nullopt;
    if (!number)
      ThrowFatal(log, 22, Concat("error reading ascii value #", i, " from ", path));
    values[static_cast<std::size_t>(i - 1)] = *number;
  }
  GridFileHeader header = GridFileHeader::FromValues(values);
  // A grid placed by the centre of its lower-left cell is checked and read
  // by its corner, like any other grid; a file read again (the zone grid as
  // a standard grid too) is named once.
  if (const std::string note =
          PlaceByLowerLeftCorner(header.xllcorner, header.yllcorner, header.cellsize, keys, path);
      !note.empty())
    log.EntryOnce(Concat("WARNING: ", note, DiagnosticsLog::EndToken));
  return header;
}

// A short read is fatal (22). For floats the message names the first value not read whole: 10
// bytes read gives #3.
GridFileHeader ReadBinaryHeader(DiagnosticsLog &log, std::FILE *file, bool doubles,
                                const std::string &path) {
  if (doubles) {
    std::array<std::byte, DoubleHeaderBytes> bytes;
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      ThrowFatal(log, 22, Concat("error reading double value from the header of ", path));
    return DecodeDoubleHeader(bytes);
  }
  std::array<std::byte, FloatHeaderBytes> bytes;
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  if (got != bytes.size())
    ThrowFatal(log, 22,
               Concat("error reading double value #", got / sizeof(float) + 1,
                      " from the header of ", path));
  return DecodeFloatHeader(bytes);
}

// Rank 0: open (with retries), recognise, read and check the header.
void OpenAndCheck(const GridFileContext &context, const std::string &path,
                  const GridReadOptions &options, RootFile &root) {
  DiagnosticsLog &log = context.log;
  // Every failed fopen waits RetryWaitMilliseconds before the next try. The input directory goes
  // along for the message of the final failure.
  root.file.reset(OpenWithRetries(
      log, path, [&path] { return std::fopen(path.c_str(), "rb"); },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(RetryWaitMilliseconds)); },
      context.inputDirectory));

  std::array<std::byte, RecognitionBytes> start;
  // A file shorter than RecognitionBytes is recognised from the bytes it has, so got, not the
  // array size, bounds the span.
  const std::size_t got = std::fread(start.data(), 1, start.size(), root.file.get());
  const auto format = RecognizeGridFormat(std::span<const std::byte>(start.data(), got));
  if (!format) {
    const std::string hint = UnknownGridStartHint(std::span<const std::byte>(start.data(), got));
    ThrowFatal(log, 22,
               Concat("could not recognise file format (neither ascii, nor single, double, or "
                      "GIF) for ",
                      path, hint.empty() ? "" : ": ", hint));
  }
  root.format = *format;
  // Each header reader starts again from byte 0, not after the bytes taken for recognition.
  std::rewind(root.file.get());
  if (options.verbose)
    log.Entry(Concat("reading ", path, " for ", context.moduleName, "...[end-entry]"));

  switch (root.format) {
  case GridFileFormat::Ascii:
    root.tokens = std::make_unique<AsciiTokenReader>(root.file.get());
    root.header = ReadAsciiHeader(log, *root.tokens, path);
    break;
  case GridFileFormat::BinaryDouble:
  case GridFileFormat::BinaryFloat:
    root.header =
        ReadBinaryHeader(log, root.file.get(), root.format == GridFileFormat::BinaryDouble, path);
    break;
  case GridFileFormat::Gif:
    // A GIF is given the model's geometry and nodata, with zero statistics, as its header.
    root.header = GridFileHeader::FromGeometry(context.geometry);
    break;
  }

  // GridHeaderFits expects the corners already rounded down. The rounded header is also what
  // ReadIntoRows broadcasts and returns.
  RoundCornersDown(root.header);
  if (!GridHeaderFits(root.header, context.geometry)) {
    const std::string text = GeometryMismatchText(path, context.moduleName, context.zoneGridName,
                                                  context.geometry, root.header, false);
    // The stream is closed before the mismatch is reported; a failing close turns the same text
    // into error 23 instead of 24.
    if (std::fclose(root.file.release()) != 0)
      ThrowFatal(log, 23, text);
    ThrowFatal(log, 24, text);
  }
  CheckHeaderFitsFile(log, path, root.format, root.header, 0, OpenFileBytes(root.file.get()));
}

// Rank 0: the cells of an ASCII grid after its header, row after row. Returns
// whether a value read is a NaN or an infinity; mostDigits: the most
// significant digits a value is written with.
bool ReadAsciiCells(DiagnosticsLog &log, const std::string &path, const AsciiTokenReader &header,
                    std::FILE *file, const RasterGeometry &g, Grid &grid, int &mostDigits) {
  std::vector<double *> rows(static_cast<std::size_t>(g.nrows) + 1, nullptr);
  for (int r = 1; r <= g.nrows; ++r)
    rows[static_cast<std::size_t>(r)] = grid.RasterRow(r);
  // rows holds one pointer per row at index 1..nrows, with index 0 left null, and the target takes
  // nrows × ncols cells in all.
  const CellTarget target{rows.data(), g.ncols, static_cast<std::int64_t>(g.nrows) * g.ncols};
  bool nonFinite = false;
  // unread is the 0-based index of the first cell not read, split into a 1-based row and column:
  // with ncols 4, index 9 gives row 3, col 2.
  if (const auto unread =
          ReadAsciiGridCells(file, header.Pending(), target, {}, &nonFinite, &mostDigits))
    ThrowFatal(log, 22,
               Concat("error reading ascii grid ", path, " in ASCII-Format in row ",
                      *unread / g.ncols + 1, ", col ", *unread % g.ncols + 1));
  return nonFinite;
}

// Rank 0: every row 1..nrows from the open stream. Returns whether the cells
// may hold a NaN or an infinity: false only when an ASCII read found none, so
// that the grid need not be searched for one.
bool ReadWholeOnRoot(const GridFileContext &context, const std::string &path, RootFile &root,
                     Grid &grid) {
  DiagnosticsLog &log = context.log;
  const RasterGeometry &g = context.geometry;
  const auto ncols = static_cast<std::size_t>(g.ncols);
  // Binary and GIF cells are not examined while they are read, so they count as possibly holding
  // one.
  bool mayHoldNonFinite = true;
  switch (root.format) {
  case GridFileFormat::Ascii:
    mayHoldNonFinite =
        ReadAsciiCells(log, path, *root.tokens, root.file.get(), g, grid, root.mostDigits);
    break;
  case GridFileFormat::BinaryDouble:
    // Columns are 1-based, so each row is read starting at RasterRow(r) + 1.
    for (int r = 1; r <= g.nrows; ++r)
      if (std::fread(grid.RasterRow(r) + 1, sizeof(double), ncols, root.file.get()) != ncols)
        ThrowFatal(log, 22, Concat("error reading double grid ", path));
    break;
  case GridFileFormat::BinaryFloat: {
    // Floats are read into a buffer and widened to double column by column.
    std::vector<float> buffer(ncols + 1);
    for (int r = 1; r <= g.nrows; ++r) {
      if (std::fread(buffer.data(), sizeof(float), ncols, root.file.get()) != ncols)
        ThrowFatal(log, 22, Concat("error reading double grid ", path));
      auto row = grid[r];
      for (std::size_t c = 0; c < ncols; ++c)
        row[c + 1] = static_cast<double>(buffer[c]);
    }
    break;
  }
  case GridFileFormat::Gif: {
    // A missing decoder is reported like a decoding failure; an empty message means success.
    const std::string message =
        context.decodeGif ? context.decodeGif(path, grid) : std::string("no GIF decoder available");
    if (!message.empty())
      ThrowFatal(log, 22, Concat("error reading GIF ", path, " (", message, ")"));
    break;
  }
  }
  // The token reader is dropped before the stream it reads from is closed.
  root.tokens.reset();
  CloseStream(log, root, path);
  return mayHoldNonFinite;
}

// Every process: the rows firstRow..lastRow of a binary file at their offsets.
void ReadStripThroughMpiIo(const GridFileContext &context, const std::string &path,
                           GridFileFormat format, int firstRow, int lastRow, Grid &grid) {
  const RasterGeometry &g = context.geometry;
  const bool doubles = format == GridFileFormat::BinaryDouble;
  MPI_File file;
  const int opened =
      MPI_File_open(context.comm.Handle(), path.c_str(), MPI_MODE_RDONLY, MPI_INFO_NULL, &file);
  // Each process passes its own outcome here, and the read and close outcomes below are checked
  // the same way.
  ThrowFatalIfAny(context.log, context.rank, opened != MPI_SUCCESS, 21,
                  Concat("error opening ", path));

  bool failed = false;
  std::vector<float> buffer(doubles ? 0 : static_cast<std::size_t>(g.ncols) + 1);
  for (int r = firstRow; r <= lastRow && !failed; ++r) {
    // Offset of column 1 of row r; each row is read as one run of ncols values from there.
    const MPI_Offset offset = GridCellOffset(r, 1, g.ncols, doubles);
    const bool read = doubles ? ReadAllAt(file, offset, grid.RasterRow(r) + 1, g.ncols, MPI_DOUBLE)
                              : ReadAllAt(file, offset, buffer.data(), g.ncols, MPI_FLOAT);
    if (!read) {
      failed = true;
      break;
    }
    if (!doubles) {
      auto row = grid[r];
      for (int c = 0; c < g.ncols; ++c)
        row[c + 1] = static_cast<double>(buffer[static_cast<std::size_t>(c)]);
    }
  }
  // The file is closed before either failure is reported, and a read failure is reported ahead of
  // a close failure.
  const bool closeFailed = MPI_File_close(&file) != MPI_SUCCESS;
  ThrowFatalIfAny(context.log, context.rank, failed, 22,
                  Concat("error reading double grid ", path));
  ThrowFatalIfAny(context.log, context.rank, closeFailed, 23, Concat("error closing grid ", path));
}

bool CoversRows(const Grid &grid, int firstRow, int lastRow, int ncols) {
  if (!grid.Allocated() || grid.LastColumn() < ncols)
    return false;
  for (int r = firstRow; r <= lastRow; ++r)
    if (!grid.HasRow(r))
      return false;
  return true;
}

// Rank 0 gives up the whole grid for the rows of its strip.
void ReduceToStrip(const GridFileContext &context, int heldFirst, int heldLast, Grid &grid) {
  const RasterGeometry &g = context.geometry;
  // The strip covers the held rows, with the halo when it was asked for. Only rows
  // firstRow..lastRow are copied, so halo rows stay nodata until a halo exchange fills them.
  Grid strip(heldFirst, heldLast, g.ncols, g.nrows, context.log);
  strip.Fill(g.nodata);
  for (int r = context.firstRow; r <= context.lastRow; ++r)
    std::copy(grid.RasterRow(r) + 1, grid.RasterRow(r) + g.ncols + 1, strip.RasterRow(r) + 1);
  grid = std::move(strip);
}

} // namespace

std::FILE *OpenWithRetries(DiagnosticsLog &log, const std::string &path,
                           const std::function<std::FILE *()> &open,
                           const std::function<void()> &wait, std::string_view prefix) {
  // retriesLeft counts down from OpenRetries, and the attempt made with 0 left is the last.
  for (int retriesLeft = OpenRetries;; --retriesLeft) {
    errno = 0; // a reason left over from an earlier call is not this one's
    if (std::FILE *file = open())
      return file;
    const int reason = errno;
    // The system's reason follows the name: a missing file and a file the
    // run may not read call for different remedies.
    if (retriesLeft == 0)
      ThrowFatal(log, 21,
                 WithSystemReason(Concat("still error opening ", path), reason) + " - no retry." +
                     SearchedFolderNote(path, reason, prefix));
    // Each failed attempt before the last is logged with a FATAL prefix, while the retries go on.
    log.Entry(Concat("FATAL: ", WithSystemReason(Concat("error opening ", path), reason),
                     ". Will try again in ", RetryWaitMilliseconds,
                     " ms... (retriesleft = ", retriesLeft, ")[end-entry]"));
    wait();
  }
}

namespace {

GridReadResult ReadIntoRows(const GridFileContext &context, const std::string &fileName, Grid &grid,
                            const GridReadOptions &options) {
  const InterruptsDeferred deferred;
  DiagnosticsLog &log = context.log;
  const RasterGeometry &g = context.geometry;
  const bool root = context.rank == 0;
  const bool collective = !options.rootOnly;

  std::string path = PrefixedPath(context.inputDirectory, fileName);
  // The length is checked before anything is opened, because the broadcast below carries at most
  // MaxPathLength characters.
  if (path.size() > MaxPathLength)
    ThrowFatal(
        log, 21,
        Concat("error opening ", path, ": the name is longer than ", MaxPathLength, " characters"));

  RootFile rootFile;
  // Only rank 0 opens the file. Its exit code is captured instead of thrown, so the other
  // processes can learn of the failure.
  int failure = root ? CaptureExitCode([&] { OpenAndCheck(context, path, options, rootFile); }) : 0;
  if (collective) {
    // The path, format and header as rank 0 has them; a failure stops all.
    ThrowIfAnyFailed(log, failure);
    // The zero-filled buffer is one byte longer than the longest path, so the copied name always
    // ends in a terminator.
    std::vector<char> pathBuffer(MaxPathLength + 1, '\0');
    path.copy(pathBuffer.data(), MaxPathLength);
    MPI_Bcast(pathBuffer.data(), static_cast<int>(pathBuffer.size()), MPI_CHAR, 0,
              context.comm.Handle());
    path = pathBuffer.data();
    int format = static_cast<int>(rootFile.format);
    MPI_Bcast(&format, 1, MPI_INT, 0, context.comm.Handle());
    rootFile.format = static_cast<GridFileFormat>(format);
    auto values = rootFile.header.Values();
    MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, 0, context.comm.Handle());
    rootFile.header = GridFileHeader::FromValues(values);
    MPI_Barrier(context.comm.Handle());
  } else if (failure != 0) {
    // Without collectives, rank 0 rethrows its own exit code directly.
    throw failure;
  }

  // Each process reads its own strip through MPI-IO only when all of these hold: the file is
  // binary, there is no hole filling (which needs the whole grid on rank 0), rank 0 need not keep
  // the whole grid, and every process takes part.
  const bool mpiIo =
      IsBinary(rootFile.format) && options.fillMode == 0 && !options.keepWholeOnRoot && collective;
  const int stripFirst = options.withHalo ? context.HaloFirstRow() : context.firstRow;
  const int stripLast = options.withHalo ? context.HaloLastRow() : context.lastRow;
  // Rank 0 holds all rows whenever it reads the file alone; otherwise each process holds only its
  // strip.
  const bool whole = root && !mpiIo;
  const int heldFirst = whole ? 1 : stripFirst;
  const int heldLast = whole ? g.nrows : stripLast;
  if (collective)
    MPI_Barrier(context.comm.Handle());

  // With allocate, the grid is rebuilt over the held rows and set to nodata. Without it, the grid
  // given must already cover those rows.
  failure = CaptureExitCode([&] {
    if (options.allocate) {
      grid = Grid(heldFirst, heldLast, g.ncols, g.nrows, log);
      grid.Fill(g.nodata);
    } else if (!CoversRows(grid, heldFirst, heldLast, g.ncols)) {
      ThrowFatal(log, 22,
                 Concat("error reading grid ", path,
                        " no memory allocated (pointer given to function is NULL)"));
    }
  });
  if (collective)
    ThrowIfAnyFailed(log, failure);
  else if (failure != 0)
    throw failure;
  // In a rank-0-only read, the other processes return here with the model's geometry and no cells
  // read.
  if (options.rootOnly && !root)
    return {GridFileHeader::FromGeometry(g), rootFile.format};

  if (mpiIo) {
    // Rank 0 closes its stdio stream before every process opens the file through MPI-IO.
    failure = root ? CaptureExitCode([&] { CloseStream(log, rootFile, path); }) : 0;
    ThrowIfAnyFailed(log, failure);
    ReadStripThroughMpiIo(context, path, rootFile.format, stripFirst, stripLast, grid);
    RefuseNonFiniteValue(context, path, FirstNonFiniteValue(context, grid, stripFirst, stripLast),
                         -1, true);
  } else {
    bool mayHoldNonFinite = true;
    failure = root ? CaptureExitCode([&] {
      mayHoldNonFinite = ReadWholeOnRoot(context, path, rootFile, grid);
      if (options.fillMode == 1 || options.fillMode == 2) {
        mayHoldNonFinite = true; // a fill value may be one
        if (context.zoneGrid == nullptr)
          ThrowFatal(log, 25, Concat("cannot fill the holes of ", path, ": no zone grid"));
        // The nodata from the file's header marks the holes; the model's nodata is what they are
        // compared against inside the zone grid.
        FillGridHoles(
            log, context.rank, path, grid, *context.zoneGrid, g, rootFile.header.nodata,
            {options.fillMode, options.fillValue, options.searchNeighbours, options.verbose});
      }
    })
                   : 0;
    if (collective)
      ThrowIfAnyFailed(log, failure);
    else if (failure != 0)
      throw failure;
    // mostDigits is known only on rank 0, so it is broadcast so that every process returns the
    // same value.
    if (collective && rootFile.format == GridFileFormat::Ascii)
      BroadcastFrom(0, rootFile.mostDigits, context.comm);
    // Only rank 0 holds the cells at this point, so the other processes pass nullopt.
    RefuseNonFiniteValue(context, path,
                         root && mayHoldNonFinite ? FirstNonFiniteValue(context, grid, 1, g.nrows)
                                                  : std::nullopt,
                         -1, collective);
    // The scatter runs only when there is more than one process to hand rows to.
    if (collective && context.scatterGrid && context.processCount > 1)
      context.scatterGrid(grid);
    // After the scatter, rank 0 keeps only its own strip unless it was asked for the whole grid.
    if (root && !options.keepWholeOnRoot)
      ReduceToStrip(context, stripFirst, stripLast, grid);
  }
  // Runs on both paths. After ReduceToStrip, this exchange is what fills the halo rows left at
  // nodata.
  if (collective && options.withHalo && context.exchangeHalo)
    context.exchangeHalo(grid);
  return {rootFile.header, rootFile.format, rootFile.mostDigits};
}

} // namespace

// Grids that are allocated here, or that hold whole rows, are read directly; the rest go through a
// temporary whole-row grid.
GridReadResult ReadGrid(const GridFileContext &context, const std::string &fileName, Grid &grid,
                        const GridReadOptions &options) {
  if (options.allocate || !grid.HoldsCellsOnly())
    return ReadIntoRows(context, fileName, grid, options);
  // A grid that holds only its cells takes the file's rows through whole
  // rows, and stays a cell grid where the file agrees with its outside cell.
  GridReadOptions wholeRows = options;
  wholeRows.allocate = true;
  Grid rows;
  const GridReadResult read = ReadIntoRows(context, fileName, rows, wholeRows);
  // The cell grid must cover the row range just read, because CopyCells takes every row of it; a
  // grid that does not is fatal (22).
  if (rows.Allocated() && !CoversRows(grid, static_cast<int>(rows.FirstRow()),
                                      static_cast<int>(rows.LastRow()), context.geometry.ncols))
    ThrowFatal(context.log, 22,
               Concat("error reading grid ", PrefixedPath(context.inputDirectory, fileName),
                      " no memory allocated (pointer given to function is NULL)"));
  CopyCells(rows, grid, context.log);
  return read;
}

} // namespace tavro
