// The exit a death test expects of a write to a cell outside a cell grid or
// stack: the memory's protection ends the process.
#pragma once

#include <sys/wait.h>

#include <csignal>

namespace tavro::test {

// The fault ends the process by the signal, or, under AddressSanitizer, which
// takes the signal and reports it, by the sanitizer's non-zero exit.
inline bool EndedBySegmentationFault(int status) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
         (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

} // namespace tavro::test
