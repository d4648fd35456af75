// Dated files of an earlier run among a run's output names.
#include "raster/output/dated_output_files.h"

#include "kernel/grid_registry.h"
#include "kernel/model_date.h"
#include "raster/files/grid_file_context.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

namespace tavro {
namespace {

// Reads count digits at the front of text, taking them off it.
std::optional<int> Digits(std::string_view &text, std::size_t count) {
  // Consumes nothing on failure, whether the text is too short or holds a non-digit; on success it
  // removes exactly count characters, so "0312x" with count 4 gives 312 and leaves "x".
  if (text.size() < count)
    return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return value;
}

// The prefix is removed only when it matches, so a failed Take leaves text as it was.
bool Take(std::string_view &text, std::string_view expected) {
  if (!text.starts_with(expected))
    return false;
  text.remove_prefix(expected.size());
  return true;
}

// The second and later file of one date: "_" and a count of three or more digits.
bool IsStampCount(std::string_view text) {
  // "_001" qualifies and "_01" does not, matching the count of at least three digits that
  // DateStampedName writes for a repeated date.
  return text.size() >= 4 && text[0] == '_' &&
         std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long long LastDayOfMonth(long long year, int month) {
  // December is taken apart because month + 1 would be 13; for February 2024 the day before 1
  // March is 29 February.
  return month == 12 ? DaysFromCivil(year, 12, 31) : DaysFromCivil(year, month + 1, 1) - 1;
}

// The days a stamp stands for, in a year of the run that fits a year given
// modulo 100; month 0 for a whole year.
struct StampDays {
  int YearOfCentury = 0;
  int Month = 0;
  int Day = 0;
};

bool CenturyStampWithinRun(const StampDays &stamp, const RunDays &run) {
  // Each year of the run is tried, at most 100 of them, since beyond that every remainder modulo
  // 100 has already come up.
  const long long firstYear = CivilFromDays(run.First).Year;
  const long long lastYear = std::min(CivilFromDays(run.Last).Year, firstYear + 99);
  for (long long year = firstYear; year <= lastYear; ++year) {
    if (year % 100 != stamp.YearOfCentury)
      continue;
    // The stamp's period is a whole year when Month is 0, a whole month when Day is 0, and a
    // single day otherwise.
    const long long from = stamp.Month == 0 ? DaysFromCivil(year, 1, 1)
                           : stamp.Day == 0 ? DaysFromCivil(year, stamp.Month, 1)
                                            : DaysFromCivil(year, stamp.Month, stamp.Day);
    const long long to = stamp.Month == 0 ? DaysFromCivil(year, 12, 31)
                         : stamp.Day == 0 ? LastDayOfMonth(year, stamp.Month)
                                          : from;
    // The two closed day ranges overlap, so the run reaches at least part of the stamp's period.
    if (from <= run.Last && to >= run.First)
      return true;
  }
  return false;
}

// Whether the stamp's period ends before the run's first day, read in the
// fitting year nearest the run's first year.
bool CenturyStampBeforeRun(const StampDays &stamp, const RunDays &run) {
  const long long firstYear = CivilFromDays(run.First).Year;
  // Picks the year from firstYear - 50 to firstYear + 49 whose remainder is YearOfCentury; adding
  // 100 before the second modulo keeps a negative remainder in range. With firstYear 2020, stamp
  // 95 gives 1995 and stamp 30 gives 2030.
  const long long year =
      firstYear - 50 + ((stamp.YearOfCentury - (firstYear - 50)) % 100 + 100) % 100;
  const long long to = stamp.Month == 0 ? DaysFromCivil(year, 12, 31)
                       : stamp.Day == 0 ? LastDayOfMonth(year, stamp.Month)
                                        : DaysFromCivil(year, stamp.Month, stamp.Day);
  return to < run.First;
}

bool ValidMonthDay(int month, int day) {
  // Only the ranges are checked, not the length of the month.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A stamp outside the run: of the run it continues when dated before it.
StampMatch Outside(const RunDays &run, bool before) {
  // ContinuedRun is given only when the run continues and the stamp is dated before it; every
  // other stamp outside the run is OutsideRun.
  return run.Continues && before ? StampMatch::ContinuedRun : StampMatch::OutsideRun;
}

StampMatch MatchStepDate(std::string_view rest, const RunDays &run) {
  // Reads the form that DateStampedName writes: eight date digits, "." and three hour digits,
  // optionally followed by a repeat count such as "_001".
  const auto year = Digits(rest, 4);
  const auto month = Digits(rest, 2);
  const auto day = Digits(rest, 2);
  if (!year || !month || !day || !Take(rest, ".") || !Digits(rest, 3) ||
      !ValidMonthDay(*month, *day) || !(rest.empty() || IsStampCount(rest)))
    return StampMatch::Other;
  // A step stamp stands for a single day, compared directly with the run's first and last days.
  const long long days = DaysFromCivil(*year, *month, *day);
  if (days >= run.First && days <= run.Last)
    return StampMatch::WithinRun;
  return Outside(run, days < run.First);
}

} // namespace

StampMatch MatchStamp(const DatedNamePattern &pattern, std::string_view fileName,
                      const RunDays &run) {
  // The stem may carry a folder, but fileName is a bare file name, so only the stem's file part is
  // compared.
  const std::size_t slash = pattern.Stem.rfind('/');
  const std::string_view stem =
      std::string_view(pattern.Stem).substr(slash == std::string::npos ? 0 : slash + 1);
  std::string_view rest = fileName;
  if (!Take(rest, stem) || !Take(rest, "_"))
    return StampMatch::Other;
  // The step-date form has an empty tail, so it is read before any tail is removed.
  if (pattern.Form == DateStampForm::StepDate)
    return MatchStepDate(rest, run);
  if (!rest.ends_with(pattern.Tail))
    return StampMatch::Other;
  rest.remove_suffix(pattern.Tail.size());
  StampDays stamp;
  switch (pattern.Form) {
  case DateStampForm::Year: {
    // The yearly form "YY00", as written by PeriodAggregateName with "_%02ld00".
    const auto year = Digits(rest, 2);
    if (!year || !Take(rest, "00"))
      return StampMatch::Other;
    stamp.YearOfCentury = *year;
    break;
  }
  case DateStampForm::Month:
  case DateStampForm::Day: {
    const auto year = Digits(rest, 2);
    const auto month = Digits(rest, 2);
    // The monthly form has no day: 1 only lets ValidMonthDay pass, and the stamp keeps Day 0 to
    // mark the whole month.
    std::optional<int> day = 1;
    if (pattern.Form == DateStampForm::Day)
      day = Take(rest, ".") ? Digits(rest, 2) : std::nullopt;
    if (!year || !month || !day || !ValidMonthDay(*month, *day))
      return StampMatch::Other;
    stamp = {*year, *month, pattern.Form == DateStampForm::Day ? *day : 0};
    break;
  }
  case DateStampForm::VegetationYear: {
    const auto year = Digits(rest, 4);
    // VegetationPeriodName prints the year modulo 100 in four digits, such as "0024", so a value
    // above 99 is not one of its names.
    if (!year || *year > 99)
      return StampMatch::Other;
    stamp.YearOfCentury = *year;
    break;
  }
  case DateStampForm::StepDate:
    break;
  }
  // Any characters left between the stamp and the tail mean the name is not the pattern's.
  if (!rest.empty())
    return StampMatch::Other;
  if (CenturyStampWithinRun(stamp, run))
    return StampMatch::WithinRun;
  return Outside(run, CenturyStampBeforeRun(stamp, run));
}

EarlierDatedFiles FindEarlierDatedFiles(const GridRegistry &registry,
                                        const std::string &outputDirectory, const RunDays &run) {
  // The patterns of each folder, the folders in registry order.
  std::vector<std::string> folders;
  std::map<std::string, std::vector<DatedNamePattern>> patterns;
  // The stem is put behind the output directory, and a stem without a folder falls under "./".
  // Folders keep the order in which they are first seen, and a pattern equal to one the folder
  // already has is dropped.
  const auto add = [&](DatedNamePattern pattern) {
    pattern.Stem = PrefixedPath(outputDirectory, pattern.Stem);
    const std::size_t slash = pattern.Stem.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "./" : pattern.Stem.substr(0, slash + 1);
    auto [place, added] = patterns.try_emplace(folder);
    if (added)
      folders.push_back(folder);
    if (std::find(place->second.begin(), place->second.end(), pattern) == place->second.end())
      place->second.push_back(std::move(pattern));
  };
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree() || !entry.HasData())
      continue;
    const int kind = entry.OutputKind;
    // Stacks of kinds 2 and 5 and the date-stamped grid kinds carry a step stamp, the same choice
    // the output name functions make.
    if (entry.StackData != nullptr && (kind == 2 || kind == 5))
      add(StackStampPattern(entry.FileName));
    if (entry.StackData == nullptr && IsDateStampedKind(kind))
      add(GridStampPattern(entry.outname));
    // The period and vegetation-period aggregates are looked for only for entries that hold grid
    // data.
    if (entry.Data == nullptr)
      continue;
    if (const auto period = PeriodAggregatePattern(entry.FileName, entry.PeriodAggregate))
      add(*period);
    if (entry.VegetationPeriod != 0)
      add(VegetationPeriodPattern(entry.FileName, entry.VegetationPeriod == 2));
  }

