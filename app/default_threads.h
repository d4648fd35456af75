// The OpenMP threads of a process when the user sets none: each process takes
// its share of its node's cores that other work does not keep busy, so that
// processes on one node do not each start a thread per core and crowd each
// other out, nor crowd out the other programs of the machine. And the check
// that the threads of a node fit its cores, whoever set them.
#pragma once

#include <optional>
#include <string>

namespace tavro {

// The threads a process takes when OMP_NUM_THREADS is unset: the node's
// cores less those busy with other work, divided by the processes on that
// node, at least 1.
int DefaultThreadCount(int nodeCores, int processesOnNode, int busyCores = 0);

// A node whose processes run more threads than it has cores.
struct CrowdedNode {
  int processes = 0;
  int threads = 0;     // of all its processes
  int threadsEach = 0; // of each process, 0 when they differ
  int cores = 0;       // the union of its processes' affinity masks
};

// What the processes of one node run with, for the log.
struct NodeThreads {
  int processes = 1; // processes on the node of the calling process
  int threads = 1;   // OpenMP threads of the calling process
  int cores = 0;     // the node's cores (0: unknown)
  int busyCores = 0; // of them, busy with other work as the run started
  bool fromEnvironment = false;
  // The node of the run whose threads exceed its cores the most (every
  // process holds the same).
  std::optional<CrowdedNode> crowded;
};

// Collective over every process of the run. When OMP_NUM_THREADS (given as
// the text of the variable, or nullptr when unset) says nothing, sets the
// process's thread count to its share of the node's free cores; otherwise
// leaves the setting alone. Then finds the most crowded node.
NodeThreads ApplyDefaultThreads(const char *ompNumThreads);

// "3 processes x 2 threads per node" and the origin of the thread count.
std::string DescribeNodeThreads(const NodeThreads &node);

// The WARNING's text (without "WARNING: ") for a crowded node: both
// figures and what to set.
std::string CrowdedNodeText(const CrowdedNode &node);

} // namespace tavro
