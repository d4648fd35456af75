// Which grid holds the glaciated fraction of a cell.
#include "module/catalogue/glacier_fraction.h"

#include "module/catalogue/module_contract.h"

namespace tavro::catalogue {

namespace {

bool Present(const ModuleContract &probed, const GridEntry &entry, bool acceptWithoutData = false) {
  return probed.ProbesRegistrySlot(entry.Name, acceptWithoutData) != nullptr;
}

} // namespace

bool HasGlacierFraction(const ModuleContract &probed) {
  return Present(probed, kGlacierFraction) || Present(probed, kGlacierizedCells);
}

bool HasDynamicGlacierGrids(const ModuleContract &probed, bool acceptWithoutData) {
  return Present(probed, kGlacierizedCells, acceptWithoutData) ||
         Present(probed, kGlacierCodes, acceptWithoutData);
}

const GridEntry &GlacierFractionOfMethod(bool dynamicMethod) {
  return dynamicMethod ? kGlacierizedCells : kGlacierFraction;
}

const GridEntry *GlacierFractionFollowingMassBalance(const ModuleContract &probed) {
  const bool massBalance = Present(probed, kGlacierMassBalance);
  if (!massBalance && !Present(probed, kGlacierFraction))
    return nullptr;
  return massBalance && Present(probed, kGlacierizedCells) ? &kGlacierizedCells : &kGlacierFraction;
}

const GridEntry *PresentGlacierFraction(const ModuleContract &probed) {
  if (Present(probed, kGlacierizedCells))
    return &kGlacierizedCells;
  return Present(probed, kGlacierFraction) ? &kGlacierFraction : nullptr;
}

Grid *ReadsPresentGlacierFraction(ModuleContract &declared) {
  if (Grid *dynamic = declared.ReadsIfPresent(kGlacierizedCells))
    return dynamic;
  return declared.ReadsIfPresent(kGlacierFraction);
}

} // namespace tavro::catalogue
