// The general sections read at set-up: values, key list, output-list order,
// model-time corrections, sub-steps, radiation correction and the error
// entries with their exit codes.
#include "setup/general_sections.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

using test::CallOutcome;
using test::RunCapturingConsole;
using test::WriteFixture;

// Section bodies of a complete control file; a test replaces or drops one.
using Sections = std::vector<std::pair<std::string, std::string>>;

// Baseline control file that every test starts from. The [output_interval] body mixes the four
// leading values, which carry trailing words, with a key list that holds an unknown key, a value
// padded by spaces and followed by words, a key behind a leading word written without spaces
// around "=", and a WriteDoubleGrids line placed after an empty line. [model_time] lists start
// hour, day, month and year, then the end in the same order.
Sections CompleteSections() {
  return {
      {"[output_interval]", "24 hour divisor\n1 warnings\n1 further switch\n"
                            "30.5 minutes to the interval end\n"
                            "WriteAsciiGrids = 1\n"
                            "  other text = 7\n"
                            "InitialStateDirectory =   state/in/  trailing words\n"
                            "x DefaultOutputDirectory=out/\n"
                            "WriteDoubleGrids = 0\n"
                            "\n"
                            "WriteDoubleGrids = 1 after the empty line\n"},
      {"[output_list]", "2 10\n20 second code\n"},
      {"[coordinates]", "47.5 latitude\n8.25 longitude\n15 meridian\n1 shift\n"},
      {"[meteo_data_count]", "2 count\n"},
      {"[meteo_names]", "temperature_interpolation the first\nprecipitation_interpolation\n"},
      {"[model_time]", "1\n2\n3\n2001\n23\n31\n12\n2002\n"},
      {"[soil_surface_groundwater_substeps]", "4\n"},
      {"[radiation_correction]", "3\n"},
  };
}

// Each header gets its own line, then its body, then one extra newline, so sections are parted by
// an empty line; {"[a]", "1\n"} renders as "[a]\n1\n\n".
std::string Render(const Sections &sections) {
  std::string text;
  for (const auto &[header, body] : sections)
    text += header + "\n" + body + "\n";
  return text;
}

// Takes the list by value, so the caller's list stays as it was. Every section with a matching
// header gets the new body; an unknown header changes nothing and adds no section.
Sections With(Sections sections, const std::string &header, const std::string &body) {
  for (auto &[h, b] : sections)
    if (h == header)
      b = body;
  return sections;
}

// Removes every section with that header, leaving the order of the others unchanged.
Sections Without(Sections sections, const std::string &header) {
  std::erase_if(sections, [&](const auto &s) { return s.first == header; });
  return sections;
}

// log_ and settings_ live as long as one test, so tests that read several times reset settings_
// themselves.
class GeneralSectionsTest : public testing::Test {
protected:
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GeneralSettings settings_;

  // Each helper overwrites ctl.txt in the working directory before reading. The tests take code -1
  // as a read that returned normally; 17, 28 and 97 are the exit codes of the refusals.
  CallOutcome ReadOutputControlFrom(const Sections &sections) {
    WriteFixture("ctl.txt", Render(sections));
    return RunCapturingConsole([&] { ReadOutputControl(log_, "ctl.txt", settings_); });
  }

  // ReadModelTime takes an open reader rather than a file name, so the helper opens one itself. A
  // failing ASSERT_TRUE inside the lambda returns only from the lambda.
  CallOutcome ReadModelTimeFrom(const Sections &sections) {
    WriteFixture("ctl.txt", Render(sections));
    return RunCapturingConsole([&] {
      ControlFileReader reader(log_, kSetupModuleName);
      ASSERT_TRUE(reader.Open("ctl.txt"));
      ReadModelTime(reader, settings_.Time);
    });
  }

  CallOutcome ReadSubstepsFrom(const Sections &sections) {
    WriteFixture("ctl.txt", Render(sections));
    return RunCapturingConsole([&] { ReadSubsteps(log_, "ctl.txt", settings_); });
  }
};

