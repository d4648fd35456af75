// The interpolation step on a small raster of 3 x 4 cells of 1 km: the order
// of the post-processing, uniform station values, a row without valid
// values, the date check, the progress line, the scenario grid of the month,
// the spin-up master copies, the anisotropic frame; and the construction:
// method range, anisotropy checks, the set-up grids it needs, the description
// line, and a registry left as it was found.
#include "interpolator_fixture.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/hydrologic_response_unit.h"
#include "kernel/string_helpers.h"
#include "meteo/interpolation/inverse_distance.h"
#include "meteo/interpolation/rotated_frame.h"
#include "support/diagnostics_entries.h"
#include "support/setup_grids.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Adds nothing to the fixture: each test gets the 3 x 4 raster with zone 1 everywhere but cell (3,
// 1), the registry holding the set-up grids, and settings for temperature whose first step is
// 2.1.2001 0 h.
class MeteointerpolStepTest : public InterpolatorFixture {};

// Each case fixes a stage by a value no other order gives: the limits act before the climate
// scenario, and the scenario before the scaling grid.
TEST_F(MeteointerpolStepTest, PostProcessingOrder) {
  // The scaling grid of the fourth case: 0.5 in every cell.
  Grid halves(1, 3, 4, 3, log_);
  halves.Fill(0.5);
  struct Case {
    const char *what;
    SectionSpec spec;
    std::string row;
    bool scalingGrid;
    double expected; // at cell (2, 2)
  };
  // SzenUse 1, SzenMeth 1 (add) and SzenNum 1, then one row whose two leading fields are followed
  // by twelve values of 2.
  const std::string additive = "1\n1\n1\n0 0 2 2 2 2 2 2 2 2 2 2 2 2";
  std::vector<Case> cases;
  {
    SectionSpec s;
    s.scaling = 2.0;
    // Both stations give 3, so every cell is 3 and scaling by 2 gives 6.
    cases.push_back({"scaling", s, "2001 1 2 0 3 3", false, 6.0});
  }
  {
    SectionSpec s;
    s.upper = s.upperReplacement = 25.0;
    // 30 lies above the upper limit 25 and is replaced by 25.
    cases.push_back({"upper limit", s, "2001 1 2 0 30 30", false, 25.0});
    s.scenario = additive;
    // 25 + 2 = 27: the scenario adds to the limited value; limiting after it would give 25 again.
    cases.push_back({"limit, then the additive scenario", s, "2001 1 2 0 30 30", false, 27.0});
    // 27 * 0.5 = 13.5: the scaling grid multiplies the value left by the limits and the scenario.
    cases.push_back({"then the scaling grid", s, "2001 1 2 0 30 30", true, 13.5});
  }
  {
    SectionSpec s;
    s.scenario = "1\n2\n1\n0 0 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5";
    // 30 * 1.5 = 45.
    cases.push_back({"multiplicative scenario", s, "2001 1 2 0 30 30", false, 45.0});
    // SzenMeth 3 reads the row as percent: 30 plus 50 % of 30 is 45, the same as the
    // multiplicative case.
    s.scenario = "1\n3\n1\n0 0 50 50 50 50 50 50 50 50 50 50 50 50"; // percent
    cases.push_back({"percent scenario", s, "2001 1 2 0 30 30", false, 45.0});
  }
  {
    // No station within 10 m of the cell: -N - 1, scaled, then limited to 0.
    SectionSpec s;
    // Cell (2, 2) lies about 1414 m from station 1 and 2236 m from station 2, so within 10 m it
    // gets -9999 - 1 = -10000; scaled by 2 that is -20000, below the lower limit 0, so 0.
    s.radius = 10.0;
    s.scaling = 2.0;
    s.lower = s.lowerReplacement = 0.0;
    cases.push_back({"missing marker through the limits", s, "2001 1 2 0 30 40", false, 0.0});
    // With the lower limit at -20000 and no scaling, the marker -10000 passes the limits like any
    // other value.
    s.lower = s.lowerReplacement = -20000.0;
    s.scaling = 1.0;
    cases.push_back({"missing marker inside the limits", s, "2001 1 2 0 30 40", false, -10000.0});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Registry entry of the scaling grid; it is added before Make because the variable picks it up
    // at construction, as ScalingGrid() then shows, and released after each case so the next
    // construction finds no such grid.
    const int scaling = 30;
    if (c.scalingGrid)
      registry_.AddGrid(scaling, "", &halves, nullptr, 1, "ScalingGrid_temperature", 0, 1, 3, 4, 3,
                        log_);
    // The row is dated 2.1.2001 0 h, the default start of Make, so the first step reads it.
    test::WriteFixture("stations.dat", Stations({c.row}));
    auto variable = Make(c.spec);
    EXPECT_EQ(variable->ScalingGrid() != nullptr, c.scalingGrid);
    Step(*variable);
    // Cell (2, 2) is at x = 1000, y = 1000, inside zone 1.
    EXPECT_DOUBLE_EQ(variable->ResultGrid()[2][2], c.expected);
    // The cell outside the catchment keeps -9999 through every stage, scaling and scenario
    // included.
    EXPECT_EQ(variable->ResultGrid()[3][1], -9999.0); // outside the catchment
    variable->ReleaseMemory();
    registry_.ReleaseGrid(scaling);
  }
}

