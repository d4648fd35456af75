// The OpenMP threads of a process when the user sets none, and the checks of
// a node's threads against its cores and of the user's setting.
#include "default_threads.h"

#include <omp.h>
#include <unistd.h>

#include "other_work.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/node_group.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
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
  // Every process of the node joins this minimum, counting or not; one that does not count offers
  // the int maximum, which never wins. Example: counts of 2 and 3 and a non-counting process give
  // 2, and when none counts the result is 0.
  const int fewest = AllReduce(own, Reduction::Min, node.Node());
  return fewest == std::numeric_limits<int>::max() ? 0 : fewest;
}

// Collective over the run: the node whose threads exceed its cores the
// most, as the lowest process of it holds its figures; none when every node
// fits.
std::optional<CrowdedNode> MostCrowdedNode(const CrowdedNode &own) {
  // A node of unknown cores offers no excess and is never reported. Example: 12 threads on 8 cores
  // give an excess of 4.
  const int excess = own.cores > 0 ? own.threads - own.cores : 0;
  const int most = AllReduce(excess, Reduction::Max);
  const int rank = Communicator::World().Rank();
  // The lowest rank holding the run's most excess reports; every other rank offers the int
  // maximum, which never wins the minimum.
  const int reporter =
      AllReduce(excess == most ? rank : std::numeric_limits<int>::max(), Reduction::Min);
  std::array<int, 4> figures{own.processes, own.threads, own.threadsEach, own.cores};
  // The broadcast is collective, so every process makes it before the check below, even when no
  // node is crowded; figures keep the order read back below.
  BroadcastFrom(reporter, figures);
  if (most <= 0)
    return std::nullopt;
  return CrowdedNode{figures[0], figures[1], figures[2], figures[3]};
}

// The product is taken in long long, as count may reach 2^63 - 1; unknown cores (0) never count as
// too many. Example: 4 cores allow 256 threads, so 257 are too many.
bool AsksTooMany(const ThreadSetting &setting, int processCores) {
  return setting.kind == ThreadSetting::Kind::Count && processCores > 0 &&
         setting.count > static_cast<long long>(kMostThreadsPerCore) * processCores;
}

// Collective over the run: the worst setting of any process (too many
// threads before one the runtime ignores), as the lowest process that holds
// it gave it; none when every setting is sound.
std::optional<ThreadSettingFault> WorstSetting(const char *text, const ThreadSetting &setting,
                                               int processCores) {
  // The severities rise with the harm, so the run's maximum prefers too many threads over an
  // ignored setting, and either over a sound one.
  enum Severity { Sound = 0, Invalid = 1, TooMany = 2 };
  int own = Sound;
  if (setting.kind == ThreadSetting::Kind::Invalid)
    own = Invalid;
  else if (AsksTooMany(setting, processCores))
    own = TooMany;
  const int worst = AllReduce(own, Reduction::Max);
  const int rank = Communicator::World().Rank();
  const int reporter =
      AllReduce(own == worst ? rank : std::numeric_limits<int>::max(), Reduction::Min);
  // A sound process sends an empty value; an unset variable (text nullptr) is always Sound, so no
  // string is built from nullptr.
  std::string value = own == Sound ? std::string() : std::string(text);
  int cores = processCores;
  // Both broadcasts run on every process before the Sound check, so all return the reporter's text
  // and cores.
  BroadcastFrom(reporter, value);
  BroadcastFrom(reporter, cores);
  if (worst == Sound)
    return std::nullopt;
  return ThreadSettingFault{value, worst == TooMany, cores};
}

