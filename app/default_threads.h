// The OpenMP threads of a process when the user sets none: each process takes
// its share of its node's cores that other work does not keep busy, so that
// processes on one node do not each start a thread per core and crowd each
// other out, nor crowd out the other programs of the machine. And the check
// that the threads of a node fit its cores, whoever set them, and of a
// setting of OMP_NUM_THREADS that the OpenMP runtime ignores or cannot run.
#pragma once

#include <optional>
#include <string>

namespace tavro {

// OMP_NUM_THREADS read as the OpenMP runtime reads it: whole numbers of at
// least 1 and below 2^63, separated by commas, blanks around each allowed;
// the first is the threads of a parallel region. Anything else the runtime
// ignores (after a line of its own on standard error) and runs a thread per
// core.
struct ThreadSetting {
  enum class Kind { Unset, Count, Invalid };
  Kind kind = Kind::Unset;
  long long count = 0; // the first number, for Kind::Count
};
// nullptr and "" are unset.
ThreadSetting ReadThreadSetting(const char *ompNumThreads);

// The most threads a process may run per core it may run on. A setting
// beyond it is no layout any node runs well (each thread would wait for a
// core most of the time), and far beyond it the runtime cannot even start
// the threads: 100000 of them end the process with a segmentation fault.
constexpr int kMostThreadsPerCore = 64;

// An OMP_NUM_THREADS that the runtime ignores (invalid) or that asks for more
// than kMostThreadsPerCore threads per core of the process (tooMany).
struct ThreadSettingFault {
  std::string value; // as given
  bool tooMany = false;
  int cores = 0; // of the process that holds the value
};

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
  int processes = 1;            // processes on the node of the calling process
  int threads = 1;              // OpenMP threads of the calling process
  int cores = 0;                // the node's cores (0: unknown)
  int busyCores = 0;            // of them, busy with other work as the run started
  bool fromEnvironment = false; // the calling process's threads are the user's
  // Over the processes of the node: the fewest and the most threads of one
  // process, the threads of all, and the processes whose threads are the
  // user's. Processes started with different settings (mpiexec -n 1 ... :
  // -n 2 ...) differ.
  int fewestThreads = 1;
  int mostThreads = 1;
  int allThreads = 1;
  int processesGiven = 0;
  // The node of the run whose threads exceed its cores the most (every
  // process holds the same).
  std::optional<CrowdedNode> crowded;
  // The worst setting of OMP_NUM_THREADS of the run, as the lowest process
  // that holds it gave it (every process holds the same): a setting of too
  // many threads ends the run before its first parallel region.
  std::optional<ThreadSettingFault> fault;
};

// Collective over every process of the run. When OMP_NUM_THREADS (given as
// the text of the variable, or nullptr when unset) says nothing or nothing
// the runtime takes, sets the process's thread count to its share of the
// node's free cores; otherwise leaves the setting alone, unless it asks for
// too many threads (then the process keeps to its share until the run ends).
// Then finds the most crowded node and the worst setting of the run.
NodeThreads ApplyDefaultThreads(const char *ompNumThreads);

// "3 processes x 2 threads per node", or "3 processes with 1 to 2 threads
// (5 in all) per node", and the origin of the thread counts.
std::string DescribeNodeThreads(const NodeThreads &node);

// The text (without "WARNING: " or "FATAL: ") of a setting the runtime
// ignores, or of one of too many threads, with what to set.
std::string ThreadSettingFaultText(const ThreadSettingFault &fault);

// The WARNING's text (without "WARNING: ") for a crowded node: both
// figures and what to set.
std::string CrowdedNodeText(const CrowdedNode &node);

} // namespace tavro
