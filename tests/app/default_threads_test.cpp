// The default thread count of a process, its line in the log, the WARNING of
// a node whose threads exceed its cores, the reading of OMP_NUM_THREADS and
// the texts of a setting that cannot be used, and the count of the machine's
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
  // Worked: 8 cores less 3 busy, over 2 processes, is 5 / 2, rounded down to 2, and 8 over 3 is 2
  // as well. Zero cores, zero processes, every core busy, or more busy cores than the node has all
  // still give 1. A busy count of -2 counts as none, so 8 over 3 stays 2 rather than 10 over 3.
  const Case cases[] = {{8, 1, 0, 8},  {8, 4, 0, 2},  {8, 3, 0, 2},  {8, 8, 0, 1}, {2, 3, 0, 1},
                        {8, 16, 0, 1}, {0, 2, 0, 1},  {8, 0, 0, 1},  {8, 1, 3, 5}, {8, 2, 3, 2},
                        {8, 1, 8, 1},  {8, 1, 30, 1}, {8, 3, -2, 2}, {6, 1, 5, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(DefaultThreadCount(c.cores, c.processes, c.busy), c.threads)
        << c.cores << " cores, " << c.processes << " processes, " << c.busy << " busy";
}

// The layout of a node whose processes run FEWEST to MOST threads, ALL in
// all, GIVEN of them by OMP_NUM_THREADS.
NodeThreads Layout(int processes, int fewest, int most, int all, int given, int cores, int busy) {
  NodeThreads node;
  node.processes = processes;
  node.threads = fewest;
  node.cores = cores;
  node.busyCores = busy;
  // Any process with a setting marks the layout as from the environment, and the text then tells
  // whether all of the processes had one or only GIVEN of them.
  node.fromEnvironment = given > 0;
  node.fewestThreads = fewest;
  node.mostThreads = most;
  node.allThreads = all;
  node.processesGiven = given;
  return node;
}

// Equal fewest and most give "N x T", otherwise "with F to M (A in all)". One process, thread or
// core takes the singular. Busy cores appear only when above zero. A GIVEN between zero and all
// the processes names both origins, as in "1 of 3".
TEST(DefaultThreads, TheLogLineNamesProcessesThreadsAndTheirOrigin) {
  const std::vector<std::pair<NodeThreads, std::string>> cases = {
      {Layout(4, 2, 2, 8, 0, 8, 0), "4 processes x 2 threads per node (threads: the node's 8 cores "
                                    "shared among its processes)"},
      {Layout(1, 5, 5, 5, 0, 8, 3), "1 process x 5 threads per node (threads: the node's 8 cores, "
                                    "less 3 busy with other work, shared among its processes)"},
      {Layout(1, 1, 1, 1, 1, 8, 0), "1 process x 1 thread per node (threads from OMP_NUM_THREADS)"},
      {Layout(1, 1, 1, 1, 0, 1, 0), "1 process x 1 thread per node (threads: the node's 1 core "
                                    "shared among its processes)"},
      // Processes started with different settings: the counts as they are.
      {Layout(3, 1, 2, 5, 3, 8, 0),
       "3 processes with 1 to 2 threads (5 in all) per node (threads from OMP_NUM_THREADS)"},
      {Layout(3, 1, 4, 9, 1, 8, 2),
       "3 processes with 1 to 4 threads (9 in all) per node (threads from OMP_NUM_THREADS for 1 "
       "of 3 processes, for the others the node's 8 cores, less 2 busy with other work, shared "
       "among its processes)"},
  };
  for (const auto &[node, text] : cases)
    EXPECT_EQ(DescribeNodeThreads(node), text);
}

// The setting as the OpenMP runtime reads it (GCC's: what it ignores, it
// names on standard error and runs a thread per core instead).
TEST(DefaultThreads, TheSettingIsReadAsTheRuntimeReadsIt) {
  using Kind = ThreadSetting::Kind;
  struct Case {
    const char *text;
    Kind kind;
    long long count;
  };
  // A first count padded with blanks, signed with a plus or followed by a comma list is read, but
  // every later entry must be valid too, so "3,0" fails. Blanks alone are Invalid, and only null
  // and the empty string are Unset. The count stays 0 unless the kind is Count.
  const Case cases[] = {{nullptr, Kind::Unset, 0},
                        {"", Kind::Unset, 0},
                        {"4", Kind::Count, 4},
                        {" 3 ", Kind::Count, 3},
                        {"+3", Kind::Count, 3},
                        {"3,2", Kind::Count, 3},
                        {"3 , 2", Kind::Count, 3},
                        {"100000", Kind::Count, 100000},
                        {"3000000000", Kind::Count, 3000000000LL},
                        {"0", Kind::Invalid, 0},
                        {"-1", Kind::Invalid, 0},
                        {"abc", Kind::Invalid, 0},
                        {"3abc", Kind::Invalid, 0},
                        {"3,", Kind::Invalid, 0},
                        {"3,,2", Kind::Invalid, 0},
                        {"3,0", Kind::Invalid, 0},
                        {"4 4", Kind::Invalid, 0},
                        {"+ 3", Kind::Invalid, 0},
                        {" ", Kind::Invalid, 0},
                        {"99999999999999999999", Kind::Invalid, 0},
                        // The runtime reads a signed long: 2^63 - 1 is a count
                        // (too many for any process), 2^63 to 2^64 - 1 none.
                        {"9223372036854775807", Kind::Count, 9223372036854775807LL},
                        {"9223372036854775808", Kind::Invalid, 0},
                        {"18446744073709551615", Kind::Invalid, 0},
                        {"3,9223372036854775808", Kind::Invalid, 0},
                        {"9223372036854775808,3", Kind::Invalid, 0}};
  for (const Case &c : cases) {
    const ThreadSetting setting = ReadThreadSetting(c.text);
    // Null and empty text are shown apart, as both read as Unset.
    const std::string shown = c.text == nullptr ? "unset" : '"' + std::string(c.text) + '"';
    EXPECT_EQ(setting.kind, c.kind) << shown;
    EXPECT_EQ(setting.count, c.count) << shown;
  }
}

// A fault holds the value, whether it asks for too many, and the cores the process may run on. The
// limit is that core count times the per-core figure (64 in these texts), so 2 cores allow 128 and
// 1 core allows 64. The setting offered is one thread per core.
TEST(DefaultThreads, ASettingTheRuntimeIgnoresOrCannotRunIsNamed) {
  // Only the too-many texts end with these hints. An unreadable value gets its own ending, and its
  // 4 cores do not appear.
  const std::string fix = "; set at most OMP_NUM_THREADS=";
  const std::string unset =
      ", or leave it unset for each process's share of the cores that other work leaves free";
  const std::vector<std::pair<ThreadSettingFault, std::string>> cases = {
      {{"abc", false, 4},
       "OMP_NUM_THREADS=abc is not a number of threads (whole numbers of at least 1 and below "
       "2^63, "
       "separated by commas): the OpenMP runtime ignores it, and the process takes its share of "
       "the node's "
       "cores as without the variable; set a number of threads, or unset the variable"},
      {{"100000", true, 2},
       "OMP_NUM_THREADS=100000 asks for more threads than a process can run: at most 128 (64 per "
       "core on the 2 cores the process may run on), and each thread beyond its core makes every "
       "step slower" +
           fix + "2" + unset},
      {{"65", true, 1},
       "OMP_NUM_THREADS=65 asks for more threads than a process can run: at most 64 (64 per core "
       "on the 1 core the process may run on), and each thread beyond its core makes every step "
       "slower" +
           fix + "1" + unset}};
  for (const auto &[fault, text] : cases)
    EXPECT_EQ(ThreadSettingFaultText(fault), text);
}

// The four figures are processes, threads in all, threads each and cores. The setting offered is
// cores over processes: 4 / 4 = 1 here, and 8 / 1 = 8 below.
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
  // Threads each of 0 marks processes with differing counts. The text then gives only the total
  // and asks for at most as many processes as cores, each with one thread.
  EXPECT_EQ(CrowdedNodeText({3, 5, 0, 2}),
            "a node runs 3 processes with 5 OpenMP threads in all on 2 cores (the cores the "
            "processes' affinity gives them): threads that wait for a core make every step many "
            "times slower; start at most 2 processes on the node, with OMP_NUM_THREADS=1");
}

