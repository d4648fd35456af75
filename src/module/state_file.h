// The state file (StorageContentFile) that carries module state from one run
// to the next: a text file of sections, each headed by its name in brackets,
// each line one or more values followed by a label in parentheses. One writer
// and one reader serve every module, so that all modules restart alike:
// - reals are written with round-trip digits, so that a run split through the
//   state file equals one long run; reals written with fewer digits ("%lf")
//   still read;
// - a section starts at its exact header line;
// - every number is checked: one that cannot be read, or that does not fit
//   the current run, is a mismatch (the owning module's FATAL entry, exit
//   code 71); after the values of a line the rest of it (the label) is skipped.
// Names are prefixed with "DefaultOutputDirectory" when written and with
// "InitialStateDirectory" when read. A file that cannot be opened or written
// ends the run through the owner's write error (exit code 18).
#pragma once

#include "kernel/model_date.h"
#include "kernel/zone_record.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavro {

class DiagnosticsLog;
class StatisticsRegistry;
class modelobject;

inline constexpr int kStateMismatchExitCode = 71;
// Relative difference up to which a stored parameter equals the current one.
inline constexpr double kStateValueTolerance = 1e-5;

// The text of a real that reads back to the same double (17 significant digits).
std::string RoundTripReal(double value);

// Whether a stored parameter agrees with the current run: a stored value other
// than 0 within the relative tolerance, a stored 0 only with a current 0.
bool StoredValueMatches(double stored, double current);

// What a state file holds where a number was read: the number, none when no
// number stands there whole, and the text as written (empty where the reader
// took no word, as for whole numbers, or at the end of the file).
// A handler that needs only the number takes it as std::optional<double>.
struct StoredValue {
  StoredValue() = default;
  StoredValue(std::nullopt_t) {}                              // NOLINT(google-explicit-constructor)
  StoredValue(double value) : number(value) {}                // NOLINT(google-explicit-constructor)
  StoredValue(std::optional<double> value) : number(value) {} // NOLINT(google-explicit-constructor)
  StoredValue(std::optional<double> value, std::string written)
      : number(value), text(std::move(written)) {}
  operator std::optional<double>() const { return number; } // NOLINT(google-explicit-constructor)
  std::optional<double> number;
  std::string text;
};

// A stored value as a message shows it: as written when its text is known
// (-9998.999 stays -9998.999), a word that is no number in quotes with why,
// and without either (the file ended) that no number could be read there.
std::string StoredValueText(const StoredValue &stored);

// A word of a state file as a stored value: the number it is as a whole (none
// when it is not one finite number: "1,5", "1.5x", "nan", "1e400") and the
// word as written. Values that stand inside a label are read through it too.
StoredValue StoredWord(std::string word);

// Logs "FATAL: <prefix>error in storage file content reading <description>:
// \nvalue in actual control is:   <current>\nbut value in storage file is:
// <stored>\nTavro throws..." and throws 71, the stored value as
// StoredValueText shows it. note, when given, follows on lines of its own:
// what the mismatch means for the user.
[[noreturn]] void ThrowStateMismatch(DiagnosticsLog &log, std::string_view prefix,
                                     std::string_view description, double current,
                                     const StoredValue &stored, std::string_view note = {});

class StateFileWriter {
public:
  // Opens the owner's output directory + fileName for appending (append) or
  // creates it anew.
  StateFileWriter(modelobject &owner, const std::string &fileName, bool append);
  ~StateFileWriter(); // closes a file that Close did not
  StateFileWriter(const StateFileWriter &) = delete;
  StateFileWriter &operator=(const StateFileWriter &) = delete;

  void Header(std::string_view section); // "<section>\n"
  void Integer(long long value);         // "%lld"
  void Real(double value);               // RoundTripReal
  void Text(std::string_view text);      // separators, labels and line breaks as given
  // Closes the file; a write or close that failed ends the run (18).
  void Close();
  const std::string &Path() const { return path_; }

private:
  modelobject &owner_;
  std::string path_;
  std::FILE *file_ = nullptr;
  bool failed_ = false;
};

