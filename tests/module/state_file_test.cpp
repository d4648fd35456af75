// The state file: reals written and read back bit for bit, reals of fewer
// digits still read, sections found at their exact header line, checked
// numbers (a mismatch or an unreadable number goes to the owner), the
// tolerance of stored parameters, the directories in front of the names, the
// date of the state, the write error of a file that cannot be written, and
// the per-process names.
#include "module/state_file.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/modelobject.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tavro {
namespace {

using test::ExitCodeOf;
using test::Logged;

// What the reader reported to its owner.
struct Reported {
  std::string description;
  double current = 0.0;
  std::optional<double> stored;
  int count = 0;
};

class StateFileTest : public testing::Test {
protected:
  StateMismatch Recorder() {
    return [this](std::string_view description, double current, std::optional<double> stored) {
      reported_ = {std::string(description), current, stored, reported_.count + 1};
      throw kStateMismatchExitCode;
    };
  }
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  modelobject owner_{log_, "snow_model", "control.txt_0.$$$"};
  Reported reported_;
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(StateFileTest, RealsReadBackBitForBit) {
  std::mt19937_64 random(7);
  std::vector<double> values{0.0,
                             -0.0,
                             1.0 / 3.0,
                             -2.5e-310, // subnormal
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             123456789.123456789};
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 2000; ++i)
    values.push_back(std::ldexp(mantissa(random), exponent(random)));
  {
    StateFileWriter file(owner_, "state.txt", false);
    file.Header("[snow_model]");
    for (std::size_t i = 0; i < values.size(); ++i) {
      file.Integer(static_cast<long long>(i + 1));
      file.Text("\t");
      file.Real(values[i]);
      file.Text("(label)\n");
    }
    file.Close();
  }
  StateFileReader file(owner_, "state.txt", Recorder());
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.FindSection("[snow_model]"));
  for (std::size_t i = 0; i < values.size(); ++i) {
    file.ExpectInteger(static_cast<int>(i + 1), "index");
    const double read = file.ReadReal("value", 0.0);
    file.SkipLine();
    ASSERT_TRUE(SameBits(read, values[i])) << values[i] << " read as " << read;
  }
  EXPECT_EQ(reported_.count, 0);
}

TEST_F(StateFileTest, RealsOfSixDecimalsStillRead) {
  test::WriteFixture("old.txt", "[snow_model]\n2 (number of subasins)\n1\t0.000000(TG code)\n"
                                "2\t-12.345600(TG code)\n\n");
  StateFileReader file(owner_, "old.txt", Recorder());
  ASSERT_TRUE(file.FindSection("[snow_model]"));
  file.ExpectInteger(2, "number of subbasins");
  file.SkipLine();
  file.ExpectInteger(1, "subbasin code");
  EXPECT_EQ(file.ReadReal("value", 0.0), 0.0);
  file.SkipLine();
  file.ExpectInteger(2, "subbasin code");
  EXPECT_EQ(file.ReadReal("value", 0.0), -12.3456);
}

TEST_F(StateFileTest, SectionStartsAtItsExactHeaderLine) {
  test::WriteFixture("sections.txt", "[routing_model]\n"
                                     "1 (snow_model is named in a label)\n"
                                     "x[snow_model]\n"
                                     "[snow_model_old]\n"
                                     "[snow_model]  \r\n"
                                     "42 (the value)\n");
  StateFileReader file(owner_, "sections.txt", Recorder());
  ASSERT_TRUE(file.FindSection("[snow_model]"));
  file.ExpectInteger(42, "value");
  EXPECT_FALSE(file.FindSection("[unsatzon_model]"));
}

