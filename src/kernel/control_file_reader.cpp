// Section search and positional value reading in a control-file copy. Values
// are read the way fscanf reads them (across blank lines, a number ends at the
// first character that cannot continue it), the rest of the line is kept as a
// free label. Words, keys and lines are bounded: overlong input is refused
// rather than split, since a split word or line could be taken for a key or a
// value of the next position.
#include "kernel/control_file_reader.h"

#include "kernel/checked_integer.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/system_reason.h"
#include "kernel/written_code.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace tavro {
namespace {

// Exit codes 17, 18 and 19 separate control-file, write and read failures. 17 equals
// kControlFileValueExitCode.
constexpr int kControlFileExitCode = 17;
constexpr int kWriteErrorExitCode = 18;
constexpr int kReadErrorExitCode = 19;

// The widest word the reader takes in one piece.
constexpr const char *kBoundedWordFormat = "%1200s";
// The "%1200s" width and MaxLineLength must agree. ReadBoundedWord sizes its buffer and its
// overlong test from MaxLineLength, while fscanf stops at the width in the format.
static_assert(ControlFileReader::MaxLineLength == 1200, "keep the scan width in step");

// EOF is excluded first, and the cast to unsigned char keeps negative char values out of isspace.
bool IsSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)) != 0; }

// Skips white space and line breaks the way a scanf directive does.
void SkipWhiteSpace(std::FILE *file) {
  int c = 0;
  // The first character that is not white space is pushed back, so the next read starts on it.
  while (IsSpace(c = std::getc(file))) {
  }
  if (c != EOF)
    std::ungetc(c, file);
}

struct BoundedWord {
  std::string text;
  bool overlong = false; // more than MaxLineLength characters; text holds the first part
};

// Reads one whitespace-separated word, at most MaxLineLength characters;
// empty at end of file.
BoundedWord ReadBoundedWord(std::FILE *file) {
  // One byte more than the scan width, for the terminating null that fscanf writes.
  std::vector<char> buffer(ControlFileReader::MaxLineLength + 1, '\0');
  BoundedWord word;
  // At end of file fscanf converts nothing and the word stays empty, which callers take as the
  // end.
  if (std::fscanf(file, kBoundedWordFormat, buffer.data()) != 1)
    return word;
  word.text = buffer.data();
  // A word is overlong only if it fills the whole width and a non-space character follows. For
  // example, 1200 characters followed by a newline are accepted, while a 1201-character word stops
  // the scan at 1200 with a letter next.
  if (word.text.size() == ControlFileReader::MaxLineLength) {
    const int next = std::getc(file);
    if (next != EOF) {
      std::ungetc(next, file);
      word.overlong = !IsSpace(next);
    }
  }
  return word;
}

// Reads an optional sign and then digits, and leaves the first other character in the stream. For
// example "3.5" gives "3" and leaves ".5". A missing number gives "", "+" or "-".
std::string ScanIntegerCharacters(std::FILE *file) {
  SkipWhiteSpace(file);
  std::string text;
  int c = std::getc(file);
  if (c == '+' || c == '-') {
    text += static_cast<char>(c);
    c = std::getc(file);
  }
  while (c != EOF && std::isdigit(static_cast<unsigned char>(c)) != 0) {
    // Far beyond any range; keep reading so the value is refused as a whole.
    if (text.size() <= ControlFileReader::MaxLineLength)
      text += static_cast<char>(c);
    c = std::getc(file);
  }
  if (c != EOF)
    std::ungetc(c, file);
  return text;
}

enum class NumberState { Ok, Missing, OutOfRange };

// from_chars does not take a leading '+', so it is stripped first. Out of range, such as
// "99999999999" for int, is reported apart from missing, and the end check refuses text that is
// not wholly digits.
template <class Integer> NumberState ParseInteger(const std::string &text, Integer &value) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+')
    digits.remove_prefix(1);
  if (digits.empty() || digits == "-")
    return NumberState::Missing;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range)
    return NumberState::OutOfRange;
  if (error != std::errc() || end != digits.data() + digits.size())
    return NumberState::Missing;
  return NumberState::Ok;
}

