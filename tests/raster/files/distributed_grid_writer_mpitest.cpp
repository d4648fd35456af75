// Grid and stack files written by every process for its own cells give the
// bytes of the gathered copy written on rank 0: ASCII, float and double
// grids (header statistics with cell weights and row ranges included),
// whole and with the strip writer's ranges, ASCII stacks, over rasters whose
// first strip begins with rows and cells of no data; an older, longer file
// leaves nothing behind; a process without its strip leaves the file to the
// gathered copy; and failures to create or write the file stop every process
// with the writers' codes and entries. Rank 0 writing that copy band by band
// as the owners' rows arrive (grids and ASCII stacks), without the whole
// copy, gives the same bytes. An owner grid in the cell form gives them too.
#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_statistics.h"
#include "raster/files/distributed_grid_writer.h"
#include "raster/files/grid_file_context.h"
#include "raster/files/grid_format.h"
#include "raster/files/grid_writer.h"
#include "raster/files/stack_files.h"
#include "raster/output/banded_grid_output.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"
#include "support/correctly_rounded_sum.h"
#include "support/decomposed_raster.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <mpi.h>
#include <omp.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

using test::ProcessCount;
using test::Rank;

constexpr int kCols = 9;
constexpr int kRows = 8;
constexpr double kNoData = -9999.0;
constexpr int kLevels = 2;

// Values with six and more significant digits, negative ones and ones that
// print in exponent form, so that the text of every cell is its own.
double Value(int r, int c) {
  const double base = (r * 37 + c * 11) % 23 - 7.3;
  return c % 4 == 0 ? base * 1.0e-5 : base * 1234.5678 / (c + 1);
}

// The cell weights of the header statistics.
double Weight(int r, int c) { return 0.5 + 0.125 * ((r + c) % 5); }

struct Raster {
  const char *name;
  std::function<bool(int, int)> valid;
};

// The first strip begins with no data: whole rows, then part of a row.
const Raster kRasters[] = {
    {"leading empty rows", [](int r, int c) { return r > 2 && !(r == 3 && c <= 4) && c != 9; }},
    {"holes everywhere", [](int r, int c) { return (r * 3 + c) % 5 != 0 && r != 6; }},
    {"the last two rows only", [](int r, int c) { return r >= 7 && c % 2 == 0; }},
};

enum class Format { Ascii, Float, Double };
const char *NameOf(Format format) {
  return format == Format::Ascii ? "ascii" : format == Format::Float ? "float" : "double";
}

// A file that cannot be made or written, with the code and log entry it ends with.
struct FailureCase {
  const char *name;
  Format format;
  int code;
  const char *entry;
};

class DistributedGridWriterMpiTest : public testing::Test {
protected:
  void Decompose(const Raster &raster) {
    decomposition_ = test::DecomposeRaster(zone_, kCols, kRows, kNoData, raster.valid, log_);
    context_.geometry = {kCols, kRows, 3512345.5, 5612345.0, 25, kNoData};
    context_.firstRow = static_cast<int>(decomposition_.strip.first);
    context_.lastRow = static_cast<int>(decomposition_.strip.last);
    context_.rank = Rank();
    context_.processCount = ProcessCount();
    context_.moduleName = "test";
    context_.mpiRegions = &decomposition_.regions;
    context_.rowRange = [this](int row) -> std::pair<int, int> {
      const auto &range = decomposition_.rowRanges[static_cast<std::size_t>(row)];
      return {range.first, range.last};
    };
    context_.statistics = &statistics_;
    // Rank 0 holds every row of a grid, the others their halo strip, as in a run.
    weights_ = HeldGrid(Weight);
    context_.cellWeights = &weights_;
  }

  Grid HeldGrid(const std::function<double(int, int)> &value) {
    const StripRows held = decomposition_.HeldRows();
    Grid grid(held.first, held.last, kCols, kRows, log_);
    for (long r = held.first; r <= held.last; ++r)
      for (int c = 1; c <= kCols; ++c)
        grid[r][c] = value(static_cast<int>(r), c);
    return grid;
  }

