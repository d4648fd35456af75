// Grid and ASCII stack files of distributed data written by rank 0 without a
// copy of the whole raster: the owners' cells reach rank 0 a band of rows at
// a time (GatherGridInBands, GatherStackInBands) and each band is written as
// it arrives (GridFileRows, AsciiStackFileRows),
// so rank 0 holds one band beside its own strip. For the grids that every
// process cannot write its own cells of (../files/distributed_grid_writer.h).
#pragma once

#include "raster/files/grid_file_context.h"

#include <string>
#include <string_view>

namespace tavro {

class Grid;
class Stack;
struct MpiDecomposition;

// Rows rank 0 receives and writes at a time: a few hundred kilobytes of a
// wide raster, and few enough messages per band that the owners rarely wait.
inline constexpr long kOutputBandRows = 64;

// Collective: rank 0 writes fileName with the bytes that WriteGrid (or, with
// keepRanges, WriteStripGrid) gives for GatherGridForOutput's copy of grid,
// holding at most bandRows rows of it at a time. A failure of the file is
// fatal on rank 0 alone (26 creating, 18 writing, 27 closing), after every
// process has sent its cells, as with the gathered copy.
void WriteGridInBands(const MpiDecomposition &decomposition, const GridFileContext &context,
                      const std::string &fileName, const Grid &grid, bool keepRanges,
                      bool writeAscii, bool writeDouble, long bandRows = kOutputBandRows);

// The same for an ASCII stack of levels 0..levels, with the bytes WriteStack
// gives for GatherStackForOutput's copy (and its checks of the arguments,
// fatal on rank 0 alone).
void WriteAsciiStackInBands(const MpiDecomposition &decomposition, const GridFileContext &context,
                            const std::string &fileName, const Stack &stack, int levels,
                            std::string_view identifier = {}, long bandRows = kOutputBandRows);

} // namespace tavro
