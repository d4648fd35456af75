// MPI side of the decomposition: speed measurement, collection of the times,
// distribution of the owners and the halo handshake. See mpi_decomposition.h.
#include "raster/parallel/mpi_decomposition.h"

#include <mpi.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "raster/parallel/band_cut.h"
#include "raster/parallel/row_cut.h"
#include "raster/parallel/work_cut.h"

namespace tavro {
namespace {

constexpr long kBenchmarkSize = 1000;
constexpr int kBenchmarkRepetitions = 30;

// The processes' speed weights as rank 0 computes them from the times it
// collected, logged there and handed to every process.
std::vector<double> SharedSpeedWeights(const std::vector<double> &times, int rank, int processCount,
                                       DiagnosticsLog &log, MPI_Comm comm) {
  // Every rank sizes the buffer for the broadcast; only rank 0 fills it, from the times it alone
  // holds, and the broadcast overwrites the zeros elsewhere.
  std::vector<double> weights(static_cast<std::size_t>(processCount), 0.0);
  if (rank == 0) {
    weights = SpeedWeights(times);
    for (std::size_t k = 0; k < weights.size(); ++k)
      log << "MPI performance weight: " << weights[k] << " for instance: " << k << "[end-entry]";
  }
  MPI_Bcast(weights.data(), processCount, MPI_DOUBLE, 0, comm);
  return weights;
}

// Every process alike: whether some process brings the work of its rows,
// stopping all when a process counting rows lacks their work.
bool CutByWork(const Grid *cellWork, const ZoneBands &bands, const RasterShape &shape,
               DiagnosticsLog &log, const Communicator &comm) {
  int given = cellWork != nullptr ? 1 : 0;
  // The maximum of 0 or 1 is 1 when any process gives work, so every process takes the same branch
  // and none waits in a collective the others skip.
  MPI_Allreduce(MPI_IN_PLACE, &given, 1, MPI_INT, MPI_MAX, comm.Handle());
  if (given == 0)
    return false;
  long missing = 0;
  // Each process finds the first row whose counter is its rank and whose work it lacks: no grid,
  // the row not held, or fewer than ncols columns.
  for (long r = 1; r <= shape.nrows && missing == 0; ++r) {
    const bool counted = bands.counter[static_cast<std::size_t>(r)] == comm.Rank();
    if (counted &&
        (cellWork == nullptr || !cellWork->HasRow(r) || cellWork->LastColumn() < shape.ncols))
      missing = r;
  }
  // The maximum makes the row the same everywhere, so all processes stop together: if rank 1 lacks
  // row 7 and rank 2 row 12, every process reports row 12.
  MPI_Allreduce(MPI_IN_PLACE, &missing, 1, MPI_LONG, MPI_MAX, comm.Handle());
  if (missing != 0)
    ThrowFatal(log, kDecompositionExitCode,
               Concat("MPI-Regions: the work per cell of row ", missing,
                      " is not held by the process holding its zone cells"));
  return true;
}

// Every process alike: the cell targets from the per-row counts, cut by
// work or by cells; a raster that cannot be divided stops all processes.
CellCountTargets DivideCells(const Grid *zoneBand, const Grid *cellWork, const ZoneBands &bands,
                             const RasterShape &shape, std::span<const std::int64_t> rowCells,
                             const std::vector<double> &weights, DiagnosticsLog &log,
                             const Communicator &comm) {
  // The total comes from the reduced row counts, so it is the same on every process.
  std::int64_t validCells = 0;
  for (const std::int64_t cells : rowCells)
    validCells += cells;
  log << "MPI regular cells: " << validCells << "\nMPI river cells: " << 0 << "[end-entry]";
  if (const std::string warning = TooManyProcessesWarning(rowCells, comm.Size()); !warning.empty())
    log << "WARNING: " << warning << "[end-entry]";
  const bool byWork = CutByWork(cellWork, bands, shape, log, comm);
  const CellCountTargets targets =
      byWork ? BandWorkCellCounts(zoneBand, cellWork, bands, shape, rowCells, weights, comm)
             : TargetCellCounts(validCells, weights);
  if (!targets.error.empty())
    ThrowFatal(log, kDecompositionExitCode, targets.error);
  if (byWork) {
    const std::vector<double> work =
        BandWorkOfProcesses(zoneBand, cellWork, bands, shape, rowCells, targets.counts, comm);
    for (std::size_t k = 0; k < work.size(); ++k)
      log << "MPI work: " << work[k] << " for instance: " << k << "[end-entry]";
  }
  for (const int k : targets.raised) {
    log << "WARNING: MPI-Regions: the share of instance " << k
        << " rounds to no cell; it is given one cell"
        << "[end-entry]";
  }
  for (std::size_t k = 0; k < targets.counts.size(); ++k)
    log << "MPI num cells: " << targets.counts[k] << " for instance: " << k << "[end-entry]";
  return targets;
}

// Peers tell each other how many halo records they send, then send them; the
// records received become the send list (adjacency is symmetric, so a process
// hears from exactly the peers it writes to).
HaloList ExchangeHaloRecords(const HaloList &receive, int rank, MPI_Comm comm) {
  // First round: each peer is told how many records this process will send it and tells how many
  // it will send back; sends and receives are all posted before the wait, so neither side blocks
  // the other.
  const std::vector<PeerCount> peers = PeersOf(receive);
  // The outgoing pairs stay in a vector until the wait, as a non-blocking send reads its buffer
  // later; of a heard pair only the count is used.
  std::vector<std::array<std::int32_t, 2>> announced(peers.size());
  std::vector<std::array<std::int32_t, 2>> heard(peers.size());
  std::vector<MPI_Request> requests;
  requests.reserve(2 * peers.size());
  for (std::size_t i = 0; i < peers.size(); ++i) {
    announced[i] = {peers[i].peer, peers[i].records};
    requests.emplace_back();
    MPI_Isend(announced[i].data(), 2, MPI_INT32_T, peers[i].peer, 0, comm, &requests.back());
    requests.emplace_back();
    MPI_Irecv(heard[i].data(), 2, MPI_INT32_T, peers[i].peer, 0, comm, &requests.back());
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);

  requests.clear();
  // Second round: copies of the receive records go out with peer set to this rank, so the owner
  // storing them sees the holder in peer, as the send list needs; the copies keep the buffers
  // alive until the wait.
  std::vector<HaloRecord> outgoing(receive.begin(), receive.end());
  for (HaloRecord &record : outgoing) {
    const int peer = record.peer;
    record.peer = rank;
    requests.emplace_back();
    MPI_Isend(&record, 4, MPI_INT32_T, peer, 0, comm, &requests.back());
  }
  std::size_t incoming = 0;
  for (const auto &pair : heard)
    incoming += static_cast<std::size_t>(std::max(pair[1], 0));
  HaloList send(incoming);
  std::size_t next = 0;
  // Each peer's records land in consecutive slots, peers in ascending rank as PeersOf orders them;
  // messages between two processes on one tag arrive in sending order, so each peer's records keep
  // theirs.
  for (std::size_t i = 0; i < peers.size(); ++i) {
    for (std::int32_t k = 0; k < heard[i][1]; ++k, ++next) {
      requests.emplace_back();
      MPI_Irecv(&send[next], 4, MPI_INT32_T, peers[i].peer, 0, comm, &requests.back());
    }
  }
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  return send;
}

} // namespace

long MessageTagUpperBound(const Communicator &comm) {
  void *value = nullptr;
  int found = 0;
  MPI_Comm_get_attr(comm.Handle(), MPI_TAG_UB, &value, &found);
  // MPI_TAG_UB is given as a pointer to an int; without it the bound falls back to 32767, the
  // least an MPI library must allow.
  return found != 0 && value != nullptr ? *static_cast<int *>(value) : 32767;
}

std::optional<double> ReadSpeedFactor(const std::string &fileName) {
  std::ifstream file(fileName);
  if (!file)
    return std::nullopt;
  double time = 0.0;
  // Only the first number counts; a file beginning with text gives nothing, and the benchmark runs
  // instead.
  if (!(file >> time))
    return std::nullopt;
  return time;
}

void MpiSpeedBenchmarkLoop(Grid &cosines, Grid &sines, Grid &arcTangents) {
#pragma omp parallel for schedule(runtime)
  // Rows are independent, so OpenMP may split them freely; each cell depends only on r + c, e.g.
  // row 2, column 3 uses cos(5) and sin(5).
  for (long r = 1; r <= kBenchmarkSize; ++r) {
    auto cosRow = cosines[r];
    auto sinRow = sines[r];
    auto atanRow = arcTangents[r];
    for (long c = 1; c <= kBenchmarkSize; ++c) {
      const auto a = static_cast<double>(r + c);
      cosRow[c] = std::cos(a);
      sinRow[c] = std::sin(a);
      atanRow[c] = std::atan(sinRow[c] * cosRow[c]);
    }
  }
}

double RunSpeedBenchmark(DiagnosticsLog &log, const Communicator &comm) {
  double total = 0.0;
  {
    Grid cosines(1, kBenchmarkSize, kBenchmarkSize, kBenchmarkSize, log);
    Grid sines(1, kBenchmarkSize, kBenchmarkSize, kBenchmarkSize, log);
    Grid arcTangents(1, kBenchmarkSize, kBenchmarkSize, kBenchmarkSize, log);
    for (int k = 0; k < kBenchmarkRepetitions; ++k) {
      const double start = MPI_Wtime();
      MpiSpeedBenchmarkLoop(cosines, sines, arcTangents);
      total += MPI_Wtime() - start;
    }
  }
  log << "MPI wtime: " << total << " for instance: " << comm.Rank() << "[end-entry]";
  return total;
}

double MeasureProcessTime(DiagnosticsLog &log, const Communicator &comm) {
  // A number in the file replaces the benchmark entirely; a time of zero or less later counts as
  // weight 1 in SpeedWeights.
  if (const auto time = ReadSpeedFactor())
    return *time;
  return RunSpeedBenchmark(log, comm);
}

std::vector<double> CollectProcessTimes(double ownTime, DiagnosticsLog &log,
                                        const Communicator &comm) {
  const int rank = comm.Rank();
  const int size = comm.Size();
  if (rank != 0) {
    // Each message is tagged with its sender's rank, which is why CheckMessageTagBound requires
    // processCount - 1 to fit the tag bound.
    MPI_Send(&ownTime, 1, MPI_DOUBLE, 0, rank, comm.Handle());
    return {};
  }
  std::vector<double> times(static_cast<std::size_t>(size), 0.0);
  times[0] = ownTime;
  // Each receive names source and tag, so times[r] is rank r's time whatever order the messages
  // arrive in.
  for (int r = 1; r < size; ++r) {
    MPI_Recv(&times[static_cast<std::size_t>(r)], 1, MPI_DOUBLE, r, r, comm.Handle(),
             MPI_STATUS_IGNORE);
  }
  for (int k = 0; k < size; ++k) {
    log << "received MPI wtime: " << times[static_cast<std::size_t>(k)] << " for instance: " << k
        << "[end-entry]";
  }
  return times;
}

MpiDecomposition DistributeMpiRegions(const Grid *zoneBand, const RasterShape &shape,
                                      DiagnosticsLog &log, const Grid *cellWork,
                                      const Communicator &comm) {
  MpiDecomposition d;
  d.comm = comm;
  d.shape = shape;
  d.rank = comm.Rank();
  d.processCount = comm.Size();
  d.strip = {1, shape.nrows};
  d.haloStrip = d.strip;
  // The bound is checked before any message is sent, so a raster too large for it stops before any
  // process waits on another.
  CheckMessageTagBound(shape, d.processCount, MessageTagUpperBound(comm), log);

  // Each process measures its own time; rank 0 collects them and broadcasts the normalised
  // weights, so every process cuts with identical weights.
  const std::vector<double> times = CollectProcessTimes(MeasureProcessTime(log, comm), log, comm);
  const std::vector<double> weights =
      SharedSpeedWeights(times, d.rank, d.processCount, log, comm.Handle());
  const ZoneBands bands = ShareZoneBands(zoneBand, shape, comm);
  // A row that no band holds cannot be counted, so the run stops, naming that row.
  if (bands.firstUnheldRow != 0)
    ThrowFatal(log, kDecompositionExitCode,
               Concat("MPI-Regions: no process holds row ", bands.firstUnheldRow,
                      " of the zone grid with columns 1 to ", shape.ncols));
  const std::vector<std::int64_t> rowCells = ReducedRowCells(zoneBand, bands, shape, comm);
  const CellCountTargets targets =
      DivideCells(zoneBand, cellWork, bands, shape, rowCells, weights, log, comm);
  d.cellCounts = targets.counts;
  // Every process computes all strips from the same row counts and targets, and keeps the one at
  // its own rank.
  d.strip = StripsFromRowCounts(rowCells, targets.counts)[static_cast<std::size_t>(d.rank)];
  d.haloStrip = HaloStrip(d.strip, shape.nrows);

  const StripRows held = d.HeldRows();
  d.regions = Grid(held.first, held.last, shape.ncols, shape.nrows, log);
  // The helper and halo grids hold the halo strip on every process: what a
  // process writes of them is its own cells, and its own cells and their
  // neighbours lie in its halo strip, rank 0's included.
  d.halo = Grid(d.haloStrip.first, d.haloStrip.last, shape.ncols, shape.nrows, log);
  // kNoOwner goes in before ShareRowOwners, so every cell it leaves unwritten reads as no owner.
  d.regions.Fill(kNoOwner);
  d.halo.Fill(kNoOwner);
  ShareRowOwners(zoneBand, bands, shape, rowCells, targets.counts, held, d.regions, comm);

  // Rank 0 keeps column ranges for every row, as it holds the owners of the whole raster; the
  // others only for their strip.
  const StripRows ownRows = d.rank == 0 ? StripRows{1, shape.nrows} : d.strip;
  // Rank 0 tables the runs of every owner in each row, gaps of no owner included; the others only
  // their own runs within their strip.
  d.runs =
      d.rank == 0 ? WholeRasterRuns(d.regions, shape) : OwnRuns(d.regions, shape, d.strip, d.rank);
  // A row of the helper layout fills a few columns of a whole row: the grid
  // holds just those, every other column reading the outside zero.
  const StripRows helperRows = d.rank == 0 ? d.haloStrip : d.strip;
  // Rank 0's helper rows also hold column 0, the count of a row's leading cells of no owner, which
  // HelperColumns adds when its last argument is true.
  d.helper = Grid(d.haloStrip.first, d.haloStrip.last, shape.ncols, shape.nrows,
                  HelperColumns(d.runs, shape, helperRows, d.rank == 0), log, ColumnZero::Held);
  WriteHelperRows(d.runs, d.regions, d.helper, shape, helperRows, d.rank == 0);
  // With kNoOwner as the nodata value, each range spans the first to the last column with an
  // owner.
  d.rowRanges = ComputeRowColumnRanges(d.regions, {shape.ncols, shape.nrows, kNoOwner}, ownRows);
  MarkHaloCells(d.regions, d.halo, shape, d.strip, d.rank);

  // Cells marked in the halo grid become receive records, one per run of a peer's cells; the
  // exchange turns them into the send list.
  d.haloReceive = BuildHaloReceiveList(d.regions, d.halo, shape, d.haloStrip);
  d.haloSend = ExchangeHaloRecords(d.haloReceive, d.rank, comm.Handle());
  return d;
}

std::string RegionsOutputFileName() {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "MPIRegions_%d", 0);
  return name.data();
}

void WriteRegionsGrid(const MpiDecomposition &decomposition, const GridFileWriter &writer,
                      DiagnosticsLog &log) {
  // Only rank 0 holds the owners of every row, so it alone writes; an empty writer leaves the file
  // unwritten.
  if (decomposition.rank != 0 || !writer)
    return;
  // The file marks the cells of no owner with the raster's nodata value, as
  // every grid file does.
  const RasterShape &shape = decomposition.shape;
  Grid file(1, shape.nrows, shape.ncols, shape.nrows, log);
  // A cell of rank 3 is written as 3, a cell of no owner as the raster's nodata.
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto owners = decomposition.regions[r];
    auto row = file[r];
    for (long c = 1; c <= shape.ncols; ++c)
      row[c] = OwnerOf(owners[c]) >= 0 ? owners[c] : shape.nodata;
  }
  writer(file, RegionsOutputFileName());
}

} // namespace tavro