// Scenario codes that name nothing of their own run as the reading defines
// them, each with one WARNING naming the section and the value: a SzenUse
// other than 1 ends the section (the scenario lines after it are not read,
// the values stay), a SzenMeth other than 1 to 6 reads the rows and
// multiplies by them, as 2 does.
TEST_F(MeteointerpolStepTest, ScenarioCodesWithoutAMeaningOfTheirOwn) {
  // SzenNum 1 and one row of factors 1.5, so a scenario applied as SzenMeth 2 turns 30 into 45.
  const std::string rows = "\n1\n0 0 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5 1.5";
  const std::string method =
      " names no scenario method of its own (1 adds the values of the rows, 2 and 4 multiply by "
      "them, 3 "
      "by percent, 5 multiplies by monthly grids, 6 adds them); the scenario rows follow and every "
      "value is multiplied by the values of the rows, as with SzenMeth 2";
  const std::string use = " is not 1, so the run uses no climate scenario for temperature and "
                          "reads no scenario lines, as with 0; give 1 to apply the scenario";
  struct Case {
    std::string scenario;
    double expected; // at cell (2, 2) from stations of 30
    std::string warning;
  };
  // 45 where the rows are applied, 30 where a SzenUse other than 1 drops the scenario; the last
  // two cases are valid and must add no warning.
  const Case cases[] = {
      {"1\n0" + rows, 45.0, "SzenMeth 0" + method},
      {"1\n7" + rows, 45.0, "SzenMeth 7" + method},
      {"1\n-1" + rows, 45.0, "SzenMeth -1" + method},
      {"2\n1" + rows, 30.0, "SzenUse 2" + use},
      {"-1\n1" + rows, 30.0, "SzenUse -1" + use},
      {"1\n2" + rows, 45.0, ""},
      {"0", 30.0, ""},
  };
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 30 30"}));
  // Counts every occurrence of the text in the diagnostics file, searching on from one past each
  // hit.
  const auto count = [](const std::string &text) {
    const std::string log = test::ReadWholeFile("Tavro_Diag_0.xml");
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  };
  // The start of any scenario-code warning of the section, so the count also catches a warning of
  // some other wording.
  const std::string anyWarning = test::EntryStart("WARNING: section [temperature]: Szen");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scenario);
    SectionSpec s;
    s.scenario = c.scenario;
    // The log is flushed on both sides of Make, so the difference of the two counts is what this
    // construction wrote.
    log_.FlushConsole();
    const std::size_t before = count(anyWarning);
    auto variable = Make(s);
    log_.FlushConsole();
    EXPECT_EQ(count(anyWarning), before + (c.warning.empty() ? 0 : 1));
    if (!c.warning.empty()) {
      // The whole entry must match, section and value included.
      EXPECT_TRUE(test::LoggedWhole("WARNING: section [temperature]: " + c.warning));
    }
    Step(*variable);
    EXPECT_DOUBLE_EQ(variable->ResultGrid()[2][2], c.expected);
    variable->ReleaseMemory();
  }
}

