// The process's record of a SIGTERM and of an unanswered Ctrl-C; see
// termination_request.h.
#include "kernel/termination_request.h"

#include <csignal>

namespace tavro {
namespace {
// Signal dispositions belong to the process: so does what a handler records.
volatile std::sig_atomic_t terminationRequested = 0;
volatile std::sig_atomic_t interruptRequested = 0;
} // namespace

void RecordTerminationRequest() noexcept { terminationRequested = 1; }

bool TerminationRequested() noexcept { return terminationRequested != 0; }

void RecordInterruptRequest() noexcept { interruptRequested = 1; }

void ForgetInterruptRequest() noexcept { interruptRequested = 0; }

bool InterruptRequested() noexcept { return interruptRequested != 0; }

} // namespace tavro
