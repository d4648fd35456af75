// Chunked, threaded reading of ASCII grid cells: count the tokens per chunk,
// then parse each chunk into the cells its count puts it at.
#include "raster/files/ascii_grid_cells.h"

#include "raster/files/grid_format.h"
#include "raster/files/positional_text.h"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavro {

namespace {

// Bytes read past a chunk's end so that a token starting in the chunk is seen
// whole, or at least one byte longer than any number (and so refused as one).
constexpr std::size_t kTokenReach = MaxNumberTokenLength + 1;

// A chunk owns the tokens that start within its bytes [begin, end). It is read
// with the byte before it, which tells whether its first byte continues a
// token of the chunk before.
class Chunks {
public:
  Chunks(const PositionalText &text, std::size_t chunkBytes)
      : text_(text), chunkBytes_(static_cast<std::size_t>(std::clamp<std::uint64_t>(
                         chunkBytes, 1, std::max<std::uint64_t>(1, text.Size())))),
        count_((text.Size() + chunkBytes_ - 1) / chunkBytes_) {}

  std::uint64_t Count() const { return count_; }
  // Room a buffer needs for any chunk with its leading byte and its reach.
  std::size_t BufferBytes() const { return chunkBytes_ + 1 + kTokenReach; }

  // Number of tokens that start in chunk k.
  std::int64_t CountTokens(std::uint64_t k, char *buffer) const {
    const std::uint64_t begin = k * chunkBytes_;
    const std::size_t lead = begin > 0 ? 1 : 0;
    const std::size_t got = text_.Copy(begin - lead, chunkBytes_ + lead, buffer);
    const std::string_view bytes(buffer, got);
    const bool continued = lead == 1 && got > 0 && !IsGridSpace(bytes[0]);
    return CountCellTokens(bytes) - (continued ? 1 : 0);
  }

  // Reads the tokens that start in chunk k into the cells firstCell onwards,
  // as far as target.cellCount.
  CellParse ParseTokens(std::uint64_t k, std::int64_t firstCell, const CellTarget &target,
                        char *buffer) const {
    const std::uint64_t begin = k * chunkBytes_;
    const std::size_t lead = begin > 0 ? 1 : 0;
    const std::size_t got = text_.Copy(begin - lead, chunkBytes_ + lead + kTokenReach, buffer);
    const char *const bytes = buffer;
    // Skip the end of a token that started in the chunk before.
    std::size_t start = lead;
    if (lead == 1 && got > 0 && !IsGridSpace(bytes[0]))
      while (start < got && !IsGridSpace(bytes[start]))
        ++start;
    // Run on past the chunk's end to the end of its last token.
    std::size_t stop = std::min(got, chunkBytes_ + lead);
    if (stop > 0 && !IsGridSpace(bytes[stop - 1]))
      while (stop < got && !IsGridSpace(bytes[stop]))
        ++stop;
    if (start >= stop)
      return {firstCell, false};
    return ParseCellTokens(std::string_view(bytes + start, stop - start), firstCell, target);
  }

private:
  const PositionalText &text_;
  std::size_t chunkBytes_;
  std::uint64_t count_;
};

// The first cell that could not be read: the first failed chunk's cell, or the
// first cell of a chunk that read fewer cells than counted (the file changed
// or failed between the passes), or the cell after the last token.
std::optional<std::int64_t> FirstUnreadCell(const std::vector<std::int64_t> &firstCells,
                                            const std::vector<CellParse> &parsed,
                                            std::int64_t cellCount) {
  for (std::size_t k = 0; k < parsed.size(); ++k) {
    const std::int64_t expected = std::min(firstCells[k + 1], cellCount);
    if (parsed[k].failed || (firstCells[k] < cellCount && parsed[k].next < expected))
      return parsed[k].next;
  }
  if (firstCells.back() < cellCount)
    return firstCells.back();
  return std::nullopt;
}

} // namespace

std::optional<std::int64_t> ReadAsciiGridCells(std::FILE *file, std::string_view pending,
                                               const CellTarget &target,
                                               const AsciiBlockSizes &sizes, bool *nonFinite,
                                               int *mostDigits) {
  const PositionalText text(file, pending);
  const Chunks chunks(text, sizes.chunkBytes);
  const auto chunkCount = static_cast<std::int64_t>(chunks.Count());
  const int threads = text.Size() >= sizes.parallelMinBytes && chunkCount > 1
                          ? std::max(1, omp_get_max_threads())
                          : 1;
  // firstCells[k]: the first cell of chunk k; first the token counts, shifted by one.
  std::vector<std::int64_t> firstCells(static_cast<std::size_t>(chunkCount) + 1, 0);
  std::vector<CellParse> parsed(static_cast<std::size_t>(chunkCount));
  // Left uninitialised: each thread's first read touches its own buffer.
  std::vector<std::unique_ptr<char[]>> buffers;
  for (int i = 0; i < threads; ++i)
    buffers.push_back(std::make_unique_for_overwrite<char[]>(chunks.BufferBytes()));

#pragma omp parallel num_threads(threads)
  {
    // Chunks are handed out one at a time, so that a thread the system holds
    // back delays the read by one chunk, not by a fixed share of the file.
    char *const buffer = buffers[static_cast<std::size_t>(omp_get_thread_num())].get();
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < chunkCount; ++k)
      firstCells[static_cast<std::size_t>(k) + 1] =
          chunks.CountTokens(static_cast<std::uint64_t>(k), buffer);
#pragma omp single
    for (std::size_t k = 1; k < firstCells.size(); ++k)
      firstCells[k] += firstCells[k - 1];
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t k = 0; k < chunkCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (firstCells[i] >= target.cellCount)
        continue;
      // Bounded by the count, a chunk never writes the cells of the next one.
      const CellTarget own{target.rows, target.ncols,
                           std::min(firstCells[i + 1], target.cellCount)};
      parsed[i] = chunks.ParseTokens(static_cast<std::uint64_t>(k), firstCells[i], own, buffer);
    }
  }
  if (nonFinite != nullptr)
    *nonFinite = std::any_of(parsed.begin(), parsed.end(),
                             [](const CellParse &chunk) { return chunk.nonFinite; });
  if (mostDigits != nullptr) {
    *mostDigits = 0;
    for (const CellParse &chunk : parsed)
      *mostDigits = std::max(*mostDigits, chunk.mostDigits);
  }
  return FirstUnreadCell(firstCells, parsed, target.cellCount);
}

} // namespace tavro
