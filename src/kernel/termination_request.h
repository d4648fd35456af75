// Whether SIGTERM (a batch system's end of job, `kill`) has reached this
// process, and whether a Ctrl-C (SIGINT) is waiting for the run to answer it.
// The program's handlers record them; the time loop then ends the run after
// its step (SIGTERM) or holds the Ctrl-C dialogue at its next step, and a
// wait that only a reader could end (a FIFO that no program reads) ends at
// once on either. Kept in the kernel, which every library may read, as
// sig_atomic_t flags that only the handlers set.
#pragma once

#include <span>

namespace tavro {

// The exit code of a run that SIGTERM stopped (the shell's 128 + 15).
inline constexpr int kTerminationExitCode = 143;

// The exit code of a run whose wait for a reader a Ctrl-C ended (the
// shell's 128 + 2).
inline constexpr int kInterruptExitCode = 130;

// Async-signal-safe: sets the flag and, the first time, forwards the
// request to the other processes of the node (ForwardRequestsTo).
void RecordTerminationRequest() noexcept;

// True once SIGTERM was received by this process or forwarded to it by
// another process of the node.
bool TerminationRequested() noexcept;

// True once SIGTERM was received by this process itself.
bool TerminationReceivedHere() noexcept;

// Async-signal-safe: a Ctrl-C was received (by the program's handler, or
// held back while a file was written); forwarded to the other processes of
// the node as RecordTerminationRequest does.
void RecordInterruptRequest() noexcept;

// The run has answered the Ctrl-C (the dialogue, or the run's end): a later
// wait waits again until the next one.
void ForgetInterruptRequest() noexcept;

// True from a Ctrl-C (received here or forwarded) until the run has
// answered it.
bool InterruptRequested() noexcept;

// A SIGTERM or Ctrl-C reaches one process (a `kill` of one process id, a
// terminal's process group without the launcher), while a process that
// waits for a reader of a FIFO checks only its own record: the other
// processes, blocked in MPI until it goes on, could not tell it. So each
// request is forwarded by the handler that records it to the other
// processes of the node, whose record it sets alike (not their console
// notice nor their Ctrl-C state: the agreement at the next step spreads
// those). Processes on other nodes are not reached this way.

// The handler of the forwarding signal; installed with the program's other
// handlers, before any process forwards.
void InstallForwardedRequestHandler() noexcept;

// The process ids a request recorded here is forwarded to (the other
// processes of the node); an empty list stops forwarding, as the job ends.
void ForwardRequestsTo(std::span<const int> processIds) noexcept;

} // namespace tavro
