// The one door through which a module reaches the grids others produce: each
// read is declared in the run's data contract and returns the grid at once,
// so that what a module declares and what it uses cannot drift apart.
#pragma once

#include "module/catalogue/data_contract.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

class DiagnosticsLog;
class Grid;
class GridRegistry;
class RegistryEntries;
class Stack;
class modelobject;
struct GridEntry;
struct MpiDecomposition;

// What a module hands the registry with a grid it registers, besides the
// index and the identifier (the contract takes the one and the name gives
// the other): the arguments of modelobject::AddGrid.
struct GridRegistration {
  std::string FileName{}; // empty: the identifier
  Grid *Data = nullptr;
  Stack *StackData = nullptr;
  int Levels = 1;
  int Writecode = 0;
  long FirstRow = 0;
  long LastRow = 0;
  // The list whose release frees the entry; none: the owner's own
  // (modelobject::RegisteredEntries).
  RegistryEntries *ReleasedWith = nullptr;
  // False only for a grid named like another one already registered (a
  // superposition entity's namesake): readers find the lower entry, so this
  // one is no producer of theirs.
  bool DeclaresWrite = true;
};

// The declarations of one module: the run's contract (none when a module is
// built alone, as in a test: the reads still resolve), the module's name,
// and the registry the reads resolve in. A required read of a grid the
// registry does not hold ends the run with the registry's not-found code
// (33), naming the module; a registry that is missing ends it with 12.
class ModuleContract {
public:
  using Entry = catalogue::GridEntry;
  using Neighbours = DataContract::Neighbours;

  ModuleContract(DataContract *contract, std::string_view module, GridRegistry *registry = nullptr,
                 DiagnosticsLog *log = nullptr, const MpiDecomposition *decomposition = nullptr,
                 modelobject *owner = nullptr)
      : contract_(contract), module_(module), registry_(registry), log_(log),
        decomposition_(decomposition), owner_(owner) {}

  // --- Declarations alone: grids of modules built later, found at the check.
  void Declares(const Entry &entry, Neighbours halo = Neighbours::No) {
    Declare(entry, halo, DataContract::Need::Required);
  }
  void DeclaresIfPresent(const Entry &entry, Neighbours halo = Neighbours::No) {
    Declare(entry, halo, DataContract::Need::Optional);
  }
  // The grids first..last of a numbered family, each of its own cells.
  void DeclaresNumbered(const Entry &entry, int first, int last) {
    Declare(entry, Neighbours::No, DataContract::Need::Required, NumberedGrids{first, last});
  }

  // --- Reads: declared, and the grid returned.
  Grid &Reads(const Entry &entry);
  Grid &ReadsWithNeighbours(const Entry &entry);
  Grid *ReadsIfPresent(const Entry &entry, Neighbours halo = Neighbours::No);
  // Member `number` of a numbered family ("landuse1", "throughfall0").
  Grid &ReadsNumbered(const Entry &entry, int number, Neighbours halo = Neighbours::No);
  Grid *ReadsNumberedIfPresent(const Entry &entry, int number, Neighbours halo = Neighbours::No);
  Stack &ReadsStack(const Entry &entry);
  Stack *ReadsStackIfPresent(const Entry &entry);
  // A grid known by a name given at run time (a meteorological variable of
  // the control file, a tracer's grid, a name the user chose); the name may
  // be a catalogue entry's or a numbered member of a family.
  Grid &ReadsNamed(std::string_view name, Neighbours halo = Neighbours::No);
  Grid *ReadsNamedIfPresent(std::string_view name, Neighbours halo = Neighbours::No);
  // The grid another registered under the name, which the module takes
  // instead of registering one of its own under that name: declared read
  // only when it is there, so that the module's own grid counts as no one's
  // read (and is left unheld when nothing else asks for it).
  Grid *ReadsNamedInsteadOfOwn(std::string_view name, Neighbours halo = Neighbours::No);
  // The first of the candidates the registry holds (the water input chosen
  // by the order of interception and snow): only that one is declared read.
  // None present ends the run with 33, naming them all (two to four).
  Grid &ReadsFirstOf(std::initializer_list<std::string_view> names);
  // The same, giving the registry's entry of the one taken (its identifier,
  // and its data, which may be missing), for a module that names its input.
  GridEntry &ReadsEntryFirstOf(std::span<const std::string_view> names);
  // The registry's entry of a grid read by name, for what the entry records
  // besides the data (its writecode, its stack, its index in output lists);
  // an entry registered without data counts as present.
  GridEntry &ReadsEntry(std::string_view name);
  GridEntry *ReadsEntryIfPresent(std::string_view name);

