// Master values of spin-up units to the processes that hold other cells of
// the units: packed per receiving process in the routes' cell order, sent
// without blocking, unpacked into the stand-in cells after one final wait.
#include "raster/parallel/unit_master_exchange.h"

#include <mpi.h>

#include <cstddef>
#include <vector>

namespace tavro {
namespace {

// Every receive and send of an exchange carries this one tag, so each message is told apart from
// others only by its sender; one message per pair of processes and direction keeps that
// unambiguous.
constexpr int kMasterValuesTag = 7303;

using Cell = UnitMasterRoutes::Cell;

// The number of cells over all messages of one direction; times the values per cell it sizes the
// buffer of that direction.
std::size_t CellCount(const std::vector<UnitMasterRoutes::Message> &messages) {
  std::size_t count = 0;
  for (const UnitMasterRoutes::Message &message : messages)
    count += message.cells.size();
  return count;
}

// The values of one cell, grid after grid or stack after stack (all levels).
struct GridValues {
  // One double per grid and cell; Read and Write walk the grids in the same order, so what a
  // sender packs lands in the same grids on the receiver.
  std::span<Grid *const> grids;
  std::size_t PerCell() const { return grids.size(); }
  void Read(const Cell &cell, double *to) const {
    for (const Grid *grid : grids)
      *to++ = (*grid)[cell.row][cell.column];
  }
  void Write(const Cell &cell, const double *from) const {
    for (Grid *grid : grids)
      (*grid)[cell.row][cell.column] = *from++;
  }
};

struct StackValues {
  std::span<Stack *const> stacks;
  // Each stack gives LastLevel() + 1 doubles per cell: stacks with last levels 2 and 4 give 3 + 5
  // = 8. Sender and receiver must agree on the levels, or the message lengths differ.
  std::size_t PerCell() const {
    std::size_t count = 0;
    for (const Stack *stack : stacks)
      count += static_cast<std::size_t>(stack->LastLevel() + 1);
    return count;
  }
  void Read(const Cell &cell, double *to) const {
    for (const Stack *stack : stacks) {
      const double *levels = (*stack)[cell.row][cell.column];
      for (long level = 0; level <= stack->LastLevel(); ++level)
        *to++ = levels[level];
    }
  }
  void Write(const Cell &cell, const double *from) const {
    for (Stack *stack : stacks) {
      double *levels = (*stack)[cell.row][cell.column];
      for (long level = 0; level <= stack->LastLevel(); ++level)
        levels[level] = *from++;
    }
  }
};

// Receives are posted first, then each send is packed and posted, then one wait covers all of
// them, and only then are the received values written into the cells.
template <class Values>
void Exchange(const UnitMasterRoutes &routes, const Values &values, const Communicator &comm) {
  const std::size_t perCell = values.PerCell();
  // Nothing to move: the call returns before touching MPI.
  if (perCell == 0 || (routes.sends.empty() && routes.receives.empty()))
    return;
  // Both buffers get their full size before anything is posted; MPI holds pointers into them until
  // the wait, so they must not grow or move before it.
  std::vector<double> outgoing(CellCount(routes.sends) * perCell);
  std::vector<double> incoming(CellCount(routes.receives) * perCell);
  std::vector<MPI_Request> requests;
  // Reserved up front, so appending a request never reallocates the vector while the loops run.
  requests.reserve(routes.sends.size() + routes.receives.size());
  double *at = incoming.data();
  for (const UnitMasterRoutes::Message &message : routes.receives) {
    const std::size_t count = message.cells.size() * perCell;
    requests.emplace_back();
    MPI_Irecv(at, static_cast<int>(count), MPI_DOUBLE, message.rank, kMasterValuesTag,
              comm.Handle(), &requests.back());
    at += count;
  }
  at = outgoing.data();
  for (const UnitMasterRoutes::Message &message : routes.sends) {
    // The cells of one message are packed back to back from here, and the send covers exactly the
    // span packed for it.
    double *const start = at;
    for (const Cell &cell : message.cells) {
      values.Read(cell, at);
      at += perCell;
    }
    requests.emplace_back();
    MPI_Isend(start, static_cast<int>(at - start), MPI_DOUBLE, message.rank, kMasterValuesTag,
              comm.Handle(), &requests.back());
  }
  // Until this returns, neither buffer may be read or freed.
  MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  // The unpack walks the receives in the order their buffers were laid out, so each message's
  // values meet its own cells.
  const double *from = incoming.data();
  for (const UnitMasterRoutes::Message &message : routes.receives)
    for (const Cell &cell : message.cells) {
      // The values land in the routes' cell order for that peer; this matches because the sender
      // lists its masters for this process in the same unit order.
      values.Write(cell, from);
      from += perCell;
    }
}

} // namespace

void SendMasterValues(const UnitMasterRoutes &routes, std::span<Grid *const> grids,
                      const Communicator &comm) {
  // Each overload only picks how the values of a cell are read and written; the exchange itself is
  // shared.
  Exchange(routes, GridValues{grids}, comm);
}

void SendMasterValues(const UnitMasterRoutes &routes, std::span<Stack *const> stacks,
                      const Communicator &comm) {
  Exchange(routes, StackValues{stacks}, comm);
}

} // namespace tavro
