// The end of a module's run as the application makes it, for the tests of
// one module: its state, then its release.
#pragma once

#include "module/state_file.h"
#include "module/teilmodellklasse.h"

namespace tavro::test {

// The module's state (a section that creates the state file, or is
// appended to it when append), then its release.
inline void EndRun(teilmodellklasse &module, bool append = false) {
  StateFileProgress file{append};
  module.WriteState(file);
  module.ReleaseMemory();
}

} // namespace tavro::test
