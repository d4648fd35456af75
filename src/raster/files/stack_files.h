// Reading and writing of stack files (a column of levels in every cell), as
// ASCII on rank 0 or binary (double or float) through MPI-IO by every process
// for its own cells. The bodies of modelobject::ReadStack and WriteStack.
#pragma once

#include "raster/files/grid_file_context.h"
#include "raster/files/grid_format.h"

#include <cstdio>
#include <memory>
#include <string>

namespace tavro {

class Grid;
class Stack;

struct StackReadResult {
  int levels = 0; // the cells hold levels 0..levels
  GridFileHeader header;
  GridFileFormat format = GridFileFormat::Ascii; // as every process learnt it from rank 0
  // ASCII: the most significant digits a value is written with; 17 or more
  // hold every double whole. 0 for binary files.
  int mostDigits = 0;
};

// Reads fileName (input directory in front) into a new stack. Collective.
// With keepWholeOnRoot rank 0 reads and keeps rows 1..nrows and scatters;
// without it binary files are read by every process for its strip through
// MPI-IO (read-only). Failures are fatal on every process (21, 22, 23, 24).
StackReadResult ReadStack(const GridFileContext &context, const std::string &fileName, Stack &stack,
                          bool keepWholeOnRoot);

// Writes stack (cells with levels 0..levels) to fileName (output directory in
// front). ASCII: rank 0 alone writes the stack it holds (callers gather
// first); the other processes return. Binary: collective, every process
// writes its own cells (context.mpiRegions) and the cells without owner that
// follow them (stack_write_cells.h), the latter as nodata in every level;
// each process finds its cells in its own strip (owned_span_layout.h), and
// rank 0 works them out for all only where the processes' cells interleave.
// Failures are fatal: 26 creating, 18 writing, 27 closing.
void WriteStack(const GridFileContext &context, const std::string &fileName, const Stack &stack,
                int levels, bool writeAscii, bool writeDouble);

// Fatal on the calling process when WriteStack cannot write levels 0..levels
// of stack to fileName: 26 for a name that is too long, 18 for a stack
// without the raster's columns or those levels.
void CheckStackWriteArguments(const GridFileContext &context, const std::string &fileName,
                              const Stack &stack, int levels);

// An ASCII stack file written a band of rows at a time, from the top, with
// the bytes WriteStack gives for a stack holding the rows: the constructor
// creates the file and writes the header (fatal 26), Append writes rows in
// file order (fatal 18), Finish closes the file (fatal 27).
class AsciiStackFileRows {
public:
  AsciiStackFileRows(const GridFileContext &context, const std::string &fileName, int levels);
  ~AsciiStackFileRows();
  AsciiStackFileRows(const AsciiStackFileRows &) = delete;
  AsciiStackFileRows &operator=(const AsciiStackFileRows &) = delete;

  // Levels 0..levels of rows first..last; rows the stack does not hold are
  // written as nodata.
  void Append(const Stack &stack, long first, long last);
  void Finish();

private:
  struct FileCloser {
    void operator()(std::FILE *file) const;
  };
  const GridFileContext &context_;
  std::string path_;
  int levels_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

} // namespace tavro
