// A run's contract in which one other module reads the given grids by name:
// what a test asks of a producer's grids when it needs them computed.
#pragma once

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/data_contract.h"
#include "module/catalogue/module_contract.h"

#include <string>
#include <vector>

namespace tavro::test {

// Each name is declared read (a numbered family's member as that member),
// and must be registered: an absent one ends the read with the registry's
// not-found code.
inline DataContract ReadByAnotherModule(GridRegistry &registry, DiagnosticsLog &log,
                                        const std::vector<std::string> &names) {
  DataContract contract;
  ModuleContract reader(&contract, "another_module", &registry, &log);
  for (const std::string &name : names)
    reader.Reads(name);
  return contract;
}

} // namespace tavro::test
