// The blocking MPI calls of the model, waiting by test and sleep when the
// node is oversubscribed.
//
// The calls are replaced through MPI's profiling interface: this library
// defines the MPI_ names (linked whole into every program), and each definition
// either calls its PMPI_ twin directly or starts the non-blocking twin and
// waits for it politely. Results do not change: the same operation is
// carried out, only the waiting differs.
#include "mpi_waits.h"

#include <mpi.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

namespace tavro::mpiwaits {
namespace {

// Chosen once per process at MPI_Init; tests may set it.
std::atomic<WaitMode> Mode{WaitMode::Poll};

bool Sleeping() { return Mode.load(std::memory_order_relaxed) == WaitMode::Sleep; }

// Between tests a waiting process first yields its core, to any process
// that is ready to run on it (a message that is nearly there then costs a
// test, and the process it waits for gets the core at once), then sleeps,
// short at first, longer up to a bound that keeps a waiting process's added
// latency small against a step's work. Sleeping alone costs a timer's
// granularity (some 50 microseconds) for every wait, and a run waits some
// thousands of times.
class Backoff {
public:
  void Pause() {
    if (yields_ < kYieldsBeforeSleep) {
      ++yields_;
      sched_yield();
      return;
    }
    const timespec pause{0, nanoseconds_};
    nanosleep(&pause, nullptr);
    nanoseconds_ = std::min(nanoseconds_ * 2, kLongestSleepNs);
  }

private:
  static constexpr int kYieldsBeforeSleep = 64;
  static constexpr long kLongestSleepNs = 50'000;
  int yields_ = 0;
  long nanoseconds_ = 2'000;
};

int WaitFor(MPI_Request *request, MPI_Status *status) {
  Backoff backoff;
  for (;;) {
    int done = 0;
    const int rc = PMPI_Test(request, &done, status);
    if (rc != MPI_SUCCESS || done)
      return rc;
    backoff.Pause();
  }
}

int WaitForAll(int count, MPI_Request *requests, MPI_Status *statuses) {
  Backoff backoff;
  for (;;) {
    int done = 0;
    const int rc = PMPI_Testall(count, requests, &done, statuses);
    if (rc != MPI_SUCCESS || done)
      return rc;
    backoff.Pause();
  }
}

// Starts a non-blocking operation and waits for it.
template <typename Start> int StartAndWait(Start start) {
  MPI_Request request = MPI_REQUEST_NULL;
  const int rc = start(&request);
  if (rc != MPI_SUCCESS)
    return rc;
  return WaitFor(&request, MPI_STATUS_IGNORE);
}

int CoresOfNode(MPI_Comm node) {
  cpu_set_t own;
  CPU_ZERO(&own);
  if (sched_getaffinity(0, sizeof own, &own) != 0)
    return 0;
  cpu_set_t all;
  CPU_ZERO(&all);
  PMPI_Allreduce(&own, &all, static_cast<int>(sizeof own), MPI_BYTE, MPI_BOR, node);
  return CPU_COUNT(&all);
}

// Waits, sleeping, until every process of COMM has come to this call. MPI's
// own collectives inside the file and communicator calls (an open is a dozen
// of them) poll through MPI's internal entries, past these hooks; once every
// process is there, they complete without waiting for one that has no core.
int ArriveTogether(MPI_Comm comm) {
  int processes = 1;
  if (comm == MPI_COMM_NULL || PMPI_Comm_size(comm, &processes) != MPI_SUCCESS || processes < 2)
    return MPI_SUCCESS;
  return StartAndWait([&](MPI_Request *r) { return PMPI_Ibarrier(comm, r); });
}

// The same for the processes that opened FILE: the whole job or the process
// alone are the files the model opens; a file of another group of processes
// keeps MPI's own waiting.
int ArriveTogether(MPI_File file) {
  MPI_Group opened = MPI_GROUP_NULL, world = MPI_GROUP_NULL;
  if (PMPI_File_get_group(file, &opened) != MPI_SUCCESS)
    return MPI_SUCCESS;
  int same = MPI_UNEQUAL;
  PMPI_Comm_group(MPI_COMM_WORLD, &world);
  PMPI_Group_compare(opened, world, &same);
  PMPI_Group_free(&opened);
  PMPI_Group_free(&world);
  return same == MPI_IDENT ? ArriveTogether(MPI_COMM_WORLD) : MPI_SUCCESS;
}

// A setting of the environment, TAVRO_MPI_WAIT=sleep or poll, decides the
// waiting instead of the count of cores: a machine shared with other jobs
// (a test suite running many programs at once) is oversubscribed although
// each job alone fits its cores.
void ChooseModeOfThisProcess() {
  const char *setting = std::getenv("TAVRO_MPI_WAIT");
  if (setting != nullptr && *setting != '\0') {
    const auto chosen = WaitModeFromSetting(setting);
    if (chosen) {
      SetWaitMode(*chosen);
      return;
    }
    int rank = 0;
    PMPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank == 0)
      std::fprintf(stderr,
                   "WARNING: TAVRO_MPI_WAIT=%s is neither \"sleep\" nor \"poll\"; the waiting "
                   "follows the node's processes and cores\n",
                   setting);
  }
  MPI_Comm node = MPI_COMM_NULL;
  if (PMPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node) !=
      MPI_SUCCESS)
    return;
  int processes = 1;
  PMPI_Comm_size(node, &processes);
  const int cores = CoresOfNode(node);
  PMPI_Comm_free(&node);
  SetWaitMode(ChooseWaitMode(processes, cores));
}

} // namespace