  EarlierDatedFiles found;
  for (const std::string &folder : folders) {
    const long before = found.Count;
    const std::vector<DatedNamePattern> &own = patterns[folder];
    std::error_code error;
    // The error-code overloads never throw: a folder that cannot be opened, or an error partway
    // through the listing, ends the loop and keeps the files counted so far.
    for (std::filesystem::directory_iterator file(folder, error), end; !error && file != end;
         file.increment(error)) {
      if (!file->is_regular_file(error))
        continue;
      const std::string name = file->path().filename().string();
      // Only OutsideRun counts; files the run writes again and those of the run it continues are
      // left out.
      const bool earlier = std::any_of(own.begin(), own.end(), [&](const DatedNamePattern &p) {
        return MatchStamp(p, name, run) == StampMatch::OutsideRun;
      });
      if (!earlier)
        continue;
      ++found.Count;
      // Files of "./" keep their bare names, so they compare as a name without a folder would.
      const std::string path = folder == "./" ? name : folder + name;
      // Keeps the smallest path by plain string comparison across all folders.
      if (found.First.empty() || path < found.First)
        found.First = path;
    }
    // A folder is listed only when it added at least one file.
    if (found.Count > before)
      found.Folders.push_back(folder);
  }
  return found;
}

} // namespace tavro
