// Streams to FIFOs kept open for the process, writing without blocking it;
// see fifo_stream.h.
#include "kernel/fifo_stream.h"

#include "kernel/termination_request.h"
#include "kernel/written_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace tavro {
namespace {

// How often a write into a full pipe looks for room, and the end for the
// reader's taking the last rows, and both for SIGTERM and a Ctrl-C, as the
// open's wait for a reader does.
constexpr int kRoomPollMilliseconds = 50;

using FifoIdentity = std::pair<dev_t, ino_t>;

// The descriptors kept for the FIFOs of the process, and the first failed
// write's reason. A FIFO's descriptor belongs to the process as its reader
// does; the lock keeps two openers apart.
struct HeldFifos {
  std::mutex mutex;
  std::map<FifoIdentity, std::pair<int, std::string>> descriptors; // and path
  std::optional<FifoWriteEnd> end;
};

HeldFifos &Held() {
  static HeldFifos held;
  return held;
}

std::optional<FifoIdentity> IdentityOf(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0)
    return std::nullopt;
  return FifoIdentity{status.st_dev, status.st_ino};
}

std::optional<FifoIdentity> IdentityOf(const std::string &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
    return std::nullopt;
  return FifoIdentity{status.st_dev, status.st_ino};
}

void RecordEnd(int exitCode, std::string text) {
  HeldFifos &held = Held();
  const std::lock_guard lock(held.mutex);
  if (!held.end)
    held.end = FifoWriteEnd{exitCode, std::move(text)};
}

// One stream's own copy of the kept descriptor.
struct Sink {
  int descriptor = -1;
  std::string path;
  bool recordsEnd = false;
};

constexpr int kIdlePollLimit =
    static_cast<int>(std::chrono::milliseconds(kIdleReaderLimit).count() / kRoomPollMilliseconds);

// The polls of a wait for the reader in which the reader took nothing while
// SIGTERM or a Ctrl-C asks the run to end.
class IdleReader {
public:
  // After one more poll: true when the wait ends, the reader having taken
  // nothing for kIdleReaderLimit since the request.
  bool Ends(bool requested, bool readerTook) {
    polls_ = requested && !readerTook ? polls_ + 1 : 0;
    return polls_ >= kIdlePollLimit;
  }

private:
  int polls_ = 0;
};

// Waits until the pipe has room: true then (or when the reader has gone, so
// that the next write says so); false when SIGTERM or a Ctrl-C came and the
// reader took nothing for kIdleReaderLimit, with errno EINTR.
bool AwaitRoom(const Sink &sink) {
  IdleReader idle;
  for (;;) {
    const bool terminated = TerminationRequested();
    const bool interrupted = InterruptRequested();
    pollfd room{sink.descriptor, POLLOUT, 0};
    const int ready = ::poll(&room, 1, kRoomPollMilliseconds);
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return true; // the write that follows reports the failure
    if (!idle.Ends(terminated || interrupted, false))
      continue;
    if (sink.recordsEnd) {
      FifoWriteEnd end = ReaderWaitEnd(sink.path, terminated);
      RecordEnd(end.exitCode, std::move(end.text));
    }
    errno = EINTR;
    return false;
  }
}

// The bytes written to the pipe that its reader has not taken yet (0 when
// that cannot be told).
int Unread(int descriptor) {
  int unread = 0;
  return ::ioctl(descriptor, FIONREAD, &unread) == 0 ? unread : 0;
}

// Waits until the reader of the FIFO path has taken every byte left in the
// pipe: none then; 18 when the reader goes away first (the rows left are
// lost); the request's end when SIGTERM or a Ctrl-C came and the reader took
// nothing for kIdleReaderLimit.
std::optional<FifoWriteEnd> AwaitReaderTakingAll(int descriptor, const std::string &path) {
  IdleReader idle;
  for (int left = Unread(descriptor); left > 0;) {
    const bool terminated = TerminationRequested();
    const bool interrupted = InterruptRequested();
    // No events asked: the poll ends early only with POLLERR, the last
    // reader gone.
    pollfd reader{descriptor, 0, 0};
    const bool gone =
        ::poll(&reader, 1, kRoomPollMilliseconds) > 0 && (reader.revents & POLLERR) != 0;
    const int now = Unread(descriptor);
    if (now == 0)
      break;
    if (gone)
      return FifoWriteEnd{kWrittenFileExitCode, WriteErrorText(path, EPIPE)};
    if (idle.Ends(terminated || interrupted, now < left))
      return ReaderWaitEnd(path, terminated);
    left = now;
  }
  return std::nullopt;
}

