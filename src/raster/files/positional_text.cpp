// Reading the rest of a text file by position, from several threads at once.
#include "raster/files/positional_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavro {

PositionalText::PositionalText(std::FILE *file, std::string_view held) : held_(held) {
  struct stat status {};
  const off_t position = file != nullptr ? ftello(file) : -1;
  // For a regular file, only the descriptor and the file position are kept; the remaining bytes
  // are read later through pread.
  if (position >= 0 && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
    descriptor_ = fileno(file);
    fileStart_ = static_cast<std::uint64_t>(position);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // A position at or past the end of the file leaves no file bytes.
    fileBytes_ = size > fileStart_ ? size - fileStart_ : 0;
    return;
  }
  // A pipe or a device: read on to its end (or to a read error).
  whole_.assign(held.begin(), held.end());
  if (file != nullptr) {
    constexpr std::size_t step = std::size_t{1} << 20;
    for (;;) {
      const std::size_t before = whole_.size();
      whole_.resize(before + step);
      const std::size_t got = std::fread(whole_.data() + before, 1, step, file);
      whole_.resize(before + got);
      if (got < step)
        break;
    }
  }
  held_ = std::string_view(whole_.data(), whole_.size());
}

// Offsets below held_.size() come from the held bytes, the rest from pread at fileStart_ plus the
// offset past them. pread leaves the stream position as it is, so threads can copy at once. The
// result can be shorter than count, at end of file or on a read error.
std::size_t PositionalText::Copy(std::uint64_t offset, std::size_t count, char *out) const {
  if (offset >= Size())
    return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, Size() - offset));
  std::size_t copied = 0;
  if (offset < held_.size()) {
    copied = std::min(count, held_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, held_.data() + offset, copied);
  }
  while (copied < count) {
    const std::uint64_t inFile = offset + copied - held_.size();
    const ssize_t got =
        pread(descriptor_, out + copied, count - copied, static_cast<off_t>(fileStart_ + inFile));
    // A read cut short by a signal is retried.
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    copied += static_cast<std::size_t>(got);
  }
  return copied;
}

} // namespace tavro
