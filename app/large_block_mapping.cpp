// The fixed mapping threshold of the C library; see large_block_mapping.h.
#include "large_block_mapping.h"

#include <malloc.h>

namespace tavro {

bool MapLargeBlocksAlone() {
  return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 1;
}

} // namespace tavro
