// The blocking MPI calls give the same results whether a process polls or
// sleeps while it waits, and a process sleeps exactly when its node has more
// processes than cores.
#include <gtest/gtest.h>
#include <mpi.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "kernel/mpi_waits/mpi_waits.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using mpiwaits::WaitMode;

TEST(MpiWaits, SleepsOnlyWhenTheNodesProcessesOutnumberItsCores) {
  struct Case {
    int processes, cores;
    WaitMode expected;
  };
  const Case cases[] = {
      {1, 1, WaitMode::Poll},  {3, 3, WaitMode::Poll},  {3, 8, WaitMode::Poll},
      {3, 2, WaitMode::Sleep}, {2, 1, WaitMode::Sleep}, {8, 2, WaitMode::Sleep},
      {3, 0, WaitMode::Poll}, // cores unknown: keep MPI's own waiting
  };
  for (const Case &c : cases)
    EXPECT_EQ(mpiwaits::ChooseWaitMode(c.processes, c.cores), c.expected)
        << c.processes << " processes on " << c.cores << " cores";
}

TEST(MpiWaits, TheEnvironmentNamesTheModeOrLeavesTheChoiceToTheNode) {
  struct Case {
    const char *setting;
    std::optional<WaitMode> expected;
  };
  const Case cases[] = {
      {"sleep", WaitMode::Sleep}, {"poll", WaitMode::Poll}, {"SLEEP", std::nullopt},
      {"yes", std::nullopt},      {" sleep", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mpiwaits::WaitModeFromSetting(c.setting), c.expected) << '"' << c.setting << '"';
}

// The mode chosen at start, against the node as this test sees it: the
// processes sharing the node and the union of the cores they may run on.
TEST(MpiWaits, TheModeChosenAtStartFollowsTheNode) {
  MPI_Comm node = MPI_COMM_NULL;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int processes = 0;
  MPI_Comm_size(node, &processes);
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<unsigned char> mine(reinterpret_cast<unsigned char *>(&own),
                                  reinterpret_cast<unsigned char *>(&own) + sizeof own);
  std::vector<unsigned char> all(sizeof own, 0);
  MPI_Allreduce(mine.data(), all.data(), static_cast<int>(all.size()), MPI_UNSIGNED_CHAR, MPI_BOR,
                node);
  MPI_Comm_free(&node);
  int cores = 0;
  for (unsigned char byte : all)
    cores += __builtin_popcount(byte);
  WaitMode expected = processes > cores ? WaitMode::Sleep : WaitMode::Poll;
  if (const char *setting = std::getenv("TAVRO_MPI_WAIT"))
    expected = mpiwaits::WaitModeFromSetting(setting).value_or(expected);
  EXPECT_EQ(mpiwaits::CurrentWaitMode(), expected)
      << processes << " processes on " << cores << " cores";
}

// Every blocking call the model makes, once polling and once sleeping.
class MpiWaitsByMode : public testing::TestWithParam<WaitMode> {
protected:
  void SetUp() override {
    saved_ = mpiwaits::CurrentWaitMode();
    mpiwaits::SetWaitMode(GetParam());
  }
  void TearDown() override { mpiwaits::SetWaitMode(saved_); }

  const int rank_ = test::Rank();
  const int size_ = test::ProcessCount();

private:
  WaitMode saved_ = WaitMode::Poll;
};

TEST_P(MpiWaitsByMode, CollectivesCarryTheirValues) {
  MPI_Barrier(MPI_COMM_WORLD);

  double broadcast[3] = {0, 0, 0};
  if (rank_ == 0)
    broadcast[0] = 1.5, broadcast[1] = -2.25, broadcast[2] = 1e300;
  MPI_Bcast(broadcast, 3, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  EXPECT_EQ(broadcast[1], -2.25);
  EXPECT_EQ(broadcast[2], 1e300);

  const int mine = rank_ + 1;
  int sum = 0;
  MPI_Allreduce(&mine, &sum, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(sum, size_ * (size_ + 1) / 2);

  int largest = -1;
  MPI_Reduce(&mine, &largest, 1, MPI_INT, MPI_MAX, 0, MPI_COMM_WORLD);
  if (rank_ == 0) {
    EXPECT_EQ(largest, size_);
  }

  std::vector<int> gathered(size_, -1);
  MPI_Gather(&mine, 1, MPI_INT, gathered.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  if (rank_ == 0) {
    for (int r = 0; r < size_; ++r)
      EXPECT_EQ(gathered[r], r + 1);
  }

  std::vector<int> everyones(size_, -1);
  MPI_Allgather(&mine, 1, MPI_INT, everyones.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int r = 0; r < size_; ++r)
    EXPECT_EQ(everyones[r], r + 1);

  std::vector<int> toScatter(size_);
  std::iota(toScatter.begin(), toScatter.end(), 100);
  int scattered = -1;
  MPI_Scatter(toScatter.data(), 1, MPI_INT, &scattered, 1, MPI_INT, 0, MPI_COMM_WORLD);
  EXPECT_EQ(scattered, 100 + rank_);

  // Rank r receives r + 1 values: 10 r, 10 r + 1, ...
  std::vector<int> counts(size_), offsets(size_), values;
  for (int r = 0; r < size_; ++r) {
    counts[r] = r + 1;
    offsets[r] = static_cast<int>(values.size());
    for (int i = 0; i <= r; ++i)
      values.push_back(10 * r + i);
  }
  std::vector<int> part(rank_ + 1, -1);
  MPI_Scatterv(values.data(), counts.data(), offsets.data(), MPI_INT, part.data(), rank_ + 1,
               MPI_INT, 0, MPI_COMM_WORLD);
  for (int i = 0; i <= rank_; ++i)
    EXPECT_EQ(part[i], 10 * rank_ + i);
}

TEST_P(MpiWaitsByMode, MessagesArriveWithTheirStatus) {
  // Every rank sends to rank 0 a message whose length and tag name the sender.
  if (rank_ != 0) {
    std::vector<int> message(rank_, rank_);
    MPI_Send(message.data(), rank_, MPI_INT, 0, 40 + rank_, MPI_COMM_WORLD);
  } else {
    for (int from = 1; from < size_; ++from) {
      MPI_Status probed;
      MPI_Probe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &probed);
      int count = 0;
      MPI_Get_count(&probed, MPI_INT, &count);
      EXPECT_EQ(count, from);
      EXPECT_EQ(probed.MPI_TAG, 40 + from);
      std::vector<int> message(count, -1);
      MPI_Status received;
      MPI_Recv(message.data(), count, MPI_INT, from, probed.MPI_TAG, MPI_COMM_WORLD, &received);
      EXPECT_EQ(received.MPI_SOURCE, from);
      EXPECT_EQ(message, std::vector<int>(from, from));
    }
  }

  // A ring of non-blocking messages completed by one wait for all of them.
  const int next = (rank_ + 1) % size_;
  const int previous = (rank_ + size_ - 1) % size_;
  const double out = 0.5 + rank_;
  double in = -1;
  MPI_Request requests[2];
  MPI_Irecv(&in, 1, MPI_DOUBLE, previous, 7, MPI_COMM_WORLD, &requests[0]);
  MPI_Isend(&out, 1, MPI_DOUBLE, next, 7, MPI_COMM_WORLD, &requests[1]);
  MPI_Status statuses[2];
  MPI_Waitall(2, requests, statuses);
  EXPECT_EQ(in, 0.5 + previous);
  EXPECT_EQ(statuses[0].MPI_SOURCE, previous);

  double again = -1;
  MPI_Request one;
  MPI_Irecv(&again, 1, MPI_DOUBLE, previous, 8, MPI_COMM_WORLD, &one);
  MPI_Send(&out, 1, MPI_DOUBLE, next, 8, MPI_COMM_WORLD);
  MPI_Wait(&one, MPI_STATUS_IGNORE);
  EXPECT_EQ(again, 0.5 + previous);
  EXPECT_EQ(one, MPI_REQUEST_NULL);
}

// The all-to-all exchanges, and the calls whose collectives MPI waits for
// inside (a communicator's copy and split, a file's open, size and close):
// in the sleeping mode the processes first arrive together.
TEST_P(MpiWaitsByMode, ExchangesFilesAndCommunicatorsCarryTheirValues) {
  // Rank r sends 100 r + s to rank s; rank s sends s + 1 values to each.
  std::vector<int> out(size_), in(size_, -1);
  for (int s = 0; s < size_; ++s)
    out[s] = 100 * rank_ + s;
  MPI_Alltoall(out.data(), 1, MPI_INT, in.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int r = 0; r < size_; ++r)
    EXPECT_EQ(in[r], 100 * r + rank_);
  std::vector<int> sendCounts(size_, rank_ + 1), sendStarts(size_), recvCounts(size_),
      recvStarts(size_);
  for (int s = 0; s < size_; ++s) {
    sendStarts[s] = s * (rank_ + 1);
    recvCounts[s] = s + 1;
    recvStarts[s] = s == 0 ? 0 : recvStarts[s - 1] + recvCounts[s - 1];
  }
  const std::vector<int> mine(static_cast<std::size_t>(size_) * (rank_ + 1), rank_);
  std::vector<int> theirs(static_cast<std::size_t>(recvStarts[size_ - 1] + size_), -1);
  MPI_Alltoallv(mine.data(), sendCounts.data(), sendStarts.data(), MPI_INT, theirs.data(),
                recvCounts.data(), recvStarts.data(), MPI_INT, MPI_COMM_WORLD);
  for (int r = 0; r < size_; ++r)
    for (int i = 0; i <= r; ++i)
      EXPECT_EQ(theirs[recvStarts[r] + i], r);

  MPI_Comm copy = MPI_COMM_NULL, node = MPI_COMM_NULL;
  MPI_Comm_dup(MPI_COMM_WORLD, &copy);
  int copySize = 0;
  MPI_Comm_size(copy, &copySize);
  EXPECT_EQ(copySize, size_);
  MPI_Comm_split_type(copy, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  EXPECT_NE(node, MPI_COMM_NULL);

  // Every process writes its rank at its place of a file sized beyond them.
  const std::string path = "mpi_waits_file_" + std::to_string(GetParam() == WaitMode::Sleep);
  MPI_File file = MPI_FILE_NULL;
  ASSERT_EQ(
      MPI_File_open(copy, path.c_str(), MPI_MODE_CREATE | MPI_MODE_WRONLY, MPI_INFO_NULL, &file),
      MPI_SUCCESS);
  EXPECT_EQ(MPI_File_set_size(file, (size_ + 1) * MPI_Offset{sizeof(int)}), MPI_SUCCESS);
  EXPECT_EQ(MPI_File_write_at(file, rank_ * MPI_Offset{sizeof(int)}, &rank_, 1, MPI_INT,
                              MPI_STATUS_IGNORE),
            MPI_SUCCESS);
  EXPECT_EQ(MPI_File_close(&file), MPI_SUCCESS);
  MPI_Barrier(MPI_COMM_WORLD);
  std::vector<int> written(size_ + 1, -1);
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    EXPECT_EQ(std::fread(written.data(), sizeof(int), written.size(), f), written.size());
    std::fclose(f);
  }
  for (int r = 0; r < size_; ++r)
    EXPECT_EQ(written[r], r);
  EXPECT_EQ(written[size_], 0); // the size set, beyond what was written
  MPI_Barrier(MPI_COMM_WORLD);
  if (rank_ == 0)
    std::remove(path.c_str());
  MPI_Comm_free(&node);
  MPI_Comm_free(&copy);
}

INSTANTIATE_TEST_SUITE_P(Modes, MpiWaitsByMode, testing::Values(WaitMode::Poll, WaitMode::Sleep),
                         [](const testing::TestParamInfo<WaitMode> &info) {
                           return info.param == WaitMode::Poll ? std::string("Polling")
                                                               : std::string("Sleeping");
                         });

} // namespace
} // namespace tavro
