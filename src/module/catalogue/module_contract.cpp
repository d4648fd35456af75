// A module's reads and writes of shared grids: declared in the run's
// contract and resolved in the registry in one call.
#include "module/catalogue/module_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/named_entry.h"
#include "raster/parallel/strip_exchange.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavro {
namespace {

// The fixed registry indexes of the set-up's zone grid and elevation model; IndexOf tries these
// before any search by name.
constexpr int kZoneGridEntry = 1;
constexpr int kElevationModelEntry = 2;

using catalogue::EntryNamed;
using catalogue::NamedEntry;

} // namespace

GridRegistry &ModuleContract::Registry() const {
  if (registry_ == nullptr)
    ThrowFatal(Log(), GridRegistry::RegistryExitCode,
               Concat("no grid registry linked to ", module_));
  return *registry_;
}

// Throws the code bare: ThrowFatal needs this log, so calling it here would recurse.
DiagnosticsLog &ModuleContract::Log() const {
  if (log_ == nullptr)
    throw GridRegistry::RegistryExitCode; // a module always has its log; a test may not
  return *log_;
}

// A name that matches no catalogue entry is declared with only its interned name and an empty
// unit, place and producer; a family member is declared as its entry with the member range {n, n}.
void ModuleContract::DeclareName(std::string_view name, Neighbours halo, DataContract::Need need) {
  if (contract_ == nullptr)
    return;
  const NamedEntry named = EntryNamed(name);
  // Unknown to the catalogue: the check can pair this read only by its name.
  if (named.Entry == nullptr) {
    contract_->Reads(module_, catalogue::GridEntry{contract_->Intern(name), "", {}, {}}, halo,
                     need);
    return;
  }
  Declare(*named.Entry, halo, need,
          named.Number >= 0 ? NumberedGrids{named.Number, named.Number} : NumberedGrids());
}

bool ModuleContract::SetUpSlot(std::string_view name) {
  return name == catalogue::kZoneGrid.Name || name == catalogue::kElevationModel.Name;
}

// Names other than the set-up's two go to FindGrid. For the zone grid, slot 1 is taken unless its
// identifier differs; then a slot of that name found elsewhere (index > 0) replaces it. Example:
// slot 1 names something else, FindGrid finds the zone grid at 40, Data is null and
// acceptWithoutData false: returns 0.
int ModuleContract::IndexOf(std::string_view name, bool acceptWithoutData) const {
  const GridRegistry &registry = Registry();
  if (!SetUpSlot(name))
    return registry.FindGrid(name, acceptWithoutData);
  // The set-up's own entry; a registry put together without the set-up (a
  // module built alone) may hold the grid under its name elsewhere.
  const int entry = name == catalogue::kZoneGrid.Name ? kZoneGridEntry : kElevationModelEntry;
  int index = entry;
  if (registry[entry].Identifier != name)
    if (const int named = registry.FindGrid(name, true); named > 0)
      index = named;
  // A slot without data counts as absent unless acceptWithoutData.
  return acceptWithoutData || registry[index].Data != nullptr ? index : 0;
}

Grid *ModuleContract::Present(std::string_view name) const {
  const int index = IndexOf(name, false);
  return index > 0 ? Registry()[index].Data : nullptr;
}

// Tries the cheap look-up first; only a miss reaches the fatal paths, each ending the run.
Grid &ModuleContract::Required(std::string_view name) {
  if (Grid *grid = Present(name))
    return *grid;
  // The set-up's grids get their own message, as a look-up by name would not name registry entries
  // 1 and 2.
  if (SetUpSlot(name))
    ThrowFatal(Log(), GridRegistry::NotFoundExitCode,
               Concat(name == catalogue::kZoneGrid.Name ? "the zone grid (registry entry 1)"
                                                        : "the elevation model (registry entry 2)",
                      " is not in memory, but ", module_, " needs it"));
  GridRegistry &registry = Registry();
  const int index = registry.GetGridIndex(name, Log(), module_); // absent: 33, naming the module
  // GetGridIndex accepts a slot registered without data, so the data is checked here.
  if (registry[index].Data == nullptr)
    ThrowFatal(Log(), GridRegistry::NotFoundExitCode,
               Concat(name, " is registered without grid data, but ", module_, " reads it"));
  return *registry[index].Data;
}