  // Own cells hold Value; every other cell a value that must not reach the file.
  Grid DataGrid() {
    return HeldGrid([this](int r, int c) { return Owned(r, c) ? Value(r, c) : 777.0; });
  }

  // A stack of the strip: own cells hold Value plus the level, the others a
  // value that must not reach the file.
  Stack DataStack() {
    Stack stack(decomposition_.strip.first, decomposition_.strip.last, kCols, kLevels, kRows, log_);
    for (long r = decomposition_.strip.first; r <= decomposition_.strip.last; ++r)
      for (int c = 1; c <= kCols; ++c)
        for (int k = 0; k <= kLevels; ++k)
          stack[r][c][k] = Owned(static_cast<int>(r), c) ? Value(static_cast<int>(r), c) + k : 5.0;
    return stack;
  }

  bool Owned(int r, int c) const { return decomposition_.regions[r][c] == Rank(); }

  // The reference: the gathered copy written by rank 0 alone.
  void WriteGathered(const std::string &name, const Grid &grid, bool strip, Format format) {
    Grid copy = GatherGridForOutput(decomposition_, grid, log_);
    if (Rank() == 0) {
      const bool ascii = format == Format::Ascii;
      const bool doubles = format == Format::Double;
      if (strip)
        WriteStripGrid(context_, name, copy, ascii, doubles);
      else
        WriteGrid(context_, name, copy, ascii, doubles);
    }
    MPI_Barrier(MPI_COMM_WORLD);
  }

