// The text of a file after the part a reader already took, as one range of
// bytes that any thread can copy from at any offset: the bytes held in memory
// first, then the file from its current position, read by position (pread) so
// that threads share the file without sharing a file position.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tavro {

class PositionalText {
public:
  // held: bytes taken from the file before its current position. A file that
  // cannot be read by position (not a regular file) is read to its end here.
  PositionalText(std::FILE *file, std::string_view held);

  PositionalText(const PositionalText &) = delete;
  PositionalText &operator=(const PositionalText &) = delete;

  std::uint64_t Size() const { return held_.size() + fileBytes_; }

  // Copies the bytes from offset on, at most count, to out; returns how many
  // were copied: fewer at the end of the text, or where the file could not be
  // read (it failed or became shorter). Safe to call from several threads.
  std::size_t Copy(std::uint64_t offset, std::size_t count, char *out) const;

private:
  std::vector<char> whole_; // a file not read by position: held bytes and the rest
  std::string_view held_;
  int descriptor_ = -1;
  std::uint64_t fileStart_ = 0; // file offset of the first byte after held_
  std::uint64_t fileBytes_ = 0;
};

} // namespace tavro
