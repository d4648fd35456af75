// Evaluation of a land-use record for a day and a cell.
#include "tables/landuse_class.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavro {
namespace landuse {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Index 0 holds December of the year before and 1 to 12 hold January to December, so MonthlyValue
// can step back one month from January without wrapping the index.
MonthTable CommonMonthLengths() { return {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}; }

// The same table with February set to 29 in leap years. IsLeapYear uses the Gregorian rule: a year
// divisible by 100 is a leap year only when it is also divisible by 400.
MonthTable MonthLengthsOfYear(int year) {
  MonthTable lengths = CommonMonthLengths();
  if (IsLeapYear(year))
    lengths[2] = 29;
  return lengths;
}

// Linear interpolation between (a, va) and (b, vb). Equal ends return va and avoid a division by
// zero. x is clamped to the span, so the result never leaves the two values. Example: a=0, b=30,
// va=10, vb=20 gives 15 at x=15, and x=40 is held at 30, which gives 20.
double Interpolate(double a, double b, double va, double vb, double x) {
  if (a == b)
    return va;
  x = std::clamp(x, std::min(a, b), std::max(a, b));
  return va * (b - x) / (b - a) + vb * (x - a) / (b - a);
}

// monthly[m] is taken as the value on the 15th of month m, and the result lies between
// monthly[first] and monthly[first+1]. Late December therefore reads index 13. Example: 10 March
// in a common year gives first=2, length=28 and offset=10+28-15=23, so the result lies 23/28 of
// the way from monthly[2] to monthly[3]. 20 March gives first=3 and offset 5 over 31 days.
double MonthlyValue(std::span<const double> monthly, int day, int month,
                    const MonthTable &lengths) {
  // Days before the 15th lie in the interval that began on the 15th of the
  // month before, so they are counted over that month's length.
  const int first = day >= 15 ? month : month - 1;
  const int length = lengths[static_cast<std::size_t>(first)];
  const int offset = day >= 15 ? day - 15 : day + length - 15;
  const double start = monthly[static_cast<std::size_t>(first)];
  if (length == 0)
    return start;
  return Interpolate(0.0, length, start, monthly[static_cast<std::size_t>(first) + 1], offset);
}

// Counts the stages from index 1 onward that are set (positive) and already reached, and stops at
// the first unset or future one, with at most n counted. Example: stages {_, 100, 150, 0}, n=3,
// day 120 gives 1. Day 160 gives 2, because the unset third stage stops the count.
int ReachedStages(std::span<const double> stages, int n, int julianDay) {
  int reached = 0;
  while (reached < n && stages[static_cast<std::size_t>(reached) + 1] > 0.0 &&
         julianDay >= stages[static_cast<std::size_t>(reached) + 1])
    ++reached;
  return reached;
}

double StageValue(std::span<const double> stages, std::span<const double> values, int n,
                  int julianDay, std::span<const double> thresholds, double forcingSum) {
  const int reached = ReachedStages(stages, n, julianDay);
  if (reached >= n)
    return values[static_cast<std::size_t>(n)];
  const auto i = static_cast<std::size_t>(reached) + 1; // the stage being approached
  // With a forcing threshold for the next stage, the progress is measured on the cell's forcing
  // sum instead of the day, clamped between stages[0] and that threshold.
  if (!thresholds.empty() && thresholds[i] > 0.0)
    return Interpolate(stages[0], thresholds[i], values[i - 1], values[i], forcingSum);
  // No interpolation toward an unset stage, and none before the first stage is reached, since
  // there is no earlier stage day to start from.
  if (stages[i] <= 0.0 || i == 1)
    return values[i - 1];
  return Interpolate(stages[i - 1], stages[i], values[i - 1], values[i], julianDay);
}

// Returns 0 when no start stage is configured, and -1 outside the balance period. A stop index
// below the start index marks a period that runs over the year's end. Example: start 2, stop 4 and
// 3 stages reached return the day itself. With start 3 and stop 1, any count from 3 upward returns
// the day.
double StageBalanceStart(std::span<const double> stages, int n, int julianDay, int startIndex,
                         int stopIndex) {
  if (startIndex == 0)
    return 0.0;
  const int reached = ReachedStages(stages, n, julianDay);
  if (reached >= startIndex && (reached < stopIndex || stopIndex < startIndex))
    return julianDay;
  return -1.0;
}

// Returns the day only on the exact day of the stop stage, and only once that stage has been
// reached. Any other day gives -1, and an unconfigured stop gives 0.
double StageBalanceStop(std::span<const double> stages, int n, int julianDay, int stopIndex) {
  if (stopIndex == 0)
    return 0.0;
  const int reached = ReachedStages(stages, n, julianDay);
  if (stopIndex >= 1 && stopIndex <= reached &&
      stages[static_cast<std::size_t>(stopIndex)] == julianDay)
    return julianDay;
  return -1.0;
}

} // namespace landuse

