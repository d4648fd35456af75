// The process's record of a SIGTERM; see termination_request.h.
#include "kernel/termination_request.h"

#include <csignal>

namespace tavro {
namespace {
// Signal dispositions belong to the process: so does what a handler records.
volatile std::sig_atomic_t terminationRequested = 0;
} // namespace

void RecordTerminationRequest() noexcept { terminationRequested = 1; }

bool TerminationRequested() noexcept { return terminationRequested != 0; }

} // namespace tavro
