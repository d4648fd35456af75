// The OpenMP threads of a process when the user sets none, and the check of
// a node's threads against its cores.
#include "default_threads.h"

#include <omp.h>
#include <unistd.h>

#include "other_work.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/node_group.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tavro {
namespace {

// Collective over the node: the cores other work keeps busy, as the fewest
// that any process of the node counted (a process that samples while another
// of the run is still running counts that one too). Only processes that
// choose their threads count; 0 when none does.
int BusyCoresOfNode(const NodeGroup &node, int cores, bool counts) {
  const int onlineCores = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  const int own =
      counts ? BusyCores(TasksOfOtherWork(), cores, onlineCores) : std::numeric_limits<int>::max();
  const int fewest = AllReduce(own, Reduction::Min, node.Node());
  return fewest == std::numeric_limits<int>::max() ? 0 : fewest;
}

// Collective over the run: the node whose threads exceed its cores the
// most, as the lowest process of it holds its figures; none when every node
// fits.
std::optional<CrowdedNode> MostCrowdedNode(const CrowdedNode &own) {
  const int excess = own.cores > 0 ? own.threads - own.cores : 0;
  const int most = AllReduce(excess, Reduction::Max);
  const int rank = Communicator::World().Rank();
  const int reporter =
      AllReduce(excess == most ? rank : std::numeric_limits<int>::max(), Reduction::Min);
  std::array<int, 4> figures{own.processes, own.threads, own.threadsEach, own.cores};
  BroadcastFrom(reporter, figures);
  if (most <= 0)
    return std::nullopt;
  return CrowdedNode{figures[0], figures[1], figures[2], figures[3]};
}

std::string Counted(int count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

int DefaultThreadCount(int nodeCores, int processesOnNode, int busyCores) {
  if (nodeCores < 1 || processesOnNode < 1)
    return 1;
  const int free = nodeCores - std::clamp(busyCores, 0, nodeCores);
  return std::max(1, free / processesOnNode);
}

NodeThreads ApplyDefaultThreads(const char *ompNumThreads) {
  NodeThreads result;
  const NodeGroup node;
  result.processes = node.Processes();
  result.cores = node.Cores();
  result.fromEnvironment = ompNumThreads != nullptr && *ompNumThreads != '\0';
  result.busyCores = BusyCoresOfNode(node, result.cores, !result.fromEnvironment);
  if (!result.fromEnvironment) {
    // A process whose own mask is narrower than the node's keeps to it.
    const int share = DefaultThreadCount(result.cores, result.processes, result.busyCores);
    omp_set_num_threads(std::min(share, std::max(1, omp_get_num_procs())));
  }
  result.threads = omp_get_max_threads();
  const int threads = AllReduce(result.threads, Reduction::Sum, node.Node());
  const int fewest = AllReduce(result.threads, Reduction::Min, node.Node());
  const int most = AllReduce(result.threads, Reduction::Max, node.Node());
  result.crowded =
      MostCrowdedNode({result.processes, threads, fewest == most ? most : 0, result.cores});
  return result;
}

std::string DescribeNodeThreads(const NodeThreads &node) {
  std::string origin = "threads from OMP_NUM_THREADS";
  if (!node.fromEnvironment) {
    origin = "threads: the node's " + std::to_string(node.cores) + " cores";
    if (node.busyCores > 0)
      origin += ", less " + std::to_string(node.busyCores) + " busy with other work,";
    origin += " shared among its processes";
  }
  return std::to_string(node.processes) + (node.processes == 1 ? " process x " : " processes x ") +
         std::to_string(node.threads) + (node.threads == 1 ? " thread" : " threads") +
         " per node (" + origin + ")";
}

std::string CrowdedNodeText(const CrowdedNode &node) {
  const std::string processes = Counted(node.processes, "process", "processes");
  const std::string threads =
      node.threadsEach > 0
          ? processes + " x " + Counted(node.threadsEach, "thread", "threads") + " = " +
                std::to_string(node.threads) + " OpenMP threads"
          : processes + " with " + std::to_string(node.threads) + " OpenMP threads in all";
  const std::string fix =
      node.processes > node.cores
          ? "start at most " + Counted(node.cores, "process", "processes") +
                " on the node, with OMP_NUM_THREADS=1"
          : "set OMP_NUM_THREADS=" + std::to_string(node.cores / node.processes) + " (" +
                Counted(node.cores, "core", "cores") + " / " + processes +
                "), or leave it unset for each process's share of the cores that other work "
                "leaves free";
  return "a node runs " + threads + " on " + Counted(node.cores, "core", "cores") +
         " (the cores the processes' affinity gives them): threads that wait for a core make "
         "every step many times slower; " +
         fix;
}

} // namespace tavro