// The read is declared before it is resolved, so the contract records it even when Required ends
// the run.
Grid &ModuleContract::Reads(const Entry &entry, Neighbours halo) {
  Declare(entry, halo, Need::Required);
  return Required(entry.Name);
}

// For example Reads(kThroughfall, 0) declares member range {0, 0} and resolves "throughfall0".
Grid &ModuleContract::Reads(const Entry &entry, int number, Neighbours halo) {
  Declare(entry, halo, Need::Required, NumberedGrids{number, number});
  return Required(catalogue::NumberedName(entry, number));
}

Grid &ModuleContract::Reads(std::string_view name, Neighbours halo) {
  DeclareName(name, halo, Need::Required);
  return Required(name);
}

Grid *ModuleContract::ReadsIfPresent(const Entry &entry, Neighbours halo) {
  Declare(entry, halo, Need::Optional);
  return Present(entry.Name);
}

Grid *ModuleContract::ReadsIfPresent(const Entry &entry, int number, Neighbours halo) {
  Declare(entry, halo, Need::Optional, NumberedGrids{number, number});
  return Present(catalogue::NumberedName(entry, number));
}

Grid *ModuleContract::ReadsIfPresent(std::string_view name, Neighbours halo, Fallback fallback) {
  Grid *grid = Present(name);
  // With Fallback::OwnGrid a missing grid is not declared, so the module's own later grid counts
  // as no one's read.
  if (grid != nullptr || fallback == Fallback::None)
    DeclareName(name, halo, Need::Optional);
  return grid;
}

// Candidates are tried in the order given; Find takes a slot even without data, and only the first
// found is declared.
GridEntry &ModuleContract::ReadsFirstRegistrySlotOf(std::span<const std::string_view> names) {
  GridRegistry &registry = Registry();
  for (const std::string_view name : names)
    if (const int index = registry.Find(name); index > 0) {
      DeclareName(name, Neighbours::No, Need::Required);
      return registry[index];
    }
  NoneOf(names);
}

// Pads the candidates to four with kNoGrid so the registry's fixed-arity look-ups fail naming just
// the real ones; more than four are cut to the first four. Two names {a, b} reach
// GetGridIndexOf3(a, b, kNoGrid).
void ModuleContract::NoneOf(std::span<const std::string_view> names) {
  GridRegistry &registry = Registry();
  std::array<std::string_view, 4> listed{catalogue::kNoGrid, catalogue::kNoGrid, catalogue::kNoGrid,
                                         catalogue::kNoGrid};
  std::copy_n(names.begin(), std::min<std::size_t>(names.size(), listed.size()), listed.begin());
  // Each look-up ends the run, so only the first whose size test holds is reached.
  if (names.size() <= 1)
    registry.GetGridIndex(listed[0], Log(), module_);
  if (names.size() <= 3)
    registry.GetGridIndexOf3(listed[0], listed[1], listed[2], Log(), module_);
  registry.GetGridIndexOf4(listed[0], listed[1], listed[2], listed[3], Log(), module_);
  throw GridRegistry::NotFoundExitCode; // not reached: the registry has ended the run
}

GridEntry *ModuleContract::ReadsRegistrySlot(std::string_view name, Need need) {
  DeclareName(name, Neighbours::No, need);
  GridRegistry &registry = Registry();
  // A required read of another name ends the run inside GetGridIndex when absent, so it never
  // returns null.
  if (need == Need::Required && !SetUpSlot(name))
    return &registry[registry.GetGridIndex(name, Log(), module_)];
  const int index = IndexOf(name, true);
  // An empty set-up slot goes through Required for its message and the end of the run.
  if (index == 0 && need == Need::Required)
    Required(name); // the set-up's entry is empty: ends the run
  return index > 0 ? &registry[index] : nullptr;
}

// Resolves without declaring, so a probe never adds a read to the contract.
const GridEntry *ModuleContract::ProbesRegistrySlot(std::string_view name,
                                                    bool acceptWithoutData) const {
  const int index = IndexOf(name, acceptWithoutData);
  return index > 0 ? &Registry()[index] : nullptr;
}

Grid &ModuleContract::Rewrites(const Entry &entry) {
  Declare(entry, Neighbours::No, Need::Required);
  // Resolved before the write is declared: the write is recorded only for a grid that is there.
  Grid &grid = Required(entry.Name);
  Write(entry, DataContract::Kind::Rewrites);
  return grid;
}

