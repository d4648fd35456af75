// The WARNING at the set-up of a run too short for its goodness of fit: the
// routing compares with the observed discharge only after the steps that
// "[routing_model]" leaves out first, and a measure needs three compared
// steps, so a run that has fewer steps after those ends with fit blocks of
// -9999 alone. A run that compares with no observed discharge has no fit to
// lose and is told nothing.
#pragma once

#include "kernel/model_date.h"

namespace tavro {

class DiagnosticsLog;

// Steps of a run from start to end (both included) of stepMinutes each; 0
// for a step of no length.
long long StepsOfRun(const ModelDate &start, const ModelDate &end, long stepMinutes);

// The fewest compared steps that give a measure.
inline constexpr long long kFewestFitSteps = 3;

// One WARNING when fewer than kFewestFitSteps of the run's steps follow
// fitOffset, naming both counts, the dates and what to change; nothing for
// an offset of 0, a run long enough, or a run without observed discharge
// (comparesObserved false: no fit to lose).
void WarnFitAfterRun(DiagnosticsLog &log, bool comparesObserved, int fitOffset,
                     const ModelDate &start, const ModelDate &end, long stepMinutes);

} // namespace tavro
