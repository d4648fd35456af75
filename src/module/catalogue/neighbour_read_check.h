// The contract's check of neighbour reads: while one module runs, the halo
// rows of every registered grid that it neither registered nor declared to
// read with its neighbours are swapped for memory that can be neither read
// nor written. A module that reaches such a row ends the run at once with
// the contract's code (33), naming itself and the grid, instead of reading
// a stale copy that only a comparison of layouts would reveal.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace tavro {

class DataContract;
class Grid;
class GridRegistry;
struct MpiDecomposition;

// The guard is on from construction to destruction (the module's call in
// between). Only grids held for the strip and its halo are guarded: a grid
// that rank 0 holds for the whole raster is read whole there on purpose.
// Halo cells within the strip's own rows (two processes sharing a row) are
// not guarded. Not for normal runs: each guarded grid costs a mapping of
// pages.
class NeighbourReadCheck {
public:
  NeighbourReadCheck(const DataContract &contract, std::string_view module, GridRegistry &registry,
                     const MpiDecomposition &decomposition);
  ~NeighbourReadCheck();
  NeighbourReadCheck(const NeighbourReadCheck &) = delete;
  NeighbourReadCheck &operator=(const NeighbourReadCheck &) = delete;

  // How many grids the guard covers.
  int GuardedGrids() const { return static_cast<int>(pages_.size()); }
  // The grid's own rows while its halo travels through the contract (a
  // publish writes the halo rows), and the guard again after.
  void Lift(const Grid &grid);
  void Restore(const Grid &grid);

  struct GuardPages; // pages that fault when touched, and the report for them

private:
  struct SwappedRow {
    Grid *grid = nullptr;
    long row = 0;
    double *own = nullptr;   // the row's own cells, swapped back at the end
    double *guard = nullptr; // the pages that stand for them meanwhile
  };
  const DataContract &contract_;
  std::vector<SwappedRow> swapped_;
  std::vector<std::unique_ptr<GuardPages>> pages_;
};

} // namespace tavro
