// Output of one grid of the catchment bench's size (1440 x 2160 cells, the
// valid ones an ellipse in the middle) by a job of several processes:
// gathered on rank 0 and written there, against every process writing its
// own cells (distributed_grid_writer.h), as ASCII and as binary doubles.
// Run under mpiexec, e.g. mpiexec -n 4 tavro_bench --benchmark_filter=OutputGrid.
// Each iteration starts together; the time is that of the process that
// returns last (what the next collective of a step waits for); the counters
// give rank 0's time and the mean of the others'. The files are written to
// $TMPDIR/tavro_output_grid_bench, where the decomposition's speed file lies.
#include <benchmark/benchmark.h>
#include <mpi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "raster/files/distributed_grid_writer.h"
#include "raster/files/grid_file_context.h"
#include "raster/files/grid_writer.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"

namespace {

constexpr int kCols = 1440;
constexpr int kRows = 2160;
constexpr double kNoData = -9999.0;

bool Valid(int r, int c) {
  const double x = (c - kCols / 2.0) / (kCols * 0.45);
  const double y = (r - kRows / 2.0) / (kRows * 0.42);
  return x * x + y * y < 1.0;
}

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// The decomposition and the strip grid of every process, made once.
struct OutputBenchData {
  OutputBenchData()
      : directory(std::filesystem::temp_directory_path() / "tavro_output_grid_bench"),
        log(Prepare(directory), 2, tavro::ProcessPlace{}), context(log) {
    Grid zone;
    if (Rank() == 0) {
      zone = Grid(1, kRows, kCols, kRows, log);
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          zone[r][c] = Valid(r, c) ? 1.0 : kNoData;
    }
    decomposition = tavro::DistributeMpiRegions(Rank() == 0 ? &zone : nullptr,
                                                tavro::RasterShape{kCols, kRows, kNoData}, log);
    const tavro::StripRows held = decomposition.HeldRows();
    grid = Grid(held.first, held.last, kCols, kRows, log);
    for (long r = held.first; r <= held.last; ++r)
      for (int c = 1; c <= kCols; ++c)
        grid[r][c] =
            Valid(static_cast<int>(r), c) ? 12.5 + (r * 7 + c * 13) % 1000 * 0.0137 : kNoData;
    context.geometry = {kCols, kRows, 3973369.0, 2735847.0, 100.0, kNoData};
    context.firstRow = static_cast<int>(decomposition.strip.first);
    context.lastRow = static_cast<int>(decomposition.strip.last);
    context.rank = Rank();
    MPI_Comm_size(MPI_COMM_WORLD, &context.processCount);
    context.outputDirectory = directory.string() + "/";
    context.mpiRegions = &decomposition.regions;
  }

  // The directory, with the speed file that gives every process the same weight.
  static std::string Prepare(const std::filesystem::path &directory) {
    if (Rank() == 0) {
      std::filesystem::create_directories(directory);
      std::ofstream(directory / "MpiSpeedFactor.dat") << "1\n";
    }
    MPI_Barrier(MPI_COMM_WORLD);
    std::filesystem::current_path(directory);
    return (directory / "bench.xml").string();
  }

  using Grid = tavro::Grid;
  std::filesystem::path directory;
  tavro::DiagnosticsLog log;
  tavro::GridFileContext context;
  tavro::MpiDecomposition decomposition;
  Grid grid;
};

OutputBenchData &Data() {
  static OutputBenchData data;
  return data;
}

template <class Write> void Time(benchmark::State &state, Write write) {
  const int rank = Rank();
  int processes = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &processes);
  double rankZero = 0.0, others = 0.0;
  for (auto _ : state) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double start = MPI_Wtime();
    write();
    const double own = MPI_Wtime() - start;
    double slowest = 0.0;
    MPI_Allreduce(&own, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    double sum = 0.0;
    MPI_Allreduce(&own, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    double zero = own;
    MPI_Bcast(&zero, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    rankZero += zero;
    others += processes > 1 ? (sum - zero) / (processes - 1) : 0.0;
    state.SetIterationTime(slowest);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rank0_ms"] = 1e3 * rankZero / n;
  state.counters["others_ms"] = 1e3 * others / n;
  if (rank != 0)
    state.SetLabel("rank " + std::to_string(rank));
}

void Gathered(benchmark::State &state, bool ascii) {
  auto &d = Data();
  Time(state, [&] {
    tavro::Grid copy = tavro::GatherGridForOutput(d.decomposition, d.grid, d.log);
    if (d.context.rank == 0)
      tavro::WriteGrid(d.context, ascii ? "gathered.asc" : "gathered.dbl", copy, ascii, true);
  });
}

void Distributed(benchmark::State &state, bool ascii) {
  auto &d = Data();
  Time(state, [&] {
    tavro::WriteDistributedGrid(d.context, ascii ? "distributed.asc" : "distributed.dbl", d.grid,
                                false, ascii, true);
  });
}

void BM_OutputGridGatheredDouble(benchmark::State &state) { Gathered(state, false); }
void BM_OutputGridDistributedDouble(benchmark::State &state) { Distributed(state, false); }
void BM_OutputGridGatheredAscii(benchmark::State &state) { Gathered(state, true); }
void BM_OutputGridDistributedAscii(benchmark::State &state) { Distributed(state, true); }

} // namespace

// A fixed count of iterations: every process makes the same collective calls.
BENCHMARK(BM_OutputGridGatheredDouble)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputGridDistributedDouble)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputGridGatheredAscii)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputGridDistributedAscii)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