namespace {

// Exit code used by every record check in the constructor, including those in CheckSize.
constexpr int kTableExitCode = 29;

// The methods whose start fix point is moved by a per-cell or preset start day, rather than by the
// altitude correction alone.
bool IsDynamicStartMethod(int method) {
  return method == landuse::DynamicPhenology1 || method == landuse::DynamicPhenology2 ||
         method == landuse::DynamicPhenology4;
}

// A start day from a grid value, truncated toward zero; values far outside
// any Julian day are held where the fix-point check refuses them.
int TruncatedDay(double value) {
  // A NaN fails both comparisons and is held at +1000000. Casting an out-of-range double to int
  // would be undefined, so such values are held before the cast.
  if (!(value > -1.0e6 && value < 1.0e6))
    return value < 0.0 ? -1000000 : 1000000;
  return static_cast<int>(value);
}

// Requires the exact count. A list that is too long fails just like one that is too short, and the
// message gives both numbers.
template <class T>
void CheckSize(DiagnosticsLog &log, const LanduseParameters &p, const char *name,
               const std::vector<T> &list, std::size_t expected) {
  if (list.size() != expected)
    ThrowFatal(log, kTableExitCode,
               Concat("landuse table code ", p.Code, ": list \"", name, "\" holds ", list.size(),
                      " elements instead of ", expected));
}

} // namespace

// Lists are 1-based with an extra entry at index 0, so each per-fix-point list must hold
// FixPointCount+1 elements. dynamicStartDay_ starts from the record's value and may later be
// replaced by PresetStartDay.
landuse_class::landuse_class(DiagnosticsLog &log, LanduseParameters parameters)
    : p_(std::move(parameters)), dynamicStartDay_(p_.DynamicStartDay) {
  if (p_.Name.size() > landuse::MaxNameLength)
    ThrowFatal(log, kTableExitCode,
               Concat("landuse table code ", p_.Code, ": name longer than ", landuse::MaxNameLength,
                      " characters"));
  const int n = p_.FixPointCount;
  // Only the combination of an unset method and zero fix points skips validation. An unset method
  // with fix points still fails the method range check below.
  if (p_.Method == landuse::Unset && n == 0)
    return; // an empty record such as the table's header
  // The check relies on the method constants lying in one contiguous range from OldFormat to
  // DynamicPhenology4.
  if (p_.Method < landuse::OldFormat || p_.Method > landuse::DynamicPhenology4)
    ThrowFatal(log, kTableExitCode,
               Concat("landuse table code ", p_.Code, ": unknown method ", p_.Method));
  if (n < 1 || n > landuse::MaxFixPoints)
    ThrowFatal(log, kTableExitCode,
               Concat("landuse table code ", p_.Code, ": ", n, " fix points (allowed 1 to ",
                      landuse::MaxFixPoints, ")"));
  const auto size = static_cast<std::size_t>(n) + 1;
  // The old format keeps its three resistances as monthly lists, read through MonthlyValue, while
  // every other method keeps them per fix point.
  const std::size_t resistanceSize =
      p_.Method == landuse::OldFormat ? landuse::MonthlyListSize : size;
  CheckSize(log, p_, "JulDays", p_.JulDays, size);
  CheckSize(log, p_, "rsc", p_.rsc, resistanceSize);
  CheckSize(log, p_, "rs_interception", p_.rs_interception, resistanceSize);
  CheckSize(log, p_, "rs_evaporation", p_.rs_evaporation, resistanceSize);
  CheckSize(log, p_, "Albedo", p_.Albedo, size);
  // An albedo is the reflected share of the radiation: one outside 0..1 would
  // make the absorbed radiation negative or larger than what arrives.
  for (std::size_t k = 1; k < size; ++k)
    if (!(p_.Albedo[k] >= 0.0 && p_.Albedo[k] <= 1.0))
      ThrowFatal(log, kTableExitCode,
                 Concat("landuse table code ", p_.Code, ": Albedo must lie within 0 and 1, found ",
                        p_.Albedo[k], " (fix point ", k, ")"));
  CheckSize(log, p_, "LAI", p_.LAI, size);
  CheckSize(log, p_, "Z0", p_.Z0, size);
  CheckSize(log, p_, "VCF", p_.VCF, size);
  CheckSize(log, p_, "RootDepth", p_.RootDepth, size);
  CheckSize(log, p_, "AltDep", p_.AltDep, size);
  CheckSize(log, p_, "SR_StemDiameter", p_.SR_StemDiameter, size);
  CheckSize(log, p_, "SR_ResidCovrg", p_.SR_ResidCovrg, size);
  CheckSize(log, p_, "n-factor", p_.NFactor, size);
  // Only method 3 reads forcing thresholds, so only its list is sized. GetForcingThreshold returns
  // -1 for every other method.
  if (p_.Method == landuse::DynamicPhenology3)
    CheckSize(log, p_, "ForcingThreshold", p_.ForcingThreshold, size);
  // Checked before the cast below, which would otherwise turn a negative count into a huge
  // expected size.
  if (p_.SoilTillageCount < 0)
    ThrowFatal(log, kTableExitCode,
               Concat("landuse table code ", p_.Code, ": negative count of ", "soil tillage days"));
  CheckSize(log, p_, "SoilTillage", p_.SoilTillage,
            static_cast<std::size_t>(p_.SoilTillageCount) + 1);
  // -1 means no start fix point. Otherwise the start must leave one fix point after it, because
  // ComputeFixPoints and PresetStartDay both read index TStartIndex+1.
  if (IsDynamicStartMethod(p_.Method) && p_.TStartIndex != -1 &&
      (p_.TStartIndex < 1 || p_.TStartIndex > n - 1))
    ThrowFatal(log, kTableExitCode,
               Concat("landuse table code ", p_.Code, ": start fix point ", p_.TStartIndex,
                      " outside 1..", n - 1));
}

