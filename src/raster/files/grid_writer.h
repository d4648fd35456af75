// Writing of one grid to one file, as ASCII or as binary float or double with
// the statistics of the written cells in the header. The bodies of
// modelobject::WriteGrid and modelobject::WriteStripGrid. Writes on the
// calling process alone; callers holding distributed data gather first.
#pragma once

#include "raster/files/grid_file_context.h"
#include "raster/files/grid_format.h"

#include "kernel/grid_statistics.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tavro {

class Grid;

// Writes grid (rows 1..nrows, absent rows written as nodata) to fileName with
// the output directory in front. Returns the header written (for binary files
// with the statistics of values 7 to 12). Failures are fatal: 26 creating,
// 18 writing, 27 closing.
GridFileHeader WriteGrid(const GridFileContext &context, const std::string &fileName,
                         const Grid &grid, bool writeAscii, bool writeDouble);

// The same after setting every cell outside the row's column range
// (context.rowRange) to nodata in grid itself.
GridFileHeader WriteStripGrid(const GridFileContext &context, const std::string &fileName,
                              Grid &grid, bool writeAscii, bool writeDouble);

// Sets every cell of grid's rows outside the row's column range
// (context.rowRange) to nodata, as WriteStripGrid does before writing.
void MaskToRanges(const GridFileContext &context, Grid &grid);

// One grid file written a band of rows at a time, from the top, so that the
// caller never needs the whole raster at once: the constructor creates the
// file and writes the header (fatal 26), Append writes rows in file order
// (fatal 18), Finish writes a binary file's header statistics and closes it
// (fatal 27). The bytes are those of WriteGrid for a grid holding the rows.
class GridFileRows {
public:
  GridFileRows(const GridFileContext &context, const std::string &fileName, bool writeAscii,
               bool writeDouble);
  ~GridFileRows();
  GridFileRows(const GridFileRows &) = delete;
  GridFileRows &operator=(const GridFileRows &) = delete;

  // Rows first..last, following those written before; rows the grid does
  // not hold are written as nodata.
  void Append(const Grid &grid, long first, long last);
  // The header written (for binary files with the statistics of values 7 to 12).
  GridFileHeader Finish();

private:
  struct FileCloser {
    void operator()(std::FILE *file) const;
  };
  template <class Bytes> void WriteBytes(const Bytes &bytes);
  void AppendAscii(const Grid &grid, long first, long last);
  template <class Value> void AppendBinary(const Grid &grid, long first, long last);

  const GridFileContext &context_;
  std::string path_;
  bool ascii_;
  bool doubles_;
  GridFileHeader header_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  GridStatistics local_;
  GridStatistics *statistics_ = nullptr;
};

} // namespace tavro
