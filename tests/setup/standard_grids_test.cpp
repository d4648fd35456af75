// Definitions of the standard grids in both styles with their errors, the
// sections' reader, and the periodic re-reading schedule over simulated date
// sequences.
#include "setup/standard_grids.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

// Each case gives a definition line and the fields expected after parsing. A field the line does
// not name keeps its default: readcode 1, defaultValue 0, writecode 0, empty names and statcode 0.
TEST(StandardGridDefinition, ReadsOldAndNewStyleLines) {
  // newStyle is what the parse reports as NewStyle. A positional fillcode followed by keys still
  // counts as old style, as the third case shows.
  struct Case {
    const char *line;
    bool newStyle;
    int fillcode;
    int readcode;
    double defaultValue;
    int writecode;
    const char *outname;
    const char *statfile;
    int statcode;
  };
  const Case cases[] = {
      // Old style: the third word is the fillcode.
      {"soil.asc soil_types 1", false, 1, 1, 0.0, 0, "", "", 0},
      {"  soil.asc\tsoil_types   2  trailing words", false, 2, 1, 0.0, 0, "", "", 0},
      // Keys after the positional fillcode, and one overriding it.
      {"a.asc a 1 writecode = 40 fillcode=3 readcode=0", false, 3, 0, 0.0, 40, "", "", 0},
      // New style in any order.
      {"b.asc b readcode = 0 defaultValue = 5.5 fillcode = 0", true, 0, 0, 5.5, 0, "", "", 0},
      {"c.asc c fillcode=2 outname=c_out statfile = c.stat statcode=2001 writecode=1", true, 2, 1,
       0.0, 1, "c_out", "c.stat", 2001},
      // A key inside another value is not the key.
      {"d.asc d fillcode=0 outname=my_statfile", true, 0, 1, 0.0, 0, "my_statfile", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const DefinitionParse parse = ParseStandardGridDefinition(c.line);
    // ASSERT_EQ returns from the whole test body, so a failing case also stops the cases after it;
    // Detail carries the parser's reason.
    ASSERT_EQ(parse.Status, DefinitionStatus::Ok) << parse.Detail;
    const StandardGridDefinition &d = parse.Definition;
    EXPECT_EQ(parse.NewStyle, c.newStyle);
    EXPECT_EQ(d.fillcode, c.fillcode);
    EXPECT_EQ(d.readcode, c.readcode);
    EXPECT_DOUBLE_EQ(d.defaultValue, c.defaultValue);
    EXPECT_EQ(d.writecode, c.writecode);
    EXPECT_EQ(d.outname, c.outname);
    EXPECT_EQ(d.statfile, c.statfile);
    EXPECT_EQ(d.statcode, c.statcode);
    // No case names a periodicity, so each one must leave the schedule inactive (PeriodFirst -1)
    // and persistent at 1.
    EXPECT_EQ(d.PeriodFirst, -1);
    EXPECT_EQ(d.persistent, 1);
  }
  // The file name and identifier are the first two words; the simplest line checks them once.
  const DefinitionParse named = ParseStandardGridDefinition("soil.asc soil_types 1");
  EXPECT_EQ(named.Definition.FileName, "soil.asc");
  EXPECT_EQ(named.Definition.Identifier, "soil_types");
}

// periodicity takes three words (period, unit, step), with or without commas, and the unit is kept
// as written ("Day"). persistent takes a value and a count, and the count stays 0 when persistent
// is 1 or absent.
TEST(StandardGridDefinition, ReadsPeriodicityAndPersistent) {
  struct Case {
    const char *line;
    int first;
    const char *unit;
    int second;
    int persistent;
    int count;
  };
  const Case cases[] = {
      {"l.asc landuse fillcode=0 periodicity = 1 Y 4", 1, "Y", 4, 1, 0},
      {"l.asc landuse fillcode=0 periodicity=1, M, 1", 1, "M", 1, 1, 0},
      {"l.asc landuse 0 periodicity = 2 M 15 persistent = 0 3", 2, "M", 15, 0, 3},
      {"l.asc landuse 0 persistent = 0, 3 periodicity = 1 D 1", 1, "D", 1, 0, 3},
      {"l.asc landuse 0 periodicity = 1 Day 1 persistent = 1", 1, "Day", 1, 1, 0},
      // Without a periodicity, persistent plays no part.
      {"l.asc landuse 0 persistent = 0 3", -1, "", -1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const DefinitionParse parse = ParseStandardGridDefinition(c.line);
    ASSERT_EQ(parse.Status, DefinitionStatus::Ok) << parse.Detail;
    EXPECT_EQ(parse.Definition.PeriodFirst, c.first);
    EXPECT_EQ(parse.Definition.PeriodUnit, c.unit);
    EXPECT_EQ(parse.Definition.PeriodSecond, c.second);
    EXPECT_EQ(parse.Definition.persistent, c.persistent);
    EXPECT_EQ(parse.Definition.PersistentCount, c.count);
  }
}

// A period or a step below 1 is never reached: the line is read, the grid
// is held as never re-read (no copy of its initial values, persistent read
// but of no effect), and the parse carries the WARNING's words.
TEST(StandardGridDefinition, APeriodicityNeverReachedIsTakenWithAWarning) {
  // written is the periodicity as the warning repeats it, commas dropped: "-2, Y, 4" becomes "-2 Y
  // 4".
  struct Case {
    const char *line;
    const char *written;
  };
  const Case cases[] = {
      {"b.asc b 0 periodicity = 1 M 0", "1 M 0"},
      {"b.asc b 0 periodicity = 1 M -3 persistent = 0 2", "1 M -3"},
      {"b.asc b 0 periodicity = 0 M 3", "0 M 3"},
      {"b.asc b fillcode = 0 periodicity = -2, Y, 4", "-2 Y 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const DefinitionParse parse = ParseStandardGridDefinition(c.line);
    ASSERT_EQ(parse.Status, DefinitionStatus::Ok) << parse.Detail;
    // PeriodFirst is forced to 0 whatever period was written, which makes the schedule inactive,
    // like Schedule(0, "D", 1) below.
    EXPECT_EQ(parse.Definition.PeriodFirst, 0);
    EXPECT_EQ(parse.Warning,
              std::string("periodicity = ") + c.written +
                  " is never reached, since the period and the step are counted from 1: the grid "
                  "keeps the values read at the start and is never read again; give a period and "
                  "a step of at least 1 to re-read it");
    // The state is built from the parsed fields and must never ask for a re-read. The dates cover
    // a day change, a month change and a year change; ModelDate is {hour, day, month, year}.
    GridPeriodicState state;
    state.First = parse.Definition.PeriodFirst;
    state.Unit = parse.Definition.PeriodUnit;
    state.Second = parse.Definition.PeriodSecond;
    for (const ModelDate &date : {ModelDate{0, 1, 1, 2012}, ModelDate{0, 2, 1, 2012},
                                  ModelDate{0, 1, 2, 2012}, ModelDate{0, 3, 4, 2013}})
      EXPECT_EQ(AdvancePeriodicState(state, date), PeriodicAction::None);
  }
  // A period and a step of at least 1 leave Warning empty.
  EXPECT_TRUE(ParseStandardGridDefinition("b.asc b 0 periodicity = 1 M 3").Warning.empty());
}

// A line needs at least a file name and an identifier (MissingWords), then a fillcode, positional
// or keyed (MissingFillcode). Every malformed value gives BadValue.
TEST(StandardGridDefinition, RefusesIncompleteLines) {
  struct Case {
    const char *line;
    DefinitionStatus status;
  };
  // A periodicity must have all three words and a known unit. persistent needs both a value and a
  // count, and 2 is refused as a value. A code must be digits alone, but a ';' or ',' right after
  // the digits ends the value, so the next key is still read.
  const Case cases[] = {
      {"", DefinitionStatus::MissingWords},
      {"only_a_file_name.asc", DefinitionStatus::MissingWords},
      // New style without any fillcode.
      {"b.asc b readcode=0 defaultValue=5", DefinitionStatus::MissingFillcode},
      {"b.asc b", DefinitionStatus::MissingFillcode},
      {"b.asc b fillcode = x", DefinitionStatus::BadValue},
      {"b.asc b 0 readcode =", DefinitionStatus::BadValue},
      {"b.asc b 0 defaultValue = abc", DefinitionStatus::BadValue},
      {"b.asc b 0 periodicity = 1 Y", DefinitionStatus::BadValue},
      {"b.asc b 0 periodicity = 1 weekly 2", DefinitionStatus::BadValue},
      {"b.asc b 0 periodicity = 1 D 1 persistent = 0", DefinitionStatus::BadValue},
      {"b.asc b 0 periodicity = 1 D 1 persistent = 2 1", DefinitionStatus::BadValue},
      {"b.asc b 0 writecode = -1", DefinitionStatus::BadValue},
      // Codes are digits alone.
      {"b.asc b 0 writecode = 1e3", DefinitionStatus::BadValue},
      {"b.asc b 0 writecode = 1.5 outname = b.out", DefinitionStatus::BadValue},
      {"b.asc b 0 writecode = 0x3", DefinitionStatus::BadValue},
      {"b.asc b fillcode = 1e0", DefinitionStatus::BadValue},
      {"b.asc b 0 statcode = 2001x", DefinitionStatus::BadValue},
      {"b.asc b 0 writecode = 3;statcode = 2001", DefinitionStatus::Ok},
      {"b.asc b 0 writecode = 3, statcode = 2001", DefinitionStatus::Ok},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ParseStandardGridDefinition(c.line).Status, c.status) << c.line;
  // Detail names the key and the value as written.
  EXPECT_EQ(ParseStandardGridDefinition("b.asc b 0 writecode = 1e3").Detail,
            "writecode = 1e3 is no whole number written in digits");
  // An identifier one character past GridRegistry::MaxIdentifierLength is refused; the "0" after
  // it is the positional fillcode.
  const std::string longIdentifier(GridRegistry::MaxIdentifierLength + 1, 'i');
  EXPECT_EQ(ParseStandardGridDefinition("f.asc " + longIdentifier + " 0").Status,
            DefinitionStatus::BadValue);
}

// code stays 0 unless the reader throws an int. console is the captured stdout with
// test::WithoutLevelWords applied.
struct SectionOutcome {
  int code = 0;
  std::string console;
  GridSections sections;
};

// The control file puts the zone grid and elevation sections before "[standard_grids]" and another
// section after it, which ends the standard section's lines.
SectionOutcome ReadSections(const std::string &standardSection) {
  test::WriteFixture("grids.ctl", "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n"
                                  "[standard_grids]\n" +
                                      standardSection + "[next_section]\n");
  SectionOutcome outcome;
  DiagnosticsLog log("Tavro_Diag.xml", 4, test::ThisProcess());
  ControlFileReader reader(log, "defaults");
  // EXPECT rather than ASSERT, so a failed open still reaches the read and its thrown code.
  EXPECT_TRUE(reader.Open("grids.ctl"));
  // Capture starts before the read, and GetCapturedStdout runs after the try/catch, so messages
  // are collected on both the success and the failure path.
  testing::internal::CaptureStdout();
  try {
    outcome.sections = ReadGridSections(reader);
  } catch (int code) {
    outcome.code = code;
  }
  outcome.console = test::WithoutLevelWords(testing::internal::GetCapturedStdout());
  return outcome;
}

// "3 grids" is read as the count, and the blank line between definitions is skipped. In the
// registry, slots 1 and 2 hold the zone grid and the elevation model under their section names;
// the standard grids follow from slot 3, and slot 6 stays free.
TEST(StandardGridSections, ReadsTheThreeSectionsIntoTheRegistry) {
  const SectionOutcome outcome =
      ReadSections("3 grids\nsoil.asc soil_types 1\n\nlu.asc landuse fillcode=0 "
                   "periodicity=1 Y 4 persistent=0 2\nmade.asc made readcode=0 defaultValue=5 "
                   "fillcode=0 outname=made_out\n");
  ASSERT_EQ(outcome.code, 0) << outcome.console;
  const GridSections &s = outcome.sections;
  EXPECT_EQ(s.ZoneGridFile, "zone.asc");
  EXPECT_EQ(s.ElevationFile, "dem.asc");
  ASSERT_EQ(s.Standard.size(), 3u);

  GridRegistry registry;
  EnterGridSections(registry, s);
  EXPECT_EQ(registry[1].FileName, "zone.asc");
  EXPECT_EQ(registry[1].Identifier, "[zone_grid]");
  EXPECT_EQ(registry[2].Identifier, "[elevation_model]");
  EXPECT_EQ(registry[3].Identifier, "soil_types");
  EXPECT_EQ(registry[3].fillcode, 1);
  EXPECT_EQ(registry[4].Periodic.First, 1);
  EXPECT_EQ(registry[4].Periodic.Unit, "Y");
  EXPECT_EQ(registry[4].Periodic.Second, 4);
  // "persistent=0 2" becomes Persistent 0 with RestoreAfter 2.
  EXPECT_EQ(registry[4].Periodic.Persistent, 0);
  EXPECT_EQ(registry[4].Periodic.RestoreAfter, 2);
  EXPECT_EQ(registry[5].readcode, 0);
  EXPECT_DOUBLE_EQ(registry[5].defaultValue, 5.0);
  EXPECT_EQ(registry[5].outname, "made_out");
  EXPECT_TRUE(registry[6].IsFree());
}

// The section names the grid of a periodicity never reached in one WARNING.
TEST(StandardGridSections, WarnsOnceOfAPeriodicityNeverReached) {
  const SectionOutcome outcome =
      ReadSections("2 grids\nsoil.asc soil_types 1\nlu.asc landuse fillcode=0 periodicity=1 M 0\n");
  ASSERT_EQ(outcome.code, 0) << outcome.console;
  ASSERT_EQ(outcome.sections.Standard.size(), 2u);
  // Standard is indexed from 0, so element 1 is standard grid 2.
  EXPECT_EQ(outcome.sections.Standard[1].PeriodFirst, 0);
  const std::string warning =
      "[standard_grids]: standard grid 2 (landuse): periodicity = 1 M 0 is never reached";
  // The warning carries the section name, the grid's number within the section and its identifier.
  // A second search from at + 1 must fail, so it is written once.
  const std::size_t at = outcome.console.find(warning);
  EXPECT_NE(at, std::string::npos) << outcome.console;
  EXPECT_EQ(outcome.console.find(warning, at + 1), std::string::npos) << outcome.console;
}

TEST(StandardGridSections, ACountBelowOneMeansNoStandardGrids) {
  // A count of 0 is no error and yields no standard grids.
  const SectionOutcome outcome = ReadSections("0\n");
  ASSERT_EQ(outcome.code, 0);
  EXPECT_TRUE(outcome.sections.Standard.empty());
}

// Every case ends with code 17 thrown; each message is matched as a substring of the console.
TEST(StandardGridSections, ReportsDefinitionErrorsWithTheGridNumber) {
  struct Case {
    const char *section;
    const char *message;
  };
  const Case cases[] = {
      {"2\nsoil.asc soil_types 1\nlonely\n",
       "error in control file, \nerror reading a grid name or identifier 2 in\n"},
      {"1\nmade.asc made readcode=0 defaultValue=5\n",
       "error in control file, \nerror reading the fillcode for standard grid 1 (found neither "
       "in old nor in new style standard grid definition) in\n; defaultsnot found!"},
      {"x\n", "couner/number of grids "},
      // More than the registry holds, refused before a definition is read.
      {"998\nsoil.asc soil_types 1\n",
       "error in control file grids.ctl, number of standard grids in [standard_grids] is 998, "
       "but the grid registry holds at most 997 standard grids"},
      {"2000000000\n", "number of standard grids in [standard_grids] is 2000000000"},
  };
  for (const Case &c : cases) {
    const SectionOutcome outcome = ReadSections(c.section);
    EXPECT_EQ(outcome.code, 17) << c.section;
    EXPECT_NE(outcome.console.find(c.message), std::string::npos) << outcome.console;
  }
}

// --- The periodic schedule -----------------------------------------------

struct ScheduleStep {
  ModelDate date;
  PeriodicAction action;
};

// The defaults (persistent 1, count 0) match a definition without a persistent key.
GridPeriodicState Schedule(int first, const char *unit, int second, int persistent = 1,
                           int count = 0) {
  GridPeriodicState state;
  state.First = first;
  state.Unit = unit;
  state.Second = second;
  state.Persistent = persistent;
  state.RestoreAfter = count;
  return state;
}

// Dates of consecutive steps from a start, stepping hours or days (months of
// 30 days are enough for these schedules).
std::vector<ModelDate> Steps(ModelDate start, int count, int hoursPerStep) {
  std::vector<ModelDate> dates;
  ModelDate d = start;
  // Each date is stored before the step is added. Hours past 23 carry into the day, day 31 into
  // the next month and month 13 into the next year; for example, hour 18 plus 6 gives hour 0 of
  // the next day.
  for (int i = 0; i < count; ++i) {
    dates.push_back(d);
    d.Hour += hoursPerStep;
    while (d.Hour >= 24) {
      d.Hour -= 24;
      if (++d.Day > 30) {
        d.Day = 1;
        if (++d.Month > 12) {
          d.Month = 1;
          ++d.Year;
        }
      }
    }
  }
  return dates;
}

// state is taken by value, so the caller's schedule is not advanced; only the dates whose action
// is Reread are kept.
std::vector<ModelDate> Rereads(GridPeriodicState state, const std::vector<ModelDate> &dates) {
  std::vector<ModelDate> reads;
  for (const ModelDate &date : dates)
    if (AdvancePeriodicState(state, date) == PeriodicAction::Reread)
      reads.push_back(date);
  return reads;
}

// "Y" watches the month. 720 daily steps of 30-day months make 24 months, from June 2001 to 30 May
// 2003, giving two Aprils and so two reads.
TEST(PeriodicSchedule, YearlyScheduleReadsInAprilWhateverTheStartMonth) {
  // Daily steps from June 2001 to the end of May 2003.
  const auto dates = Steps({0, 1, 6, 2001}, 720, 24);
  const auto reads = Rereads(Schedule(1, "Y", 4), dates);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], (ModelDate{0, 1, 4, 2002}));
  EXPECT_EQ(reads[1], (ModelDate{0, 1, 4, 2003}));
  // A run starting in April reads at its first step.
  const auto fromApril = Rereads(Schedule(1, "Y", 4), Steps({0, 1, 4, 2001}, 60, 24));
  ASSERT_EQ(fromApril.size(), 1u);
  EXPECT_EQ(fromApril[0], (ModelDate{0, 1, 4, 2001}));
}

TEST(PeriodicSchedule, MonthlyAndDailySchedules) {
  // 1 M 1 with hourly steps from the 10th: the first day of each later month only.
  const auto monthly = Rereads(Schedule(1, "M", 1), Steps({5, 10, 1, 2001}, 24 * 55, 1));
  ASSERT_EQ(monthly.size(), 2u);
  EXPECT_EQ(monthly[0], (ModelDate{0, 1, 2, 2001}));
  EXPECT_EQ(monthly[1], (ModelDate{0, 1, 3, 2001}));
  // 2 M 15: every second month on the 15th.
  const auto second = Rereads(Schedule(2, "M", 15), Steps({0, 1, 1, 2001}, 150, 24));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], (ModelDate{0, 15, 2, 2001}));
  EXPECT_EQ(second[1], (ModelDate{0, 15, 4, 2001}));
  // 1 D 1 with 6-hourly steps: the first step of every day.
  const auto daily = Rereads(Schedule(1, "D", 1), Steps({0, 1, 1, 2001}, 12, 6));
  EXPECT_EQ(daily, (std::vector<ModelDate>{{0, 1, 1, 2001}, {0, 2, 1, 2001}, {0, 3, 1, 2001}}));
  // With daily steps the hour never changes: only the first step reads.
  const auto dailySteps = Rereads(Schedule(1, "D", 1), Steps({0, 1, 1, 2001}, 10, 24));
  EXPECT_EQ(dailySteps, (std::vector<ModelDate>{{0, 1, 1, 2001}}));
}

