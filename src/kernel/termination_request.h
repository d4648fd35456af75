// Whether SIGTERM (a batch system's end of job, `kill`) has reached this
// process, and whether a Ctrl-C (SIGINT) is waiting for the run to answer it.
// The program's handlers record them; the time loop then ends the run after
// its step (SIGTERM) or holds the Ctrl-C dialogue at its next step, and a
// wait that only a reader could end (a FIFO that no program reads) ends at
// once on either. Kept in the kernel, which every library may read, as
// sig_atomic_t flags that only the handlers set.
#pragma once

namespace tavro {

// The exit code of a run that SIGTERM stopped (the shell's 128 + 15).
inline constexpr int kTerminationExitCode = 143;

// The exit code of a run whose wait for a reader a Ctrl-C ended (the
// shell's 128 + 2).
inline constexpr int kInterruptExitCode = 130;

// Async-signal-safe: only sets the flag.
void RecordTerminationRequest() noexcept;

// True once SIGTERM was received.
bool TerminationRequested() noexcept;

// Async-signal-safe: a Ctrl-C was received (by the program's handler, or
// held back while a file was written).
void RecordInterruptRequest() noexcept;

// The run has answered the Ctrl-C (the dialogue, or the run's end): a later
// wait waits again until the next one.
void ForgetInterruptRequest() noexcept;

// True from a Ctrl-C until the run has answered it.
bool InterruptRequested() noexcept;

} // namespace tavro