// What a module does when a stored value does not fit: its FATAL entry and
// exit code 71 (it must not return). stored.number is empty when no number
// could be read.
using StateMismatch =
    std::function<void(std::string_view description, double current, const StoredValue &stored)>;

class StateFileReader {
public:
  // Opens the owner's initial-state directory + fileName for reading;
  // IsOpen() tells whether that worked.
  StateFileReader(const modelobject &owner, const std::string &fileName, StateMismatch mismatch);
  ~StateFileReader();
  StateFileReader(const StateFileReader &) = delete;
  StateFileReader &operator=(const StateFileReader &) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  const std::string &Path() const { return path_; }

  // Reads on to the line that is exactly header (trailing blanks and a
  // carriage return allowed) and stops after it; false at the end of the file.
  // A first line that is header behind a UTF-8 byte-order mark, which no run
  // writes, ends the run (71) naming the mark and how to drop it.
  bool FindSection(std::string_view header);
  // The next integer, which must equal expected.
  void ExpectInteger(int expected, std::string_view description);
  // The next real; current is the run's own value, named in a mismatch. The
  // number must stand whole, up to a blank, a line break, the end of the
  // file or the "(" of a label: one that runs into anything else ("1,5"
  // with a decimal comma, "2abc") is no value a run writes, and a mismatch
  // that names it as written, not the part before.
  double ReadReal(std::string_view description, double current);
  // The next real, an amount of water or matter: not below 0 and in the
  // usable range of stores and fluxes (below 2^67, about 1.4757e20: IsUsableWater), the
  // range a run keeps them in; any other is a mismatch like one that cannot
  // be read.
  double ReadUsableAmount(std::string_view description, double current);
  // The next word as written, and the number it is as a whole (none
  // otherwise, and none at the end of the file): ReadReal without the
  // mismatch.
  StoredValue ReadStored();
  // The fields of one record (a line of values before its label): up to
  // fields.size() numbers, each read as ReadReal reads one; the count of
  // those that stood there before the label or the end of the file. A word
  // that stands where a field would and is no number as a whole ("0,5",
  // "1e400") is a mismatch that names it as written: description(i) names
  // field i (0-based), the field's value before the reading its current one.
  int ReadFields(std::span<double> fields,
                 const std::function<std::string(std::size_t)> &description);
  // The next real, which must agree with current (StoredValueMatches).
  void CheckReal(double current, std::string_view description);
  // Whether the next word, after any blanks and line breaks, is word: if
  // so the reading stands after it, otherwise it stays where it was (a block
  // that older files lack is looked for this way).
  bool NextWordIs(std::string_view word);
  // Skips the rest of the current line (its label).
  void SkipLine();
  // The rest of the current line without its line break (a label that
  // carries a value of its own).
  std::string RestOfLine();

private:
  [[noreturn]] void Mismatch(std::string_view description, double current,
                             const StoredValue &stored) const;
  // The next word: blanks and line breaks skipped, then the characters up to
  // a blank, a line break, the end of the file or a "(", which stay unread.
  std::string NextWord();

  std::string path_;
  std::FILE *file_ = nullptr;
  StateMismatch mismatch_;
  DiagnosticsLog *log_ = nullptr;
};

// The five fields of a flow-time zone's line of the state file (n, sx,
// zonenwert, rel, RelCellSum, then the label) read into zone; component
// ("QD", "QI"), the runoff row (0 the water, 1.. the tracers), the subbasin
// and the zone name a field that is no number in the mismatch. The count of
// fields the line held: 5 when whole.
int ReadZoneFields(StateFileReader &file, ZoneRecord &zone, std::string_view component, int row,
                   int subbasin, int zoneNumber);

// The description of a linear storage's outflow in a mismatch, e.g.
// "QIi[0][1] (outflow of the interflow storage, never below 0 nor 2^67
// (about 1.4757e20) or more)".
std::string StorageOutflowLabel(std::string_view field, int row, int subbasin,
                                std::string_view storage);

// Every process writes a state file of its own, the configured name with "_"
// and its rank appended. The runoff in transit, the linear storages and the
// reservoirs live on process 0, so that file holds the state of the whole
// catchment whatever number of processes wrote it; the files of the other
// processes repeat only what every process computes for itself. Every process
// therefore reads its sections from the file of process 0, and a run can be
// continued under any number of processes.

