// Due moments and file names of the grid output.
#include "raster/output/grid_output_names.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

// A name split after its last '/': the directory part (with the '/') and the file part.
struct PathParts {
  std::string directory;
  std::string file;
};

// A name without '/' has an empty directory part; "out/a.b.asc" splits into "out/" and "a.b.asc".
PathParts SplitPath(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos)
    return {std::string(), name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// The file part up to its first '.' (the whole part when it has none), at
// most maxPart characters.
std::string StemOf(const std::string &file, std::size_t maxPart = kWholeNamePart) {
  // The stem ends at the first dot, so "a.b.asc" gives "a", and it is then cut to at most maxPart
  // characters.
  const std::size_t dot = file.find('.');
  const std::size_t length = dot == std::string::npos ? file.size() : dot;
  return file.substr(0, std::min(length, maxPart));
}

// printf-style formatting into a string of any length.
template <class... Args> std::string Format(const char *format, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    // A tail given without arguments is taken as it stands, with no format directives read in it.
    return format; // a fixed tail
  } else {
    // The first call only measures the length; the buffer gets one more character for the
    // terminator. A negative or zero length gives an empty string.
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
      return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format, args...);
    return std::string(text.data(), static_cast<std::size_t>(length));
  }
}

// The stem of the name's file part followed by the formatted tail, with the
// directory part put back in front.
template <class... Args>
std::string StemWith(const std::string &name, const char *tailFormat, Args... args) {
  const PathParts parts = SplitPath(name);
  return parts.directory + StemOf(parts.file) + Format(tailFormat, args...);
}

long YearOfCentury(long year) { return year % 100; }

} // namespace

OutputMoments MomentsOf(const ModelDate &date, double hoursToIntervalEnd,
                        const std::array<int, 14> &daysPerMonth, long endDateCode) {
  OutputMoments moments;
  // The hours left in the interval are cut to whole hours before adding, so hour 23 with 1.0 hour
  // left reaches 24 and ends the day.
  moments.EndOfDay = date.Hour + static_cast<long>(hoursToIntervalEnd) == 24;
  const bool knownMonth = date.Month >= 1 && date.Month <= 12;
  // knownMonth keeps the index into daysPerMonth within months 1 to 12.
  moments.EndOfMonth = moments.EndOfDay && knownMonth &&
                       date.Day == daysPerMonth[static_cast<std::size_t>(date.Month)];
  moments.EndOfYear = moments.EndOfDay && date.Day == 31 && date.Month == 12;
  moments.EndOfRun = DateCode(date) >= endDateCode;
  return moments;
}

bool GridOutputDue(int outputKind, const OutputMoments &moments) {
  // Kinds 1, 2 and 8 are due every step, 3 at the end of the run, 4 and 5 daily, 6 monthly and 7
  // yearly; any other kind is never due.
  switch (outputKind) {
  case 1:
  case 2:
  case 8:
    return true;
  case 3:
    return moments.EndOfRun;
  case 4:
  case 5:
    return moments.EndOfDay;
  case 6:
    return moments.EndOfMonth;
  case 7:
    return moments.EndOfYear;
  default:
    return false;
  }
}

bool StackOutputDue(int outputKind, const OutputMoments &moments) {
  // Stacks know only kinds 1 to 5; 6, 7 and 8 are never due for them.
  switch (outputKind) {
  case 1:
  case 2:
    return true;
  case 3:
    return moments.EndOfRun;
  case 4:
  case 5:
    return moments.EndOfDay;
  default:
    return false;
  }
}

bool PeriodComplete(int periodAggregate, const OutputMoments &moments) {
  // Codes pair up by period, 1 and 5 for the run, 2 and 6 for the year, 3 and 7 for the month, 4
  // and 8 for the day, the two of a pair differing only in sum or mean names.
  switch (periodAggregate) {
  case 1:
  case 5:
    return moments.EndOfRun;
  case 2:
  case 6:
    return moments.EndOfYear;
  case 3:
  case 7:
    return moments.EndOfMonth;
  case 4:
  case 8:
    return moments.EndOfDay;
  default:
    return false;
  }
}

std::string DateStampedName(const std::string &name, const ModelDate &date, DateStampState &state,
                            std::size_t maxPart) {
  const PathParts parts = SplitPath(name);
  const std::string stem = StemOf(parts.file, maxPart);
  std::string stamped;
  // Only a date equal to the last one stamped gets a count, starting at 1. For stem "evap" on 15
  // March 2024 at hour 24, the first name is "evap_20240315.024" and the next with that date is
  // "evap_20240315.024_001".
  if (date == state.Date) {
    ++state.Count;
    stamped = Format("%s_%04ld%02ld%02ld.%03ld_%.03ld", stem.c_str(), date.Year, date.Month,
                     date.Day, date.Hour, state.Count);
  } else {
    state.Count = 0;
    stamped = Format("%s_%04ld%02ld%02ld.%03ld", stem.c_str(), date.Year, date.Month, date.Day,
                     date.Hour);
  }
  // Only the last date is remembered, so the count restarts whenever the date changes and counts
  // only repeats that follow one another.
  state.Date = date;
  return parts.directory + stamped;
}

