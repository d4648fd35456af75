// The grid output operations of modelobject and the registry's hook for
// immediate output: each hands the object to the engine.
#include "kernel/grid_registry.h"
#include "module/modelobject.h"
#include "module/output/grid_output.h"

namespace tavro {

void modelobject::WriteGridOutput(int index, bool accumulateOnly) {
  tavro::WriteGridOutput(*this, index, accumulateOnly);
}

void modelobject::WriteDueGridOutput(int index) { tavro::WriteDueGridOutput(*this, index); }

// Objects other than the interpolators have no write code of their own.
void modelobject::WriteStackOutput(int index) { tavro::WriteStackOutput(*this, index, 0); }

void InstallGridOutputHook(GridRegistry &registry) {
  registry.ImmediateOutput = [](modelobject &caller, int index) {
    WriteImmediateOutput(caller, index);
  };
}

} // namespace tavro
