// Grid lists of method 9: header, start search and the advance of the open list.
#include "meteo/grid_list_file.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/system_reason.h"
#include "meteo/station_file.h"
#include "meteo/text_lines.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace tavro {

// A negative count of additional columns is stored as 0, so the grid file name is always looked
// for at token index 4 or later; -2 becomes 0 and the name is read at index 4.
GridListFile::GridListFile(DiagnosticsLog &log, std::string variableName, std::string path,
                           int additionalColumns)
    : log_(log), variableName_(std::move(variableName)), path_(std::move(path)),
      additionalColumns_(additionalColumns < 0 ? 0 : additionalColumns) {}

GridListFile::~GridListFile() = default;

// The list's header is read by the station file reader, so a grid list keeps the layout of a
// station file. Its georeference is taken from the table's entry at index 1.
void GridListFile::ReadHeader(double nodataBound) {
  StationDataFile header(log_, variableName_, path_, additionalColumns_, nodataBound);
  header.ReadDescription();
  const StationTable &table = header.Table();
  if (table.Count < 1)
    ThrowFatal(log_, ReadExitCode,
               Concat("error reading grid list ", path_, ": line 2 holds no number after its ",
                      4 + additionalColumns_, " labels (the cell size of its GIF images)"));
  // The Altitude column of that entry holds the cell size of the list's GIF images, and the X and
  // Y columns hold the lower-left corner.
  cellSize_ = table.Altitude[1];
  xll_ = table.X[1];
  yll_ = table.Y[1];
}

// Skips blank lines and returns the first non-blank row's date and grid file name. It returns
// false only at end of file: a malformed row is fatal, never skipped. lineNumber counts every line
// read, including blank ones, so messages name the row's line in the file. With 1 additional
// column the name is token index 5.
bool GridListFile::ReadRow(std::FILE *file, long &lineNumber, ModelDate &date,
                           std::string &name) const {
  std::string line;
  while (ReadTextLine(file, line)) {
    ++lineNumber;
    // Only the date fields and the blank and ok flags of this parse are used here.
    const StationRowParse parse = ParseStationRow(line, additionalColumns_, 0, 0.0, nullptr);
    if (parse.isBlank)
      continue;
    const std::vector<std::string_view> tokens = TextTokens(line);
    const std::size_t at = 4 + static_cast<std::size_t>(additionalColumns_);
    // A row whose date parsed but which has too few tokens is reported as lacking the name;
    // otherwise the date is what is missing.
    if (!parse.ok || tokens.size() <= at)
      ThrowFatal(log_, ReadExitCode,
                 Concat("error reading grid list ", path_, ", line ", lineNumber,
                        parse.ok ? ": no grid file name after the date"
                                 : ": no date (year month day hour) could be read"));
    if (tokens[at].size() > MaxNameLength)
      ThrowFatal(log_, ReadExitCode,
                 Concat("error reading grid list ", path_, ", line ", lineNumber,
                        ": the grid file name is longer than ", MaxNameLength, " characters"));
    // ModelDate takes its fields in the order hour, day, month, year.
    date = ModelDate{parse.hour, parse.day, parse.month, ExpandStationYear(parse.year)};
    name = std::string(tokens[at]);
    return true;
  }
  return false;
}

// Opens the list afresh, skips the five header lines and reads rows until one carries the start
// date. It keeps the byte offset and line count before that row (used by Rewind) and after it
// (where NextEntry continues). The file is closed again before returning.
void GridListFile::FindStartDate(const ModelDate &start) {
  startDate_ = start;
  std::string entry = Concat("looking for starting date ", start.Day, ".", start.Month, ".",
                             start.Year, " for ", variableName_, " in ", path_);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "r"));
  if (!file) {
    const int reason = errno;
    ThrowFatal(log_, OpenExitCode, WithSystemReason("\nerror opening file " + path_, reason));
  }
  std::string line;
  long lineNumber = 0;
  for (int i = 0; i < 5; ++i) // title, three header lines, line 5
    if (ReadTextLine(file.get(), line))
      ++lineNumber;
  bool found = false;
  while (true) {
    // The offset is taken before ReadRow, which may skip blank lines first, so rereading from it
    // yields the same matching row.
    const long position = std::ftell(file.get());
    const long before = lineNumber;
    ModelDate date;
    std::string name;
    if (!ReadRow(file.get(), lineNumber, date, name))
      break;
    if (date == start) {
      date_ = date;
      gridName_ = name;
      startPosition_ = position;
      startLine_ = before;
      openPosition_ = std::ftell(file.get());
      openLine_ = lineNumber;
      found = true;
      break;
    }
    // A row on day 1 at hour 0, or at an hour past 23, adds one dot to the log entry.
    if ((date.Hour == 0 || date.Hour > 23) && date.Day == 1)
      entry += "."; // one dot per month passed over
  }
  // The entry is logged before the not-found check, so the search is in the log either way.
  log_.Entry(Concat(entry, DiagnosticsLog::EndToken));
  if (!found)
    ThrowFatal(log_, StartDateExitCode,
               Concat("\nfile ", path_, " dosnt contain date ", start.Day, ".", start.Month, ".",
                      start.Year, ", hour ", start.Hour, "(feof)!"));
  // The pointer is released before fclose so the holder does not close it a second time; a failing
  // close is fatal.
  if (std::fclose(file.release()) != 0)
    ThrowFatal(log_, CloseExitCode, "error closing " + path_);
}

// Does nothing when no file is open.
void GridListFile::Close() {
  if (!file_)
    return;
  // A later opening continues where this one stopped.
  openPosition_ = std::ftell(file_.get());
  openLine_ = line_;
  if (std::fclose(file_.release()) != 0)
    ThrowFatal(log_, CloseExitCode, "error closing " + path_);
}

// The end check looks at the entry already held, so the entry that reaches endDateCode is still
// returned and the call after it returns false. The file is reopened lazily at the saved offset,
// and its line count is restored with it. At end of file, date_ and gridName_ keep the last entry.
bool GridListFile::NextEntry(long endDateCode) {
  if (DateCode(date_) >= endDateCode) {
    Close();
    return false;
  }
  if (!file_) {
    file_.reset(std::fopen(path_.c_str(), "r"));
    if (!file_) {
      const int reason = errno;
      ThrowFatal(log_, OpenExitCode, WithSystemReason("\nerror opening file " + path_, reason));
    }
    if (std::fseek(file_.get(), openPosition_, SEEK_SET) != 0)
      ThrowFatal(
          log_, ReadExitCode,
          Concat("error reading grid list ", path_, ": cannot return to byte ", openPosition_));
    line_ = openLine_;
  }
  ModelDate date;
  std::string name;
  if (!ReadRow(file_.get(), line_, date, name)) {
    Close();
    return false;
  }
  date_ = date;
  gridName_ = name;
  return true;
}

// The open position goes back to before the start row, so the next NextEntry returns the start row
// again. date_ is reset to the start date so the end check passes.
void GridListFile::Rewind() {
  Close();
  openPosition_ = startPosition_;
  openLine_ = startLine_;
  date_ = startDate_;
}

} // namespace tavro
