// A small MPI program whose calls are known, for the test of the bench's MPI
// counting library. It is linked with the model's wait hooks, so that its
// blocking calls take the same path as the model's: through the hooks to the
// profiling interface (polling), or to the non-blocking twins (sleeping).
//
// Usage: mpi_counts_probe ROUNDS FILE
// Both wait modes run ROUNDS rounds. A round per process: one Allreduce of a
// double over all processes and one over the process alone, one Bcast of 10 ints, one Gatherv of
// rank + 1 doubles to rank 0, one Alltoall of one int to each process, a ring of 100 doubles (Isend
// to the right, Irecv from the left), a blocking Send of 16 doubles from rank 0 to the last rank,
// and one write of rank + 1 doubles into FILE at the process's own offset. Outside the rounds every
// mode opens and closes FILE once and meets at one Barrier.
#include "kernel/mpi_waits/mpi_waits.h"

#include <mpi.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

constexpr int kRingDoubles = 100;
constexpr int kSentDoubles = 16;
constexpr int kBcastInts = 10;

bool Round(MPI_File file, int round, int rank, int size) {
  double value = rank + round;
  double sum = 0.0;
  MPI_Allreduce(&value, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  double own = 0.0;
  MPI_Allreduce(&value, &own, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_SELF);

  std::array<int, kBcastInts> numbers{};
  if (rank == 0)
    std::iota(numbers.begin(), numbers.end(), round);
  MPI_Bcast(numbers.data(), kBcastInts, MPI_INT, 0, MPI_COMM_WORLD);

  const std::vector<double> part(rank + 1, value);
  std::vector<int> counts(size), offsets(size);
  for (int r = 0; r < size; ++r) {
    counts[r] = r + 1;
    offsets[r] = r * (r + 1) / 2;
  }
  std::vector<double> whole(rank == 0 ? size * (size + 1) / 2 : 0);
  MPI_Gatherv(part.data(), rank + 1, MPI_DOUBLE, whole.data(), counts.data(), offsets.data(),
              MPI_DOUBLE, 0, MPI_COMM_WORLD);

  const std::vector<int> out(size, rank);
  std::vector<int> in(size);
  MPI_Alltoall(out.data(), 1, MPI_INT, in.data(), 1, MPI_INT, MPI_COMM_WORLD);

  const std::vector<double> ring(kRingDoubles, value);
  std::vector<double> fromLeft(kRingDoubles);
  std::array<MPI_Request, 2> requests{};
  MPI_Isend(ring.data(), kRingDoubles, MPI_DOUBLE, (rank + 1) % size, 1, MPI_COMM_WORLD,
            &requests[0]);
  MPI_Irecv(fromLeft.data(), kRingDoubles, MPI_DOUBLE, (rank + size - 1) % size, 1, MPI_COMM_WORLD,
            &requests[1]);
  MPI_Waitall(2, requests.data(), MPI_STATUSES_IGNORE);

  std::array<double, kSentDoubles> message{};
  if (size > 1 && rank == 0)
    MPI_Send(message.data(), kSentDoubles, MPI_DOUBLE, size - 1, 2, MPI_COMM_WORLD);
  if (size > 1 && rank == size - 1)
    MPI_Recv(message.data(), kSentDoubles, MPI_DOUBLE, 0, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);

  const MPI_Offset at = static_cast<MPI_Offset>(rank * (rank + 1) / 2) * sizeof(double);
  return MPI_File_write_at(file, at, part.data(), rank + 1, MPI_DOUBLE, MPI_STATUS_IGNORE) ==
             MPI_SUCCESS &&
         own == value;
}

bool Rounds(const char *path, int rounds, int rank, int size) {
  MPI_File file = MPI_FILE_NULL;
  if (MPI_File_open(MPI_COMM_WORLD, path, MPI_MODE_CREATE | MPI_MODE_WRONLY, MPI_INFO_NULL,
                    &file) != MPI_SUCCESS)
    return false;
  bool written = true;
  for (int round = 0; round < rounds; ++round)
    written = Round(file, round, rank, size) && written;
  MPI_File_close(&file);
  MPI_Barrier(MPI_COMM_WORLD);
  return written;
}

} // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int rounds = argc == 3 ? std::atoi(argv[1]) : -1;
  if (rounds < 0) {
    if (rank == 0)
      std::fprintf(stderr, "usage: mpi_counts_probe ROUNDS FILE\n");
    MPI_Finalize();
    return 2;
  }
  bool written = true;
  for (const auto mode : {tavro::mpiwaits::WaitMode::Poll, tavro::mpiwaits::WaitMode::Sleep}) {
    tavro::mpiwaits::SetWaitMode(mode);
    written = Rounds(argv[2], rounds, rank, size) && written;
  }
  MPI_Finalize();
  if (!written)
    std::fprintf(stderr, "mpi_counts_probe: process %d could not write %s\n", rank, argv[2]);
  return written ? 0 : 1;
}