WaitMode ChooseWaitMode(int processesOnNode, int coresOfNode) {
  if (coresOfNode < 1)
    return WaitMode::Poll;
  return processesOnNode > coresOfNode ? WaitMode::Sleep : WaitMode::Poll;
}

std::optional<WaitMode> WaitModeFromSetting(std::string_view setting) {
  if (setting == "sleep")
    return WaitMode::Sleep;
  if (setting == "poll")
    return WaitMode::Poll;
  return std::nullopt;
}

WaitMode CurrentWaitMode() { return Mode.load(std::memory_order_relaxed); }

void SetWaitMode(WaitMode mode) { Mode.store(mode, std::memory_order_relaxed); }

} // namespace tavro::mpiwaits

using tavro::mpiwaits::Sleeping;

extern "C" {

int MPI_Init(int *argc, char ***argv) {
  const int rc = PMPI_Init(argc, argv);
  if (rc == MPI_SUCCESS)
    tavro::mpiwaits::ChooseModeOfThisProcess();
  return rc;
}

int MPI_Init_thread(int *argc, char ***argv, int required, int *provided) {
  const int rc = PMPI_Init_thread(argc, argv, required, provided);
  if (rc == MPI_SUCCESS)
    tavro::mpiwaits::ChooseModeOfThisProcess();
  return rc;
}

int MPI_Send(const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Send(buf, count, type, dest, tag, comm);
  return tavro::mpiwaits::StartAndWait(
      [&](MPI_Request *r) { return PMPI_Isend(buf, count, type, dest, tag, comm, r); });
}

int MPI_Recv(void *buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,
             MPI_Status *status) {
  if (!Sleeping())
    return PMPI_Recv(buf, count, type, source, tag, comm, status);
  MPI_Request request = MPI_REQUEST_NULL;
  const int rc = PMPI_Irecv(buf, count, type, source, tag, comm, &request);
  if (rc != MPI_SUCCESS)
    return rc;
  return tavro::mpiwaits::WaitFor(&request, status);
}

int MPI_Wait(MPI_Request *request, MPI_Status *status) {
  if (!Sleeping())
    return PMPI_Wait(request, status);
  return tavro::mpiwaits::WaitFor(request, status);
}

int MPI_Waitall(int count, MPI_Request requests[], MPI_Status statuses[]) {
  if (!Sleeping())
    return PMPI_Waitall(count, requests, statuses);
  return tavro::mpiwaits::WaitForAll(count, requests, statuses);
}

int MPI_Probe(int source, int tag, MPI_Comm comm, MPI_Status *status) {
  if (!Sleeping())
    return PMPI_Probe(source, tag, comm, status);
  tavro::mpiwaits::Backoff backoff;
  for (;;) {
    int found = 0;
    const int rc = PMPI_Iprobe(source, tag, comm, &found, status);
    if (rc != MPI_SUCCESS || found)
      return rc;
    backoff.Pause();
  }
}

int MPI_Barrier(MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Barrier(comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) { return PMPI_Ibarrier(comm, r); });
}

int MPI_Bcast(void *buf, int count, MPI_Datatype type, int root, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Bcast(buf, count, type, root, comm);
  return tavro::mpiwaits::StartAndWait(
      [&](MPI_Request *r) { return PMPI_Ibcast(buf, count, type, root, comm, r); });
}

int MPI_Reduce(const void *send, void *recv, int count, MPI_Datatype type, MPI_Op op, int root,
               MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Reduce(send, recv, count, type, op, root, comm);
  return tavro::mpiwaits::StartAndWait(
      [&](MPI_Request *r) { return PMPI_Ireduce(send, recv, count, type, op, root, comm, r); });
}

