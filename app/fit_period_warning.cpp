// The WARNING of a run too short for its goodness of fit.
#include "fit_period_warning.h"

#include "date_text.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"

namespace tavro {

long long StepsOfRun(const ModelDate &start, const ModelDate &end, long stepMinutes) {
  if (stepMinutes <= 0)
    return 0;
  // Example: start at hour 0, end at hour 23, 60-minute steps: 23 * 60 / 60 + 1 = 24 steps; an end
  // before the start gives 0.
  const long long minutes = (HoursSinceEpoch(end) - HoursSinceEpoch(start)) * 60;
  return minutes < 0 ? 0 : minutes / stepMinutes + 1;
}

void WarnFitAfterRun(DiagnosticsLog &log, bool comparesObserved, int fitOffset,
                     const ModelDate &start, const ModelDate &end, long stepMinutes) {
  const long long steps = StepsOfRun(start, end, stepMinutes);
  // Example: 24 steps and an offset of 22 leave 2 compared steps and warn; an offset of 21 leaves
  // 3 and stays silent.
  if (!comparesObserved || fitOffset <= 0 || steps == 0 || steps - fitOffset >= kFewestFitSteps)
    return;
  log.Entry(Concat("WARNING: [routing_model] leaves out ", fitOffset,
                   " steps before the goodness of fit starts, but the run has ", steps, " steps (",
                   DateText(start), " to ", DateText(end), "), and the fit needs ", kFewestFitSteps,
                   " steps after those: every goodness-of-fit block of the discharge table will "
                   "hold -9999. Give fewer steps before the goodness of fit starts, or a longer "
                   "run",
                   DiagnosticsLog::EndToken));
}

} // namespace tavro