  // --- Writes.
  // The one door for a grid the module produces: takes the registry's first
  // free entry (none free ends the run with 12), registers the grid there
  // through the owning module (modelobject::AddGrid, so that an immediate
  // output runs), keeps the entry for the owner's release and declares the
  // write. The grid's name is the entry's, the member `number` of a
  // numbered family's ("throughfall0", declared as the family), or one given
  // at run time (an interpolated variable, a tracer's grid: declared as the
  // catalogue's entry when it names one). Returns the registry index. Only a
  // contract from the module's Declare() knows its owner; any other ends the
  // run with 12.
  int Registers(const Entry &entry, const GridRegistration &grid);
  int Registers(const Entry &entry, int number, const GridRegistration &grid);
  int Registers(std::string_view name, const GridRegistration &grid);
  // The declaration alone of a write into a grid the module does not
  // register: one the set-up registers from the grid list and the module
  // produces (snow's dynamic glacier grids), or a family the module
  // registers under run-time names (the groundwater's tracer concentrations).
  void Writes(const Entry &entry) { Write(entry, DataContract::Kind::Produces); }
  // Rewrites in place what another produced; returns it.
  Grid &Rewrites(const Entry &entry);
  // The module has written the grid on its own cells: the halo follows
  // when some module reads it with its neighbours (see
  // DataContract::Published). A module built alone, without a contract,
  // refreshes the halo always, as no declaration says who reads it. Only a
  // contract from the module's Declare() knows the decomposition; any
  // other ends the run with 12.
  void Publishes(const Entry &entry, Grid &grid);
  // The same for a grid known by the names it is registered with.
  void Publishes(Grid &grid);
  void DeclaresRewrite(const Entry &entry) {
    Declare(entry, Neighbours::No, DataContract::Need::Required);
    Write(entry, DataContract::Kind::Rewrites);
  }

  // The set-up's elevation model, which it registers at entry 2: declared
  // as read (if present) and returned, null when the entry holds no grid.
  Grid *ReadsElevationModel(Neighbours halo = Neighbours::No);
  // The zone grid of the catchment's cells, entry 1, in the same way: read
  // with neighbours, as a cell asks whether its neighbours belong to it.
  Grid *ReadsZoneGrid();

  // The registry index of a grid this module holds (1..999), 0 when it is
  // not registered: for the few uses that record an index, not a look-up.
  int RegistryIndexOf(const Grid &grid) const;
  // The index of an entry a read returned (also one registered without data).
  int RegistryIndexOf(const GridEntry &entry) const;

  std::string_view Module() const { return module_; }

private:
  void Declare(const Entry &entry, Neighbours halo, DataContract::Need need,
               NumberedGrids numbered = NumberedGrids()) {
    if (contract_ != nullptr)
      contract_->Reads(module_, entry, halo, need, numbered);
  }
  void Write(const Entry &entry, DataContract::Kind how) {
    if (contract_ != nullptr)
      contract_->Writes(module_, entry, how);
  }
  // Declares the write of a registered name (an entry's, a family member's,
  // or one known only at run time).
  void DeclareWrittenName(std::string_view name);
  // The module the contract came from; fatal (12) when it came from none.
  modelobject &Owner(std::string_view doing) const;
  // Declares the read of a name (an entry's, a family member's, or one known
  // only at run time).
  void DeclareName(std::string_view name, Neighbours halo, DataContract::Need need);
  GridRegistry &Registry() const;
  DiagnosticsLog &Log() const;
  Grid &Required(std::string_view name);
  Grid *Present(std::string_view name) const;
  // None of the candidates is there: the registry's entry naming them (33).
  [[noreturn]] void NoneOf(std::span<const std::string_view> names);

  DataContract *contract_;
  std::string module_;
  GridRegistry *registry_;
  DiagnosticsLog *log_;
  const MpiDecomposition *decomposition_;
  modelobject *owner_;
};

} // namespace tavro
