// The soil-water module's temperature pre-spin-up part: the degree-day and
// mean-temperature grids of one pass over the period, alive between its
// first step and its end. Each step adds the cells' temperatures; a day's
// mean counts as a freezing or thawing day when the day ends; at the end the
// annual sum becomes the mean of the pass. The module registers, writes and
// releases the grids.
#pragma once

#include "kernel/grid.h"

#include <vector>

namespace tavro {

class SoilPreSpinUpPart {
public:
  // A grid the part owns, with the identifier it is registered under and
  // its registry entry (0 until registered).
  struct OwnGrid {
    const char *identifier;
    Grid *grid;
    int *index;
  };

  // freezing: a grid of freezing degree days that is there already, or null
  // for one of the part's own. newGrid() makes a zeroed grid of the strip.
  template <class NewGrid> SoilPreSpinUpPart(Grid *freezing, NewGrid &&newGrid);
  SoilPreSpinUpPart(const SoilPreSpinUpPart &) = delete;
  SoilPreSpinUpPart &operator=(const SoilPreSpinUpPart &) = delete;

  // The grids the part made, in the order they are registered.
  std::vector<OwnGrid> OwnGrids();
  bool OwnsFreezing() const { return freezing_ == &ownFreezing_; }
  int FreezingIndex() const { return freezingIndex_; }
  int ThawingIndex() const { return thawingIndex_; }
  int DailyIndex() const { return dailyIndex_; }
  int AnnualIndex() const { return annualIndex_; }

  // Every grid of the cell at 0.
  void ClearCell(long row, long column);
  // A step of the pass begins: the cells then add their temperatures.
  void BeginStep();
  // Adds the cell's temperature (degC) of the step; when the day ends, its
  // mean counts as a freezing or thawing day.
  void AddCell(long row, long column, double temperature, bool dayEnds);
  // After every cell of the step: a day that ended starts again.
  void EndStep(bool dayEnds);

  // The pass's length in years for steps of timeStep minutes.
  double Years(double timeStep) const;
  // Turns the cell's annual sum into the mean over the steps of the pass.
  void AverageCell(long row, long column);
  double Freezing(long row, long column) const { return (*freezing_)[row][column]; }
  double Thawing(long row, long column) const { return thawing_[row][column]; }
  double Annual(long row, long column) const { return annual_[row][column]; }
  Grid *FreezingGrid() { return freezing_; }
  Grid *ThawingGrid() { return &thawing_; }
  Grid *AnnualGrid() { return &annual_; }

private:
  Grid ownFreezing_; // unless a grid of freezing degree days was there
  Grid *freezing_ = nullptr;
  Grid thawing_, daily_, annual_;
  int freezingIndex_ = 0, thawingIndex_ = 0, dailyIndex_ = 0, annualIndex_ = 0;
  long daySteps_ = 0; // steps of the current day so far
  long steps_ = 0;    // steps of the pass so far
};

template <class NewGrid>
SoilPreSpinUpPart::SoilPreSpinUpPart(Grid *freezing, NewGrid &&newGrid)
    : thawing_(newGrid()), daily_(newGrid()), annual_(newGrid()) {
  if (freezing != nullptr) {
    freezing_ = freezing;
  } else {
    ownFreezing_ = newGrid();
    freezing_ = &ownFreezing_;
  }
}

} // namespace tavro
