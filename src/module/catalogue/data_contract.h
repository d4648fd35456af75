// The data contract of a run: what each module reads (and whether it reads the
// values of neighbouring cells, its halo) and what it writes, declared at
// construction through catalogue entries. The set-up checks once that every
// read has a producer, and a producer's publish refreshes the halo of a grid
// that some module reads with its neighbours.
#pragma once

#include "module/catalogue/grid_catalogue.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class DiagnosticsLog;
class Grid;
class GridRegistry;
class NeighbourReadCheck;
struct MpiDecomposition;

// The numbers of a family's grids that a reader takes ("pot_transpiration"
// 0..L is read as "pot_transpiration0" to "pot_transpiration<L>"). At
// namespace scope: a default argument of the contract's own members needs
// the type complete.
struct NumberedGrids {
  int First = 0;
  int Last = -1; // below First: the entry is read by its own name
};

class DataContract {
public:
  enum class Neighbours { No, Yes };      // whether the read reaches into the halo
  enum class Need { Required, Optional }; // an optional read is used only if present

  using Layers = NumberedGrids;

  struct Read {
    std::string Module;
    catalogue::GridEntry Entry;
    Neighbours Halo = Neighbours::No;
    Need Needed = Need::Required;
    Layers Numbered;
  };
  // A producer writes the entry; a rewrite changes in place what another
  // produced (the precipitation correction, the dynamic glacier) and does
  // not make a second producer.
  enum class Kind { Produces, Rewrites };
  struct Write {
    std::string Module;
    catalogue::GridEntry Entry;
    Kind How = Kind::Produces;
  };

  // A module's second declaration of the same read widens the first: with
  // neighbours over without, required over optional, the numbers joined; of
  // a numbered family, the members of one need are joined, an optional
  // member beside required ones stays optional.
  void Reads(std::string_view module, const catalogue::GridEntry &entry,
             Neighbours halo = Neighbours::No, Need need = Need::Required,
             Layers numbered = Layers());
  void Writes(std::string_view module, const catalogue::GridEntry &entry,
              Kind how = Kind::Produces);

  // A name known only at run time (a meteorological variable of the control
  // file, a tracer's grid): the contract keeps the text its entries point to.
  std::string_view Intern(std::string_view name);

  // Once every module is built: a grid that two modules produce, a required
  // read that no module writes and that the registry does not hold (a
  // standard grid of the set-up or an interpolated variable), a catalogue
  // entry written by another module than the catalogue's producer, and a
  // registered catalogue entry (or member of a numbered family) that no
  // module declares written while the catalogue names neither the set-up nor
  // the meteorology as its producer, end the run with the registry's
  // not-found code, naming the modules and the grid. A read of numbered grids
  // is held when the registry holds every one of them; the entry names the
  // first missing one. At DEBUG level the diagnostics file lists every entry
  // with its producer and readers.
  void Check(const GridRegistry &registry, DiagnosticsLog &log) const;

  // Whether some module reads the entry with its neighbours.
  bool ReadWithNeighbours(const catalogue::GridEntry &entry) const;
  // The same for a grid's name: an entry's, or a member of a numbered family
  // whose read takes that number ("aquifer_thickness2").
  bool ReadWithNeighbours(std::string_view name) const;
  // Whether that module declared it.
  bool ReadWithNeighboursBy(std::string_view module, std::string_view name) const;

  // A producer has written `grid`, the values of `entry`, on its own cells:
  // the halo is refreshed when some module reads the entry with its
  // neighbours. Before Seal not every reader is built yet: a grid that no
  // read declared so far takes with neighbours waits, and travels when the
  // first such read is declared (a module may use it while it is built)
  // or at the seal. Without a decomposition the strip has no halo.
  void Published(const catalogue::GridEntry &entry, Grid &grid,
                 const MpiDecomposition *decomposition, DiagnosticsLog &log);
  // The same for a grid known by its registry entries (a grid of the
  // set-up): its halo is refreshed when some module reads it, under any
  // name it is registered with, with its neighbours.
  void Published(Grid &grid, const GridRegistry &registry, const MpiDecomposition *decomposition,
                 DiagnosticsLog &log);

  // Every module is built and declared (after Check): the grids published
  // so far that some module reads with its neighbours have their halos
  // refreshed, in the order published, and from now on a publish refreshes
  // at once. Collective: every process published the same grids in the
  // same order, and the declarations are the same everywhere.
  void Seal();
  bool Sealed() const { return sealed_; }

  // The check of neighbour reads under way (none: null), whose guard steps
  // aside while a publish moves a grid's halo.
  void SetActiveCheck(NeighbourReadCheck *check) const { activeCheck_ = check; }

  const std::vector<Read> &DeclaredReads() const { return reads_; }
  const std::vector<Write> &DeclaredWrites() const { return writes_; }

  // The producer named for a read the registry supplies without a module.
  static constexpr std::string_view kSetUpProducer = "the set-up";

private:
  // A publish before Seal: the entry's name, or none for a grid known by
  // its registry entries.
  struct Waiting {
    std::string Name;
    Grid *Data = nullptr;
    const MpiDecomposition *Decomposition = nullptr;
    const GridRegistry *Registry = nullptr; // for a grid known by its entries
    DiagnosticsLog *Log = nullptr;
  };
  bool RegisteredReadWithNeighbours(const Grid &grid, const GridRegistry &registry) const;
  // The writers against the catalogue's producers, and the registry's
  // catalogue entries against the declared writes (see Check).
  void CheckProducers(const GridRegistry &registry, DiagnosticsLog &log) const;
  bool WaitsForNeighbours(const Waiting &waiting) const;
  void Exchange(Grid &grid, const MpiDecomposition &decomposition, DiagnosticsLog &log) const;
  // The waiting grids that a read with neighbours now takes travel; the
  // others wait on.
  void SendWaitingNowRead();

  std::vector<Read> reads_;
  std::vector<Write> writes_;
  std::deque<std::string> names_; // a deque keeps every interned text in place
  std::vector<Waiting> waiting_;
  bool sealed_ = false;
  mutable NeighbourReadCheck *activeCheck_ = nullptr;
};

} // namespace tavro
