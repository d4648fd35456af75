// One output file that every process writes a part of through MPI-IO. Each
// process opens the file on its own (no collective open, set-size or close,
// each a wait for the slowest process), writes its bytes and closes it;
// Finish then agrees, in one collective reduction, on the failures in the
// order a file written by one process meets them: creating (26, also for a
// FIFO, which is not opened: grid_file_on_fifo.h), writing (18), closing
// (27). Every process knows of a failure at that same point and
// all stop with its code; rank 0 and the failing processes log the FATAL
// entry, the failing processes with the system's reason. The same reduction can carry words that
// one process hands to all.
#pragma once

#include "raster/parallel/communicator.h"

#include <mpi.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavro {

class DiagnosticsLog;

// The entries of the three failures, as the writer of the file's kind words them.
struct SharedFileMessages {
  std::string create; // 26
  std::string write;  // 18
  std::string close;  // 27
};

class SharedOutputFile {
public:
  static constexpr int CreateErrorCode = 26;
  static constexpr int WriteErrorCode = 18;
  static constexpr int CloseErrorCode = 27;

  // Opens (creating when missing) path for writing on this process; comm:
  // the processes that write the file together and agree in Finish.
  SharedOutputFile(DiagnosticsLog &log, int rank, const std::string &path,
                   SharedFileMessages messages, const Communicator &comm = Communicator::World());
  // Closes a file that Finish did not close (after an exception).
  ~SharedOutputFile();
  SharedOutputFile(const SharedOutputFile &) = delete;
  SharedOutputFile &operator=(const SharedOutputFile &) = delete;

  // Writes bytes at offset.
  void WriteAt(std::int64_t offset, const void *data, std::int64_t bytes);
  // Cuts what an older, longer file leaves beyond bytes; one process calls it.
  void KeepOnly(std::int64_t bytes);
  // Collective: closes the file, agrees on the failures of all processes and
  // throws the first one's code everywhere. Returns the bitwise OR over the
  // processes of words (a process that has nothing to hand gives zeros).
  std::vector<std::uint64_t> Finish(std::span<const std::uint64_t> words = {});

private:
  DiagnosticsLog &log_;
  int rank_ = 0;
  Communicator comm_;
  SharedFileMessages messages_;
  MPI_File file_ = MPI_FILE_NULL;
  bool openFailed_ = false;
  bool onFifo_ = false; // the path is a FIFO, refused rather than opened
  bool writeFailed_ = false;
  int reason_ = 0; // errno at this process's first failure, for its FATAL entry
};

} // namespace tavro
