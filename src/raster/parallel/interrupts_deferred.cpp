// SIGINT marked pending during file operations and delivered again after them.
#include "raster/parallel/interrupts_deferred.h"

#include "kernel/termination_request.h"

#include <csignal>
#include <mutex>

namespace tavro {
namespace {

// Signal dispositions belong to the process: so does what holds them back.
// The handler touches nothing but flags: this one, and the kernel's record,
// so that a wait for a FIFO's reader inside the file operation ends on it.
volatile std::sig_atomic_t interruptPending = 0;

extern "C" void MarkInterruptPending(int) {
  interruptPending = 1;
  RecordInterruptRequest();
}

struct Deferral {
  std::mutex mutex;
  int depth = 0;
  struct sigaction previous {};
  bool installed = false;
};

Deferral &ProcessDeferral() {
  static Deferral deferral;
  return deferral;
}

} // namespace

InterruptsDeferred::InterruptsDeferred() {
  Deferral &deferral = ProcessDeferral();
  const std::lock_guard lock(deferral.mutex);
  if (deferral.depth++ > 0)
    return;
  struct sigaction hold {};
  hold.sa_handler = MarkInterruptPending;
  hold.sa_flags = SA_RESTART;
  sigemptyset(&hold.sa_mask);
  deferral.installed = sigaction(SIGINT, &hold, &deferral.previous) == 0;
}

InterruptsDeferred::~InterruptsDeferred() {
  Deferral &deferral = ProcessDeferral();
  bool deliver = false;
  {
    const std::lock_guard lock(deferral.mutex);
    if (--deferral.depth > 0 || !deferral.installed)
      return;
    // The action first, then the flag: a SIGINT in between reaches the
    // restored action directly, and one before it is found pending.
    sigaction(SIGINT, &deferral.previous, nullptr);
    deferral.installed = false;
    deliver = interruptPending != 0;
    interruptPending = 0;
  }
  // raise() runs the restored action on this thread before it returns.
  if (deliver)
    std::raise(SIGINT);
}

} // namespace tavro
