// Scatter, gather, halo exchange and mask-cell exchange; see strip_exchange.h.
//
// Deadlock freedom of the blocking scatters and gathers rests on the order:
// rank 0 walks the rows from the top and each row's runs from the left, and
// every owner walks its own runs in the same order, so rank 0's messages to
// one process come in exactly that process's order.
#include "raster/parallel/strip_exchange.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"

namespace tavro {
namespace {

[[noreturn]] void MissingRow(const MpiDecomposition &d, DiagnosticsLog &log, const char *what,
                             long row) {
  ThrowFatal(log, kStripExchangeExitCode,
             Concat("MPI-Regions: ", what, " needs row ", row, " of the ", "grid on mpi-rank ",
                    d.rank, ", which does not hold it"));
}

void CheckColumns(const MpiDecomposition &d, long lastColumn, DiagnosticsLog &log,
                  const char *what) {
  if (lastColumn < d.shape.ncols) {
    ThrowFatal(log, kStripExchangeExitCode,
               Concat("MPI-Regions: ", what, " needs columns 1 to ", d.shape.ncols,
                      ", but the grid on mpi-rank ", d.rank, " ends at column ", lastColumn));
  }
}

// The cell (r, c) of a grid or stack: its value, or level 0 of its levels.
inline double *CellAt(Grid &grid, long r, long c) { return &grid[r][c]; }
inline const double *CellAt(const Grid &grid, long r, long c) { return &grid[r][c]; }
inline double *CellAt(Stack &stack, long r, long c) { return stack[r][c]; }
inline const double *CellAt(const Stack &stack, long r, long c) { return stack[r][c]; }
inline long LevelsOf(const Grid &) { return 1; }
inline long LevelsOf(const Stack &stack) { return stack.LastLevel() + 1; }
inline const char *KindOf(const Grid &) { return "grid"; }
inline const char *KindOf(const Stack &) { return "stack"; }

// Row-checked cell access of a grid or stack: a run of k cells is k * (L + 1)
// consecutive doubles from level 0 of its first cell (L = 0 for a grid), when
// the field holds the run's columns (a cell grid or stack holds the columns
// of the cells that have an owner, so every run of owned or halo cells).
template <class Field> class FieldCells {
public:
  FieldCells(Field &field, const MpiDecomposition &d, DiagnosticsLog &log, const char *what)
      : field_(field), d_(d), log_(log), what_(what), levels_(LevelsOf(field)) {
    CheckColumns(d, field.LastColumn(), log, what);
  }
  auto *At(long row, long column) {
    if (!field_.HasRow(row))
      MissingRow(d_, log_, what_, row);
    return CellAt(field_, row, column);
  }
  // At for the first cell of a run of count cells, which must all be held.
  auto *AtRun(long row, long column, long count) {
    auto *first = At(row, column);
    const HeldColumns held = field_.Held(row);
    if (column < held.first || column + count - 1 > held.last)
      ThrowFatal(log_, kStripExchangeExitCode,
                 Concat("MPI-Regions: ", what_, " needs columns ", column, " to ",
                        column + count - 1, " of row ", row, " of the ", KindOf(field_),
                        " on mpi-rank ", d_.rank, ", which holds columns ", held.first, " to ",
                        held.last));
    return first;
  }
  int Count(long cells) const { return static_cast<int>(cells * levels_); }

private:
  Field &field_;
  const MpiDecomposition &d_;
  DiagnosticsLog &log_;
  const char *what_;
  long levels_;
};
template <class GridType> using GridCells = FieldCells<GridType>;
template <class StackType> using StackCells = FieldCells<StackType>;

// Every process must hold the same levels, and a whole row of them must fit
// one message; checked on all processes together so that all stop alike.
void CheckStackLevels(const MpiDecomposition &d, long lastLevel, DiagnosticsLog &log,
                      const char *what) {
  long bounds[2] = {lastLevel, -lastLevel};
  MPI_Allreduce(MPI_IN_PLACE, bounds, 2, MPI_LONG, MPI_MAX, d.comm.Handle());
  if (bounds[0] != -bounds[1]) {
    ThrowFatal(log, kStripExchangeExitCode,
               Concat("MPI-Regions: ", what, " of a stack whose last level differs between ",
                      "the processes (", -bounds[1], " to ", bounds[0], ")"));
  }
  if ((d.shape.ncols + 1) * (lastLevel + 1) > INT_MAX) {
    ThrowFatal(log, kStripExchangeExitCode,
               Concat("MPI-Regions: ", what, " of a stack of ", lastLevel + 1, " levels and ",
                      d.shape.ncols, " columns: a row exceeds one message"));
  }
}

template <class Cells> void RootSendsRuns(const MpiDecomposition &d, Cells &cells) {
  for (long r = 1; r <= d.shape.nrows; ++r) {
    for (const StripRun &run : d.runs.Row(r)) {
      if (run.owner > 0) {
        MPI_Send(cells.AtRun(r, run.firstColumn, run.count), cells.Count(run.count), MPI_DOUBLE,
                 run.owner, static_cast<int>(r), d.comm.Handle());
      }
    }
  }
}

template <class Cells> void RootReceivesRuns(const MpiDecomposition &d, Cells &cells) {
  for (long r = 1; r <= d.shape.nrows; ++r) {
    for (const StripRun &run : d.runs.Row(r)) {
      if (run.owner > 0) {
        MPI_Recv(cells.AtRun(r, run.firstColumn, run.count), cells.Count(run.count), MPI_DOUBLE,
                 run.owner, static_cast<int>(r), d.comm.Handle(), MPI_STATUS_IGNORE);
      }
    }
  }
}

template <class Cells> void OwnerReceivesRuns(const MpiDecomposition &d, Cells &cells) {
  for (long r = d.strip.first; r <= d.strip.last; ++r) {
    for (const StripRun &run : d.runs.Row(r)) {
      MPI_Recv(cells.AtRun(r, run.firstColumn, run.count), cells.Count(run.count), MPI_DOUBLE, 0,
               static_cast<int>(r), d.comm.Handle(), MPI_STATUS_IGNORE);
    }
  }
}

template <class Cells> void OwnerSendsRuns(const MpiDecomposition &d, Cells &cells) {
  for (long r = d.strip.first; r <= d.strip.last; ++r) {
    for (const StripRun &run : d.runs.Row(r)) {
      MPI_Send(cells.AtRun(r, run.firstColumn, run.count), cells.Count(run.count), MPI_DOUBLE, 0,
               static_cast<int>(r), d.comm.Handle());
    }
  }
}

template <class Cells> void Scatter(const MpiDecomposition &d, Cells &cells) {
  if (d.rank == 0)
    RootSendsRuns(d, cells);
  else
    OwnerReceivesRuns(d, cells);
}

template <class Cells> void Gather(const MpiDecomposition &d, Cells &cells) {
  if (d.rank == 0)
    RootReceivesRuns(d, cells);
  else
    OwnerSendsRuns(d, cells);
}

// One halo message: a run of cells of one field, to or from one peer.
struct HaloMessage {
  double *cells = nullptr;
  int count = 0;
  int peer = 0;
  int tag = 0;
};

// The messages of one field, sends then receives: grids tagged by the row,
// stacks by 0. Every cell is checked before any message is posted.
template <class Cells>
void ListHaloMessages(const MpiDecomposition &d, Cells &cells, bool tagByRow,
                      std::vector<HaloMessage> &sends, std::vector<HaloMessage> &receives) {
  auto list = [&](const HaloList &records, std::vector<HaloMessage> &into) {
    for (const HaloRecord &record : records)
      into.push_back({cells.AtRun(record.row, record.firstColumn, record.count),
                      cells.Count(record.count), record.peer, tagByRow ? record.row : 0});
  };
  list(d.haloSend, sends);
  list(d.haloReceive, receives);
}

void LogStack(const MpiDecomposition &d, DiagnosticsLog &log, const char *text,
              std::string_view identifier) {
  if (!identifier.empty())
    log << text << std::string(identifier) << " for mpi-rank " << d.rank << "[end-entry]";
}

// Visits the mask cells of the rows in scan order: columns of each row's
// column range whose mask value is above nodata; visit(row, column, owner)
// with owner -1 for a cell of no process.
template <class Visit>
void ScanMaskCells(const MpiDecomposition &d, const Grid &mask, StripRows rows, DiagnosticsLog &log,
                   const char *what, Visit visit) {
  CheckColumns(d, mask.LastColumn(), log, what);
  for (long r = rows.first; r <= rows.last; ++r) {
    const RowColumnRange range = d.rowRanges[static_cast<std::size_t>(r)];
    if (range.first < 1 || range.last < range.first)
      continue;
    if (!mask.HasRow(r) || !d.regions.HasRow(r))
      MissingRow(d, log, what, r);
    const auto maskRow = mask[r];
    const auto owners = d.regions[r];
    for (long c = range.first; c <= range.last; ++c) {
      if (maskRow[c] > d.shape.nodata)
        visit(r, c, OwnerOf(owners[c]));
    }
  }
}

// Rows a process scans for its mask cells: on rank 0 every row its mask
// holds (a mask cut to the rows of its cells has none beyond them), the strip
// elsewhere.
StripRows ScanRows(const MpiDecomposition &d, const Grid &mask) {
  if (d.rank != 0)
    return d.strip;
  return {std::max(1L, mask.FirstRow()), std::min(d.shape.nrows, mask.LastRow())};
}

// The mask-cell counts must have one entry per process and match the mask
// cells each process finds, else the buffers would be read out of bounds.
void CheckMaskCounts(const MpiDecomposition &d, const Grid &mask,
                     std::span<const std::int64_t> counts, DiagnosticsLog &log, const char *what) {
  if (counts.size() != static_cast<std::size_t>(d.processCount)) {
    ThrowFatal(log, kStripExchangeExitCode,
               Concat("MPI-Regions: ", what, " got ", counts.size(), " mask-cell counts for ",
                      d.processCount, " processes"));
  }
  std::vector<std::int64_t> found(counts.size(), 0);
  ScanMaskCells(d, mask, ScanRows(d, mask), log, what, [&](long, long, int owner) {
    if (owner >= 0 && owner < d.processCount && (d.rank == 0 || owner == d.rank))
      ++found[static_cast<std::size_t>(owner)];
  });
  for (int r = 1; r < d.processCount; ++r) {
    const auto k = static_cast<std::size_t>(r);
    if ((d.rank == 0 || d.rank == r) && (found[k] != counts[k] || counts[k] > INT_MAX)) {
      ThrowFatal(log, kStripExchangeExitCode,
                 Concat("MPI-Regions: ", what, ": mpi-rank ", r, " owns ", found[k],
                        " mask cells, but the count given is ", counts[k]));
    }
  }
}

} // namespace

void ScatterGrid(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log) {
  if (decomposition.processCount < 2)
    return;
  GridCells<Grid> cells(grid, decomposition, log, "the grid scatter");
  Scatter(decomposition, cells);
}

void GatherGrid(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log) {
  if (decomposition.processCount < 2)
    return;
  GridCells<Grid> cells(grid, decomposition, log, "the grid gather");
  Gather(decomposition, cells);
}

void GatherGridInBands(const MpiDecomposition &d, const Grid &grid, DiagnosticsLog &log,
                       long bandRows, const GridBandTaker &take) {
  constexpr const char *kWhat = "the grid gather for output";
  if (d.rank != 0) {
    GridCells<const Grid> cells(grid, d, log, kWhat);
    OwnerSendsRuns(d, cells);
    return;
  }
  // The owners send their runs in row order and block until rank 0 takes
  // them, so rank 0 receives the rows in the order of the whole gather.
  GridCells<const Grid> source(grid, d, log, kWhat);
  const long band = std::max(1L, bandRows);
  for (long first = 1; first <= d.shape.nrows; first += band) {
    const long last = std::min(d.shape.nrows, first + band - 1);
    Grid rows(first, last, d.shape.ncols, d.shape.nrows, log);
    for (long r = first; r <= last; ++r) {
      for (long c = 1; c <= d.shape.ncols; ++c)
        rows[r][c] = d.shape.nodata;
      for (const StripRun &run : d.runs.Row(r)) {
        if (run.owner == 0) {
          const double *own = source.At(r, run.firstColumn);
          for (long k = 0; k < run.count; ++k)
            rows[r][run.firstColumn + k] = own[k];
        } else if (run.owner > 0) {
          MPI_Recv(&rows[r][run.firstColumn], run.count, MPI_DOUBLE, run.owner, static_cast<int>(r),
                   d.comm.Handle(), MPI_STATUS_IGNORE);
        }
      }
    }
    take(rows);
  }
}

// The copy is the one band of every row.
Grid GatherGridForOutput(const MpiDecomposition &d, const Grid &grid, DiagnosticsLog &log) {
  Grid copy;
  GatherGridInBands(d, grid, log, d.shape.nrows, [&copy](Grid &band) { copy = std::move(band); });
  return copy;
}

void ScatterStack(const MpiDecomposition &decomposition, Stack &stack, DiagnosticsLog &log,
                  std::string_view identifier) {
  if (decomposition.processCount < 2)
    return;
  constexpr const char *kWhat = "the stack scatter";
  CheckStackLevels(decomposition, stack.LastLevel(), log, kWhat);
  LogStack(decomposition, log, "re-distributing stack ", identifier);
  StackCells<Stack> cells(stack, decomposition, log, kWhat);
  Scatter(decomposition, cells);
}

void GatherStack(const MpiDecomposition &decomposition, Stack &stack, DiagnosticsLog &log,
                 std::string_view identifier) {
  if (decomposition.processCount < 2)
    return;
  constexpr const char *kWhat = "the stack gather";
  CheckStackLevels(decomposition, stack.LastLevel(), log, kWhat);
  LogStack(decomposition, log, "synchronising stack ", identifier);
  StackCells<Stack> cells(stack, decomposition, log, kWhat);
  Gather(decomposition, cells);
}

void GatherStackInBands(const MpiDecomposition &d, const Stack &stack, DiagnosticsLog &log,
                        long bandRows, const StackBandTaker &take, std::string_view identifier) {
  constexpr const char *kWhat = "the stack gather for output";
  if (d.processCount > 1) {
    CheckStackLevels(d, stack.LastLevel(), log, kWhat);
    LogStack(d, log, "synchronising stack ", identifier);
  }
  if (d.rank != 0) {
    StackCells<const Stack> cells(stack, d, log, kWhat);
    OwnerSendsRuns(d, cells);
    return;
  }
  StackCells<const Stack> source(stack, d, log, kWhat);
  const long levels = stack.LastLevel() + 1;
  const long band = std::max(1L, bandRows);
  for (long first = 1; first <= d.shape.nrows; first += band) {
    const long last = std::min(d.shape.nrows, first + band - 1);
    Stack rows(first, last, d.shape.ncols, stack.LastLevel(), d.shape.nrows, log);
    StackCells<Stack> target(rows, d, log, kWhat);
    for (long r = first; r <= last; ++r) {
      double *out = rows.RowData(r);
      std::fill(out + levels, out + (d.shape.ncols + 1) * levels, d.shape.nodata);
      for (const StripRun &run : d.runs.Row(r)) {
        if (run.owner == 0) {
          const double *own = source.AtRun(r, run.firstColumn, run.count);
          std::copy(own, own + run.count * levels, target.AtRun(r, run.firstColumn, run.count));
        } else if (run.owner > 0) {
          MPI_Recv(target.AtRun(r, run.firstColumn, run.count), target.Count(run.count), MPI_DOUBLE,
                   run.owner, static_cast<int>(r), d.comm.Handle(), MPI_STATUS_IGNORE);
        }
      }
    }
    take(rows);
  }
}

Stack GatherStackForOutput(const MpiDecomposition &d, const Stack &stack, DiagnosticsLog &log,
                           std::string_view identifier) {
  Stack copy;
  GatherStackInBands(
      d, stack, log, d.shape.nrows, [&copy](Stack &band) { copy = std::move(band); }, identifier);
  return copy;
}

void BroadcastWholeGrid(const MpiDecomposition &d, Grid &grid, DiagnosticsLog &log) {
  if (d.processCount < 2)
    return;
  const long nrows = d.shape.nrows;
  const long ncols = d.shape.ncols;
  if (d.rank == 0) {
    for (long r = 1; r <= nrows; ++r)
      if (!grid.HasRow(r) || grid.LastColumn() < ncols)
        ThrowFatal(log, kStripExchangeExitCode,
                   Concat("the grid broadcast: rank 0 holds no row ", r, " of ", nrows));
  } else {
    grid = Grid(1, nrows, ncols, nrows, log);
  }
  for (long r = 1; r <= nrows; ++r)
    MPI_Bcast(grid.RasterRow(r) + 1, static_cast<int>(ncols), MPI_DOUBLE, 0, d.comm.Handle());
}

void ExchangeHalo(const MpiDecomposition &decomposition, Grid &grid, DiagnosticsLog &log) {
  const std::array<HaloField, 1> fields{&grid};
  PendingHalo pending = BeginHalo(decomposition, fields, log);
  FinishHalo(pending);
}

void CheckStackHaloLevels(const MpiDecomposition &decomposition, const Stack &stack,
                          DiagnosticsLog &log) {
  if (decomposition.processCount > 1)
    CheckStackLevels(decomposition, stack.LastLevel(), log, "the stack halo exchange");
}

PendingHalo::PendingHalo(PendingHalo &&other) noexcept
    : requests_(std::exchange(other.requests_, {})) {}

PendingHalo &PendingHalo::operator=(PendingHalo &&other) noexcept {
  if (this != &other) {
    Wait();
    requests_ = std::exchange(other.requests_, {});
  }
  return *this;
}

PendingHalo::~PendingHalo() { Wait(); }

void PendingHalo::Wait() noexcept {
  if (requests_.empty())
    return;
  MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
  requests_.clear();
}

PendingHalo BeginHalo(const MpiDecomposition &d, std::span<const HaloField> fields,
                      DiagnosticsLog &log) {
  PendingHalo pending;
  if (d.haloSend.empty() && d.haloReceive.empty())
    return pending;
  std::vector<HaloMessage> sends, receives;
  sends.reserve(fields.size() * d.haloSend.size());
  receives.reserve(fields.size() * d.haloReceive.size());
  for (const HaloField &field : fields) {
    if (Grid *const *grid = std::get_if<Grid *>(&field)) {
      GridCells<Grid> cells(**grid, d, log, "the halo exchange");
      ListHaloMessages(d, cells, true, sends, receives);
    } else {
      StackCells<Stack> cells(*std::get<Stack *>(field), d, log, "the stack halo exchange");
      ListHaloMessages(d, cells, false, sends, receives);
    }
  }
  // Per peer and tag the messages of both sides are posted in the same
  // order (fields in order, records in the decomposition's order), so that
  // several fields travel together without a tag of their own.
  pending.requests_.resize(sends.size() + receives.size());
  MPI_Request *request = pending.requests_.data();
  for (const HaloMessage &m : sends)
    MPI_Isend(m.cells, m.count, MPI_DOUBLE, m.peer, m.tag, d.comm.Handle(), request++);
  for (const HaloMessage &m : receives)
    MPI_Irecv(m.cells, m.count, MPI_DOUBLE, m.peer, m.tag, d.comm.Handle(), request++);
  return pending;
}

void FinishHalo(PendingHalo &pending) { pending.Wait(); }

FieldRows SplitRowsByHalo(const MpiDecomposition &d, long firstRow, long lastRow) {
  // Rows next to a row with a halo cell are edge rows too.
  std::vector<bool> edge(static_cast<std::size_t>(std::max(lastRow - firstRow + 1, 0L)), false);
  for (const HaloRecord &record : d.haloReceive)
    for (long r = record.row - 1; r <= record.row + 1; ++r)
      if (r >= firstRow && r <= lastRow)
        edge[static_cast<std::size_t>(r - firstRow)] = true;
  FieldRows rows;
  for (long r = firstRow; r <= lastRow; ++r) {
    std::vector<StripRows> &runs =
        edge[static_cast<std::size_t>(r - firstRow)] ? rows.edge : rows.inner;
    if (!runs.empty() && runs.back().last == r - 1)
      runs.back().last = r;
    else
      runs.push_back({r, r});
  }
  return rows;
}

void GatherMaskedCells(const MpiDecomposition &d, Grid &values, const Grid &mask,
                       std::span<const std::int64_t> counts, Grid *target, DiagnosticsLog &log) {
  constexpr const char *kWhat = "the mask-cell gather";
  CheckMaskCounts(d, mask, counts, log, kWhat);
  GridCells<Grid> source(values, d, log, kWhat);
  if (d.rank != 0) {
    std::vector<double> buffer;
    buffer.reserve(static_cast<std::size_t>(counts[static_cast<std::size_t>(d.rank)]));
    ScanMaskCells(d, mask, d.strip, log, kWhat, [&](long r, long c, int owner) {
      if (owner == d.rank)
        buffer.push_back(*source.At(r, c));
    });
    MPI_Send(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, 0, d.rank,
             d.comm.Handle());
    return;
  }
  std::vector<std::vector<double>> buffers(static_cast<std::size_t>(d.processCount));
  for (int r = 1; r < d.processCount; ++r) {
    auto &buffer = buffers[static_cast<std::size_t>(r)];
    buffer.resize(static_cast<std::size_t>(counts[static_cast<std::size_t>(r)]));
    MPI_Recv(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, r, r, d.comm.Handle(),
             MPI_STATUS_IGNORE);
  }
  Grid &into = target != nullptr ? *target : values;
  GridCells<Grid> destination(into, d, log, kWhat);
  std::vector<std::size_t> next(buffers.size(), 0);
  ScanMaskCells(d, mask, ScanRows(d, mask), log, kWhat, [&](long r, long c, int owner) {
    if (owner > 0) {
      const auto k = static_cast<std::size_t>(owner);
      *destination.At(r, c) = buffers[k][next[k]++];
    } else if (target != nullptr) {
      *destination.At(r, c) = *source.At(r, c);
    }
  });
}

void ScatterMaskedCells(const MpiDecomposition &d, Grid &values, const Grid &mask,
                        std::span<const std::int64_t> counts, DiagnosticsLog &log) {
  if (d.processCount < 2)
    return;
  constexpr const char *kWhat = "the mask-cell scatter";
  CheckMaskCounts(d, mask, counts, log, kWhat);
  GridCells<Grid> cells(values, d, log, kWhat);
  if (d.rank == 0) {
    std::vector<std::vector<double>> buffers(static_cast<std::size_t>(d.processCount));
    for (int r = 1; r < d.processCount; ++r)
      buffers[static_cast<std::size_t>(r)].reserve(
          static_cast<std::size_t>(counts[static_cast<std::size_t>(r)]));
    ScanMaskCells(d, mask, ScanRows(d, mask), log, kWhat, [&](long r, long c, int owner) {
      if (owner > 0)
        buffers[static_cast<std::size_t>(owner)].push_back(*cells.At(r, c));
    });
    for (int r = 1; r < d.processCount; ++r) {
      const auto &buffer = buffers[static_cast<std::size_t>(r)];
      MPI_Send(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, r, r, d.comm.Handle());
    }
    return;
  }
  std::vector<double> buffer(static_cast<std::size_t>(counts[static_cast<std::size_t>(d.rank)]));
  MPI_Recv(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, 0, d.rank, d.comm.Handle(),
           MPI_STATUS_IGNORE);
  std::size_t next = 0;
  ScanMaskCells(d, mask, d.strip, log, kWhat, [&](long r, long c, int owner) {
    if (owner == d.rank)
      *cells.At(r, c) = buffer[next++];
  });
}

} // namespace tavro
