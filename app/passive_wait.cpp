// Passive waiting of idle OpenMP threads by default, and the start of every
// process.
#include "passive_wait.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "interrupt_state.h"

namespace tavro {
namespace {

constexpr const char *kPolicy = "OMP_WAIT_POLICY";
constexpr const char *kSpinCount = "GOMP_SPINCOUNT";
// Set beside the policy on the new start, so that its log can tell the
// default from the user's choice and its start knows which signals to let
// through; taken out of the environment again by main.
constexpr const char *kChosenHere = "TAVRO_PASSIVE_BY_DEFAULT";
// The new start's settings; the marker by the signals held blocked for it.
constexpr const char *kPassive = "OMP_WAIT_POLICY=passive";
constexpr const char *kNoneHeld = "TAVRO_PASSIVE_BY_DEFAULT=no signal held";
constexpr const char *kInterruptHeld = "TAVRO_PASSIVE_BY_DEFAULT=SIGINT held";
constexpr const char *kTerminateHeld = "TAVRO_PASSIVE_BY_DEFAULT=SIGTERM held";
constexpr const char *kBothHeld = "TAVRO_PASSIVE_BY_DEFAULT=SIGINT SIGTERM held";

bool IsSet(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool HasValue(char *const *envp, std::string_view name) {
  const char *value = EnvironmentValue(envp, name);
  return value != nullptr && *value != '\0';
}

bool IsEntryOf(const char *entry, std::string_view name) {
  return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

sigset_t SignalsOfAStop() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

} // namespace

const char *EnvironmentValue(char *const *envp, std::string_view name) {
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    if (IsEntryOf(*envp, name))
      return *envp + name.size() + 1;
  }
  return nullptr;
}

bool WaitingChosen(char *const *envp) {
  return HasValue(envp, kPolicy) || HasValue(envp, kSpinCount);
}

std::vector<char *> PassiveEnvironment(char *const *envp, const sigset_t &held) {
  std::vector<char *> environment;
  for (; envp != nullptr && *envp != nullptr; ++envp) {
    if (!IsEntryOf(*envp, kPolicy) && !IsEntryOf(*envp, kChosenHere))
      environment.push_back(*envp);
  }
  const bool interrupt = sigismember(&held, SIGINT) == 1;
  const bool terminate = sigismember(&held, SIGTERM) == 1;
  const char *marker = interrupt ? (terminate ? kBothHeld : kInterruptHeld)
                                 : (terminate ? kTerminateHeld : kNoneHeld);
  // execve takes the strings as char * but only reads them.
  environment.push_back(const_cast<char *>(kPassive));
  environment.push_back(const_cast<char *>(marker));
  environment.push_back(nullptr);
  return environment;
}

sigset_t HeldByEarlierStart(char *const *envp) {
  sigset_t held;
  sigemptyset(&held);
  const char *marker = EnvironmentValue(envp, kChosenHere);
  if (marker == nullptr)
    return held;
  if (std::strstr(marker, "SIGINT") != nullptr)
    sigaddset(&held, SIGINT);
  if (std::strstr(marker, "SIGTERM") != nullptr)
    sigaddset(&held, SIGTERM);
  return held;
}

bool IsTheStartedFile(const char *path) {
  // The kernel's link to the file it started, which valgrind's readlink
  // would show as its client: compared by device and inode.
  struct stat started {};
  struct stat named {};
  return path != nullptr && stat("/proc/self/exe", &started) == 0 && stat(path, &named) == 0 &&
         started.st_dev == named.st_dev && started.st_ino == named.st_ino;
}

void StartUp(char **argv, char **envp) {
  // Before the handlers, so that no moment is left in which a signal would
  // find neither the default action blocked nor a handler installed.
  const sigset_t stop = SignalsOfAStop();
  sigset_t inherited;
  sigprocmask(SIG_BLOCK, &stop, &inherited);
  InstallSignalHandlers();
  IgnoreBrokenPipes();
  // Those blocked here and those the start before this one blocked; a signal
  // the process was started with blocked stays blocked.
  sigset_t ours = HeldByEarlierStart(envp);
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    if (sigismember(&inherited, signalNumber) == 0)
      sigaddset(&ours, signalNumber);
  }
  // The path the kernel was given: a new start by it keeps the process's
  // name, and a relative one still holds (nothing has changed the folder).
  const char *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  if (!WaitingChosen(envp) && IsTheStartedFile(started)) {
    const std::vector<char *> environment = PassiveEnvironment(envp, ours);
    execve(started, argv, environment.data());
    // Not started again: the threads wait as the runtime does by default.
  }
  sigprocmask(SIG_UNBLOCK, &ours, nullptr);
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
