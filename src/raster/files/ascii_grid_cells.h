// Reading the cell values of an ASCII grid on all OpenMP threads: the text
// after the header is cut by byte offset into chunks; the threads count the
// tokens of the chunks, the first cell of each chunk follows from the counts,
// and the threads then read each chunk's tokens into its cells. A regular file
// is read by position, one chunk at a time into one buffer per thread, so the
// memory stays at one chunk per thread whatever the file size.
#pragma once

#include "raster/files/ascii_cell_parse.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tavro {

struct AsciiBlockSizes {
  std::size_t chunkBytes = std::size_t{1} << 20;         // bytes of text per chunk
  std::size_t parallelMinBytes = std::size_t{256} << 10; // shorter texts: one thread
};

// Reads the cells of target from pending (bytes already read from the file)
// and then from file's current position, as many as target.cellCount; what
// follows them is not parsed. Returns the index of the first cell that could
// not be read (its token is not a number, or the file ended or failed before
// it), nullopt when every cell was read. The file's position is not moved
// when it is a regular file; anything else (a pipe) is read to its end. With
// nonFinite given, it is set when a value read is a NaN or an infinity; with
// mostDigits given, to the most significant digits a value read is written
// with.
std::optional<std::int64_t> ReadAsciiGridCells(std::FILE *file, std::string_view pending,
                                               const CellTarget &target,
                                               const AsciiBlockSizes &sizes = {},
                                               bool *nonFinite = nullptr,
                                               int *mostDigits = nullptr);

} // namespace tavro