// Only stores the two days. Nothing in this file reads them back.
void landuse_class::SetBalanceDays(int resetDay, int writeDay) {
  p_.JDVegetationResetForBalance = resetDay;
  p_.JDVegetationWriteForBalance = writeDay;
}

// The three coefficients are read from indices 1 to 3; index 0 is not used.
void landuse_class::GetSRRoughCoeff1(double &a, double &b, double &c) const {
  a = p_.SR_rough_coeff1[1];
  b = p_.SR_rough_coeff1[2];
  c = p_.SR_rough_coeff1[3];
}

void landuse_class::GetSRRoughCoeff2(double &a, double &b, double &c) const {
  a = p_.SR_rough_coeff2[1];
  b = p_.SR_rough_coeff2[2];
  c = p_.SR_rough_coeff2[3];
}

// -1 signals "no threshold" for methods other than 3 and for an index outside the list.
double landuse_class::GetForcingThreshold(int i) const {
  if (p_.Method != landuse::DynamicPhenology3 || i < 0 ||
      static_cast<std::size_t>(i) >= p_.ForcingThreshold.size())
    return -1.0;
  return p_.ForcingThreshold[static_cast<std::size_t>(i)];
}

// Relies on the four dynamic-phenology constants forming a contiguous range.
bool landuse_class::IsDynamicPhenology() const {
  return p_.Method >= landuse::DynamicPhenology1 && p_.Method <= landuse::DynamicPhenology4;
}

// Stages are used only by methods 3 and 4, and only once SetPhenologyGrids has supplied at least
// one layer with a start-times stack.
bool landuse_class::UsesStages() const {
  return (p_.Method == landuse::DynamicPhenology3 || p_.Method == landuse::DynamicPhenology4) &&
         hasStages_;
}

// layers_ is indexed by land-use layer number; Layer rejects index 0. hasStages_ is recomputed on
// every call from the new layers.
void landuse_class::SetPhenologyGrids(int maxFixPoints, std::vector<PhenologyLayerGrids> layers) {
  maxFixPoints_ = maxFixPoints;
  layers_ = std::move(layers);
  hasStages_ = std::any_of(layers_.begin(), layers_.end(),
                           [](const PhenologyLayerGrids &l) { return l.StartTimes != nullptr; });
}

bool landuse_class::UsesMonthlyResistances() const { return p_.Method == landuse::OldFormat; }

// The day is not checked against its month's length, so only the total is bounded. Example: 1
// March of a leap year gives 31+29+1=61. Day 0 is accepted. The sum is kept in a long long so that
// a large day plus up to 334 cannot overflow an int before the check.
int landuse_class::DayOfYear(DiagnosticsLog &log, int day, int month, int year) const {
  if (month < 1 || month > 12)
    ThrowFatal(log, landuse::DayOfYearError,
               Concat("land use record code ", p_.Code, " (", p_.Name, "): the month of the date ",
                      day, ".", month, ".", year, " lies outside 1..12"));
  const landuse::MonthTable lengths = landuse::MonthLengthsOfYear(year);
  long long result = day;
  for (int m = 1; m < month; ++m)
    result += lengths[static_cast<std::size_t>(m)];
  if (result > 366 || result < 0)
    ThrowFatal(log, landuse::DayOfYearError,
               Concat("land use record code ", p_.Code, " (", p_.Name, "): the date ", day, ".",
                      month, ".", year, " gives the day of year ", result, " (allowed 0 to 366)"));
  return static_cast<int>(result);
}

