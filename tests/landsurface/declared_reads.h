// The grids of others that a module declares it reads, by the names they are
// registered under: a test compares them with the grids the module takes.
#pragma once

#include "module/catalogue/data_contract.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {

// In the order of the declarations; a read of numbered grids gives each of
// its members ("throughfall0"), a read of an entry's own name that name.
inline std::vector<std::string> DeclaredReadNames(const DataContract &contract,
                                                  std::string_view module) {
  std::vector<std::string> names;
  for (const DataContract::Read &read : contract.DeclaredReads()) {
    if (read.Module != module)
      continue;
    if (read.Numbered.Last < read.Numbered.First)
      names.emplace_back(read.Entry.Name);
    for (int k = read.Numbered.First; k <= read.Numbered.Last; ++k)
      names.push_back(catalogue::NumberedName(read.Entry, k));
  }
  return names;
}

} // namespace tavro::test
