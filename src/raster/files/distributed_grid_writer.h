// Grid and stack files written by every process for its own cells at once,
// instead of a whole-raster copy gathered on rank 0 and written there while
// the other processes wait: each process formats (ASCII) or converts
// (binary) the cells of its span (owned_span_layout.h), and all write one
// file through MPI-IO. The bytes are those that WriteGrid, WriteStripGrid and
// WriteStack give for the gathered copy, which holds the owner's value in
// every owned cell and nodata in every other one: ASCII bodies at offsets
// from the byte lengths of the spans before, binary cells at their fixed
// offsets, and the statistics of a binary header summed exactly by each
// process (and thread) for its own cells and merged in one reduction, so
// that they are those of one pass over the rows whoever writes which cells.
//
// Collective; failures of the file are fatal on every process with the codes
// and entries of the one-process writers (26 creating, 18 writing, 27
// closing). When the processes' cells interleave in file order, or a process
// does not hold its strip rows (or the levels) of what it is to write,
// nothing is written and the functions return false on every process: the
// caller has rank 0 write the owners' cells gathered there (a grid band by
// band, ../output/banded_grid_output.h).
#pragma once

#include "raster/files/grid_file_context.h"

#include <cstdint>
#include <string>

namespace tavro {

class Grid;
class Stack;

// Cells of a binary grid that a process converts and writes at a time: a
// band of rows of a wide raster (2 MiB of doubles), so that no process holds
// the cells of its whole share of a file beside its grids, and few enough
// that a fresh buffer for every file costs little.
inline constexpr std::int64_t kBinaryGridBandCells = 262144;

// grid holds this process's strip; context.mpiRegions its owner ranks. With
// keepRanges the cells outside their row's column range are written as
// nodata, as WriteStripGrid does (grid itself is not changed). A binary
// file's header statistics reach context.statistics on every process. A
// binary file's cells are converted and written cellsPerBand at a time (the
// bytes do not depend on it).
bool WriteDistributedGrid(const GridFileContext &context, const std::string &fileName,
                          const Grid &grid, bool keepRanges, bool writeAscii, bool writeDouble,
                          std::int64_t cellsPerBand = kBinaryGridBandCells);

// An ASCII stack (levels 0..levels of every cell), as WriteStack writes one.
bool WriteDistributedAsciiStack(const GridFileContext &context, const std::string &fileName,
                                const Stack &stack, int levels);

} // namespace tavro