// When the preset date's day of year lies past the latest allowed start, the start is pulled back
// so that the fix point after TStart lands on that latest day. Example: latest start 120,
// JulDays[TStartIndex+1]=30 and the date's day 150 give a start of 90, and ComputeFixPoints then
// places the next fix point at 90+30=120.
void landuse_class::PresetStartDay(DiagnosticsLog &log, int day, int month, int year) {
  if (!IsDynamicStartMethod(p_.Method))
    return;
  startDayPreset_ = true;
  const int dayOfYear = DayOfYear(log, day, month, year);
  if (p_.maxStartJDforDP1 < dayOfYear)
    dynamicStartDay_ =
        p_.maxStartJDforDP1 - p_.JulDays[static_cast<std::size_t>(p_.TStartIndex + 1)];
}

// Always throws, so callers never continue with an empty list of fix points.
void landuse_class::NoFixPoints(DiagnosticsLog &log) const {
  ThrowFatal(log, landuse::FixPointError,
             Concat("land use record code ", p_.Code, " (", p_.Name, ") has no fix points"));
}

// Fix points are recomputed per call, never cached. The TStart point takes the start day, the
// point after it lies JulDays days later, and every other point is shifted by altitude. Example:
// JulDays 100 and AltDep 0.05 at 800 m give 100+20=120. At 300 m they give 100+trunc(-5)=95.
void landuse_class::ComputeFixPoints(DiagnosticsLog &log, int startDay, double altitude,
                                     landuse::FixPointScratch &fixPoints) const {
  const int n = p_.FixPointCount;
  if (n < 1)
    NoFixPoints(log);
  const bool dynamicStart = IsDynamicStartMethod(p_.Method);
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const char *what = "altitude correction";
    double value = 0.0;
    if (dynamicStart && i == p_.TStartIndex) {
      value = startDay;
      what = "dynamic phenology (method 1 or 2 at TStart)";
    } else if (dynamicStart && i == p_.TStartIndex + 1) {
      value = static_cast<double>(p_.JulDays[k]) + startDay;
      what = "dynamic phenology (method 1 or 2 after TStart)";
    } else {
      value = p_.JulDays[k] + std::trunc((altitude - 400.0) * p_.AltDep[k]);
    }
    // -1 is allowed through, and IntervalOf treats negative points as unset. Anything else outside
    // 0..366 stops the run with the fix point's origin in the message.
    if (!(value >= -1.0 && value <= 366.0))
      ThrowFatal(log, landuse::FixPointError,
                 Concat("\n---ERROR--\n", what, " resulted in a Julian day of ", value,
                        " for fix point ", i, " (JD should be between 1 and 366)"));
    // Cast to int to store the point; value is already a whole number here.
    fixPoints[k] = static_cast<int>(value);
  }
  // The year closes with the cell's own last fix point, so a shifted record
  // wraps between its shifted values and never extrapolates beyond them.
  fixPoints[0] = fixPoints[static_cast<std::size_t>(n)] - 366;
}

namespace {

// Returns the index of the first fix point at or after the day, treating an unset (negative) point
// as a boundary. If the day lies past every point, it returns n+1. Example: points {-36, 100, 200,
// 330}, n=3: day 150 gives 2, day 100 gives 1, and day 350 gives 4.
int IntervalOf(const landuse::FixPointScratch &fixPoints, int n, int julianDay) {
  if (n < 1 || fixPoints[1] >= julianDay || fixPoints[1] < 0)
    return 1;
  for (int i = 2; i <= n; ++i) {
    const int point = fixPoints[static_cast<std::size_t>(i)];
    if (point >= julianDay || point < 0)
      return i;
  }
  return n + 1;
}

} // namespace

// Same interval search as Locate but with a caller-given start day, and without wrapping past the
// last fix point.
int landuse_class::FindFixPointInterval(DiagnosticsLog &log, int julianDay, int startDay,
                                        double altitude) const {
  landuse::FixPointScratch fixPoints;
  ComputeFixPoints(log, startDay, altitude, fixPoints);
  return IntervalOf(fixPoints, p_.FixPointCount, julianDay);
}

