// Variable grids and the standard-grid statistics tables.
#include "setup/variable_grids.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "raster/files/grid_reader.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/strip_exchange.h"
#include "setup/defaultini.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace tavro {
namespace {

// Casts to unsigned char first, because std::isspace is undefined for negative char values other
// than EOF.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// These are the exit codes passed to ThrowFatal: one when the control file cannot be opened, one
// when it cannot be closed, and one when [variable_grids] holds a bad count.
constexpr int kOpenErrorExitCode = 28;
constexpr int kCloseErrorExitCode = 11;
constexpr int kControlFileExitCode = 17;

} // namespace

// Takes four words in order: file name, identifier, fill code and default value. It returns
// nullopt if the fourth word is empty, if a name or identifier is longer than the registry allows,
// or if either number fails to parse.
std::optional<VariableGridDefinition> ParseVariableGridLine(std::string_view line) {
  std::size_t pos = 0;
  VariableGridDefinition definition;
  const std::string_view fileName = NextWord(line, pos);
  const std::string_view identifier = NextWord(line, pos);
  // The fill code and default value are copied into std::string because strtol and strtod need a
  // null-terminated buffer, and a string_view into the line is not terminated.
  const std::string fillcode(NextWord(line, pos));
  const std::string defaultValue(NextWord(line, pos));
  if (defaultValue.empty() || fileName.size() > GridRegistry::MaxFileNameLength ||
      identifier.size() > GridRegistry::MaxIdentifierLength)
    return std::nullopt;
  // As "%d" and "%lf" read them: a number at the start of the item.
  char *end = nullptr;
  // strtol sets errno only on failure, so a stale ERANGE left by an earlier call would otherwise
  // reject a valid number.
  errno = 0;
  // The value is parsed as long and then range-checked before it is narrowed to int below. For
  // example, "3000000000" fits a 64-bit long but exceeds INT32_MAX, so the line is rejected.
  const long code = std::strtol(fillcode.c_str(), &end, 10);
  if (end == fillcode.c_str() || errno == ERANGE || code < INT32_MIN || code > INT32_MAX)
    return std::nullopt;
  errno = 0;
  const double value = std::strtod(defaultValue.c_str(), &end);
  // strtod accepts "inf" and "nan", so isfinite is what rejects them as default values.
  if (end == defaultValue.c_str() || errno == ERANGE || !std::isfinite(value))
    return std::nullopt;
  definition.FileName = fileName;
  definition.Identifier = identifier;
  definition.fillcode = static_cast<int>(code);
  definition.defaultValue = value;
  return definition;
}

// Skips lines that hold only whitespace. At end of file it returns an empty string, which
// ParseVariableGridLine rejects, so a missing definition becomes a control file error.
std::string ReadNonBlankLine(ControlFileReader &reader, std::string_view section) {
  for (;;) {
    std::string line = reader.ReadLine(section);
    for (const char ch : line)
      if (!IsBlank(ch))
        return line;
    // A line that ended without its line break was the last.
    if (std::feof(reader.Handle()) != 0)
      return {};
  }
}

