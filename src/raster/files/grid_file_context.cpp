// Path prefixing of the grid and stack file operations.
#include "raster/files/grid_file_context.h"

namespace tavro {

std::string PrefixedPath(const std::string &directory, const std::string &name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '~'))
    return name;
  return directory + name;
}

} // namespace tavro
