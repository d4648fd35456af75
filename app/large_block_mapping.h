// How the C library places the large blocks of grids and stacks: each in a
// mapping of its own, so that a freed grid goes back to the system at once
// and a new one starts as untouched zero pages.
#pragma once

#include <cstddef>

namespace tavro {

// Blocks of at least this many bytes get a mapping of their own.
inline constexpr std::size_t kOwnMappingBytes = std::size_t{256} * 1024;

// Fixes the C library's threshold for blocks in their own mapping at
// kOwnMappingBytes. Left alone, glibc raises it to the size of every larger
// mapped block that is freed (up to 32 MiB), so that once the set-up has
// freed its first large temporary, the blocks of later grids come from the
// heap: calloc then clears them (every page becomes resident, also of a grid
// that is never written), and a grid freed or cut to a strip leaves a hole
// in the heap instead of returning its memory. Returns false when the
// library refuses the setting.
bool MapLargeBlocksAlone();

} // namespace tavro