// Land-use layers are numbered from 1. A layer without an entry stops the run instead of reading
// out of range.
const PhenologyLayerGrids &landuse_class::Layer(DiagnosticsLog &log, int layer) const {
  if (layer < 1 || static_cast<std::size_t>(layer) >= layers_.size())
    ThrowFatal(log, landuse::FixPointError,
               Concat("land use record code ", p_.Code, " (", p_.Name,
                      "): no phenology grids for land-use layer ", layer));
  return layers_[static_cast<std::size_t>(layer)];
}

// Bounds-checked read of one cell. A missing grid, row or column is fatal and never read.
double landuse_class::CellValue(DiagnosticsLog &log, const Grid *grid, int layer, int row,
                                int column, const char *what) const {
  if (grid == nullptr || !grid->HasRow(row) || column < 0 || column > grid->LastColumn())
    ThrowFatal(log, landuse::FixPointError,
               Concat("land use record code ", p_.Code, " (", p_.Name, "): no ", what,
                      " value for land-use layer ", layer, " at row ", row, ", column ", column));
  return (*grid)[row][column];
}

// Methods 1 and 2, and method 4 without stages, take the start day from the cell's Pheno_start
// grid. Without layers or that grid the result is -1. Note that this -1 still enters
// ComputeFixPoints as the start day.
int landuse_class::CellStartDay(DiagnosticsLog &log, int layer, int row, int column) const {
  const bool fromGrid = p_.Method == landuse::DynamicPhenology1 ||
                        p_.Method == landuse::DynamicPhenology2 ||
                        (p_.Method == landuse::DynamicPhenology4 && !hasStages_);
  if (!fromGrid || layers_.empty())
    return -1;
  const PhenologyLayerGrids &grids = Layer(log, layer);
  if (grids.PhenoStart == nullptr)
    return -1;
  return TruncatedDay(CellValue(log, grids.PhenoStart, layer, row, column, "Pheno_start"));
}

// The returned view covers levels 0 to n of the cell's stack. The cell must lie within the stack
// and the stack must reach level n, otherwise the run stops.
std::span<const double> landuse_class::CellStages(DiagnosticsLog &log, int layer, int row,
                                                  int column) const {
  const Stack *stack = Layer(log, layer).StartTimes;
  const int n = p_.FixPointCount;
  if (stack == nullptr || !stack->HasRow(row) || column < 0 || column > stack->LastColumn() ||
      stack->LastLevel() < n)
    ThrowFatal(log, landuse::FixPointError,
               Concat("land use record code ", p_.Code, " (", p_.Name,
                      "): no MultipleStartTimes stages for land-use layer ", layer, " at row ", row,
                      ", column ", column));
  return {(*stack)[row][column], static_cast<std::size_t>(n) + 1};
}

// Example, with the points from IntervalOf: day 350 gives interval 4 = n+1, so Locate returns {1,
// -16}, and the day is interpolated between fixPoints[0]=-36 and fixPoints[1]=100.
landuse_class::DayInInterval landuse_class::Locate(DiagnosticsLog &log, int julianDay, int layer,
                                                   int row, int column, double altitude,
                                                   landuse::FixPointScratch &fixPoints) const {
  ComputeFixPoints(log, CellStartDay(log, layer, row, column), altitude, fixPoints);
  const int n = p_.FixPointCount;
  const int i = IntervalOf(fixPoints, n, julianDay);
  // After the last fix point the day lies before the first one of next year.
  if (i == n + 1)
    return {1, julianDay - 366};
  return {i, julianDay};
}

// lists and values run in parallel: values[k] receives the result for *lists[k], so values must
// hold at least lists.size() entries. Stage-based methods never compute fix points.
void landuse_class::ValuesAtJulianDay(DiagnosticsLog &log,
                                      std::span<const std::vector<double> *const> lists,
                                      std::span<double> values, int julianDay, int layer, int row,
                                      int column, double altitude) const {
  if (UsesStages()) {
    const std::span<const double> stages = CellStages(log, layer, row, column);
    std::span<const double> thresholds;
    double forcingSum = 0.0;
    if (p_.Method == landuse::DynamicPhenology3) {
      thresholds = p_.ForcingThreshold;
      forcingSum =
          CellValue(log, Layer(log, layer).ForcingSum, layer, row, column, "SumOfForcingUnits");
    }
    for (std::size_t k = 0; k < lists.size(); ++k)
      values[k] = landuse::StageValue(stages, *lists[k], p_.FixPointCount, julianDay, thresholds,
                                      forcingSum);
    return;
  }
  landuse::FixPointScratch fixPoints;
  const DayInInterval at = Locate(log, julianDay, layer, row, column, altitude, fixPoints);
  const auto i = static_cast<std::size_t>(at.Index);
  // Before the cell's vegetation start the value of the fix point before it holds.
  const bool hold = IsDynamicStartMethod(p_.Method) && at.Index == p_.TStartIndex;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const std::vector<double> &list = *lists[k];
    // Interval i=1 pairs list[0] with fixPoints[0], so index 0 of each list is the value at the
    // wrapped point before the first fix point.
    values[k] =
        hold ? list[i - 1]
             : landuse::Interpolate(fixPoints[i - 1], fixPoints[i], list[i - 1], list[i], at.Day);
  }
}

