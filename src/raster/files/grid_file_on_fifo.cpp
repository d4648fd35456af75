// The refusal of a FIFO for a grid or stack file.
#include "raster/files/grid_file_on_fifo.h"

namespace tavro {

std::string FifoGridText(std::string_view failure) {
  return std::string(failure).append(" (a FIFO: ").append(kFifoGridReason).append(")");
}

} // namespace tavro
