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

// What a contract needs of the module it came from: registering a grid in
// the module's name (so that an immediate output runs) and keeping the entry
// for the module's release. The module base (modelobject) is the one owner.
class GridOwner {
public:
  // Registers the grid at the free index under name and keeps the index in
  // the list that grid.ReleasedWith names, or in the owner's own.
  virtual void RegisterOwnGrid(int index, std::string_view name, const GridRegistration &grid) = 0;

protected:
  GridOwner() = default;
  GridOwner(const GridOwner &) = default;
  GridOwner &operator=(const GridOwner &) = default;
  ~GridOwner() = default;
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
  using Need = DataContract::Need;

  ModuleContract(DataContract *contract, std::string_view module, GridRegistry *registry = nullptr,
                 DiagnosticsLog *log = nullptr, const MpiDecomposition *decomposition = nullptr,
                 GridOwner *owner = nullptr)
      : contract_(contract), module_(module), registry_(registry), log_(log),
        decomposition_(decomposition), owner_(owner) {}

  // What an optional read of a run-time name does when the grid is there:
  // OwnGrid takes the grid another registered under the name instead of
  // registering one of its own, and declares the read only when it is there,
  // so that the module's own grid counts as no one's read (and is left
  // unheld when nothing else asks for it).
  enum class Fallback { None, OwnGrid };

  // --- Declarations alone, returning nothing: for a grid the module reaches
  // otherwise (one of a module built later, found at the check; a link the
  // set-up handed over; a slot read before).
  // The read of an entry (with its neighbours, optional), or of the members
  // first..last of a numbered family (each of its own cells).
  void Declares(const Entry &entry, Neighbours halo = Neighbours::No, Need need = Need::Required) {
    Declare(entry, halo, need);
  }
  void Declares(const Entry &entry, NumberedGrids numbers) {
    Declare(entry, Neighbours::No, Need::Required, numbers);
  }
  // The read and the rewrite in place of a grid the module holds already:
  // a rewrite is no producer (see Rewrites).
  void DeclaresRewrite(const Entry &entry) {
    Declare(entry, Neighbours::No, Need::Required);
    Write(entry, DataContract::Kind::Rewrites);
  }
  // The write of a grid the module produces but does not register: one the
  // set-up registers from the grid list (snow's dynamic glacier grids), or a
  // family the module registers under run-time names (the groundwater's
  // tracer concentrations).
  void DeclaresWrite(const Entry &entry) { Write(entry, DataContract::Kind::Produces); }

  // --- Reads: declared, and the grid returned. The grid is known by its
  // catalogue entry, by a member `number` of a numbered family ("landuse1",
  // "throughfall0"), or by a name given at run time (a meteorological
  // variable of the control file, a tracer's grid, a name the user chose;
  // it may be an entry's or a family member's). The set-up's zone grid and
  // elevation model (kZoneGrid, kElevationModel) are its registry entries 1
  // and 2. A required read of a grid that is not there ends the run (33).
  Grid &Reads(const Entry &entry, Neighbours halo = Neighbours::No);
  Grid &Reads(const Entry &entry, int number, Neighbours halo = Neighbours::No);
  Grid &Reads(std::string_view name, Neighbours halo = Neighbours::No);
  // The same, where the grid is there: null when it is not.
  Grid *ReadsIfPresent(const Entry &entry, Neighbours halo = Neighbours::No);
  Grid *ReadsIfPresent(const Entry &entry, int number, Neighbours halo = Neighbours::No);
  Grid *ReadsIfPresent(std::string_view name, Neighbours halo = Neighbours::No,
                       Fallback fallback = Fallback::None);
  // The registry's slot of a grid read by name (not a catalogue entry): for
  // what the slot records besides the data (its identifier, file name,
  // writecode, stack); a slot registered without data counts as present. A
  // required read never returns null; an optional one returns null when the
  // registry holds no slot of the name.
  GridEntry *ReadsRegistrySlot(std::string_view name, Need need = Need::Required);
  // The slot of the first of the candidates the registry holds (the water
  // input chosen by the order of interception and snow): only that one is
  // declared read. None present ends the run with 33, naming them all (two
  // to four).
  GridEntry &ReadsFirstRegistrySlotOf(std::span<const std::string_view> names);
  GridEntry &ReadsFirstRegistrySlotOf(std::initializer_list<std::string_view> names) {
    return ReadsFirstRegistrySlotOf(std::span(names.begin(), names.size()));
  }

