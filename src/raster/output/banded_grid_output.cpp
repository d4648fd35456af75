// Rank 0 writes distributed grids and stacks band by band; see banded_grid_output.h.
#include "raster/output/banded_grid_output.h"

#include "kernel/grid.h"
#include "raster/files/grid_writer.h"
#include "raster/files/stack_files.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/interrupts_deferred.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"

#include <optional>

namespace tavro {
namespace {

// Rank 0 makes its file with open(file), and gather(take) runs the banded
// gather with take appending each band. After a failure rank 0 goes on
// receiving without writing, so that no owner waits for it, and throws the
// code at the end; the other processes only send.
template <class File, class Open, class Gather>
void WriteAsBandsArrive(const MpiDecomposition &decomposition, Open open, Gather gather) {
  std::optional<File> file;
  int failure = 0;
  const auto step = [&failure](const auto &work) {
    if (failure == 0)
      failure = CaptureExitCode(work);
  };
  if (decomposition.rank == 0)
    step([&] { open(file); });
  gather([&](auto &band) { step([&] { file->Append(band, band.FirstRow(), band.LastRow()); }); });
  if (decomposition.rank != 0)
    return;
  step([&] { file->Finish(); });
  if (failure != 0)
    throw failure;
}

} // namespace

void WriteGridInBands(const MpiDecomposition &decomposition, const GridFileContext &context,
                      const std::string &fileName, const Grid &grid, bool keepRanges,
                      bool writeAscii, bool writeDouble, long bandRows) {
  const InterruptsDeferred deferred;
  WriteAsBandsArrive<GridFileRows>(
      decomposition,
      [&](std::optional<GridFileRows> &file) {
        file.emplace(context, fileName, writeAscii, writeDouble);
      },
      [&](const auto &take) {
        GatherGridInBands(decomposition, grid, context.log, bandRows, [&](Grid &band) {
          if (keepRanges)
            MaskToRanges(context, band);
          take(band);
        });
      });
}

void WriteAsciiStackInBands(const MpiDecomposition &decomposition, const GridFileContext &context,
                            const std::string &fileName, const Stack &stack, int levels,
                            std::string_view identifier, long bandRows) {
  const InterruptsDeferred deferred;
  WriteAsBandsArrive<AsciiStackFileRows>(
      decomposition,
      [&](std::optional<AsciiStackFileRows> &file) {
        CheckStackWriteArguments(context, fileName, stack, levels);
        file.emplace(context, fileName, levels);
      },
      [&](const auto &take) {
        GatherStackInBands(decomposition, stack, context.log, bandRows, take, identifier);
      });
}

} // namespace tavro