// Reads the count, then for each grid one definition line followed by its write code and read
// flag, and registers one grid per definition. The control file must contain the definitions in
// this order. Returns the count read.
int defaultini::ReadVariableGrids() {
  if (!OpenControlFile())
    ThrowFatal(*Log, kOpenErrorExitCode, Concat("error opening ", ControlFileName));
  ControlFileReader &reader = ControlFile();
  reader.FindControlKey("[variable_grids]", true);
  const int count = reader.ReadInt(" number of variable grids ");
  // More grids than the registry holds cannot be set up; nothing is sized
  // from the count, the flags grow with the definitions read.
  if (count < 0)
    ThrowFatal(*Log, kControlFileExitCode,
               Concat("error in control file ", ControlFileName,
                      ", number of variable grids in [variable_grids] is ", count,
                      ": give 0 or the number of the variable grids that follow"));
  // Each grid takes a registry slot, so a count above LastIndex could never all be registered.
  if (count > GridRegistry::LastIndex)
    ThrowFatal(*Log, kControlFileExitCode,
               Concat("error in control file ", ControlFileName,
                      ", number of variable grids in [variable_grids] is ", count,
                      ", but the grid registry holds at most ", GridRegistry::LastIndex, " grids"));
  variableGridCount_ = count > 0 ? count : 0;
  // Starts empty and grows by one entry per definition, so after grid i is read, entries 1..i hold
  // the read flags.
  variableReadFlags_ = OneBasedArray<int>(0);
  if (count > 0) {
    // Checking for a free slot here fails before any definition line is consumed; 0 means no free
    // slot.
    firstVariableGrid_ = Registry->FirstFreeIndex();
    if (firstVariableGrid_ == 0)
      ThrowFatal(
          *Log, GridRegistry::RegistryExitCode,
          Concat("no free grid found in memory (an Position ", GridRegistry::LastIndex + 1, ")\n"));
    // Computed once, so every variable grid that is not read from a file covers the same held
    // rows, and AddGrid records those same rows.
    const StripRows held = HeldRows();
    for (int i = 1; i <= count; ++i) {
      const auto parsed = ParseVariableGridLine(ReadNonBlankLine(reader, "[variable_grids]"));
      if (!parsed)
        reader.ControlFileError(Concat("\nfile for vargrid ", i,
                                       " or the identifier or the fillcode or the defaultvalue "
                                       "(which is new in version 7.7) in "),
                                ModuleName);
      VariableGridDefinition definition = *parsed;
      definition.writecode = reader.ReadCode("Writegrid for a variable grid ");
      definition.readgrid = reader.ReadInt("Readgrid for a variable grid ");
      // The array is one-based, so resizing to i makes index i the newest valid entry.
      variableReadFlags_.Resize(static_cast<std::size_t>(i));
      variableReadFlags_[static_cast<std::size_t>(i)] = definition.readgrid;

      const int index = Registry->FirstFreeIndex();
      if (index == 0)
        ThrowFatal(*Log, GridRegistry::RegistryExitCode,
                   Concat("no free grid found in memory (an Position ", GridRegistry::LastIndex + 1,
                          ")\n"));
      // Each Grid lives behind a unique_ptr in ownedGrids_. Growing that vector moves the
      // pointers, not the Grids, so the address that AddGrid stores stays valid.
      auto owned = std::make_unique<Grid>();
      Grid &grid = *owned;
      ownedGrids_.push_back(std::move(owned));
      // Only a read flag of 1 reads the file using the fill code. Any other value builds the grid
      // from the held rows and the default value.
      if (definition.readgrid == 1) {
        const GridReadOptions options{
            definition.fillcode, true, true, 0.0, true, true, false, true};
        tavro::ReadGrid(FileContext(), definition.FileName, grid, options);
      } else {
        grid = Grid(held.first, held.last, NCols, NRows, *Log);
        grid.Fill(NoData);
        CreateGrid(grid, definition.defaultValue, true);
      }
      // The fill code, origin and default value are stored on the registry entry after
      // registration, so later code can look them up by index.
      AddGrid(index, definition.FileName, &grid, nullptr, 1, definition.Identifier,
              definition.writecode, held.first, held.last);
      (*Registry)[index].fillcode = definition.fillcode;
      (*Registry)[index].ReadFromFile = definition.readgrid == 1;
      (*Registry)[index].defaultValue = definition.defaultValue;
      // Listing the index in setupGrids_ gives it a statistics table and a strip cut. Listing it
      // in variableGrids_ makes IsRereadOrCoupled true, so it stays whole on rank 0.
      setupGrids_.push_back(index);
      variableGrids_.push_back(index);
    }
  }
  if (!CloseControlFile())
    ThrowFatal(*Log, kCloseErrorExitCode, Concat("error closing ", ControlFileName));
  return count;
}

