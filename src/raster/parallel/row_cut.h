// The cut of the strips from the number of valid cells in each row: the
// strip of every process and the owner of every cell follow from the per-row
// counts and the processes' cell targets alone, so that a process that holds
// a band of rows can mark the owners of its cells without the rest of the
// raster. Pure functions over plain data; the walk is the one of
// mpi_regions.h (rows from the top, the highest rank first).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "raster/parallel/mpi_regions.h"

namespace tavro {

class Grid;

// Valid cells of each row 0..nrows, counted over the rows `rows` of zone
// (which it must hold with every column); 0 for every other row.
std::vector<std::int64_t> RowCellCounts(const Grid &zone, const RasterShape &shape, StripRows rows);

// Walk position of the first valid cell of each row 0..nrows+1 (the cells of
// the rows above it); entry nrows+1 is the number of valid cells.
std::vector<std::int64_t> RowWalkStarts(std::span<const std::int64_t> rowCells);

// The processes the rows can use: one for each row that holds valid cells
// (rowCells as RowCellCounts gives it). Beyond that every process owns less
// than a row, and the halo rows it exchanges with its neighbours outweigh the
// cells it computes.
long ProcessesTheRowsCanUse(std::span<const std::int64_t> rowCells);

// The WARNING text (without the level word) when processCount processes
// outnumber ProcessesTheRowsCanUse; empty otherwise.
std::string TooManyProcessesWarning(std::span<const std::int64_t> rowCells, int processCount);

// Walk position of the first cell of each rank: the highest rank starts at 0.
std::vector<std::int64_t> RankWalkStarts(const MpiCellCounts &targets);

// The strip of every rank (row of its first and of its last cell), as
// AssignOwners returns it. The targets must be at least 1 each and add up to
// the valid cells counted in rowCells.
std::vector<StripRows> StripsFromRowCounts(std::span<const std::int64_t> rowCells,
                                           const MpiCellCounts &targets);

// The owner of every cell of row `row` of zone (kNoOwner where the cell is
// not valid), exactly as AssignOwners marks it for the whole raster, into
// owners[1..ncols]; rowStart from RowWalkStarts, rankStarts from RankWalkStarts.
void MarkRowOwners(const Grid &zone, const RasterShape &shape, long row, std::int64_t rowStart,
                   std::span<const std::int64_t> rankStarts, std::span<double> owners);

} // namespace tavro
