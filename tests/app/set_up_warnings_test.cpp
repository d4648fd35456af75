// The WARNINGs of a set-up that runs but not as meant: a run too short for
// its goodness of fit, a continued run whose state grids, date, albedo or
// sunshine memory do not continue the earlier run.
#include "continuation_warnings.h"
#include "fit_period_warning.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

TEST(SetUpWarnings, TheFitWarningComesWhenFewerThanThreeStepsFollowTheOffset) {
  const ModelDate january1{0, 1, 1, 1990};
  const ModelDate january31{0, 31, 1, 1990};
  EXPECT_EQ(StepsOfRun(january1, january31, 1440), 31);
  EXPECT_EQ(StepsOfRun(january1, {0, 1, 1, 1991}, 1440), 366);
  EXPECT_EQ(StepsOfRun(january1, {23, 1, 1, 1990}, 60), 24);
  EXPECT_EQ(StepsOfRun(january1, january31, 0), 0);
  struct Case {
    int offset;
    bool observed; // the run compares with observed discharge
    bool warns;
  };
  // Without observed discharge there is no fit to lose, however short the run.
  const std::vector<Case> cases = {{365, true, true}, {29, true, true},    {28, true, false},
                                   {0, true, false},  {365, false, false}, {29, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << (c.observed ? " observed" : " none"));
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    WarnFitAfterRun(log, c.observed, c.offset, january1, january31, 1440);
    const std::string warning =
        "WARNING: [routing_model] leaves out " + std::to_string(c.offset) +
        " steps before the goodness of fit starts, but the run has 31 steps (1.1.1990 0. h to "
        "31.1.1990 0. h), and the fit needs 3 steps after those: every goodness-of-fit block of "
        "the discharge table will hold -9999. Give fewer steps before the goodness of fit "
        "starts, or a longer run";
    EXPECT_EQ(test::LoggedWhole(warning), c.warns);
    EXPECT_EQ(test::Logged("WARNING: [routing_model]"), c.warns);
  }
}

TEST(SetUpWarnings, TheGridsThatHoldStateAreNamedWithTheirLayer) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SurfStorSiltingUp", true},   {"SnowFreeDaysGrid", true}, {"SnowCoverDaysGrid", true},
      {"SumOfForcingUnits1", true},  {"Pheno_start12", true},    {"SumOfChillingUnits2", true},
      {"SumOfForcingUnits", false},  {"Pheno_startx", false},    {"leaf_area_index1", false},
      {"SurfStorSiltingUp1", false}, {"soil_depth", false}};
  for (const auto &[name, holds] : cases)
    EXPECT_EQ(HoldsState(name), holds) << name;
}

TEST(SetUpWarnings, AStateOfAnotherDateNamesBothDates) {
  const StateDate stored{{0, 24, 1, 2012}, 1440};
  EXPECT_EQ(stored.NextStep(), (ModelDate{0, 25, 1, 2012}));
  struct Case {
    std::optional<StateDate> stored;
    ModelDate start;
    bool warns;
  };
  // A start at hour 24 is the 0 h of the next day.
  const std::vector<Case> cases = {{stored, {0, 25, 1, 2012}, false},
                                   {stored, {24, 24, 1, 2012}, false},
                                   {stored, {0, 27, 1, 2012}, true},
                                   {std::nullopt, {0, 27, 1, 2012}, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start.Day);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    WarnStateDate(log, {c.stored, std::nullopt}, c.start, "soil_state.txt_0");
    // The run continues the one that wrote the state where no WARNING is due;
    // a state without its date continues nothing the run can tell.
    EXPECT_EQ(StartsOnStepAfterState({c.stored, std::nullopt}, c.start),
              c.stored.has_value() && !c.warns);
    EXPECT_EQ(test::Logged("WARNING: the state in soil_state.txt_0 is that after the step of "
                           "24.1.2012 0. h, which the step of 25.1.2012 0. h continues, but this "
                           "run starts on 27.1.2012 0. h ([model_time])"),
              c.warns);
    EXPECT_EQ(test::Logged("WARNING: the state in"), c.warns);
  }
}

TEST(SetUpWarnings, StateReadBackRoundedNamesTheFilesAndTheSetting) {
  const std::string start =
      "WARNING: the run continues from state read back from files that hold its values rounded: ";
  const std::string will = ". The run will differ from one long run";
  const std::string fix =
      will +
      ". Let the earlier run write its state grids as binary doubles (WriteDoubleGrids = 1 and "
      "WriteAsciiGrids = 0 in [output_interval]) and continue from those";
  {
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    WarnStateReadRounded(log, {});
    EXPECT_FALSE(test::Logged("WARNING: the run continues from state read back"));
  }
  {
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    const std::vector<RoundedStateFile> two{{"state/theta.stack", "ESRI ASCII"},
                                            {"snow_solid.asc", "binary floats"}};
    WarnStateReadRounded(log, two);
    EXPECT_TRUE(test::LoggedWhole(
        start + "state/theta.stack (ESRI ASCII), snow_solid.asc (binary floats)" + fix));
  }
  {
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    std::vector<RoundedStateFile> many;
    for (const char *name : {"a", "b", "c", "d", "e", "f", "g", "h"})
      many.push_back({name, "ESRI ASCII"});
    WarnStateReadRounded(log, many);
    EXPECT_TRUE(test::LoggedWhole(start +
                                  "a (ESRI ASCII), b (ESRI ASCII), c (ESRI ASCII), d (ESRI ASCII), "
                                  "e (ESRI ASCII), f (ESRI ASCII) and 2 more" +
                                  fix));
  }
  // Files whose values all have few digits may hold what the earlier run held;
  // one file of full digits among them and the run will differ.
  const std::string may = ". Their values have at most 5 significant digits, which the rounding "
                          "may have left unchanged: the run may differ from one long run";
  struct Case {
    bool firstFew, secondFew;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {true, true, may}, {true, false, will}, {false, true, will}, {false, false, will}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstFew << c.secondFew);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    const std::vector<RoundedStateFile> files{{"snow_solid.asc", "ESRI ASCII", c.firstFew},
                                              {"gw_heads.asc", "binary floats", c.secondFew}};
    WarnStateReadRounded(log, files);
    EXPECT_TRUE(test::LoggedWhole(start +
                                  "snow_solid.asc (ESRI ASCII), gw_heads.asc (binary floats)" +
                                  c.outcome + fix.substr(will.size())));
  }
}