// A scenario that takes precipitation below 0 (SzenMeth 1 adding -5 mm where
// -5 percent was meant): every cell it takes below 0 is kept at 0, every other
// keeps the scenario's value, as the same section gives them to a temperature;
// one WARNING names the scenario, the first such cell, its date and value.
TEST_F(MeteointerpolStepTest, AScenarioKeepsPrecipitationAtZero) {
  // 10 everywhere, then 2 at station 1 and 10 at station 2, then 1 everywhere.
  test::WriteFixture("stations.dat",
                     Stations({"2001 1 2 0 10 10", "2001 1 3 0 2 10", "2001 1 4 0 1 1"}));
  // Lower limit 0 and SzenMeth 1 adding -5: the limit acts first, so a station value of 2 becomes
  // 2 - 5 = -3 for temperature.
  SectionSpec s;
  s.lower = s.lowerReplacement = 0.0;
  s.scenario = "1\n1\n1\n0 0 -5 -5 -5 -5 -5 -5 -5 -5 -5 -5 -5 -5";
  auto temperature = Make(s);
  // The same section under the header precipitation; only the header and ModuleName differ, so a
  // difference between the two grids comes from the kind of variable.
  std::string section = Section(s);
  section.replace(0, std::string("[temperature]").size(), "[precipitation]");
  test::WriteFixture(kControl, section);
  settings_.ModuleName = "precipitation";
  int error = -1;
  // Entry 6, which the fixture leaves free, holds the precipitation result apart from the
  // temperature result at 5.
  meteointerpol precipitation(error, settings_, ModelDate{0, 2, 1, 2001}, kResultIndex + 1);
  ASSERT_EQ(error, 0);
  const std::string warning = "WARNING: the climate scenario of [precipitation] (SzenMeth 1) "
                              "takes the precipitation below 0: ";
  // Records whether step 1 gave a cell below 0 and one at or above 0, so the final check proves
  // that some cells, not all, were kept at 0.
  bool belowAndAbove[2] = {false, false};
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    Step(*temperature);
    Step(precipitation);
    const Grid &t = temperature->ResultGrid();
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c) {
        // Precipitation equals temperature except where temperature is below 0 and not the outside
        // marker -9999; there it is 0.
        EXPECT_EQ(precipitation.ResultGrid()[r][c],
                  t[r][c] < 0.0 && t[r][c] != -9999.0 ? 0.0 : t[r][c]);
        if (step == 1 && t[r][c] != -9999.0)
          belowAndAbove[t[r][c] < 0.0 ? 0 : 1] = true;
      }
    if (step == 0) {
      EXPECT_FALSE(test::Logged(warning)); // 10 - 5 stays above 0
    }
    if (step == 1) {
      // Cell (1, 1) lies nearest station 1: the first cell kept at 0.
      ASSERT_LT(t[1][1], 0.0);
      EXPECT_TRUE(test::LoggedWhole(
          Concat(warning, InputNumber(t[1][1]),
                 " at row 1, column 1 on 3.1.2001 0. h is the first; precipitation below 0 is no "
                 "precipitation, so every cell the scenario takes below 0 is kept at 0 (SzenMeth 1 "
                 "adds mm, SzenMeth 3 changes by percent)")));
    }
    // Both variables advance together, so each next step reads the same date, 3.1 and then 4.1.
    temperature->ReadNextData();
    precipitation.ReadNextData();
  }
  EXPECT_TRUE(belowAndAbove[0] && belowAndAbove[1]);
  const std::string diagnostics = test::ReadWholeFile("Tavro_Diag_0.xml");
  const std::string start = test::EntryStart(warning);
  // Step 2 takes every cell to 1 - 5 = -4, yet the first and the last start of the warning
  // coincide: it is not logged again.
  EXPECT_EQ(diagnostics.find(start), diagnostics.rfind(start)); // one WARNING
  precipitation.ReleaseMemory();
  temperature->ReleaseMemory();
}

// Equal station values fill each catchment cell with that value, for idw (1) and the nearest
// station (4) alike.
TEST_F(MeteointerpolStepTest, UniformValuesFillEveryComputedCell) {
  for (const int method : {1, 4}) {
    SCOPED_TRACE(method);
    test::WriteFixture("stations.dat", Stations({"2001 1 2 0 3.5 3.5"}));
    SectionSpec s;
    s.method = method;
    // With a radius of 10 m most cells would reach no station; 3.5 everywhere shows the radius is
    // not applied to uniform values.
    s.radius = 10.0; // no kernel: the radius plays no part
    auto variable = Make(s);
    Step(*variable);
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c)
        EXPECT_EQ(variable->ResultGrid()[r][c], r == 3 && c == 1 ? -9999.0 : 3.5);
    variable->ReleaseMemory();
  }
}