// Example: Counted(1, "core", "cores") gives "1 core"; 0 and 2 take the plural.
std::string Counted(int count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

ThreadSetting ReadThreadSetting(const char *text) {
  if (text == nullptr || *text == '\0')
    return {};
  const ThreadSetting invalid{ThreadSetting::Kind::Invalid, 0};
  ThreadSetting setting{ThreadSetting::Kind::Count, 0};
  const char *at = text;
  // One pass per comma-separated item; each must be a number, but only the first sets count.
  // Example: " 4 , 2" gives 4, while "4," is invalid, its empty last item having no digit.
  for (bool first = true;; first = false) {
    while (std::isspace(static_cast<unsigned char>(*at)))
      ++at;
    // One '+' is let through; checking for a digit before strtoull keeps out the '-' and inner
    // blanks that strtoull itself would accept.
    const char *digits = *at == '+' ? at + 1 : at;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
      return invalid;
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    // The runtime takes a number as a signed long: from 2^63 on it reads
    // none and calls the value invalid.
    constexpr auto kMostTaken =
        static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (errno == ERANGE || value == 0 || value > kMostTaken)
      return invalid;
    if (first)
      setting.count = static_cast<long long>(value);
    at = end;
    while (std::isspace(static_cast<unsigned char>(*at)))
      ++at;
    if (*at == '\0')
      return setting;
    if (*at != ',')
      return invalid;
    ++at;
  }
}

int DefaultThreadCount(int nodeCores, int processesOnNode, int busyCores) {
  if (nodeCores < 1 || processesOnNode < 1)
    return 1;
  // Example: 16 cores, 4 busy and 3 processes give 12 free and 4 threads each; busy cores are
  // clamped to the node's, so 20 busy leave 0 free and the floor of 1 applies.
  const int free = nodeCores - std::clamp(busyCores, 0, nodeCores);
  return std::max(1, free / processesOnNode);
}

// Every process must run this to the end: the fault check, the busy count, the node reductions and
// the crowding check are collectives.
NodeThreads ApplyDefaultThreads(const char *ompNumThreads) {
  NodeThreads result;
  const NodeGroup node;
  const ThreadSetting setting = ReadThreadSetting(ompNumThreads);
  const int processCores = ProcessCores();
  result.processes = node.Processes();
  result.cores = node.Cores();
  result.fromEnvironment = setting.kind == ThreadSetting::Kind::Count;
  result.fault = WorstSetting(ompNumThreads, setting, processCores);
  result.busyCores = BusyCoresOfNode(node, result.cores, !result.fromEnvironment);
  // A process whose own cores are fewer than the node's keeps to them.
  const int share = std::min(DefaultThreadCount(result.cores, result.processes, result.busyCores),
                             std::max(1, processCores > 0 ? processCores : omp_get_num_procs()));
  // An unset or invalid setting, or one of too many threads, gives way to the share; a sound count
  // stays.
  if (!result.fromEnvironment || AsksTooMany(setting, processCores))
    omp_set_num_threads(share);
  // Read back, so it is the user's number or the share, whichever applied.
  result.threads = omp_get_max_threads();
  result.allThreads = AllReduce(result.threads, Reduction::Sum, node.Node());
  result.fewestThreads = AllReduce(result.threads, Reduction::Min, node.Node());
  result.mostThreads = AllReduce(result.threads, Reduction::Max, node.Node());
  result.processesGiven = AllReduce(result.fromEnvironment ? 1 : 0, Reduction::Sum, node.Node());
  // threadsEach is 0 when the node's processes differ; CrowdedNodeText then gives only the total.
  result.crowded = MostCrowdedNode(
      {result.processes, result.allThreads,
       result.fewestThreads == result.mostThreads ? result.mostThreads : 0, result.cores});
  return result;
}

std::string DescribeNodeThreads(const NodeThreads &node) {
  // Example: 3 processes of 2 threads on 8 cores, 2 of them busy, none set by the user, read "3
  // processes x 2 threads per node (threads: the node's 8 cores, less 2 busy with other work,
  // shared among its processes)".
  std::string shared = "the node's " + Counted(node.cores, "core", "cores");
  if (node.busyCores > 0)
    shared += ", less " + std::to_string(node.busyCores) + " busy with other work,";
  shared += " shared among its processes";
  std::string origin = "threads: " + shared;
  // When every process took its count from the variable, the cores go unmentioned.
  if (node.processesGiven >= node.processes)
    origin = "threads from OMP_NUM_THREADS";
  else if (node.processesGiven > 0)
    origin = "threads from OMP_NUM_THREADS for " + std::to_string(node.processesGiven) + " of " +
             Counted(node.processes, "process", "processes") + ", for the others " + shared;
  const std::string processes = Counted(node.processes, "process", "processes");
  const std::string threads =
      node.fewestThreads == node.mostThreads
          ? processes + " x " + Counted(node.mostThreads, "thread", "threads")
          : processes + " with " + std::to_string(node.fewestThreads) + " to " +
                std::to_string(node.mostThreads) + " threads (" + std::to_string(node.allThreads) +
                " in all)";
  return threads + " per node (" + origin + ")";
}

std::string ThreadSettingFaultText(const ThreadSettingFault &fault) {
  const std::string given = "OMP_NUM_THREADS=" + fault.value;
  if (!fault.tooMany)
    return given +
           " is not a number of threads (whole numbers of at least 1 and below 2^63, separated by "
           "commas): the "
           "OpenMP runtime ignores it, and the process takes its share of the node's cores as "
           "without the variable; set a number of threads, or unset the variable";
  // Example: 4 cores allow at most 256 threads, and the advice is OMP_NUM_THREADS=4.
  const long long most = static_cast<long long>(kMostThreadsPerCore) * fault.cores;
  return given + " asks for more threads than a process can run: at most " + std::to_string(most) +
         " (" + std::to_string(kMostThreadsPerCore) + " per core on the " +
         Counted(fault.cores, "core", "cores") +
         " the process may run on), and each thread beyond its core makes every step slower; "
         "set at most OMP_NUM_THREADS=" +
         std::to_string(fault.cores) +
         ", or leave it unset for each process's share of the cores that other work leaves free";
}

std::string CrowdedNodeText(const CrowdedNode &node) {
  const std::string processes = Counted(node.processes, "process", "processes");
  const std::string threads =
      node.threadsEach > 0
          ? processes + " x " + Counted(node.threadsEach, "thread", "threads") + " = " +
                std::to_string(node.threads) + " OpenMP threads"
          : processes + " with " + std::to_string(node.threads) + " OpenMP threads in all";
  // More processes than cores cannot each have a core, so the advice is fewer processes; otherwise
  // the cores divide whole among them, e.g. 8 cores and 3 processes give 2.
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
