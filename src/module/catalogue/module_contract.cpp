// A module's reads and writes of shared grids: declared in the run's
// contract and resolved in the registry in one call.
#include "module/catalogue/module_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/strip_exchange.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavro {
namespace {

constexpr int kZoneGridEntry = 1;
constexpr int kElevationModelEntry = 2;

// The catalogue entry a name stands for, and the member number when the name
// is one of a numbered family ("throughfall0"); no entry when the catalogue
// does not know the name.
struct NamedEntry {
  const catalogue::GridEntry *Entry = nullptr;
  int Number = -1;
};

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

NamedEntry EntryNamed(std::string_view name) {
  NamedEntry family;
  for (const catalogue::GridEntry *entry : catalogue::kAllEntries) {
    if (entry->Name == name)
      return NamedEntry{entry, -1};
    // The longest family name that prefixes the name with digits after it.
    if (name.size() > entry->Name.size() && name.starts_with(entry->Name) &&
        AllDigits(name.substr(entry->Name.size())) &&
        (family.Entry == nullptr || entry->Name.size() > family.Entry->Name.size()))
      family = NamedEntry{entry, std::stoi(std::string(name.substr(entry->Name.size())))};
  }
  return family;
}

} // namespace

GridRegistry &ModuleContract::Registry() const {
  if (registry_ == nullptr)
    ThrowFatal(Log(), GridRegistry::RegistryExitCode,
               Concat("no grid registry linked to ", module_));
  return *registry_;
}

DiagnosticsLog &ModuleContract::Log() const {
  if (log_ == nullptr)
    throw GridRegistry::RegistryExitCode; // a module always has its log; a test may not
  return *log_;
}

void ModuleContract::DeclareName(std::string_view name, Neighbours halo, DataContract::Need need) {
  if (contract_ == nullptr)
    return;
  const NamedEntry named = EntryNamed(name);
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
  return acceptWithoutData || registry[index].Data != nullptr ? index : 0;
}

Grid *ModuleContract::Present(std::string_view name) const {
  const int index = IndexOf(name, false);
  return index > 0 ? Registry()[index].Data : nullptr;
}

Grid &ModuleContract::Required(std::string_view name) {
  if (Grid *grid = Present(name))
    return *grid;
  if (SetUpSlot(name))
    ThrowFatal(Log(), GridRegistry::NotFoundExitCode,
               Concat(name == catalogue::kZoneGrid.Name ? "the zone grid (registry entry 1)"
                                                        : "the elevation model (registry entry 2)",
                      " is not in memory, but ", module_, " needs it"));
  GridRegistry &registry = Registry();
  const int index = registry.GetGridIndex(name, Log(), module_); // absent: 33, naming the module
  if (registry[index].Data == nullptr)
    ThrowFatal(Log(), GridRegistry::NotFoundExitCode,
               Concat(name, " is registered without grid data, but ", module_, " reads it"));
  return *registry[index].Data;
}

Grid &ModuleContract::Reads(const Entry &entry, Neighbours halo) {
  Declare(entry, halo, Need::Required);
  return Required(entry.Name);
}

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
  if (grid != nullptr || fallback == Fallback::None)
    DeclareName(name, halo, Need::Optional);
  return grid;
}

GridEntry &ModuleContract::ReadsFirstRegistrySlotOf(std::span<const std::string_view> names) {
  GridRegistry &registry = Registry();
  for (const std::string_view name : names)
    if (const int index = registry.Find(name); index > 0) {
      DeclareName(name, Neighbours::No, Need::Required);
      return registry[index];
    }
  NoneOf(names);
}

void ModuleContract::NoneOf(std::span<const std::string_view> names) {
  GridRegistry &registry = Registry();
  std::array<std::string_view, 4> listed{catalogue::kNoGrid, catalogue::kNoGrid, catalogue::kNoGrid,
                                         catalogue::kNoGrid};
  std::copy_n(names.begin(), std::min<std::size_t>(names.size(), listed.size()), listed.begin());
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
  if (need == Need::Required && !SetUpSlot(name))
    return &registry[registry.GetGridIndex(name, Log(), module_)];
  const int index = IndexOf(name, true);
  if (index == 0 && need == Need::Required)
    Required(name); // the set-up's entry is empty: ends the run
  return index > 0 ? &registry[index] : nullptr;
}

const GridEntry *ModuleContract::ProbesRegistrySlot(std::string_view name,
                                                    bool acceptWithoutData) const {
  const int index = IndexOf(name, acceptWithoutData);
  return index > 0 ? &Registry()[index] : nullptr;
}

Grid &ModuleContract::Rewrites(const Entry &entry) {
  Declare(entry, Neighbours::No, Need::Required);
  Grid &grid = Required(entry.Name);
  Write(entry, DataContract::Kind::Rewrites, &grid);
  return grid;
}

int ModuleContract::RegistryIndexOf(const Grid &grid) const {
  const GridRegistry &registry = Registry();
  for (int index = 1; index <= GridRegistry::LastIndex; ++index)
    if (registry[index].Data == &grid)
      return index;
  return 0;
}

int ModuleContract::RegistryIndexOf(const GridEntry &entry) const {
  const GridRegistry &registry = Registry();
  for (int index = 1; index <= GridRegistry::LastIndex; ++index)
    if (&registry[index] == &entry)
      return index;
  return 0;
}

void ModuleContract::WritesNamed(std::string_view name, Grid &grid) {
  if (contract_ == nullptr)
    return;
  const NamedEntry named = EntryNamed(name);
  // A numbered family's member is its own grid here: reads of it name it whole.
  if (named.Entry != nullptr && named.Number < 0)
    Write(*named.Entry, DataContract::Kind::Produces, &grid);
  else
    Write(catalogue::GridEntry{contract_->Intern(name), "", {}, {}}, DataContract::Kind::Produces,
          &grid);
}

void ModuleContract::Publishes(const Entry &entry, Grid &grid) {
  if (decomposition_ == nullptr)
    return;
  if (contract_ == nullptr)
    ExchangeHalo(*decomposition_, grid, Log());
  else
    contract_->Published(entry, grid, decomposition_, Log());
}

void ModuleContract::Publishes(Grid &grid) {
  if (decomposition_ == nullptr)
    return;
  if (contract_ == nullptr)
    ExchangeHalo(*decomposition_, grid, Log());
  else
    contract_->Published(grid, Registry(), decomposition_, Log());
}

} // namespace tavro
