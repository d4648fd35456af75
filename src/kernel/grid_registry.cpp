// Lookups, registration and release of the grid registry's entries.
#include "kernel/grid_registry.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"

#include <cassert>
#include <span>

namespace tavro {
namespace {

// Only entries 1 to 999 can be registered or released; for example 999 passes, while 0 and 1000
// (EntryCount is 1001) fail.
bool IsUsableIndex(int index) { return index >= 1 && index <= GridRegistry::LastIndex; }

// Allocates an aggregate grid with its name buffer when the digit asks for
// one (of the held columns of each row alone when some are given);
// otherwise the grid and name of an earlier registration are dropped.
void PrepareAggregate(bool wanted, std::unique_ptr<Grid> &grid, std::string &name,
                      const std::string &fileName, long firstRow, long lastRow, long nCols,
                      long nRows, std::span<const HeldColumns> held, DiagnosticsLog &log) {
  // When the digit asks for nothing, the grid and name are dropped so that an aggregate left from
  // an earlier registration at the same index does not survive the re-registration.
  if (!wanted) {
    grid.reset();
    name.clear();
    return;
  }
  // An empty span chooses the whole-row constructor; otherwise the grid keeps only the listed
  // columns of each row.
  grid = held.empty() ? std::make_unique<Grid>(firstRow, lastRow, nCols, nRows, log)
                      : std::make_unique<Grid>(firstRow, lastRow, nCols, nRows, held, log);
  name = fileName;
}

} // namespace

// Each digit is cut out by modulo and division. For example, writecode 2318 gives OutputKind 8,
// PeriodAggregate 1, hundreds 3 (so both minimum and maximum are 1) and VegetationPeriod 2, while
// 12318 gives the same result. A hundreds digit of 0 or of 4 to 9 sets neither minimum nor
// maximum.
WritecodeDigits DecodeWritecode(int writecode) {
  WritecodeDigits digits;
  digits.OutputKind = writecode % 10;
  digits.PeriodAggregate = (writecode % 100) / 10;
  const int hundreds = (writecode % 1000) / 100;
  digits.WriteMinimum = (hundreds == 1 || hundreds == 3) ? 1 : 0;
  digits.WriteMaximum = (hundreds == 2 || hundreds == 3) ? 1 : 0;
  digits.VegetationPeriod = (writecode % 10000) / 1000;
  return digits;
}

// Every digit except OutputKind implies a period grid, so any one of them being nonzero is enough.
bool UsesStackLevelGrid(const WritecodeDigits &digits) {
  return digits.PeriodAggregate != 0 || digits.WriteMinimum != 0 || digits.WriteMaximum != 0 ||
         digits.VegetationPeriod != 0;
}

GridRegistry::GridRegistry() : entries_(EntryCount) {}

GridEntry &GridRegistry::operator[](int index) {
  assert(index >= 0 && index < EntryCount);
  return entries_[static_cast<std::size_t>(index)];
}

const GridEntry &GridRegistry::operator[](int index) const {
  assert(index >= 0 && index < EntryCount);
  return entries_[static_cast<std::size_t>(index)];
}

// Entry 1 is compared before the loop, with no free or data test. Entries 2 to 999 are skipped
// when free, or when they have neither grid nor stack and acceptWithoutData is false.
int GridRegistry::FindGrid(std::string_view identifier, bool acceptWithoutData) const {
  if (identifier.empty())
    return 0;
  if ((*this)[1].Identifier == identifier)
    return 1;
  for (int i = 2; i <= LastIndex; ++i) {
    const GridEntry &entry = (*this)[i];
    if (entry.IsFree() || (!acceptWithoutData && !entry.HasData()))
      continue;
    if (entry.Identifier == identifier)
      return i;
  }
  return 0;
}

// Free entries have empty identifiers and cannot match, because an empty identifier returns 0
// first. With duplicates, the lowest index wins.
int GridRegistry::Find(std::string_view identifier) const {
  if (identifier.empty())
    return 0;
  for (int i = 1; i <= LastIndex; ++i)
    if ((*this)[i].Identifier == identifier)
      return i;
  return 0;
}

// The scan starts at 1, so holes left by ReleaseGrid are reused before any higher entry.
int GridRegistry::FirstFreeIndex() const {
  for (int i = 1; i <= LastIndex; ++i)
    if ((*this)[i].IsFree())
      return i;
  return 0;
}

void GridRegistry::ThrowNotFound(DiagnosticsLog &log, const std::string &entry) const {
  ThrowFatal(log, NotFoundExitCode, entry);
}

// ThrowNotFound never returns, so reaching its call needs no return value.
int GridRegistry::GetGridIndex(std::string_view identifier, DiagnosticsLog &log,
                               std::string_view callerName) const {
  if (const int index = Find(identifier); index > 0)
    return index;
  ThrowNotFound(log,
                Concat("\n---------------- !!! ERROR !!!  --------------------------\n", identifier,
                       " not found in memory,\nThese data are needed within ", callerName,
                       " \nif they are interpolated data, please specify an interpolator for\n",
                       identifier,
                       " in the control file or read it in as a standardfile,\n"
                       "-----------------------------------------------------------\n"));
}

namespace {

// "a, b or c" / "a, b, c or d" as the alternatives are listed in messages.
template <std::size_t N> std::string Alternatives(const std::array<std::string_view, N> &names) {
  // The separators are chosen by position: {a, b, c} gives "a, b or c", and a single name is
  // returned alone.
  std::string list;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0)
      list += (i + 1 == N) ? " or " : ", ";
    list += names[i];
  }
  return list;
}