TEST(PeriodicSchedule, UnitsAndInactiveSchedules) {
  // "H" and "D" both watch the hour; an unknown unit watches nothing.
  EXPECT_EQ(WatchedFieldOf("H"), WatchedField::Hour);
  EXPECT_EQ(WatchedFieldOf("D"), WatchedField::Hour);
  EXPECT_EQ(WatchedFieldOf("M"), WatchedField::Day);
  EXPECT_EQ(WatchedFieldOf("Y"), WatchedField::Month);
  EXPECT_EQ(WatchedFieldOf("MDY"), WatchedField::Hour); // D is searched before M
  EXPECT_EQ(WatchedFieldOf("weekly"), WatchedField::None);
  const auto dates = Steps({0, 1, 1, 2001}, 50, 24);
  // A period of -1 (no periodicity) or of 0 (never reached) never reads.
  EXPECT_TRUE(Rereads(Schedule(-1, "", -1), dates).empty());
  EXPECT_TRUE(Rereads(Schedule(0, "D", 1), dates).empty());
}

// With persistent 0 and count 3, each Reread at hour 0 is followed three 6-hourly steps later, at
// hour 18, by a Restore.
TEST(PeriodicSchedule, PersistentZeroRestoresTheInitialValues) {
  GridPeriodicState state = Schedule(1, "D", 1, 0, 3);
  const auto dates = Steps({0, 1, 1, 2001}, 8, 6);
  std::vector<PeriodicAction> actions;
  for (const ModelDate &date : dates)
    actions.push_back(AdvancePeriodicState(state, date));
  using A = PeriodicAction;
  // Re-read at the first step of each day, restore in the third step after.
  EXPECT_EQ(actions, (std::vector<A>{A::Reread, A::None, A::None, A::Restore, A::Reread, A::None,
                                     A::None, A::Restore}));
  // Persistent 1 keeps re-read values.
  GridPeriodicState kept = Schedule(1, "D", 1);
  // With persistent 1 no step restores.
  for (const ModelDate &date : dates)
    EXPECT_NE(AdvancePeriodicState(kept, date), PeriodicAction::Restore);
}

TEST(PeriodicSchedule, DatedFileNames) {
  // "_" is appended, then year, two-digit month, day and hour taken from {hour, day, month, year};
  // the directory part of the name is kept.
  EXPECT_EQ(DatedGridFileName("lu/landuse.asc", {7, 3, 4, 2002}), "lu/landuse.asc_2002040307");
  EXPECT_EQ(DatedGridFileName("x", {23, 31, 12, 1999}), "x_1999123123");
}

} // namespace
} // namespace tavro