TEST_F(MeteointerpolStepTest, ARowWithoutValidValuesKeepsThePreviousGrid) {
  // Method 12 passes the missing marker on instead (station_methods_test).
  for (const int method : {1, 4}) {
    SCOPED_TRACE(method);
    // Day 2 gives 1 and 2, day 3 only -99999, below the valid bound -9999, day 4 gives 5 and 5.
    test::WriteFixture("stations.dat",
                       Stations({"2001 1 2 0 1 2", "2001 1 3 0 -99999 -99999", "2001 1 4 0 5 5"}));
    SectionSpec s;
    s.method = method;
    auto variable = Make(s);
    variable->SetWarnings(1);
    Step(*variable);
    // Cell (2, 3) at (2000, 1000) takes a value from 1 and 2, so it differs from -9999 and from
    // the later 5.
    const double before = variable->ResultGrid()[2][3];
    EXPECT_NE(before, -9999.0);
    variable->ReadNextData();
    Step(*variable);
    // The row of 3.1 has no valid value, so the grid keeps day 2's values.
    EXPECT_EQ(variable->ResultGrid()[2][3], before);
    EXPECT_TRUE(test::Logged("WARNING: no valid station value for temperature on 3.1.2001 0. h: "
                             "the grid keeps the values of the previous step"));
    variable->ReadNextData();
    Step(*variable);
    // Day 4 gives 5 everywhere, unlike the earlier value between 1 and 2, so the grid is computed
    // again.
    EXPECT_NE(variable->ResultGrid()[2][3], before);
    variable->ReleaseMemory();
  }
}

TEST_F(MeteointerpolStepTest, StationMethodsOnTheRaster) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  // Method 1: cell (2, 2) at (1000, 1000) between both stations.
  auto idw = Make(SectionSpec{});
  Step(*idw);
  // Squared distances of cell (2, 2) to station 1 at (0, 2000) and station 2 at (3000, 0): 2e6 and
  // 5e6 m²; weights 1 / d² give (5e-6 + 4e-6) / 7e-7 = 12.857...
  const double d1 = 1000.0 * 1000.0 + 1000.0 * 1000.0, d2 = 2000.0 * 2000.0 + 1000.0 * 1000.0;
  EXPECT_DOUBLE_EQ(idw->ResultGrid()[2][2], (10.0 / d1 + 20.0 / d2) / (1.0 / d1 + 1.0 / d2));
  // Station 1 lies on cell (1, 1) and enters with weight 1 instead of 1 / 0; station 2 is 3000² +
  // 2000² = 13e6 m² away.
  EXPECT_DOUBLE_EQ(idw->ResultGrid()[1][1], (10.0 + 20.0 / 13e6) / (1.0 + 1.0 / 13e6));
  idw->ReleaseMemory();

  // Method 4: the nearest station; cell (2, 3) at (2000, 1000) is nearer station 2.
  SectionSpec thiessen;
  thiessen.method = 4;
  auto nearest = Make(thiessen);
  Step(*nearest);
  // Cell (1, 2) at (1000, 2000) is 1000 m from station 1 and about 2828 m from station 2.
  EXPECT_EQ(nearest->ResultGrid()[1][2], 10.0);
  // About 2236 m from station 1 and 1414 m from station 2.
  EXPECT_EQ(nearest->ResultGrid()[2][3], 20.0);
  nearest->ReleaseMemory();

  // Method 12: the nearest station moved to the cell's elevation.
  SectionSpec lapse;
  lapse.method = 12;
  lapse.methodLine = "-0.0065";
  auto twelve = Make(lapse);
  Step(*twelve);
  const double elevation = 400.0 + 100.0 * 1 + 10.0 * 2; // cell (1, 2)
  // Cell (1, 2) at 520 m, station 1 at 500 m: 10 + 20 * -0.0065 = 9.87.
  EXPECT_DOUBLE_EQ(twelve->ResultGrid()[1][2], 10.0 + (elevation - 500.0) * -0.0065);
  twelve->ReleaseMemory();
}