// Of the standard grids read rounded, those that hold state and that a
// module keeps; an input grid that holds no state may be rounded.
TEST(SetUpWarnings, TheStandardGridsReadRoundedAreThoseThatHoldState) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry;
  Grid grid{1, 2, 2, 2, log};
  const auto add = [&](int index, const std::string &identifier, std::string_view rounded,
                       bool fewDigits = false) {
    registry.AddGrid(index, identifier + ".asc", &grid, nullptr, 1, identifier, 0, 1, 2, 2, 2, log);
    registry[index].ReadFromFile = true;
    registry[index].ReadRoundedAs = rounded;
    registry[index].ReadWithFewDigits = fewDigits;
  };
  add(1, "SurfStorSiltingUp", "ESRI ASCII", true);
  add(2, "SnowFreeDaysGrid", "");
  add(3, "soil_depth", "ESRI ASCII");
  add(4, "SumOfForcingUnits1", "binary floats");
  const auto keptBy = [](std::string_view identifier) {
    return identifier != "SumOfForcingUnits1";
  };
  const std::vector<RoundedStateFile> found = StandardStateGridsReadRounded(registry, keptBy);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Path, "SurfStorSiltingUp.asc");
  EXPECT_EQ(found[0].Format, "ESRI ASCII");
  EXPECT_TRUE(found[0].FewDigits);
}

// A date line that the reader cannot take is named in one WARNING, whatever
// the run's start; the run goes on.
TEST(SetUpWarnings, ADateLineOfNoDateIsNamed) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  WarnStateDate(log, {std::nullopt, "2 1 2012 x 1440 (day, month)"}, {0, 3, 1, 2012},
                "soil_state.txt_0");
  EXPECT_TRUE(test::LoggedWhole(
      "WARNING: the line of [state_date] in soil_state.txt_0 (\"2 1 2012 x 1440 (day, month)\") "
      "holds no date: the run cannot tell whether it starts on the step that follows the state, "
      "and goes on from it unchecked. Give the line the day, month, year and hour of the earlier "
      "run's last step and the step's length in minutes, as whole numbers (as the program writes "
      "it)"));
  EXPECT_FALSE(test::Logged("WARNING: the state in"));
  EXPECT_FALSE(StartsOnStepAfterState({std::nullopt, "2 1 2012 x 1440"}, {0, 3, 1, 2012}));
}

// The albedo of a continued run is named when the snow module keeps it from
// step to step, the first step does not close its day and the albedo is not
// read from a file (a run going on would hold the snow's).
TEST(SetUpWarnings, AnAlbedoTheSnowKeepsIsNamedWhenNotCarried) {
  GridEntry albedo;
  albedo.Identifier = "albedo";
  albedo.FileName = "albedo.asc";
  struct Case {
    bool closesDay, snow, read, warns;
  };
  const std::vector<Case> cases = {{false, true, false, true},
                                   {true, true, false, false},
                                   {false, false, false, false},
                                   {false, true, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.closesDay << c.snow << c.read);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    albedo.ReadFromFile = c.read;
    WarnAlbedoNotCarried(log, &albedo, c.closesDay, c.snow);
    EXPECT_EQ(test::Logged("WARNING: the run continues from the modules' state (readgrids 1 in "
                           "[unsatzon_model]) on a step that does not close its day, but the "
                           "grid albedo, which the snow module keeps from step to step, is not "
                           "read from a file"),
              c.warns);
    EXPECT_EQ(test::Logged("here with readcode 1 (file albedo.asc)"), c.warns);
  }
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  WarnAlbedoNotCarried(log, nullptr, false, true); // no albedo grid: nothing to carry
  EXPECT_FALSE(test::Logged("WARNING:"));
}

// Evapotranspiration steps below 720 minutes remember the day's sunshine for
// the night steps; longer ones keep no day's sum.
TEST(SetUpWarnings, TheSunshineMemoryIsNamedForStepsBelowTwelveHours) {
  const std::vector<std::pair<double, bool>> cases = {
      {60.0, true}, {360.0, true}, {719.0, true}, {720.0, false}, {1440.0, false}};
  for (const auto &[minutes, warns] : cases) {
    SCOPED_TRACE(minutes);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    WarnSunshineMemory(log, minutes);
    EXPECT_EQ(test::Logged("WARNING: the run continues from the modules' state (readgrids 1 in "
                           "[unsatzon_model]) with evapotranspiration steps of " +
                           InputNumber(minutes) +
                           " minutes: the memory of the day's sunshine (SSDTemp)"),
              warns);
  }
}

} // namespace
} // namespace tavro
