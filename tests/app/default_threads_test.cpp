// The default thread count of a process, its line in the log, the WARNING of
// a node whose threads exceed its cores, and the count of the machine's
// other work that the default leaves cores to.
#include <gtest/gtest.h>

#include "default_threads.h"
#include "other_work.h"

#include <optional>
#include <string>
#include <vector>

namespace tavro {
namespace {

TEST(DefaultThreads, EachProcessTakesItsShareOfTheNodesFreeCores) {
  struct Case {
    int cores, processes, busy, threads;
  };
  const Case cases[] = {{8, 1, 0, 8},  {8, 4, 0, 2},  {8, 3, 0, 2},  {8, 8, 0, 1}, {2, 3, 0, 1},
                        {8, 16, 0, 1}, {0, 2, 0, 1},  {8, 0, 0, 1},  {8, 1, 3, 5}, {8, 2, 3, 2},
                        {8, 1, 8, 1},  {8, 1, 30, 1}, {8, 3, -2, 2}, {6, 1, 5, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(DefaultThreadCount(c.cores, c.processes, c.busy), c.threads)
        << c.cores << " cores, " << c.processes << " processes, " << c.busy << " busy";
}

TEST(DefaultThreads, TheLogLineNamesProcessesThreadsAndTheirOrigin) {
  EXPECT_EQ(DescribeNodeThreads({4, 2, 8, 0, false, std::nullopt}),
            "4 processes x 2 threads per node (threads: the node's 8 cores shared among its "
            "processes)");
  EXPECT_EQ(DescribeNodeThreads({1, 5, 8, 3, false, std::nullopt}),
            "1 process x 5 threads per node (threads: the node's 8 cores, less 3 busy with other "
            "work, shared among its processes)");
  EXPECT_EQ(DescribeNodeThreads({1, 1, 8, 0, true, std::nullopt}),
            "1 process x 1 thread per node (threads from OMP_NUM_THREADS)");
}

TEST(DefaultThreads, ACrowdedNodeIsNamedWithBothFiguresAndTheFix) {
  EXPECT_EQ(CrowdedNodeText({4, 16, 4, 4}),
            "a node runs 4 processes x 4 threads = 16 OpenMP threads on 4 cores (the cores the "
            "processes' affinity gives them): threads that wait for a core make every step many "
            "times slower; set OMP_NUM_THREADS=1 (4 cores / 4 processes), or leave it unset for "
            "each process's share of the cores that other work leaves free");
  EXPECT_EQ(CrowdedNodeText({1, 12, 12, 8}),
            "a node runs 1 process x 12 threads = 12 OpenMP threads on 8 cores (the cores the "
            "processes' affinity gives them): threads that wait for a core make every step many "
            "times slower; set OMP_NUM_THREADS=8 (8 cores / 1 process), or leave it unset for "
            "each process's share of the cores that other work leaves free");
  EXPECT_EQ(CrowdedNodeText({3, 5, 0, 2}),
            "a node runs 3 processes with 5 OpenMP threads in all on 2 cores (the cores the "
            "processes' affinity gives them): threads that wait for a core make every step many "
            "times slower; start at most 2 processes on the node, with OMP_NUM_THREADS=1");
}

TEST(OtherWork, TheRunnableTasksAreTheFourthFieldsFirstNumber) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"0.52 0.58 0.59 4/310 12345\n", 4},
      {"35.77 27.30 14.94 39/385 2529", 39},
      {"0.00 0.00 0.00 1/90 7", 1},
      {"0.52 0.58 0.59 4 12345", std::nullopt},
      {"0.52 0.58 0.59 /310 12345", std::nullopt},
      {"0.52 0.58 0.59", std::nullopt},
      {"", std::nullopt},
      {"0.52 0.58 0.59 x/310 1", std::nullopt}};
  for (const auto &[text, tasks] : cases)
    EXPECT_EQ(RunnableTasksOf(text), tasks) << text;
}

TEST(OtherWork, TheBusyCoresAreTheTasksOnTheNodesShareOfTheMachine) {
  struct Case {
    int tasks, nodeCores, onlineCores, busy;
  };
  const Case cases[] = {{0, 8, 8, 0}, {3, 8, 8, 3}, {12, 8, 8, 8}, {8, 2, 8, 2}, {4, 2, 8, 1},
                        {1, 2, 8, 0}, {3, 8, 4, 3}, {-1, 8, 8, 0}, {5, 0, 8, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(BusyCores(c.tasks, c.nodeCores, c.onlineCores), c.busy)
        << c.tasks << " tasks, " << c.nodeCores << " of " << c.onlineCores << " cores";
}

} // namespace
} // namespace tavro