TEST_F(MeteointerpolStepTest, AnisotropicWeightingInTheRotatedFrame) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  SectionSpec s;
  // Slope 30 degrees and ratio 0.5 make the construction register the rotated coordinate grids
  // looked up by name below.
  s.slope = 30.0;
  s.ratio = 0.5;
  auto variable = Make(s);
  const int xIndex = registry_.FindGrid("CoordXRot_temperature", false);
  const int yIndex = registry_.FindGrid("CoordYRot_temperature", false);
  ASSERT_GT(xIndex, 0);
  ASSERT_GT(yIndex, 0);
  // RotatedXIndex is the registry entry the variable uses for the rotated x coordinates.
  EXPECT_EQ(variable->RotatedXIndex, xIndex);
  Step(*variable);
  const double slope = 30.0 * interpolation::kRadiansPerDegree;
  const auto turn = [&](double x, double y) {
    return interpolation::RotateIntoFrame(x, y, 0.0, 0.0, slope);
  };
  const interpolation::FramePoint s1 = turn(0.0, 2000.0), s2 = turn(3000.0, 0.0);
  const interpolation::FramePoint cell = turn(1000.0, 1000.0);
  // The registered grid holds each cell's position turned by 30 degrees; cell (2, 2) is (1000,
  // 1000).
  EXPECT_NEAR((*registry_[xIndex].Data)[2][2], cell.X, 1e-9);
  const auto d2 = [&](const interpolation::FramePoint &p) {
    // In the rotated frame the x difference is multiplied by the ratio 0.5, the y difference is
    // not; the sum of squares is the d² of weight 2.
    const double dx = (p.X - cell.X) * 0.5, dy = p.Y - cell.Y;
    return dx * dx + dy * dy;
  };
  const double w1 = 1.0 / d2(s1), w2 = 1.0 / d2(s2);
  EXPECT_NEAR(variable->ResultGrid()[2][2], (10.0 * w1 + 20.0 * w2) / (w1 + w2), 1e-9);
  EXPECT_NEAR(variable->StationCornerDistances(0)[2], 3000.0, 1e-9);
}

TEST_F(MeteointerpolStepTest, ADateOneHourOffStopsTheRun) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  auto variable = Make(SectionSpec{});
  // The station row is for 0 h but the step asks for 1 h: the run stops with code 52.
  EXPECT_EQ(test::ExitCodeOf([&] { variable->Interpolate(1, 2, 1, 2001); }), 52);
  // The FATAL entry frames its text with lines of 77 dashes and names the step's date before the
  // data's.
  const std::string dashes(77, '-');
  EXPECT_TRUE(test::Logged("FATAL: " + dashes +
                           "\nerror in date columns of temperature\n\nfirst Meteo data set "
                           "(this is the set from which data is get:\n2.1.2001 1. h\n\nbut in "
                           "temperature:\n2.1.2001 0. h\n\n" +
                           dashes + "\n"));
}

TEST_F(MeteointerpolStepTest, ProgressLineRule) {
  std::vector<std::string> rows;
  // 24 hourly rows of 2.1.2001, read one per step.
  for (int h = 0; h < 24; ++h)
    rows.push_back("2001 1 2 " + std::to_string(h) + " 10 20");
  test::WriteFixture("stations.dat", Stations(rows));
  struct Case {
    int divisor;
    double hoursToEnd;
    std::vector<int> hours; // announced
  };
  // The announced hours fit h + hoursToEnd divisible by HourDivisor: 0 for divisor 24 and offset
  // 0, 23 + 1 = 24 for offset 1, and 0, 6, 12, 18 for divisor 6.
  const std::vector<Case> cases = {{24, 0.0, {0}}, {24, 1.0, {23}}, {6, 0.0, {0, 6, 12, 18}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.divisor << " " << c.hoursToEnd);
    // Set before Make, so each case's variable is built with its divisor.
    settings_.HourDivisor = c.divisor;
    auto variable = Make(SectionSpec{});
    variable->SetTimeStep(c.hoursToEnd);
    const test::CallOutcome outcome = test::RunCapturingConsole([&] {
      for (int h = 0; h < 24; ++h) {
        Step(*variable);
        variable->ReadNextData();
      }
    });
    std::vector<int> announced;
    // An hour counts as announced when the captured console holds temperature's progress line for
    // it.
    for (int h = 0; h < 24; ++h)
      if (outcome.console.find("         temperature 2.1.2001 " + std::to_string(h) + ". h ") !=
          std::string::npos)
        announced.push_back(h);
    EXPECT_EQ(announced, c.hours);
    variable->ReleaseMemory();
  }
}

