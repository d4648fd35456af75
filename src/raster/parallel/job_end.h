// The end of the job as far as it crosses processes: the channel over which
// failing processes announce their exit codes to each other and meet in a
// barrier that does not block, leaving MPI in order, and ending every process
// at once. How long to wait and whose code wins is the program's to decide;
// this unit only carries the messages.
#pragma once

#include <mpi.h>

#include <optional>
#include <vector>

namespace tavro {

// A failure another process announced: its rank and its exit code.
struct Announcement {
  int rank = 0;
  int code = 0;
};

// A group of its own, duplicated from every process of the run when made
// (collective, right after MPI is started), so that its messages and its
// barrier never meet a collective the model was inside when it failed.
class EndChannel {
public:
  EndChannel();
  ~EndChannel();
  EndChannel(const EndChannel &) = delete;
  EndChannel &operator=(const EndChannel &) = delete;

  int Rank() const noexcept { return rank_; }
  int Size() const noexcept { return size_; }

  // Sends code to every other process without waiting (once). The messages
  // stay pending should the job be aborted: their buffer is the channel's.
  void Announce(int code);
  // An announcement of another process that has arrived, if any.
  std::optional<Announcement> PollAnnouncement();
  // Waits for the announcement of the process rank, which has sent it.
  int AwaitAnnouncement(int rank);
  // Waits until every process has received this one's announcement.
  void CompleteAnnouncements();

  // Enters the barrier of the failing processes without waiting (once).
  void EnterBarrier();
  // Whether every process has entered the barrier.
  bool BarrierReached();

  // Collective over the channel: true when value holds on every process.
  bool EveryProcessHolds(bool value);

private:
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rank_ = 0;
  int size_ = 1;
  int announced_ = 0;
  std::vector<MPI_Request> announcements_;
  MPI_Request barrier_ = MPI_REQUEST_NULL;
};

// Every process leaves MPI in order (collective); nothing of MPI after it.
void FinalizeJob();

// Ends every process of the job at once with code as the status (should the
// launcher let this return, the caller goes on).
void AbortJob(int code);

} // namespace tavro