template <std::size_t N>
std::string NoneFoundEntry(const std::array<std::string_view, N> &names,
                           std::string_view callerName) {
  const std::string list = Alternatives(names);
  return Concat(
      "\n---------------- !!! ERROR !!!  ------------------------------------\n", "Wether ", list,
      " \nwhere found in memory,\n", "One of these data sets has to be present within ", callerName,
      " \n", "If the data are to be interpolated, please specify an interpolatior for\n", list,
      " in the control file,\n", "or read it as a standard grid \n", std::string(71, '-'), "\n");
}

} // namespace

int GridRegistry::GetGridIndexOf3(std::string_view a, std::string_view b, std::string_view c,
                                  DiagnosticsLog &log, std::string_view callerName) const {
  const std::array<std::string_view, 3> names{a, b, c};
  // The argument order sets the priority: the first name found is returned even if a later one is
  // also present.
  for (const auto name : names)
    if (const int index = Find(name); index > 0)
      return index;
  ThrowNotFound(log, NoneFoundEntry(names, callerName));
}

int GridRegistry::GetGridIndexOf4(std::string_view a, std::string_view b, std::string_view c,
                                  std::string_view d, DiagnosticsLog &log,
                                  std::string_view callerName) const {
  const std::array<std::string_view, 4> names{a, b, c, d};
  for (const auto name : names)
    if (const int index = Find(name); index > 0)
      return index;
  ThrowNotFound(log, NoneFoundEntry(names, callerName));
}

