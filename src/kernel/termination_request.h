// Whether SIGTERM (a batch system's end of job, `kill`) has reached this
// process. The program's SIGTERM handler records it; the time loop then ends
// the run after its step, and a wait that nothing else would end (a FIFO that
// no program reads, the coupled model's file) ends at once. Kept in the
// kernel, which every library may read, as one sig_atomic_t flag that the
// handler alone sets.
#pragma once

namespace tavro {

// The exit code of a run that SIGTERM stopped (the shell's 128 + 15).
inline constexpr int kTerminationExitCode = 143;

// Async-signal-safe: only sets the flag.
void RecordTerminationRequest() noexcept;

// True once SIGTERM was received.
bool TerminationRequested() noexcept;

} // namespace tavro
