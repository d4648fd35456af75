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

// Whether no step of a run whose first step is stamped hour, in steps of
// stepMinutes, closes a day: its land-use parameters then stay those of its
// start date, in a leg as in one long run. Steps of whole days keep their
// hour. Steps of whole hours that divide a day are stamped on the hours of
// the first step's remainder, the day's first at 0 h (as the first is at
// 0 h) or its last at 24 h (as the first is at 24 h): the day closes where
// that remainder reaches 24 less the whole hours to the step's end. False
// where the stamps do not tell (other steps, or 0 or 24 h in reach of a
// first step stamped at neither).
constexpr bool ClosesNoDay(long hour, double hoursToIntervalEnd, long stepMinutes) {
  if (stepMinutes > 0 && stepMinutes % kMinutesPerDay == 0)
    return !StepClosesDay(hour, hoursToIntervalEnd);
  if (stepMinutes <= 0 || stepMinutes % 60 != 0 || kMinutesPerDay % stepMinutes != 0)
    return false;
  const long stepHours = stepMinutes / 60;
  const long closing = kHoursPerDay - static_cast<long>(hoursToIntervalEnd);
  const auto reached = [&](long at) {
    return ((at - hour) % stepHours + stepHours) % stepHours == 0;
  };
  if (closing > 0 && closing < kHoursPerDay)
    return !reached(closing);
  if (closing != 0 && closing != kHoursPerDay)
    return true; // no stamp of a day's steps reaches it
  if (!reached(0))
    return true; // neither 0 nor 24 h is stamped
  if (hour == 0 || hour == kHoursPerDay)
    return (hour == 0) != (closing == 0);
  return false;
}

} // namespace tavro
