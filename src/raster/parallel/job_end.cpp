// The messages of the job's end; see job_end.h.
#include "raster/parallel/job_end.h"

#include "kernel/termination_request.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/communicator.h"

namespace tavro {
namespace {

constexpr int kAnnouncementTag = 1;

} // namespace

EndChannel::EndChannel() {
  // Duplicating is collective over every process, so each must build its channel at the same
  // point; the copy keeps this traffic apart from the model's messages.
  MPI_Comm_dup(Communicator::World().Handle(), &comm_);
  MPI_Comm_rank(comm_, &rank_);
  MPI_Comm_size(comm_, &size_);
}

EndChannel::~EndChannel() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  // A communicator may be freed only before MPI ends, so after FinalizeJob the handle is left as
  // it is.
  if (finalized == 0 && comm_ != MPI_COMM_NULL)
    MPI_Comm_free(&comm_);
}

void EndChannel::Announce(int code) {
  announced_ = code;
  announcements_.clear();
  for (int rank = 0; rank < size_; ++rank) {
    if (rank == rank_)
      continue;
    announcements_.emplace_back();
    // Every message points at the one member announced_, which outlives the call, so the sends may
    // stay pending after Announce returns.
    MPI_Isend(&announced_, 1, MPI_INT, rank, kAnnouncementTag, comm_, &announcements_.back());
  }
}

std::optional<Announcement> EndChannel::PollAnnouncement() {
  int arrived = 0;
  MPI_Status status;
  // The probe's status names the sender, and the receive then takes that sender's message with the
  // same tag.
  MPI_Iprobe(MPI_ANY_SOURCE, kAnnouncementTag, comm_, &arrived, &status);
  if (arrived == 0)
    return std::nullopt;
  Announcement announcement{status.MPI_SOURCE, 0};
  MPI_Recv(&announcement.code, 1, MPI_INT, status.MPI_SOURCE, kAnnouncementTag, comm_,
           MPI_STATUS_IGNORE);
  return announcement;
}

int EndChannel::AwaitAnnouncement(int rank) {
  int code = 0;
  MPI_Recv(&code, 1, MPI_INT, rank, kAnnouncementTag, comm_, MPI_STATUS_IGNORE);
  return code;
}

void EndChannel::CompleteAnnouncements() {
  MPI_Waitall(static_cast<int>(announcements_.size()), announcements_.data(), MPI_STATUSES_IGNORE);
}

void EndChannel::EnterBarrier() { MPI_Ibarrier(comm_, &barrier_); }

bool EndChannel::BarrierReached() {
  int done = 0;
  MPI_Test(&barrier_, &done, MPI_STATUS_IGNORE);
  return done != 0;
}

bool EndChannel::EveryProcessHolds(bool value) {
  // The minimum of 0 or 1 over all processes is 1 only when every process passed true.
  return AllReduce(value ? 1 : 0, Reduction::Min, Communicator(comm_)) != 0;
}

// The other processes end too: their ids may soon name other programs.
void FinalizeJob() {
  ForwardRequestsTo({});
  MPI_Finalize();
}

void AbortJob(int code) {
  ForwardRequestsTo({});
  MPI_Abort(Communicator::World().Handle(), code);
}

} // namespace tavro
