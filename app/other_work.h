// How busy the machine is with other programs as a run starts: the tasks
// ready to run that are not the run's own, from the kernel's count of
// runnable tasks (the fourth field of /proc/loadavg, "4/310"). The default
// threads leave the cores those tasks keep busy to them.
#pragma once

#include <optional>
#include <string_view>

namespace tavro {

// The runnable tasks a /proc/loadavg text names ("0.52 0.58 0.59 4/310 12345"
// gives 4); none when the text has no such field.
std::optional<int> RunnableTasksOf(std::string_view loadavg);

// The tasks of other work ready to run now: the fewest runnable tasks of a
// few samples a millisecond apart, less the calling process. The caller
// sleeps between the samples, so that the processes of one run that sample
// at once do not count each other. 0 when the count cannot be read.
int TasksOfOtherWork();

// The cores of the node that other work keeps busy: its tasks, scaled to
// the node's share of the machine's online cores when the processes may run
// on a part of them only (the tasks are taken to spread evenly), at most the
// node's cores.
int BusyCores(int tasksOfOtherWork, int nodeCores, int onlineCores);

} // namespace tavro