// The fourth blank-separated field must be a number, a slash and more, and its leading number is
// the runnable tasks. A field with no slash, no leading number, or no fourth field at all gives no
// value.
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

// Tasks are counted over the whole machine, so the node takes the share that its cores are of the
// online cores, rounded down and capped at the node's cores.
TEST(OtherWork, TheBusyCoresAreTheTasksOnTheNodesShareOfTheMachine) {
  struct Case {
    int tasks, nodeCores, onlineCores, busy;
  };
  // Worked: 4 tasks with 2 of 8 cores is 4 x 2 / 8 = 1, 1 task gives 0.25 and so 0, and 12 tasks
  // on 8 cores stop at 8. With more node cores than online cores, 3 tasks stay 3. Negative tasks
  // or no cores give 0.
  const Case cases[] = {{0, 8, 8, 0}, {3, 8, 8, 3}, {12, 8, 8, 8}, {8, 2, 8, 2}, {4, 2, 8, 1},
                        {1, 2, 8, 0}, {3, 8, 4, 3}, {-1, 8, 8, 0}, {5, 0, 8, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(BusyCores(c.tasks, c.nodeCores, c.onlineCores), c.busy)
        << c.tasks << " tasks, " << c.nodeCores << " of " << c.onlineCores << " cores";
}

} // namespace
} // namespace tavro
