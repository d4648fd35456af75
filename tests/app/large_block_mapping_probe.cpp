// The fixed mapping threshold: blocks above it stay in mappings of their
// own even after a larger mapped block was freed, which raises glibc's own
// threshold when it is left to adjust it. A process of its own: in a process
// that has run other tests, a large free chunk of the heap may serve a block
// above the threshold, as glibc looks there before it maps.
#include "large_block_mapping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavro {
namespace {

// Whether glibc placed the block in a mapping of its own: the chunk's size
// word, just before the block, carries the flag. Asked of the block itself
// rather than counted over the process, since a library thread (MPI's
// progress, OpenMP's workers) may map or free blocks of its own meanwhile.
bool InOwnMapping(const void *block) {
  constexpr std::size_t kIsMapped = 0x2;
  std::size_t size_word = 0;
  // Through the address as a number: the word lies before what malloc handed out.
  const auto word = reinterpret_cast<std::uintptr_t>(block) - sizeof size_word;
  std::memcpy(&size_word, reinterpret_cast<const void *>(word), sizeof size_word);
  return (size_word & kIsMapped) != 0;
}

// A block the compiler cannot drop, written so that it exists.
void *KeptBlock(std::size_t bytes) {
  void *block = std::malloc(bytes);
  if (block != nullptr)
    std::memset(block, 1, 64);
  asm volatile("" : : "r"(block) : "memory");
  return block;
}

TEST(LargeBlockMapping, BlocksAboveTheThresholdStayInMappingsOfTheirOwn) {
  if (!MapLargeBlocksAlone())
    GTEST_SKIP() << "the C library's allocator is replaced here (a sanitizer's)";
  // A freed mapped block of 16 MiB: glibc left to itself would take 16 MiB
  // as its threshold from here on, and serve the blocks below from the heap.
  std::free(KeptBlock(std::size_t{16} << 20));
  struct Case {
    std::size_t bytes;
    bool mapped;
  };
  for (const Case &k : {Case{std::size_t{1} << 20, true}, Case{kOwnMappingBytes + 4096, true},
                        Case{kOwnMappingBytes / 4, false}}) {
    void *block = KeptBlock(k.bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(InOwnMapping(block), k.mapped) << k.bytes;
    std::free(block);
  }
}

} // namespace
} // namespace tavro