TEST_F(GeneralSectionsTest, ReadsCompleteFixture) {
  const CallOutcome outcome = ReadOutputControlFrom(CompleteSections());
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  EXPECT_EQ(settings_.HourDivisor, 24);
  EXPECT_EQ(settings_.InterpolationWarnings, 1);
  EXPECT_EQ(settings_.FurtherSwitch, 1);
  EXPECT_DOUBLE_EQ(settings_.MinToIntEnd, 30.5);
  EXPECT_EQ(settings_.WriteAsciiGrids, 1);
  EXPECT_EQ(settings_.WriteDoubleGrids, 0); // the line after the empty line is not read
  // Only the first word after "=" is kept: "   state/in/  trailing words" yields "state/in/".
  EXPECT_EQ(settings_.InitialStateDirectory, "state/in/");
  // The key is still found behind the leading word "x", and "=" needs no surrounding spaces.
  EXPECT_EQ(settings_.DefaultOutputDirectory, "out/");
  // The codes are one-based. The 10 stands on the count's line and is still taken as the first
  // code.
  ASSERT_EQ(settings_.OutputListCodes.Count(), 2u);
  EXPECT_EQ(settings_.OutputListCodes[1], 10);
  EXPECT_EQ(settings_.OutputListCodes[2], 20);
  EXPECT_DOUBLE_EQ(settings_.Latitude, 47.5);
  EXPECT_DOUBLE_EQ(settings_.Longitude, 8.25);
  EXPECT_DOUBLE_EQ(settings_.ReferenceMeridian, 15.0);
  EXPECT_DOUBLE_EQ(settings_.TimeShift, 1.0);
  EXPECT_EQ(settings_.MeteoVariableCount, 2);
  ASSERT_EQ(settings_.MeteoNames.Count(), 2u);
  // Trailing words after a name ("the first") are dropped.
  EXPECT_EQ(settings_.MeteoNames[1], "temperature_interpolation");
  EXPECT_EQ(settings_.MeteoNames[2], "precipitation_interpolation");
}