// A file saved by an editor as "UTF-8 with BOM" begins with the mark, which
// hides the header of its first section: the section's reader ends the run
// (71) naming the mark and how to drop it; a reader of a later section finds
// its header as before, and a mark anywhere but at the start is no header.
TEST_F(StateFileTest, AByteOrderMarkBeforeTheFirstHeaderIsNamed) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    const char *section;
    int code;   // -1: the section is read
    bool found; // when read
  };
  const Case cases[] = {
      {mark + "[snow_model]\n42 (value)\n", "[snow_model]", 71, false},
      {mark + "[snow_model] \r\n42 (value)\n", "[snow_model]", 71, false},
      {mark + "[routing_model]\n1 (value)\n[snow_model]\n42 (value)\n", "[snow_model]", -1, true},
      {"[routing_model]\n" + mark + "[snow_model]\n42 (value)\n", "[snow_model]", -1, false},
      {mark + "[routing_model]\n", "[snow_model]", -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    test::WriteFixture("marked.txt", c.text);
    StateFileReader file(owner_, "marked.txt", Recorder());
    bool found = false;
    EXPECT_EQ(ExitCodeOf([&] { found = file.FindSection(c.section); }), c.code);
    if (c.code != -1) {
      EXPECT_TRUE(test::LoggedWhole(
          Concat("FATAL: the state file marked.txt begins with a UTF-8 byte-order mark (the bytes "
                 "EF BB BF, which some editors put before the text), so its first line is no "
                 "section header ",
                 c.section,
                 ": save the file without the mark (as UTF-8 without BOM, or ASCII), or drop it "
                 "with sed -i '1s/^\\xEF\\xBB\\xBF//' marked.txt")));
      continue;
    }
    EXPECT_EQ(found, c.found);
    if (found)
      file.ExpectInteger(42, "value");
  }
}

// A block that older files lack is looked for by its first word: when the
// word stands next (after blank lines) the reading goes on after it,
// otherwise it stays where it was and the next number still reads.
TEST_F(StateFileTest, NextWordIsLeavesTheReadingWhereItWasUnlessItMatches) {
  struct Case {
    const char *after; // the text after "[snow_model]\n1 (value)"
    bool found;
    int next; // the number read next
  };
  const Case cases[] = {
      {"\n\n\nlimits 7 (block)\n", true, 7},
      {"\nlimits\t8\n", true, 8},
      {"\n\n9 (no block)\n", false, 9},
      {"\nlimits_old 7\n", false, -1}, // a longer word is another one
      {"\nlimit 7\n", false, -1},      // so is a shorter one
      {"\n\n", false, -1},             // the end of the file
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.after);
    test::WriteFixture("words.txt", std::string("[snow_model]\n1 (value)") + k.after);
    StateFileReader file(owner_, "words.txt", Recorder());
    ASSERT_TRUE(file.FindSection("[snow_model]"));
    file.ExpectInteger(1, "value");
    file.SkipLine();
    EXPECT_EQ(file.NextWordIs("limits"), k.found);
    const std::optional<double> next = file.ReadStored().number;
    EXPECT_EQ(next.value_or(-1.0), k.next);
    EXPECT_EQ(reported_.count, 0);
  }
}

TEST_F(StateFileTest, NumbersThatDoNotFitGoToTheOwner) {
  struct Case {
    const char *content;
    int expected;
    std::optional<double> stored;
  };
  const Case cases[] = {
      {"[s]\n3 (count)\n", 4, 3.0},
      {"[s]\nthree (count)\n", 4, std::nullopt},
      {"[s]\n", 4, std::nullopt}, // the file ends
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.content);
    test::WriteFixture("numbers.txt", c.content);
    StateFileReader file(owner_, "numbers.txt", Recorder());
    ASSERT_TRUE(file.FindSection("[s]"));
    EXPECT_EQ(ExitCodeOf([&] { file.ExpectInteger(c.expected, "number of subbasins"); }),
              kStateMismatchExitCode);
    EXPECT_EQ(reported_.description, "number of subbasins");
    EXPECT_EQ(reported_.current, c.expected);
    EXPECT_EQ(reported_.stored, c.stored);
  }
  test::WriteFixture("numbers.txt", "[s]\n1\t");
  StateFileReader truncated(owner_, "numbers.txt", Recorder());
  ASSERT_TRUE(truncated.FindSection("[s]"));
  truncated.ExpectInteger(1, "subbasin code");
  EXPECT_EQ(ExitCodeOf([&] { truncated.ReadReal("Qice_slr", 0.25); }), kStateMismatchExitCode);
  EXPECT_EQ(reported_.current, 0.25);
  EXPECT_FALSE(reported_.stored);
}

