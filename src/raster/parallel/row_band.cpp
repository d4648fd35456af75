// Rows beyond a process's own from the processes that hold them; see row_band.h.
#include "raster/parallel/row_band.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "raster/parallel/strip_exchange.h"

namespace tavro {
namespace {

// Rows one process holds and rows it wants, as every process learns them.
struct BandRequest {
  StripRows held;
  StripRows wanted;
  bool Holds(long row) const { return row >= held.first && row <= held.last; }
};

std::vector<BandRequest> ShareRequests(StripRows held, StripRows wanted, int processCount,
                                       const Communicator &comm) {
  const std::array<long, 4> own{held.first, held.last, wanted.first, wanted.last};
  std::vector<long> all(own.size() * static_cast<std::size_t>(processCount));
  MPI_Allgather(own.data(), static_cast<int>(own.size()), MPI_LONG, all.data(),
                static_cast<int>(own.size()), MPI_LONG, comm.Handle());
  std::vector<BandRequest> requests(static_cast<std::size_t>(processCount));
  for (std::size_t p = 0; p < requests.size(); ++p) {
    const long *v = all.data() + p * own.size();
    requests[p] = {{v[0], v[1]}, {v[2], v[3]}};
  }
  return requests;
}

// The process that sends `row` to `receiver`: of those holding it, the one
// holding the fewest rows (a neighbour's strip before a whole raster), the
// lowest rank among equals; -1 when none holds it.
int ProviderOf(const std::vector<BandRequest> &requests, int receiver, long row) {
  int best = -1;
  long bestRows = 0;
  for (int p = 0; p < static_cast<int>(requests.size()); ++p) {
    const BandRequest &r = requests[static_cast<std::size_t>(p)];
    if (p == receiver || !r.Holds(row))
      continue;
    const long rows = r.held.last - r.held.first + 1;
    if (best < 0 || rows < bestRows) {
      best = p;
      bestRows = rows;
    }
  }
  return best;
}

// The rows of source this process holds: its band of rows, when every row
// of it is present with every column; none otherwise.
StripRows HeldBand(const Grid &source, long ncols) {
  if (!source.Allocated() || source.LastColumn() < ncols)
    return {1, 0};
  for (long r = source.FirstRow(); r <= source.LastRow(); ++r)
    if (!source.HasRow(r))
      return {1, 0};
  return {source.FirstRow(), source.LastRow()};
}

} // namespace

Grid RowBand(const MpiDecomposition &decomposition, const Grid &source, StripRows wanted,
             DiagnosticsLog &log) {
  const long nrows = decomposition.shape.nrows;
  const long ncols = decomposition.shape.ncols;
  const int rank = decomposition.rank;
  wanted = {std::max(1L, wanted.first), std::min(nrows, wanted.last)};
  const std::vector<BandRequest> requests = ShareRequests(
      HeldBand(source, ncols), wanted, decomposition.processCount, decomposition.comm);
  // Every process finds the same rows without a holder, so all stop alike.
  for (int q = 0; q < decomposition.processCount; ++q) {
    const BandRequest &request = requests[static_cast<std::size_t>(q)];
    for (long r = request.wanted.first; r <= request.wanted.last; ++r)
      if (!request.Holds(r) && ProviderOf(requests, q, r) < 0)
        ThrowFatal(log, kStripExchangeExitCode,
                   Concat("MPI-Regions: mpi-rank ", q, " needs row ", r,
                          " of a grid that no process holds"));
  }
  Grid band(wanted.first, wanted.last, ncols, nrows, log);
  std::vector<MPI_Request> pending;
  const BandRequest &own = requests[static_cast<std::size_t>(rank)];
  for (long r = wanted.first; r <= wanted.last; ++r) {
    if (own.Holds(r)) {
      CopyRow(source, band, r);
      continue;
    }
    pending.emplace_back();
    MPI_Irecv(band.RasterRow(r) + 1, static_cast<int>(ncols), MPI_DOUBLE,
              ProviderOf(requests, rank, r), static_cast<int>(r), decomposition.comm.Handle(),
              &pending.back());
  }
  // Rows go out whole, as the source reads them: a source that holds only
  // its cells sends the outside cell's value for the others.
  std::vector<std::vector<double>> sent;
  for (int q = 0; q < decomposition.processCount; ++q) {
    const BandRequest &request = requests[static_cast<std::size_t>(q)];
    for (long r = request.wanted.first; r <= request.wanted.last; ++r)
      if (q != rank && !request.Holds(r) && ProviderOf(requests, q, r) == rank) {
        std::vector<double> &row = sent.emplace_back(static_cast<std::size_t>(ncols));
        const ConstGridRow values = source[r];
        for (long c = 1; c <= ncols; ++c)
          row[static_cast<std::size_t>(c - 1)] = values[c];
        pending.emplace_back();
        MPI_Isend(row.data(), static_cast<int>(ncols), MPI_DOUBLE, q, static_cast<int>(r),
                  decomposition.comm.Handle(), &pending.back());
      }
  }
  MPI_Waitall(static_cast<int>(pending.size()), pending.data(), MPI_STATUSES_IGNORE);
  return band;
}

} // namespace tavro