// Single-list form of ValuesAtJulianDay, passing a one-element view of the result.
double landuse_class::ValueAtJulianDay(DiagnosticsLog &log, const std::vector<double> &values,
                                       int julianDay, int layer, int row, int column,
                                       double altitude) const {
  const std::vector<double> *const list[] = {&values};
  double value = 0.0;
  ValuesAtJulianDay(log, list, {&value, 1}, julianDay, layer, row, column, altitude);
  return value;
}

// A failure thrown as an int is logged with the cell's context and then rethrown unchanged, so
// callers still see the original exit code.
void landuse_class::GetValuesAtJulianDay(DiagnosticsLog &log, int julianDay, int layer, int row,
                                         int column, double altitude,
                                         std::span<const std::vector<double> *const> lists,
                                         std::span<double> values) const {
  try {
    ValuesAtJulianDay(log, lists, values, julianDay, layer, row, column, altitude);
  } catch (int) {
    LogCellFailure(log, julianDay, layer, row, column, altitude);
    throw;
  }
}

// Writes the cell, layer, altitude, day, record code and the current start day in one log entry,
// to locate a failing cell.
void landuse_class::LogCellFailure(DiagnosticsLog &log, int julianDay, int layer, int row,
                                   int column, double altitude) const {
  log.Entry(Concat("FATAL: Coordinates: i=", row, ", j=", column, "\nLayer=", layer,
                   "\nAltitude=", altitude, "m\nJulday=", julianDay, "\nLanduse Code=", p_.Code,
                   "\nTStart=", dynamicStartDay_, DiagnosticsLog::EndToken));
}

// Unlike DayOfYear, the day is checked against its month's length in that year, so 29 February
// passes only in leap years.
double landuse_class::MonthlyAtDate(DiagnosticsLog &log, const std::vector<double> &values, int day,
                                    int month, int year) const {
  if (month < 1 || month > 12)
    ThrowFatal(log, landuse::MonthlyMonthError,
               Concat("land use record code ", p_.Code, " (", p_.Name, "): the month of the date ",
                      day, ".", month, ".", year, " lies outside 1..12 (monthly values)"));
  const landuse::MonthTable lengths = landuse::MonthLengthsOfYear(year);
  if (day < 1 || day > lengths[static_cast<std::size_t>(month)])
    ThrowFatal(log, landuse::MonthlyDayError,
               Concat("land use record code ", p_.Code, " (", p_.Name, "): the day of the date ",
                      day, ".", month, ".", year, " lies outside its month (monthly values)"));
  return landuse::MonthlyValue(values, day, month, lengths);
}

// Negative days are fatal. Days above 365 are folded by %365, so day 366 reads as day 1.
double landuse_class::MonthlyAtJulianDay(DiagnosticsLog &log, const std::vector<double> &values,
                                         int julianDay) const {
  if (julianDay < 0)
    ThrowFatal(log, landuse::MonthlyDayError,
               Concat("land use record code ", p_.Code, " (", p_.Name, "): negative Julian day ",
                      julianDay, " (monthly values)"));
  // A Julian day without a year counts February with 28 days.
  const landuse::MonthTable lengths = landuse::CommonMonthLengths();
  const int day = julianDay > 365 ? julianDay % 365 : julianDay;
  int month = 1;
  int before = 0;
  // Walks the months until the day fits. Example: day 60 passes January (31) and February (59 in
  // total) and lands on 1 March.
  while (month < 12 && before + lengths[static_cast<std::size_t>(month)] < day) {
    before += lengths[static_cast<std::size_t>(month)];
    ++month;
  }
  // Day 0 falls in January with day 0, which is raised to 1 here.
  return landuse::MonthlyValue(values, std::max(day - before, 1), month, lengths);
}

// The old format reads resistances from the monthly list by calendar date. All other methods
// interpolate them between fix points by day of year.
double landuse_class::ResistanceAtDate(DiagnosticsLog &log, const std::vector<double> &values,
                                       int day, int month, int year, int layer, int row, int column,
                                       double altitude) const {
  if (UsesMonthlyResistances())
    return MonthlyAtDate(log, values, day, month, year);
  return ValueAtJulianDay(log, values, DayOfYear(log, day, month, year), layer, row, column,
                          altitude);
}

