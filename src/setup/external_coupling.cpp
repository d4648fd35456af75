// The set-up object's side of the external coupling: the "[ExternalCoupling]"
// section, the binding of its lists to internal grids and statistics, the
// reading (and renaming or deleting) of the partner's grids, and the
// accumulation and writing of the grids and statistics for the partner.
#include "setup/external_coupling.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/output_file_opening.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/interrupts_deferred.h"
#include "setup/defaultini.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>

namespace tavro {
namespace {

// Exit codes passed to ThrowFatal; each failure kind of the coupling below has its own code, so
// the code alone tells which step failed.
constexpr int kMalformedSectionExitCode = 10;
constexpr int kOpenErrorExitCode = 14;
constexpr int kReadFailureExitCode = 1001;
constexpr int kRenameFailureExitCode = 1002;
constexpr int kReadGridMissingExitCode = 1003;
constexpr int kWriteGridMissingExitCode = 1004;
constexpr int kStatisticMissingExitCode = 1005;
constexpr int kMoreThanOneProcessExitCode = 1009;
constexpr int kCreateErrorExitCode = 26;
constexpr int kWriteErrorExitCode = 18;
constexpr int kCloseErrorExitCode = 27;
// Statistic titles longer than this many characters are cut to this length in the header, with
// "..." added after them.
constexpr std::size_t kLongTitle = 100;

// Messages for CouplingSectionFailure, which adds the module name and a hint about a missing
// parameter or an early line break.
constexpr const char *kLetterFailure =
    "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ";
constexpr const char *kReadRowFailure =
    "error reading external (read) grid name/entity/fill code/rename code ";
constexpr const char *kWriteRowFailure =
    "error reading external (write) grid name/entity/Writecode";
constexpr const char *kStatisticRowFailure =
    "error reading external (write) Statfile name/entity/writecode";

// substr clamps at the end of a shorter text, so "Sum" against the prefix "SumTotal" compares
// "Sum" with "SumTotal" and returns false instead of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Every cell: the source added where the zone grid is valid, nodata elsewhere.
void AddValidCells(Grid &accumulation, const Grid &source, const Grid &zone, int nrows, int ncols,
                   double noData) {
  // Rows and columns are 1-based and cover the whole raster; the accumulation grid is indexed
  // without a HasRow check, while rows absent from the source or zone grid become empty rows that
  // force nodata.
  for (int r = 1; r <= nrows; ++r) {
    auto sum = accumulation[r];
    const ConstGridRow values = source.HasRow(r) ? source[r] : ConstGridRow{};
    const ConstGridRow zones = zone.HasRow(r) ? zone[r] : ConstGridRow{};
    for (int c = 1; c <= ncols; ++c) {
      if (zones == nullptr || zones[c] == noData || values == nullptr)
        sum[c] = noData;
      else
        sum[c] += values[c];
    }
  }
}

// Prepares an accumulation for the next period: 0 where the zone grid is valid, nodata where it is
// not or where the zone row is absent.
void ResetValidCells(Grid &accumulation, const Grid &zone, int nrows, int ncols, double noData) {
  for (int r = 1; r <= nrows; ++r) {
    auto sum = accumulation[r];
    const ConstGridRow zones = zone.HasRow(r) ? zone[r] : ConstGridRow{};
    for (int c = 1; c <= ncols; ++c)
      sum[c] = zones == nullptr || zones[c] == noData ? noData : 0.0;
  }
}

} // namespace

// --- Pure rules ----------------------------------------------------------------

CouplingWritecode ClassifyCouplingWritecode(std::string_view writecode) {
  // Sum and Mean must match exactly; any code starting with "SumTotal" (for example SumTotal_D or
  // SumTotal_MY) is SumTotal, and every other code, unknown ones included, is Plain.
  if (writecode == "Sum")
    return CouplingWritecode::Sum;
  if (writecode == "Mean")
    return CouplingWritecode::Mean;
  if (StartsWith(writecode, "SumTotal"))
    return CouplingWritecode::SumTotal;
  return CouplingWritecode::Plain;
}

// Extra file names for a SumTotal grid at the end of a period: the directory is kept and a prefix
// such as "SumTotal_EndOf_Month_" plus the zero-padded year and month goes in front of the base
// name. Several names come back when several periods end together.
std::vector<std::string> SumTotalEndOfPeriodNames(const std::string &fileName,
                                                  std::string_view writecode, long day, long month,
                                                  long year, bool dayEnded, bool monthEnded,
                                                  bool yearEnded) {
  // Both slash kinds count as separators; with none, the directory part is empty and the whole
  // name is the base.
  const std::size_t slash = fileName.find_last_of("/\\");
  const std::string directory = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  std::vector<std::string> names;
  char date[64];
  // The prefix "SumTotal_D" matches SumTotal_D, SumTotal_DM and SumTotal_DMY, so all three get an
  // end-of-day file.
  if (dayEnded && StartsWith(writecode, "SumTotal_D")) {
    std::snprintf(date, sizeof date, "%.04ld_%.02ld_%.02ld_", year, month, day);
    names.push_back(directory + "SumTotal_EndOf_Day_" + date + base);
  }
  // "SumTotal_M" covers SumTotal_M and SumTotal_MY, and "SumTotal_DM" covers SumTotal_DM and
  // SumTotal_DMY.
  if (monthEnded && (StartsWith(writecode, "SumTotal_M") || StartsWith(writecode, "SumTotal_DM"))) {
    std::snprintf(date, sizeof date, "%.04ld_%.02ld_", year, month);
    names.push_back(directory + "SumTotal_EndOf_Month_" + date + base);
  }
  // Year files are written only for these three exact codes, not for prefixes.
  if (yearEnded &&
      (writecode == "SumTotal_Y" || writecode == "SumTotal_MY" || writecode == "SumTotal_DMY")) {
    std::snprintf(date, sizeof date, "%.04ld_", year);
    names.push_back(directory + "SumTotal_EndOf_Year_" + date + base);
  }
  return names;
}

// One header line holds the title and the zone count. For example, a title of 120 characters keeps
// its first 100, followed by "...".
std::string CouplingStatisticsHeader(std::string_view title, int zoneCount) {
  std::ostringstream header;
  if (title.size() <= kLongTitle)
    header << title << "; " << zoneCount << " zones\n";
  else
    header << title.substr(0, kLongTitle) << "..."
           << "; " << zoneCount << " Gebiete\n";
  return header.str();
}

long ZoneColumnsOf(const StatisticsRegistryEntry &record) {
  // One value column is the areal mean, not a zone. For example, valueCount 5 with an areal mean
  // gives 4.
  const long count = static_cast<long>(record.valueCount) - (record.hasArealMean ? 1 : 0);
  // Slot 0 of the values is not a zone column, because loops over zones start at 1. The result is
  // capped by the slots present and is 0 when there are no columns. For example, 4 values give 3
  // slots, so min(4, 3) is 3.
  const long slots = record.columns ? static_cast<long>(record.columns->values.size()) - 1 : 0;
  return std::max(0L, std::min(count, slots));
}

bool TitleNamesEntity(std::string_view title, std::string_view entity) {
  // Spaces become underscores, so the entity "snow_depth" is found in the title "snow depth (mm)".
  // The test is a substring match, so any title containing the entity matches.
  std::string underscored(title);
  for (char &c : underscored)
    if (c == ' ')
      c = '_';
  return underscored.find(entity) != std::string::npos;
}

// --- Reading the section -------------------------------------------------------

void defaultini::CouplingSectionFailure(const char *text) {
  ThrowFatal(*Log, kMalformedSectionExitCode,
             Concat("-----------------error------------\n", text, ModuleName,
                    "\npossible reason: parameter missing or a linefeed \nbefore the end of the "
                    "parameter block"));
}

// A count of zero is allowed and reads no rows; a negative count goes to ControlFileError.
int defaultini::ReadCouplingCount(const char *label) {
  int count = 0;
  ReadControlValue(count, label);
  if (count < 0)
    ControlFileError(label, ModuleName);
  return count;
}

void defaultini::GetCouplingParameters() {
  // Reset first, so a missing section or mode 0 leaves the default settings with empty lists.
  coupling_ = ExternalCouplingSettings{};
  if (!OpenControlFile())
    ThrowFatal(*Log, kOpenErrorExitCode, Concat("error opening ", ControlFileName));
  if (!FindControlKey("[ExternalCoupling]", false))
    return;
  ReadControlValue(coupling_.Mode, "Coupling mode ");
  if (coupling_.Mode == 0)
    return;
  // The coupling is refused outright as soon as more than one process runs.
  if (MPIProcessCount > 1)
    ThrowFatal(*Log, kMoreThanOneProcessExitCode,
               "-----------------error------------\nexternal coupling does not work when running "
               "in MPI mode with more than 1 instance (i.e. you should use the non-MPI-version)");
  ReadControlValue(coupling_.SemaphoreFile, "name of the semaphore file ");
  ReadControlValue(coupling_.WaitInterval, "wait interval for scanning for external grids ");
  // The letter is the first character of its line, not its first word.
  std::FILE *file = ControlFile().Handle();
  // The letter is read directly from the file handle. When it is not already the line end, the
  // rest of its line is consumed, so the next ReadControlValue starts on the following line. An
  // empty line gives '\n', which is not among "IHDMY" and fails.
  const int letter = std::getc(file);
  if (letter != '\n' && letter != EOF)
    ReadWholeLine(file, ControlFileReader::MaxLineLength);
  if (letter == EOF ||
      std::string_view("IHDMY").find(static_cast<char>(letter)) == std::string_view::npos)
    CouplingSectionFailure(kLetterFailure);
  coupling_.IntervalLetter = static_cast<char>(letter);
  ReadControlValue(coupling_.ExternalTimeStep, "the external model's timestep in minutes ");

  // The three lists sit between the external time step and the own semaphore entries, so this
  // order of reads must match the section's order.
  ReadCouplingLists(file);
  ReadControlValue(coupling_.OwnSemaphoreFile,
                   "semaphore file name for informing the external model ");
  ReadControlValue(coupling_.OwnSemaphoreContent,
                   "semaphore Content for informing the external model ");
}

void defaultini::ReadCouplingLists(std::FILE *file) {
  ControlFileReader &reader = ControlFile();
  // The rows of a list are read word after word across line ends; the rest
  // of the last row's line is a free label.
  auto endOfList = [&](int count) {
    if (count > 0)
      ReadWholeLine(file, ControlFileReader::MaxLineLength);
  };
  const int reads = ReadCouplingCount("number external grids (to read)");
  for (int i = 0; i < reads; ++i) {
    ExternalReadGrid row;
    row.fileName = reader.NextWord();
    row.entity = reader.NextWord();
    // The fill code is scanned only when an entity word was read, and the rename code only when a
    // fill code was scanned. A missing rename code therefore stands for any of the missing parts,
    // and the error is raised before either value is used.
    const std::optional<int> fill = row.entity.empty() ? std::nullopt : reader.ScanInt();
    const std::optional<int> rename = fill ? reader.ScanInt() : std::nullopt;
    if (!rename)
      CouplingSectionFailure(kReadRowFailure);
    // fill always holds a value here, because rename is scanned only when fill was found.
    row.fillCode = *fill;
    row.renameCode = *rename;
    coupling_.ReadGrids.push_back(std::move(row));
  }
  // Called once after all rows, so the rest of the last row's line is taken as a free label.
  endOfList(reads);

  auto readTriple = [&](std::string &fileName, std::string &entity, std::string &writecode,
                        const char *failure) {
    fileName = reader.NextWord();
    entity = reader.NextWord();
    writecode = reader.NextWord();
    // An empty writecode means the row ended early. A code longer than kMaxCouplingWritecodeLength
    // is also rejected.
    if (writecode.empty() || writecode.size() > kMaxCouplingWritecodeLength)
      CouplingSectionFailure(failure);
  };
  const int writes = ReadCouplingCount("number external grids (to write)");
  for (int i = 0; i < writes; ++i) {
    ExternalWriteGrid row;
    readTriple(row.fileName, row.entity, row.writecode, kWriteRowFailure);
    // Only writecodes that Accumulates accepts get a whole-raster accumulation grid, started at
    // zero. Plain rows keep no accumulation.
    if (Accumulates(ClassifyCouplingWritecode(row.writecode))) {
      row.accumulation = std::make_unique<Grid>(1, NRows, NCols, NRows, *Log);
      row.accumulation->Fill(0.0);
    }
    coupling_.WriteGrids.push_back(std::move(row));
  }
  endOfList(writes);

  // The statistic rows get their accumulators later, in LinkExternalGrids, once their registry
  // entry is known.
  const int statistics = ReadCouplingCount("number external Stats (to write)");
  for (int i = 0; i < statistics; ++i) {
    ExternalStatistic row;
    readTriple(row.fileName, row.entity, row.writecode, kStatisticRowFailure);
    coupling_.Statistics.push_back(std::move(row));
  }
  endOfList(statistics);
}

// --- Binding ---------------------------------------------------------------------

void defaultini::LinkExternalGrids(StatisticsRegistry *statistics, int capacity) {
  // A read grid becomes the target that is filled, and a write grid becomes the source that is
  // copied out. An entity without a grid stops the run with that list's exit code.
  auto internalGrid = [&](const std::string &fileName, const std::string &entity,
                          const char *direction, const char *separator, int exitCode) {
    Grid *grid = Declare().ReadsIfPresent(entity);
    if (grid == nullptr)
      ThrowFatal(*Log, exitCode,
                 Concat("-----------------error------------\nerror looking for internal grid to ",
                        direction, " ", fileName, separator, " with internal name \"", entity,
                        "\"\npossible reason: internal name of the grid is wrong (case "
                        "sensitive!)"));
    return grid;
  };
  for (ExternalReadGrid &row : coupling_.ReadGrids)
    row.target = internalGrid(row.fileName, row.entity, "read from", ",", kReadGridMissingExitCode);
  for (ExternalWriteGrid &row : coupling_.WriteGrids)
    row.source = internalGrid(row.fileName, row.entity, "write to", "", kWriteGridMissingExitCode);

  for (ExternalStatistic &row : coupling_.Statistics) {
    const StatisticsRegistryEntry *found = nullptr;
    // With no statistics registry the limit is 0, so every statistic row fails. The search also
    // stops at the first free entry, so entries after a gap are never seen.
    const int limit = statistics == nullptr ? 0 : std::min(capacity, statistics->Capacity() + 1);
    for (int i = 0; i < limit && !(*statistics)[i].Free(); ++i)
      if (TitleNamesEntity((*statistics)[i].title, row.entity)) {
        found = &(*statistics)[i];
        break;
      }
    if (found == nullptr)
      ThrowFatal(*Log, kStatisticMissingExitCode,
                 Concat("-----------------error------------\nerror looking for zonal statistic "
                        "with internal name \"",
                        row.entity,
                        "\"\npossible reason: name of the statistic entity is wrong (case "
                        "sensitive!)"));
    // The first matching entry is used, even when later titles also contain the entity.
    row.record = *found;
    // One accumulator per value slot, so the indices 1..ZoneColumnsOf match the slots of the
    // values.
    row.accumulator.assign(row.record.columns->values.size(), 0.0);
  }
  // Runs after binding, once every path and entity of the lists has been checked.
  NoteCouplingFiles(statistics);
}

void defaultini::NoteCouplingFiles(StatisticsRegistry *statistics) const {
  // The partner writes what the run reads and deletes while it steps: no
  // output of the run may be one of those files.
  if (!IsCouplingActive())
    return;
  // Entries with an empty path, for example an unset semaphore name, are skipped.
  const auto note = [&](const std::string &path, const std::string &what, FileUse use,
                        bool gridFile = false) {
    if (!path.empty())
      NoteRunFile(statistics, {.Path = path,
                               .Description = what + " of the external coupling",
                               .Use = use,
                               .GridFile = gridFile});
  };
  note(coupling_.SemaphoreFile, "semaphore file", FileUse::RunInput);
  // Read grid files are noted under the input directory and write grid files under the output
  // directory. Statistic files and the semaphores are noted as written in the section.
  for (const ExternalReadGrid &row : coupling_.ReadGrids)
    note(PrefixedPath(InitialStateDirectory, row.fileName), "grid " + row.entity + " read",
         FileUse::RunInput);
  for (const ExternalWriteGrid &row : coupling_.WriteGrids)
    note(PrefixedPath(DefaultOutputDirectory, row.fileName), "grid " + row.entity + " written",
         FileUse::Output, true);
  for (const ExternalStatistic &row : coupling_.Statistics)
    note(row.fileName, "statistic " + row.entity + " written", FileUse::Output);
  note(coupling_.OwnSemaphoreFile, "own semaphore file", FileUse::Output);
}

// --- The exchange ----------------------------------------------------------------

bool defaultini::HasExternalGWTable() const {
  // Reports whether any read row fills the external groundwater table entity.
  for (const ExternalReadGrid &row : coupling_.ReadGrids)
    if (row.entity == catalogue::kExternalGroundwaterTable.Name)
      return true;
  return false;
}

int defaultini::ReadExternalGrids(long year, long month, long day, long hour) {
  for (ExternalReadGrid &row : coupling_.ReadGrids) {
    try {
      // An int exception passes through unchanged. Any other exception from ReadGrid becomes fatal
      // exit code 1001 with the file name.
      ReadGrid(row.fileName, *row.target, row.fillCode, false, false, 0.0, true, true, false, true);
    } catch (int) {
      throw;
    } catch (...) {
      ThrowFatal(*Log, kReadFailureExitCode, Concat("error reading external grid ", row.fileName));
    }
    // The file that was read: the name with the input directory in front.
    const std::string path = PrefixedPath(InitialStateDirectory, row.fileName);
    // Rename code 1 keeps the file under a stamped name and 0 deletes it. Any other code leaves
    // the file in place.
    if (row.renameCode == 1) {
      char stamp[128];
      // The processor time std::clock() is added to the stamp, so two renames in the same hour can
      // still get different names.
      std::snprintf(stamp, sizeof stamp, "_%.4ld_%.2ld_%.2ld_%.2ld_%ld", year, month, day, hour,
                    static_cast<long>(std::clock()));
      const std::string renamed = path + stamp;
      if (std::rename(path.c_str(), renamed.c_str()) != 0)
        ThrowFatal(*Log, kRenameFailureExitCode,
                   Concat("error renaming external grid ", path, " nach ", renamed));
    } else if (row.renameCode == 0) {
      if (std::remove(path.c_str()) != 0)
        ThrowFatal(*Log, kRenameFailureExitCode, Concat("error deleting external grid ", path));
    }
  }
  // The semaphore file is deleted only after every grid row was read and handled. If it cannot be
  // deleted, the run fails with code 1001.
  if (std::remove(coupling_.SemaphoreFile.c_str()) != 0)
    ThrowFatal(*Log, kReadFailureExitCode,
               Concat("error deleting semaphore file ", coupling_.SemaphoreFile));
  return 0;
}

// Called on steps without an exchange. Sum and Mean grids add the source here, but SumTotal grids
// add only at the exchange. Statistics add for every accumulating code.
void defaultini::AccumulateExternalOutput() {
  const Grid &zone = *(*Registry)[1].Data;
  for (ExternalWriteGrid &row : coupling_.WriteGrids) {
    const CouplingWritecode kind = ClassifyCouplingWritecode(row.writecode);
    if (kind == CouplingWritecode::Sum || kind == CouplingWritecode::Mean)
      AddValidCells(*row.accumulation, *row.source, zone, NRows, NCols, NoData);
  }
  for (ExternalStatistic &row : coupling_.Statistics) {
    if (!Accumulates(ClassifyCouplingWritecode(row.writecode)))
      continue;
    const std::vector<double> &latest = row.record.columns->values;
    for (long k = 1; k <= ZoneColumnsOf(row.record); ++k)
      row.accumulator[static_cast<std::size_t>(k)] += latest[static_cast<std::size_t>(k)];
  }
  ++coupling_.StepsSinceExchange;
}

void defaultini::WriteExternalOutput(long day, long month, long year, int dayEnded, int monthEnded,
                                     int yearEnded) {
  // The exchange step counts too. For example, three AccumulateExternalOutput calls followed by
  // this one give steps 4, and a Mean divides the sum of 4 steps by 4.
  const int steps = ++coupling_.StepsSinceExchange;
  const Grid &zone = *(*Registry)[1].Data;
  for (ExternalWriteGrid &row : coupling_.WriteGrids) {
    const CouplingWritecode kind = ClassifyCouplingWritecode(row.writecode);
    if (kind == CouplingWritecode::Plain) {
      WriteGrid(row.fileName, *row.source, WriteAsciiGrids, WriteDoubleGrids);
      continue;
    }
    Grid &sum = *row.accumulation;
    // The current step's values are added before writing, for Sum, Mean and SumTotal alike.
    AddValidCells(sum, *row.source, zone, NRows, NCols, NoData);
    // The Mean is taken in place over valid cells only; nodata cells keep nodata.
    if (kind == CouplingWritecode::Mean)
      for (int r = 1; r <= NRows; ++r)
        for (int c = 1; c <= NCols; ++c)
          if (sum[r][c] != NoData)
            sum[r][c] /= steps;
    WriteGrid(row.fileName, sum, WriteAsciiGrids, WriteDoubleGrids);
    if (kind == CouplingWritecode::SumTotal) {
      // Never reset: the total of all exchanges of the run.
      for (const std::string &name :
           SumTotalEndOfPeriodNames(row.fileName, row.writecode, day, month, year, dayEnded != 0,
                                    monthEnded != 0, yearEnded != 0))
        WriteGrid(name, sum, WriteAsciiGrids, WriteDoubleGrids);
    } else {
      // Sum and Mean restart from zero on valid cells for the next period.
      ResetValidCells(sum, zone, NRows, NCols, NoData);
    }
  }
  for (ExternalStatistic &row : coupling_.Statistics)
    WriteCouplingStatistic(row, steps);
  // Restarts the step count that AccumulateExternalOutput and this method increase.
  coupling_.StepsSinceExchange = 0;
}

// Plain writes the latest values. Other codes add the latest values to the accumulator and write
// the sum, or for Mean the sum divided by steps. The accumulator is then zeroed unless the code is
// SumTotal. Each line holds a zone code, a tab and the value.
void defaultini::WriteCouplingStatistic(ExternalStatistic &row, int steps) {
  const CouplingWritecode kind = ClassifyCouplingWritecode(row.writecode);
  std::ostringstream text;
  text << CouplingStatisticsHeader(row.record.title, zones_.Count);
  const std::vector<double> &latest = row.record.columns->values;
  const std::vector<std::uint64_t> &codes = row.record.columns->codes;
  // The text is built in full before the file is opened, so the file is open only for one write.
  for (long k = 1; k <= ZoneColumnsOf(row.record); ++k) {
    const auto slot = static_cast<std::size_t>(k);
    double &sum = row.accumulator[slot];
    text << codes[slot] << '\t';
    if (kind == CouplingWritecode::Plain) {
      text << latest[slot];
    } else {
      sum += latest[slot];
      text << (kind == CouplingWritecode::Mean ? sum / steps : sum);
      if (kind != CouplingWritecode::SumTotal)
        sum = 0.0;
    }
    text << '\n';
  }
  // The partner reads this file next: a failure must not leave it stale.
  const InterruptsDeferred deferred;
  // Mode "w" empties an existing file before writing.
  std::FILE *file = OpenOutputFile(*Log, row.fileName, "w");
  if (file == nullptr)
    ThrowFatal(*Log, kCreateErrorExitCode,
               Concat("error creating ", row.fileName, " for writing in text mode."));
  const std::string content = text.str();
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // The file is closed even after a failed write. A write error is reported before a close error.
  const bool closed = std::fclose(file) == 0;
  if (!written)
    ThrowFatal(*Log, kWriteErrorExitCode,
               Concat("write error ", row.fileName, " ! (", kWriteErrorExitCode, ")"));
  if (!closed)
    ThrowFatal(*Log, kCloseErrorExitCode, Concat("error closing ", row.fileName));
}

} // namespace tavro
