// Which grid holds the glaciated fraction of a cell.
#include "module/catalogue/glacier_fraction.h"

#include "kernel/grid_registry.h"
#include "module/catalogue/module_contract.h"

namespace tavro::catalogue {

namespace {

bool Present(const GridRegistry &registry, const GridEntry &entry, bool acceptWithoutData = false) {
  return registry.FindGrid(entry.Name, acceptWithoutData) != 0;
}

} // namespace

bool HasGlacierFraction(const GridRegistry &registry) {
  return Present(registry, kGlacierFraction) || Present(registry, kGlacierizedCells);
}

bool HasDynamicGlacierGrids(const GridRegistry &registry, bool acceptWithoutData) {
  return Present(registry, kGlacierizedCells, acceptWithoutData) ||
         Present(registry, kGlacierCodes, acceptWithoutData);
}

const GridEntry &GlacierFractionOfMethod(bool dynamicMethod) {
  return dynamicMethod ? kGlacierizedCells : kGlacierFraction;
}

const GridEntry *GlacierFractionFollowingMassBalance(const GridRegistry &registry) {
  const bool massBalance = Present(registry, kGlacierMassBalance);
  if (!massBalance && !Present(registry, kGlacierFraction))
    return nullptr;
  return massBalance && Present(registry, kGlacierizedCells) ? &kGlacierizedCells
                                                             : &kGlacierFraction;
}

const GridEntry *PresentGlacierFraction(const GridRegistry &registry) {
  if (Present(registry, kGlacierizedCells))
    return &kGlacierizedCells;
  return Present(registry, kGlacierFraction) ? &kGlacierFraction : nullptr;
}

Grid *ReadsPresentGlacierFraction(ModuleContract &declared) {
  if (Grid *dynamic = declared.ReadsIfPresent(kGlacierizedCells))
    return dynamic;
  return declared.ReadsIfPresent(kGlacierFraction);
}

} // namespace tavro::catalogue
