// When a step closes its day. The land-use parameters change only at a day's
// last step: the step whose hour plus the whole hours from the data's time
// stamp to the step's end is 24. A run that continues an earlier one's state
// on an earlier step of a day starts where one long run holds what that
// day's first steps saw: the parameters of the day before and the albedo the
// snow module left.
#pragma once

namespace tavro {

inline constexpr long kHoursPerDay = 24;
inline constexpr long kMinutesPerDay = 1440;

constexpr bool StepClosesDay(long hour, double hoursToIntervalEnd) {
  return hour + static_cast<long>(hoursToIntervalEnd) == kHoursPerDay;
}

// Whether a continued run's first step, stamped hour, falls inside a day
// that one long run began before it: steps shorter than a day, the first of
// which does not close its day. Daily steps that do not close their day
// (stamped 0 h with no minutes to the step's end) close none, in one long run
// either: such a run keeps the parameters it started with.
constexpr bool StartsInsideDay(long hour, double hoursToIntervalEnd, long stepMinutes) {
  return stepMinutes < kMinutesPerDay && !StepClosesDay(hour, hoursToIntervalEnd);
}

} // namespace tavro
