// Buffered reservoir and abstraction tables.
#include "routing/element_table_writer.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "kernel/written_file.h"
#include "raster/files/grid_file_context.h"
#include "raster/parallel/interrupts_deferred.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace tavro {
namespace {
// The deleter closes the file on every early return. release() hands the open file to
// FinishWritingOrFail instead.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
} // namespace

// The width is four date slots plus the values. The capacity is raised to at least 1, so Append
// always has a slot: valuesPerRow 3 with capacity 0 gives a width of 7 and one row of 7 zeros.
ElementTableWriter::ElementTableWriter(std::string fileName, int valuesPerRow, long capacity)
    : fileName_(std::move(fileName)), width_(4 + valuesPerRow), capacity_(std::max(1L, capacity)),
      buffer_(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(width_), 0.0) {}

bool ElementTableWriter::Create(DiagnosticsLog &log, const std::string &header) const {
  // Mode "w" empties any table left from an earlier run.
  File file(OpenOutputFile(log, fileName_, "w"));
  if (!file)
    return false;
  std::fputs(header.c_str(), file.get());
  FinishWritingOrFail(log, file.release(), fileName_);
  return true;
}

void ElementTableWriter::Append(DiagnosticsLog &log, int year, int month, int day, int hour,
                                const double *values) {
  // A full block is written before the new row is stored, so the rows reach the file in date
  // order.
  if (rows_ >= capacity_)
    Flush(log);
  double *row = buffer_.data() + static_cast<std::size_t>(rows_) * static_cast<std::size_t>(width_);
  row[0] = year;
  row[1] = month;
  row[2] = day;
  row[3] = hour;
  std::copy(values, values + (width_ - 4), row + 4);
  ++rows_;
}

// `count` includes the four date values. The date is rounded to whole numbers in fields two wide,
// and the other values use %lg with six significant digits.
std::string FormatElementRow(const double *row, int count) {
  std::string line;
  char piece[64];
  std::snprintf(piece, sizeof piece, "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2],
                row[3]);
  line += piece;
  for (int i = 4; i < count; ++i) {
    std::snprintf(piece, sizeof piece, "\t%lg", row[i]);
    line += piece;
  }
  line += "\n";
  return line;
}

void ElementTableWriter::Flush(DiagnosticsLog &log) {
  if (rows_ == 0)
    return;
  // Interrupts stay deferred while the block goes to disk.
  const InterruptsDeferred deferred;
  log.Entry(Concat("flushing to disk: ", fileName_, " (", kElementTableBufferBytes, " buffersize)",
                   DiagnosticsLog::EndToken));
  // Mode "a" keeps the header and the rows from earlier flushes.
  File file(OpenOutputFile(log, fileName_, "a"));
  if (!file)
    ThrowFatal(log, kElementTableAppendExitCode,
               Concat("error opening reservoir file ", fileName_));
  for (long r = 0; r < rows_; ++r) {
    const std::string line = FormatElementRow(
        buffer_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_), width_);
    std::fputs(line.c_str(), file.get());
  }
  // The buffer is emptied before the file is finished.
  rows_ = 0;
  FinishWritingOrFail(log, file.release(), fileName_);
}

} // namespace tavro