  // Collective: file (on rank 0) holds the bytes of "gathered.grd", this
  // process's header statistics are the gathered copy's where it keeps them,
  // and the source grid is not masked by the strip writer.
  void ExpectTheGatheredFile(const std::string &file, const Grid &grid, Format format,
                             const GridStatisticsResult &gathered, bool keepsStatistics) {
    MPI_Barrier(MPI_COMM_WORLD);
    if (Rank() == 0) {
      const std::string expected = test::ReadWholeFile("gathered.grd");
      ASSERT_GT(expected.size(), 100u);
      EXPECT_EQ(test::ReadWholeFile(file), expected);
    }
    if (format != Format::Ascii && keepsStatistics) {
      const GridStatisticsResult own = statistics_.Get();
      EXPECT_EQ(own.WeightSum, gathered.WeightSum);
      EXPECT_EQ(own.WeightedSum, gathered.WeightedSum);
      EXPECT_EQ(own.StandardDeviation, gathered.StandardDeviation);
    }
    EXPECT_EQ(grid[context_.lastRow][kCols], DataGrid()[context_.lastRow][kCols]);
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid zone_;
  Grid weights_;
  GridStatistics statistics_;
  MpiDecomposition decomposition_;
  GridFileContext context_{log_};
};

// The cells are converted and their header statistics counted on the
// threads in stretches that begin within rows: on 1, 2 and 3 threads the
// same bytes and header statistics.
TEST_F(DistributedGridWriterMpiTest, GridsEqualTheGatheredCopyByteForByte) {
  const int before = omp_get_max_threads();
  for (const Raster &raster : kRasters) {
    Decompose(raster);
    for (const Format format : {Format::Ascii, Format::Float, Format::Double})
      for (const bool strip : {false, true})
        for (const int threads : {1, 2, 3}) {
          omp_set_num_threads(threads);
          SCOPED_TRACE(std::string(raster.name) + ", " + NameOf(format) + (strip ? ", strip" : "") +
                       ", " + std::to_string(threads) + " threads");
          const Grid grid = DataGrid();
          WriteGathered("gathered.grd", grid, strip, format);
          GridStatisticsResult gathered = statistics_.Get();
          MPI_Bcast(&gathered, sizeof gathered, MPI_BYTE, 0, MPI_COMM_WORLD);
          // An older, longer file leaves nothing behind.
          test::WriteFixture("distributed.grd", std::string(4096, 'x'));
          bool written = false;
          ASSERT_EQ(test::ExitCodeOf([&] {
                      written =
                          WriteDistributedGrid(context_, "distributed.grd", grid, strip,
                                               format == Format::Ascii, format == Format::Double);
                    }),
                    -1);
          ASSERT_TRUE(written);
          // Every process holds the header statistics of the file.
          ExpectTheGatheredFile("distributed.grd", grid, format, gathered, true);
        }
  }
  omp_set_num_threads(before);
}

// The owner grid in the cell form that a run registers: only this process's
// cells held (first to last own column of each row), every other column
// reading an outside value that is no process's rank.
Grid OwnCellsOfRegions(const Grid &regions, int rank, double outside, DiagnosticsLog &log) {
  std::vector<HeldColumns> held(static_cast<std::size_t>(regions.TableRows()) + 1);
  for (long r = regions.FirstRow(); r <= regions.LastRow(); ++r) {
    if (!regions.HasRow(r))
      continue;
    HeldColumns &own = held[static_cast<std::size_t>(r)];
    for (long c = 1; c <= regions.LastColumn(); ++c) {
      if (regions[r][c] != rank)
        continue;
      own.first = own.last < own.first ? c : own.first;
      own.last = c;
    }
  }
  Grid cells(regions.FirstRow(), regions.LastRow(), regions.LastColumn(), regions.TableRows(), held,
             log);
  for (long r = regions.FirstRow(); r <= regions.LastRow(); ++r) {
    const HeldColumns columns = cells.Held(r);
    for (long c = columns.first; c <= columns.last; ++c)
      cells[r][c] = regions[r][c];
  }
  cells.AssignOutside(outside);
  return cells;
}

TEST_F(DistributedGridWriterMpiTest, CellFormOwnersGiveTheBytesOfTheGatheredCopy) {
  for (const Raster &raster : kRasters) {
    Decompose(raster);
    for (const double outside : {kNoData, 1.0e6}) {
      const Grid owners = OwnCellsOfRegions(decomposition_.regions, Rank(), outside, log_);
      for (const Format format : {Format::Ascii, Format::Float, Format::Double})
        for (const bool strip : {false, true}) {
          SCOPED_TRACE(std::string(raster.name) + ", " + NameOf(format) + (strip ? ", strip" : "") +
                       ", outside " + std::to_string(outside));
          const Grid grid = DataGrid();
          context_.mpiRegions = &decomposition_.regions;
          WriteGathered("gathered.grd", grid, strip, format);
          GridStatisticsResult gathered = statistics_.Get();
          MPI_Bcast(&gathered, sizeof gathered, MPI_BYTE, 0, MPI_COMM_WORLD);
          context_.mpiRegions = &owners;
          bool written = false;
          ASSERT_EQ(test::ExitCodeOf([&] {
                      written =
                          WriteDistributedGrid(context_, "cell_owners.grd", grid, strip,
                                               format == Format::Ascii, format == Format::Double);
                    }),
                    -1);
          ASSERT_TRUE(written);
          ExpectTheGatheredFile("cell_owners.grd", grid, format, gathered, true);
        }
    }
  }
}

// A binary grid's cells are converted and written a band at a time, bands
// that begin and end within rows and within the spans of the processes: for
// any band the bytes and header statistics of the gathered copy.
TEST_F(DistributedGridWriterMpiTest, BinaryGridsWrittenBandByBandEqualTheGatheredCopy) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(2);
  for (const Raster &raster : kRasters) {
    Decompose(raster);
    for (const Format format : {Format::Float, Format::Double})
      for (const std::int64_t band : {std::int64_t{1}, std::int64_t{4}, std::int64_t{kCols + 2},
                                      std::int64_t{kCols * kRows}, kBinaryGridBandCells}) {
        SCOPED_TRACE(std::string(raster.name) + ", " + NameOf(format) + ", bands of " +
                     std::to_string(band) + " cells");
        const Grid grid = DataGrid();
        WriteGathered("gathered.grd", grid, true, format);
        GridStatisticsResult gathered = statistics_.Get();
        MPI_Bcast(&gathered, sizeof gathered, MPI_BYTE, 0, MPI_COMM_WORLD);
        test::WriteFixture("banded.grd", std::string(4096, 'x'));
        bool written = false;
        ASSERT_EQ(test::ExitCodeOf([&] {
                    written = WriteDistributedGrid(context_, "banded.grd", grid, true, false,
                                                   format == Format::Double, band);
                  }),
                  -1);
        ASSERT_TRUE(written);
        ExpectTheGatheredFile("banded.grd", grid, format, gathered, true);
      }
  }
  omp_set_num_threads(before);
}

