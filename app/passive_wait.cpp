// Passive waiting of idle OpenMP threads by default.
#include "passive_wait.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "raster/parallel/node_group.h"

namespace tavro {
namespace {

constexpr const char *kPolicy = "OMP_WAIT_POLICY";
constexpr const char *kSpinCount = "GOMP_SPINCOUNT";
// Set beside the policy on the new start, so that its log can tell the
// default from the user's choice; taken out of the environment again there.
constexpr const char *kChosenHere = "TAVRO_PASSIVE_BY_DEFAULT";

bool IsSet(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

} // namespace

void StartAgainWaitingPassivelyUnlessChosen(char **argv) {
  if (IsSet(kPolicy) || IsSet(kSpinCount))
    return;
  if (setenv(kPolicy, "passive", 1) != 0 || setenv(kChosenHere, "1", 1) != 0)
    return;
  // The runtime has bound this thread to one place if OMP_PROC_BIND or
  // OMP_PLACES asks for it: the new start gets the process's cores back.
  if (cpu_set_t cores; ProcessCpuSet(cores))
    sched_setaffinity(0, sizeof cores, &cores);
  execv("/proc/self/exe", argv);
  // Not started again (no /proc): the runtime has read its setting already.
  unsetenv(kPolicy);
  unsetenv(kChosenHere);
}

std::string ThreadWaitingDescription() {
  const bool byDefault = IsSet(kChosenHere);
  unsetenv(kChosenHere);
  if (byDefault)
    return "idle threads sleep (OMP_WAIT_POLICY=passive by default)";
  std::string text;
  for (const char *name : {kPolicy, kSpinCount}) {
    if (!IsSet(name))
      continue;
    text += text.empty() ? "idle threads wait as " : " and ";
    text += std::string(name) + "=" + std::getenv(name) + " says";
  }
  return text.empty() ? "idle threads spin for a while before they sleep (the OpenMP default)"
                      : text;
}

} // namespace tavro
