// The exit a death test expects of a write to a cell outside a cell grid or
// stack: the memory's protection ends the process. Debug builds report the
// row and column of that cell first and abort.
#pragma once

#include <sys/wait.h>

#include <csignal>
#include <string>

namespace tavro::test {

// The fault ends the process by the signal (by the abort after the report in
// Debug builds), or, under AddressSanitizer, which may take the signal and
// report it, by the sanitizer's non-zero exit.
inline bool EndedBySegmentationFault(int status) {
#ifdef NDEBUG
  constexpr int kSignal = SIGSEGV;
#else
  constexpr int kSignal = SIGABRT;
#endif
  return (WIFSIGNALED(status) && WTERMSIG(status) == kSignal) ||
         (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

// What the process writes to standard error for a write into row, column: the
// report of Debug builds; nothing in Release builds, which only fault.
inline std::string OutsideWriteReport([[maybe_unused]] long row, [[maybe_unused]] long column) {
#ifdef NDEBUG
  return "";
#else
  return "FATAL: write into row " + std::to_string(row) + ", column " + std::to_string(column) +
         ", a cell outside the columns this cell grid holds";
#endif
}

} // namespace tavro::test
