// The channel of a failed job's end under any number of processes: every
// announcement reaches every other process once, taken as it arrives or
// awaited by rank, the barrier completes when all have entered it, and the
// channel's messages stay apart from those of the run's own group.
#include "raster/parallel/job_end.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <optional>
#include <vector>

#include "raster/parallel/communicator.h"

namespace tavro {
namespace {

constexpr int kCodeBase = 100;

TEST(EndChannel, AnnouncementsReachEveryOtherProcessOnce) {
  EndChannel channel;
  const Communicator world = Communicator::World();
  ASSERT_EQ(channel.Rank(), world.Rank());
  ASSERT_EQ(channel.Size(), world.Size());
  channel.Announce(kCodeBase + channel.Rank());
  std::vector<int> heard(static_cast<std::size_t>(channel.Size()), 0);
  for (int others = 0; others < channel.Size() - 1;) {
    if (const std::optional<Announcement> announcement = channel.PollAnnouncement()) {
      ASSERT_NE(announcement->rank, channel.Rank());
      EXPECT_EQ(announcement->code, kCodeBase + announcement->rank);
      ++heard[static_cast<std::size_t>(announcement->rank)];
      ++others;
    }
  }
  channel.EnterBarrier();
  while (!channel.BarrierReached()) {
  }
  channel.CompleteAnnouncements();
  EXPECT_FALSE(channel.PollAnnouncement().has_value());
  for (int rank = 0; rank < channel.Size(); ++rank)
    EXPECT_EQ(heard[static_cast<std::size_t>(rank)], rank == channel.Rank() ? 0 : 1) << rank;
}

TEST(EndChannel, AnnouncementsAwaitedByRankAndAgreementOnAValue) {
  EndChannel channel;
  channel.Announce(-channel.Rank());
  channel.EnterBarrier();
  for (int rank = 0; rank < channel.Size(); ++rank) {
    if (rank != channel.Rank()) {
      EXPECT_EQ(channel.AwaitAnnouncement(rank), -rank);
    }
  }
  while (!channel.BarrierReached()) {
  }
  channel.CompleteAnnouncements();
  EXPECT_TRUE(channel.EveryProcessHolds(true));
  EXPECT_FALSE(channel.EveryProcessHolds(channel.Rank() != channel.Size() - 1));
}

// A message of the run's group under the announcements' tag, already
// arrived, is not taken for an announcement.
TEST(EndChannel, MessagesOfTheRunsGroupAreNoAnnouncements) {
  EndChannel channel;
  const MPI_Comm world = Communicator::World().Handle();
  const int rank = channel.Rank();
  int sent = 7;
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Isend(&sent, 1, MPI_INT, rank, 1, world, &request);
  MPI_Status status;
  MPI_Probe(rank, 1, world, &status);
  EXPECT_FALSE(channel.PollAnnouncement().has_value());
  int received = 0;
  MPI_Recv(&received, 1, MPI_INT, rank, 1, world, MPI_STATUS_IGNORE);
  MPI_Wait(&request, MPI_STATUS_IGNORE);
  EXPECT_EQ(received, sent);
}

} // namespace
} // namespace tavro