  // Whether the registry holds a slot of the name, declaring nothing: a
  // probe for presence (which glacier grids a run has, whether a name is
  // taken), not a read. Null when absent; a slot without data counts only
  // when acceptWithoutData.
  const GridEntry *ProbesRegistrySlot(std::string_view name, bool acceptWithoutData = false) const;

  // --- Own grids and rewrites.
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
  // Rewrites in place what another produced; returns it.
  Grid &Rewrites(const Entry &entry);
  // The same, returning the registry's slot (also one registered without
  // data): for a rewrite that records the grid's index besides its values.
  GridEntry &RewritesRegistrySlot(const Entry &entry);
  // The module has written the grid on its own cells: the halo follows
  // when some module reads it with its neighbours (see
  // DataContract::Published). A module built alone, without a contract,
  // refreshes the halo always, as no declaration says who reads it. Only a
  // contract from the module's Declare() knows the decomposition; any
  // other ends the run with 12.
  void Publishes(const Entry &entry, Grid &grid);
  // The same for a grid known by the names it is registered with.
  void Publishes(Grid &grid);

  // The registry index of a grid this module holds (1..999), 0 when it is
  // not registered: for the few uses that record an index, not a look-up.
  int RegistryIndexOf(const Grid &grid) const;
  // The index of an entry a read returned (also one registered without data).
  int RegistryIndexOf(const GridEntry &entry) const;

private:
  // The set-up's zone grid and elevation model are declared optional: they
  // are its entries 1 and 2, held in every run and found by their slot, not
  // by the check's search of their names; a required read of an empty one
  // ends the run when it is made.
  void Declare(const Entry &entry, Neighbours halo, DataContract::Need need,
               NumberedGrids numbered = NumberedGrids()) {
    if (contract_ != nullptr)
      contract_->Reads(module_, entry, halo, SetUpSlot(entry.Name) ? Need::Optional : need,
                       numbered);
  }
  void Write(const Entry &entry, DataContract::Kind how) {
    if (contract_ != nullptr)
      contract_->Writes(module_, entry, how);
  }
  // Takes the first free registry entry and registers the grid there through
  // the owner, declaring nothing; returns the index.
  int RegisterGrid(std::string_view name, const GridRegistration &grid);
  // Declares the write of a registered name (an entry's, a family member's,
  // or one known only at run time).
  void DeclareWrittenName(std::string_view name);
  // The module the contract came from; fatal (12) when it came from none.
  GridOwner &Owner(std::string_view doing) const;
  // Declares the read of a name (an entry's, a family member's, or one known
  // only at run time).
  void DeclareName(std::string_view name, Neighbours halo, DataContract::Need need);
  GridRegistry &Registry() const;
  DiagnosticsLog &Log() const;
  // The registry index of the name (the set-up's entries 1 and 2 for the
  // zone grid and the elevation model), 0 when absent.
  int IndexOf(std::string_view name, bool acceptWithoutData) const;
  static bool SetUpSlot(std::string_view name);
  Grid &Required(std::string_view name);
  Grid *Present(std::string_view name) const;
  // None of the candidates is there: the registry's entry naming them (33).
  [[noreturn]] void NoneOf(std::span<const std::string_view> names);

  DataContract *contract_;
  std::string module_;
  GridRegistry *registry_;
  DiagnosticsLog *log_;
  const MpiDecomposition *decomposition_;
  GridOwner *owner_;
};

} // namespace tavro