GridEntry &ModuleContract::RewritesRegistrySlot(const Entry &entry) {
  // Required by default, so the slot is never null here.
  GridEntry &slot = *ReadsRegistrySlot(entry.Name);
  Write(entry, DataContract::Kind::Rewrites);
  return slot;
}

// Scans every index from 1, as 0 means absent; returns the first slot holding this grid's address.
int ModuleContract::RegistryIndexOf(const Grid &grid) const {
  const GridRegistry &registry = Registry();
  for (int index = 1; index <= GridRegistry::LastIndex; ++index)
    if (registry[index].Data == &grid)
      return index;
  return 0;
}

// Compares slot addresses, so only a reference into the registry itself is found.
int ModuleContract::RegistryIndexOf(const GridEntry &entry) const {
  const GridRegistry &registry = Registry();
  for (int index = 1; index <= GridRegistry::LastIndex; ++index)
    if (&registry[index] == &entry)
      return index;
  return 0;
}

GridOwner &ModuleContract::Owner(std::string_view doing) const {
  if (owner_ == nullptr)
    ThrowFatal(Log(), GridRegistry::RegistryExitCode,
               Concat(module_, " ", doing,
                      " through a contract that knows no module; take the contract from the "
                      "module's Declare()"));
  return *owner_;
}

void ModuleContract::DeclareWrittenName(std::string_view name) {
  if (contract_ == nullptr)
    return;
  const NamedEntry named = EntryNamed(name);
  if (named.Entry != nullptr)
    Write(*named.Entry, DataContract::Kind::Produces);
  else
    Write(catalogue::GridEntry{contract_->Intern(name), "", {}, {}}, DataContract::Kind::Produces);
}

int ModuleContract::RegisterGrid(std::string_view name, const GridRegistration &grid) {
  // Checked first, so a contract with no owner fails before the registry is searched.
  GridOwner &owner = Owner(Concat("registers ", name));
  const int index = Registry().FirstFreeIndex();
  // FirstFreeIndex returns 0 when every entry is taken.
  if (index == 0)
    ThrowFatal(Log(), GridRegistry::RegistryExitCode,
               Concat("no free grid left. Please contact the author to set the number of "
                      "available grids to a larger value ",
                      GridRegistry::LastIndex + 1, " (", module_, " registers ", name,
                      "; switch off an output or a module the run does not need)"));
  owner.RegisterOwnGrid(index, name, grid);
  return index;
}

int ModuleContract::Registers(std::string_view name, const GridRegistration &grid) {
  const int index = RegisterGrid(name, grid);
  if (grid.DeclaresWrite)
    DeclareWrittenName(name);
  return index;
}

// The entry given is the one declared written, so that its producer is
// checked also for an entry the catalogue's list does not hold yet.
int ModuleContract::Registers(const Entry &entry, const GridRegistration &grid) {
  const int index = RegisterGrid(entry.Name, grid);
  if (grid.DeclaresWrite)
    Write(entry, DataContract::Kind::Produces);
  return index;
}

// The member gets its numbered name, but the write is declared for the whole family entry.
int ModuleContract::Registers(const Entry &entry, int number, const GridRegistration &grid) {
  const int index = RegisterGrid(catalogue::NumberedName(entry, number), grid);
  if (grid.DeclaresWrite)
    Write(entry, DataContract::Kind::Produces); // the family
  return index;
}

void ModuleContract::Publishes(const Entry &entry, Grid &grid) {
  // Called only for its check: with no owner the run ends here, even without a decomposition.
  Owner("publishes a grid");
  // Without a decomposition there is no halo to refresh.
  if (decomposition_ == nullptr)
    return;
  if (contract_ == nullptr)
    ExchangeHalo(*decomposition_, grid, Log());
  else
    contract_->Published(entry, grid, decomposition_, Log());
}

void ModuleContract::Publishes(Grid &grid) {
  // Same order as the entry overload; the contract finds the grid's names through the registry.
  Owner("publishes a grid");
  if (decomposition_ == nullptr)
    return;
  if (contract_ == nullptr)
    ExchangeHalo(*decomposition_, grid, Log());
  else
    contract_->Published(grid, Registry(), decomposition_, Log());
}

} // namespace tavro