// The header of a binary grid holds the exact sums of the counted cells and
// their weights, rounded once, and the mean and deviation from those: the
// same bits whichever process writes which cells, on values whose sum in file
// order, added left to right, rounds otherwise.
TEST_F(DistributedGridWriterMpiTest, BinaryHeadersHoldTheExactSumsOnAnyProcesses) {
  const Raster &raster = kRasters[1];
  Decompose(raster);
  std::vector<double> weights, products, squares;
  double inFileOrder = 0.0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (raster.valid(r, c)) {
        weights.push_back(Weight(r, c));
        products.push_back(Value(r, c) * weights.back());
        squares.push_back(Value(r, c) * Value(r, c) * weights.back());
        inFileOrder += products.back();
      }
  const double count = test::CorrectlyRoundedSum(weights);
  const double sum = test::CorrectlyRoundedSum(products);
  const double squareSum = test::CorrectlyRoundedSum(squares);
  ASSERT_NE(inFileOrder, sum) << "the values do not tell the orders apart";
  const double mean = sum / count;
  const double deviation = std::sqrt((squareSum - sum * sum / count) / (count - 1.0));
  const Grid grid = DataGrid();
  for (const Format format : {Format::Float, Format::Double}) {
    SCOPED_TRACE(NameOf(format));
    ASSERT_EQ(test::ExitCodeOf([&] {
                WriteDistributedGrid(context_, "exact.grd", grid, false, false,
                                     format == Format::Double);
              }),
              -1);
    // Every process holds the statistics of all cells.
    const GridStatisticsResult own = statistics_.Get();
    EXPECT_EQ(own.WeightSum, count);
    EXPECT_EQ(own.WeightedSum, sum);
    EXPECT_EQ(own.Mean, mean);
    EXPECT_EQ(own.StandardDeviation, deviation);
    MPI_Barrier(MPI_COMM_WORLD);
    if (Rank() != 0)
      continue;
    const std::string bytes = test::ReadWholeFile("exact.grd");
    ASSERT_GE(bytes.size(), DoubleHeaderBytes);
    const auto *start = reinterpret_cast<const std::byte *>(bytes.data());
    const GridFileHeader header =
        format == Format::Double
            ? DecodeDoubleHeader(
                  std::span<const std::byte, DoubleHeaderBytes>(start, DoubleHeaderBytes))
            : DecodeFloatHeader(
                  std::span<const std::byte, FloatHeaderBytes>(start, FloatHeaderBytes));
    // A float header holds each value rounded to float.
    const auto stored = [&](double value) {
      return format == Format::Double ? value : static_cast<double>(static_cast<float>(value));
    };
    EXPECT_EQ(header.count, stored(count));
    EXPECT_EQ(header.sum, stored(sum));
    EXPECT_EQ(header.mean, stored(mean));
    EXPECT_EQ(header.deviation, stored(deviation));
  }
}

