// MPI-IO output file of several processes with agreed failures.
#include "raster/files/shared_output_file.h"

#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "kernel/system_reason.h"
#include "raster/files/grid_file_on_fifo.h"
#include "raster/files/mpi_file_chunks.h"

#include <array>
#include <cerrno>

namespace tavro {

// Each process opens the file alone, and a failure here is only recorded, not thrown, so that
// every process still reaches Finish and all of them learn of it together.
SharedOutputFile::SharedOutputFile(DiagnosticsLog &log, int rank, const std::string &path,
                                   SharedFileMessages messages, const Communicator &comm)
    : log_(log), rank_(rank), comm_(comm), messages_(std::move(messages)) {
  // Opening a FIFO would wait for a reader that could receive nothing.
  if (IsFifo(path)) {
    onFifo_ = true;
    openFailed_ = true;
    return;
  }
  // MPI_COMM_SELF makes the open independent of the other processes, so no process waits for the
  // slowest one to open.
  if (MPI_File_open(MPI_COMM_SELF, path.c_str(), MPI_MODE_CREATE | MPI_MODE_WRONLY, MPI_INFO_NULL,
                    &file_) != MPI_SUCCESS) {
    reason_ = errno;
    file_ = MPI_FILE_NULL;
    openFailed_ = true;
  }
}

SharedOutputFile::~SharedOutputFile() {
  if (file_ != MPI_FILE_NULL)
    MPI_File_close(&file_);
}

void SharedOutputFile::WriteAt(std::int64_t offset, const void *data, std::int64_t bytes) {
  // After the first failed write, later writes on this process are skipped, so reason_ keeps the
  // first failure's errno; a count of zero or less writes nothing.
  if (file_ == MPI_FILE_NULL || writeFailed_ || bytes <= 0)
    return;
  if (!WriteAllAt(file_, static_cast<MPI_Offset>(offset), data, bytes, MPI_BYTE)) {
    reason_ = errno;
    writeFailed_ = true;
  }
}

void SharedOutputFile::KeepOnly(std::int64_t bytes) {
  if (file_ == MPI_FILE_NULL)
    return;
  MPI_Offset size = 0;
  // The file is only ever shrunk: an older file of 1000 bytes with bytes 600 is cut to 600, and a
  // file no longer than bytes is left as it is.
  if (MPI_File_get_size(file_, &size) != MPI_SUCCESS ||
      (size > bytes && MPI_File_set_size(file_, static_cast<MPI_Offset>(bytes)) != MPI_SUCCESS)) {
    reason_ = errno;
    writeFailed_ = true;
  }
}

std::vector<std::uint64_t> SharedOutputFile::Finish(std::span<const std::uint64_t> words) {
  bool closeFailed = false;
  if (file_ != MPI_FILE_NULL)
    closeFailed = MPI_File_close(&file_) != MPI_SUCCESS;
  // An earlier open or write failure keeps its own reason.
  if (closeFailed && reason_ == 0)
    reason_ = errno;
  // Cleared so that the destructor does not close the file a second time.
  file_ = MPI_FILE_NULL;
  // The three failures, then the words, in one reduction.
  const std::array<bool, 3> failed{openFailed_, writeFailed_, closeFailed};
  // The layout is [create, write, close, words...], with each failure as 0 or 1.
  std::vector<std::uint64_t> all(failed.size() + words.size(), 0);
  for (std::size_t i = 0; i < failed.size(); ++i)
    all[i] = failed[i] ? 1 : 0;
  std::copy(words.begin(), words.end(), all.begin() + static_cast<std::ptrdiff_t>(failed.size()));
  // With MPI_BOR, a 1 from any process sets that slot on every process, and the words of all
  // processes are merged bit by bit.
  MPI_Allreduce(MPI_IN_PLACE, all.data(), static_cast<int>(all.size()), MPI_UINT64_T, MPI_BOR,
                comm_.Handle());
  const std::array<int, 3> codes{CreateErrorCode, WriteErrorCode, CloseErrorCode};
  const std::array<const std::string *, 3> texts{&messages_.create, &messages_.write,
                                                 &messages_.close};
  // Every process holds the same reduced values, so all of them stop at the same first failure in
  // the order create, write, close.
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (all[i] == 0)
      continue;
    if (failed[i] && i == 0 && onFifo_)
      ThrowFatal(log_, codes[i], FifoGridText(*texts[i]));
    if (failed[i])
      ThrowFatal(log_, codes[i], WithSystemReason(*texts[i], reason_));
    // Rank 0 logs a failure that happened elsewhere, without a system reason; processes that
    // neither failed nor are rank 0 only throw the code.
    if (rank_ == 0)
      ThrowFatal(log_, codes[i], *texts[i]);
    throw codes[i];
  }
  // Only the words part of the reduction is returned.
  return {all.begin() + static_cast<std::ptrdiff_t>(failed.size()), all.end()};
}

} // namespace tavro
