// The grid and stack writing members of modelobject: each fills a
// GridFileContext from the object's fields and calls the free function.
#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/setup_grids.h"
#include "module/modelobject.h"
#include "module/modelobject_file_context.h"
#include "raster/files/grid_writer.h"
#include "raster/files/stack_files.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/mpi_regions.h"

namespace tavro {

GridFileContext FileContextOf(modelobject &object) {
  GridFileContext context(*object.Log);
  context.geometry = {object.NCols,     object.NRows,    object.XllCorner,
                      object.YllCorner, object.CellSize, object.NoData};
  // Before the decomposition a process's strip is the whole raster.
  const bool stripKnown = object.FirstRow >= 1 && object.LastRow >= object.FirstRow;
  context.firstRow = stripKnown ? object.FirstRow : 1;
  context.lastRow = stripKnown ? object.LastRow : object.NRows;
  context.rank = object.MPIRank;
  context.processCount = object.MPIProcessCount;
  context.comm = object.ProcessGroup();
  context.moduleName = object.ModuleName;
  context.inputDirectory = object.InitialStateDirectory;
  context.outputDirectory = object.DefaultOutputDirectory;
  if (object.Registry != nullptr) {
    // The file's mask and the name it is told apart by, for whichever object
    // writes: no read of the module's, so the probe declares nothing.
    const GridEntry &zone = *object.ProbesRegistrySlot(catalogue::kZoneGrid.Name, true);
    context.zoneGridName = zone.FileName;
    context.zoneGrid = zone.Data;
  }
  context.mpiRegions = object.MPIRegions;
  context.cellWeights = object.CellWeights;
  context.statistics = &object.Statistics;
  if (const auto *ranges = object.RowRanges) {
    context.rowRange = [ranges](int row) -> std::pair<int, int> {
      if (row < 0 || static_cast<std::size_t>(row) > ranges->Count())
        return {0, -1};
      const RowColumnRange &range = (*ranges)[static_cast<std::size_t>(row)];
      return {range.first, range.last};
    };
  }
  return context;
}

void modelobject::WriteGrid(const std::string &fileName, const Grid &grid, bool writeAscii,
                            bool writeDouble) {
  tavro::WriteGrid(FileContextOf(*this), fileName, grid, writeAscii, writeDouble);
}

void modelobject::WriteStripGrid(const std::string &fileName, Grid &grid, bool writeAscii,
                                 bool writeDouble) {
  tavro::WriteStripGrid(FileContextOf(*this), fileName, grid, writeAscii, writeDouble);
}

void modelobject::WriteStack(const std::string &fileName, const Stack &stack, int levels,
                             bool writeAscii, bool writeDouble) {
  tavro::WriteStack(FileContextOf(*this), fileName, stack, levels, writeAscii, writeDouble);
}

void modelobject::WriteGatheredStack(int index, const std::string &fileName, int levels) {
  GridFileContext context = FileContextOf(*this);
  const Stack *stack = Registry != nullptr && index >= 1 && index <= GridRegistry::LastIndex
                           ? (*Registry)[index].StackData
                           : nullptr;
  if (Halo.Decomposition != nullptr && stack != nullptr) {
    // Every process writes the cells it owns and, between them, nodata in
    // the cells without owner: the file rank 0 would write from a gathered
    // copy of the whole raster, without that copy.
    context.mpiRegions = &Halo.Decomposition->regions;
    tavro::WriteStack(context, fileName, *stack, levels, false, true);
    return;
  }
  // Fails as the gather does without a decomposition or a registered stack.
  const Stack whole = MPIGatherStackForOutput(index, nullptr);
  context.mpiRegions = nullptr;
  tavro::WriteStack(context, fileName, whole, levels, false, true);
}

void modelobject::WriteGatheredStack(const Stack &stack, const std::string &fileName, int levels) {
  GridFileContext context = FileContextOf(*this);
  context.mpiRegions = Halo.Decomposition != nullptr ? &Halo.Decomposition->regions : nullptr;
  tavro::WriteStack(context, fileName, stack, levels, false, true);
}

} // namespace tavro