// The physical line around a number read from start to end, taken from the
// file itself (values may stand anywhere in their line); the file is left at
// end again. The number is text[numberBegin, numberEnd).
struct LineAround {
  std::string text;
  std::size_t numberBegin = 0;
  std::size_t numberEnd = 0;
};

// Seeks up to MaxLineLength bytes before start and reads forward; each newline before start clears
// the text, so the text begins at the number's line. For example, "x\n12ab" with start=2 and end=4
// gives text "12ab" and the number at [0, 2). The stream is put back at end afterwards.
LineAround ReadLineAround(std::FILE *file, long start, long end) {
  LineAround line;
  const long limit = static_cast<long>(ControlFileReader::MaxLineLength);
  const long from = std::max(0L, start - limit);
  if (start < 0 || end < start || std::fseek(file, from, SEEK_SET) != 0)
    return line;
  int c = 0;
  for (long p = from; p < end && (c = std::getc(file)) != EOF; ++p) {
    if (c == '\n' && p < start)
      line.text.clear();
    else
      line.text += static_cast<char>(c);
    if (p + 1 == start)
      line.numberBegin = line.text.size();
  }
  line.numberBegin = std::min(line.numberBegin, line.text.size());
  line.numberEnd = line.text.size();
  while ((c = std::getc(file)) != EOF && c != '\n' && c != '\r' &&
         line.text.size() <= ControlFileReader::MaxLineLength)
    line.text += static_cast<char>(c);
  std::fseek(file, end, SEEK_SET);
  return line;
}

// A number that goes on as no number does: "2B", "144O", "3,5"; after an
// integer also "3.5", of which "%d" takes the 3.
bool RunsOn(int next, bool integer) {
  if (integer)
    return CodeRunsOn(next);
  return next != EOF && (std::isalpha(static_cast<unsigned char>(next)) != 0 || next == ',');
}

} // namespace

std::string ScanIntegerText(std::FILE *file) { return ScanIntegerCharacters(file); }

// Missing and out-of-range input both give nullopt.
std::optional<int> ScanInt(std::FILE *file) {
  int value = 0;
  if (ParseInteger(ScanIntegerText(file), value) != NumberState::Ok)
    return std::nullopt;
  return value;
}