double landuse_class::ResistanceAtJulianDay(DiagnosticsLog &log, const std::vector<double> &values,
                                            int julianDay, int layer, int row, int column,
                                            double altitude) const {
  if (UsesMonthlyResistances())
    return MonthlyAtJulianDay(log, values, julianDay);
  return ValueAtJulianDay(log, values, julianDay, layer, row, column, altitude);
}

// The three resistance getters differ only in the list they pass.
double landuse_class::GetRsc(DiagnosticsLog &log, int day, int month, int year, int layer, int row,
                             int column, double altitude) const {
  return ResistanceAtDate(log, p_.rsc, day, month, year, layer, row, column, altitude);
}
double landuse_class::GetRscAtJulianDay(DiagnosticsLog &log, int julianDay, int layer, int row,
                                        int column, double altitude) const {
  return ResistanceAtJulianDay(log, p_.rsc, julianDay, layer, row, column, altitude);
}
double landuse_class::GetRsInterception(DiagnosticsLog &log, int day, int month, int year,
                                        int layer, int row, int column, double altitude) const {
  return ResistanceAtDate(log, p_.rs_interception, day, month, year, layer, row, column, altitude);
}
double landuse_class::GetRsInterceptionAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                                   int row, int column, double altitude) const {
  return ResistanceAtJulianDay(log, p_.rs_interception, julianDay, layer, row, column, altitude);
}
double landuse_class::GetRsEvaporation(DiagnosticsLog &log, int day, int month, int year, int layer,
                                       int row, int column, double altitude) const {
  return ResistanceAtDate(log, p_.rs_evaporation, day, month, year, layer, row, column, altitude);
}
double landuse_class::GetRsEvaporationAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                                  int row, int column, double altitude) const {
  return ResistanceAtJulianDay(log, p_.rs_evaporation, julianDay, layer, row, column, altitude);
}

// Each date getter converts the date with DayOfYear and then defers to its Julian-day form, so
// month and day-of-year checks apply before any interpolation.
double landuse_class::GetZ0(DiagnosticsLog &log, int day, int month, int year, int layer, int row,
                            int column, double altitude) const {
  return GetZ0AtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column, altitude);
}
double landuse_class::GetZ0AtJulianDay(DiagnosticsLog &log, int julianDay, int layer, int row,
                                       int column, double altitude) const {
  return ValueAtJulianDay(log, p_.Z0, julianDay, layer, row, column, altitude);
}
double landuse_class::GetLAI(DiagnosticsLog &log, int day, int month, int year, int layer, int row,
                             int column, double altitude) const {
  return GetLAIAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column, altitude);
}
double landuse_class::GetLAIAtJulianDay(DiagnosticsLog &log, int julianDay, int layer, int row,
                                        int column, double altitude) const {
  return ValueAtJulianDay(log, p_.LAI, julianDay, layer, row, column, altitude);
}
double landuse_class::GetVCF(DiagnosticsLog &log, int day, int month, int year, int layer, int row,
                             int column, double altitude) const {
  return GetVCFAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column, altitude);
}
double landuse_class::GetVCFAtJulianDay(DiagnosticsLog &log, int julianDay, int layer, int row,
                                        int column, double altitude) const {
  return ValueAtJulianDay(log, p_.VCF, julianDay, layer, row, column, altitude);
}
double landuse_class::GetRootDepth(DiagnosticsLog &log, int day, int month, int year, int layer,
                                   int row, int column, double altitude) const {
  return GetRootDepthAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column,
                                 altitude);
}
// Logs the cell context on an int failure just as GetValuesAtJulianDay does, then rethrows.
double landuse_class::GetRootDepthAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                              int row, int column, double altitude) const {
  try {
    return ValueAtJulianDay(log, p_.RootDepth, julianDay, layer, row, column, altitude);
  } catch (int) {
    LogCellFailure(log, julianDay, layer, row, column, altitude);
    throw;
  }
}
double landuse_class::GetAlbedo(DiagnosticsLog &log, int day, int month, int year, int layer,
                                int row, int column, double altitude) const {
  return GetAlbedoAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column, altitude);
}
double landuse_class::GetAlbedoAtJulianDay(DiagnosticsLog &log, int julianDay, int layer, int row,
                                           int column, double altitude) const {
  return ValueAtJulianDay(log, p_.Albedo, julianDay, layer, row, column, altitude);
}
double landuse_class::GetSRStemDiameter(DiagnosticsLog &log, int day, int month, int year,
                                        int layer, int row, int column, double altitude) const {
  return GetSRStemDiameterAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column,
                                      altitude);
}
double landuse_class::GetSRStemDiameterAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                                   int row, int column, double altitude) const {
  return ValueAtJulianDay(log, p_.SR_StemDiameter, julianDay, layer, row, column, altitude);
}
double landuse_class::GetSRResidCovrg(DiagnosticsLog &log, int day, int month, int year, int layer,
                                      int row, int column, double altitude) const {
  return GetSRResidCovrgAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column,
                                    altitude);
}
double landuse_class::GetSRResidCovrgAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                                 int row, int column, double altitude) const {
  return ValueAtJulianDay(log, p_.SR_ResidCovrg, julianDay, layer, row, column, altitude);
}