int MPI_Allreduce(const void *send, void *recv, int count, MPI_Datatype type, MPI_Op op,
                  MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Allreduce(send, recv, count, type, op, comm);
  return tavro::mpiwaits::StartAndWait(
      [&](MPI_Request *r) { return PMPI_Iallreduce(send, recv, count, type, op, comm, r); });
}

int MPI_Gather(const void *send, int sendCount, MPI_Datatype sendType, void *recv, int recvCount,
               MPI_Datatype recvType, int root, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Gather(send, sendCount, sendType, recv, recvCount, recvType, root, comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) {
    return PMPI_Igather(send, sendCount, sendType, recv, recvCount, recvType, root, comm, r);
  });
}

int MPI_Allgather(const void *send, int sendCount, MPI_Datatype sendType, void *recv, int recvCount,
                  MPI_Datatype recvType, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Allgather(send, sendCount, sendType, recv, recvCount, recvType, comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) {
    return PMPI_Iallgather(send, sendCount, sendType, recv, recvCount, recvType, comm, r);
  });
}

int MPI_Scatter(const void *send, int sendCount, MPI_Datatype sendType, void *recv, int recvCount,
                MPI_Datatype recvType, int root, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Scatter(send, sendCount, sendType, recv, recvCount, recvType, root, comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) {
    return PMPI_Iscatter(send, sendCount, sendType, recv, recvCount, recvType, root, comm, r);
  });
}

int MPI_Scatterv(const void *send, const int sendCounts[], const int displacements[],
                 MPI_Datatype sendType, void *recv, int recvCount, MPI_Datatype recvType, int root,
                 MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Scatterv(send, sendCounts, displacements, sendType, recv, recvCount, recvType, root,
                         comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) {
    return PMPI_Iscatterv(send, sendCounts, displacements, sendType, recv, recvCount, recvType,
                          root, comm, r);
  });
}

int MPI_Alltoall(const void *send, int sendCount, MPI_Datatype sendType, void *recv, int recvCount,
                 MPI_Datatype recvType, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Alltoall(send, sendCount, sendType, recv, recvCount, recvType, comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) {
    return PMPI_Ialltoall(send, sendCount, sendType, recv, recvCount, recvType, comm, r);
  });
}

int MPI_Alltoallv(const void *send, const int sendCounts[], const int sendStarts[],
                  MPI_Datatype sendType, void *recv, const int recvCounts[], const int recvStarts[],
                  MPI_Datatype recvType, MPI_Comm comm) {
  if (!Sleeping())
    return PMPI_Alltoallv(send, sendCounts, sendStarts, sendType, recv, recvCounts, recvStarts,
                          recvType, comm);
  return tavro::mpiwaits::StartAndWait([&](MPI_Request *r) {
    return PMPI_Ialltoallv(send, sendCounts, sendStarts, sendType, recv, recvCounts, recvStarts,
                           recvType, comm, r);
  });
}

// The calls below are collectives whose own waiting MPI does inside, out of
// reach of these hooks: the processes first arrive together, sleeping.
int MPI_Comm_dup(MPI_Comm comm, MPI_Comm *copy) {
  if (Sleeping())
    tavro::mpiwaits::ArriveTogether(comm);
  return PMPI_Comm_dup(comm, copy);
}

int MPI_Comm_split_type(MPI_Comm comm, int splitType, int key, MPI_Info info, MPI_Comm *part) {
  if (Sleeping())
    tavro::mpiwaits::ArriveTogether(comm);
  return PMPI_Comm_split_type(comm, splitType, key, info, part);
}

int MPI_File_open(MPI_Comm comm, const char *name, int mode, MPI_Info info, MPI_File *file) {
  if (Sleeping())
    tavro::mpiwaits::ArriveTogether(comm);
  return PMPI_File_open(comm, name, mode, info, file);
}

int MPI_File_set_size(MPI_File file, MPI_Offset size) {
  if (Sleeping())
    tavro::mpiwaits::ArriveTogether(file);
  return PMPI_File_set_size(file, size);
}

int MPI_File_close(MPI_File *file) {
  if (Sleeping() && file != nullptr && *file != MPI_FILE_NULL)
    tavro::mpiwaits::ArriveTogether(*file);
  return PMPI_File_close(file);
}

int MPI_Finalize() {
  if (Sleeping())
    tavro::mpiwaits::ArriveTogether(MPI_COMM_WORLD);
  return PMPI_Finalize();
}

} // extern "C"