std::string GridOutputName(int outputKind, const std::string &outname, const ModelDate &date,
                           DateStampState &state) {
  // Kind 8 appends ".filled" to the whole name, extension included, rather than to the stem.
  if (outputKind == 8)
    return outname + ".filled";
  if (IsDateStampedKind(outputKind))
    return DateStampedName(outname, date, state);
  return outname;
}

std::string StackOutputName(int outputKind, const std::string &fileName, const ModelDate &date,
                            DateStampState &state) {
  // Stack kinds 2 and 5 are stamped with the stem cut to kStackNamePart, as StackStampPattern
  // expects.
  if (outputKind == 2 || outputKind == 5)
    return DateStampedName(fileName, date, state, kStackNamePart);
  return fileName;
}

std::string PeriodAggregateName(const std::string &name, int periodAggregate,
                                const ModelDate &date) {
  const bool mean = IsMeanAggregate(periodAggregate);
  // With the year modulo 100, 2024 gives a yearly name ending "_2400.sum".
  const long year = YearOfCentury(date.Year);
  switch (periodAggregate) {
  case 1:
  case 5:
    return StemWith(name, mean ? ".mit" : ".sum");
  case 2:
  case 6:
    return StemWith(name, mean ? "_%02ld00.mit" : "_%02ld00.sum", year);
  case 3:
  case 7:
    return StemWith(name, mean ? "_%02ld%02ld.mit" : "_%02ld%02ld.sum", year, date.Month);
  case 4:
  case 8:
    // For 15 March 2024 the daily sum ends "_2403.15s" and the mean "_2403.15m".
    return StemWith(name, mean ? "_%02ld%02ld.%02ldm" : "_%02ld%02ld.%02lds", year, date.Month,
                    date.Day);
  default:
    return name;
  }
}

std::string MinimumName(const std::string &name) { return StemWith(name, ".min"); }

std::string MaximumName(const std::string &name) { return StemWith(name, ".max"); }

std::string VegetationPeriodName(const std::string &name, long year, bool mean) {
  // The year modulo 100 is printed with four digits, so 2024 gives "_0024_vegper.sum".
  return StemWith(name, mean ? "_%04ld_vegper.mit" : "_%04ld_vegper.sum", YearOfCentury(year));
}

namespace {

DatedNamePattern PatternOf(const std::string &name, DateStampForm form, std::string tail,
                           std::size_t maxPart = kWholeNamePart) {
  const PathParts parts = SplitPath(name);
  // The stem is built as the names are, directory included and cut to maxPart, so MatchStamp meets
  // the very files the names produce.
  return {parts.directory + StemOf(parts.file, maxPart), form, std::move(tail)};
}

} // namespace

DatedNamePattern GridStampPattern(const std::string &outname) {
  return PatternOf(outname, DateStampForm::StepDate, "");
}

DatedNamePattern StackStampPattern(const std::string &fileName) {
  return PatternOf(fileName, DateStampForm::StepDate, "", kStackNamePart);
}

std::optional<DatedNamePattern> PeriodAggregatePattern(const std::string &name,
                                                       int periodAggregate) {
  const bool mean = IsMeanAggregate(periodAggregate);
  switch (periodAggregate) {
  case 2:
  case 6:
    return PatternOf(name, DateStampForm::Year, mean ? ".mit" : ".sum");
  case 3:
  case 7:
    return PatternOf(name, DateStampForm::Month, mean ? ".mit" : ".sum");
  case 4:
  case 8:
    // The daily tail is only "m" or "s", because the ".DD" before it is read as part of the stamp.
    return PatternOf(name, DateStampForm::Day, mean ? "m" : "s");
  default:
    // The run-long aggregates (1 and 5) and unknown codes carry no date in their names, so they
    // give no pattern.
    return std::nullopt;
  }
}

DatedNamePattern VegetationPeriodPattern(const std::string &name, bool mean) {
  return PatternOf(name, DateStampForm::VegetationYear, mean ? "_vegper.mit" : "_vegper.sum");
}

std::string VegetationLayerSuffix(std::string_view outname) {
  constexpr std::string_view marker = "_Layer_";
  const std::size_t at = outname.find(marker);
  // Without the marker the suffix is "1"; otherwise it is the text after "_Layer_" up to the next
  // '.', so "x_Layer_3.asc" gives "3".
  if (at == std::string_view::npos)
    return "1";
  const std::string_view rest = outname.substr(at + marker.size());
  return std::string(rest.substr(0, rest.find('.')));
}

} // namespace tavro
