// Operation rules: section text, season, table value and window.
#include "routing/reservoirs/operation_rule.h"

#include "kernel/checked_integer.h"
#include "kernel/model_date.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace tavro {
namespace {

// Characters a number piece may hold; strtod must still consume the whole piece, so "1.2.3" or
// "5-" makes the line invalid.
constexpr std::string_view kNumberCharacters = "0123456789.eE+-";
// No leap day: RuleDayOfYear counts every February as 28 days.
constexpr int kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The numbers of a line of numbers; false when it holds anything else.
bool NumbersOf(std::string_view text, std::vector<double> &numbers) {
  numbers.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Blanks, tabs and line ends separate numbers; an empty or blank text is valid and yields no
    // numbers.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    const std::size_t end = text.find_first_not_of(kNumberCharacters, i);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    // A character outside the number set where a number should start rejects the whole line, e.g.
    // "a = 1" read as a line of numbers.
    if (stop == i)
      return false;
    const std::string piece(text.substr(i, stop - i));
    char *parsed = nullptr;
    const double v = std::strtod(piece.c_str(), &parsed);
    if (parsed != piece.c_str() + piece.size())
      return false;
    numbers.push_back(v);
    i = stop;
  }
  return true;
}

bool EndsSection(const std::string &line) {
  // A '[' anywhere in the line, an empty line or a lone carriage return ends a rule section.
  return line.find('[') != std::string::npos || line.empty() || line == "\r";
}

// The fault of a line whose number does not fit the field it is read into.
std::string UnfitNumber(const std::string &line, double value) {
  std::ostringstream text;
  text << "the line \"" << line << "\" holds a number that does not fit its field (" << value
       << ")";
  return text.str();
}

// A number as the value of a field of type T: reals as they stand, integers
// truncated as a cast takes them when they fit.
template <class T> std::optional<T> FieldValue(double value) {
  // Reals keep their value; integers go through FitInteger, truncating toward zero, so 2.9 becomes
  // 2 and -2.9 becomes -2, and an empty result rejects the line.
  if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(value);
  else
    return FitInteger<T>(value, Rounding::TowardZero);
}

// Reads a key line into target; the fault when it is malformed, empty when not.
template <class T>
std::string ReadKeyLine(const std::string &line, int columns, OneBasedArray<T> &target) {
  // Only the text after the first '=' is read; numbers beyond the column count are ignored, fewer
  // reject the line, and the values fill target from index 1.
  const std::size_t eq = line.find('=');
  std::vector<double> numbers;
  if (eq == std::string::npos || !NumbersOf(std::string_view(line).substr(eq + 1), numbers) ||
      static_cast<int>(numbers.size()) < columns)
    return "the line \"" + line + "\" must hold \"=\" and one number per column";
  for (int c = 1; c <= columns; ++c) {
    const double number = numbers[static_cast<std::size_t>(c - 1)];
    const std::optional<T> value = FieldValue<T>(number);
    if (!value)
      return UnfitNumber(line, number);
    target[static_cast<std::size_t>(c)] = *value;
  }
  return {};
}

// The value of column c at row j: the column's own or blended with c - 1.
double RowValue(const OperationRule &rule, const RuleSeason &s, int j) {
  // A blended season weights column c by weight and the column before it by the rest, as
  // SelectSeason set them.
  if (!s.blended)
    return rule.Value(s.column, j);
  return s.weight * rule.Value(s.column, j) + (1.0 - s.weight) * rule.Value(s.column - 1, j);
}

double RowSlope(const OperationRule &rule, const RuleSeason &s, int j) {
  if (!s.blended)
    return rule.Slope(s.column, j);
  return s.weight * rule.Slope(s.column, j) + (1.0 - s.weight) * rule.Slope(s.column - 1, j);
}