TEST_F(MeteointerpolStepTest, ScenarioGridOfTheMonth) {
  const char *months[] = {"jan.asc", "feb.asc", "mar.asc", "apr.asc", "may.asc", "jun.asc",
                          "jul.asc", "aug.asc", "sep.asc", "oct.asc", "nov.asc", "dec.asc"};
  std::string names;
  for (int m = 0; m < 12; ++m) {
    // The grid of month index m holds m + 2, so January holds 2 and February 3.
    test::WriteFixture(months[m], UniformGrid(m + 2.0)); // January 2, February 3, ...
    names += std::string(months[m]) + "\n";
  }
  // The last day of January, then the first of February, so the second step crosses the month.
  test::WriteFixture("stations.dat", Stations({"2001 1 31 0 10 10", "2001 2 1 0 10 10"}));
  // The entry after the result grid holds another grid: the scenario grid
  // takes the first free one.
  Grid other(1, 3, 4, 3, log_);
  // Entry 6 now holds another grid, so the scenario grid must skip it.
  registry_.AddGrid(kResultIndex + 1, "", &other, nullptr, 1, "other", 0, 1, 3, 4, 3, log_);
  const int free = 8; // 1 to 4 and 7 hold the set-up grids, 5 the result grid
  SectionSpec s;
  s.scenario = "1\n5\n" + names;
  auto variable = Make(s, ModelDate{0, 31, 1, 2001});
  // With 1 to 7 taken, the scenario grid is registered at 8 and "other" keeps entry 6.
  EXPECT_EQ(variable->ScenarioGridIndex, free);
  EXPECT_EQ(registry_.FindGrid("scenariogrid_temperature", false), free);
  EXPECT_EQ(registry_.FindGrid("other", false), kResultIndex + 1);
  Step(*variable);
  // SzenMeth 5 multiplies: 10 * 2.
  EXPECT_DOUBLE_EQ(variable->ResultGrid()[2][2], 20.0); // times January's 2
  variable->ReadNextData();
  Step(*variable);
  // The month change reloads the scenario grid from feb.asc in the same entry rather than
  // registering another.
  EXPECT_EQ(variable->ScenarioMonth, 2);
  EXPECT_EQ(registry_.FindGrid("scenariogrid_temperature", false), free);
  EXPECT_EQ(registry_[free].FileName, "feb.asc");
  EXPECT_DOUBLE_EQ(variable->ResultGrid()[2][2], 30.0); // times February's 3

  // SzenMeth 6 adds.
  variable->ReleaseMemory();
  s.scenario = "1\n6\n" + names;
  auto additive = Make(s, ModelDate{0, 31, 1, 2001});
  Step(*additive);
  // SzenMeth 6 adds January's grid: 10 + 2.
  EXPECT_DOUBLE_EQ(additive->ResultGrid()[2][2], 12.0);
}

TEST_F(MeteointerpolStepTest, AScenarioGridHoleTheSearchCannotFillIsFatal) {
  std::string names;
  for (int m = 1; m <= 12; ++m)
    names += "empty.asc\n";
  // Every cell of every monthly grid is nodata, so no neighbour can fill the hole at the first
  // cell.
  test::WriteFixture("empty.asc", UniformGrid(-9999.0));
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  SectionSpec s;
  s.scenario = "1\n5\n" + names;
  const std::vector<std::string> before = Identifiers();
  // Construction stops with code 25 and leaves the registry's identifiers as it found them.
  EXPECT_EQ(ConstructionCode(s), 25);
  EXPECT_TRUE(test::Logged("FATAL: In empty.asc is a too big hole at x/y = 1/1!"));
  EXPECT_EQ(Identifiers(), before);
}

TEST_F(MeteointerpolStepTest, StatisticsAddOnlyValidValues) {
  // Within 10 m only cells (1, 1) and (3, 4) have a station; every other cell
  // keeps the missing marker -10000, which the limits let through.
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  SectionSpec s;
  s.radius = 10.0;
  // A lower limit of -20000 keeps the marker -10000 in the grid, as (2, 2) shows below.
  s.lower = s.lowerReplacement = -20000.0;
  s.statistics = "temp.stat 1001";
  auto variable = Make(s);
  Step(*variable);
  EXPECT_EQ(variable->ResultGrid()[2][2], -10000.0);
  variable->FlushStatistics();
  // 15.000 = (10 + 20) / 2: the mean takes only the two station cells and leaves out the nine
  // cells at -10000 and cell (3, 1).
  EXPECT_NE(test::ReadWholeFile("temp.stat").find("2001\t 1\t 2\t 0\t15.000\n"), std::string::npos)
      << test::ReadWholeFile("temp.stat");
}

TEST_F(MeteointerpolStepTest, ScenarioWithoutRowsChangesNothing) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 7 7"}));
  // SzenMeth 1, 2 and 3, each with SzenNum 0.
  for (const char *method : {"1", "2", "3"}) {
    SCOPED_TRACE(method);
    SectionSpec s;
    s.scenario = std::string("1\n") + method + "\n0";
    auto variable = Make(s);
    EXPECT_TRUE(test::Logged("WARNING: SzenUse 1 for temperature without scenario rows (SzenNum "
                             "0): the values stay unchanged"));
    Step(*variable);
    // Nothing is added, multiplied or changed by percent: 7 stays 7.
    EXPECT_EQ(variable->ResultGrid()[2][2], 7.0);
    variable->ReleaseMemory();
  }
}