TEST_F(DistributedGridWriterMpiTest, AsciiStacksEqualTheGatheredCopyByteForByte) {
  for (const Raster &raster : kRasters) {
    SCOPED_TRACE(raster.name);
    Decompose(raster);
    const Stack stack = DataStack();
    const Stack whole = GatherStackForOutput(decomposition_, stack, log_);
    if (Rank() == 0)
      WriteStack(context_, "gathered.stack", whole, kLevels, true, false);
    test::WriteFixture("distributed.stack", std::string(100000, 'x'));
    bool written = false;
    ASSERT_EQ(test::ExitCodeOf([&] {
                written = WriteDistributedAsciiStack(context_, "distributed.stack", stack, kLevels);
              }),
              -1);
    ASSERT_TRUE(written);
    MPI_Barrier(MPI_COMM_WORLD);
    if (Rank() == 0) {
      EXPECT_EQ(test::ReadWholeFile("distributed.stack"), test::ReadWholeFile("gathered.stack"));
    }
    // Rank 0 writing the rows band by band as they arrive gives the same bytes.
    for (const long bandRows : {1L, 2L, 3L, long{kRows}}) {
      SCOPED_TRACE("bands of " + std::to_string(bandRows));
      test::WriteFixture("banded.stack", std::string(100000, 'x'));
      ASSERT_EQ(test::ExitCodeOf([&] {
                  WriteAsciiStackInBands(decomposition_, context_, "banded.stack", stack, kLevels,
                                         {}, bandRows);
                }),
                -1);
      MPI_Barrier(MPI_COMM_WORLD);
      if (Rank() == 0) {
        EXPECT_EQ(test::ReadWholeFile("banded.stack"), test::ReadWholeFile("gathered.stack"));
      }
    }
  }
}

// Rank 0 takes a stack's rows in bands too, every level of the gathered
// copy's cells, the other processes never.
TEST_F(DistributedGridWriterMpiTest, RankZeroTakesTheGatheredStackRowsOneBandAtATime) {
  Decompose(kRasters[1]);
  const Stack stack = DataStack();
  const Stack whole = GatherStackForOutput(decomposition_, stack, log_);
  long next = 1;
  GatherStackInBands(decomposition_, stack, log_, 2, [&](Stack &band) {
    EXPECT_EQ(band.FirstRow(), next);
    EXPECT_LE(band.LastRow() - band.FirstRow() + 1, 2);
    EXPECT_FALSE(band.HasRow(band.LastRow() + 1));
    for (long r = band.FirstRow(); r <= band.LastRow(); ++r)
      for (int c = 1; c <= kCols; ++c)
        for (int k = 0; k <= kLevels; ++k)
          EXPECT_EQ(band[r][c][k], whole[r][c][k]) << r << "," << c << "," << k;
    next = band.LastRow() + 1;
  });
  EXPECT_EQ(next, Rank() == 0 ? kRows + 1 : 1);
}

// A process that does not hold its strip leaves the write to the gather and
// the one-process writer, on every process and before any file is made.
TEST_F(DistributedGridWriterMpiTest, WithoutTheStripEveryProcessFallsBack) {
  Decompose(kRasters[1]);
  const Grid held = DataGrid();
  const Grid none;
  const Grid &grid = Rank() == ProcessCount() - 1 ? none : held;
  bool written = true;
  ASSERT_EQ(test::ExitCodeOf([&] {
              written = WriteDistributedGrid(context_, "never.asc", grid, false, true, false);
            }),
            -1);
  EXPECT_FALSE(written);
  const Stack fewLevels(decomposition_.strip.first, decomposition_.strip.last, kCols, 1, kRows,
                        log_);
  ASSERT_EQ(test::ExitCodeOf([&] {
              written = WriteDistributedAsciiStack(context_, "never.stack", fewLevels, kLevels);
            }),
            -1);
  EXPECT_FALSE(written);
  MPI_Barrier(MPI_COMM_WORLD);
  EXPECT_FALSE(test::FileExists("never.asc"));
  EXPECT_FALSE(test::FileExists("never.stack"));
}