// The value of one column for a volume within the table.
double ColumnValueWithin(const OperationRule &rule, int c, double x) {
  // Scans down from the second-to-last row for the first key below x and goes along that row's
  // slope. Example: keys 0, 100, 200 with values 0, 5, 10 give slope 0.05 on each segment, and x =
  // 150 gives 5 + 0.05 * 50 = 7.5. An x at or below the first key gives 0.
  for (int j = rule.rowCount - 1; j >= 1; --j)
    if (rule.key[static_cast<std::size_t>(j)] < x)
      return rule.Value(c, j) + rule.Slope(c, j) * (x - rule.key[static_cast<std::size_t>(j)]);
  return 0.0;
}

double ColumnValueAbove(const OperationRule &rule, int c, double x) {
  const int r = rule.rowCount;
  // Beyond the last key the last segment's slope continues; with a single row there is no segment
  // and the last value holds.
  const double slope = r >= 2 ? rule.Slope(c, r - 1) : 0.0;
  return rule.Value(c, r) + slope * (x - rule.key[static_cast<std::size_t>(r)]);
}

} // namespace

RuleParseResult ParseOperationRule(const std::vector<std::string> &lines) {
  RuleParseResult result;
  OperationRule &rule = result.rule;
  std::vector<double> numbers;
  // The first line holds the row count followed by one day per column; without it the rule cannot
  // be read.
  if (lines.empty() || !NumbersOf(lines[0], numbers) || numbers.empty()) {
    result.fault = "the first line must hold the row count and the days of the columns";
    return result;
  }
  const double rows = numbers[0];
  // The negated test also rejects a NaN count; the count must leave a line for each row after the
  // first line.
  if (!(rows >= 1.0 && rows <= static_cast<double>(lines.size()) - 1.0) ||
      rows != std::trunc(rows)) {
    result.fault = "the row count must be a whole number of at least 1 within the section";
    return result;
  }
  rule.rowCount = static_cast<int>(rows);
  const int t = static_cast<int>(numbers.size());
  // A first line holding only the row count still gives one column, which has no day and keeps day
  // 1.
  rule.columnCount = t > 1 ? t - 1 : t;
  const auto columns = static_cast<std::size_t>(rule.columnCount);
  rule.columnDay.Resize(columns, 1);
  if (rule.columnCount > 1)
    for (std::size_t c = 1; c <= columns; ++c) {
      const std::optional<int> day = FitInteger<int>(numbers[c], Rounding::TowardZero);
      if (!day) {
        result.fault = UnfitNumber(lines[0], numbers[c]);
        return result;
      }
      rule.columnDay[c] = *day;
    }
  // Days must ascend strictly, so two neighbouring columns never share a day and the season
  // weight's divisor is never 0.
  for (std::size_t c = 2; c <= columns; ++c)
    if (rule.columnDay[c] <= rule.columnDay[c - 1]) {
      result.fault = "the days of the columns must ascend";
      return result;
    }

  const auto r = static_cast<std::size_t>(rule.rowCount);
  rule.key.Resize(r, 0.0);
  rule.value.Resize(columns);
  rule.slope.Resize(columns);
  for (std::size_t c = 1; c <= columns; ++c) {
    rule.value[c].Resize(r, 0.0);
    rule.slope[c].Resize(r, 0.0);
  }
  for (std::size_t j = 1; j <= r; ++j) {
    // Each row line needs the key and a value for every column; extra numbers are ignored.
    if (j >= lines.size() || !NumbersOf(lines[j], numbers) || numbers.size() < columns + 1) {
      result.fault = "row " + std::to_string(j) + " must hold the key and one value per column";
      return result;
    }
    rule.key[j] = numbers[0];
    // Keys must ascend strictly, so every segment has a positive key step for the slopes and the
    // downward scans.
    if (j > 1 && !(rule.key[j] > rule.key[j - 1])) {
      result.fault = "the keys must ascend (row " + std::to_string(j) + ")";
      return result;
    }
    for (std::size_t c = 1; c <= columns; ++c)
      rule.value[c][j] = numbers[c];
  }

  // -1 marks an unset entry: a TargetCap not above 0 leaves the release uncapped, and WeekDays -1
  // keeps a reservoir's window always open.
  rule.TargetCap.Resize(columns, -1.0);
  rule.WeekDays.Resize(columns, -1);
  rule.start_hour.Resize(columns, -1);
  rule.stop_hour.Resize(columns, -1);
  // Key lines follow the rows up to the section's end; each is matched by the first key name it
  // contains, in this order, and a line with none of them is skipped.
  for (std::size_t i = r + 1; i < lines.size() && !EndsSection(lines[i]); ++i) {
    const std::string &line = lines[i];
    std::string fault;
    if (line.find("TargetCap") != std::string::npos)
      fault = ReadKeyLine(line, rule.columnCount, rule.TargetCap);
    else if (line.find("WeekDays") != std::string::npos)
      fault = ReadKeyLine(line, rule.columnCount, rule.WeekDays);
    else if (line.find("start_hour") != std::string::npos)
      fault = ReadKeyLine(line, rule.columnCount, rule.start_hour);
    else if (line.find("stop_hour") != std::string::npos)
      fault = ReadKeyLine(line, rule.columnCount, rule.stop_hour);
    else if (const std::size_t eq = line.find("TableIndex"); eq != std::string::npos) {
      // The table is flow-indexed when "Flow" appears anywhere after the '=' that follows
      // "TableIndex"; any other TableIndex line sets it back to volume-indexed.
      const std::size_t after = line.find('=', eq);
      rule.flowIndexed =
          after != std::string::npos && line.find("Flow", after) != std::string::npos;
    }
    if (!fault.empty()) {
      result.fault = std::move(fault);
      return result;
    }
  }

  // Slopes belong to the segment from row j to j + 1, so the last row's slope stays 0. A
  // volume-indexed rule stores value per key; a flow-indexed one stores key per value, which
  // RuleValue uses to map a flow back to a key. A flat segment gets slope 0.
  for (std::size_t c = 1; c <= columns; ++c)
    for (std::size_t j = 1; j < r; ++j) {
      const double dk = rule.key[j + 1] - rule.key[j];
      const double dv = rule.value[c][j + 1] - rule.value[c][j];
      if (!rule.flowIndexed)
        rule.slope[c][j] = dk != 0.0 ? dv / dk : 0.0;
      else
        rule.slope[c][j] = dv != 0.0 ? dk / dv : 0.0;
    }
  return result;
}