// The write function of the stream: all of size, or 0 with errno (a cookie
// stream takes a negative count for bytes written, never for a failure).
ssize_t WriteAll(void *cookie, const char *data, std::size_t size) {
  const Sink &sink = *static_cast<const Sink *>(cookie);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(sink.descriptor, data + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (AwaitRoom(sink))
        continue;
      return 0;
    }
    const int reason = n < 0 ? errno : EIO;
    if (sink.recordsEnd)
      RecordEnd(kWrittenFileExitCode, WriteErrorText(sink.path, reason));
    errno = reason;
    return 0;
  }
  return static_cast<ssize_t>(written);
}

int CloseSink(void *cookie) {
  const std::unique_ptr<Sink> sink(static_cast<Sink *>(cookie));
  return ::close(sink->descriptor);
}

// A stream on a copy of the kept descriptor.
std::FILE *StreamOnCopy(int kept, const std::string &path, const char *mode, bool recordsEnd) {
  const int copy = ::fcntl(kept, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    return nullptr;
  auto sink = std::make_unique<Sink>(Sink{copy, path, recordsEnd});
  const cookie_io_functions_t functions{nullptr, WriteAll, nullptr, CloseSink};
  std::FILE *file = ::fopencookie(sink.get(), mode, functions);
  if (file == nullptr) {
    const int reason = errno;
    ::close(copy);
    errno = reason;
    return nullptr;
  }
  sink.release(); // closed by the stream
  return file;
}

} // namespace

std::FILE *FifoStream(int descriptor, const std::string &path, const char *mode, bool recordsEnd) {
  const auto identity = IdentityOf(descriptor);
  if (!identity) {
    const int reason = errno;
    ::close(descriptor);
    errno = reason;
    return nullptr;
  }
  HeldFifos &held = Held();
  int kept = descriptor;
  {
    const std::lock_guard lock(held.mutex);
    const auto [entry, added] = held.descriptors.emplace(*identity, std::pair{descriptor, path});
    if (!added) {
      ::close(descriptor);
      kept = entry->second.first;
    }
  }
  return StreamOnCopy(kept, path, mode, recordsEnd);
}

std::FILE *HeldFifoStream(const std::string &path, const char *mode, bool recordsEnd) {
  const auto identity = IdentityOf(path);
  if (!identity)
    return nullptr;
  HeldFifos &held = Held();
  int kept = -1;
  {
    const std::lock_guard lock(held.mutex);
    const auto entry = held.descriptors.find(*identity);
    if (entry == held.descriptors.end())
      return nullptr;
    kept = entry->second.first;
  }
  return StreamOnCopy(kept, path, mode, recordsEnd);
}

std::optional<FifoWriteEnd> CloseHeldFifos() {
  std::map<FifoIdentity, std::pair<int, std::string>> descriptors;
  {
    HeldFifos &held = Held();
    const std::lock_guard lock(held.mutex);
    descriptors.swap(held.descriptors);
  }
  // Once one FIFO ends the run, the others are closed at once: their
  // readers still take what their pipes hold.
  std::optional<FifoWriteEnd> end;
  for (const auto &[identity, kept] : descriptors) {
    const auto &[descriptor, path] = kept;
    if (!end)
      end = AwaitReaderTakingAll(descriptor, path);
    ::close(descriptor);
  }
  return end;
}

FifoWriteEnd ReaderWaitEnd(const std::string &path, bool terminated) {
  if (terminated)
    return {kTerminationExitCode,
            "SIGTERM received while waiting for a reader of the FIFO " + path};
  return {kInterruptExitCode, "Ctrl-C pressed while waiting for a reader of the FIFO " + path};
}

std::optional<FifoWriteEnd> TakeFifoWriteEnd() {
  HeldFifos &held = Held();
  const std::lock_guard lock(held.mutex);
  return std::exchange(held.end, std::nullopt);
}

} // namespace tavro
