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

// How often a write into a full pipe looks for room and for SIGTERM and a
// Ctrl-C, as the open's wait for a reader does.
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

// Waits until the pipe has room: true then (or when the reader has gone, so
// that the next write says so); false when SIGTERM or a Ctrl-C came and the
// reader took nothing for kIdleReaderLimit, with errno EINTR.
bool AwaitRoom(const Sink &sink) {
  constexpr int idleLimit =
      static_cast<int>(std::chrono::milliseconds(kIdleReaderLimit).count() / kRoomPollMilliseconds);
  int idlePolls = 0;
  for (;;) {
    const bool terminated = TerminationRequested();
    const bool interrupted = InterruptRequested();
    pollfd room{sink.descriptor, POLLOUT, 0};
    const int ready = ::poll(&room, 1, kRoomPollMilliseconds);
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return true; // the write that follows reports the failure
    if (!terminated && !interrupted) {
      idlePolls = 0;
      continue;
    }
    if (++idlePolls < idleLimit)
      continue;
    if (sink.recordsEnd)
      RecordEnd(terminated ? kTerminationExitCode : kInterruptExitCode,
                (terminated ? "SIGTERM received" : "Ctrl-C pressed") +
                    std::string(" while waiting for a reader of the FIFO ") + sink.path);
    errno = EINTR;
    return false;
  }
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
  std::optional<FifoWriteEnd> lost;
  for (const auto &[identity, kept] : descriptors) {
    const auto &[descriptor, path] = kept;
    // Rows still in the pipe with no reader left to take them: the reader
    // went away before the end. (A reader that is there takes them after
    // the run has ended.)
    int unread = 0;
    pollfd reader{descriptor, POLLOUT, 0};
    if (!lost && ::ioctl(descriptor, FIONREAD, &unread) == 0 && unread > 0 &&
        ::poll(&reader, 1, 0) > 0 && (reader.revents & POLLERR) != 0)
      lost = FifoWriteEnd{kWrittenFileExitCode, WriteErrorText(path, EPIPE)};
    ::close(descriptor);
  }
  return lost;
}

std::optional<FifoWriteEnd> TakeFifoWriteEnd() {
  HeldFifos &held = Held();
  const std::lock_guard lock(held.mutex);
  return std::exchange(held.end, std::nullopt);
}

} // namespace tavro
