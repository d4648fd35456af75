// The stream through which the run writes to a FIFO (a named pipe) once its
// reader has come. A FIFO is not a file that a writer may close and open
// again: a reader such as `cat` ends at the first close of the last writer,
// and a later open would write into a pipe that no program reads. So the
// first open of a FIFO keeps its descriptor for the rest of the process, and
// every stream of that FIFO (a table's header and each flush of its rows)
// writes through a copy of it: the reader receives every row and sees the
// end only when the process ends.
//
// A write into a full pipe, and the end of the process while the pipe holds
// rows its reader has not taken yet, wait for the reader without blocking
// the process, so that SIGTERM and a Ctrl-C still end them: once either has
// been received (kernel/termination_request.h) and the reader has taken
// nothing for kIdleReaderLimit, the write fails (the end gives the run's
// reason). A reader that has gone makes the
// write fail with EPIPE (SIGPIPE is ignored). Either failure is recorded as
// the run's reason to end (TakeFifoWriteEnd), which the fatal error of the
// writer that met it reports instead of its own words.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace tavro {

// How long a write or the end waits for a reader that takes nothing, once
// SIGTERM or a Ctrl-C asks the run to end: a reader that reads takes a pipe's worth of
// rows in far less, a reader that has stopped reading (a pager left open,
// a process stopped) never.
inline constexpr std::chrono::seconds kIdleReaderLimit{3};

// Why a write to a FIFO failed: the exit code and the text of the FATAL
// entry that ends the run.
struct FifoWriteEnd {
  int exitCode = 0;
  std::string text;
};

// A stream that writes to the FIFO path through descriptor, a descriptor of
// the FIFO opened to write without blocking. The first stream of a FIFO
// keeps a copy of descriptor for the rest of the process; later calls for
// the same FIFO (HeldFifoStream) write through that copy. When
// recordsEnd, a failed write is recorded for TakeFifoWriteEnd. Returns
// nullptr with errno set when the stream cannot be made (descriptor is then
// closed).
std::FILE *FifoStream(int descriptor, const std::string &path, const char *mode, bool recordsEnd);

// A stream through the descriptor kept for the FIFO path (the same FIFO
// under any name), or nullptr when no stream of it was made before.
std::FILE *HeldFifoStream(const std::string &path, const char *mode, bool recordsEnd);

// Closes the descriptors kept for the FIFOs of the process, as the job
// ends, once every row written is the reader's: a FIFO whose pipe still
// holds rows is closed only when its reader has taken them all. The reason
// to end the run when that cannot be: 18 ("write error <path> ! (18):
// Broken pipe") when the reader goes away with rows left in the pipe (a
// reader that stopped early, whose loss no write showed); SIGTERM's or a
// Ctrl-C's (ReaderWaitEnd) when either came and the reader took nothing for
// kIdleReaderLimit. None otherwise. Waits without end for a reader that is
// there and reads nothing, until it goes or a request comes.
std::optional<FifoWriteEnd> CloseHeldFifos();

// The reason a wait for a reader of the FIFO path ends on SIGTERM (when
// terminated) or on a Ctrl-C: 143 with "SIGTERM received while waiting for a
// reader of the FIFO <path>", or 130 with "Ctrl-C pressed while ...".
FifoWriteEnd ReaderWaitEnd(const std::string &path, bool terminated);

// The reason of the first failed write to a FIFO since the last call, if
// any, handed over once.
std::optional<FifoWriteEnd> TakeFifoWriteEnd();

} // namespace tavro