// "<name>_<rank>": the file a process writes.
std::string PerProcessStateFileName(std::string_view name, int rank);
// The configured name of a process's file name: without its "_<rank>". A name
// without that ending is no per-process name and stays as it is.
std::string ConfiguredStateFileName(std::string_view perProcessName, int rank);
// The file a process reads its state sections from: the file of process 0
// beside its own ("<name>_0" for "<name>_<rank>"); a name without the rank's
// ending stays as it is.
std::string StateFileToRead(std::string_view perProcessName, int rank);

// Carried from one module's state to the next at the end of a run: the
// first section written creates the state file, the later ones append.
struct StateFileProgress {
  bool Started = false;
};

// Where a continued run reads the modules' state back from (ReadState of
// every module with a state): the run's state file as the soil water names
// it ("<name>_<rank>"; empty when the soil water is off) and the soil
// water's read switch, readgrids, which says how the modules' state was
// given (1: read from the state file; 0, 2, 4: none, or not from the file).
struct StateSource {
  std::string FileName;
  int ReadMode = 0;
  // The soil water is on and reads the state file (readgrids 1): the run
  // continues an earlier one.
  bool Continues = false;
  // The soil water's state file is read (readgrids 1 or 3).
  bool ReadsStateFile = false;
  // The soil water is on and reads state grids of an earlier run (readgrids
  // 1, 2 or 3): the run continues that run when it starts on the step after
  // the state's, which the state's date tells once the soil water is read.
  bool MayContinue = false;
};

// The date of the state: the last step of the run that wrote it and the
// length of that step, so that a continued run can tell whether it starts on
// the step that follows. Its own section, written after the soil water's, so
// that the sections' readers, which look for their own headers, pass it by,
// and an older file without it still reads.
inline constexpr std::string_view kStateDateSection = "[state_date]";
struct StateDate {
  ModelDate LastStep;
  long StepMinutes = 0;
  // The date of the step that continues the state.
  ModelDate NextStep() const { return HoursLater(LastStep, StepMinutes / 60); }
};
// "[state_date]", then "D M Y H MINUTES (day, month, year and hour of the
// last step, the step's length in minutes)" and an empty line.
void WriteStateDate(StateFileWriter &file, const StateDate &date);
// The date of a "[state_date]" line: five whole numbers (day, month, year,
// hour, minutes; what follows them is a label), the hour 0 to 24; an hour of
// 24 (data stamped at the end of their step) is read as 0 h of the next day.
// None when the line holds no such date.
std::optional<StateDate> ParseStateDateLine(std::string_view line);
// What a state file says of its date.
struct StateDateReading {
  std::optional<StateDate> Date; // none without the section, or with a line of no date
  // The section's line when it holds no date (without its line break), so
  // that the run can name it; none when the date was read or there is no
  // section (an older file).
  std::optional<std::string> UnreadLine;
};
// Reads on to the section and its line.
StateDateReading ReadStateDate(StateFileReader &file);
// Whether the owner's state file fileName (in its initial-state directory)
// is a regular file: not missing, and no pipe that an opening would wait on.
bool IsRegularStateFile(const modelobject &owner, const std::string &fileName);
// The date of the owner's state file fileName (in its initial-state
// directory) for a run that reads none of its sections: nothing when it is
// no regular file (missing, or a pipe that would wait for a writer) or
// cannot be opened.
StateDateReading ReadDateOfStateFile(const modelobject &owner, const std::string &fileName);

// Notes, for the run's check of its file names, the state file a module
// writes its section into at the end of the run (perProcessName, as the
// writer opens it) and, when it reads its state (read), the file it reads it
// from: the modules' sections share the file on purpose.
void NoteStateFile(const modelobject &owner, StatisticsRegistry *registry,
                   const std::string &perProcessName, bool read);

// The header of a section whose contents are not kept yet, as its own
// section: written alone, appended or creating the file.
void WriteStateSectionHeader(modelobject &owner, const std::string &fileName,
                             std::string_view section, bool append);

} // namespace tavro