// %lf accepts "inf", "nan" and overflowing values; these are refused as non-finite.
std::optional<double> ScanDouble(std::FILE *file) {
  double value = 0.0;
  if (std::fscanf(file, "%lf", &value) != 1 || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// The newline is kept in the text. A line reports tooLong only after more than limit characters
// with no newline yet. atEnd is set only when nothing was read, so a last line without a newline
// is still returned.
WholeLine ReadWholeLine(std::FILE *file, std::size_t limit) {
  WholeLine line;
  int c = 0;
  while ((c = std::getc(file)) != EOF) {
    line.text += static_cast<char>(c);
    if (c == '\n')
      return line;
    if (line.text.size() > limit) {
      line.tooLong = true;
      return line;
    }
  }
  line.atEnd = line.text.empty();
  return line;
}

void SkipRestOfLine(std::FILE *file) {
  int c = 0;
  while ((c = std::getc(file)) != EOF && c != '\n') {
  }
}

ControlFileReader::ControlFileReader(DiagnosticsLog &log, std::string moduleName)
    : log_(log), moduleName_(std::move(moduleName)) {}

ControlFileReader::~ControlFileReader() { Close(); }

// Any open file is closed first, and section_ is cleared so warnings say "control file" until a
// key is found. A file that cannot be opened gives false, not a fatal error.
bool ControlFileReader::Open(const std::string &fileName) {
  Close();
  if (fileName.size() > MaxLineLength)
    ThrowFatal(log_, kControlFileExitCode,
               Concat("error in control file, control-file name longer than ", MaxLineLength,
                      " characters: ", fileName.substr(0, 80), "..."));
  fileName_ = fileName;
  section_.clear();
  file_ = std::fopen(fileName.c_str(), "r");
  return file_ != nullptr;
}

// file_ is nulled even when fclose fails, so a second Close returns true.
bool ControlFileReader::Close() {
  if (file_ == nullptr)
    return true;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed;
}

std::string ControlFileReader::ReadLineWithBreak(std::string_view where) {
  WholeLine line = ReadWholeLine(file_, MaxLineLength);
  if (line.tooLong)
    ThrowFatal(log_, kControlFileExitCode,
               Concat("error in control file ", fileName_, ", line longer than ", MaxLineLength,
                      " characters in ", where, ": ", line.text.substr(0, 80), "..."));
  return std::move(line.text);
}

// Only '\n' is removed; a '\r' before it stays in the line.
std::string ControlFileReader::ReadLine(std::string_view where) {
  std::string line = ReadLineWithBreak(where);
  if (!line.empty() && line.back() == '\n')
    line.pop_back();
  return line;
}

void ControlFileReader::ReadRestOfLine() {
  rest_ = ReadLineWithBreak(Concat("section of ", moduleName_));
}

// Rewinds each time, so sections are found in any order. After every word the rest of its line is
// consumed, so only the first word of a line is compared with the key. rest_ is saved around that
// read, so the label of the previous value survives the search. The search ends on a match, at end
// of file or on an empty word.
bool ControlFileReader::FindControlKey(std::string_view key, bool fatal) {
  if (key.size() > MaxLineLength)
    ThrowFatal(log_, kControlFileExitCode,
               Concat("error in control file, key longer than ", MaxLineLength,
                      " characters: ", key.substr(0, 80), "..."));
  if (file_ == nullptr) {
    if (fatal)
      ControlFileError(key, "(EOF)");
    return false;
  }
  std::rewind(file_);
  std::string word;
  bool lastReadOk = true;
  while (word != key && !std::feof(file_) && lastReadOk) {
    const BoundedWord next = ReadBoundedWord(file_);
    if (next.overlong)
      ThrowFatal(log_, kControlFileExitCode,
                 Concat("error in control file ", fileName_, ", word longer than ", MaxLineLength,
                        " characters while searching ", key, ": ", next.text.substr(0, 80), "..."));
    lastReadOk = !next.text.empty();
    word = next.text;
    if (lastReadOk) {
      // The line's first word alone counts as a key; the rest of it is dropped.
      const std::string kept = std::move(rest_);
      ReadRestOfLine();
      rest_ = kept;
    }
  }
  if (std::feof(file_) || word != key) {
    if (fatal)
      ControlFileError(key, "(EOF)");
    return false;
  }
  // section_ names the warnings of later values.
  section_ = key;
  return true;
}

// Returns the offset of the value's first character, which the runs-on warning and ReadCode's
// rewind use.
long ControlFileReader::SkipToValue() {
  SkipWhiteSpace(file_);
  return std::ftell(file_);
}

// Only warns; the value already read is kept. For example, "144O" logs that 144 runs into "O", and
// a comma adds the hint about decimal points.
void ControlFileReader::WarnIfNumberRunsOn(long start, bool integer) {
  const int next = std::getc(file_);
  if (next != EOF)
    std::ungetc(next, file_);
  if (!RunsOn(next, integer))
    return;
  const LineAround line = ReadLineAround(file_, start, std::ftell(file_));
  const std::string_view text = line.text;
  const std::string_view number = text.substr(line.numberBegin, line.numberEnd - line.numberBegin);
  std::string_view after = text.substr(line.numberEnd);
  after = after.substr(0, after.find_first_of(" \t\r\n\v\f"));
  log_.Entry(Concat("WARNING: ", section_.empty() ? std::string_view("control file") : section_,
                    ": in the line \"", text, "\" the number ", number, " runs straight into \"",
                    after, "\"; the value taken is ", number,
                    next == ',' ? " (decimals take a point)" : "", DiagnosticsLog::EndToken));
}

// Reads no rest of line, so several values on one line can follow each other. Failure gives
// nullopt instead of a fatal error.
std::optional<int> ControlFileReader::ScanInt() {
  if (file_ == nullptr)
    return std::nullopt;
  const long start = SkipToValue();
  int value = 0;
  if (ParseInteger(ScanIntegerText(file_), value) != NumberState::Ok)
    return std::nullopt;
  WarnIfNumberRunsOn(start, true);
  return value;
}

std::optional<double> ControlFileReader::ScanDouble() {
  if (file_ == nullptr)
    return std::nullopt;
  const long start = SkipToValue();
  const std::optional<double> value = tavro::ScanDouble(file_);
  if (value)
    WarnIfNumberRunsOn(start, false);
  return value;
}

// Logs the next word, which is what stands where the value was expected, then stops with a
// control-file error.
void ControlFileReader::ValueError(std::string_view label) {
  log_.Entry("--> In .\n  Next line in Tavro control file: [end-entry]");
  std::string offending;
  if (file_ != nullptr) {
    const BoundedWord word = ReadBoundedWord(file_);
    offending = word.overlong ? word.text.substr(0, 80) + "..." : word.text;
  }
  log_.Entry(offending + std::string(DiagnosticsLog::EndToken));
  ControlFileError(label, moduleName_);
}

// Reads the integer and then the rest of its line as the label in rest_.
template <class Integer> Integer ControlFileReader::ReadInteger(std::string_view label) {
  if (file_ == nullptr)
    ValueError(label);
  const long start = SkipToValue();
  const std::string text = ScanIntegerText(file_);
  Integer value = 0;
  const NumberState state = ParseInteger(text, value);
  // An out-of-range number has already been consumed, so ValueError would show the word after it.
  // Its own text, cut to 80 characters, is logged instead.
  if (state == NumberState::OutOfRange) {
    // The offending number has been consumed; report it in the word's place.
    log_.Entry("--> In .\n  Next line in Tavro control file: [end-entry]");
    log_.Entry(text.substr(0, 80) + " (out of range)" + std::string(DiagnosticsLog::EndToken));
    ControlFileError(label, moduleName_);
  }
  if (state != NumberState::Ok)
    ValueError(label);
  WarnIfNumberRunsOn(start, true);
  ReadRestOfLine();
  return value;
}

int ControlFileReader::ReadInt(std::string_view label) { return ReadInteger<int>(label); }

// Unlike ReadInt, digits followed by a character that CodeRunsOn accepts are fatal here. Otherwise
// the stream goes back to start and ReadInteger reads the code again, so the warning and the
// rest-of-line handling stay in one place.
int ControlFileReader::ReadCode(std::string_view label) {
  if (file_ == nullptr)
    ValueError(label);
  const long start = SkipToValue();
  const std::string text = ScanIntegerText(file_);
  int value = 0;
  const NumberState state = ParseInteger(text, value);
  const int next = std::getc(file_);
  if (next != EOF)
    std::ungetc(next, file_);
  if (state == NumberState::Ok && CodeRunsOn(next)) {
    const LineAround line = ReadLineAround(file_, start, std::ftell(file_));
    std::string_view written = std::string_view(line.text).substr(line.numberBegin);
    written = written.substr(0, written.find_first_of(" \t\r\n\v\f"));
    ThrowFatal(
        log_, kControlFileExitCode,
        Concat("error in control file, ", label, moduleName_, ": ", CodeNotInDigits(written)));
  }
  std::fseek(file_, start, SEEK_SET);
  return ReadInteger<int>(label);
}

long ControlFileReader::ReadLong(std::string_view label) { return ReadInteger<long>(label); }

// A failed %lf goes to ValueError, which logs the word found there instead.
double ControlFileReader::ReadDouble(std::string_view label) {
  double value = 0.0;
  if (file_ == nullptr)
    ValueError(label);
  const long start = SkipToValue();
  if (std::fscanf(file_, "%lf", &value) != 1)
    ValueError(label);
  if (!std::isfinite(value)) {
    // Overflowing or explicit inf/nan values would silently poison the run.
    log_.Entry("--> In .\n  Next line in Tavro control file: [end-entry]");
    log_.Entry(Concat(value, " (not a finite number)", DiagnosticsLog::EndToken));
    ControlFileError(label, moduleName_);
  }
  WarnIfNumberRunsOn(start, false);
  ReadRestOfLine();
  return value;
}

// Reads one word and drops the rest of its line. An empty word means end of file and is fatal.
std::string ControlFileReader::ReadWord(std::string_view label) {
  if (file_ == nullptr)
    ValueError(label);
  const BoundedWord word = ReadBoundedWord(file_);
  if (word.overlong)
    ThrowFatal(log_, kControlFileExitCode,
               Concat("error in control file, ", label, "; ", moduleName_, ": word longer than ",
                      MaxLineLength, " characters: ", word.text.substr(0, 80), "..."));
  if (word.text.empty())
    ValueError(label);
  ReadRestOfLine();
  return word.text;
}

// The integer may follow on the same line or, since ScanInt skips line breaks, on a later one.
// These failures go through ControlFileError, so no offending word is logged.
std::pair<std::string, int> ControlFileReader::ReadWordAndInt(std::string_view label) {
  if (file_ == nullptr)
    ControlFileError(label, moduleName_);
  const BoundedWord word = ReadBoundedWord(file_);
  if (word.overlong)
    ThrowFatal(log_, kControlFileExitCode,
               Concat("error in control file, ", label, "; ", moduleName_, ": word longer than ",
                      MaxLineLength, " characters: ", word.text.substr(0, 80), "..."));
  if (word.text.empty())
    ControlFileError(label, moduleName_);
  const std::optional<int> value = ScanInt();
  if (!value)
    ControlFileError(label, moduleName_);
  ReadRestOfLine();
  return {word.text, *value};
}

std::pair<int, int> ControlFileReader::ReadTwoInts(std::string_view label) {
  if (file_ == nullptr)
    ControlFileError(label, moduleName_);
  const std::optional<int> first = ScanInt();
  // The second integer is read only after the first succeeded.
  const std::optional<int> second = first ? ScanInt() : std::nullopt;
  if (!second)
    ControlFileError(label, moduleName_);
  ReadRestOfLine();
  return {*first, *second};
}

// Reads no rest of line, so consecutive words of one line can be taken one by one. Gives empty at
// end of file or with no file open.
std::string ControlFileReader::NextWord() {
  if (file_ == nullptr)
    return {};
  const BoundedWord word = ReadBoundedWord(file_);
  if (word.overlong)
    ThrowFatal(log_, kControlFileExitCode,
               Concat("error in control file ", fileName_, ", word longer than ", MaxLineLength,
                      " characters: ", word.text.substr(0, 80), "..."));
  return word.text;
}

// The negated test also refuses NaN, and 0 is refused as well.
void RequireAbove0(DiagnosticsLog &log, std::string_view key, double value,
                   std::string_view where) {
  if (!(value > 0.0))
    ThrowFatal(log, kControlFileExitCode,
               ControlFileValueRefusal(key, "must be above 0", value, where));
}

void ControlFileReader::ControlFileError(std::string_view what, std::string_view where) {
  ThrowFatal(log_, kControlFileExitCode,
             Concat("error in control file, ", what, "; ", where, "not found!"));
}

// Adds the system's reason for errorNumber to the message and exits with code 18.
void ControlFileReader::WriteError(std::string_view fileName, int code, int errorNumber) {
  ThrowFatal(log_, kWriteErrorExitCode,
             WithSystemReason(Concat("write error ", fileName, " ! (", code, ")"), errorNumber));
}

// Exits with code 19 and, unlike WriteError, adds no system reason.
void ControlFileReader::ReadError(std::string_view fileName, int code) {
  ThrowFatal(log_, kReadErrorExitCode, Concat("read error ", fileName, " ! (", code, ")"));
}

} // namespace tavro
