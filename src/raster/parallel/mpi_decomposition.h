// The MPI layer of the raster decomposition: measures the speed of every
// process, divides the valid cells of the zone grid among the processes and
// owns the result (the grids "MPIRegions", "MPIHelper" and "MPIHalo", the
// cell counts, the strip rows, the run tables and the halo lists) that every
// strip exchange (strip_exchange.h) works from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/grid.h"
#include "raster/parallel/communicator.h"
#include "raster/parallel/mpi_regions.h"

namespace tavro {

class DiagnosticsLog;

inline constexpr const char *kSpeedFactorFileName = "MpiSpeedFactor.dat";
inline constexpr const char *kRegionsGridName = "MPIRegions";
inline constexpr const char *kHelperGridName = "MPIHelper";
inline constexpr const char *kHaloGridName = "MPIHalo";

// The division of the raster as one process sees it. Rank 0 holds the owner
// grid over rows 1..nrows, every other process over its halo strip only; the
// helper and halo grids are held over the halo strip on every process.
struct MpiDecomposition {
  // The processes the raster is divided among, over which every exchange and
  // collective of the run's modules travels.
  Communicator comm = Communicator::World();
  RasterShape shape;
  int rank = 0;
  int processCount = 1;
  StripRows strip;     // rows of the own cells
  StripRows haloStrip; // the strip and one row on each side inside the raster
  MpiCellCounts cellCounts;
  HaloList haloSend;    // own cells held as copies by others; peer = holder
  HaloList haloReceive; // foreign cells held here as copies; peer = owner
  // Columns of the valid cells per row 0..nrows: every row on rank 0, the
  // strip rows elsewhere ([0, -1] for the other rows).
  OneBasedArray<RowColumnRange> rowRanges;
  // Rank 0: all runs of every row; other processes: their own runs.
  RunTable runs;
  Grid regions; // "MPIRegions": owner rank of every valid cell, kNoOwner elsewhere
  Grid helper;  // "MPIHelper": the run tables in their fixed grid layout
  Grid halo;    // "MPIHalo": owner of every foreign cell touching an own cell, else kNoOwner

  // Rows of the owner grid that this process holds for the raster.
  StripRows HeldRows() const { return rank == 0 ? StripRows{1, shape.nrows} : haloStrip; }
};

// Largest message tag of the MPI library (MPI_TAG_UB of the communicator).
long MessageTagUpperBound(const Communicator &comm = Communicator::World());

// The time in "MpiSpeedFactor.dat" of the working directory, read as one
// number; nothing when the file is missing or holds no number.
std::optional<double> ReadSpeedFactor(const std::string &fileName = kSpeedFactorFileName);

// One repetition of the speed benchmark over rows and columns 1..1000 of the
// three matrices (OpenMP over the rows, runtime schedule).
void MpiSpeedBenchmarkLoop(Grid &cosines, Grid &sines, Grid &arcTangents);

// Wall-clock seconds of 30 benchmark repetitions; logs "MPI wtime: " with
// the process's rank in comm.
double RunSpeedBenchmark(DiagnosticsLog &log, const Communicator &comm = Communicator::World());

// The process's time: from "MpiSpeedFactor.dat" when it holds a number, else
// from the benchmark.
double MeasureProcessTime(DiagnosticsLog &log, const Communicator &comm = Communicator::World());

// Collective: rank 0 gets the times of ranks 0..P-1 (tag = sending rank) and
// logs them; the other processes get an empty list.
std::vector<double> CollectProcessTimes(double ownTime, DiagnosticsLog &log,
                                        const Communicator &comm = Communicator::World());

// Collective over all processes, once per run once every process knows the
// geometry. Each process brings a band of rows of the zone grid (zoneBand: a
// contiguous band of rows with every column, nullptr for none; rank 0 may
// hold the whole raster, the bands may overlap, together they cover every
// row): the valid cells per row are reduced, and the strips and the owners
// follow from them, the same for any bands. With cellWork (the work of every
// valid cell over the same rows as the process's zone band, checked by
// CellWorkProblem) the strips are cut by work, otherwise by cell counts;
// both weighted by the processes' speeds. A raster that cannot be divided
// stops every process with exit code kDecompositionExitCode. The processes
// are those of comm, which the result holds.
MpiDecomposition DistributeMpiRegions(const Grid *zoneBand, const RasterShape &shape,
                                      DiagnosticsLog &log, const Grid *cellWork = nullptr,
                                      const Communicator &comm = Communicator::World());

// File name of the "MPIRegions" grid written after the decomposition: "MPIRegions_0".
std::string RegionsOutputFileName();

// Hook for the grid writer: on rank 0 hands the "MPIRegions" grid (the cells
// of no owner as the raster's nodata value) and its output file name to the
// writer; does nothing on the other processes.
using GridFileWriter = std::function<void(const Grid &grid, const std::string &fileName)>;
void WriteRegionsGrid(const MpiDecomposition &decomposition, const GridFileWriter &writer,
                      DiagnosticsLog &log);

} // namespace tavro
