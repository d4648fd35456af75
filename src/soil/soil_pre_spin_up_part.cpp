// The soil-water module's temperature pre-spin-up part: degree days and the
// mean temperature of the pass.
#include "soil/soil_pre_spin_up_part.h"

#include "module/catalogue/grid_catalogue.h"
#include "soil/column/permafrost_profile.h"

#include <algorithm>

namespace tavro {
namespace {
// 365 days × 1440 minutes.
constexpr double kMinutesPerYear = 525600.0;
} // namespace

// The index pointers let registration write each registry entry back into the part. The freezing
// grid is listed only when the part made it; a grid passed in is left to whoever owns it.
std::vector<SoilPreSpinUpPart::OwnGrid> SoilPreSpinUpPart::OwnGrids() {
  std::vector<OwnGrid> grids;
  if (OwnsFreezing())
    grids.push_back({catalogue::kFreezingDegreeDays.Name.data(), &ownFreezing_, &freezingIndex_});
  grids.push_back({catalogue::kThawingDegreeDays.Name.data(), &thawing_, &thawingIndex_});
  grids.push_back({catalogue::kDailyTemperature.Name.data(), &daily_, &dailyIndex_});
  grids.push_back({catalogue::kAnnualTemperature.Name.data(), &annual_, &annualIndex_});
  return grids;
}

void SoilPreSpinUpPart::ClearCell(long r, long c) {
  // Also zeroes a freezing grid the part did not make.
  for (Grid *g : {freezing_, &thawing_, &daily_, &annual_})
    (*g)[r][c] = 0.0;
}

void SoilPreSpinUpPart::BeginStep() {
  ++daySteps_;
  ++steps_;
}

void SoilPreSpinUpPart::AddCell(long r, long c, double t, bool dayEnds) {
  // The day's sum already includes this step's temperature when CloseDay sees it; daySteps_ counts
  // this step too, because BeginStep must run before the cells of a step and EndStep after them.
  DegreeDays days{(*freezing_)[r][c], thawing_[r][c], daily_[r][c] + t};
  annual_[r][c] += t;
  if (dayEnds)
    CloseDay(days, static_cast<int>(daySteps_));
  (*freezing_)[r][c] = days.freezing;
  thawing_[r][c] = days.thawing;
  daily_[r][c] = days.daySum;
}

void SoilPreSpinUpPart::EndStep(bool dayEnds) {
  if (dayEnds)
    daySteps_ = 0;
}

double SoilPreSpinUpPart::Years(double timeStep) const {
  // For example, 8760 steps of 60 minutes give 525600 / 525600 = 1 year.
  return static_cast<double>(steps_) * timeStep / kMinutesPerYear;
}

void SoilPreSpinUpPart::AverageCell(long r, long c) {
  // With no steps, the sum is divided by 1 rather than 0.
  annual_[r][c] /= static_cast<double>(std::max(1L, steps_));
}

} // namespace tavro
