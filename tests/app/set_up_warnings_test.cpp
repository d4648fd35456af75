// The WARNINGs of a set-up that runs but not as meant: a run too short for
// its goodness of fit, a continued run whose state grids, date, albedo or
// sunshine memory do not continue the earlier run.
#include "continuation_warnings.h"
#include "fit_period_warning.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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
      "WARNING: the run continues from state read back from files that hold its values rounded "
      "(to fewer than the 17 significant digits a double needs): ";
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
  const std::string may = ". Their values have at most 5 significant digits, or are written with "
                          "16 (a writer of 17 leaves out a last 0), which the rounding may have "
                          "left unchanged: the run may differ from one long run";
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

// A run that starts the soil water afresh names each grid of state it reads
// from the file that its line has a run write at its end: the state an
// earlier run ended with. A start grid of the user's, whose end goes to
// another file, a grid written otherwise, one created with its default
// value, one of no state and one no module keeps draw none. The file is
// known as the file it is: through a link to it, or with the same folder in
// front of both names.
TEST(SetUpWarnings, AFreshRunNamesTheStateGridsAnEarlierRunLeft) {
  std::filesystem::create_directories("state");
  for (const char *name : {"SurfStorSiltingUp.asc", "state/SurfStorSiltingUp.asc"})
    test::WriteFixture(name, "ncols 2\n");
  std::filesystem::create_symlink("SurfStorSiltingUp.asc", "linked.asc");
  struct Case {
    std::string name, identifier;
    int writecode;
    std::string outname; // empty: the file read
    bool read, kept;
    std::string input, output; // folders put before the names read and written
    bool warns;
  };
  const std::vector<Case> cases = {
      {"written back at the end", "SurfStorSiltingUp", 3, "", true, true, "", "", true},
      {"written back as a run sum too", "SurfStorSiltingUp", 13, "", true, true, "", "", true},
      {"through a link", "SurfStorSiltingUp", 3, "linked.asc", true, true, "", "", true},
      {"in the same folder", "SurfStorSiltingUp", 3, "", true, true, "state/", "state/", true},
      {"written into another file", "SurfStorSiltingUp", 3, "end.asc", true, true, "", "", false},
      {"read from another folder", "SurfStorSiltingUp", 3, "", true, true, "state/", "", false},
      {"written every step", "SurfStorSiltingUp", 1, "", true, true, "", "", false},
      {"not written", "SurfStorSiltingUp", 0, "", true, true, "", "", false},
      {"created with its default", "SurfStorSiltingUp", 3, "", false, true, "", "", false},
      {"kept by no module", "SurfStorSiltingUp", 3, "", true, false, "", "", false},
      {"no state", "soil_depth", 3, "", true, true, "", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    GridRegistry registry;
    Grid grid{1, 2, 2, 2, log};
    registry.AddGrid(5, c.identifier + ".asc", &grid, nullptr, 1, c.identifier, c.writecode, 1, 2,
                     2, 2, log);
    registry[5].readcode = c.read ? 1 : 0;
    registry[5].ReadFromFile = c.read;
    if (!c.outname.empty())
      registry[5].outname = c.outname;
    const bool kept = c.kept;
    WarnStateGridsOfEarlierRun(
        log, registry, [&](std::string_view) { return kept; }, c.output, c.input);
    EXPECT_EQ(test::LoggedWhole(
                  "WARNING: the run starts the soil water afresh (readgrids 0 in "
                  "[unsatzon_model]), but reads the grid SurfStorSiltingUp, which holds state, "
                  "from " +
                  c.input +
                  "SurfStorSiltingUp.asc (readcode 1 in [standard_grids]), the file into which "
                  "its line writes the grid at the end of a run (writecode 3): the grid starts "
                  "from the state an earlier run ended with. Set readcode = 0 on its line to "
                  "start it from its defaultValue, or, to continue that run, readgrids 1 and "
                  "every module's read switch; a start grid of your own is read without a word "
                  "when the run's end goes to another file (outname)"),
              c.warns);
    EXPECT_EQ(test::Logged("WARNING: "), c.warns);
  }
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
// step to step, the first step falls inside a day one long run began before
// it and the albedo is not read from a file (a run going on would hold the
// snow's).
TEST(SetUpWarnings, AnAlbedoTheSnowKeepsIsNamedWhenNotCarried) {
  GridEntry albedo;
  albedo.Identifier = "albedo";
  albedo.FileName = "albedo.asc";
  struct Case {
    bool insideDay, snow, read, warns;
  };
  const std::vector<Case> cases = {{true, true, false, true},
                                   {false, true, false, false},
                                   {true, false, false, false},
                                   {true, true, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.insideDay << c.snow << c.read);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    albedo.ReadFromFile = c.read;
    WarnAlbedoNotCarried(log, &albedo, c.insideDay, c.snow);
    EXPECT_EQ(test::Logged("WARNING: the run continues from the modules' state (readgrids 1 in "
                           "[unsatzon_model]) on a step that does not close its day, but the "
                           "grid albedo, which the snow module keeps from step to step, is not "
                           "read from a file"),
              c.warns);
    EXPECT_EQ(test::Logged("here with readcode 1 (file albedo.asc)"), c.warns);
  }
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  WarnAlbedoNotCarried(log, nullptr, true, true); // no albedo grid: nothing to carry
  EXPECT_FALSE(test::Logged("WARNING: "));
}

// How the WARNINGs of a continued run name it: from the modules' state
// (readgrids 1), or from the state grids of a run it starts after (2, 3).
const std::pair<int, std::string> kContinuedRuns[] = {
    {1, "the run continues from the modules' state (readgrids 1 in [unsatzon_model])"},
    {2, "the run continues an earlier run from its state grids (readgrids 2 in "
        "[unsatzon_model], starting on the step after the state's)"},
    {3, "the run continues an earlier run from its state grids (readgrids 3 in "
        "[unsatzon_model], starting on the step after the state's)"}};

// A continued run whose radiation correction computes every n > 1 steps
// computes on its first step: named when the earlier run, gone on, would not
// compute there (its count below n), with the step on which it would; named
// too when the state file holds no count or none that can be used, with the
// file and the line.
TEST(SetUpWarnings, ARadiationCorrectionSplitBetweenComputationsIsNamed) {
  struct Case {
    StoredStepCount stored;
    int every;
    std::string named; // the WARNING's middle, empty for none
  };
  const auto count = [](std::optional<int> steps, std::optional<std::string> line = {}) {
    return StoredStepCount{
        .Looked = true, .File = "state.txt_0", .Steps = steps, .UnusableLine = std::move(line)};
  };
  const std::string goneOn =
      "this run computes it on its first step, where the earlier run, gone on as one long run, "
      "computes it on this run's step ";
  const std::string splitTail = ", so the correction factors differ from that run's, and the run "
                                "with them. Split the run where a computation falls: let the "
                                "earlier run end ";
  const std::string unknownTail =
      ": this run computes the correction on its first step and cannot tell whether the earlier "
      "run, gone on as one long run, computes it there too; where it does not, the correction "
      "factors differ from that run's, and the run with them. Give the state file the count "
      "below the line [radiation_correction]: the steps from the earlier run's last computation "
      "to its end, its computing step counted as 1 (after s steps from a fresh start, (s - 1) "
      "mod 3 + 1)";
  const std::string unusable =
      "but the section [radiation_correction] of state.txt_0 holds no usable "
      "count of the steps since the earlier run's last computation: its "
      "line reads \"";
  const std::string unusableEnd = "\", where a whole number from 1 on stands" + unknownTail;
  const Case cases[] = {
      {count(2), 3,
       "but the earlier run ended 1 step after its last computation: " + goneOn + "2" + splitTail +
           "2 steps after a computation"},
      {count(1), 3,
       "but the earlier run ended 0 steps after its last computation: " + goneOn + "3" + splitTail +
           "2 steps after a computation"},
      {count(1), 2,
       "but the earlier run ended 0 steps after its last computation: " + goneOn + "2" + splitTail +
           "1 step after a computation"},
      {count(3), 3, ""},            // the split falls where the earlier run computes
      {count(5), 3, ""},            // an earlier run of rarer computations: due at once
      {count(2), 1, ""},            // every step computes
      {count(std::nullopt), 1, ""}, // every step computes: no count needed
      {StoredStepCount{}, 3, ""},   // the run did not look (no continued state)
      {count(std::nullopt), 3,
       "but state.txt_0 holds no section [radiation_correction] with the steps since the "
       "earlier run's last computation (a state file of a run that computed it every step, or "
       "written before the count was kept)" +
           unknownTail},
      {count(std::nullopt, "abc (steps since)"), 3, unusable + "abc (steps since)" + unusableEnd},
      {count(std::nullopt, ""), 3, unusable + unusableEnd},
  };
  for (const Case &c : cases)
    for (const auto &[readgrids, continued] : kContinuedRuns) {
      SCOPED_TRACE(testing::Message()
                   << c.stored.Steps.value_or(-1) << " " << c.every << " "
                   << c.stored.UnusableLine.value_or("(none)") << " " << readgrids);
      DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
      WarnRadiationCorrectionSplit(log, c.stored, c.every, readgrids);
      EXPECT_EQ(test::Logged("WARNING: "), !c.named.empty());
      if (c.named.empty())
        continue;
      EXPECT_TRUE(test::LoggedWhole(
          "WARNING: " + continued + " and computes the radiation correction every " +
          std::to_string(c.every) + " steps ([radiation_correction]), " + c.named));
    }
}

// Steps of which none closes a day keep the land-use parameters of the
// run's start: a continued run names its start and the setting.
TEST(SetUpWarnings, ParametersOfTheStartDateAreNamed) {
  for (const auto &[readgrids, continued] : kContinuedRuns) {
    SCOPED_TRACE(readgrids);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    WarnParametersOfStartDate(log, ModelDate{0, 3, 1, 2012}, 0.0, readgrids);
    EXPECT_TRUE(test::LoggedWhole(
        "WARNING: " + continued +
        " in steps of which none closes a day (the first stamped 0 h, 0 minutes from the time "
        "stamp to the step's end in [output_interval]: on no step do the hour and the hours to "
        "the step's end make 24), so its land-use parameters (root depth, leaf area index, "
        "albedo, resistances, ...) are never updated and stay those of its start, 3.1.2012 0. h, "
        "where one long run keeps those of its own, earlier start, and the run will differ from "
        "one long run. Run it in one piece where it must equal one long run, or let the steps "
        "close their days (1440 minutes from the time stamp to the step's end for daily data "
        "stamped at 0 h)"));
  }
}

// A continued run whose module holds a read switch it does not read as
// reading its state, nor as the fresh start 0, is told for each such module,
// with the section, the key, the value and what starts afresh; 0 and 1 are
// the module's own choices and draw nothing.
TEST(SetUpWarnings, AReadSwitchThatReadsNoStateInAContinuedRunIsNamed) {
  struct Case {
    int value;
    bool named;
    std::string soilOnly; // the note on the soil water's values
  };
  const std::string soilNote = " is a value of [unsatzon_model]'s readgrids alone: the other "
                               "modules know 0 and 1)";
  const Case cases[] = {
      {0, false, ""}, {1, false, ""}, {3, true, " (3" + soilNote}, {2, true, " (2" + soilNote},
      {-1, true, ""}, {11, true, ""}};
  for (const Case &c : cases)
    for (const auto &[readgrids, continued] : kContinuedRuns) {
      SCOPED_TRACE(testing::Message() << c.value << " " << readgrids);
      DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
      const ReadSwitch switches[] = {
          {"[snow_model]", "readgrid", c.value, "its snow stores start at 0"},
          {"[groundwater_flow]", "grid read parameter", 1, "its heads start anew"}};
      WarnReadSwitchesNotRead(log, switches, readgrids);
      EXPECT_EQ(test::Logged("WARNING: "), c.named);
      EXPECT_FALSE(test::Logged("[groundwater_flow]"));
      if (!c.named)
        continue;
      EXPECT_TRUE(test::LoggedWhole(Concat(
          "WARNING: ", continued, ", but the read switch of [snow_model] (readgrid) is ", c.value,
          ", which the module does not read as reading its state: it takes it as 0, so "
          "its snow stores start at 0, and the run will differ from one long run",
          c.soilOnly,
          ". Set the line to 1 to continue the module's state, or to 0 where a fresh "
          "start is meant")));
    }
}

// Evapotranspiration steps below 720 minutes remember the day's sunshine for
// the night steps; longer ones keep no day's sum. The WARNING names the steps
// that differ: a run starting at night reads 0.5 until its first daytime
// step, one starting by day averages only its own part of the first day.
TEST(SetUpWarnings, TheSunshineMemoryIsNamedForStepsBelowTwelveHours) {
  const std::string common =
      " minutes: the memory of the day's sunshine (SSDTemp) that the night steps read is held in "
      "no state and starts at 0.5 with no day begun. ";
  const std::string atNight =
      "The run's first step falls at night, so its night steps before its first daytime step "
      "read 0.5, where one long run reads the mean sunshine of the day before: those steps "
      "differ from one long run";
  const std::string byDay =
      "The run's first step falls by day, so the night steps of its first evening read the mean "
      "sunshine of that day's steps from the run's start on, where one long run reads that of "
      "the whole day: those steps differ from one long run";
  struct Case {
    double minutes;
    bool startsByDay, warns;
  };
  const Case cases[] = {{60.0, false, true},   {360.0, false, true},  {360.0, true, true},
                        {719.0, true, true},   {720.0, false, false}, {720.0, true, false},
                        {1440.0, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutes << " " << c.startsByDay);
    DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
    WarnSunshineMemory(log, c.minutes, c.startsByDay);
    EXPECT_EQ(
        test::LoggedWhole("WARNING: the run continues from the modules' state (readgrids 1 "
                          "in [unsatzon_model]) with evapotranspiration steps of " +
                          InputNumber(c.minutes) + common + (c.startsByDay ? byDay : atNight) +
                          ", and the run with them. Run steps shorter than 720 minutes in one "
                          "piece where the run must equal one long run"),
        c.warns);
    EXPECT_EQ(test::Logged("WARNING: "), c.warns);
  }
}

// The first step of six hours at 50 degrees north in January: the night up
// to 6 h, the day from 6 h to 12 h and from 12 h to 18 h, the night after.
// The hour stamps the step's start (six hours to its end) or its end.
TEST(SetUpWarnings, TheFirstStepFallsByDayWhenTheSunIsUpForPartOfIt) {
  const solar::Observer observer{50.0, 7.0, 15.0};
  struct Case {
    long hour;
    double hoursToEnd;
    bool byDay;
  };
  const Case cases[] = {{0, 6.0, false},  {6, 6.0, true},  {12, 6.0, true},
                        {18, 6.0, false}, {12, 0.0, true}, {6, 0.0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.hour << " " << c.hoursToEnd);
    EXPECT_EQ(FirstStepByDay({c.hour, 3, 1, 2012}, c.hoursToEnd, 360.0, observer), c.byDay);
  }
}

} // namespace
} // namespace tavro