// A file that cannot be created or written stops every process at the write
// with the code and entry of the one-process writer; rank 0 logs it. A FIFO,
// which no program reads here, is refused before anything waits for one.
TEST_F(DistributedGridWriterMpiTest, FailedWritesStopEveryProcess) {
  Decompose(kRasters[0]);
  const Grid grid = DataGrid();
  if (Rank() == 0)
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  MPI_Barrier(MPI_COMM_WORLD);
  const FailureCase cases[] = {
      {"missing/g.asc", Format::Ascii, 26,
       "error creating missing/g.asc for writing in text mode."},
      {"missing/g.dbl", Format::Double, 26,
       "error creating missing/g.dbl for writing in binary mode."},
      {"/dev/full", Format::Ascii, 18, "write error /dev/full ! (18)"},
      {"/dev/full", Format::Float, 18, "write error /dev/full ! (18)"},
      {"pipe", Format::Ascii, 26,
       "error creating pipe for writing in text mode. (a FIFO: a grid or stack file is written "
       "in parts at their places in the file, which a FIFO cannot take; name a regular file, or "
       "/dev/null to drop it)"},
      {"pipe", Format::Float, 26, "error creating pipe for writing in binary mode. (a FIFO: "},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + NameOf(c.format));
    const test::CallOutcome outcome = test::RunCapturingConsole([&] {
      WriteDistributedGrid(context_, c.name, grid, false, c.format == Format::Ascii,
                           c.format == Format::Double);
    });
    EXPECT_EQ(outcome.code, c.code);
    if (Rank() == 0) {
      EXPECT_NE(test::ReadWholeFile("Tavro_Diag_0.xml").find(c.entry), std::string::npos);
    }
  }
  const Stack strip(decomposition_.strip.first, decomposition_.strip.last, kCols, kLevels, kRows,
                    log_);
  const test::CallOutcome stack = test::RunCapturingConsole(
      [&] { WriteDistributedAsciiStack(context_, "missing/s.stack", strip, kLevels); });
  EXPECT_EQ(stack.code, 26);
  const test::CallOutcome fifo = test::RunCapturingConsole(
      [&] { WriteDistributedAsciiStack(context_, "pipe", strip, kLevels); });
  EXPECT_EQ(fifo.code, 26);
  if (Rank() == 0) {
    const std::string log = test::ReadWholeFile("Tavro_Diag_0.xml");
    EXPECT_NE(log.find("error opening missing/s.stack"), std::string::npos);
    EXPECT_NE(log.find("error opening pipe (a FIFO: "), std::string::npos);
  }
}

// Rank 0 takes the rows in bands of at most the given rows, top to bottom,
// each band a grid that holds its own rows alone and the gathered copy's
// values there; the bands cut across the strips' edges (rows that two
// processes share included). The other processes are never handed a band.
TEST_F(DistributedGridWriterMpiTest, RankZeroTakesTheGatheredRowsOneBandAtATime) {
  for (const Raster &raster : kRasters) {
    Decompose(raster);
    const Grid grid = DataGrid();
    const Grid whole = GatherGridForOutput(decomposition_, grid, log_);
    for (const long bandRows : {1L, 2L, 3L, 5L, long{kRows}}) {
      SCOPED_TRACE(std::string(raster.name) + ", bands of " + std::to_string(bandRows));
      std::vector<std::pair<long, long>> bands;
      GatherGridInBands(decomposition_, grid, log_, bandRows, [&](Grid &band) {
        bands.emplace_back(band.FirstRow(), band.LastRow());
        for (long r = 0; r <= kRows; ++r)
          EXPECT_EQ(band.HasRow(r), r >= band.FirstRow() && r <= band.LastRow()) << r;
        for (long r = band.FirstRow(); r <= band.LastRow(); ++r)
          for (int c = 1; c <= kCols; ++c)
            EXPECT_EQ(band[r][c], whole[r][c]) << r << "," << c;
      });
      if (Rank() != 0) {
        EXPECT_TRUE(bands.empty());
        continue;
      }
      long next = 1;
      for (const auto &[first, last] : bands) {
        EXPECT_EQ(first, next);
        EXPECT_LE(last - first + 1, bandRows);
        next = last + 1;
      }
      EXPECT_EQ(next, kRows + 1);
    }
  }
}