// The directories are glued to the file names; a value without the separator
// that names an existing folder means that folder.
TEST_F(GeneralSectionsTest, DirectoryNamingAnExistingFolderGetsTheSeparator) {
  // Created in the working directory; plainfile exists but is a regular file, so it must not count
  // as a folder.
  std::filesystem::create_directories("outdir");
  std::filesystem::create_directories("state");
  test::WriteFixture("plainfile", "not a folder\n");
  struct Case {
    std::string value;
    std::string taken;
    bool folderNamed; // the INFO entry says that the files go into the folder
  };
  // An existing folder without a trailing "/" gains one and an INFO entry. "outdir/" already ends
  // in the separator. "run1_" and "outdir/run1_" name no folder and stay file-name prefixes.
  const Case cases[] = {
      {"outdir", "outdir/", true},       {"outdir/", "outdir/", false},
      {"run1_", "run1_", false},         {"outdir/run1_", "outdir/run1_", false},
      {"plainfile", "plainfile", false}, {"state", "state/", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Clears the values a previous case wrote, so a stale directory cannot satisfy the
    // expectation.
    settings_ = GeneralSettings{};
    // Four plain values, then both keys with the same value, so both directory keys go through the
    // same rule.
    const std::string body = "1\n1\n1\n1\nDefaultOutputDirectory = " + c.value +
                             "\nInitialStateDirectory = " + c.value + "\n";
    const CallOutcome outcome =
        ReadOutputControlFrom(With(CompleteSections(), "[output_interval]", body));
    ASSERT_EQ(outcome.code, -1) << outcome.console;
    EXPECT_EQ(settings_.DefaultOutputDirectory, c.taken);
    EXPECT_EQ(settings_.InitialStateDirectory, c.taken);
    for (const std::string key : {"DefaultOutputDirectory", "InitialStateDirectory"}) {
      // The exact INFO text, one for each key, is expected only where folderNamed is set.
      const std::string info = "[output_interval]: " + key + " = " + c.value +
                               " names a folder: the files go into " + c.value + "/\n";
      EXPECT_EQ(outcome.console.find(info) != std::string::npos, c.folderNamed) << outcome.console;
    }
  }
}

TEST_F(GeneralSectionsTest, OutputIntervalValueRules) {
  struct Case {
    std::string body;
    int warnings, further;
    double minutes;
    int ascii;
  };
  // Case one: warnings 5 is taken as 1, further switch 7 as 0 and -30 minutes as 0. Case two: 0, 1
  // and 15 are kept.
  const Case cases[] = {
      {"1\n5\n7\n-30\n", 1, 0, 0.0, 0},
      {"1\n0\n1\n15\n", 0, 1, 15.0, 0},
      // Unreadable values 2 to 4 stay 0; the key list still follows.
      {"1\nx\ny\nz\nWriteAsciiGrids = 1\n", 0, 0, 0.0, 1},
      // An empty line right after the fourth value ends the key list.
      {"1\n1\n1\n1\n\nWriteAsciiGrids = 1\n", 1, 1, 1.0, 0},
      {"1\n1\n1\n1\n \t \nWriteAsciiGrids = 1\n", 1, 1, 1.0, 0},
  };
  for (const Case &c : cases) {
    settings_ = GeneralSettings();
    const CallOutcome outcome =
        ReadOutputControlFrom(With(CompleteSections(), "[output_interval]", c.body));
    ASSERT_EQ(outcome.code, -1) << c.body << outcome.console;
    // The first value is 1 in every body, so the divisor is always 1.
    EXPECT_EQ(settings_.HourDivisor, 1) << c.body;
    EXPECT_EQ(settings_.InterpolationWarnings, c.warnings) << c.body;
    EXPECT_EQ(settings_.FurtherSwitch, c.further) << c.body;
    EXPECT_DOUBLE_EQ(settings_.MinToIntEnd, c.minutes) << c.body;
    EXPECT_EQ(settings_.WriteAsciiGrids, c.ascii) << c.body;
    // None of these bodies sets InitialStateDirectory, so it keeps its empty default.
    EXPECT_TRUE(settings_.InitialStateDirectory.empty()) << c.body;
  }
}

TEST_F(GeneralSectionsTest, OutputListOrderAndCount) {
  // Repeating 20 is refused just like a descending code, so the codes must rise strictly. Exit
  // code 97 comes with this exact message, spelling included.
  CallOutcome outcome =
      ReadOutputControlFrom(With(CompleteSections(), "[output_list]", "3\n10\n20\n20\n"));
  EXPECT_EQ(outcome.code, 97);
  EXPECT_NE(outcome.console.find(
                "\nError in control file: order of subbasin codes in output_list!\nif output "
                "should be written for a specified set of subbasins,\n(specified by a statcode of "
                "5 for averaging in time or 6 for summing in time)\nthan the codes has to be "
                "arranged in ascendend order\n.look in [output_list]\n"),
            std::string::npos)
      << outcome.console;

  // One negative code is accepted as it is.
  outcome = ReadOutputControlFrom(With(CompleteSections(), "[output_list]", "1\n-7\n"));
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  ASSERT_EQ(settings_.OutputListCodes.Count(), 1u);
  EXPECT_EQ(settings_.OutputListCodes[1], -7);

  // A negative count gives an empty list and no error.
  outcome = ReadOutputControlFrom(With(CompleteSections(), "[output_list]", "-2 10\n"));
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  EXPECT_EQ(settings_.OutputListCodes.Count(), 0u);
}

TEST_F(GeneralSectionsTest, UnreadableValueIsReportedByItsLabel) {
  struct Case {
    std::string header;
    std::string body;
    std::string label;
  };
  // Each body spoils exactly one value. The label that names it appears in the error entry,
  // followed by the literal "defaultsnot found!".
  const Case cases[] = {
      {"[output_interval]", "x\n1\n1\n1\n", "output control"},
      {"[output_list]", "two\n10\n20\n", "number of subbasins in output list"},
      {"[output_list]", "2\n10\nzwanzig\n", "codes in output-list"},
      {"[coordinates]", "n\n8\n15\n1\n", "geographic latitude"},
      {"[coordinates]", "47\ne\n15\n1\n", "geographic longitude"},
      {"[coordinates]", "47\n8\nm\n1\n", "reference meridian"},
      {"[coordinates]", "47\n8\n15\nt\n", "time shift of data time to lokal time"},
      {"[meteo_data_count]", "many\n", "number of meteorological variables"},
      {"[output_interval]", "1\n1\n1\n1\nWriteAsciiGrids = yes\n",
       "value of WriteAsciiGrids in [output_interval]"},
  };
  for (const Case &c : cases) {
    const CallOutcome outcome = ReadOutputControlFrom(With(CompleteSections(), c.header, c.body));
    EXPECT_EQ(outcome.code, 17) << c.label;
    const std::string entry = "error in control file, " + c.label + "; defaultsnot found!";
    EXPECT_NE(outcome.console.find(entry), std::string::npos) << c.label << outcome.console;
  }
}

TEST_F(GeneralSectionsTest, ModelTimeValuesAreReportedByTheirLabels) {
  // One label per model-time value, in file order; the sixth reads "and day in " exactly as
  // expected.
  const std::string labels[] = {"starting hour in ", "starting day in ", "starting month in ",
                                "starting year in ", "end hour in ",     "and day in ",
                                "end month in ",     "end year in "};
  // Each pass spoils exactly the value at index broken and writes "1" for the other seven.
  for (int broken = 0; broken < 8; ++broken) {
    std::string body;
    for (int i = 0; i < 8; ++i)
      body += i == broken ? "x\n" : "1\n";
    const CallOutcome outcome = ReadModelTimeFrom(With(CompleteSections(), "[model_time]", body));
    EXPECT_EQ(outcome.code, 17) << labels[broken];
    const std::string entry = "error in control file, " + labels[broken] + "; defaultsnot found!";
    EXPECT_NE(outcome.console.find(entry), std::string::npos) << outcome.console;
  }
}

TEST_F(GeneralSectionsTest, MissingMandatorySectionsAreControlFileErrors) {
  // Each section is searched to the end of the file; a missing one gives exit code 17 with
  // "(EOF)not found!".
  for (const std::string header : {"[output_interval]", "[output_list]", "[coordinates]",
                                   "[meteo_data_count]", "[meteo_names]"}) {
    const CallOutcome outcome = ReadOutputControlFrom(Without(CompleteSections(), header));
    EXPECT_EQ(outcome.code, 17) << header;
    EXPECT_NE(outcome.console.find("error in control file, " + header + "; (EOF)not found!"),
              std::string::npos)
        << outcome.console;
  }
  // [model_time] is read through its own reader, so it is checked apart from ReadOutputControl.
  const CallOutcome outcome = ReadModelTimeFrom(Without(CompleteSections(), "[model_time]"));
  EXPECT_EQ(outcome.code, 17);
  EXPECT_NE(outcome.console.find("error in control file, [model_time]; (EOF)not found!"),
            std::string::npos);
}

TEST_F(GeneralSectionsTest, RefusesOutOfRangeValuesAndUnopenableFile) {
  struct Case {
    std::string header;
    std::string body;
    std::string message;
  };
  // An hour divisor of 0, a negative variable count, a 201-character name and a key without "="
  // each end with code 17; 200 characters is the accepted length.
  const Case cases[] = {
      {"[output_interval]", "0\n1\n1\n1\n", "must be at least 1, found 0"},
      {"[meteo_data_count]", "-1\n", "must not be negative, found -1"},
      {"[meteo_names]", std::string(201, 'n') + "\nsecond\n", "is longer than 200 characters"},
      {"[output_interval]", "1\n1\n1\n1\nWriteAsciiGrids 1\n", "WriteAsciiGrids needs \"=\""},
  };
  for (const Case &c : cases) {
    const CallOutcome outcome = ReadOutputControlFrom(With(CompleteSections(), c.header, c.body));
    EXPECT_EQ(outcome.code, 17) << c.message;
    EXPECT_NE(outcome.console.find(c.message), std::string::npos) << outcome.console;
  }

  // A file that cannot be opened ends with code 28 instead of 17.
  const CallOutcome outcome =
      RunCapturingConsole([&] { ReadOutputControl(log_, "missing.txt", settings_); });
  EXPECT_EQ(outcome.code, 28);
  EXPECT_NE(outcome.console.find("Error opening missing.txt"), std::string::npos);
}

TEST_F(GeneralSectionsTest, ModelTimeIsReadAndCorrected) {
  // Trailing letters after each value are ignored. Two-digit years count from 1900: 95 gives 1995
  // and 96 gives 1996.
  const CallOutcome outcome = ReadModelTimeFrom(
      With(CompleteSections(), "[model_time]", "6 h\n30 d\n4 m\n95 y\n18\n29\n2\n96\n"));
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  const ModelTime &t = settings_.Time;
  EXPECT_EQ(t.StartHour, 6);
  EXPECT_EQ(t.StartDay, 30);
  EXPECT_EQ(t.StartMonth, 4);
  EXPECT_EQ(t.StartYear, 1995);
  EXPECT_EQ(t.EndHour, 18);
  EXPECT_EQ(t.EndDay, 29);
  EXPECT_EQ(t.EndMonth, 2);
  EXPECT_EQ(t.EndYear, 1996);
  // DaysPerMonth follows the end year, and 1996 is a leap year, so February has 29 days.
  EXPECT_EQ(t.DaysPerMonth[2], 29);
}

// Start and end as "hour day month year" each; the refusal's text, or
// nothing for a period that runs.
TEST_F(GeneralSectionsTest, ModelTimeOfDatesThatDoNotExistOrEndBeforeTheStartIsRefused) {
  struct Case {
    std::string start, end;
    std::string fault; // empty: accepted
    int february = 0;  // of the end year, when accepted
  };
  // 1900 has a 28-day February. The 2000 case ends in 2001, which gives 28. Equal dates are
  // accepted, and on the same day the hours decide (6h before 12h is refused). Day 0 and month 13
  // are refused with their own wording.
  const Case cases[] = {
      {"0 1 1 2012", "0 4 1 2012", "", 29},
      {"0 1 1 2012", "0 1 1 2012", "", 29}, // one step
      {"0 1 1 1900", "0 28 2 1900", "", 28},
      {"0 29 2 2000", "0 1 1 2001", "", 28}, // 2000 is a leap year
      {"0 29 2 2004", "0 29 2 2004", "", 29},
      {"30 1 1 95", "-1 31 12 996", "", 29}, // short years count from 1900; hours unchecked
      {"0 1 1 2012", "0 31 12 2011",
       "error in control file, [model_time]: the end 31.12.2011 0h lies before the start "
       "1.1.2012 0h"},
      {"12 4 1 2012", "6 4 1 2012",
       "error in control file, [model_time]: the end 4.1.2012 6h lies before the start "
       "4.1.2012 12h"},
      {"0 31 2 2012", "0 4 3 2012",
       "error in control file, [model_time]: the start date does not exist (month 2 of 2012 has "
       "29 days); start 31.2.2012 0h, end 4.3.2012 0h"},
      {"0 29 2 1900", "0 1 3 1900",
       "error in control file, [model_time]: the start date does not exist (month 2 of 1900 has "
       "28 days); start 29.2.1900 0h, end 1.3.1900 0h"},
      {"0 1 1 2012", "0 4 13 2012",
       "error in control file, [model_time]: the end date does not exist (there is no month 13); "
       "start 1.1.2012 0h, end 4.13.2012 0h"},
      {"0 0 1 2012", "0 4 1 2012",
       "error in control file, [model_time]: the start date does not exist (month 1 of 2012 has "
       "31 days); start 0.1.2012 0h, end 4.1.2012 0h"},
      {"0 31 4 95", "0 1 5 95",
       "error in control file, [model_time]: the start date does not exist (month 4 of 1995 has "
       "30 days); start 31.4.1995 0h, end 1.5.1995 0h"},
  };
  for (const Case &c : cases) {
    std::string body;
    // Each date is split at spaces into four lines, each followed by " value": "0 1 1 2012"
    // becomes "0 value\n1 value\n1 value\n2012 value\n". Start and end together make the eight
    // lines.
    for (const std::string &date : {c.start, c.end})
      for (std::size_t p = 0, q = 0; p < date.size(); p = q + 1) {
        // find returns npos for the last word; clamping to size makes that word run to the end of
        // the date. p then moves past size and the loop stops.
        q = std::min(date.find(' ', p), date.size());
        body += date.substr(p, q - p) + " value\n";
      }
    const CallOutcome outcome = ReadModelTimeFrom(With(CompleteSections(), "[model_time]", body));
    const std::string what = c.start + " to " + c.end;
    if (c.fault.empty()) {
      EXPECT_EQ(outcome.code, -1) << what << outcome.console;
      EXPECT_EQ(settings_.Time.DaysPerMonth[2], c.february) << what;
      continue;
    }
    EXPECT_EQ(outcome.code, 17) << what;
    // Adding "\n" requires the message to end there, so a longer line with the same beginning does
    // not match.
    EXPECT_NE(outcome.console.find(c.fault + "\n"), std::string::npos) << what << "\n"
                                                                       << outcome.console;
  }
}

TEST_F(GeneralSectionsTest, SubstepCount) {
  // The fixture's value 4 is taken.
  CallOutcome outcome = ReadSubstepsFrom(CompleteSections());
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  EXPECT_EQ(settings_.SubstepCount, 4);

  // [soil_surface_groundwater_substeps] is optional: without it the count is 1 and no error is
  // raised.
  outcome = ReadSubstepsFrom(Without(CompleteSections(), "[soil_surface_groundwater_substeps]"));
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  EXPECT_EQ(settings_.SubstepCount, 1);

  outcome =
      ReadSubstepsFrom(With(CompleteSections(), "[soil_surface_groundwater_substeps]", "four\n"));
  EXPECT_EQ(outcome.code, 17);
  EXPECT_NE(outcome.console.find("error in control file, sub step counter from "
                                 "[soil_surface_groundwater_substeps] not found; defaultsnot "
                                 "found!"),
            std::string::npos)
      << outcome.console;

  // Zero and negative counts are both refused with code 17.
  for (const std::string body : {"0\n", "-2\n"}) {
    outcome =
        ReadSubstepsFrom(With(CompleteSections(), "[soil_surface_groundwater_substeps]", body));
    EXPECT_EQ(outcome.code, 17) << body;
    EXPECT_NE(outcome.console.find("must be at least 1"), std::string::npos) << outcome.console;
  }

  outcome = RunCapturingConsole([&] { ReadSubsteps(log_, "missing.txt", settings_); });
  EXPECT_EQ(outcome.code, 28);
  EXPECT_NE(outcome.console.find("Error opening missing.txt"), std::string::npos);
}

TEST_F(GeneralSectionsTest, RadiationCorrection) {
  // ReadRadiationCorrection writes through the reference, so the caller sees whether the value was
  // changed.
  const auto read = [&](const Sections &sections, int &value) {
    WriteFixture("ctl.txt", Render(sections));
    return RunCapturingConsole([&] {
      ControlFileReader reader(log_, kSetupModuleName);
      ASSERT_TRUE(reader.Open("ctl.txt"));
      ReadRadiationCorrection(reader, value);
    });
  };
  // -5 appears in no body, so it shows whether the read overwrote the value.
  int value = -5;
  CallOutcome outcome = read(CompleteSections(), value);
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  EXPECT_EQ(value, 3);

  value = -5; // an unreadable value is ignored
  outcome = read(With(CompleteSections(), "[radiation_correction]", "none\n"), value);
  ASSERT_EQ(outcome.code, -1) << outcome.console;
  EXPECT_EQ(value, -5);

  // Unlike an unreadable value, a missing section is an error with code 17.
  outcome = read(Without(CompleteSections(), "[radiation_correction]"), value);
  EXPECT_EQ(outcome.code, 17);
  EXPECT_NE(outcome.console.find("error in control file, [radiation_correction]; (EOF)not found!"),
            std::string::npos);
}

} // namespace
} // namespace tavro
