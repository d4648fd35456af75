// Rank 0 writes a distributed grid band by band; see banded_grid_output.h.
#include "raster/output/banded_grid_output.h"

#include "kernel/grid.h"
#include "raster/files/grid_writer.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/mpi_decomposition.h"
#include "raster/parallel/strip_exchange.h"

#include <optional>

namespace tavro {

void WriteGridInBands(const MpiDecomposition &decomposition, const GridFileContext &context,
                      const std::string &fileName, const Grid &grid, bool keepRanges,
                      bool writeAscii, bool writeDouble, long bandRows) {
  InterruptPause pause(InterruptPause::After::ProgramHandler, context.interruptHandler);
  std::optional<GridFileRows> file;
  // Rank 0 goes on receiving after a failure, so that no owner waits for it.
  int failure = 0;
  if (decomposition.rank == 0)
    failure = CaptureExitCode([&] { file.emplace(context, fileName, writeAscii, writeDouble); });
  GatherGridInBands(decomposition, grid, context.log, bandRows, [&](Grid &band) {
    if (failure != 0)
      return;
    failure = CaptureExitCode([&] {
      if (keepRanges)
        MaskToRanges(context, band);
      file->Append(band, band.FirstRow(), band.LastRow());
    });
  });
  if (decomposition.rank != 0)
    return;
  if (failure == 0)
    failure = CaptureExitCode([&] { file->Finish(); });
  if (failure != 0)
    throw failure;
}

} // namespace tavro