// The file written band by band equals the gathered copy's, whatever the
// band: ASCII, float and double, whole and with the strip writer's ranges,
// with the header statistics of the one-process writer on rank 0.
TEST_F(DistributedGridWriterMpiTest, GridsWrittenInBandsEqualTheGatheredCopyByteForByte) {
  for (const Raster &raster : kRasters) {
    Decompose(raster);
    for (const Format format : {Format::Ascii, Format::Float, Format::Double})
      for (const bool strip : {false, true})
        for (const long bandRows : {1L, 2L, 3L, long{kRows}}) {
          SCOPED_TRACE(std::string(raster.name) + ", " + NameOf(format) + (strip ? ", strip" : "") +
                       ", bands of " + std::to_string(bandRows));
          const Grid grid = DataGrid();
          WriteGathered("gathered.grd", grid, strip, format);
          const GridStatisticsResult gathered = statistics_.Get();
          statistics_.Reset(0.0);
          test::WriteFixture("banded.grd", std::string(4096, 'x'));
          ASSERT_EQ(test::ExitCodeOf([&] {
                      WriteGridInBands(decomposition_, context_, "banded.grd", grid, strip,
                                       format == Format::Ascii, format == Format::Double, bandRows);
                    }),
                    -1);
          ExpectTheGatheredFile("banded.grd", grid, format, gathered, Rank() == 0);
        }
  }
}

// A file rank 0 cannot create or write ends rank 0 alone with the writer's
// code and entry, after every process has sent its cells: the others return
// and the next collective finds everyone.
TEST_F(DistributedGridWriterMpiTest, AFailedBandedWriteEndsRankZeroAfterTheGather) {
  Decompose(kRasters[0]);
  const Grid grid = DataGrid();
  const FailureCase cases[] = {
      {"missing/g.asc", Format::Ascii, 26,
       "error creating missing/g.asc for writing in text mode."},
      {"/dev/full", Format::Double, 18, "write error /dev/full ! (18)"},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + NameOf(c.format));
    const test::CallOutcome outcome = test::RunCapturingConsole([&] {
      WriteGridInBands(decomposition_, context_, c.name, grid, false, c.format == Format::Ascii,
                       c.format == Format::Double, 2);
    });
    EXPECT_EQ(outcome.code, Rank() == 0 ? c.code : -1);
    MPI_Barrier(MPI_COMM_WORLD);
    if (Rank() == 0) {
      EXPECT_NE(test::ReadWholeFile("Tavro_Diag_0.xml").find(c.entry), std::string::npos);
    }
  }
  const Stack strip(decomposition_.strip.first, decomposition_.strip.last, kCols, kLevels, kRows,
                    log_);
  const test::CallOutcome stack = test::RunCapturingConsole(
      [&] { WriteAsciiStackInBands(decomposition_, context_, "missing/s.stack", strip, kLevels); });
  EXPECT_EQ(stack.code, Rank() == 0 ? 26 : -1);
  MPI_Barrier(MPI_COMM_WORLD);
  if (Rank() == 0) {
    EXPECT_NE(test::ReadWholeFile("Tavro_Diag_0.xml").find("error opening missing/s.stack"),
              std::string::npos);
  }
}

} // namespace
} // namespace tavro