double landuse_class::GetBalanceStartDay(DiagnosticsLog &log, int day, int month, int year,
                                         int layer, int row, int column, double altitude) const {
  return GetBalanceStartDayAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column,
                                       altitude);
}

// Returns 0 without a configured start, and -1 outside the period. Stop below start wraps over the
// year's end. On the fix-point path, with points {-36, 100, 200, 330}, start 2 and stop 4, day 200
// lies in interval 2 and reaches point 200, so the result is 200.
double landuse_class::GetBalanceStartDayAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                                    int row, int column, double altitude) const {
  const int start = p_.StartVegetationPeriodForBalance;
  const int stop = p_.StopVegetationPeriodForBalance;
  if (start == 0)
    return 0.0;
  if (UsesStages())
    return landuse::StageBalanceStart(CellStages(log, layer, row, column), p_.FixPointCount,
                                      julianDay, start, stop);
  landuse::FixPointScratch fixPoints;
  const DayInInterval at = Locate(log, julianDay, layer, row, column, altitude, fixPoints);
  const int point = fixPoints[static_cast<std::size_t>(at.Index)];
  // point > 0 excludes unset fix points. at.Day may be the wrapped, negative day from Locate.
  if (at.Index >= start && (at.Index < stop || stop < start) && point > 0 && at.Day >= point)
    return at.Day;
  return -1.0;
}

double landuse_class::GetBalanceStopDay(DiagnosticsLog &log, int day, int month, int year,
                                        int layer, int row, int column, double altitude) const {
  return GetBalanceStopDayAtJulianDay(log, DayOfYear(log, day, month, year), layer, row, column,
                                      altitude);
}

// Returns the day only when it falls exactly on the stop fix point of its interval. It returns 0
// without a configured stop and -1 otherwise.
double landuse_class::GetBalanceStopDayAtJulianDay(DiagnosticsLog &log, int julianDay, int layer,
                                                   int row, int column, double altitude) const {
  const int stop = p_.StopVegetationPeriodForBalance;
  if (stop == 0)
    return 0.0;
  if (UsesStages())
    return landuse::StageBalanceStop(CellStages(log, layer, row, column), p_.FixPointCount,
                                     julianDay, stop);
  landuse::FixPointScratch fixPoints;
  const DayInInterval at = Locate(log, julianDay, layer, row, column, altitude, fixPoints);
  if (at.Index == stop && at.Day == fixPoints[static_cast<std::size_t>(at.Index)])
    return at.Day;
  return -1.0;
}

double landuse_class::GetNFactor(DiagnosticsLog &log, int day, int month, int year) const {
  return GetNFactorAtJulianDay(log, DayOfYear(log, day, month, year));
}

// Uses the record's own JulDays, with no altitude shift and no start day, and wraps past the last
// point as Locate does. Example: JulDays {_, 100, 200}, n=2: day 150 lies midway between
// NFactor[1] and NFactor[2]. Day 250 becomes -116 in interval 1, between days[0] and days[1].
double landuse_class::GetNFactorAtJulianDay(DiagnosticsLog &log, int julianDay) const {
  const int n = p_.FixPointCount;
  if (n < 1)
    NoFixPoints(log);
  const std::vector<int> &days = p_.JulDays;
  int i = 1;
  // A first point at or after the day, or an unset first point, leaves interval 1 without
  // searching.
  if (!(days[1] >= julianDay || days[1] < 0)) {
    i = 2;
    while (i <= n && !(days[static_cast<std::size_t>(i)] >= julianDay ||
                       days[static_cast<std::size_t>(i)] < 0))
      ++i;
    if (i > n) {
      i = 1;
      julianDay -= 366;
    }
  }
  const auto k = static_cast<std::size_t>(i);
  return landuse::Interpolate(days[k - 1], days[k], p_.NFactor[k - 1], p_.NFactor[k], julianDay);
}

} // namespace tavro