std::optional<std::vector<std::string>> ReadRuleSection(std::FILE *file,
                                                        const std::string &header) {
  // The search starts at the file's beginning on every call, whatever was read before.
  std::rewind(file);
  std::string line;
  // Reads one line without its '\n'; terminated tells whether the break was seen. An empty line
  // still counts as read when its break is there, and at the end of the file only a non-empty rest
  // counts.
  auto readLine = [&](bool &terminated) {
    line.clear();
    terminated = false;
    int ch = 0;
    while ((ch = std::fgetc(file)) != EOF) {
      if (ch == '\n') {
        terminated = true;
        return true;
      }
      line.push_back(static_cast<char>(ch));
    }
    return !line.empty();
  };
  bool terminated = false;
  bool found = false;
  while (readLine(terminated)) {
    const std::size_t begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
      continue;
    const std::size_t end = line.find_first_of(" \t\r", begin);
    // The header must be the whole first word of the line: leading blanks and tabs are skipped,
    // and a longer word that starts with the header does not match.
    if (line.compare(begin, end == std::string::npos ? std::string::npos : end - begin, header) ==
            0 &&
        (end == std::string::npos ? line.size() - begin : end - begin) == header.size()) {
      // A header on a last line without a line break counts as not found, since no section can
      // follow it.
      found = terminated;
      break;
    }
  }
  if (!found)
    return std::nullopt;
  std::vector<std::string> lines;
  while (readLine(terminated)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // The first line after the header is always kept, even when it would end a section; after
    // that, the first ending line stops the section and is not included.
    if (!lines.empty() && EndsSection(line))
      break;
    lines.push_back(line);
  }
  return lines;
}

