// Threads by default: without OMP_NUM_THREADS every process of a node takes its
// share of the node's cores that other work leaves free; with it the setting
// stays as the user gave it, unless the runtime ignores it or it asks for more
// threads than the process can run. Either way the processes agree on the
// node most crowded with threads and on the worst setting of the run.
#include <gtest/gtest.h>
#include <mpi.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <string>

#include "default_threads.h"
#include "raster/parallel/node_group.h"

namespace tavro {
namespace {

int ThreadsInARegion() {
  int threads = 0;
#pragma omp parallel
  {
#pragma omp single
    threads = omp_get_num_threads();
  }
  return threads;
}

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int Processes() {
  int processes = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &processes); // the tests run on one node
  return processes;
}

// The cores the test's processes may run on, counted here from their masks
// (the tests run unbound, so the masks are the processes' cores).
int CoresOfTheProcesses() {
  cpu_set_t own;
  CPU_ZERO(&own);
  EXPECT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  cpu_set_t all;
  CPU_ZERO(&all);
  MPI_Allreduce(&own, &all, static_cast<int>(sizeof own), MPI_BYTE, MPI_BOR, MPI_COMM_WORLD);
  return CPU_COUNT(&all);
}

// Restores the thread count of the process after each test.
class DefaultThreadsMpi : public testing::Test {
protected:
  void TearDown() override { omp_set_num_threads(before_); }

private:
  const int before_ = omp_get_max_threads();
};

// Whatever the cores the test is given: more processes than cores are
// crowded even at one thread each, fewer share the cores and fit.
TEST_F(DefaultThreadsMpi, WithoutTheVariableTheNodesFreeCoresAreShared) {
  const int processes = Processes();
  const int cores = CoresOfTheProcesses();
  const NodeThreads node = ApplyDefaultThreads(nullptr);
  EXPECT_EQ(node.processes, processes);
  EXPECT_FALSE(node.fromEnvironment);
  EXPECT_EQ(node.processesGiven, 0);
  EXPECT_EQ(node.cores, cores);
  EXPECT_EQ(ProcessCores(), cores) << "every process has the mask of the job";
  // How busy the machine is varies; the threads follow from what was counted.
  EXPECT_GE(node.busyCores, 0);
  EXPECT_LE(node.busyCores, node.cores);
  const int expected = DefaultThreadCount(node.cores, processes, node.busyCores);
  EXPECT_EQ(node.threads, expected);
  EXPECT_EQ(ThreadsInARegion(), expected);
  EXPECT_EQ(node.fewestThreads, expected);
  EXPECT_EQ(node.mostThreads, expected);
  EXPECT_EQ(node.allThreads, expected * processes);
  // Every process holds the same count.
  int most = 0;
  MPI_Allreduce(&node.busyCores, &most, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(most, node.busyCores);
  EXPECT_EQ(node.crowded.has_value(), processes > cores)
      << processes << " processes of one thread on " << cores << " cores";
  if (node.crowded) {
    EXPECT_EQ(node.crowded->threads, processes);
    EXPECT_EQ(node.crowded->cores, cores);
  }
  EXPECT_FALSE(node.fault);
}

TEST_F(DefaultThreadsMpi, TheVariableKeepsItsSetting) {
  omp_set_num_threads(3);
  for (const char *given : {"3", "1", " 2,1"}) {
    const NodeThreads node = ApplyDefaultThreads(given);
    EXPECT_TRUE(node.fromEnvironment) << given;
    EXPECT_EQ(node.processesGiven, Processes()) << given;
    EXPECT_EQ(node.threads, 3) << given;
    EXPECT_EQ(node.busyCores, 0) << "no count without a choice";
    EXPECT_FALSE(node.fault) << given;
  }
  const NodeThreads empty = ApplyDefaultThreads("");
  EXPECT_FALSE(empty.fromEnvironment);
  EXPECT_FALSE(empty.fault);
}

// More threads than the node has cores: every process names the same node,
// with the threads of all its processes.
TEST_F(DefaultThreadsMpi, ThreadsBeyondTheCoresNameTheNode) {
  const int processes = Processes();
  const int many = ProcessCores() + 1;
  omp_set_num_threads(many);
  const NodeThreads node = ApplyDefaultThreads(std::to_string(many).c_str());
  ASSERT_TRUE(node.crowded);
  EXPECT_EQ(node.crowded->processes, processes);
  EXPECT_EQ(node.crowded->threadsEach, many);
  EXPECT_EQ(node.crowded->threads, many * processes);
  EXPECT_EQ(node.crowded->cores, node.cores);
  EXPECT_FALSE(node.fault);
}

// Processes started with different settings (mpiexec -n 1 ... : -n 2 ...):
// each keeps its own, and the node's line names the counts as they are.
TEST_F(DefaultThreadsMpi, ProcessesOfDifferentThreadsAreNamedAsTheyAre) {
  const int processes = Processes();
  const int own = 1 + Rank() % 2;
  omp_set_num_threads(own);
  const NodeThreads node = ApplyDefaultThreads(std::to_string(own).c_str());
  EXPECT_EQ(node.threads, own);
  EXPECT_EQ(node.fewestThreads, 1);
  EXPECT_EQ(node.mostThreads, processes > 1 ? 2 : 1);
  EXPECT_EQ(node.allThreads, processes + processes / 2);
  const std::string expected =
      processes == 3 ? "3 processes with 1 to 2 threads (4 in all) per node (threads from "
                       "OMP_NUM_THREADS)"
                     : "1 process x 1 thread per node (threads from OMP_NUM_THREADS)";
  if (processes == 1 || processes == 3)
    EXPECT_EQ(DescribeNodeThreads(node), expected);
  if (node.crowded)
    EXPECT_EQ(node.crowded->threadsEach, processes > 1 ? 0 : 1);
}

// A setting of the last process that the runtime ignores, or that asks for
// more threads than it can run: every process holds that process's value
// and cores. The process with a setting it cannot use takes its share of
// the cores instead.
TEST_F(DefaultThreadsMpi, TheWorstSettingOfAnyProcessIsNamedByAll) {
  const int processes = Processes();
  const bool last = Rank() == processes - 1;
  const std::string tooMany = std::to_string(kMostThreadsPerCore * ProcessCores() + 1);
  struct Case {
    std::string value;
    bool tooMany;
  };
  const Case cases[] = {
      {"0", false}, {"-1", false}, {"abc", false}, {"100000", true}, {tooMany, true}};
  for (const Case &c : cases) {
    omp_set_num_threads(1);
    const NodeThreads node = ApplyDefaultThreads(last ? c.value.c_str() : "1");
    ASSERT_TRUE(node.fault) << c.value;
    EXPECT_EQ(node.fault->value, c.value);
    EXPECT_EQ(node.fault->tooMany, c.tooMany) << c.value;
    EXPECT_EQ(node.fault->cores, ProcessCores()) << c.value;
    if (last) {
      EXPECT_EQ(node.fromEnvironment, c.tooMany) << c.value;
      EXPECT_EQ(node.threads,
                std::min(DefaultThreadCount(node.cores, processes, node.busyCores), ProcessCores()))
          << c.value;
    } else {
      EXPECT_EQ(node.threads, 1) << c.value;
    }
  }
  // At the limit the setting stands.
  const std::string most = std::to_string(kMostThreadsPerCore * ProcessCores());
  omp_set_num_threads(1);
  EXPECT_FALSE(ApplyDefaultThreads(last ? most.c_str() : "1").fault) << most;
}

} // namespace
} // namespace tavro
