// The processes of one node and their cores.
#include "raster/parallel/node_group.h"

#include <mpi.h>
#include <sched.h>

namespace tavro {
namespace {

MPI_Comm SplitByNode(const Communicator &comm) {
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Comm_split_type(comm.Handle(), MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  return node;
}

} // namespace

NodeGroup::NodeGroup(const Communicator &comm) : node_(SplitByNode(comm)) {
  if (node_.Handle() != MPI_COMM_NULL)
    MPI_Comm_size(node_.Handle(), &processes_);
}

NodeGroup::~NodeGroup() {
  MPI_Comm handle = node_.Handle();
  if (handle != MPI_COMM_NULL)
    MPI_Comm_free(&handle);
}

int NodeGroup::Cores() const {
  cpu_set_t own;
  CPU_ZERO(&own);
  // Every process takes part in the reduction, also one whose mask is
  // unknown (it adds nothing and the answer becomes 0 below).
  const int unknown = sched_getaffinity(0, sizeof own, &own) != 0 ? 1 : 0;
  if (unknown != 0)
    CPU_ZERO(&own);
  cpu_set_t all;
  CPU_ZERO(&all);
  int anyUnknown = unknown;
  MPI_Allreduce(&own, &all, static_cast<int>(sizeof own), MPI_BYTE, MPI_BOR, node_.Handle());
  MPI_Allreduce(MPI_IN_PLACE, &anyUnknown, 1, MPI_INT, MPI_MAX, node_.Handle());
  return anyUnknown != 0 ? 0 : CPU_COUNT(&all);
}

} // namespace tavro