int RuleDayOfYear(int month, int day) {
  int d = day;
  // Days of the preceding months are added without leap days, and months past 12 add nothing more:
  // March 1 gives 31 + 28 + 1 = 60.
  for (int m = 1; m < month && m <= 12; ++m)
    d += kDaysPerMonth[m - 1];
  return d;
}

int RuleWeekday(int year, int month, int day, int hour) {
  long days = static_cast<long>(DaysFromCivil(year, month, day));
  // The hour reduced by 1, normalised as the calendar conversion does.
  long h = hour - 1;
  // The day offset rounds down for negative hours too: hour 0 gives h = -1 and moves to the
  // previous day, while hours 1 to 24 stay on the given date. Adding 7 below keeps negative day
  // counts in range, and the result runs from 1 for Monday to 7 for Sunday.
  days += h >= 0 ? h / 24 : -((-h + 23) / 24);
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
}

RuleSeason SelectSeason(const OperationRule &rule, int dayOfYear) {
  RuleSeason season;
  const int columns = rule.columnCount;
  // With one column, or on a day up to the first column's day, the default season stays unblended;
  // otherwise the first column whose day is not before dayOfYear is chosen, or the last one when
  // every day is earlier.
  if (columns > 1 && dayOfYear > rule.columnDay[1]) {
    int c = columns;
    for (int k = 2; k <= columns; ++k)
      if (dayOfYear <= rule.columnDay[static_cast<std::size_t>(k)]) {
        c = k;
        break;
      }
    const double previous = rule.columnDay[static_cast<std::size_t>(c - 1)];
    season.column = c;
    // The weight is the share of the way from the previous column's day to the chosen one: days 90
    // and 180 with day 135 give column 2 and weight 0.5.
    season.weight =
        (dayOfYear - previous) / (rule.columnDay[static_cast<std::size_t>(c)] - previous);
    season.blended = true;
  }
  return season;
}

double RuleValue(const OperationRule &rule, const RuleSeason &season, double x, RuleOwner owner) {
  const int r = rule.rowCount;
  const int c = season.column;
  if (!rule.flowIndexed) {
    // Volume-indexed: x is looked up against the keys. Above the last key an abstraction gets the
    // last row's value of column c, without extrapolation or blending, while a reservoir
    // extrapolates.
    const bool above = x > rule.key[static_cast<std::size_t>(r)];
    if (above && owner == RuleOwner::Abstraction)
      return rule.Value(c, r);
    auto column = [&](int k) {
      return above ? ColumnValueAbove(rule, k, x) : ColumnValueWithin(rule, k, x);
    };
    if (!season.blended)
      return column(c);
    return season.weight * column(c) + (1.0 - season.weight) * column(c - 1);
  }
  // Flow-indexed: x is compared with the season's row values and a key is returned, along the
  // key-per-value slope from the first row whose value lies below x; an x at or below the first
  // row's value gives 0.
  for (int j = r - 1; j >= 1; --j) {
    const double v = RowValue(rule, season, j);
    if (v < x)
      return rule.key[static_cast<std::size_t>(j)] + RowSlope(rule, season, j) * (x - v);
  }
  return 0.0;
}

bool RuleWindowOpen(const OperationRule &rule, int column, int weekday, int hour, RuleOwner owner) {
  const auto c = static_cast<std::size_t>(column);
  // WeekDays is read as a digit string: 135 opens the window on weekdays 1, 3 and 5 as RuleWeekday
  // numbers them, within start_hour to stop_hour inclusive. A reservoir with WeekDays -1 is always
  // open.
  const long days = rule.WeekDays[c];
  if (owner == RuleOwner::Reservoir && days == -1)
    return true;
  const std::string text = std::to_string(days);
  const char digit = static_cast<char>('0' + weekday);
  return text.find(digit) != std::string::npos && rule.start_hour[c] <= hour &&
         hour <= rule.stop_hour[c];
}

} // namespace tavro
