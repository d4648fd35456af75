// One tracer line of "[substance_transport]": a table of lines, each a valid
// line with one entry changed, against the description read or the exact
// failure text and exit code.
#include "setup/tracer_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tavro {
namespace {

// Every entry in its usual order; each case below changes one entry, and ValidInfo holds what this
// line is expected to read as. The trailing newline is part of the line, and some cases cut it off
// before appending an entry at the line's end.
const std::string kValid = "Chloride radioactive half_time = 12.3 d evaporating min_conc = 0.1 "
                           "max_conc = 250 mg/l soilini = 5 gwini = 2.5 statcode = 2001 "
                           "gridcode = 3 path = out/ statext = sta gridext = asc\n";

// kValid with its first occurrence of from replaced by to.
std::string Changed(const std::string &from, const std::string &to, std::string line = kValid) {
  // Only the first match is replaced, so Changed("radioactive", "non_radioactive") edits the decay
  // key word and nothing later on the line; the third argument lets a case start from a longer
  // line, as the cases that append a second half_time or gwini do.
  const std::size_t at = line.find(from);
  // A from that is not in the line fails the test, naming the text searched for, while the line
  // goes back unchanged so the case still runs.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    line.replace(at, from.size(), to);
  return line;
}

// The description of kValid: the name is the short name of Chloride (see TracerShortName below),
// both key words read as 1, and max_conc is 250 as written although its unit is mg/l; the g/l and
// Kg/Kg cases expect the same value.
TracerInfo ValidInfo() {
  TracerInfo info;
  info.name = "chl";
  info.radioactive = 1;
  info.half_time = 12.3;
  info.evaporating = 1;
  info.min_conc = 0.1;
  info.max_conc = 250.0;
  info.soilini = 5.0;
  info.gwini = 2.5;
  info.statcode = 2001;
  info.gridcode = 3;
  info.path = "out/";
  info.statext = "sta";
  info.gridext = "asc";
  return info;
}

// Compares these thirteen fields one by one; doubles are compared exactly, so a value must read to
// the same double as the literal in ValidInfo or in a case.
void ExpectSame(const TracerInfo &read, const TracerInfo &expected) {
  EXPECT_EQ(read.name, expected.name);
  EXPECT_EQ(read.radioactive, expected.radioactive);
  EXPECT_EQ(read.half_time, expected.half_time);
  EXPECT_EQ(read.evaporating, expected.evaporating);
  EXPECT_EQ(read.min_conc, expected.min_conc);
  EXPECT_EQ(read.max_conc, expected.max_conc);
  EXPECT_EQ(read.soilini, expected.soilini);
  EXPECT_EQ(read.gwini, expected.gwini);
  EXPECT_EQ(read.statcode, expected.statcode);
  EXPECT_EQ(read.gridcode, expected.gridcode);
  EXPECT_EQ(read.path, expected.path);
  EXPECT_EQ(read.statext, expected.statext);
  EXPECT_EQ(read.gridext, expected.gridext);
}

// One row of the table; the members after line can be left off in the braces, and they then take
// the defaults below.
struct LineCase {
  std::string what;
  std::string line;
  // Otherwise the exit code the failure carries: 56 for a bad or missing entry, 59 for a short
  // name already taken in these cases.
  int code = 0; // 0: the line is read
  // The FATAL entry of a failure; for a line that is read, the changes to
  // the valid line's description.
  std::string message;
  // Edits a copy of ValidInfo into the description expected; the default leaves it as kValid's.
  std::function<void(TracerInfo &)> expect = [](TracerInfo &) {};
  // Handed to the parser as tracers with only a name set, for the clash check of short names: with
  // {"chl"}, chlorine clashes and Sr does not.
  std::vector<std::string> earlier = {}; // names of the tracers before
  // Appears in the failure text as "the number of tracers (3)".
  int count = 3;                         // number of tracers of the section
};

std::vector<LineCase> Cases() {
  // Start of the missing-key failures for min_conc and gwini; it has no blank after the newline,
  // unlike the decay and evaporation failures.
  const std::string need = "FATAL: error reading parameters for tracer 2:\nneed a key word \"";
  // The words of a code refused as a writecode written so is.
  const auto notInDigits = [](const std::string &key, const std::string &written) {
    // written is the word the parser took as the code: for "+3x;" that is "+3x", since a semicolon
    // ends the code.
    return "FATAL: error reading " + key + " for tracer 2: the code \"" + written +
           "\" is no whole number written in digits (a code is read digit by digit: write 1000, "
           "not 1e3)";
  };
  // Cases run in this order; each brace fills what, line, code, message, expect, earlier and count
  // in turn.
  return {
      {"a valid line", kValid, 0, ""},
      {"tabs between the words read as spaces",
       [] {
         // Every blank, also those around each =, becomes a tab, and the description read must
         // stay kValid's.
         std::string line = kValid;
         for (char &c : line)
           if (c == ' ')
             c = '\t';
         return line;
       }(),
       0, ""},
      {"Chloride then chlorine",
       Changed("Chloride", "chlorine"),
       59,
       "FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #2 and "
       "substance #1 have the same\nfirst 3 chars (lowercase) in its name (chl <-> chl)\n\n"
       "--------------------------------------------------\n",
       {},
       {"chl"}},
      {"upper case folds to the same name",
       Changed("Chloride", "CHLORINE"),
       59,
       "FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #2 and "
       "substance #1 have the same\nfirst 3 chars (lowercase) in its name (chl <-> chl)\n\n"
       "--------------------------------------------------\n",
       {},
       {"chl"}},
      {"N becomes n__", Changed("Chloride", "  N"), 0, "", [](TracerInfo &i) { i.name = "n__"; }},
      {"a name of two letters",
       Changed("Chloride", "Sr"),
       0,
       "",
       [](TracerInfo &i) { i.name = "sr_"; },
       {"chl"}},
      {"non_radioactive ignores the half time", Changed("radioactive", "non_radioactive"), 0, "",
       [](TracerInfo &i) {
         // The half time still written on the line is not kept: half_time is expected at -9999
         // along with radioactive 0.
         i.radioactive = 0;
         i.half_time = -9999.0;
       }},
      {"a half time in days", Changed("12.3 d", "11012 d"), 0, "",
       [](TracerInfo &i) { i.half_time = 11012.0; }},
      {"12.3 days", Changed("12.3 d", "12.3 days"), 56,
       "FATAL: error reading half_time for tracer 2: no \"d\" for measure found!"},
      {"0 d", Changed("12.3 d", "0 d"), 56,
       "FATAL: error in half_time for tracer 2: must be greater than 0!"},
      {"a negative half time", Changed("12.3 d", "-1 d"), 56,
       "FATAL: error in half_time for tracer 2: must be greater than 0!"},
      {"no decay key word", Changed("radioactive ", ""), 56,
       "FATAL: error reading parameters for tracer 2:\n need a key word \"radioactive\" or "
       "\"non_radioactive\"\n(may be, the number of tracers (3) is wrong?\n"},
      {"an empty line", "\n", 56,
       "FATAL: error reading parameters for tracer 2:\n need a key word \"radioactive\" or "
       "\"non_radioactive\"\n(may be, the number of tracers (3) is wrong?\n"},
      {"radioactive without half_time", Changed("half_time = 12.3 d ", ""), 56,
       "FATAL: error in tracer_info_table tracer 2: need a \"half_time = xxxx d\" sequence!"},
      {"no = after half_time", Changed("half_time = 12.3 d ", "", kValid + " half_time 12 d"), 56,
       "FATAL: error reading half_time for tracer 2: no \"half_time =\" found!"},
      {"no number after half_time =", Changed("12.3 d", "d"), 56,
       "FATAL: error reading half_time for tracer 2"},
      {"no unit after the half time", "Chloride radioactive gridext = asc half_time = 2", 56,
       "FATAL: error reading half_time for tracer 2"},
      {"no evaporation key word", Changed("evaporating ", ""), 56,
       "FATAL: error reading parameters for tracer 2:\n need a key word \"evaporating\" or "
       "\"non_evaporating\"\n(may be, the number of tracers (3) is wrong?"},
      {"non_evaporating", Changed("evaporating", "non_evaporating"), 0, "",
       [](TracerInfo &i) { i.evaporating = 0; }},
      {"no min_conc", Changed("min_conc = 0.1 ", ""), 56, need + "min_conc = xxxx\""},
      {"no number after min_conc =", Changed("min_conc = 0.1", "min_conc = none"), 56,
       "FATAL: error reading min_conc for tracer 2"},
      {"max_conc at the line's end is in kg/kg",
       Changed("max_conc = 250 mg/l ", "", kValid.substr(0, kValid.size() - 1) + " max_conc = 5.0"),
       0, "", [](TracerInfo &i) { i.max_conc = 5.0; }},
      {"max_conc in g/l", Changed("mg/l", "g/l"), 0, ""},
      {"max_conc in Kg/Kg", Changed("mg/l", "Kg/Kg"), 0, ""},
      {"max_conc = 5.0 soilini = 1",
       Changed("max_conc = 250 mg/l soilini = 5", "max_conc = 5.0 soilini = 1"), 56,
       "FATAL: error reading max_conc for tracer 2:\nwrong measure (only mg/l, g/l or kg/kg resp. "
       "no measure are allowed!)\nread here: soilini"},
      {"no number after max_conc =", Changed("max_conc = 250", "max_conc = mg/l"), 56,
       "FATAL: error reading max_conc for tracer 2"},
      {"no = after max_conc", "Chloride non_radioactive evaporating min_conc = 1 max_conc 2", 56,
       "FATAL: error reading max_conc for tracer 2: no \"max_conc =\" found!"},
      {"no number after soilini =", Changed("soilini = 5", "soilini = x"), 56,
       "FATAL: error reading soilini for tracer 2!"},
      // Start concentrations: finite and not below 0, above max_conc too
      // (concentrations above the bound are handled where they arise).
      {"soilini far above max_conc", Changed("soilini = 5", "soilini = 1e300"), 0, "",
       [](TracerInfo &i) { i.soilini = 1e300; }},
      {"gwini above max_conc", Changed("gwini = 2.5", "gwini = 250.5"), 0, "",
       [](TracerInfo &i) { i.gwini = 250.5; }},
      {"a negative gwini", Changed("gwini = 2.5", "gwini = -1e-300"), 56,
       "FATAL: error in gwini for tracer 2: a concentration must not be below 0, found -1e-300"},
      {"a negative soilini", Changed("soilini = 5", "soilini = -2"), 56,
       "FATAL: error in soilini for tracer 2: a concentration must not be below 0, found -2"},
      {"soilini nan", Changed("soilini = 5", "soilini = nan"), 56,
       "FATAL: error reading soilini for tracer 2!"},
      {"gwini inf", Changed("gwini = 2.5", "gwini = inf"), 56,
       "FATAL: error reading gwini for tracer 2!"},
      {"soilini at max_conc", Changed("soilini = 5", "soilini = 250"), 0, "",
       [](TracerInfo &i) { i.soilini = 250.0; }},
      {"without an upper bound (max_conc 0)", Changed("max_conc = 250", "max_conc = 0"), 0, "",
       [](TracerInfo &i) { i.max_conc = 0.0; }},
      {"no gwini", Changed("gwini = 2.5 ", ""), 56, need + "gwini = xxxx\""},
      {"no = after gwini", Changed("gwini = 2.5 ", "", kValid + " gwini"), 56,
       "FATAL: error reading gwini for tracer 2: no \"gwini =\" found!"},
      {"statcode= without the blank", Changed("statcode =", "statcode="), 56,
       "FATAL: error reading statcode for tracer 2:\nneed a key word \"statcode = xxxx\""},
      {"no integer after statcode =", Changed("statcode = 2001", "statcode = x"), 56,
       "FATAL: error reading statcode for tracer 2!"},
      {"gridcode out of range", Changed("gridcode = 3", "gridcode = 99999999999"), 56,
       "FATAL: error reading gridcode for tracer 2!"},
      // Codes are read digit by digit, as writecodes are: one that runs on
      // would act as its leading digits (2 for 2e3, 3 for 3e0).
      {"statcode 2e3", Changed("statcode = 2001", "statcode = 2e3"), 56,
       notInDigits("statcode", "2e3")},
      {"gridcode 3e0", Changed("gridcode = 3", "gridcode = 3e0"), 56,
       notInDigits("gridcode", "3e0")},
      {"gridcode 3.0", Changed("gridcode = 3", "gridcode = 3.0"), 56,
       notInDigits("gridcode", "3.0")},
      {"gridcode 3x;", Changed("gridcode = 3", "gridcode = +3x;"), 56,
       notInDigits("gridcode", "+3x")},
      // A comma or a semicolon after a code separates it from the next key.
      {"statcode +2001,", Changed("statcode = 2001", "statcode = +2001,"), 0, "",
       [](TracerInfo &i) { i.statcode = 2001; }},
      {"gridcode 3;", Changed("gridcode = 3", "gridcode = 3;"), 0, "",
       [](TracerInfo &i) { i.gridcode = 3; }},
      {"statcode at the line's end",
       Changed("statcode = 2001 ", "", kValid.substr(0, kValid.size() - 1) + " statcode = 1001"), 0,
       "", [](TracerInfo &i) { i.statcode = 1001; }},
      {"no path =", Changed("path = out/ ", ""), 56,
       "FATAL: error reading path for tracer 2:\nneed a key word \"path = xxxx\""},
      {"nothing after statext =", Changed("statext = sta gridext = asc", "gridext = asc statext ="),
       56, "FATAL: error reading statext for tracer 2!"},
      {"a path of 300 characters", Changed("out/", std::string(300, 'p')), 56,
       "FATAL: error reading path for tracer 2: longer than 299 characters"},
      {"a path of 299 characters", Changed("out/", std::string(299, 'p')), 0, "",
       [](TracerInfo &i) { i.path = std::string(299, 'p'); }},
      {"no gridext = after every other entry", Changed("gridext = asc", "grid ext = asc"), 56,
       "FATAL: error reading gridext for tracer 2:\nneed a key word \"gridext = xxxx\""},
  };
}

// Runs each case as tracer number 2, the number that the expected failure texts name.
TEST(TracerLineTest, LinesGiveTheirDescriptionOrTheExactFailure) {
  for (const LineCase &c : Cases()) {
    // Names the case and its line in any failure below.
    SCOPED_TRACE(c.what + ": " + c.line);
    std::vector<TracerInfo> earlier;
    // Builds the earlier tracers with only their names set.
    for (const std::string &name : c.earlier)
      earlier.emplace_back().name = name;
    // The result holds either the description read or a failure with an exit code and a text.
    const auto result = ParseTracerLine(c.line, 2, c.count, earlier);
    if (c.code == 0) {
      // The streamed text is only evaluated when the assertion fails, so std::get then reads the
      // failure that came back instead.
      ASSERT_TRUE(std::holds_alternative<TracerInfo>(result))
          << std::get<TracerLineFailure>(result).text;
      // Starts from kValid's description and applies the case's changes.
      TracerInfo expected = ValidInfo();
      c.expect(expected);
      ExpectSame(std::get<TracerInfo>(result), expected);
    } else {
      ASSERT_TRUE(std::holds_alternative<TracerLineFailure>(result));
      const TracerLineFailure &failure = std::get<TracerLineFailure>(result);
      EXPECT_EQ(failure.code, c.code);
      // The failure text comes without the "FATAL: " prefix that the table's messages begin with;
      // for a name clash the text itself starts with a newline.
      EXPECT_EQ("FATAL: " + failure.text, c.message);
    }
  }
}

// The short name is the first three characters of the first word, lower-cased, with leading blanks
// or tabs skipped and '_' filling out a shorter word; characters other than letters, such as '-'
// and digits, are kept.
TEST(TracerLineTest, ShortNamesAreThreeLowerCaseCharacters) {
  EXPECT_EQ(TracerShortName("Chloride radioactive"), "chl");
  EXPECT_EQ(TracerShortName("\tN non_radioactive"), "n__");
  EXPECT_EQ(TracerShortName("O2 x"), "o2_");
  EXPECT_EQ(TracerShortName("CS-137"), "cs-");
  EXPECT_EQ(TracerShortName(""), "___");
}

} // namespace
} // namespace tavro
