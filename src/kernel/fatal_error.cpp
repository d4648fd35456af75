// Fatal-error helper and the parallel-region error collector.
#include "kernel/fatal_error.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fifo_stream.h"

namespace tavro {

void ThrowFatal(DiagnosticsLog &log, int exitCode, std::string_view text) {
  // A writer whose write to a FIFO failed knows only that it failed: the
  // FIFO's reason (the reader gone, SIGTERM or a Ctrl-C while the reader
  // took nothing) is the run's, with its own code.
  if (const std::optional<FifoWriteEnd> end = TakeFifoWriteEnd()) {
    log.Entry(Concat("FATAL: ", end->text, DiagnosticsLog::EndToken));
    throw end->exitCode;
  }
  std::string entry = "FATAL: ";
  entry += text;
  entry += DiagnosticsLog::EndToken;
  log.Entry(entry);
  throw exitCode;
}

void ParallelErrors::Record(int exitCode, std::string message) noexcept {
  std::lock_guard lock(mutex_);
  if (any_)
    return;
  any_ = true;
  exitCode_ = exitCode;
  message_ = std::move(message);
}

void ParallelErrors::RecordLogged(int exitCode) noexcept {
  std::lock_guard lock(mutex_);
  if (any_)
    return;
  any_ = true;
  logged_ = true;
  exitCode_ = exitCode;
}

bool ParallelErrors::Any() const {
  std::lock_guard lock(mutex_);
  return any_;
}

int ParallelErrors::ExitCode() const {
  std::lock_guard lock(mutex_);
  return any_ ? exitCode_ : 0;
}

void ParallelErrors::ThrowIfAny(DiagnosticsLog &log) const {
  std::lock_guard lock(mutex_);
  if (!any_)
    return;
  if (logged_)
    throw exitCode_;
  ThrowFatal(log, exitCode_, message_);
}

} // namespace tavro
