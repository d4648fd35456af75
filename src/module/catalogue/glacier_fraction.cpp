// Which grid holds the glaciated fraction of a cell.
#include "module/catalogue/glacier_fraction.h"

#include "module/catalogue/module_contract.h"

namespace tavro::catalogue {

namespace {

// A non-null slot counts as present; with acceptWithoutData, an entry that has no grid counts as
// well.
bool Present(const ModuleContract &contract, const GridEntry &entry,
             bool acceptWithoutData = false) {
  return contract.ProbesRegistrySlot(entry.Name, acceptWithoutData) != nullptr;
}

} // namespace

bool HasGlacierFraction(const ModuleContract &contract) {
  // Either grid suffices; the static fraction is probed first.
  return Present(contract, kGlacierFraction) || Present(contract, kGlacierizedCells);
}

bool HasDynamicGlacierGrids(const ModuleContract &contract, bool acceptWithoutData) {
  return Present(contract, kGlacierizedCells, acceptWithoutData) ||
         Present(contract, kGlacierCodes, acceptWithoutData);
}

const GridEntry &GlacierFractionOfMethod(bool dynamicMethod) {
  return dynamicMethod ? kGlacierizedCells : kGlacierFraction;
}

const GridEntry *GlacierFractionFollowingMassBalance(const ModuleContract &contract) {
  const bool massBalance = Present(contract, kGlacierMassBalance);
  if (!massBalance && !Present(contract, kGlacierFraction))
    return nullptr;
  // With a mass balance but no dynamic grid, the static entry is returned without a check that it
  // is present.
  return massBalance && Present(contract, kGlacierizedCells) ? &kGlacierizedCells
                                                             : &kGlacierFraction;
}

const GridEntry *PresentGlacierFraction(const ModuleContract &contract) {
  // The dynamic grid wins when both grids are present.
  if (Present(contract, kGlacierizedCells))
    return &kGlacierizedCells;
  return Present(contract, kGlacierFraction) ? &kGlacierFraction : nullptr;
}

Grid *ReadsPresentGlacierFraction(ModuleContract &contract) {
  // The static fraction is read only when the dynamic one is absent, so at most one of the two has
  // a read declared.
  if (Grid *dynamic = contract.ReadsIfPresent(kGlacierizedCells))
    return dynamic;
  return contract.ReadsIfPresent(kGlacierFraction);
}

} // namespace tavro::catalogue
