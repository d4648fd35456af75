// Cell sizes and relative cell area: the rule of one cell, and the set-up
// step that reads or creates the three grids.
#include "setup/cell_size_grids.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/collective_failure.h"
#include "setup/defaultini.h"
#include "setup/derived_file_names.h"

#include <cmath>

namespace tavro {

// Returns the first problem found and leaves the cell as it is then; otherwise it fills in what
// was not read, with cs the mean cell size, so that X times Y over cs squared equals A. A read
// size of zero is refused before any branch divides by it, so each division below has a nonzero
// divisor.
CellSizeProblem DeriveCellSizes(CellSizes &cell, const CellSizeSources &sources, double cs) {
  const double square = cs * cs;
  if (sources.SizeXRead && cell.X == 0.0)
    return CellSizeProblem::ZeroX;
  if (sources.SizeYRead && cell.Y == 0.0)
    return CellSizeProblem::ZeroY;
  if (!sources.SizeXRead && !sources.SizeYRead) {
    // With neither size read, the cell is taken as square: cs = 100 and A = 1.21 give X = Y =
    // sqrt(10000 * 1.21) = 110.
    cell.X = std::sqrt(square * cell.A);
    cell.Y = cell.X;
  } else if (!sources.SizeXRead) {
    // With cs = 100, A = 1 and a read Y = 50, X becomes 10000 / 50 = 200.
    cell.X = cell.A * square / cell.Y;
  } else if (!sources.SizeYRead) {
    cell.Y = cell.A * square / cell.X;
  } else if (!sources.AreaRead) {
    cell.A = cell.X * cell.Y / square;
  } else if (std::fabs(cell.A - cell.X * cell.Y / square) > kRelativeAreaTolerance) {
    return CellSizeProblem::AreaMismatch;
  }
  return CellSizeProblem::None;
}

void defaultini::MakeCellSizeGrids() {
  constexpr const char *kNoFreeGrid = "no free grid found in memory";
  // A free index must exist, since up to three grids may have to be created.
  if (Registry->FirstFreeIndex() == 0)
    FailNoFreeGrid(kNoFreeGrid, ")");
  // Registry entry 1 is the zone grid; its file name is the base for the created grids' names.
  const std::string zoneFile = (*Registry)[1].FileName;
  CellSizeSources sources;
  // A grid the control file declares is used as read; the others are created.
  const auto readOrCreate = [&](std::string_view identifier, const char *suffix, bool &read) {
    const int found = IndexOfGridData(identifier);
    read = found > 0;
    return read ? found
                : CreateDerivedGrid(std::string(identifier), DerivedFileName(zoneFile, suffix),
                                    kNoFreeGrid, ")");
  };
  const int xIndex = readOrCreate(catalogue::kCellSizeX.Name, "$csx", sources.SizeXRead);
  const int yIndex = readOrCreate(catalogue::kCellSizeY.Name, "$csy", sources.SizeYRead);
  const int areaIndex = readOrCreate(catalogue::kRelativeCellArea.Name, "$rca", sources.AreaRead);
  Grid &sizeX = *(*Registry)[xIndex].Data;
  Grid &sizeY = *(*Registry)[yIndex].Data;
  Grid &area = *(*Registry)[areaIndex].Data;
  // A created area grid starts at 1.0 in every cell, which is the A the size rule then uses.
  if (!sources.AreaRead) {
    CreateGrid(area, 1.0, false);
    CellWeights = &area;
  }
  Log->Entry(Concat("Checking cell sizes for variable Cells...", DiagnosticsLog::EndToken));

  // Invalid cells are set to no-data in the read grids as well as the created ones, before any
  // cell is derived.
  for (Grid *grid : {&sizeX, &sizeY, &area})
    SetInvalidCellsToNoData(*grid);
  int failure = 0;
  // Only rank 0 derives the cells. A fatal exit there is caught as a code so that ThrowIfAnyFailed
  // can end every process together, not rank 0 alone.
  if (MPIRank == 0) {
    failure = CaptureExitCode([&] {
      const Grid &zone = *(*Registry)[1].Data;
      for (long r = 1; r <= NRows; ++r)
        for (long c = 1; c <= NCols; ++c) {
          if (zone[r][c] == NoData)
            continue;
          CellSizes cell{sizeX[r][c], sizeY[r][c], area[r][c]};
          const CellSizeProblem problem = DeriveCellSizes(cell, sources, CellSize);
          // FailCellSizes throws, so a failing cell's values are never stored.
          if (problem != CellSizeProblem::None)
            FailCellSizes(problem, r, c, cell, xIndex, yIndex, areaIndex);
          sizeX[r][c] = cell.X;
          sizeY[r][c] = cell.Y;
          area[r][c] = cell.A;
        }
    });
  }
  ThrowIfAnyFailed(*Log, failure);

  // DeriveCellSizes never writes a read grid, so only the created grids are sent from rank 0 to
  // the other processes and then written.
  const std::pair<int, bool> written[] = {
      {areaIndex, sources.AreaRead}, {xIndex, sources.SizeXRead}, {yIndex, sources.SizeYRead}};
  for (const auto &[index, read] : written)
    if (!read)
      DistributeFromRoot(index);
  for (const auto &[index, read] : written)
    if (!read)
      WriteOnce(index);
}

void defaultini::FailCellSizes(CellSizeProblem problem, long row, long column,
                               const CellSizes &cell, int xIndex, int yIndex, int areaIndex) {
  const std::string &fileX = (*Registry)[xIndex].FileName;
  const std::string &fileY = (*Registry)[yIndex].FileName;
  if (problem == CellSizeProblem::ZeroX)
    ThrowFatal(*Log, kCellSizeExitCode,
               Concat("cell size in x direction is zero at row ", row, ", column ", column,
                      ",\nread from file ", fileX, "\n"));
  if (problem == CellSizeProblem::ZeroY)
    ThrowFatal(*Log, kCellSizeExitCode,
               Concat("cell size in y direction is zero at row ", row, ", column ", column,
                      ",\nread from file ", fileY));
  // Reached for the area mismatch; the message recomputes the ratio from the cell's values.
  ThrowFatal(*Log, kCellSizeExitCode,
             Concat("Cell size Y (", cell.Y, ", from ", fileY, ") times\ncell size X (", cell.X,
                    ", from ", fileX, ") \ndivided by the mean cell area is ",
                    cell.X * cell.Y / (CellSize * CellSize), " and differs from \nthe relative ",
                    "grid cell size ", cell.A, " (from ", (*Registry)[areaIndex].FileName,
                    ") by more than 0.001%%\n"));
}

} // namespace tavro
