// Monthly tables interpolated to a day.
#include "landsurface/evapotranspiration/monthly_values.h"

#include "module/modelobject.h"

#include <algorithm>

namespace tavro::evapotranspiration {

double MonthlyValueOfDate(const std::array<double, 14> &values, long day, long month,
                          int daysInMonth, const MonthlyAnchors &anchors) {
  // Clamping to 1..12 keeps m - 1 and m + 1 within the 14 entries (0..13), so a month outside the
  // range reads January's or December's neighbours instead of running past the array.
  const auto m = static_cast<std::size_t>(std::clamp(month, 1L, 12L));
  const double d = static_cast<double>(day);
  // Up to day 15 the value runs from the previous month's value, placed at anchors.previousMiddle,
  // to this month's value at day 15. From day 16 it runs toward the next month's value, placed at
  // the month's length plus anchors.nextMiddleOffset.
  if (day <= 15)
    return modelobject::LinearInterpolate(anchors.previousMiddle, values[m - 1], 15.0, values[m],
                                          d);
  return modelobject::LinearInterpolate(16.0, values[m], daysInMonth + anchors.nextMiddleOffset,
                                        values[m + 1], d);
}

} // namespace tavro::evapotranspiration