void GridRegistry::AddGrid(int index, const std::string &fileName, Grid *data, Stack *stack,
                           int levels, const std::string &identifier, int writecode, long firstRow,
                           long lastRow, long nCols, long nRows, DiagnosticsLog &log) {
  // Indexes of 1000 or more are reported as a full table. Zero and negative indexes fall through
  // to the range check below.
  if (index >= LastIndex + 1)
    ThrowFatal(log, RegistryExitCode, Concat("no free grid in memory,(max. ", LastIndex + 1, ")!"));
  if (!IsUsableIndex(index))
    ThrowFatal(log, RegistryExitCode,
               Concat("grid registry index ", index, " for ", identifier, " outside 1 to ",
                      LastIndex, "!"));
  // An entry without identifier is free, so a nameless grid could never be
  // found again and would be overwritten by the next registration.
  if (identifier.empty())
    ThrowFatal(log, RegistryExitCode,
               Concat("grid registered at index ", index, " without identifier (file name ",
                      fileName, ")"));
  // Only the first 80 characters of an overlong identifier or file name go into the message.
  if (identifier.size() > MaxIdentifierLength)
    ThrowFatal(log, RegistryExitCode,
               Concat("grid identifier longer than ", MaxIdentifierLength,
                      " characters: ", identifier.substr(0, 80), "..."));
  if (fileName.size() > MaxFileNameLength)
    ThrowFatal(log, RegistryExitCode,
               Concat("file name of grid ", identifier, " longer than ", MaxFileNameLength,
                      " characters: ", fileName.substr(0, 80), "..."));
  // DecodeWritecode assumes a non-negative value, since modulo of a negative writecode would give
  // negative digits.
  if (writecode < 0)
    ThrowFatal(log, RegistryExitCode,
               Concat("negative writecode ", writecode, " for grid ", identifier));

  GridEntry &entry = (*this)[index];
  // Replacing an empty file name with the identifier keeps FileName non-empty, which the aggregate
  // names below copy.
  entry.FileName = fileName.empty() ? identifier : fileName;
  // An output name of our own follows the file name; one given by the grid's
  // definition is kept.
  if (entry.outname.empty() || entry.OwnsOutname == 1) {
    entry.outname = entry.FileName;
    entry.OwnsOutname = 1;
  }
  entry.Identifier = identifier;
  entry.Data = data;
  entry.StackData = stack;
  entry.Levels = levels;
  entry.FirstRow = firstRow;
  entry.LastRow = lastRow;
  // The output state starts afresh on each registration; AggregateCount becomes 0 here, unlike the
  // preset of 1.
  entry.AggregateCount = 0.0;
  entry.MinMaxStarted = 0;
  entry.VegetationPeriodEnded = 0;
  entry.VegetationPeriodBegins = 0;
  entry.StampCount = 0;
  entry.StampDate = ModelDate{};

  // The decoded digits are copied into the entry before the aggregates are prepared, because each
  // PrepareAggregate call below tests one of these entry fields.
  const WritecodeDigits digits = DecodeWritecode(writecode);
  entry.OutputKind = digits.OutputKind;
  entry.PeriodAggregate = digits.PeriodAggregate;
  entry.WriteMinimum = digits.WriteMinimum;
  entry.WriteMaximum = digits.WriteMaximum;
  entry.VegetationPeriod = digits.VegetationPeriod;

  // Every period grid gets the entry's file name as its name and the columns set by
  // HoldPeriodGridsIn. This must follow the FileName assignment above.
  PrepareAggregate(entry.PeriodAggregate != 0, entry.Aggregate, entry.AggregateFileName,
                   entry.FileName, firstRow, lastRow, nCols, nRows, periodColumns_, log);
  PrepareAggregate(entry.WriteMinimum != 0, entry.Minimum, entry.MinimumFileName, entry.FileName,
                   firstRow, lastRow, nCols, nRows, periodColumns_, log);
  PrepareAggregate(entry.WriteMaximum != 0, entry.Maximum, entry.MaximumFileName, entry.FileName,
                   firstRow, lastRow, nCols, nRows, periodColumns_, log);
  PrepareAggregate(entry.VegetationPeriod != 0, entry.VegetationPeriodGrid,
                   entry.VegetationPeriodFileName, entry.FileName, firstRow, lastRow, nCols, nRows,
                   periodColumns_, log);
}

// Assigning a preset entry destroys the owned aggregate, minimum, maximum, vegetation-period and
// saved initial grids. The Data and StackData pointers are only cleared, and the grids they
// pointed to are left to their owners.
void GridRegistry::ReleaseGrid(int index) {
  if (!IsUsableIndex(index))
    return;
  (*this)[index] = GridEntry{};
}

} // namespace tavro