// A real stands whole up to a blank, a line break, the end of the file or a
// label's "(": one that runs into anything else (a decimal comma would read
// as the number before it, the rest taken for the label) goes to the owner
// as written, with no number; so does a word that is no finite number. A
// refused amount is shown as written, not with six digits.
TEST_F(StateFileTest, ARealMustStandWholeAndGoesToTheOwnerAsWritten) {
  struct Case {
    const char *after; // the text after "[s]\n"
    bool amount;       // read as an amount of water (not below 0) rather than any real
    std::optional<double> read;
    std::optional<double> stored; // in the mismatch
    std::string written;          // the mismatch's text
  };
  const Case cases[] = {
      {"1.5 (QIi[0][1])\n", false, 1.5, std::nullopt, ""},
      {"1.5(TG code)\n", false, 1.5, std::nullopt, ""},
      {"\n\t  -2e-3\n", false, -2e-3, std::nullopt, ""},
      {"7.25", false, 7.25, std::nullopt, ""},
      {"1,5 (QIi[0][1])\n", false, std::nullopt, std::nullopt, "1,5"},
      {"2,0\n", false, std::nullopt, std::nullopt, "2,0"},
      {"1.5abc (label)\n", false, std::nullopt, std::nullopt, "1.5abc"},
      {"0.25; (label)\n", false, std::nullopt, std::nullopt, "0.25;"},
      {"nan (label)\n", false, std::nullopt, std::nullopt, "nan"},
      {"1e400 (label)\n", false, std::nullopt, std::nullopt, "1e400"},
      {"(label)\n", false, std::nullopt, std::nullopt, ""},
      {"", false, std::nullopt, std::nullopt, ""},
      {"-9998.999 (QIi[0][1])\n", true, std::nullopt, -9998.999, "-9998.999"},
      {"1,5 (QIi[0][1])\n", true, std::nullopt, std::nullopt, "1,5"},
      {"0.125 (QIi[0][1])\n", true, 0.125, std::nullopt, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.after);
    test::WriteFixture("words.txt", std::string("[s]\n") + c.after);
    StoredValue reported;
    StateFileReader file(owner_, "words.txt",
                         [&](std::string_view, double, const StoredValue &stored) {
                           reported = stored;
                           throw kStateMismatchExitCode;
                         });
    ASSERT_TRUE(file.FindSection("[s]"));
    double read = 0.0;
    const int code = ExitCodeOf([&] {
      read = c.amount ? file.ReadUsableAmount("QIi[0][1]", 0.0) : file.ReadReal("value", 0.0);
    });
    if (c.read) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(read, *c.read);
      continue;
    }
    EXPECT_EQ(code, kStateMismatchExitCode);
    EXPECT_EQ(reported.number, c.stored);
    EXPECT_EQ(reported.text, c.written);
  }
  // The word stops before a label's "(", which the reading after it sees.
  test::WriteFixture("words.txt", "[s]\n2.5(label) 3\n4\n");
  StateFileReader file(owner_, "words.txt", Recorder());
  ASSERT_TRUE(file.FindSection("[s]"));
  EXPECT_EQ(file.ReadReal("value", 0.0), 2.5);
  EXPECT_EQ(file.RestOfLine(), "(label) 3");
  EXPECT_EQ(file.ReadReal("value", 0.0), 4.0);
}

TEST_F(StateFileTest, StoredParametersAgreeWithinTheRelativeTolerance) {
  struct Case {
    double stored, current;
    bool matches;
  };
  const Case cases[] = {{0.0, 0.0, true},       {100.0, 100.0005, true}, {100.0, 100.002, false},
                        {0.0, 0.000001, false}, {90.0, 90.0005, true},   {90.0, 90.01, false},
                        {-50.0, -50.0002, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " stored, " << c.current << " now");
    EXPECT_EQ(StoredValueMatches(c.stored, c.current), c.matches);
    test::WriteFixture("check.txt", "[s]\n" + RoundTripReal(c.stored) + " (m)\n");
    StateFileReader file(owner_, "check.txt", Recorder());
    ASSERT_TRUE(file.FindSection("[s]"));
    const int code = ExitCodeOf([&] { file.CheckReal(c.current, "m"); });
    EXPECT_EQ(code, c.matches ? -1 : kStateMismatchExitCode);
  }
}

