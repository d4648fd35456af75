// The date of a model step and its DateCode, a single long that orders dates:
// year * 93000 + month * 7750 + day * 250 + hour. Since 250 exceeds every hour,
// 7750 = 31 * 250 and 93000 = 12 * 7750, the codes of valid dates (months
// 1..12, days 1..31, hours 0..23) grow strictly with the date.
#pragma once

#include <limits>

namespace tavro {

inline constexpr long YearFactor = 93000;
inline constexpr long MonthFactor = 7750;
inline constexpr long DayFactor = 250;
inline constexpr long HourFactor = 1;

// Step operations take the date in this order: hour, day, month, year. All
// four are -9999 when no variable is interpolated, 0 when never set.
struct ModelDate {
  long Hour = 0;
  long Day = 0;
  long Month = 0;
  long Year = 0;

  friend constexpr bool operator==(const ModelDate &, const ModelDate &) = default;
};

// The largest magnitude of each term of a DateCode: four such terms add up
// without leaving the range of long.
inline constexpr long MaxDateCodeTerm = std::numeric_limits<long>::max() / 4;

// True when DateCode can combine the parts without overflow: every part lies
// within MaxDateCodeTerm divided by its factor (years up to about 2.5e13).
// Dates read from files are checked with it before any arithmetic.
constexpr bool DateCodeFits(long year, long month, long day, long hour) {
  const auto within = [](long part, long factor) {
    return part >= -(MaxDateCodeTerm / factor) && part <= MaxDateCodeTerm / factor;
  };
  return within(year, YearFactor) && within(month, MonthFactor) && within(day, DayFactor) &&
         within(hour, HourFactor);
}

// Days since 1 January 1970 of a civil date (proleptic Gregorian calendar,
// the true length of February); months are counted from March inside, so
// that the leap day ends a year. The parts must stay far below 1e12.
constexpr long long DaysFromCivil(long long year, long long month, long long day) {
  const long long y = year - (month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Arguments in the order of SetActualDate: year, month, day, hour. The parts
// must fit (DateCodeFits).
constexpr long DateCode(long year, long month, long day, long hour) {
  return year * YearFactor + month * MonthFactor + day * DayFactor + hour * HourFactor;
}

constexpr long DateCode(const ModelDate &date) {
  return DateCode(date.Year, date.Month, date.Day, date.Hour);
}

// The civil date of a count of days since 1 January 1970, the inverse of
// DaysFromCivil: {year, month, day}.
struct CivilDay {
  long long Year = 0;
  long long Month = 0;
  long long Day = 0;
};
constexpr CivilDay CivilFromDays(long long days) {
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153; // from March
  const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Hours since 1 January 1970 0 h of a date of the true calendar.
constexpr long long HoursSinceEpoch(const ModelDate &date) {
  return DaysFromCivil(date.Year, date.Month, date.Day) * 24 + date.Hour;
}

// The date a number of hours after date (before it when negative).
constexpr ModelDate HoursLater(const ModelDate &date, long long hours) {
  const long long total = HoursSinceEpoch(date) + hours;
  const long long days = (total >= 0 ? total : total - 23) / 24;
  const CivilDay civil = CivilFromDays(days);
  return {static_cast<long>(total - days * 24), static_cast<long>(civil.Day),
          static_cast<long>(civil.Month), static_cast<long>(civil.Year)};
}

} // namespace tavro
