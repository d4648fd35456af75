// Threads by default: without OMP_NUM_THREADS every process of a node takes its
// share of the node's cores that other work leaves free; with it the setting
// stays as the user gave it. Either way the processes agree on the node most
// crowded with threads.
#include <gtest/gtest.h>
#include <mpi.h>
#include <omp.h>

#include <algorithm>

#include "default_threads.h"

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

TEST(DefaultThreadsMpi, WithoutTheVariableTheNodesFreeCoresAreShared) {
  const int before = omp_get_max_threads();
  int processes = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &processes); // the tests run on one node
  const NodeThreads node = ApplyDefaultThreads(nullptr);
  EXPECT_EQ(node.processes, processes);
  EXPECT_FALSE(node.fromEnvironment);
  EXPECT_GE(node.cores, omp_get_num_procs());
  // How busy the machine is varies; the threads follow from what was counted.
  EXPECT_GE(node.busyCores, 0);
  EXPECT_LE(node.busyCores, node.cores);
  const int expected =
      std::min(DefaultThreadCount(node.cores, processes, node.busyCores), omp_get_num_procs());
  EXPECT_EQ(node.threads, expected);
  EXPECT_EQ(ThreadsInARegion(), expected);
  // Every process holds the same count.
  int most = 0;
  MPI_Allreduce(&node.busyCores, &most, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(most, node.busyCores);
  EXPECT_FALSE(node.crowded) << "the default threads fit the node's cores";
  omp_set_num_threads(before);
}

TEST(DefaultThreadsMpi, TheVariableKeepsItsSetting) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(3);
  for (const char *given : {"3", "1"}) {
    const NodeThreads node = ApplyDefaultThreads(given);
    EXPECT_TRUE(node.fromEnvironment) << given;
    EXPECT_EQ(node.threads, 3) << given;
    EXPECT_EQ(node.busyCores, 0) << "no count without a choice";
  }
  const NodeThreads empty = ApplyDefaultThreads("");
  EXPECT_FALSE(empty.fromEnvironment);
  omp_set_num_threads(before);
}

// More threads than the node has cores: every process names the same node,
// with the threads of all its processes.
TEST(DefaultThreadsMpi, ThreadsBeyondTheCoresNameTheNode) {
  const int before = omp_get_max_threads();
  int processes = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &processes);
  const int many = omp_get_num_procs() + 1;
  omp_set_num_threads(many);
  const NodeThreads node = ApplyDefaultThreads("many");
  ASSERT_TRUE(node.crowded);
  EXPECT_EQ(node.crowded->processes, processes);
  EXPECT_EQ(node.crowded->threadsEach, many);
  EXPECT_EQ(node.crowded->threads, many * processes);
  EXPECT_EQ(node.crowded->cores, node.cores);
  omp_set_num_threads(before);
}

} // namespace
} // namespace tavro
