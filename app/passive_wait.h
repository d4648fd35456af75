// Idle OpenMP threads that sleep instead of spinning, unless the user says
// otherwise, and the start of every process. GCC's OpenMP reads
// OMP_WAIT_POLICY (and GOMP_SPINCOUNT) once, in its own start-up before main,
// and by default lets an idle thread spin for about a millisecond after every
// parallel loop: on a machine that other work keeps busy, those spins take the
// time slices the working threads need, and a run takes many times as long.
// A setting made by the process itself comes too late for the runtime (even
// the earliest code of the program runs before the C library has taken over
// the environment), so a process started without either variable starts its
// own program once more with OMP_WAIT_POLICY=passive, first thing, before any
// library has started.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The start of every process, called by the loader before any library's own
// start-up, with the arguments and the environment the kernel handed over.
// Blocks SIGINT and SIGTERM, installs the program's handlers and ignores
// SIGPIPE (IgnoreBrokenPipes); then, when
// neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT is set and the kernel started
// the program's own file (not valgrind's, not the dynamic loader's run by
// hand), starts that file again by the same path, so that the process keeps
// its name, with OMP_WAIT_POLICY=passive and the two signals still blocked:
// a signal that comes meanwhile waits for the new start's handlers.
// Otherwise, or when the new start fails, unblocks the signals that it or the
// start before it blocked, and one that came meanwhile reaches its handler.
void StartUp(char **argv, char **envp);

// The value of the variable name in envp, nullptr when envp lacks it.
const char *EnvironmentValue(char *const *envp, std::string_view name);

// True when OMP_WAIT_POLICY or GOMP_SPINCOUNT has a value in envp.
bool WaitingChosen(char *const *envp);

// The environment of the new start: envp less its OMP_WAIT_POLICY and the
// marker of an earlier start, then OMP_WAIT_POLICY=passive and the marker,
// which says that the policy is the default and names the signals (of
// SIGINT and SIGTERM) in held: those blocked for the new start. Null-ended;
// the strings are envp's and constants.
std::vector<char *> PassiveEnvironment(char *const *envp, const sigset_t &held);

// Of SIGINT and SIGTERM, those that the start before this one blocked for it,
// as its marker in envp names them (none without a marker).
sigset_t HeldByEarlierStart(char *const *envp);

// True when path names the file that the kernel started the process from.
bool IsTheStartedFile(const char *path);

// How the threads of this process wait, for the log: "passive, by default",
// or the setting of OMP_WAIT_POLICY or GOMP_SPINCOUNT. Called once, in main.
std::string ThreadWaitingDescription();

} // namespace tavro
