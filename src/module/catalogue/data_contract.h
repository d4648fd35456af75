// The data contract of a run: what each module reads (and whether it reads the
// values of neighbouring cells, its halo) and what it writes, declared at
// construction through catalogue entries. The set-up checks once that every
// read has a producer, and a producer's publish refreshes the halo of a grid
// that some module reads with its neighbours.
#pragma once

#include "module/catalogue/grid_catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class DiagnosticsLog;
class Grid;
class GridRegistry;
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
  struct Write {
    std::string Module;
    catalogue::GridEntry Entry;
  };

  void Reads(std::string_view module, const catalogue::GridEntry &entry,
             Neighbours halo = Neighbours::No, Need need = Need::Required,
             Layers numbered = Layers());
  void Writes(std::string_view module, const catalogue::GridEntry &entry);

  // Once every module is built: a required read that no module writes and
  // that the registry does not hold (a standard grid of the set-up or an
  // interpolated variable) ends the run with the registry's not-found code,
  // naming the reader and the grid. A read of numbered grids is held when the
  // registry holds every one of them; the entry names the first missing one.
  // At DEBUG level the diagnostics file lists every entry with its producer
  // and readers.
  void Check(const GridRegistry &registry, DiagnosticsLog &log) const;

  // Whether some module reads the entry with its neighbours.
  bool ReadWithNeighbours(const catalogue::GridEntry &entry) const;

  // A producer has written `grid`, the values of `entry`, on its own cells:
  // the halo is refreshed when some module reads the entry with its
  // neighbours. Without a decomposition the strip has no halo.
  void Published(const catalogue::GridEntry &entry, Grid &grid,
                 const MpiDecomposition *decomposition, DiagnosticsLog &log) const;

  const std::vector<Read> &DeclaredReads() const { return reads_; }
  const std::vector<Write> &DeclaredWrites() const { return writes_; }

  // The producer named for a read the registry supplies without a module.
  static constexpr std::string_view kSetUpProducer = "the set-up";

private:
  std::vector<Read> reads_;
  std::vector<Write> writes_;
};

// The declarations of one module: the contract (none when a module is built
// alone, as in a test) and the module's name.
class ModuleContract {
public:
  ModuleContract(DataContract *contract, std::string_view module)
      : contract_(contract), module_(module) {}

  void Reads(const catalogue::GridEntry &entry) { Declare(entry, DataContract::Neighbours::No); }
  void ReadsWithNeighbours(const catalogue::GridEntry &entry) {
    Declare(entry, DataContract::Neighbours::Yes);
  }
  void ReadsIfPresent(const catalogue::GridEntry &entry,
                      DataContract::Neighbours halo = DataContract::Neighbours::No) {
    Declare(entry, halo, DataContract::Need::Optional);
  }
  // The grids first..last of a numbered family, each of its own cells.
  void ReadsNumbered(const catalogue::GridEntry &entry, int first, int last) {
    Declare(entry, DataContract::Neighbours::No, DataContract::Need::Required,
            DataContract::Layers{first, last});
  }
  void Writes(const catalogue::GridEntry &entry) {
    if (contract_ != nullptr)
      contract_->Writes(module_, entry);
  }

private:
  void Declare(const catalogue::GridEntry &entry, DataContract::Neighbours halo,
               DataContract::Need need = DataContract::Need::Required,
               DataContract::Layers numbered = DataContract::Layers()) {
    if (contract_ != nullptr)
      contract_->Reads(module_, entry, halo, need, numbered);
  }

  DataContract *contract_;
  std::string module_;
};

} // namespace tavro
