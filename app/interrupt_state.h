// Process-wide state shared with the signal handlers: the running
// application (none whenever no application exists), the exit code of the
// last run, the Ctrl-C state of the running application, a pending SIGTERM
// and a pending floating-point error. The handlers only touch sig_atomic_t flags and write
// one notice with write(2), so they may interrupt any point of the program.
#pragma once

#include <csignal>

#include "kernel/termination_request.h"

namespace tavro {

class ModellApplication;

extern int ExitCode;

ModellApplication *CurrentApplication();
// Also enables (non-null) or disables (null) the floating-point handler.
void SetCurrentApplication(ModellApplication *application);

// Ctrl-C state of the process: 0 nothing pending, 1 Ctrl-C pressed on this
// process (also during a set-up: the run asks at its first step), 99 cancel
// after the current pass, other values a dialogue answer kept until the next
// agreement. main sets it back to 0 when a run has ended. Setting any state
// but 1 answers the Ctrl-C: InterruptRequested (kernel/termination_request.h)
// is false again.
int InterruptState();
void SetInterruptState(int state);

// TerminationRequested() (kernel/termination_request.h) is true once SIGTERM
// was received: the time loop ends the run after its step, writing every
// output, as after choice 1 of the Ctrl-C dialogue.

// True once per SIGFPE received while an application ran; the application
// hands it to its modules' floating-point-error flags.
bool FloatingPointErrorPending();
void ClearFloatingPointError();

// The SIGINT handler: ignores further SIGINTs until installed again; records
// the Ctrl-C for a wait that only a reader could end (RecordInterruptRequest,
// whatever the state); the first Ctrl-C with no pending state sets the state
// to 1 and prints "\nCntr-C pressed! please wait...\n\n".
extern "C" void OnInterrupt(int signalNumber);
// The SIGTERM handler: records the request and prints "\nSIGTERM received!
// the run stops after this step, writing its output...\n\n" once.
extern "C" void OnTerminate(int signalNumber);
// The SIGFPE handler: a signalled floating-point error is recorded once and
// reported as "floating point error\n". A trap raised by an instruction (an
// integer division by zero) would trap again on return, so the default
// action is restored and the process ends with SIGFPE.
extern "C" void OnFloatingPointError(int signalNumber, siginfo_t *info, void *context);

// SIGPIPE ignored, once at the start of a process: a write to a pipe whose
// reader has gone (a FIFO read by `head`) fails with EPIPE, which its writer
// reports as a write error with its exit code, instead of the signal ending
// the process without a word and with its log cut.
void IgnoreBrokenPipes();

void InstallInterruptHandler();        // OnInterrupt for SIGINT
void RestoreDefaultInterruptHandler(); // system default for SIGINT
// OnInterrupt, OnTerminate and OnFloatingPointError, and the handler of a
// request forwarded by another process (kernel/termination_request.h); main
// installs them first thing, so that a signal during the set-up is
// recorded, not fatal.
void InstallSignalHandlers();

} // namespace tavro