TEST_F(MeteointerpolStepTest, SpinUpMasterCopies) {
  // Unit 1: cells (2, 2), (2, 3) and (1, 4), computed in its master (2, 2).
  Grid units(1, 3, 4, 3, log_), masters(1, 3, 4, 3, log_);
  units.Fill(0.0);
  masters.Fill(-9999.0);
  // Unit grid: 1 on the unit's three cells, 0 elsewhere; master grid: 1 only at (2, 2), -9999
  // elsewhere.
  units[2][2] = units[2][3] = units[1][4] = 1.0;
  masters[2][2] = 1.0;
  // Both grids are registered by name at free entries before Make.
  registry_.AddGrid(20, "", &units, nullptr, 1, "HydrologicResponseUnits", 0, 1, 3, 4, 3, log_);
  registry_.AddGrid(21, "", &masters, nullptr, 1, "MasterHydrologicResponseUnits", 0, 1, 3, 4, 3,
                    log_);
  // list[1] describes unit 1 with its master cell at row 2, column 2.
  std::vector<HydrologicResponseUnit> list(2);
  list[1].number = 1;
  list[1].row = 2;
  list[1].column = 2;
  // Spin-up is switched on and the unit list handed over before Make.
  settings_.SpinUpSwitch = 1;
  settings_.HydrologicResponseUnits = &list;

  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  SectionSpec s;
  s.statistics = "temp.stat 1001"; // the areal mean of every step
  auto variable = Make(s);
  Step(*variable);
  const Grid &result = variable->ResultGrid();
  // Cells (2, 3) and (1, 4) lie at other distances from the stations; equal to (2, 2), they hold
  // the master's copy.
  EXPECT_EQ(result[2][3], result[2][2]);
  EXPECT_EQ(result[1][4], result[2][2]);
  EXPECT_NE(result[1][3], result[2][2]); // not in the unit
  // Mean over the 11 catchment cells, copies included, so matching it shows the statistics are
  // taken after the copying.
  double sum = 0.0;
  int cells = 0;
  for (long r = 1; r <= 3; ++r)
    for (long c = 1; c <= 4; ++c)
      if (!(r == 3 && c == 1)) {
        sum += result[r][c];
        ++cells;
      }
  variable->FlushStatistics();
  char expected[64];
  std::snprintf(expected, sizeof expected, "2001\t 1\t 2\t 0\t%.3f", sum / cells);
  EXPECT_NE(test::ReadWholeFile("temp.stat").find(expected), std::string::npos)
      << test::ReadWholeFile("temp.stat");
}

TEST_F(MeteointerpolStepTest, ConstructionErrors) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  struct Case {
    const char *what;
    SectionSpec spec;
    int code;
    std::string entry;
  };
  std::vector<Case> cases;
  // 0 and 13 lie just outside 1 to 12.
  for (const int method : {0, 13}) {
    SectionSpec s;
    s.method = method;
    cases.push_back({"method", s, 53,
                     "FATAL: error! interpolation method has to range from 1..12 (here: " +
                         std::to_string(method) + ")\n"});
  }
  const std::string slopeEntry = "FATAL: anisotropy slope has to range from -90 to +90 degree \n";
  const std::string ratioEntry = "FATAL: ratio of anisotropy has to range from +1 to >0 liegen";
  // Slopes beyond 90 degrees either way fail on the slope, ratios 0 and 1.1 on the ratio; slope 90
  // with ratio 0.5 is accepted, so the bound itself is inside.
  for (const auto &[slope, ratio, code] : std::vector<std::tuple<double, double, int>>{
           {90.5, 0.5, 54}, {-90.5, 0.5, 54}, {0.0, 0.0, 54}, {0.0, 1.1, 54}, {90.0, 0.5, 0}}) {
    SectionSpec s;
    s.slope = slope;
    s.ratio = ratio;
    cases.push_back({"anisotropy", s, code,
                     code == 0 ? "" : (std::fabs(slope) > 90.0 ? slopeEntry : ratioEntry)});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.what << " " << c.spec.method << " " << c.spec.slope << " " << c.spec.ratio);
    const std::vector<std::string> before = Identifiers();
    // An accepted case is expected to yield -1 from ConstructionCode, not an exit code.
    EXPECT_EQ(ConstructionCode(c.spec), c.code == 0 ? -1 : c.code);
    if (!c.entry.empty()) {
      EXPECT_TRUE(test::Logged(c.entry));
    }
    // A construction stopped by a FATAL leaves every registry identifier as it found it.
    EXPECT_EQ(Identifiers(), before); // nothing left behind
  }
}

