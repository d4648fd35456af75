// The soil-water module's temperature pre-spin-up part over a pass of three
// days: the freezing and thawing degree days and the mean temperature of
// every cell against sums taken from the temperatures directly, and the
// grids it makes for the registry.
#include "soil/soil_pre_spin_up_part.h"

#include "kernel/diagnostics_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tavro {
namespace {

constexpr int kStepsPerDay = 4;
constexpr int kDays = 3;
constexpr double kStepMinutes = 1440.0 / kStepsPerDay;
constexpr long kColumns = 3;

// Step temperatures (degC) of the first cell: a freezing day, a thawing day
// and a day whose mean is exactly 0 (a thawing day); the other cells are
// warmer by 7 and colder by 9 degrees.
constexpr std::array<std::array<double, kStepsPerDay>, kDays> kDaysOfCell1{{
    {-4.0, -2.0, -1.5, -0.5},
    {1.0, 3.0, 5.0, 3.0},
    {-1.0, -0.5, 0.5, 1.0},
}};
constexpr std::array<double, kColumns + 1> kShift{0.0, 0.0, 7.0, -9.0};

double TemperatureAt(long column, int day, int step) {
  return kDaysOfCell1[static_cast<std::size_t>(day)][static_cast<std::size_t>(step)] +
         kShift[static_cast<std::size_t>(column)];
}

class SoilPreSpinUpPartTest : public ::testing::Test {
protected:
  Grid NewGrid() { return Grid(1, 1, kColumns, 1, log_); }
  // The pass over every cell, step by step as the module runs it.
  void RunPass(SoilPreSpinUpPart &part) {
    for (long c = 1; c <= kColumns; ++c)
      part.ClearCell(1, c);
    for (int day = 0; day < kDays; ++day)
      for (int step = 0; step < kStepsPerDay; ++step) {
        const bool dayEnds = step == kStepsPerDay - 1;
        part.BeginStep();
        for (long c = 1; c <= kColumns; ++c)
          part.AddCell(1, c, TemperatureAt(c, day, step), dayEnds);
        part.EndStep(dayEnds);
      }
    for (long c = 1; c <= kColumns; ++c)
      part.AverageCell(1, c);
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

TEST_F(SoilPreSpinUpPartTest, SumsDegreeDaysAndTheMeanOfThePass) {
  SoilPreSpinUpPart part(nullptr, [this] { return NewGrid(); });
  RunPass(part);
  for (long c = 1; c <= kColumns; ++c) {
    double freezing = 0.0, thawing = 0.0, sum = 0.0;
    for (int day = 0; day < kDays; ++day) {
      double daySum = 0.0;
      for (int step = 0; step < kStepsPerDay; ++step)
        daySum += TemperatureAt(c, day, step);
      sum += daySum;
      const double mean = daySum / kStepsPerDay;
      (mean < 0.0 ? freezing : thawing) += mean < 0.0 ? -mean : mean;
    }
    EXPECT_DOUBLE_EQ(part.Freezing(1, c), freezing) << c;
    EXPECT_DOUBLE_EQ(part.Thawing(1, c), thawing) << c;
    EXPECT_DOUBLE_EQ(part.Annual(1, c), sum / (kDays * kStepsPerDay)) << c;
    // Every day counts once, as freezing or thawing.
    EXPECT_GE(part.Freezing(1, c), 0.0);
    EXPECT_GE(part.Thawing(1, c), 0.0);
  }
  // The first cell has both kinds of day, the colder one freezes throughout.
  EXPECT_GT(part.Freezing(1, 1), 0.0);
  EXPECT_GT(part.Thawing(1, 1), 0.0);
  EXPECT_EQ(part.Thawing(1, 3), 0.0);
  EXPECT_EQ(part.Freezing(1, 2), 0.0);
  EXPECT_DOUBLE_EQ(part.Years(kStepMinutes), kDays / 365.0);
}

TEST_F(SoilPreSpinUpPartTest, KeepsAGivenFreezingGridAndMakesTheOthers) {
  Grid given = NewGrid();
  given[1][2] = 99.0; // cleared at the start of the pass
  SoilPreSpinUpPart withGiven(&given, [this] { return NewGrid(); });
  SoilPreSpinUpPart own(nullptr, [this] { return NewGrid(); });
  EXPECT_FALSE(withGiven.OwnsFreezing());
  EXPECT_TRUE(own.OwnsFreezing());
  EXPECT_EQ(withGiven.FreezingGrid(), &given);

  auto identifiers = [](SoilPreSpinUpPart &part) {
    std::string names;
    for (const SoilPreSpinUpPart::OwnGrid &g : part.OwnGrids()) {
      EXPECT_NE(g.grid, nullptr);
      names += std::string(g.identifier) + " ";
    }
    return names;
  };
  EXPECT_EQ(identifiers(own),
            "FreezingDegreeDays thawingDegreeDays DailyTemperature AnnualTemperature ");
  EXPECT_EQ(identifiers(withGiven), "thawingDegreeDays DailyTemperature AnnualTemperature ");

  RunPass(withGiven);
  RunPass(own);
  for (long c = 1; c <= kColumns; ++c)
    EXPECT_EQ(given[1][c], own.Freezing(1, c)) << c;
}

} // namespace
} // namespace tavro