TEST_F(StateFileTest, MismatchEntryNamesBothValues) {
  EXPECT_EQ(ExitCodeOf([&] {
              ThrowStateMismatch(log_, "(snow model) ", "number of subbasins", 4.0, 3.0);
            }),
            71);
  EXPECT_TRUE(Logged("FATAL: (snow model) error in storage file content reading number of "
                     "subbasins:;value in actual control is:   4;but value in storage file is: "
                     "3;Tavro throws..."));
  EXPECT_EQ(ExitCodeOf([&] { ThrowStateMismatch(log_, "", "subbasin code", 2.0, std::nullopt); }),
            71);
  EXPECT_TRUE(Logged("but value in storage file is: (no number could be read there)"));
  // As written: a number refused for itself keeps its digits; a word that
  // is no number is quoted with why; a note follows on lines of its own.
  EXPECT_EQ(ExitCodeOf([&] {
              ThrowStateMismatch(log_, "", "QIi[0][1]", 0.0, StoredValue(-9998.999, "-9998.999"));
            }),
            71);
  EXPECT_TRUE(Logged("but value in storage file is: -9998.999;Tavro throws..."));
  EXPECT_EQ(ExitCodeOf([&] {
              ThrowStateMismatch(log_, "", "QIi[0][2]", 0.0, StoredValue(std::nullopt, "1,5"),
                                 "what it means\nand what to do");
            }),
            71);
  EXPECT_TRUE(Logged("but value in storage file is: \"1,5\", which is not one finite number (a "
                     "state file writes its numbers with a decimal point, each followed by a "
                     "blank or a label);Tavro throws...;what it means;and what to do"));
  EXPECT_EQ(StoredValueText(StoredValue(720.0)), "720");
}

TEST_F(StateFileTest, DirectoriesStandBeforeTheNames) {
  ASSERT_EQ(std::system("mkdir -p out in"), 0);
  owner_.DefaultOutputDirectory = "out/";
  owner_.InitialStateDirectory = "in/";
  WriteStateSectionHeader(owner_, "state.txt", "[routing_model]", false);
  WriteStateSectionHeader(owner_, "state.txt", "[unsatzon_model]", true);
  EXPECT_EQ(test::ReadWholeFile("out/state.txt"), "[routing_model]\n[unsatzon_model]\n");
  WriteStateSectionHeader(owner_, "state.txt", "[snow_model]", false); // created anew
  EXPECT_EQ(test::ReadWholeFile("out/state.txt"), "[snow_model]\n");

  StateFileReader missing(owner_, "state.txt", Recorder());
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Path(), "in/state.txt");
  test::WriteFixture("in/state.txt", "[snow_model]\n");
  StateFileReader present(owner_, "state.txt", Recorder());
  EXPECT_TRUE(present.IsOpen());
  StateFileReader absolute(owner_, test::WorkDirectory() + "/out/state.txt", Recorder());
  EXPECT_TRUE(absolute.IsOpen());
}

