// Control-point file headers, buffer sizes and creation.
#include "soil/control_point_files.h"

#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "raster/parallel/interrupts_deferred.h"

#include <algorithm>
#include <cstdio>

namespace tavro {
namespace {

// Sized so that one record costs 32 bytes for its four 64-bit date fields plus 8 bytes per double
// value; ControlPointRecordCapacity divides this total by that cost.
constexpr std::size_t kBufferBytes = 2097152;

// "[%d]\t" for layers first..last.
std::string LayerColumns(int first, int last) {
  // Each heading ends in a tab, so (1, 3) gives "[1]\t[2]\t[3]\t"; with first above last the text
  // stays empty.
  std::string text;
  for (int i = first; i <= last; ++i)
    text += Concat("[", i, "]\t");
  return text;
}

// DateColumns("theta", 5, 7) gives "YY\tMM\tDD\tHH\ttheta[5][7]". No tab follows the closing
// bracket, so the next heading is joined directly to it.
std::string DateColumns(const char *name, int row, int column) {
  return Concat("YY\tMM\tDD\tHH\t", name, "[", row, "][", column, "]");
}

} // namespace

std::string ControlPointHeader(ControlPointFile file, int row, int column, int layers,
                               int landuseLayers) {
  switch (file) {
  case ControlPointFile::Hhyd:
    return DateColumns("hhyd", row, column) + LayerColumns(1, layers) + "\n";
  // Eighteen fixed headings, then six per land-use layer. ControlPointValueCount reserves 6·L + 19
  // values for this file, one more than these headings.
  case ControlPointFile::Otherdata: {
    std::string text =
        DateColumns("otherdata", row, column) +
        "QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN\tACT_"
        "POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE";
    for (int l = 1; l <= landuseLayers; ++l)
      text += Concat("\tLAI_", l, "\tVCF_", l, "\tRSC_", l, "\tRSI_", l, "\tROOT_", l, "\tZ0_", l);
    return text + "\n";
  }
  case ControlPointFile::Theta:
    return DateColumns("theta", row, column) + LayerColumns(1, layers) + "\n";
  case ControlPointFile::Qbottom:
    return DateColumns("q_bottom", row, column) + LayerColumns(1, layers) + "\n";
  // The layer headings start at 0 here because the values hold the evaporation from the first
  // layer in element 0, as the header text says.
  case ControlPointFile::EtrDetail:
    return DateColumns("etr", row, column) + "(etr[0] is evaporation from first layer)" +
           LayerColumns(0, layers) + "\n";
  case ControlPointFile::Interflow:
    return DateColumns("interflow_per_layer", row, column) + LayerColumns(1, layers) + "\n";
  case ControlPointFile::Temperature:
    return DateColumns("temper", row, column) + LayerColumns(1, layers) + "\n";
  }
  // Reached only for a value outside the listed enumerators, giving an empty header.
  return {};
}

std::string ControlPointOpenError(ControlPointFile file) {
  // Stays empty for a value outside the listed enumerators, so the message then names no file
  // kind.
  const char *what = "";
  switch (file) {
  case ControlPointFile::Hhyd:
    what = "hydraulic head (single point)";
    break;
  case ControlPointFile::Otherdata:
    what = "other detail data (single point)";
    break;
  case ControlPointFile::Theta:
    what = "soil theta (single point)";
    break;
  case ControlPointFile::Qbottom:
    what = "q_bottom (single point)";
    break;
  case ControlPointFile::EtrDetail:
    what = "transpiration/evaporation per layer (single point)";
    break;
  case ControlPointFile::Interflow:
    what = "interflow (single point)";
    break;
  case ControlPointFile::Temperature:
    what = "soil temperatures (single point details)";
    break;
  }
  return Concat("error opening file for ", what, " \n-> check disk space or user rights");
}

// A layer file carries layers + 1 values, e.g. 11 for 10 layers. Otherdata depends only on the
// land-use layers, e.g. 6·2 + 19 = 31 for two.
int ControlPointValueCount(ControlPointFile file, int layers, int landuseLayers) {
  return file == ControlPointFile::Otherdata ? 6 * landuseLayers + 19 : layers + 1;
}

std::size_t ControlPointRecordCapacity(int valueCount) {
  // Example: 11 values give 8·11 + 32 = 120 bytes and 2097152 / 120 = 17476 records. A negative
  // count costs 32 bytes, giving 65536 records. The floor of 1 keeps one record when a single
  // record outgrows the buffer.
  const std::size_t perRecord = 8 * static_cast<std::size_t>(valueCount < 0 ? 0 : valueCount) + 32;
  const std::size_t records = kBufferBytes / perRecord;
  return records < 1 ? 1 : records;
}

namespace {

// Creates (or truncates) the file with its header; false when that fails.
bool WriteHeaderFile(DiagnosticsLog &log, const std::string &fileName, const std::string &header) {
  // The guard lives until return, so the open, write and close all run while it exists.
  const InterruptsDeferred deferred;
  bool written = false;
  if (std::FILE *stream = OpenOutputFile(log, fileName, "w")) {
    written = std::fputs(header.c_str(), stream) >= 0;
    // fclose runs whenever the open succeeded, and the result is false if either the write or the
    // close failed.
    written = std::fclose(stream) == 0 && written;
  }
  return written;
}

ControlPointBuffer EmptyBuffer(ControlPointFile file, const std::string &fileName, int valueCount) {
  ControlPointBuffer buffer;
  buffer.File = file;
  buffer.FileName = fileName;
  buffer.ValueCount = valueCount;
  buffer.Capacity = ControlPointRecordCapacity(buffer.ValueCount);
  // Dates hold year, month, day and hour for each record; both arrays are sized to Capacity once
  // and zeroed here.
  buffer.Dates.assign(buffer.Capacity * 4, 0);
  buffer.Values.assign(buffer.Capacity * static_cast<std::size_t>(buffer.ValueCount), 0.0);
  return buffer;
}

} // namespace

ControlPointBuffer CreateControlPointFile(DiagnosticsLog &log, ControlPointFile file,
                                          const std::string &fileName, int row, int column,
                                          int layers, int landuseLayers) {
  // A failed header write is fatal, so every returned buffer belongs to a file that exists and
  // carries its header.
  if (!WriteHeaderFile(log, fileName, ControlPointHeader(file, row, column, layers, landuseLayers)))
    ThrowFatal(log, kControlPointExitCode, ControlPointOpenError(file));
  return EmptyBuffer(file, fileName, ControlPointValueCount(file, layers, landuseLayers));
}

std::string TracerControlPointHeader(const std::string &title, int row, int column, int layers) {
  return DateColumns(title.c_str(), row, column) + LayerColumns(1, layers) + "\n";
}

ControlPointBuffer CreateTracerControlPointFile(DiagnosticsLog &log, const std::string &fileName,
                                                const std::string &title, int row, int column,
                                                int layers) {
  // Tracer files share the exit path but use their own code and name the file in the message.
  if (!WriteHeaderFile(log, fileName, TracerControlPointHeader(title, row, column, layers)))
    ThrowFatal(log, kTracerControlPointExitCode,
               "error opening tracer concentration file " + fileName);
  // A layer file: values 1..layers are written.
  return EmptyBuffer(ControlPointFile::Theta, fileName, layers + 1);
}

void AppendControlPointRecord(ControlPointBuffer &b, std::int64_t year, std::int64_t month,
                              std::int64_t day, std::int64_t hour, const double *values,
                              std::size_t count) {
  // A full buffer drops the record without an error; Count stops at Capacity.
  if (b.Count >= b.Capacity)
    return;
  const std::int64_t stamp[4] = {year, month, day, hour};
  std::copy(stamp, stamp + 4, b.Dates.begin() + static_cast<std::ptrdiff_t>(4 * b.Count));
  const auto width = static_cast<std::size_t>(b.ValueCount);
  const auto first = b.Values.begin() + static_cast<std::ptrdiff_t>(width * b.Count);
  // The row is zeroed first, so a short input leaves trailing zeros. Values past ValueCount are
  // ignored: ValueCount 11 with count 8 copies 8 and leaves 3 zeros.
  std::fill(first, first + static_cast<std::ptrdiff_t>(width), 0.0);
  std::copy(values, values + std::min(width, count), first);
  ++b.Count;
}

} // namespace tavro