TEST_F(MeteointerpolStepTest, TheSetupGridsAreRequired) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  // Without CoordX construction stops with 33.
  registry_.ReleaseGrid(4); // "CoordX"
  EXPECT_EQ(ConstructionCode(SectionSpec{}), 33);
  // With RelCellArea gone too the code is 74, so that check comes before the one giving 33.
  registry_.ReleaseGrid(3); // "RelCellArea"
  EXPECT_EQ(ConstructionCode(SectionSpec{}), 74);
  EXPECT_TRUE(test::Logged("FATAL: \n-----------------------------------------------------------\n"
                           "Tavro-Brenk no longer works without a RelCellArea-Grid.\n"));
}

TEST_F(MeteointerpolStepTest, ReleaseLeavesTheRegistryAsFound) {
  std::string months; // one name per line, the rest of each line skipped
  for (int m = 1; m <= 12; ++m)
    months += "g.asc month " + std::to_string(m) + "\n";
  test::WriteFixture("g.asc", UniformGrid(1.0));
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  const std::vector<std::string> before = Identifiers();
  SectionSpec s;
  s.ratio = 0.5; // rotated coordinates
  s.statistics = "temp.stat 2001";
  s.scenario = "1\n5\n" + months;
  // Construction registers the rotated coordinates, the scenario grid and the result under its
  // name at 5; ReleaseMemory after a step must remove them all.
  auto variable = Make(s);
  EXPECT_GT(registry_.FindGrid("CoordYRot_temperature", false), 0);
  EXPECT_GT(registry_.FindGrid("scenariogrid_temperature", false), 0);
  EXPECT_EQ(registry_.FindGrid("temperature", false), kResultIndex);
  Step(*variable);
  variable->ReleaseMemory();
  EXPECT_EQ(Identifiers(), before);
  EXPECT_TRUE(test::Logged("DEBUG: deleting interpolator for temperature"));
}

TEST_F(MeteointerpolStepTest, DescriptionShowsTheRadiusAsEntered) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  SectionSpec s;
  s.weight = 2.0005; // weight code 2000: the radius is held squared
  auto variable = Make(s);
  // 1000 * 2.0005 = 2000.5, truncated to 2000.
  EXPECT_EQ(variable->WeightCode, 2000);
  // The radius 50000 m is held squared: 2.5e9.
  EXPECT_DOUBLE_EQ(variable->Section().MaxDistance, 2.5e9);
  // The description shows the weight as 2.0 and the radius as entered, 50000, not its square.
  EXPECT_EQ(variable->Description,
            "temperature interpolated with idw from stations.dat, zones from zones.asc, weighting "
            "=  2.0,  maxentf =    50000, control file control.txt_0.$$$, additional columns: 0");
  variable->ReleaseMemory();
  SectionSpec twelve;
  twelve.method = 12;
  twelve.methodLine = "-0.0065";
  auto lapse = Make(twelve);
  // Method 12's description names no weighting, radius or zone grid.
  EXPECT_EQ(lapse->Description,
            "temperature interpolated with Thiessen plus elevation lapserate, all values taken "
            "from stations.dat, control file control.txt_0.$$$");
}

TEST_F(MeteointerpolStepTest, SameGridForOneAndTwoThreads) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 10 20"}));
  std::vector<std::vector<double>> grids;
  const int saved = omp_get_max_threads();
  for (const int threads : {1, 2}) {
    omp_set_num_threads(threads);
    SectionSpec s;
    // The anisotropic frame, so the threads share the rotated coordinate grids.
    s.slope = 20.0;
    s.ratio = 0.7;
    auto variable = Make(s);
    Step(*variable);
    std::vector<double> cells;
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c)
        cells.push_back(variable->ResultGrid()[r][c]);
    grids.push_back(cells);
    variable->ReleaseMemory();
  }
  omp_set_num_threads(saved);
  // Equal exactly, not near: no cell's value depends on the number of threads.
  EXPECT_EQ(grids[0], grids[1]);
}

} // namespace
} // namespace tavro
