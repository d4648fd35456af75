// How the job ends after a fatal error: the failing processes tell each other
// their codes and wait, for a bounded time, until every process has arrived.
// When all have (an error every process met by itself), the job leaves MPI in
// order and every process returns the lowest failing rank's code, so no
// output is cut and the diagnostics file is whole. When some processes never
// arrive (busy in a collective or in work of their own), the lowest failing
// rank aborts the job, rank 0 having closed its log first. The messages travel
// over an EndChannel (raster/parallel/job_end.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "raster/parallel/job_end.h"

namespace tavro {

class DiagnosticsLog;

// How long a failing process waits for the others: rank 0 about a second; the
// others longer, so that a rank 0 still busy with work of its own can meet
// the same error and end the job in order with its log.
inline constexpr std::chrono::milliseconds kRootEndWait{1000};
inline constexpr std::chrono::milliseconds kOtherEndWait{3000};
// A failing process that knows of a lower failing rank leaves the abort to
// that rank; should it not come, the process ends the job itself after this.
inline constexpr std::chrono::milliseconds kAbortGrace{10000};

// What the failing processes agreed on.
struct EndOutcome {
  bool everyProcessFailed = false; // end in order: leave MPI, then return the code
  int exitCode = 0;                // the lowest failing rank's code (as far as known)
  // This process prints the code as the console's last line: rank 0 when
  // every process failed, else the lowest failing rank it knows of itself.
  bool printsCode = false;
};

// Made right after MPI is started (collective: its channel is a group of its
// own, so that its messages and its barrier never meet a collective the model
// was inside when it failed).
class EndAgreement {
public:
  EndAgreement();

  // Called once by a failing process with its code: announces the code to
  // every other process, enters a non-blocking barrier and waits for it up to
  // `wait`. A process that knows of a lower failing rank waits longer (up to
  // `grace`) for the barrier or for that rank's abort.
  EndOutcome Agree(int exitCode, std::chrono::milliseconds wait, std::chrono::milliseconds grace);

  // After an agreement in which every process failed (collective over
  // the agreement's channel): true when value holds on every process.
  bool EveryProcessHolds(bool value);

private:
  // Takes every announcement that has arrived.
  void TakeAnnouncements();
  int LowestFailingRank() const;

  EndChannel channel_;
  std::vector<int> codes_; // per rank: its announced code, 0 when not heard of
  std::vector<bool> heard_;
};

// The console's last line of a job that ends with a code other than 0: the
// program's own code, and what the shell sees of a code above 255.
std::string ExitCodeLine(int exitCode);

// Records the job's exit code in the diagnostics file as the entry
// "exitcode N", at every diagnostics level: a batch script whose launcher lost
// the status reads it there, after a success, a FATAL error or a signal alike.
void RecordExitCode(DiagnosticsLog &log, int exitCode);

// Prints ExitCodeLine: rank 0 on standard output, another rank on standard
// error marked with its rank. Before an abort (jobAborts) it then waits
// kForwardingPause, so that the launcher passes the line on before the abort
// ends its forwarding.
inline constexpr std::chrono::milliseconds kForwardingPause{500};
void PrintExitCode(int rank, int exitCode, bool jobAborts);

// The top-level handling of an exit code: logs "FATAL: Exception <code> caught
// at top level!" and "FATAL: Program aborted with exit code <code>", agrees
// with the other processes and ends. In order it leaves MPI, closes the log
// and returns the agreed code; otherwise it closes the log and aborts the job
// (returning the code should that return).
// saveOutputs, when given, runs once the processes have agreed and before the
// job ends, with whether every process failed (so that collective writes are
// safe); it must not throw.
int EndAfterFatalError(std::unique_ptr<DiagnosticsLog> &log, int exitCode, EndAgreement &agreement,
                       const std::function<void(bool everyProcessFailed)> &saveOutputs = {});

// The same end with entries of the caller's own (the two FATAL entries are
// left out): for failures that are not an exit code.
int EndJob(std::unique_ptr<DiagnosticsLog> &log, int exitCode, EndAgreement &agreement,
           const std::function<void(bool everyProcessFailed)> &saveOutputs = {});

} // namespace tavro
