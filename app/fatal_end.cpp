// The end of the job after a fatal error: agreement of the failing processes,
// then leaving MPI in order or aborting the job.
#include "fatal_end.h"

#include <cstdio>
#include <optional>
#include <thread>

#include "interrupt_state.h"
#include "kernel/diagnostics_log.h"
#include "raster/parallel/communicator.h"

namespace tavro {
namespace {

// The pause between tests of the barrier while a failing process waits.
constexpr std::chrono::milliseconds kPollInterval{1};

} // namespace

void PrintExitCode(int rank, int exitCode, bool jobAborts) {
  if (rank == 0)
    std::printf("%s\n", ExitCodeLine(exitCode).c_str());
  else
    std::fprintf(stderr, "(mpi-rank %2d) %s\n", rank, ExitCodeLine(exitCode).c_str());
  // Every output stream is flushed so the line leaves the process before the pause or an abort.
  std::fflush(nullptr);
  // The abort tears the launcher's forwarding down at once: give it the
  // moment it needs to pass the line on, which would otherwise often be lost.
  if (jobAborts)
    std::this_thread::sleep_for(kForwardingPause);
}

std::string ExitCodeLine(int exitCode) {
  // Example: a code of 300 is seen as 300 & 255 = 44, and -1 as 255.
  std::string line = "tavro ends with exit code " + std::to_string(exitCode);
  // The shell keeps the lowest 8 bits of a status.
  if (exitCode > 255 || exitCode < 0)
    line += " (the shell sees " + std::to_string(exitCode & 255) + ")";
  return line;
}

void RecordExitCode(DiagnosticsLog &log, int exitCode) {
  log.EveryLevelEntry("exitcode " + std::to_string(exitCode));
}

EndAgreement::EndAgreement()
    : codes_(static_cast<std::size_t>(channel_.Size()), 0),
      heard_(static_cast<std::size_t>(channel_.Size()), false) {}

void EndAgreement::TakeAnnouncements() {
  while (const std::optional<Announcement> announcement = channel_.PollAnnouncement()) {
    const auto source = static_cast<std::size_t>(announcement->rank);
    codes_[source] = announcement->code;
    heard_[source] = true;
  }
}

// Ranks are scanned upward, so the first heard is the lowest; with none heard the process names
// itself.
int EndAgreement::LowestFailingRank() const {
  for (std::size_t rank = 0; rank < heard_.size(); ++rank)
    if (heard_[rank])
      return static_cast<int>(rank);
  return channel_.Rank();
}

EndOutcome EndAgreement::Agree(int exitCode, std::chrono::milliseconds wait,
                               std::chrono::milliseconds grace) {
  const auto own = static_cast<std::size_t>(channel_.Rank());
  // Its own code is marked heard before announcing, so this rank counts among the failing ranks it
  // knows.
  codes_[own] = exitCode;
  heard_[own] = true;
  channel_.Announce(exitCode);
  channel_.EnterBarrier();

  const auto start = std::chrono::steady_clock::now();
  bool everyProcessArrived = false;
  for (;;) {
    const bool done = channel_.BarrierReached();
    TakeAnnouncements();
    if (done) {
      everyProcessArrived = true;
      break;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // After wait, the lowest failing rank this process knows of leaves to abort; one that knows a
    // lower rank waits grace longer for that rank's abort. Example: rank 2, having heard rank 1,
    // leaves after 3000 + 10000 ms; alone, after 3000 ms.
    if (waited >= wait && (LowestFailingRank() == channel_.Rank() || waited >= wait + grace))
      break;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!everyProcessArrived) {
    const int lowest = LowestFailingRank();
    // The code is the lowest known failing rank's, and only that rank prints it.
    return {false, codes_[static_cast<std::size_t>(lowest)], lowest == channel_.Rank()};
  }

  // Every process failed and announced its code to every other before the
  // barrier: take the announcements still under way, so nothing is pending.
  for (std::size_t rank = 0; rank < codes_.size(); ++rank) {
    // Announcements not yet taken are awaited one by one, since every process sent one before the
    // barrier.
    if (!heard_[rank]) {
      codes_[rank] = channel_.AwaitAnnouncement(static_cast<int>(rank));
      heard_[rank] = true;
    }
  }
  channel_.CompleteAnnouncements();
  // Every rank failed, so rank 0 is the lowest and its code is every process's.
  return {true, codes_[0], channel_.Rank() == 0};
}

bool EndAgreement::EveryProcessHolds(bool value) { return channel_.EveryProcessHolds(value); }

int EndJob(std::unique_ptr<DiagnosticsLog> &log, int exitCode, EndAgreement &agreement,
           const std::function<void(bool everyProcessFailed)> &saveOutputs) {
  SetCurrentApplication(nullptr);
  std::fflush(nullptr);
  if (log)
    log->FlushConsole();
  const int rank = Communicator::World().Rank();
  const EndOutcome outcome =
      agreement.Agree(exitCode, rank == 0 ? kRootEndWait : kOtherEndWait, kAbortGrace);
  if (saveOutputs) {
    saveOutputs(outcome.everyProcessFailed);
    std::fflush(nullptr);
  }
  if (log)
    RecordExitCode(*log, outcome.exitCode);
  // In order: leave MPI, close the log, then print the code with no pause; on the abort path the
  // log closes first, then the code prints with its pause before the abort.
  if (outcome.everyProcessFailed) {
    FinalizeJob();
    log.reset();
    std::fflush(nullptr);
    if (outcome.printsCode)
      PrintExitCode(rank, outcome.exitCode, false);
    return outcome.exitCode;
  }
  log.reset();
  std::fflush(nullptr);
  if (outcome.printsCode)
    PrintExitCode(rank, outcome.exitCode, true);
  AbortJob(outcome.exitCode);
  return outcome.exitCode;
}

int EndAfterFatalError(std::unique_ptr<DiagnosticsLog> &log, int exitCode, EndAgreement &agreement,
                       const std::function<void(bool everyProcessFailed)> &saveOutputs) {
  if (log) {
    *log << "FATAL: Exception " << exitCode << " caught at top level!"
         << "[end-entry]";
    *log << "FATAL: Program aborted with exit code " << exitCode << "[end-entry]";
  }
  return EndJob(log, exitCode, agreement, saveOutputs);
}

} // namespace tavro
