// Abstraction elements: the element text, the rule section, the time series
// and the table.
#include "routing/abstraction.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "routing/routing_flow_arrays.h"

#include <algorithm>
#include <sstream>

namespace tavro {
namespace {

// Buffer size, in bytes, that a from_file abstraction hands to the series reader when it opens its
// input.
constexpr unsigned long kSeriesBufferBytes = 1000000;

// Keeps everything before the first ')'. Without one, find gives npos and the whole word stays:
// "al.txt)" gives "al.txt", and "al.txt" stays "al.txt".
std::string CutAtParenthesis(const std::string &word) { return word.substr(0, word.find(')')); }

// Years below 1000 count from 1900, so 95 gives 1995 and 105 gives 2005, while 2001 stays 2001.
// Series dates are compared with the run's dates only after this step.
int FullYear(int year) { return year < 1000 ? year + 1900 : year; }

// True for the reader states that leave no usable row. The start-date search stops on these, so a
// broken file ends in a fatal error rather than an endless loop.
bool Unreadable(const BufferedTableReader &reader) {
  const int state = reader.State();
  return state == BufferedTableReader::kParseError || state == BufferedTableReader::kNoRowFits ||
         state == BufferedTableReader::kNoFile;
}

// The word behind the next "=" from `from`, and the position behind it.
bool WordBehindEquals(const std::string &text, std::size_t &from, std::string &word) {
  // Reads the first whitespace-separated word after the '=' and moves `from` to just behind that
  // word. For "a = x y" from 0, the '=' is at 2, the word is "x" and `from` becomes 5, the blank
  // before "y".
  const std::size_t eq = text.find('=', from);
  // With no '=' left, false is returned and `from` is left unchanged.
  if (eq == std::string::npos)
    return false;
  std::istringstream in(text.substr(eq + 1));
  // Nothing but blanks after the '=' also counts as a failure.
  if (!(in >> word))
    return false;
  const auto consumed = in.tellg();
  // tellg gives -1 once the word ran to the end of the text, so `from` then jumps to the text's
  // end.
  from = consumed < 0 ? text.size() : eq + 1 + static_cast<std::size_t>(consumed);
  return true;
}

} // namespace

// Empty names and names starting with '/' or '~' are kept as they are. No separator is inserted:
// "out/" with "al.txt" gives "out/al.txt", but "out" gives "outal.txt".
std::string WithOutputDirectory(const std::string &directory, const std::string &name) {
  if (name.empty() || name[0] == '/' || name[0] == '~')
    return name;
  return directory + name;
}

// Must run before ReadParameters, because Fail dereferences log_ and the unit conversions there
// use area_ and dt_.
void AL_class::Setup(DiagnosticsLog &log, const std::vector<std::string> &tracerNames, double area,
                     double dt, std::string outputDirectory) {
  log_ = &log;
  tracerNames_ = tracerNames;
  area_ = area;
  dt_ = dt;
  outputDirectory_ = std::move(outputDirectory);
  // One slot per tracer plus slot 0 for the flow, all starting at 0.
  rate.assign(tracerNames_.size() + 1, 0.0);
}

// Declared [[noreturn]], so callers can treat the lines after a failed check as unreachable.
void AL_class::Fail(int exitCode, const std::string &text) const {
  ThrowFatal(*log_, exitCode, text);
}

// The mode word is the word behind the first '=' from `position`, cut at ')'. Each mode then reads
// its own further values from the text behind that word.
void AL_class::ReadParameters(const std::string &description, std::size_t position, int number_,
                              int startYear, int startMonth, int startDay, int startHour) {
  number = number_;
  std::size_t at = position;
  std::string word;
  // A missing '=' or word is reported as the empty mode "".
  if (!WordBehindEquals(description, at, word))
    Fail(kAbstractionModeExitCode,
         Concat("the modus \"\" is not supported for abstraction ", number));
  word = CutAtParenthesis(word);
  mode = AbstractionModeOf(word);
  // AbstractionModeOf gives 0 for a word it does not know.
  if (mode == 0)
    Fail(kAbstractionModeExitCode,
         Concat("the modus \"", word, "\" is not supported for abstraction ", number));
  // `at` points just behind the mode word. The min guards against starting past the text's end.
  std::istringstream rest(description.substr(std::min(at, description.size())));
  // The extern modes take their table name as the next word, so an extern share's four values come
  // after it.
  if (mode == kAbstractionExtern || mode == kAbstractionExternWithRule)
    rest >> outputFile;
  if (mode == kAbstractionFromFile) {
    // from_file searches "input_file" from behind the mode, then reads three '=' words one after
    // another: the series file, its column and the table file.
    const std::size_t key = description.find("input_file", at);
    std::string columnWord;
    at = key == std::string::npos ? description.size() : key;
    if (key == std::string::npos || !WordBehindEquals(description, at, inputFile) ||
        !WordBehindEquals(description, at, columnWord) ||
        !WordBehindEquals(description, at, outputFile))
      Fail(kAbstractionModeExitCode,
           Concat("abstraction ", number,
                  ": \"from_file\" needs \"input_file = <file>\", \"= <column>\" and \"= <table "
                  "file>\" behind its mode"));
    // atoi gives 0 for a column word that is not a number.
    column = std::atoi(columnWord.c_str());
  }
  // Both names lose anything from ')' on. This also happens in modes that left them empty.
  inputFile = CutAtParenthesis(inputFile);
  outputFile = CutAtParenthesis(outputFile);
  if (mode == kAbstractionIntern || mode == kAbstractionExtern) {
    std::string unit;
    // All four values must be read, or the run stops. The unit word decides the conversion below.
    if (!(rest >> share.threshold >> share.fraction >> share.maximum >> unit))
      Fail(kAbstractionModeExitCode,
           Concat("abstraction ", number,
                  ": the modes \"intern\" and \"extern\" need a threshold, a fraction, a maximum "
                  "and a unit behind the mode"));
    // Only the threshold and the maximum are converted; the fraction has no unit. For 1 m3/s on
    // 100 km2 with dt 60 min, 1*0.06*60/100 gives 0.036 mm per step.
    if (IsCubicMetresPerSecondUnit(CutAtParenthesis(unit))) {
      share.threshold = ToMillimetres(share.threshold, area_, dt_);
      share.maximum = ToMillimetres(share.maximum, area_, dt_);
    }
  }

  if (mode == kAbstractionFromFile) {
    reader_.Open(inputFile, 0, kSeriesBufferBytes, log_);
    if (reader_.State() == BufferedTableReader::kNoFile)
      Fail(kSeriesOpenExitCode, Concat("error opening ", inputFile, " for abstraction ", number));
    int found[4] = {0, 0, 0, 0};
    // Row -1 makes the first NextRow land on the file's first row.
    reader_.SetRow(-1);
    // The search leaves the reader on the start date's row, which is the first row
    // ComputeAbstraction reads.
    while (found[0] != startYear || found[1] != startMonth || found[2] != startDay ||
           found[3] != startHour) {
      reader_.NextRow();
      if (reader_.State() == BufferedTableReader::kPastEnd || Unreadable(reader_))
        Fail(kSeriesStartExitCode,
             Concat("starting date ", startDay, ".", startMonth, ".", startYear, ", ", startHour,
                    ". h in ", inputFile, " not found."));
      reader_.GetDate(found[0], found[1], found[2], found[3]);
      found[0] = FullYear(found[0]);
    }
  }

  // The table exists only for the modes AbstractionWritesTable accepts. BufferRow and FlushBuffer
  // check the same test, so no other mode touches table_.
  if (AbstractionWritesTable(mode)) {
    outputFile = WithOutputDirectory(outputDirectory_, outputFile);
    const int n = static_cast<int>(tracerNames_.size());
    std::string header = "YY\tMM\tDD\tHH\tm^3/s";
    for (const std::string &name : tracerNames_)
      header += "\t" + name;
    header += "\n";
    // The file starts with three lines: the header, "abstraction_<n>", and the header again.
    const std::string text = header + "abstraction_" + std::to_string(number) + "\n" + header;
    // A row holds four date doubles and n+1 values, (n+1)*8+32 bytes. With two tracers, 2097152/56
    // gives 37449 rows.
    table_ = ElementTableWriter(outputFile, n + 1, kElementTableBufferBytes / ((n + 1) * 8 + 32));
    if (!table_.Create(*log_, text))
      Fail(kElementTableCreateExitCode,
           Concat("error opening ", outputFile, " for abstraction ", number));
  }
}

// Values in mm per step scale inversely with the area. Moving from 100 to 50 km2 doubles 0.036 mm
// to 0.072 mm, which is the same volume. The fraction is not changed.
void AL_class::MoveToArea(double area) {
  const double ratio = area_ / area;
  share.threshold *= ratio;
  share.maximum *= ratio;
  area_ = area;
}

void AL_class::ReadRules(std::FILE *controlFile) {
  // Only the rule modes read a section; the others leave the control file untouched.
  if (mode != kAbstractionInternWithRule && mode != kAbstractionExternWithRule &&
      mode != kAbstractionFromReservoir)
    return;
  const std::string header = "[abstraction_rule_abstraction_" + std::to_string(number) + "]";
  const auto lines = ReadRuleSection(controlFile, header);
  if (!lines)
    Fail(kRuleSectionExitCode, Concat("section ", header, " not found in control file"));
  RuleParseResult parsed = ParseOperationRule(*lines);
  if (!parsed.fault.empty())
    Fail(kRuleSectionExitCode, Concat("section ", header, ": ", parsed.fault));
  // The rule is replaced only after a parse without fault.
  rule = std::move(parsed.rule);
}

void AL_class::SetTargetPoint(int flag, int flowIndex, double area) {
  targetFlag_ = flag;
  targetIndex_ = flowIndex;
  targetArea_ = area;
}

double AL_class::TargetCapped(double result, const RuleSeason &season,
                              const ComponentTable &routingInput) const {
  // A column without "TargetCap" holds -1: no cap was asked for, and the
  // abstraction is not cut to nothing by it.
  const double cap = rule.TargetCap[static_cast<std::size_t>(season.column)];
  // The result stays as it is when no target was set (flag -1), when the index lies outside the
  // flow table, or when no cap was asked for.
  if (targetFlag_ < 1 || targetIndex_ < 1 || targetIndex_ > routingInput.LastIndex() || cap < 0.0)
    return result;
  // The target's flow arrives in mm per step and is turned into m3/s with the target's own area,
  // so it can be compared with the cap.
  const double f = ToCubicMetresPerSecond(routingInput[0][targetIndex_], targetArea_, dt_);
  // Result and flow together may not pass the cap. Cap 5, flow 3, result 4 gives 2; with flow 6
  // the result is 0.
  if (cap < result + f)
    return std::max(cap - f, 0.0);
  return result;
}

double AL_class::EvaluateRules(double volume, const ComponentTable &routingInput, int year,
                               int month, int day, int hour) {
  // An initialisation pass (month below 1) or an empty rule takes nothing.
  if (month < 1 || rule.rowCount < 1)
    return 0.0;
  const RuleSeason season = SelectSeason(rule, RuleDayOfYear(month, day));
  if (!RuleWindowOpen(rule, season.column, RuleWeekday(year, month, day, hour), hour,
                      RuleOwner::Abstraction))
    return 0.0;
  // The result stays in m3/s, unlike RuleFor, because the reservoir kernel works in volumes.
  return TargetCapped(RuleValue(rule, season, volume, RuleOwner::Abstraction), season,
                      routingInput);
}

// Unlike EvaluateRules, this checks no time window, and the year and hour are not used.
double AL_class::RuleFor(double flow, const ComponentTable &routingInput, int, int month, int day,
                         int) {
  if (rule.rowCount < 1)
    return 0.0;
  const RuleSeason season = SelectSeason(rule, RuleDayOfYear(month, day));
  const double value = RuleValue(rule, season, flow, RuleOwner::Abstraction);
  // The cap acts in m3/s, so the conversion to mm per step comes after it.
  return ToMillimetres(TargetCapped(value, season, routingInput), area_, dt_);
}

double AL_class::ComputeAbstraction(const ComponentTable &routingInput, double &taken,
                                    double available, int year, int month, int day, int hour) {
  double x = 0.0;
  switch (mode) {
  case kAbstractionIntern:
  case kAbstractionExtern:
    // For intern and extern, the amount comes from ShareAmount, using the share values read above.
    x = ShareAmount(share, available, taken);
    break;
  case kAbstractionFromFile: {
    // seriesEnded_ is set when the previous step moved past the last row. The last row is still
    // used, and only the call after it fails.
    if (seriesEnded_)
      Fail(kSeriesEndExitCode, Concat("error reading from ", inputFile, " for abstraction ", number,
                                      "\nreached end of file!"));
    // An initialisation pass neither checks the date nor moves the reader, so the same row is read
    // again in the first real step.
    if (month >= 1) {
      int read[4] = {0, 0, 0, 0};
      reader_.GetDate(read[0], read[1], read[2], read[3]);
      read[0] = FullYear(read[0]);
      if (read[0] != year || read[1] != month || read[2] != day || read[3] != hour)
        Fail(kSeriesDateExitCode,
             Concat("error comparing dates in ", inputFile, ":\n     read: ", read[0], ".", read[1],
                    ".", read[2], ", ", read[3], ". h,\nshould be: ", year, ".", month, ".", day,
                    ", ", hour, ". h.\n"));
    }
    const double v = reader_.GetValue(column);
    // The value is converted to mm per step. A value of -9998 or less is passed on to
    // BoundedAmount as a flag.
    x = BoundedAmount(ToMillimetres(v, area_, dt_), v <= -9998.0, available, taken);
    if (month >= 1) {
      reader_.NextRow();
      seriesEnded_ = reader_.State() == BufferedTableReader::kPastEnd;
    }
    break;
  }
  case kAbstractionInternWithRule:
  case kAbstractionExternWithRule:
    // The available amount is passed to the rule as a flow in m3/s. The rule's answer comes back
    // in mm per step and is then bounded like the series.
    x = BoundedAmount(RuleFor(ToCubicMetresPerSecond(available, area_, dt_), routingInput, year,
                              month, day, hour),
                      false, available, taken);
    break;
  // Modes without a case take nothing, so taken stays as it was.
  default:
    x = 0.0;
  }
  // Several abstractions of one subbasin can share `taken`, so each one sees what the others
  // already took.
  taken += x;
  return x;
}

void AL_class::BufferRow(int year, int month, int day, int hour, const double *vector) {
  // `vector` must hold n+1 values: the flow, then one per tracer.
  if (AbstractionWritesTable(mode))
    table_.Append(*log_, year, month, day, hour, vector);
}

void AL_class::FlushBuffer(int flag) {
  // A flag below 1 keeps the rows buffered.
  if (flag >= 1 && AbstractionWritesTable(mode))
    table_.Flush(*log_);
}

} // namespace tavro