// Requires that RankZones has already run. For each set-up grid with a statfile and data, this
// copies the zone table, builds its zonal statistic, writes the header and links the statistic
// from the registry entry.
void defaultini::CreateStandardGridStatistics() {
  for (const int index : setupGrids_) {
    GridEntry &entry = (*Registry)[index];
    if (entry.statfile.empty() || entry.Data == nullptr)
      continue;
    // A successful ranking leaves at least one zone.
    if (zones_.Count == 0)
      memory_error(81);
    GridStatistic table;
    table.registryIndex = index;
    // Count + 1 elements, so record 0 is included. Its rel carries total * cellSize * cellSize /
    // 1000000 from RankZoneGrid.
    table.zones.resize(static_cast<std::size_t>(zones_.Count) + 1);
    for (int k = 0; k <= zones_.Count; ++k) {
      const ZoneRecord &source = zones_.Records[static_cast<std::size_t>(k)];
      ZoneRecord &copy = table.zones[static_cast<std::size_t>(k)];
      // Only these three fields are copied; the other fields of each copy keep their defaults.
      copy.zonenwert = source.zonenwert;
      copy.rel = source.rel;
      copy.RelCellSum = source.RelCellSum;
    }
    int error = 0;
    // The span points at the vector's buffer. Moving the table into gridStatistics_ moves the
    // vector, and a moved vector keeps its buffer, so the span and the unique_ptr target both stay
    // valid.
    table.statistic = std::make_unique<zonalstatistic>(
        error, *Log, statisticsRegistry_, statisticsCapacity_, CellWeights, NRows, NCols,
        std::span<ZoneRecord>(table.zones), entry.statcode, 5, entry.statfile,
        settings_.DefaultOutputDirectory, std::span<const int>(), NoData);
    // A nonzero error from the constructor propagates as a thrown int.
    if (error != 0)
      throw error;
    table.statistic->WriteHeader(entry.Identifier, "(default)", statisticsRegistry_,
                                 statisticsCapacity_);
    entry.ZonalStatistic = table.statistic.get();
    gridStatistics_.push_back(std::move(table));
  }
}

// Linear search; returns nullptr for a grid that has no statfile table.
const zonalstatistic *defaultini::StandardGridStatistic(int registryIndex) const {
  for (const GridStatistic &table : gridStatistics_)
    if (table.registryIndex == registryIndex)
      return table.statistic.get();
  return nullptr;
}

void defaultini::ResetStandardGridStatistics() {
  for (GridStatistic &table : gridStatistics_)
    table.statistic->ResetStep();
}

// Registry entry 1 is the zone grid. For every table, only this rank's strip rows are scanned, and
// each zone cell's value is added with weight 1.0 under its zone rank.
void defaultini::AddStandardGridStatistics() {
  const Grid &zone = *(*Registry)[1].Data;
  const StripRows strip = decomposition_.strip;
  for (GridStatistic &table : gridStatistics_) {
    const Grid &values = *(*Registry)[table.registryIndex].Data;
    for (long r = strip.first; r <= strip.last; ++r) {
      const RowColumnRange range = rowRanges_[static_cast<std::size_t>(r)];
      // A row with no data cells has the range {0, 0}. That makes this loop run from 1 to 0, so it
      // does nothing.
      for (long c = std::max<long>(range.first, 1); c <= range.last; ++c) {
        // A cell of a row shared with a neighbour is added by its owner only.
        if (zone[r][c] == NoData || !OwnsCell(r, c))
          continue;
        // The zone value is truncated, so 4.0 gives code 4.
        const int code = static_cast<int>(zone[r][c]);
        // CodeIndex has entries 0..MaxCode only, so a larger code must not be looked up. A code
        // absent from the ranking maps to 0.
        if (code < 0 || code > zones_.MaxCode)
          continue;
        table.statistic->AddValue(r, c, zones_.CodeIndex[static_cast<std::size_t>(code)],
                                  values[r][c], 1.0);
      }
    }
  }
}

// Takes hour first, but EndOfStep receives year, month, day, hour.
void defaultini::EndStepStandardGridStatistics(long hour, long day, long month, long year) {
  for (GridStatistic &table : gridStatistics_)
    table.statistic->EndOfStep(year, month, day, hour, 1);
}

void defaultini::FlushStatistics() {
  for (GridStatistic &table : gridStatistics_)
    table.statistic->FlushBuffer();
}

} // namespace tavro
