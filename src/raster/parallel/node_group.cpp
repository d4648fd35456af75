// The processes of one node and their cores.
#include "raster/parallel/node_group.h"

#include <mpi.h>
#include <omp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tavro {
namespace {

MPI_Comm SplitByNode(const Communicator &comm) {
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Comm_split_type(comm.Handle(), MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  return node;
}

// The process's cores as a set; false when its mask cannot be read. The
// places of the runtime lie within the mask the process was started with
// (the runtime drops the processors outside it), so their union with the
// first thread's mask is that mask again, or the part of it that the places
// the user chose leave to the threads.
bool ProcessCpuSet(cpu_set_t &cores) {
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0)
    return false;
  std::vector<int> ids;
  for (int place = 0; place < omp_get_num_places(); ++place) {
    ids.assign(static_cast<std::size_t>(std::max(0, omp_get_place_num_procs(place))), -1);
    omp_get_place_proc_ids(place, ids.data());
    for (const int id : ids)
      if (id >= 0 && id < CPU_SETSIZE)
        CPU_SET(id, &cores);
  }
  return true;
}

} // namespace

std::vector<int> OtherProcessIdsOfNode(const Communicator &comm) {
  const NodeGroup group(comm);
  const int own = static_cast<int>(::getpid());
  std::vector<int> ids(static_cast<std::size_t>(group.Processes()), 0);
  if (group.Node().Handle() == MPI_COMM_NULL)
    return {};
  MPI_Allgather(&own, 1, MPI_INT, ids.data(), 1, MPI_INT, group.Node().Handle());
  std::erase(ids, own);
  return ids;
}

int ProcessCores() {
  cpu_set_t cores;
  return ProcessCpuSet(cores) ? CPU_COUNT(&cores) : 0;
}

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
  // Every process takes part in the reduction, also one whose mask is
  // unknown (it adds nothing and the answer becomes 0 below).
  const int unknown = ProcessCpuSet(own) ? 0 : 1;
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
