// The fixed mapping threshold: blocks above it stay in mappings of their
// own even after a larger mapped block was freed, which raises glibc's own
// threshold when it is left to adjust it.
#include "large_block_mapping.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace tavro {
namespace {

// Blocks in mappings of their own right now.
std::size_t MappedBlocks() { return mallinfo2().hblks; }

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
  // The heap's free top, which the tests before may have left large, would
  // serve a block before a mapping is made; the program fixes the threshold
  // before it allocates anything.
  malloc_trim(0);
  struct Case {
    std::size_t bytes;
    std::size_t mapped; // blocks in mappings of their own while it is held
  };
  const std::size_t before = MappedBlocks();
  for (const Case &k : {Case{std::size_t{1} << 20, 1}, Case{kOwnMappingBytes + 4096, 1},
                        Case{kOwnMappingBytes / 4, 0}}) {
    void *block = KeptBlock(k.bytes);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MappedBlocks(), before + k.mapped) << k.bytes;
    std::free(block);
    EXPECT_EQ(MappedBlocks(), before) << k.bytes;
  }
}

} // namespace
} // namespace tavro
