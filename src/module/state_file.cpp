// The state file's writer and reader, on C stdio so that the bytes of the
// documented formats hold.
#include "module/state_file.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "kernel/string_helpers.h"
#include "module/modelobject.h"
#include "module/non_finite_water.h"
#include "module/output/special_output_parsing.h"
#include "raster/output/statistics_registry.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tavro {
namespace {

// Write-error codes: 1 the file did not open, 2 a write or the close failed.
constexpr int kOpenFailed = 1;
// Writes and reads the model's state file with C stdio. StateFileWriter opens a file in the output
// directory and appends headers, integers, round-trip reals and text, remembering whether any
// write failed; Close reports that failure through the owner's WriteError. StateFileReader opens a
// file in the initial-state directory and finds a section by comparing whole trimmed lines. It
// then reads blank-separated words as StoredValues and checks them against the current values;
// each refused value goes through Mismatch, which calls the handler and then throws. Name helpers
// map per-process file names, and the date section is written by WriteStateDate and read back by
// ParseStateDateLine.
constexpr int kWriteFailed = 2;

std::string WithDirectory(const std::string &directory, const std::string &fileName,
                          DiagnosticsLog &log) {
  std::string path = fileName;
  AddPathPrefix(directory, path, log);
  return path;
}

// The line without its trailing blanks, tabs, carriage return and line break.
std::string_view TrimmedEnd(std::string_view line) {
  const std::size_t end = line.find_last_not_of(" \t\r\n");
  // A line holding only blanks or line breaks trims to an empty view.
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

// What an editor puts before the text of a file it saves as "UTF-8 with BOM".
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

std::string RoundTripReal(double value) {
  std::array<char, 40> text{};
  // 17 significant digits are enough for any double to read back exactly, and 40 characters hold
  // the longest such form with sign and exponent.
  std::snprintf(text.data(), text.size(), "%.17g", value);
  return text.data();
}

bool StoredValueMatches(double stored, double current) {
  // The difference is taken relative to the stored value: stored 200 and current 199 give 0.005,
  // compared with kStateValueTolerance. A stored 0 cannot be divided by, so it matches only a
  // current value of exactly 0.
  if (stored != 0.0)
    return std::fabs((stored - current) / stored) <= kStateValueTolerance;
  return current == 0.0;
}

std::string StoredValueText(const StoredValue &stored) {
  // A number is shown as written in the file when its text is kept, so the message shows the
  // stored digits rather than a reformatted value.
  if (stored.number)
    return stored.text.empty() ? Concat(*stored.number) : stored.text;
  if (!stored.text.empty())
    return Concat("\"", stored.text,
                  "\", which is not one finite number (a state file writes its numbers with a "
                  "decimal point, each followed by a blank or a label)");
  return "(no number could be read there)";
}

void ThrowStateMismatch(DiagnosticsLog &log, std::string_view prefix, std::string_view description,
                        double current, const StoredValue &stored, std::string_view note) {
  // The note, when given, goes on its own line after the fixed text; an empty note adds no line
  // break.
  ThrowFatal(log, kStateMismatchExitCode,
             Concat(prefix, "error in storage file content reading ", description,
                    ":\nvalue in actual control is:   ", current,
                    "\nbut value in storage file is: ", StoredValueText(stored),
                    "\nTavro throws...", note.empty() ? "" : "\n", note));
}

std::string PerProcessStateFileName(std::string_view name, int rank) {
  // "state" with rank 3 becomes "state_3".
  return Concat(name, "_", rank);
}

std::string ConfiguredStateFileName(std::string_view perProcessName, int rank) {
  // Only a suffix with exactly this rank is removed: "state_3" with rank 3 gives "state", while
  // with rank 2 the name is kept whole.
  const std::string ending = Concat("_", rank);
  if (!perProcessName.ends_with(ending))
    return std::string(perProcessName);
  return std::string(perProcessName.substr(0, perProcessName.size() - ending.size()));
}

std::string StateFileToRead(std::string_view perProcessName, int rank) {
  // A name that carries this process's rank suffix is read from rank 0's file, so "state_3" with
  // rank 3 reads "state_0". Any other name is read as given.
  if (!perProcessName.ends_with(Concat("_", rank)))
    return std::string(perProcessName);
  return PerProcessStateFileName(ConfiguredStateFileName(perProcessName, rank), 0);
}

void NoteStateFile(const modelobject &owner, StatisticsRegistry *registry,
                   const std::string &perProcessName, bool read) {
  if (registry == nullptr || perProcessName.empty())
    return;
  registry->NoteRunFile({WithDirectory(owner.DefaultOutputDirectory, perProcessName, *owner.Log),
                         "state file", FileUse::StateOutput, kStateSections});
  // The read file is noted only when a state is read, under the initial-state directory rather
  // than the output one.
  if (read)
    registry->NoteRunFile(
        {WithDirectory(owner.InitialStateDirectory, StateFileToRead(perProcessName, owner.MPIRank),
                       *owner.Log),
         "state file read", FileUse::Input, kStateSections});
}

// --- Writer ---------------------------------------------------------------------

StateFileWriter::StateFileWriter(modelobject &owner, const std::string &fileName, bool append)
    : owner_(owner), path_(WithDirectory(owner.DefaultOutputDirectory, fileName, *owner.Log)) {
  // "a" keeps earlier sections and adds after them; "w" starts the file anew.
  file_ = OpenOutputFile(*owner.Log, path_, append ? "a" : "w");
  if (file_ == nullptr)
    owner_.WriteError(path_, kOpenFailed);
}

StateFileWriter::~StateFileWriter() {
  // The destructor reports nothing; only Close checks the result of the close.
  if (file_ != nullptr)
    std::fclose(file_);
}

void StateFileWriter::Header(std::string_view section) {
  Text(section);
  Text("\n");
}

void StateFileWriter::Integer(long long value) {
  // failed_ short-circuits: once a write has failed, no further output is attempted, and Close
  // reports the failure.
  failed_ = failed_ || std::fprintf(file_, "%lld", value) < 0;
}

void StateFileWriter::Real(double value) { Text(RoundTripReal(value)); }

void StateFileWriter::Text(std::string_view text) {
  // An empty text writes nothing and cannot set failed_.
  if (text.empty())
    return;
  failed_ = failed_ || std::fwrite(text.data(), 1, text.size(), file_) != text.size();
}

void StateFileWriter::Close() {
  // file_ is cleared before closing, so the destructor does not close it a second time.
  std::FILE *file = std::exchange(file_, nullptr);
  // fclose flushes buffered data, so a write failure may show only here.
  const bool closed = std::fclose(file) == 0;
  if (failed_ || !closed)
    owner_.WriteError(path_, kWriteFailed);
}

void WriteStateSectionHeader(modelobject &owner, const std::string &fileName,
                             std::string_view section, bool append) {
  // Each call opens the file, writes one header line and closes it again.
  StateFileWriter file(owner, fileName, append);
  file.Header(section);
  file.Close();
}

// --- Reader ---------------------------------------------------------------------

StateFileReader::StateFileReader(const modelobject &owner, const std::string &fileName,
                                 StateMismatch mismatch)
    : path_(WithDirectory(owner.InitialStateDirectory, fileName, *owner.Log)),
      mismatch_(std::move(mismatch)), log_(owner.Log) {
  // A failed open leaves file_ null; ReadDateOfStateFile tests IsOpen before reading.
  file_ = std::fopen(path_.c_str(), "r");
}

StateFileReader::~StateFileReader() {
  if (file_ != nullptr)
    std::fclose(file_);
}

bool StateFileReader::FindSection(std::string_view header) {
  // Lines of any length: a long line is compared whole, never in pieces.
  for (bool first = std::ftell(file_) == 0;; first = false) {
    // first is true only when the search starts at the beginning of the file, the one place a
    // byte-order mark can stand.
    const WholeLine line = ReadWholeLine(file_, std::string::npos - 1);
    // Without the header, the reader is left at the end of the file.
    if (line.atEnd)
      return false;
    // Trailing blanks and the line break are ignored, leading ones are not.
    if (TrimmedEnd(line.text) == header)
      return true;
    // An editor that saves the file as "UTF-8 with BOM" puts the mark before
    // the first section's header, which is then no header.
    if (first && line.text.starts_with(kByteOrderMark) &&
        TrimmedEnd(std::string_view(line.text).substr(kByteOrderMark.size())) == header)
      ThrowFatal(*log_, kStateMismatchExitCode,
                 Concat("the state file ", path_,
                        " begins with a UTF-8 byte-order mark (the bytes EF BB BF, which some "
                        "editors put before the text), so its first line is no section header ",
                        header,
                        ": save the file without the mark (as UTF-8 without BOM, or ASCII), or "
                        "drop it with sed -i '1s/^\\xEF\\xBB\\xBF//' ",
                        path_));
  }
}

void StateFileReader::ExpectInteger(int expected, std::string_view description) {
  const std::optional<int> read = ScanInt(file_);
  // A failed scan gives an empty StoredValue, shown as no readable number. Mismatch never returns,
  // so the comparison below sees only a read value.
  if (!read)
    Mismatch(description, expected, StoredValue());
  if (*read != expected)
    Mismatch(description, expected, static_cast<double>(*read));
}

std::string StateFileReader::NextWord() {
  // Longer than any number: shown cut, and no number.
  constexpr std::size_t kLongestShown = 80;
  int c = 0;
  // Leading whitespace, line breaks included, is skipped, so a word may come from the next line.
  while ((c = std::getc(file_)) != EOF && std::isspace(c) != 0) {
  }
  std::string word;
  // A "(" ends a word because labels in parentheses follow the numbers: "12.5(" yields "12.5".
  for (; c != EOF && std::isspace(c) == 0 && c != '('; c = std::getc(file_)) {
    // After 80 characters the word is cut and marked with "...", which ParseNumber refuses; the
    // last character read goes back, and the rest of the long word stays in the file.
    if (word.size() == kLongestShown) {
      word += "...";
      break;
    }
    word.push_back(static_cast<char>(c));
  }
  // What ends the word stays for the reading after it (a label, a line break).
  if (c != EOF)
    std::ungetc(c, file_);
  return word;
}

StoredValue StoredWord(std::string word) {
  // One finite number as a whole, as a token of the special output is read.
  const std::optional<double> number = ParseNumber(word);
  // The text is kept even for a number, so messages show the digits as stored.
  return {number, std::move(word)};
}

StoredValue StateFileReader::ReadStored() { return StoredWord(NextWord()); }

int StateFileReader::ReadFields(std::span<double> fields,
                                const std::function<std::string(std::size_t)> &description) {
  int count = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const StoredValue read = ReadStored();
    // No word: the label or the end of the file follows, the line holds fewer.
    if (read.text.empty())
      break;
    if (!read.number)
      Mismatch(description(i), fields[i], read);
    fields[i] = *read.number;
    ++count;
  }
  return count;
}

double StateFileReader::ReadReal(std::string_view description, double current) {
  const StoredValue read = ReadStored();
  // Any finite number is accepted without comparison; current appears only in the message.
  if (!read.number)
    Mismatch(description, current, read);
  return *read.number;
}

double StateFileReader::ReadUsableAmount(std::string_view description, double current) {
  const StoredValue read = ReadStored();
  // Negative amounts are refused, as are values IsUsableWater refuses.
  if (!read.number || *read.number < 0.0 || !IsUsableWater(*read.number))
    Mismatch(description, current, read);
  return *read.number;
}

int ReadZoneFields(StateFileReader &file, ZoneRecord &zone, std::string_view component, int row,
                   int subbasin, int zoneNumber) {
  static constexpr std::array<const char *, 5> kFields{"n", "sx", "zonenwert", "rel", "RelCellSum"};
  // The fields start as the zone's current values, so a line with fewer than five numbers leaves
  // the rest unchanged, and each message shows its field's current value.
  std::array<double, 5> fields{zone.n, zone.sx, zone.zonenwert, zone.rel, zone.RelCellSum};
  const int count = file.ReadFields(fields, [&](std::size_t i) {
    return Concat("zoneFZT_", component, "[", row, "][", subbasin, "][", zoneNumber, "].",
                  kFields[i], " (field ", i + 1, " of 5 of a zone for zonal statistics ", component,
                  ")");
  });
  // The zone is rebuilt from all five fields, read or not; the return value tells how many came
  // from the file.
  zone = ZoneRecord{fields[0], fields[1], fields[2], fields[3], fields[4]};
  return count;
}

std::string StorageOutflowLabel(std::string_view field, int row, int subbasin,
                                std::string_view storage) {
  return Concat(field, "[", row, "][", subbasin, "] (outflow of the ", storage,
                " storage, never below 0 nor ", ExactSum::LimitText, " or more)");
}

void StateFileReader::CheckReal(double current, std::string_view description) {
  const StoredValue stored = ReadStored();
  // Unlike ReadReal, this only checks the stored value against the current one within the relative
  // tolerance and returns nothing.
  if (!stored.number || !StoredValueMatches(*stored.number, current))
    Mismatch(description, current, stored);
}

bool StateFileReader::NextWordIs(std::string_view word) {
  // The start is remembered, so a miss leaves the file where it was.
  const long start = std::ftell(file_);
  int c = 0;
  while ((c = std::getc(file_)) != EOF && std::isspace(c) != 0) {
  }
  std::string read;
  // Reading stops one character past the word's length, enough to tell "end" from "ending", which
  // reads as "endi" and misses.
  while (c != EOF && std::isspace(c) == 0 && read.size() <= word.size()) {
    read.push_back(static_cast<char>(c));
    c = std::getc(file_);
  }
  // The word must end there: a longer word is another one.
  if (read == word && (c == EOF || std::isspace(c) != 0)) {
    // On a match the delimiter goes back, so the file stands right after the word.
    if (c != EOF)
      std::ungetc(c, file_);
    return true;
  }
  // ftell gives -1 when it fails; the file is then not rewound.
  if (start >= 0)
    std::fseek(file_, start, SEEK_SET);
  return false;
}

void StateFileReader::SkipLine() { SkipRestOfLine(file_); }

std::string StateFileReader::RestOfLine() {
  std::string rest;
  int c = 0;
  // The line break is consumed but not returned; a carriage return before it stays in the text,
  // which ReadStateDate trims.
  while ((c = std::getc(file_)) != EOF && c != '\n')
    rest.push_back(static_cast<char>(c));
  return rest;
}

void StateFileReader::Mismatch(std::string_view description, double current,
                               const StoredValue &stored) const {
  // Without a handler, as for the reader made by ReadDateOfStateFile, only the throw below ends
  // the read.
  if (mismatch_)
    mismatch_(description, current, stored);
  // A handler must not return; should one do so, the run still stops here.
  throw kStateMismatchExitCode;
}

void WriteStateDate(StateFileWriter &file, const StateDate &date) {
  const ModelDate &d = date.LastStep;
  file.Header(kStateDateSection);
  // Five numbers and then a label in parentheses; ParseStateDateLine reads the five numbers and
  // ignores the rest of the line.
  file.Text(Concat(d.Day, " ", d.Month, " ", d.Year, " ", d.Hour, " ", date.StepMinutes,
                   " (day, month, year and hour of the last step, the step's length in "
                   "minutes)\n\n"));
}

std::optional<StateDate> ParseStateDateLine(std::string_view line) {
  const std::string text(line);
  const char *at = text.c_str();
  std::array<long, 5> parts{};
  for (long &part : parts) {
    char *end = nullptr;
    const double value = std::strtod(at, &end);
    // strtod skips the blanks before each number. Each part must be a whole number of at most 1e9
    // in magnitude, which keeps the cast to long defined: "5.0" is taken as 5, "5.5" refuses the
    // line.
    if (end == at || !std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1e9)
      return std::nullopt;
    part = static_cast<long>(value);
    at = end;
  }
  const long day = parts[0];
  const long month = parts[1];
  const long year = parts[2];
  const long hour = parts[3];
  // Hour 24 is allowed here and converted below; the step minutes must not be negative.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || parts[4] < 0)
    return std::nullopt;
  // Data stamped at the end of their step end a day at hour 24: the 0 h of
  // the next, where the following step is counted from.
  const ModelDate last =
      hour == 24 ? HoursLater({0, day, month, year}, 24) : ModelDate{hour, day, month, year};
  return StateDate{last, parts[4]};
}

StateDateReading ReadStateDate(StateFileReader &file) {
  if (!file.FindSection(kStateDateSection))
    return {};
  // FindSection has consumed the header line, so this reads the line after it.
  const std::string line(TrimmedEnd(file.RestOfLine()));
  const std::optional<StateDate> date = ParseStateDateLine(line);
  if (!date)
    return {std::nullopt, line};
  return {date, std::nullopt};
}

bool IsRegularStateFile(const modelobject &owner, const std::string &fileName) {
  std::error_code error;
  // The error_code overload gives false for a missing file or a failed query instead of throwing.
  return std::filesystem::is_regular_file(
      WithDirectory(owner.InitialStateDirectory, fileName, *owner.Log), error);
}

StateDateReading ReadDateOfStateFile(const modelobject &owner, const std::string &fileName) {
  if (!IsRegularStateFile(owner, fileName))
    return {};
  // No handler is needed: reading the date compares no values, so Mismatch is never reached.
  StateFileReader file(owner, fileName, nullptr);
  return file.IsOpen() ? ReadStateDate(file) : StateDateReading{};
}

} // namespace tavro
