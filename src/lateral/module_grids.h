// The registered grids a lateral module links by identifier when they are
// there: an optional one is simply absent (a needed one goes through
// RequiredGridData of the module construction).
#pragma once

#include "kernel/grid_registry.h"
#include "module/modelobject.h"

#include <string>
#include <string_view>

namespace tavro {

inline Grid *OptionalGrid(const modelobject &module, std::string_view identifier,
                          int *index = nullptr) {
  const int found = module.FindGrid(identifier, false);
  if (index != nullptr)
    *index = found;
  return found == 0 ? nullptr : (*module.Registry)[found].Data;
}

} // namespace tavro