// The date of the state as written, read back; an hour of 24 (data stamped
// at the end of their step) is the 0 h of the next day, so that the date
// check knows the step that follows; a line that holds no date is handed on
// whole for the run to name, and a file without the section has no date and
// no line.
TEST_F(StateFileTest, TheStateDateReadsBackAndHourTwentyFourEndsItsDay) {
  StateFileWriter written(owner_, "state.txt", false);
  WriteStateDate(written, {{23, 2, 1, 2012}, 60});
  written.Close();
  StateFileReader back(owner_, "state.txt", Recorder());
  const StateDateReading read = ReadStateDate(back);
  ASSERT_TRUE(read.Date);
  EXPECT_EQ(read.Date->LastStep, (ModelDate{23, 2, 1, 2012}));
  EXPECT_EQ(read.Date->StepMinutes, 60);
  EXPECT_FALSE(read.UnreadLine);

  struct Case {
    const char *line;
    std::optional<ModelDate> last; // none: the line holds no date
  };
  const std::optional<ModelDate> none;
  const Case cases[] = {
      {"2 1 2012 0 1440 (day, month, year and hour of the last step)", ModelDate{0, 2, 1, 2012}},
      {"1 1 2012 24 1440 (day, month, year and hour of the last step)", ModelDate{0, 2, 1, 2012}},
      {"31 12 2011 24 1440", ModelDate{0, 1, 1, 2012}},
      {"31 1 2012 24 720", ModelDate{0, 1, 2, 2012}},
      {"2 1 2012 x 1440 (day, month, year and hour of the last step)", none},
      {"2 1 2012 25 1440", none},
      {"2 1 2012 -1 1440", none},
      {"2 13 2012 0 1440", none},
      {"32 1 2012 0 1440", none},
      {"2 1 2012 0.5 1440", none},
      {"2 1 2012 0 -60", none},
      {"2 1 2012 0", none},
      {"", none},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    test::WriteFixture("dated.txt",
                       std::string("[unsatzon_model]\n1\n[state_date]\n") + c.line + "\n\n");
    StateFileReader file(owner_, "dated.txt", Recorder());
    const StateDateReading reading = ReadStateDate(file);
    EXPECT_EQ(reading.Date.has_value(), c.last.has_value());
    if (c.last) {
      EXPECT_EQ(reading.Date->LastStep, *c.last);
      EXPECT_FALSE(reading.UnreadLine);
    } else {
      EXPECT_EQ(reading.UnreadLine, std::optional<std::string>(c.line));
    }
  }
  test::WriteFixture("older.txt", "[unsatzon_model]\n1\n\n");
  StateFileReader older(owner_, "older.txt", Recorder());
  const StateDateReading undated = ReadStateDate(older);
  EXPECT_FALSE(undated.Date);
  EXPECT_FALSE(undated.UnreadLine);
  EXPECT_EQ(reported_.count, 0);
}

// The name each process writes, the configured name behind it, and the file
// it reads: that of process 0 beside its own, for any rank and name.
TEST(StateFileNames, EveryProcessReadsTheFileOfProcessZero) {
  struct Case {
    const char *configured;
    int rank;
    const char *written, *read;
  };
  const Case cases[] = {
      {"soil_state.txt", 0, "soil_state.txt_0", "soil_state.txt_0"},
      {"soil_state.txt", 2, "soil_state.txt_2", "soil_state.txt_0"},
      {"soil_state.txt", 12, "soil_state.txt_12", "soil_state.txt_0"},
      {"state_1", 1, "state_1_1", "state_1_0"}, // a name with a rank-like ending of its own
      {"dir_3/state", 3, "dir_3/state_3", "dir_3/state_0"}, // a directory that looks like a rank
      {"/abs/state", 7, "/abs/state_7", "/abs/state_0"},
      {"", 4, "_4", "_0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.configured << " of rank " << c.rank);
    EXPECT_EQ(PerProcessStateFileName(c.configured, c.rank), c.written);
    EXPECT_EQ(ConfiguredStateFileName(c.written, c.rank), c.configured);
    EXPECT_EQ(StateFileToRead(c.written, c.rank), c.read);
  }
  // A name without this rank's ending is no per-process name: it stays.
  struct Plain {
    const char *name;
    int rank;
  };
  const Plain plain[] = {
      {"state.txt", 0}, {"state_12", 2}, {"state_2", 12}, {"state_1x", 1}, {"state1", 1}};
  for (const Plain &p : plain) {
    SCOPED_TRACE(testing::Message() << p.name << " of rank " << p.rank);
    EXPECT_EQ(ConfiguredStateFileName(p.name, p.rank), p.name);
    EXPECT_EQ(StateFileToRead(p.name, p.rank), p.name);
  }
}

TEST_F(StateFileTest, AFileThatCannotBeWrittenIsAWriteError) {
  EXPECT_EQ(ExitCodeOf([&] { StateFileWriter file(owner_, "no/such/dir/state.txt", true); }), 18);
  EXPECT_TRUE(Logged("FATAL: write error no/such/dir/state.txt ! (1)"));
  EXPECT_EQ(ExitCodeOf([&] {
              StateFileWriter file(owner_, "/dev/full", true);
              file.Header("[snow_model]");
              file.Close();
            }),
            18);
  EXPECT_TRUE(Logged("FATAL: write error /dev/full ! (2)"));
}

} // namespace
} // namespace tavro
