// Output files opened without hanging on a FIFO that no program reads; see
// output_file_opening.h.
#include "kernel/output_file_opening.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/fifo_stream.h"
#include "kernel/termination_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tavro {
namespace {

// How often a waiting open looks for a reader, for SIGTERM and for a Ctrl-C:
// a reader is a program a user starts, so a twentieth of a second is never
// noticed.
constexpr std::chrono::milliseconds kReaderPoll{50};

// Modes that read as well ("+") open a FIFO at once: the opener is a reader.
bool WritesOnly(const char *mode) {
  return (mode[0] == 'w' || mode[0] == 'a') && std::strchr(mode, '+') == nullptr;
}

// The FIFO opened for writing without blocking: its descriptor, or -1 with
// errno (ENXIO while no program has it open for reading).
int OpenWithoutBlocking(const std::string &path, bool append) {
  const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
  int descriptor = -1;
  do
    descriptor = ::open(path.c_str(), flags);
  while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// The descriptor as a stream of its own that blocks on a full pipe, as
// fopen's would: for the diagnostics file, whose C++ stream writes through
// the descriptor itself.
std::FILE *AsBlockingStream(int descriptor, const char *mode) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  std::FILE *file = nullptr;
  if (flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0)
    file = ::fdopen(descriptor, mode);
  if (file == nullptr) {
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
  }
  return file;
}

void NoteWait(DiagnosticsLog &log, const std::string &text) {
  if (log.Rank() == 0) {
    log.EveryLevelEntry(text);
    log.FlushConsole();
  } else {
    // Only rank 0 writes the log: another process says it on standard error.
    std::fprintf(stderr, "(mpi-rank %2d) %s\n", log.Rank(), text.c_str());
    std::fflush(stderr);
  }
}

// The FIFO's stream once a reader has come: when kept, through the
// descriptor kept since its reader came (kernel/fifo_stream.h).
std::FILE *OpenFifo(const std::string &path, const char *mode, const ReaderWaitReport &report,
                    bool kept) {
  if (kept)
    if (std::FILE *held = HeldFifoStream(path, mode, true))
      return held;
  bool noted = false;
  for (;;) {
    // A request ends the wait only when no reader had come when it was seen:
    // a run with a reader goes on, and stops in order after its step (or
    // holds the Ctrl-C dialogue).
    const bool terminated = TerminationRequested();
    const bool interrupted = InterruptRequested();
    if (const int descriptor = OpenWithoutBlocking(path, mode[0] == 'a'); descriptor >= 0)
      return kept ? FifoStream(descriptor, path, mode, true) : AsBlockingStream(descriptor, mode);
    if (errno != ENXIO)
      return nullptr;
    if (terminated || interrupted) {
      const FifoWriteEnd end = ReaderWaitEnd(path, terminated);
      report.Ends(end.exitCode, end.text);
    }
    if (!noted) {
      report.Begins(path + " is a FIFO that no program reads: the run waits until one opens it "
                           "for reading (SIGTERM or Ctrl-C ends the run)");
      noted = true;
    }
    std::this_thread::sleep_for(kReaderPoll);
  }
}

} // namespace

std::FILE *OpenOutputFile(const std::string &path, const char *mode,
                          const ReaderWaitReport &report) {
  if (!WritesOnly(mode) || !IsFifo(path))
    return std::fopen(path.c_str(), mode);
  // The diagnostics file, opened once, writes through the descriptor itself
  // and reports its own write failures once every output is written.
  return OpenFifo(path, mode, report, false);
}

std::FILE *OpenOutputFile(DiagnosticsLog &log, const std::string &path, const char *mode) {
  if (!WritesOnly(mode) || !IsFifo(path))
    return std::fopen(path.c_str(), mode);
  return OpenFifo(
      path, mode,
      {[&log](const std::string &text) { NoteWait(log, text); },
       [&log](int exitCode, const std::string &text) { ThrowFatal(log, exitCode, text); }},
      true);
}

bool IsFifo(const std::string &path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

} // namespace tavro
