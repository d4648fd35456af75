// Whether a module declared in its contract every grid of others that it
// found in the registry: a grid it used without declaring it would be
// missing from the check of the run and from what the run asks to be
// computed.
#pragma once

#include "kernel/grid_registry.h"
#include "module/catalogue/data_contract.h"
#include "raster/parallel/mpi_decomposition.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

// Whether `read` names the identifier: the entry's own name, or one of the
// numbered grids it takes.
inline bool ReadNames(const DataContract::Read &read, std::string_view identifier) {
  if (read.Entry.Name == identifier)
    return true;
  for (int k = read.Numbered.First; k <= read.Numbered.Last; ++k)
    if (catalogue::NumberedName(read.Entry, k) == identifier)
      return true;
  return false;
}

// The identifiers of the registered grids that `module` found but did not
// declare. Its own grids are left aside, and so are the grids the base of
// every module finds for it (the cell weights, the decomposition, the
// response units of its cell loop, the subbasin zones it ranks).
inline std::vector<std::string> UndeclaredLookUps(const GridRegistry &registry,
                                                  const DataContract &contract,
                                                  std::string_view module) {
  constexpr std::array<std::string_view, 6> kFoundByTheBase{"RelCellArea",
                                                            kRegionsGridName,
                                                            kHelperGridName,
                                                            "HydrologicResponseUnits",
                                                            "MasterHydrologicResponseUnits",
                                                            "zonegrid_soilmodel"};
  std::vector<std::string> undeclared;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree() || !registry.LookedUp(index) || entry.RegisteredBy == module ||
        std::find(kFoundByTheBase.begin(), kFoundByTheBase.end(), entry.Identifier) !=
            kFoundByTheBase.end())
      continue;
    const std::vector<DataContract::Read> &reads = contract.DeclaredReads();
    if (std::none_of(reads.begin(), reads.end(), [&](const DataContract::Read &read) {
          return read.Module == module && ReadNames(read, entry.Identifier);
        }))
      undeclared.push_back(entry.Identifier);
  }
  return undeclared;
}

} // namespace tavro::test
